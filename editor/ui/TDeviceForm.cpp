/*
 * Builds the panel dialog in one of two layouts chosen by the build, checks its fields when OK is
 * pressed, and carries a panel's texts in and out through EditDeviceDialog. The constructor lays
 * out rows for the name, the address and the spy port with its file, and then either the design
 * port with its file or the sharing port. OK runs CheckDeviceFields inside ConfirmWhenChecked, so
 * the dialog closes only when no check raises. Both "..." buttons go through pickInto and PickFile
 * and keep just the file name. EditDeviceDialog fills the edits, runs the dialog modally and
 * copies the texts back only after OK.
 */
#include "TDeviceForm.h"

#include "MLfmt.h"
#include "TDialogParts.h"
#include "uUtils.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

using namespace DialogParts;

namespace {

// The widest values of the edits, with digits of the widest kind: the ports' 1 to 65535, an IPv4
// address.
const QString WidestPort = QStringLiteral("88888");
const QString WidestAddress = QStringLiteral("888.888.888.888");

// A port typed in the dialog: a number from 1 to 65535.
bool isPort(const QLineEdit* Edit) {
    // toInt fails on empty or non-numeric text, so ok stays false; " 502 " is trimmed to 502 and
    // passes, while "0" and "70000" fail the range check.
    bool ok = false;
    const int port = Edit->text().trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

// The check failed at Control: focus and select it, then raise the message of section "PANELS".
[[noreturn]] void refuse(QLineEdit* Control, const char* Message) {
    // Refuse never returns, so once one check fails none of the later checks run.
    Refuse(Control, Message, "PANELS");
}

} // namespace

// FBuild is set in the initialiser because the body branches on it.
TDeviceForm::TDeviceForm(TDeviceFormBuild Build, QWidget* Parent) : TMLForm(Parent), FBuild(Build) {
    setObjectName(QStringLiteral("DeviceForm"));
    setWindowTitle(QStringLiteral("Add Device"));
    setModal(true);
    SetDialogFont(this);

    auto* outer = new QVBoxLayout(this);
    grpDeviceParameters = new QGroupBox(QStringLiteral("Device Parameters"), this);
    grpDeviceParameters->setObjectName(QStringLiteral("grpDeviceParameters"));
    outer->addWidget(grpDeviceParameters, 1);
    auto* grid = new QGridLayout(grpDeviceParameters);

    lbName = Label(grpDeviceParameters, "lbName", "Name : ");
    edName = Edit(grpDeviceParameters, "edName");
    lbIPAddress = Label(grpDeviceParameters, "lbIPAddress", "IP Address :");
    // The address edit is not fixed: it spans four columns and grows with the dialog. The port
    // edits stay as wide as "88888".
    edIPAddress = ValueEdit(grpDeviceParameters, "edIPAddress", QString(), WidestAddress, false);
    lbSpyPort = Label(grpDeviceParameters, "lbSpyPort", "Spy Port : ");
    edSpyPort = ValueEdit(grpDeviceParameters, "edSpyPort", QStringLiteral("502"), WidestPort, true);
    lbSpyFileName = Label(grpDeviceParameters, "lbSpyFileName", "File : ");
    // These default file names stay unless EditDeviceDialog is given non-blank texts.
    lbSpyFile = FileLabel(grpDeviceParameters, "lbSpyFile", QStringLiteral("tavo_spy.xml"));
    spbSpyFile = ToolButton(grpDeviceParameters, "spbSpyFile", "...");

    grid->addWidget(lbName, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 4);
    grid->addWidget(lbIPAddress, 1, 0);
    grid->addWidget(edIPAddress, 1, 1, 1, 4);
    grid->addWidget(lbSpyPort, 2, 0);
    grid->addWidget(edSpyPort, 2, 1);
    grid->addWidget(lbSpyFileName, 2, 2);
    grid->addWidget(lbSpyFile, 2, 3);
    grid->addWidget(spbSpyFile, 2, 4);
    connect(spbSpyFile, &QToolButton::clicked, this, [this] { spbSpyFileClick(); });

    // Only the editor build creates the design widgets, and only the server build creates the
    // sharing ones; the others stay nullptr, so any code that uses them must check the build or
    // the pointer first.
    if (FBuild == TDeviceFormBuild::Editor) {
        lbDesignPort = Label(grpDeviceParameters, "lbDesignPort", "Design Port : ");
        edDesignPort =
            ValueEdit(grpDeviceParameters, "edDesignPort", QStringLiteral("7000"), WidestPort, true);
        lbDesignFileName = Label(grpDeviceParameters, "lbDesignFileName", "File : ");
        lbDesignFile = FileLabel(grpDeviceParameters, "lbDesignFile", QStringLiteral("tavo_cfg.xml"));
        spbDesignFile = ToolButton(grpDeviceParameters, "spbDesignFile", "...");
        grid->addWidget(lbDesignPort, 3, 0);
        grid->addWidget(edDesignPort, 3, 1);
        grid->addWidget(lbDesignFileName, 3, 2);
        grid->addWidget(lbDesignFile, 3, 3);
        grid->addWidget(spbDesignFile, 3, 4);
        connect(spbDesignFile, &QToolButton::clicked, this, [this] { spbDesignFileClick(); });
    } else {
        lbTranslatePort = Label(grpDeviceParameters, "lbTranslatePort", "Sharing Port : ");
        edTranslatePort =
            ValueEdit(grpDeviceParameters, "edTranslatePort", QStringLiteral("7000"), WidestPort, true);
        grid->addWidget(lbTranslatePort, 3, 0);
        grid->addWidget(edTranslatePort, 3, 1);
    }
    // Column 3 holds the file names, so it takes the extra width when the dialog widens.
    grid->setColumnStretch(3, 1);

    AddOkCancel(this, outer, btnOk, btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

    // The server build tabs from the name straight to the sharing port in row 3, then to the spy
    // port, then back up to the address.
    if (FBuild == TDeviceFormBuild::Server) {
        setTabOrder(edName, edTranslatePort);
        setTabOrder(edTranslatePort, edSpyPort);
        setTabOrder(edSpyPort, edIPAddress);
    }
    resize(472, 182);

    // This is the default picker; a caller can replace PickFile after construction.
    PickFile = [](QWidget* Parent, const QString& InitialFolder) {
        return QFileDialog::getOpenFileName(Parent, QString(), InitialFolder,
                                            QStringLiteral("XML (*.xml);;* (*)"));
    };
    InitializeForm();
}

// The checks run from the top of the dialog down: name, address, spy port, spy file, then the
// design port and file, or the sharing port and whether it is shared.
void TDeviceForm::CheckDeviceFields() {
    if (edName->text().trimmed().isEmpty())
        refuse(edName, "Need Panel Name");
    const QString address = edIPAddress->text().trimmed();
    if (address.isEmpty() || !IsValidIPAddress(address))
        refuse(edIPAddress, "Need Correct IP Adress");
    if (!isPort(edSpyPort))
        refuse(edSpyPort, "Need Correct Spy Port");
    // The file label cannot take focus, so no control is passed and nothing is focused.
    if (lbSpyFile->text().trimmed().isEmpty())
        refuse(nullptr, "Need Spy File");
    if (FBuild == TDeviceFormBuild::Editor) {
        if (!isPort(edDesignPort))
            refuse(edDesignPort, "Need Correct Design Port");
        if (lbDesignFile->text().trimmed().isEmpty())
            refuse(nullptr, "Need Design File");
    } else if (!isPort(edTranslatePort)) {
        refuse(edTranslatePort, "Need Correct Trnslate Port");
    } else if (QString panel;
               SharePortUsed && SharePortUsed(edTranslatePort->text().trimmed().toInt(), &panel)) {
        // Two panels on one sharing port: the second could never listen.
        edTranslatePort->setFocus(Qt::OtherFocusReason);
        edTranslatePort->selectAll();
        // The translated message is followed by the other panel's name in quotes, e.g. the message
        // then ` "North"`.
        throw EDeviceFieldError(
            GetLocalizedMessage(QStringLiteral("Sharing Port Used By Panel"), QStringLiteral("PANELS")) +
            QStringLiteral(" \"%1\"").arg(panel));
    }
}

void TDeviceForm::btnOkClick() {
    ConfirmWhenChecked(this, [this] { CheckDeviceFields(); });
}

// A null Target returns at once; in the server build lbDesignFile is nullptr. A cancelled choice
// leaves the text unchanged.
void TDeviceForm::pickInto(QLineEdit* Target) {
    if (!PickFile || !Target)
        return;
    const QString chosen = PickFile(this, ProgramRelativePath(QStringLiteral("cfg")));
    // Only the file name is kept: "/prog/cfg/a.xml" becomes "a.xml".
    if (!chosen.isEmpty())
        Target->setText(QFileInfo(chosen).fileName());
}

void TDeviceForm::spbSpyFileClick() {
    pickInto(lbSpyFile);
}

void TDeviceForm::spbDesignFileClick() {
    pickInto(lbDesignFile);
}

bool EditDeviceDialog(TDeviceFormBuild Build, QString& Name, QString& IpAddr, QString& SpyPort,
                      QString& SpyConfig, QString& Port, QString& DesignConfig,
                      std::function<bool(int Port, QString* Panel)> SharePortUsed) {
    // The unique_ptr deletes the form on both return paths. The active window is its parent.
    auto form = std::make_unique<TDeviceForm>(Build, QApplication::activeWindow());
    form->SharePortUsed = std::move(SharePortUsed);
    form->edName->setText(Name);
    form->edIPAddress->setText(IpAddr);
    // A blank text keeps the default: a SpyPort of "  " leaves "502" in the edit.
    const auto fillIfGiven = [](QLineEdit* Control, const QString& Text) {
        if (Control && !Text.trimmed().isEmpty())
            Control->setText(Text);
    };
    fillIfGiven(form->edSpyPort, SpyPort);
    fillIfGiven(form->lbSpyFile, SpyConfig);
    if (Build == TDeviceFormBuild::Editor) {
        fillIfGiven(form->edDesignPort, Port);
        fillIfGiven(form->lbDesignFile, DesignConfig);
    } else {
        fillIfGiven(form->edTranslatePort, Port);
    }
    // A cancel leaves every argument as it was given.
    if (form->exec() != QDialog::Accepted)
        return false;
    // The texts go back untrimmed, just as they were typed; the checks trim only for testing.
    Name = form->edName->text();
    IpAddr = form->edIPAddress->text();
    SpyPort = form->edSpyPort->text();
    SpyConfig = form->lbSpyFile->text();
    if (Build == TDeviceFormBuild::Editor) {
        Port = form->edDesignPort->text();
        DesignConfig = form->lbDesignFile->text();
    } else {
        Port = form->edTranslatePort->text();
    }
    return true;
}
