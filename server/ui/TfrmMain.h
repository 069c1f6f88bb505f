#pragma once
// The sharing server's window, "Panels Sharing Center": the shared panels with their share port,
// the panel's connection state and whether its share service runs; adding panels by hand or from
// a ZDF file, editing and removing stopped panels, starting and stopping panels, saving the list.
// Every panel starts when the window starts and stops when it closes.
//
// The rows read their texts and pictures from the panel links whenever they are drawn, and the
// links repaint the list on every state change, so the list follows the panels without polling.

#include "TMLForm.h"
#include "TServState.h"

#include <QAbstractTableModel>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QGroupBox;
class QMenu;
class QToolButton;
class QTreeView;
class QWidget;
class TSharedPanelList;

namespace Srv {
class TDeviceItemLink;
class TDeviceItemLinks;
} // namespace Srv

// The rows of the list: one per panel link, texts and pictures read from the link when asked.
class TPanelListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPanelListModel(QObject* Parent = nullptr) : QAbstractTableModel(Parent) {}
    void SetLinks(Srv::TDeviceItemLinks* Links);
    Srv::TDeviceItemLink* LinkAt(int Row) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    // "Unknown", "Disconnected", "Connected" and "Running", "Stopped" (section "SERVICE_STATUS");
    // a disconnected panel that accepts connections but gives no usable answer: "Not Answering".
    static QString DeviceStateText(TConnectionStatus State, bool Answers = true);
    static int DeviceStatePicture(TConnectionStatus State);
    // WaitingForPort: the panel is to be shared and its share port is tried again.
    static QString ShareServiceText(bool Running, bool WaitingForPort = false);

private:
    Srv::TDeviceItemLinks* FLinks = nullptr;
};

class TfrmMain : public TMLMainForm {
    Q_OBJECT
public:
    // The list is loaded already and outlives the window.
    explicit TfrmMain(TSharedPanelList& List, QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // What FormCreate does after the controls exist: the list shown and every panel started.
    // Panels that cannot start are reported in one message once the window shows.
    void FormCreate();
    // How closing settles unsaved changes of the list.
    enum class TUnsaved {
        Ask,    // the question "Save Configuration File?" (Yes, No, Cancel)
        Save,   // saved without a question
        Discard // closed without a question, not saved
    };
    // The closing path: unsaved changes settled first (Unsaved); when that is cancelled or the
    // save fails (the failure is shown), false, and every panel runs and is shared as before.
    // Otherwise every panel stops in list order, the list is released, and true.
    bool CloseQuery(TUnsaved Unsaved);
    // What closing the window runs: CloseQuery with the question, or as CloseWithoutSaving asked.
    bool FormCloseQuery();
    // Closes the window without asking anything and without saving (the end of the session, a
    // signal to end): the panels stop, and so does the program once its last window is closed.
    void CloseWithoutSaving();
    // From now on closing asks nothing (the system ends the program): a changed list is not
    // saved, and the error log says so with Reason.
    void SetUnattendedClose(const QString& Reason) {
        FUnattendedClose = Reason;
        FCloseUnsaved = TUnsaved::Discard;
    }

    void RefreshPanelList();
    // Enables the actions (their update handlers).
    void UpdateActions();
    // The link of the selected row, null when none.
    Srv::TDeviceItemLink* SelectedLink() const;
    void SelectRow(int Row);
    bool Modified() const { return fModified; }

    void acPanelAddExecute();
    void acPanelAddManuallyExecute();
    void acPanelAddFromZDFExecute();
    void acPanelEditExecute();
    void acPanelRemoveExecute();
    void acPanelStartExecute();
    void acPanelStopExecute();
    void acSaveExecute();

    // The ZDF file to add a panel from, empty when cancelled (a file dialog unless replaced).
    std::function<QString()> ChooseZdfFile;

    QGroupBox* gbxPanels;
    QWidget* pnPanelsControls;
    QToolButton* sbtnPanelStop;
    QToolButton* sbtnPanelStart;
    QToolButton* sbtnPanelRead;
    QToolButton* sbtnPanelEdit;
    QToolButton* sbtnPanelRemove;
    QToolButton* sbtnObjectAdd;
    QTreeView* lvPanels;
    TPanelListModel* Model;
    QAction* acPanelAdd;
    QAction* acPanelAddManually;
    QAction* acPanelAddFromZDF;
    QAction* acPanelEdit;
    QAction* acPanelRemove;
    QAction* acPanelStart;
    QAction* acPanelStop;
    QAction* acSave;
    QMenu* pmnAddDevice;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    bool Confirm(const char* Caption);
    // Runs an action; an error is refused (Refuse) and the list keeps what was done.
    void Guarded(const std::function<void()>& Action);
    // An action of the user's that did not happen: the reason to the error log and in a message.
    void Refuse(const QString& Text, QMessageBox::Icon Icon = QMessageBox::Warning);
    Srv::TDeviceItemLinks* Links() const;
    // The dialog's check of a share port: whether a panel of the list other than Self has it.
    std::function<bool(int, QString*)> SharePortUsedBy(const Srv::TDeviceItemLink* Self) const;

    TSharedPanelList& FList;
    bool fModified = false;
    TUnsaved FCloseUnsaved = TUnsaved::Ask;
    QStringList FStartFailures;
    QString FUnattendedClose;
};
