/*
 * Builds and runs the monitor's main window: the events column, the map, the objects and panel
 * trees, the event log grid with its operator bar, and a recording warning bar above them. The
 * constructor gives the link context the window's event recorder and builds the widgets and
 * actions, then FormCreate loads the scheme and binds the value handlers of the item and panel
 * links. Value changes become value events pushed to the queue, and the events column confirms its
 * panels through ConfirmEvent. A 250 ms timer and the store's rights signal keep the actions
 * enabled as MainActionEnabling says. The destructor flushes the queue and closes the scheme
 * before it clears the trees and deletes the map frame.
 */
#include "TMainFrm.h"

#include "MLfmt.h"
#include "TCommandMenus.h"
#include "TCutTextTips.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEventGrid.h"
#include "TMainActions.h"
#include "TMainComponent.h"
#include "TMainFrmIcons.h"
#include "TMsgUsers_form.h"
#include "TNotifyPanel.h"
#include "TOperatorRights.h"
#include "TPaintPacer.h"
#include "TPollingTimer.h"
#include "TRecordingWarning.h"
#include "TServItemLink.h"
#include "TServItemLinks.h"
#include "TSiteTrees.h"
#include "TUsers_form.h"
#include "TZoneItem.h"
#include "Tdm.h"
#include "TdmEventRecorder.h"
#include "TmapFrame.h"
#include "WindowFront.h"
#include "uUtils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// A group box holding one widget that fills it.
QGroupBox* Box(const QString& Name, const QString& Caption, QWidget* Content, QWidget* Parent) {
    auto* box = new QGroupBox(Caption, Parent);
    box->setObjectName(Name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    // A null Content leaves the box empty; the map box gets its frame added afterwards, once the
    // frame exists with the box as parent.
    if (Content)
        layout->addWidget(Content);
    return box;
}

QToolButton* Button(const QString& Name, QAction* Action, QWidget* Parent) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(28, 28));
    // A button without an action keeps its own text and click handling, as the start button does.
    if (Action)
        b->setDefaultAction(Action);
    return b;
}

} // namespace

TMainFrm::TMainFrm(Tdm& Store, TMainFrmOptions Options, QWidget* Parent)
    : TMLMainForm(Parent), FStore(Store), FOptions(std::move(Options)),
      FRecorder(std::make_unique<TdmEventRecorder>(Store)) {
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("TAVO"));
    // A copy of the options' environment, so the recorder set here does not change FOptions.Links.
    TLinkEnv env = FOptions.Links;
    env.Recorder = FRecorder.get();
    FLinks = std::make_unique<TLinkContext>(env);
    if (FOptions.Sound)
        FLinks->SetSoundFactory(FOptions.Sound);
    FQueue = new TValueEventQueue(FStore, this, 20, 20, 100, this);
    // The widgets and actions must exist before InitializeForm and FormCreate, which set their
    // texts and fill them.
    BuildWindow();
    // The language at creation, before the creation handler and before the program sets the
    // operator's name: texts set from here on stand. A first start opens maximised.
    SetFirstPlacement(TFirstPlacement::Maximized);
    InitializeForm();
    FormCreate();
}

TMainFrm::~TMainFrm() {
    // Stopped first, so UpdateActions cannot run against links and trees that are being torn down.
    FActionTimer->stop();
    // Whatever the panels reported is recorded before the run's SHUTDOWN; no more panels.
    FQueue->DropSink();
    FQueue->Flush();
    // The scheme is closed before the trees are cleared and the map frame is deleted, because its
    // zones refer to them.
    FLinks->CloseSchema();
    FSelectedItem = nullptr;
    FSelectedDevice = nullptr;
    FObjects->clear();
    FDevices->clear();
    // The zones referred to the frame's map view until the scheme was closed.
    TmapFrame* frame = FMapFrame;
    // The member is cleared before the delete, so nothing reaching the window during deletion
    // finds a frame being destroyed.
    FMapFrame = nullptr;
    delete frame;
    FinalizeForm();
}

// --- the window -------------------------------------------------------------------------------

void TMainFrm::BuildActions() {
    // Each action gets the icon of its index, no text and a tooltip; triggering it runs Execute.
    auto make = [this](const QString& Name, int Icon, const QString& Tip, std::function<void()> Execute) {
        auto* a = new QAction(MainActionIcon(Icon), QString(), this);
        a->setObjectName(Name);
        a->setToolTip(Tip);
        connect(a, &QAction::triggered, this, [Execute] { Execute(); });
        return a;
    };
    acChangeUser = make(QStringLiteral("acChangeUser"), 0, QStringLiteral("Change operator"),
                        [this] { acChangeUserExecute(); });
    acUsers = make(QStringLiteral("acUsers"), 1, QStringLiteral("Users"), [this] {
        // The right is checked again when the action runs, since the operator's record may have
        // changed since the last enabling pass.
        if (OperatorMayAct(Tdm::TRight::Administrator, QStringLiteral("open user administration")))
            ShowUsersForm(FStore);
    });
    acMute = make(QStringLiteral("acMute"), 2, QStringLiteral("Mute"), [this] {
        if (TMainComponent* main = FLinks->MainComponent())
            main->playSoundStop();
    });
    acHistory = make(QStringLiteral("acHistory"), 3, QStringLiteral("History"), [this] {
        // Nothing happens until a history window has been wired in through SetHistoryWindow.
        if (FOptions.ShowHistory &&
            OperatorMayAct(Tdm::TRight::Administrator, QStringLiteral("open the history")))
            FOptions.ShowHistory();
    });
    acLang = make(QStringLiteral("acLang"), 4, QStringLiteral("Language"), [this] { OnMyLanguage(); });
    acSendMails = make(QStringLiteral("acSendMails"), 5, QStringLiteral("Messages"),
                       [this] { ShowSendMessage(FStore); });
    acPolutionCheck = make(QStringLiteral("acPolutionCheck"), 6, QStringLiteral("Pollution check"), [this] {
        // Opens the values window on the POLLUTION tag, only when SetValuesWindow has supplied
        // one.
        if (FOptions.ShowValues)
            FOptions.ShowValues(QStringLiteral("POLLUTION"));
    });
}

QWidget* TMainFrm::BuildLogPanel() {
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("pnLogCtrls"));
    // As high as its buttons (36 with its margins), or as the operator's two lines where the font
    // needs more: never a fixed height, which cut the lines at a larger font.
    controls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    controls->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* bar = new QHBoxLayout(controls);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    bar->addWidget(Button(QStringLiteral("sbtnMute"), acMute, controls));
    auto* operatorBox = new QVBoxLayout;
    operatorBox->setSpacing(0);
    auto* operatorLabel = new QLabel(QStringLiteral("Operator :"), controls);
    operatorLabel->setObjectName(QStringLiteral("lblOperatorLabel"));
    // An operator's name may be long (255 characters): shown whole while the bar has room (its
    // stretch comes after the name), cut beyond that, whole in the tip.
    FOperatorName = new TElidedLabel(controls);
    FOperatorName->setObjectName(QStringLiteral("lbOperatorName"));
    FOperatorName->SetAsksForWholeText(true);
    QFont bold = FOperatorName->font();
    bold.setBold(true);
    FOperatorName->setFont(bold);
    operatorBox->addWidget(operatorLabel);
    operatorBox->addWidget(FOperatorName);
    bar->addLayout(operatorBox);
    // Hidden here; showEvent shows it only in engineering mode, where a click starts polling.
    FStartButton = Button(QStringLiteral("sbtn1"), nullptr, controls);
    FStartButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FStartButton->setText(QStringLiteral("Start"));
    FStartButton->setVisible(false);
    // Starting the timer by hand; OnTicked then disables the button, so it starts polling once.
    connect(FStartButton, &QToolButton::clicked, this, [this] { FPolling->Enable(); });
    bar->addWidget(FStartButton);
    // The stretch sits after the operator's name, so the name takes the bar's spare width before
    // it is cut.
    bar->addStretch(1);
    bar->addWidget(Button(QStringLiteral("sbtnHistory"), acHistory, controls));
    bar->addWidget(Button(QStringLiteral("sbtnHistory2"), acPolutionCheck, controls));
    bar->addWidget(Button(QStringLiteral("sbtnMails"), acSendMails, controls));
    bar->addWidget(Button(QStringLiteral("sbtnSwitchUser"), acChangeUser, controls));
    bar->addWidget(Button(QStringLiteral("sbtnUsers"), acUsers, controls));
    bar->addWidget(Button(QStringLiteral("sbtnHistory1"), acLang, controls));

    FGrid = new TEventGrid(this);
    // A double click on a log row shows and selects the item of that row's key.
    FGrid->OnItemKeyDoubleClick = [this](const QString& Key) { ShowEventItem(Key); };
    auto* log = new QGroupBox(QStringLiteral("gbxLog"), this);
    log->setObjectName(QStringLiteral("gbxLog"));
    auto* layout = new QVBoxLayout(log);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(controls);
    layout->addWidget(FGrid);
    return log;
}

QWidget* TMainFrm::BuildRightColumn() {
    // Item names come from the scheme and the panels: any length.
    FHoverLabel = new TElidedLabel(this);
    FHoverLabel->setObjectName(QStringLiteral("lb1"));
    FHoverLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The objects tree writes to the hover label placed under it.
    FObjects = new TObjectsTree(FHoverLabel, this);
    FDevices = new TDevicesTree(this);
    TCutTextTips::Install(FObjects);
    TCutTextTips::Install(FDevices);
    auto* objects = Box(QStringLiteral("gbxObjects"), QStringLiteral("Objects"), FObjects, this);
    objects->layout()->addWidget(FHoverLabel);
    auto* devices = Box(QStringLiteral("gbxDevices"), QStringLiteral("Panels"), FDevices, this);
    auto* column = new QSplitter(Qt::Vertical, this);
    column->setObjectName(QStringLiteral("pnRight"));
    column->addWidget(objects);
    column->addWidget(devices);
    column->setSizes({300, 117});
    return column;
}

void TMainFrm::BuildWindow() {
    BuildActions();
    FEvents = new TNotifyPanelColumn(this);
    // The panel's confirmation succeeds only when ConfirmEvent returns true.
    FEvents->OnConfirmation = [this](int Id) { return ConfirmEvent(Id); };
    // Waiting events written to the store are reported to the events column.
    connect(&FStore, &Tdm::WaitingEventsWritten, FEvents, &TNotifyPanelColumn::EventsWritten);
    auto* events = Box(QStringLiteral("gbxEvents"), QStringLiteral("Events"), FEvents, this);

    FMapBox = Box(QStringLiteral("gbxMap"), QStringLiteral("gbxMap"), nullptr, this);
    FMapFrame = new TmapFrame(FMapBox);
    FMapBox->layout()->addWidget(FMapFrame);

    auto* upper = new QSplitter(Qt::Horizontal, this);
    upper->setObjectName(QStringLiteral("pn1"));
    upper->addWidget(events);
    upper->addWidget(FMapBox);
    upper->addWidget(BuildRightColumn());
    // The map gets the width that is gained or lost when the window resizes; the events column and
    // the right column keep theirs.
    upper->setStretchFactor(1, 1);
    upper->setSizes({149, 433, 200});

    auto* main = new QSplitter(Qt::Vertical, this);
    main->setObjectName(QStringLiteral("splMainLog"));
    main->addWidget(upper);
    main->addWidget(BuildLogPanel());
    // The upper part takes the extra height, so the log panel keeps its size.
    main->setStretchFactor(0, 1);
    main->setSizes({293, 141});
    // While events cannot be recorded, a red bar across the top of the window says so.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    // The warning bar is above the splitter and outside it, so it always spans the full width.
    FRecordingWarning = new TRecordingWarning(FStore, central);
    centralLayout->addWidget(FRecordingWarning);
    centralLayout->addWidget(main, 1);
    setCentralWidget(central);
    resize(782, 434);

    FMenus = new TCommandMenus(FStore, this);
    // A replacement error display is passed on to the command menus as well.
    if (FOptions.ShowError)
        FMenus->ShowMessage = FOptions.ShowError;
    FPolling = new TPollingTimer(
        [this] {
            TDeviceItemLinks* panels = FLinks->DeviceItemLinks();
            // A tick fails when there are no panel links yet, as before the scheme is loaded.
            return panels && panels->ReadDevicesLinksEntities();
        },
        this);
    // The timer's caption reports its state on the start button.
    FPolling->OnCaption = [this](const QString& Caption) { FStartButton->setText(Caption); };
    FPolling->OnTicked = [this] { FStartButton->setEnabled(false); };

    FObjects->OnMouseDown = [this](Qt::MouseButton Button) { ObjectsMouseDown(Button); };
    FDevices->OnMouseDown = [this](Qt::MouseButton Button) { DevicesMouseDown(Button); };
    connect(FObjects, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* Current) { FSelectedItem = TObjectsTree::NodeItem(Current); });
    connect(FDevices, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Current) {
        // A node without a panel link leaves the previous device selected.
        if (TDeviceItemLink* link = TDevicesTree::NodeLink(Current))
            FSelectedDevice = link->DeviceItem();
    });

    // A storm of alarms asks for a paint with every alarm: the window paints at most every 40 ms.
    FPaintPacer = new TPaintPacer(this, 40);

    FActionTimer = new QTimer(this);
    // The timer is started in showEvent; until then, enabling changes only through the calls
    // below.
    FActionTimer->setInterval(250);
    connect(FActionTimer, &QTimer::timeout, this, &TMainFrm::UpdateActions);
    // The operator's record changed (here, or found changed by an action's check): at once.
    connect(&FStore, &Tdm::SessionRightsChanged, this, &TMainFrm::UpdateActions);
    // The actions are enabled correctly before the window is first shown.
    UpdateActions();
}

void TMainFrm::FormCreate() {
    // The start button's caption until its first tick is the program's, whatever the language
    // file kept of an earlier run ("OK", "Bad").
    FStartButton->setText(GetLocalizedMessage(QStringLiteral("Start"), QStringLiteral("APPLICATION")));
    FLinks->SetDesignMode(0);
    // The grid shows the store's current-run list from the start.
    FGrid->SetEvents(FStore.CurrEvents());
    // An exception skips the rest of SetUpScheme: the handlers and panels bound after the throwing
    // step stay unbound.
    try {
        SetUpScheme();
    } catch (const std::exception& e) {
        // A faulty device description: shown; the window stays without the steps that follow.
        const QString text = QString::fromLocal8Bit(e.what());
        WriteErrorLog(text);
        ShowErrorText(text);
    }
}

void TMainFrm::ShowErrorText(const QString& Text) {
    // A supplied display replaces the message box entirely.
    if (FOptions.ShowError) {
        FOptions.ShowError(Text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TAVOMON"), Text, QMessageBox::Ok, this);
    // Plain text, so error texts from the store or devices are never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMainFrm::SetUpScheme() {
    TMainComponent* main = FLinks->LoadSchemaFile();
    // Without a main component, nothing else is set up and the window is marked to terminate.
    if (!main) {
        FTerminate = true;
        return;
    }
    main->SetMapImage(FMapFrame->MapImage());
    main->SetItemMenuHost(this);
    // The selection starts at the main zone, null when the scheme has none.
    FSelectedItem = main->MainZone();
    if (main->MainZone())
        FObjects->AddMainZone(main->MainZone(), FOptions.Engineering);
    // From here on, value changes of items and panels reach the two handlers and then the queue.
    FLinks->ServItemLinks()->SetOnValueChanged(
        TServItemLinkEvent::Bind(this, &TMainFrm::ServItemValueChanged));
    FLinks->DeviceItemLinks()->SetOnValueChanged(
        TDeviceItemLinkEvent::Bind(this, &TMainFrm::DeviceItemValueChanged));
    TDeviceItemLinks* panels = FLinks->DeviceItemLinks();
    // Each non-null panel link becomes a node in the panels tree.
    for (int i = 0; i < panels->Count(); ++i)
        if (TDeviceItemLink* link = panels->GetItem(i))
            FDevices->AddPanel(link);
}

void TMainFrm::SetOperatorName(const QString& Name) {
    FOperatorName->setText(Name);
}

void TMainFrm::SetHistoryWindow(std::function<void()> Show) {
    // The enabling is refreshed at once, so the action's state follows the new window without
    // waiting for the timer.
    FOptions.ShowHistory = std::move(Show);
    UpdateActions();
}

void TMainFrm::SetValuesWindow(std::function<void(const QString& EventTag)> Show) {
    FOptions.ShowValues = std::move(Show);
    UpdateActions();
}

void TMainFrm::showEvent(QShowEvent* Event) {
    TMLMainForm::showEvent(Event);
    // The timer restarts on each show; the rest runs only on the first show.
    FActionTimer->start();
    if (FShownOnce)
        return;
    FShownOnce = true;
    // In engineering mode polling waits for the start button; otherwise it begins as soon as the
    // window appears.
    if (FOptions.Engineering)
        FStartButton->setVisible(true);
    else
        FPolling->Enable();
}

void TMainFrm::closeEvent(QCloseEvent* Event) {
    // Closing from inside a value handler's nested event loop would wait for a read pass that
    // waits for that handler: the close comes again from the event loop.
    if (InValueHandler()) {
        Event->ignore();
        // Only one retry is queued, however often close is asked for; the retry goes through
        // closeEvent again and defers once more while still inside a handler.
        if (!FCloseDeferred) {
            FCloseDeferred = true;
            QTimer::singleShot(0, this, [this] {
                FCloseDeferred = false;
                close();
            });
        }
        return;
    }
    TMLMainForm::closeEvent(Event);
}

// --- actions ----------------------------------------------------------------------------------

void TMainFrm::UpdateActions() {
    TMainActionInputs in;
    in.Administrator = FStore.User_Adm();
    // Without a main component nothing plays, so mute stays disabled.
    in.CyclePlaying = FLinks->MainComponent() && FLinks->MainComponent()->CyclePlaying();
    in.HistoryWindow = static_cast<bool>(FOptions.ShowHistory);
    in.ValuesWindow = static_cast<bool>(FOptions.ShowValues);
    const TMainActionEnabling e = MainActionEnabling(in);
    acChangeUser->setEnabled(e.ChangeUser);
    acHistory->setEnabled(e.History);
    acLang->setEnabled(e.Lang);
    acMute->setEnabled(e.Mute);
    acPolutionCheck->setEnabled(e.PolutionCheck);
    acSendMails->setEnabled(e.SendMails);
    acUsers->setEnabled(e.Users);
}

void TMainFrm::acChangeUserExecute() {
    QString name;
    // The name shown changes only when a user was selected; the enabling is refreshed in any case.
    if (FStore.selectUser(name))
        FOperatorName->setText(name);
    UpdateActions();
}

void TMainFrm::ShowEventItem(const QString& ItemKey) {
    TServItemLinks* items = FLinks->ServItemLinks();
    // An empty key, such as a row without an item, or a scheme not loaded shows nothing.
    if (!items || ItemKey.isEmpty())
        return;
    const int index = items->IndexOf(ItemKey);
    // A key not found (index -1) shows nothing.
    if (TServItemLink* link = index >= 0 ? items->GetItem(index) : nullptr) {
        link->ShowItem();
        link->SelectNodes();
    }
}

TDeviceItemLink* TMainFrm::SelectedDevice() const {
    // Null when no device is selected or its link is not a TDeviceItemLink.
    return FSelectedDevice ? dynamic_cast<TDeviceItemLink*>(FSelectedDevice->DeviceItemLink()) : nullptr;
}

// --- trees and menus --------------------------------------------------------------------------

void TMainFrm::ObjectsMouseDown(Qt::MouseButton Button) {
    if (Button != Qt::RightButton)
        return;
    // Only a right click opens a menu: the parameter menu in engineering mode, the item menu
    // otherwise, for the last selected item, which may be null.
    if (FOptions.Engineering)
        FMenus->ShowParamMenu(FSelectedItem.data());
    else
        FMenus->ShowItemMenu(FSelectedItem.data());
}

void TMainFrm::DevicesMouseDown(Qt::MouseButton Button) {
    TDeviceItemLink* link = TDevicesTree::NodeLink(FDevices->currentItem());
    // The selection is taken from the current node at the moment of the click, and a node without
    // a link clears it.
    FSelectedDevice = link ? link->DeviceItem() : nullptr;
    ProcessPendingMessages();
    if (Button == Qt::RightButton)
        FMenus->ShowPanelMenu(SelectedDevice());
}

void TMainFrm::ShowItemMenu(TServeItem* Item, TMapLayer*, int, int) {
    // A right click on the map also makes that item the selected one for later commands.
    FSelectedItem = Item;
    FMenus->ShowItemMenu(Item);
}

// --- value events and notification panels -----------------------------------------------------

void TMainFrm::DeviceItemValueChanged(TDeviceItemLink* Sender, const QString& ParameterName,
                                      const QString& Value, const QString& State, bool NeedConfirmation) {
    // The depth covers the building and queuing of the event, so a nested event loop run inside it
    // counts as being inside a handler.
    ++FHandlerDepth;
    // A change that yields no event queues nothing.
    if (std::optional<TValueEvent> e =
            DeviceValueEvent(Sender, ParameterName, Value, State, NeedConfirmation))
        FQueue->Push(std::move(*e));
    --FHandlerDepth;
}

void TMainFrm::ServItemValueChanged(TServItemLink* Sender, const QString& ChangeEventTag,
                                    const QString& ParameterName, const QString& Value, const QString& State,
                                    bool NeedConfirmation) {
    ++FHandlerDepth;
    if (std::optional<TValueEvent> e =
            ItemValueEvent(Sender, ChangeEventTag, ParameterName, Value, State, NeedConfirmation))
        FQueue->Push(std::move(*e));
    --FHandlerDepth;
}

void TMainFrm::ShowNotifyPanel(const TValueEvent& Event, int EventId) {
    FEvents->AddPanel(Event, EventId);
}

void TMainFrm::BringForward() {
    // A minimised window is only restored here; a window that is not minimised is raised and
    // activated.
    if (isMinimized()) {
        RestoreMinimizedWindow(this);
        return;
    }
    raise();
    activateWindow();
}

bool TMainFrm::ConfirmEvent(int EventId) {
    // Without the operator right the panel stays unconfirmed, and OperatorMayAct has already shown
    // why.
    if (!OperatorMayAct(Tdm::TRight::Operator, QStringLiteral("confirm event %1").arg(EventId)))
        return false;
    const QString messages = QStringLiteral("MESSAGES");
    // An event that waits in memory is confirmed once it is written: the waiting events are
    // written first, in their order, when the database takes writes again.
    if (Tdm::IsWaitingNumber(EventId)) {
        // Writing the waiting events gives the stored id, or the same waiting number while the
        // database still refuses writes.
        EventId = FStore.WriteWaitingEvent(EventId);
        if (Tdm::IsWaitingNumber(EventId)) {
            ShowErrorText(GetLocalizedMessage(QStringLiteral("The event is not recorded yet, so it cannot be "
                                                             "confirmed: %1. Confirm it again when events "
                                                             "are recorded again."),
                                              messages)
                              .arg(FStore.RecordingFailure()));
            return false;
        }
    }
    // A tagged value's panel (id 0) and a panel whose event could not be recorded (-1) mark no
    // stored event.
    const bool confirmed = EventId <= 0 || FStore.confirm_event(EventId);
    // Committed whether or not confirm_event succeeded, so the waiting events just written stay
    // stored.
    FStore.CommitOpenTransaction();
    if (!confirmed)
        ShowErrorText(GetLocalizedMessage(QStringLiteral("The confirmation was not recorded: %1. The event "
                                                         "stays unconfirmed; confirm it again."),
                                          messages)
                          .arg(FStore.LastError()));
    // The panel is confirmed only when this is true; on false the operator can confirm it again.
    return confirmed;
}

bool TMainFrm::OperatorMayAct(Tdm::TRight Right, const QString& Action) {
    // Refusals are shown through ShowErrorText, so a supplied error display receives them too.
    return OperatorMay(FStore, Right, Action, [this](const QString& Text) { ShowErrorText(Text); });
}
