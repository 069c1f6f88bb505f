#pragma once
// The panel dialog: the modal dialog in which a panel's connection data are entered or changed
// and checked before it closes with OK. One class, two builds:
// - the editor's: name, IP address, spy port and spy description file (what a workstation uses),
//   design port and design description file (what the editor uses);
// - the sharing server's: the same first four, and the sharing port in place of the design port
//   and design file.

#include "TDialogParts.h"
#include "TMLForm.h"

#include <QString>

#include <functional>
#include <stdexcept>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

enum class TDeviceFormBuild { Editor, Server };

// A check of the dialog failed; the message is the translated reason.
using EDeviceFieldError = EDialogFieldError;

class TDeviceForm : public TMLForm {
    Q_OBJECT
public:
    explicit TDeviceForm(TDeviceFormBuild Build, QWidget* Parent = nullptr);

    TDeviceFormBuild Build() const { return FBuild; }

    // OK: runs the checks; closes with OK when they pass, else shows the reason (caption
    // "Incorrect Parameter") and stays open.
    void btnOkClick();
    void spbSpyFileClick();
    void spbDesignFileClick();
    // The checks in their order; the first that fails focuses and selects its edit (where it has
    // one) and raises EDeviceFieldError with the translated message.
    void CheckDeviceFields();

    // Server build: whether another panel has the sharing port Port, and its name (set by the
    // server's window; none: not checked).
    std::function<bool(int Port, QString* Panel)> SharePortUsed;

    // Chooses a description file: the chosen path, empty when cancelled. A file dialog starting
    // in the "cfg" folder of the program folder unless replaced (tests).
    std::function<QString(QWidget* Parent, const QString& InitialFolder)> PickFile;

    QGroupBox* grpDeviceParameters;
    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbIPAddress;
    QLineEdit* edIPAddress;
    QLabel* lbSpyPort;
    QLineEdit* edSpyPort;
    QLabel* lbSpyFileName;
    QLineEdit* lbSpyFile; // shows the file name; cannot be typed into
    QToolButton* spbSpyFile;
    // Editor build
    QLabel* lbDesignPort = nullptr;
    QLineEdit* edDesignPort = nullptr;
    QLabel* lbDesignFileName = nullptr;
    QLineEdit* lbDesignFile = nullptr;
    QToolButton* spbDesignFile = nullptr;
    // Server build
    QLabel* lbTranslatePort = nullptr;
    QLineEdit* edTranslatePort = nullptr;
    QPushButton* btnCancel;
    QPushButton* btnOk;

private:
    void pickInto(QLineEdit* Target);

    TDeviceFormBuild FBuild;
};

// Opens the dialog for one panel and returns true when it closed with OK; the texts go back into
// the arguments only then. Name and IpAddr are shown as given; SpyPort, SpyConfig, Port and
// DesignConfig only when not blank (else the defaults "502", "tavo_spy.xml", "7000" and
// "tavo_cfg.xml" stay). Port is the design port in the editor's build, the sharing port in the
// server's; the server's build leaves DesignConfig alone. SharePortUsed: see TDeviceForm.
bool EditDeviceDialog(TDeviceFormBuild Build, QString& Name, QString& IpAddr, QString& SpyPort,
                      QString& SpyConfig, QString& Port, QString& DesignConfig,
                      std::function<bool(int Port, QString* Panel)> SharePortUsed = {});
