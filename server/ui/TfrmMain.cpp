/*
 * Shows the shared panel list in a table and carries out the window's actions on it.
 * TPanelListModel holds only a pointer to the list's links and reads each cell from its link
 * whenever the view asks, so it owns no copy of the panels. The window builds its controls, ties
 * each action to its Execute method, and runs UpdateActions on every selection change and every
 * 250 ms. Actions that change the list run inside Guarded, which refreshes the table and reports
 * any exception; fModified records unsaved changes and is cleared only by a successful save.
 * CloseQuery settles unsaved changes first, then stops every panel, empties the model and releases
 * the list, in that order.
 */
#include "TfrmMain.h"

#include "MLfmt.h"
#include "ServerPanelLinks.h"
#include "TCutTextTips.h"
#include "TDeviceForm.h"
#include "TServerIcons.h"
#include "TSharedPanelList.h"
#include "TZdfFile.h"
#include "uUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// colCount is both the number of columns and the size of the caption and width arrays, so a new
// column must go before it.
enum TColumn { colPanel, colSharePort, colDeviceState, colShareService, colCount };

// Every status text of the table goes through here, so each one is looked up under the same
// section.
QString serviceStatus(const char* Text) {
    return GetLocalizedMessage(QString::fromLatin1(Text), QStringLiteral("SERVICE_STATUS"));
}

} // namespace

// --- rows ----------------------------------------------------------------------------------

void TPanelListModel::SetLinks(Srv::TDeviceItemLinks* Links) {
    // Swapping the pointer between begin and end of a reset makes the view drop its rows and
    // indexes and ask rowCount again; without the reset it would go on reading rows of the old
    // list.
    beginResetModel();
    FLinks = Links;
    endResetModel();
}

Srv::TDeviceItemLink* TPanelListModel::LinkAt(int Row) const {
    // Null while no list is set, for example before the first refresh or after closing has emptied
    // the model.
    return FLinks ? FLinks->GetItem(Row) : nullptr;
}

int TPanelListModel::rowCount(const QModelIndex& Parent) const {
    // Only the invisible root has rows, so the tree view shows a flat table; with no links there
    // are no rows.
    return Parent.isValid() || !FLinks ? 0 : FLinks->Count();
}

int TPanelListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : colCount;
}

QString TPanelListModel::DeviceStateText(TConnectionStatus State, bool Answers) {
    switch (State) {
    case csConnected:
        return serviceStatus("Connected");
    case csDisconnected:
        // Answers matters only for a disconnected panel; connected and unknown panels ignore it.
        return serviceStatus(Answers ? "Disconnected" : "Not Answering");
    case csUnknown:
        break;
    }
    // csUnknown, and any value outside the three cases, falls through to "Unknown".
    return serviceStatus("Unknown");
}

int TPanelListModel::DeviceStatePicture(TConnectionStatus State) {
    // Gives the ServerLinkImage index: connected is 1, disconnected is 2, anything else is 0
    // (unknown).
    return State == csConnected ? 1 : State == csDisconnected ? 2 : 0;
}

QString TPanelListModel::ShareServiceText(bool Running, bool WaitingForPort) {
    if (Running)
        return serviceStatus("Running");
    // Running wins over waiting: (true, true) gives "Running".
    return WaitingForPort ? serviceStatus("Waiting For Port") : serviceStatus("Stopped");
}

QVariant TPanelListModel::data(const QModelIndex& Index, int Role) const {
    // An invalid index, or a row the list no longer has, yields no link and an empty value for
    // every role.
    const Srv::TDeviceItemLink* link = Index.isValid() ? LinkAt(Index.row()) : nullptr;
    if (!link)
        return {};
    try {
        if (Role == Qt::DisplayRole) {
            switch (Index.column()) {
            case colPanel:
                return link->Name();
            case colSharePort:
                return link->SharePort();
            case colDeviceState:
                return DeviceStateText(link->ConnectionState(), link->PanelAnswers());
            case colShareService:
                return ShareServiceText(link->SharingServerActive(), link->WaitingForSharePort());
            default:
                return {};
            }
        }
        if (Role == Qt::DecorationRole) {
            switch (Index.column()) {
            case colPanel:
                // The panel column shows whether the panel itself runs: picture 7 when Active, 6
                // when stopped.
                return ServerStateImage(link->Active() ? 7 : 6);
            case colDeviceState:
                return ServerLinkImage(DeviceStatePicture(link->ConnectionState()));
            case colShareService:
                // The share service has only two pictures, 1 running and 2 stopped; a panel
                // waiting for its port shows the stopped picture and says so in its text.
                return ServerLinkImage(link->SharingServerActive() ? 1 : 2);
            default:
                return {};
            }
        }
        // Only the device state cells are centred, matching the header alignment below.
        if (Role == Qt::TextAlignmentRole && Index.column() == colDeviceState)
            return int(Qt::AlignCenter);
        // Why the share service is not running although it should be.
        if (Role == Qt::ToolTipRole && !link->ShareServiceProblem().isEmpty())
            return link->ShareServiceProblem();
    } catch (...) {
        // A row that cannot be drawn stays as it is.
    }
    return {};
}

QVariant TPanelListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal)
        return {};
    // The captions are indexed by TColumn and, unlike the cell texts, are not looked up for a
    // language.
    static const char* const captions[colCount] = {"Panel", "Share Port", "Device State", "Share Service"};
    // The range check guards the plain array against sections beyond colCount.
    if (Role == Qt::DisplayRole && Section >= 0 && Section < colCount)
        return QString::fromLatin1(captions[Section]);
    if (Role == Qt::TextAlignmentRole)
        return int(Section == colDeviceState ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// --- window --------------------------------------------------------------------------------

TfrmMain::TfrmMain(TSharedPanelList& List, QWidget* Parent) : TMLMainForm(Parent), FList(List) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Panels Sharing Center"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    gbxPanels = new QGroupBox(QStringLiteral("gbxPanels"), this);
    gbxPanels->setObjectName(QStringLiteral("gbxPanels"));
    setCentralWidget(gbxPanels);
    auto* layout = new QVBoxLayout(gbxPanels);

    pnPanelsControls = new QWidget(gbxPanels);
    pnPanelsControls->setObjectName(QStringLiteral("pnPanelsControls"));
    // 40 pixels hold the 36-pixel buttons plus the 2-pixel top and bottom margins set below.
    pnPanelsControls->setFixedHeight(40);
    auto* bar = new QHBoxLayout(pnPanelsControls);
    bar->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(pnPanelsControls);

    // Each action is owned by the window and gets an object name and a picture index of
    // ServerActionImage.
    const auto action = [this](const char* Name, const char* Text, int Image) {
        auto* a = new QAction(ServerActionImage(Image), QString::fromLatin1(Text), this);
        a->setObjectName(QString::fromLatin1(Name));
        return a;
    };
    // acPanelAdd does not add anything itself; it only pops up the menu with the two ways to add.
    acPanelAdd = action("acPanelAdd", "Add Panel", 1);
    acPanelAddManually = action("acPanelAddManually", "Add Panel Manually", 1);
    acPanelAddFromZDF = action("acPanelAddFromZDF", "Add Panel From ZDF File", 5);
    acPanelEdit = action("acPanelEdit", "Edit Panel", 0);
    acPanelRemove = action("acPanelRemove", "Remove Panel", 2);
    acPanelStart = action("acPanelStart", "Start Panel", 7);
    acPanelStop = action("acPanelStop", "Stop Panel", 8);
    acSave = action("acSave", "Save", 9);

    const auto button = [this](const char* Name, QAction* Action) {
        auto* b = new QToolButton(pnPanelsControls);
        b->setObjectName(QString::fromLatin1(Name));
        b->setDefaultAction(Action);
        b->setAutoRaise(true);
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(30, 30));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return b;
    };
    // sbtnPanelRead carries acSave, so it is enabled only while the list has unsaved changes.
    sbtnPanelStop = button("sbtnPanelStop", acPanelStop);
    sbtnPanelStart = button("sbtnPanelStart", acPanelStart);
    sbtnPanelRead = button("sbtnPanelRead", acSave);
    sbtnPanelEdit = button("sbtnPanelEdit", acPanelEdit);
    sbtnPanelRemove = button("sbtnPanelRemove", acPanelRemove);
    sbtnObjectAdd = button("sbtnObjectAdd", acPanelAdd);
    // Stop and Start sit at the left; the stretch pushes the other four buttons to the right.
    bar->addWidget(sbtnPanelStop);
    bar->addWidget(sbtnPanelStart);
    bar->addStretch(1);
    for (QToolButton* b : {sbtnPanelRead, sbtnPanelEdit, sbtnPanelRemove, sbtnObjectAdd})
        bar->addWidget(b);

    // The menu is attached to no button; acPanelAddExecute opens it at the mouse cursor.
    pmnAddDevice = new QMenu(this);
    pmnAddDevice->setObjectName(QStringLiteral("pmnAddDevice"));
    pmnAddDevice->addAction(acPanelAddFromZDF);
    pmnAddDevice->addAction(acPanelAddManually);

    lvPanels = new QTreeView(gbxPanels);
    lvPanels->setObjectName(QStringLiteral("lvPanels"));
    lvPanels->setRootIsDecorated(false);
    lvPanels->setItemsExpandable(false);
    lvPanels->setUniformRowHeights(true);
    lvPanels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPanels->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single selection, SelectedLink's first selected row is always the only one.
    lvPanels->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPanels->setIconSize(QSize(16, 16));
    // The selection stays visible when the list has no focus.
    QPalette pal = lvPanels->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    lvPanels->setPalette(pal);
    // The model starts with no links and stays empty until RefreshPanelList, called from
    // FormCreate, sets them.
    Model = new TPanelListModel(lvPanels);
    lvPanels->setModel(Model);
    const int widths[colCount] = {200, 100, 150, 150};
    for (int c = 0; c < colCount; ++c)
        lvPanels->setColumnWidth(c, widths[c]);
    lvPanels->header()->setStretchLastSection(false);
    // Names and states too long for their column are cut with "…" and whole in their tips; the
    // share port is shown whole at any font.
    TCutTextTips::Install(lvPanels)->KeepWhole(colSharePort, QStringLiteral("88888"));
    layout->addWidget(lvPanels, 1);

    // Each connection uses the window as context, so it ends when the window is destroyed.
    connect(acPanelAdd, &QAction::triggered, this, [this] { acPanelAddExecute(); });
    connect(acPanelAddManually, &QAction::triggered, this, [this] { acPanelAddManuallyExecute(); });
    connect(acPanelAddFromZDF, &QAction::triggered, this, [this] { acPanelAddFromZDFExecute(); });
    connect(acPanelEdit, &QAction::triggered, this, [this] { acPanelEditExecute(); });
    connect(acPanelRemove, &QAction::triggered, this, [this] { acPanelRemoveExecute(); });
    connect(acPanelStart, &QAction::triggered, this, [this] { acPanelStartExecute(); });
    connect(acPanelStop, &QAction::triggered, this, [this] { acPanelStopExecute(); });
    connect(acSave, &QAction::triggered, this, [this] { acSaveExecute(); });
    // The selection model exists only once the model is set, so this connection has to follow
    // setModel.
    connect(lvPanels->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });
    // The update handlers also run when the program is idle, as the actions' state may change
    // without a selection change.
    auto* idle = new QTimer(this);
    // The timer catches changes made outside the user's selection, such as a panel starting or
    // stopping, within 250 ms.
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] { UpdateActions(); });
    idle->start();

    // The default chooser accepts only an existing file and returns an empty string when the
    // dialog is cancelled or returns no file.
    ChooseZdfFile = [this] {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("dlgOpenZDF"));
        dialog.setDefaultSuffix(QStringLiteral("ZDF"));
        dialog.setNameFilter(QStringLiteral(" Zorvane Data File (*.zdf *.ZDF)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    resize(556, 369);
    // With no list and no selection yet, only the three add actions are enabled, and Save is off
    // because fModified is false.
    UpdateActions();
    // The language at creation; a first start opens at a size that uses the screen.
    SetFirstPlacement(TFirstPlacement::ScreenShare);
    InitializeForm();
}

TfrmMain::~TfrmMain() {
    // The model is emptied before the view and its children are destroyed, so no row is read from
    // the links while the window is torn down.
    Model->SetLinks(nullptr);
}

Srv::TDeviceItemLinks* TfrmMain::Links() const {
    // Every caller checks the result for null.
    return FList.DeviceItemLinks();
}

std::function<bool(int, QString*)> TfrmMain::SharePortUsedBy(const Srv::TDeviceItemLink* Self) const {
    // The check reads Links() each time it is called, so it sees the list as it is when the dialog
    // asks; Self is left out so an edited panel may keep its own port, and nullptr (a new panel)
    // checks against every panel; Panel may be null when only the answer is wanted.
    return [this, Self](int Port, QString* Panel) {
        const Srv::TDeviceItemLinks* links = Links();
        const Srv::TDeviceItemLink* user = links ? links->SharePortUser(Port, Self, false) : nullptr;
        if (user && Panel)
            *Panel = user->Name();
        return user != nullptr;
    };
}

void TfrmMain::FormCreate() {
    fModified = false;
    RefreshPanelList();
    if (Srv::TDeviceItemLinks* links = Links())
        FStartFailures = links->Start();
    if (!FStartFailures.isEmpty())
        QTimer::singleShot(0, this, [this] {
            QMessageBox box(QMessageBox::Warning, windowTitle(), FStartFailures.join(QStringLiteral("\n")),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            FStartFailures.clear();
            box.exec();
        });
}

void TfrmMain::RefreshPanelList() {
    // The current row is read before SetLinks resets the model, because the reset clears the
    // view's current index.
    const int row = lvPanels->currentIndex().isValid() ? lvPanels->currentIndex().row() : -1;
    Srv::TDeviceItemLinks* links = Links();
    Model->SetLinks(links);
    if (links)
        for (int i = 0; i < links->Count(); ++i)
            links->GetItem(i)->AddDisplayItem(lvPanels->viewport());
    // The row is restored only if it still exists: with three rows left after a removal, row 3 is
    // not reselected and nothing stays selected.
    if (row >= 0 && row < Model->rowCount())
        SelectRow(row);
    UpdateActions();
}

Srv::TDeviceItemLink* TfrmMain::SelectedLink() const {
    const QModelIndexList rows = lvPanels->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : Model->LinkAt(rows.first().row());
}

void TfrmMain::SelectRow(int Row) {
    const QModelIndex index = Model->index(Row, 0);
    // Selecting the whole row is what makes selectedRows in SelectedLink report it.
    lvPanels->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    UpdateActions();
}

void TfrmMain::UpdateActions() {
    const Srv::TDeviceItemLink* link = SelectedLink();
    // Edit, Remove and Start need a selected stopped panel and Stop a selected running one; with
    // nothing selected only the add actions are on.
    const bool stopped = link && !link->Active();
    acPanelAdd->setEnabled(true);
    acPanelAddManually->setEnabled(true);
    acPanelAddFromZDF->setEnabled(true);
    acPanelEdit->setEnabled(stopped);
    acPanelRemove->setEnabled(stopped);
    acPanelStart->setEnabled(stopped);
    acPanelStop->setEnabled(link && link->Active());
    acSave->setEnabled(fModified);
}

bool TfrmMain::Confirm(const char* Caption) {
    QMessageBox box(QMessageBox::Question,
                    GetLocalizedMessage(QString::fromLatin1(Caption), QStringLiteral("PANELS")),
                    GetLocalizedMessage(QStringLiteral("Are You Sure?"), QStringLiteral("DEFAULT")),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    // Cancel, or closing the box, counts as no.
    return box.exec() == QMessageBox::Ok;
}

void TfrmMain::Guarded(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception& e) {
        // Only std::exception is caught; the refresh comes first so the table shows whatever the
        // action did before it threw, and the steps after the throwing call, such as setting
        // fModified, are skipped.
        RefreshPanelList();
        Refuse(QString::fromLocal8Bit(e.what()), QMessageBox::Critical);
    }
}

void TfrmMain::acPanelAddExecute() {
    pmnAddDevice->popup(QCursor::pos());
}

void TfrmMain::acPanelAddManuallyExecute() {
    Srv::TDeviceItemLinks* links = Links();
    if (!links)
        return;
    QString noPort;
    // NextSharePort returns 0 when no port is free and puts the reason in noPort.
    const int port = Srv::NextSharePort(*links, &noPort);
    if (port == 0) {
        // The dialog could accept no port: nothing is asked.
        Refuse(QStringLiteral("No panel can be added: %1").arg(noPort));
        return;
    }
    if (!Confirm("Add Panel"))
        return;
    QString name, address, spyPort, spyFile, designFile;
    // The free port is proposed in the dialog; a port the user types instead is checked against
    // every panel by SharePortUsedBy(nullptr).
    QString sharePort = QString::number(port);
    if (!EditDeviceDialog(TDeviceFormBuild::Server, name, address, spyPort, spyFile, sharePort, designFile,
                          SharePortUsedBy(nullptr)))
        return;
    // Guarded runs the lambda before returning, so capturing the locals by reference is enough.
    Guarded([&] {
        // The model is built at once (the transport starts probing; the panel is not started). A
        // panel whose share port or description fails is not added: the list, the file and the
        // change flag stay as they were.
        links->CreatePreparedDevice(name, spyFile, address, spyPort, sharePort);
        fModified = true;
        RefreshPanelList();
    });
    UpdateActions();
}

void TfrmMain::acPanelAddFromZDFExecute() {
    Srv::TDeviceItemLinks* links = Links();
    // With no chooser set, or a cancelled or missing file, the method returns without a message.
    const QString file = ChooseZdfFile ? ChooseZdfFile() : QString();
    if (!links || file.isEmpty() || !QFileInfo::exists(file))
        return;
    TZdfFile zdf;
    QString error;
    QString name, address;
    // A failed load leaves its reason in error; an exception while reading the name or address
    // becomes the error as well.
    if (zdf.Load(file, &error)) {
        try {
            name = zdf.NetworkName();
            address = zdf.NetworkHostIP();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // The panel follows the rules of one added by hand: a share port no other panel has, and a
    // description the model can be built from (the transport starts probing; the panel is not
    // started). Otherwise nothing is added, and the file is named with the reason.
    if (error.isEmpty()) {
        QString why;
        // A free share port is needed first; only then is the panel created with the fixed spy
        // file "tavo_spy.xml" and spy port "502".
        if (const int port = Srv::NextSharePort(*links, &why); port != 0) {
            try {
                links->CreatePreparedDevice(name, QStringLiteral("tavo_spy.xml"), address,
                                            QStringLiteral("502"), QString::number(port));
            } catch (const std::exception& e) {
                why = QString::fromUtf8(e.what());
            }
        }
        if (!why.isEmpty())
            error = zdf.Fault(QStringLiteral("its panel is not added: %1").arg(why));
    }
    if (!error.isEmpty()) {
        Refuse(error);
        return;
    }
    // Reached only when the panel was created, so the flag and the refresh follow a real addition.
    fModified = true;
    RefreshPanelList();
    UpdateActions();
}

void TfrmMain::Refuse(const QString& Text, QMessageBox::Icon Icon) {
    // Every refusal is written to the error log before the message is shown.
    WriteErrorLog(Text);
    QMessageBox box(Icon, windowTitle(), Text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TfrmMain::acPanelEditExecute() {
    Srv::TDeviceItemLink* link = SelectedLink();
    // Active is checked again here because the action's enabled state is refreshed only every 250
    // ms and the panel may have started since.
    if (!link || link->Active() || !Confirm("Edit Panel"))
        return;
    QString name = link->Name(), address = link->IpAddr(), spyPort = link->SpyPort(),
            spyFile = link->ConfigFile(), sharePort = link->SharePort(), designFile;
    if (!EditDeviceDialog(TDeviceFormBuild::Server, name, address, spyPort, spyFile, sharePort, designFile,
                          SharePortUsedBy(link)))
        return;
    Guarded([&] {
        // A share port or description that fails changes nothing: the record, the file's text
        // and the change flag stay as they were.
        link->EditDevice(name, spyFile, address, spyPort, sharePort);
        fModified = true;
        // The edited panel is started at once; if Start throws, the edit and the change flag are
        // already kept.
        link->Start();
        RefreshPanelList();
    });
    UpdateActions();
}

void TfrmMain::acPanelRemoveExecute() {
    Srv::TDeviceItemLink* link = SelectedLink();
    Srv::TDeviceItemLinks* links = Links();
    if (!link || !links || link->Active() || !Confirm("Remove Panel"))
        return;
    Guarded([&] {
        // The model is reset right after the deletion, so the view asks for rows from the changed
        // list.
        links->DeleteDevice(link);
        fModified = true;
        RefreshPanelList();
    });
}

void TfrmMain::acPanelStartExecute() {
    Srv::TDeviceItemLink* link = SelectedLink();
    if (!link)
        return;
    Guarded([&] {
        link->Start();
        // After starting or stopping, the row shows "Unknown" with picture 0 until the link
        // reports its state; neither action touches fModified.
        link->SetConnectionState(csUnknown);
        RefreshPanelList();
    });
}

void TfrmMain::acPanelStopExecute() {
    Srv::TDeviceItemLink* link = SelectedLink();
    if (!link)
        return;
    Guarded([&] {
        link->Stop();
        link->SetConnectionState(csUnknown);
        RefreshPanelList();
    });
}

void TfrmMain::acSaveExecute() {
    Srv::TDeviceItemLinks* links = Links();
    if (!links)
        return;
    // A true result clears the flag and false keeps it; if SaveSchema throws, the assignment is
    // skipped and the flag stays as it was.
    Guarded([&] { fModified = !links->SaveSchema(); });
    UpdateActions();
}

bool TfrmMain::CloseQuery(TUnsaved Unsaved) {
    // Asked first: nothing stops before the question is answered and the list saved.
    const auto ask = [this, Unsaved] {
        if (Unsaved == TUnsaved::Save)
            return TSharedPanelList::Yes;
        if (Unsaved == TUnsaved::Discard) {
            // Discard from CloseWithoutSaving sets no reason and logs nothing; only
            // SetUnattendedClose leaves a log line.
            if (!FUnattendedClose.isEmpty())
                WriteErrorLog(QStringLiteral("The changed panel list \"shareobj.xml\" was not saved: %1")
                                  .arg(FUnattendedClose));
            return TSharedPanelList::No;
        }
        QMessageBox box(
            QMessageBox::Question,
            GetLocalizedMessage(QStringLiteral("Save File"), QStringLiteral("APPLICATION")),
            GetLocalizedMessage(QStringLiteral("Save Configuration File?"), QStringLiteral("DEFAULT")),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return TSharedPanelList::Yes;
        case QMessageBox::No:
            return TSharedPanelList::No;
        // Cancel, or closing the box, keeps the window open.
        default:
            return TSharedPanelList::Cancel;
        }
    };
    bool settled = false;
    // An exception leaves settled false, so the window stays open and every panel keeps running.
    Guarded([&] { settled = FList.SettleUnsavedChanges(ask); });
    if (!settled) {
        UpdateActions();
        return false;
    }
    if (Srv::TDeviceItemLinks* links = Links()) {
        for (int i = 0; i < links->Count(); ++i) {
            Srv::TDeviceItemLink* link = links->GetItem(i);
            // Panels stop one at a time in list order; each is repainted and pending messages
            // processed so the table shows every stop as it happens.
            link->Stop();
            link->RepaintControls();
            ProcessPendingMessages();
        }
    }
    // The model lets go of the links before the list is released, and the refresh then reads the
    // list afresh through Links().
    Model->SetLinks(nullptr);
    FList.ReleaseSharedPanelList();
    RefreshPanelList();
    return true;
}

bool TfrmMain::FormCloseQuery() {
    // FCloseUnsaved is Ask unless CloseWithoutSaving or SetUnattendedClose set it to Discard.
    return CloseQuery(FCloseUnsaved);
}

void TfrmMain::CloseWithoutSaving() {
    // Discard stays set, so any later close also skips the question.
    FCloseUnsaved = TUnsaved::Discard;
    close();
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // Ignoring the event keeps the window open when the close was cancelled or the save failed.
    if (FormCloseQuery())
        Event->accept();
    else
        Event->ignore();
}
