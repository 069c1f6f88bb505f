/*
 * Builds and runs the editor's main window: a panels tree, the map frame and an objects tree side
 * by side, tool strips for the actions, and a 250 ms timer that keeps the actions' enabled state
 * current. FormCreate loads the scheme through TLinkContext and fills both trees; RebuildPanelTree
 * rebuilds the panels tree after each panel change, while the object actions add or remove single
 * nodes. A drag from the objects tree places an item on the map through FPlacing, and a drag from
 * the panels tree onto the objects tree binds a panel or entity through TPanelBinding. TBusy
 * counts long operations; while FBusy is above zero the actions are disabled, the handlers return
 * at once and a close is held back until the last one ends.
 */
#include "TMainForm.h"
#include "XmlElements.h"

#include "MLfmt.h"
#include "TCutTextTips.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceForm.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TDeviceList.h"
#include "TEditorIcons.h"
#include "TEditorTree.h"
#include "TEditorTreeLooks.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMainComponent.h"
#include "TQtEditorPrompts.h"
#include "TQtSitePrompts.h"
#include "TSensorForm.h"
#include "TServItemLink.h"
#include "TZdfFile.h"
#include "TZdfImport.h"
#include "TZoneForm.h"
#include "TZoneItem.h"
#include "TmapFrame.h"
#include "uUtils.h"
#include "uWaitMsg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Counts a long operation for its lifetime. Nesting is allowed, and each construction refreshes
// the actions so they turn off at once.
class TMainForm::TBusy {
public:
    explicit TBusy(TMainForm* Form) : FForm(Form) {
        ++FForm->FBusy;
        FForm->UpdateActions();
    }
    ~TBusy() {
        // Only the outermost TBusy acts: with two alive, the inner destructor takes the count from
        // 2 to 1 and returns.
        if (--FForm->FBusy > 0)
            return;
        FForm->UpdateActions();
        // A close asked for meanwhile is answered now.
        if (FForm->FCloseRequested) {
            FForm->FCloseRequested = false;
            // The close is posted to the next turn of the event loop, not made here, so it runs
            // after the code following the busy block; the QPointer skips it if the form was
            // destroyed meanwhile.
            QTimer::singleShot(0, FForm, [form = QPointer<TMainForm>(FForm)] {
                if (form)
                    form->close();
            });
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TMainForm* FForm;
};

namespace {

QString localized(const char* Text, const char* Section) {
    return GetLocalizedMessage(QString::fromLatin1(Text), QString::fromLatin1(Section));
}

QFont formFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

} // namespace

// --- construction ----------------------------------------------------------------------------

TMainForm::TMainForm(TEditorOptions Options) : FOptions(std::move(Options)), FPlacing(this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("MainForm"));
    setFont(formFont());

    // Prompts given in the options are used as they are; otherwise the form makes its own and owns
    // them.
    if (FOptions.Prompts) {
        FPrompts = FOptions.Prompts;
    } else {
        FOwnPrompts = std::make_unique<TQtEditorPrompts>(this);
        FPrompts = FOwnPrompts.get();
    }
    // Site prompts made here are written back into FOptions.Links so the link context below is
    // built with them.
    if (!FOptions.Links.Prompts) {
        FOwnSitePrompts = std::make_unique<TQtSitePrompts>(this);
        FOptions.Links.Prompts = FOwnSitePrompts.get();
    }
    // The default picker returns an empty path on cancel, which every caller takes as nothing to
    // do.
    if (!FOptions.OpenZdf)
        FOptions.OpenZdf = [](QWidget* Parent) {
            return QFileDialog::getOpenFileName(Parent, QString(), QString(),
                                                QStringLiteral(" Zorvane Data File (*.zdf *.ZDF)"));
        };
    // Built only after the site prompts are in place, since it is created from FOptions.Links.
    FLinks = std::make_unique<TLinkContext>(FOptions.Links);
    if (FOptions.Sound)
        FLinks->SetSoundFactory(FOptions.Sound);

    // Actions, in the order of the action list.
    acPanelAdd = makeAction("acPanelAdd", "Panels", nullptr, 1, &TMainForm::acPanelAddExecute);
    acPanelAddFromZDF = makeAction("acPanelAddFromZDF", "Panels", "Add Panel from ZDF file", 5,
                                   &TMainForm::acPanelAddFromZDFExecute);
    acPanelAddManually = makeAction("acPanelAddManually", "Panels", "Add Panel Manually", 1,
                                    &TMainForm::acPanelAddManuallyExecute);
    acPanelEdit = makeAction("acPanelEdit", "Panels", nullptr, 0, &TMainForm::acPanelEditExecute);
    acPanelRemove = makeAction("acPanelRemove", "Panels", nullptr, 2, &TMainForm::acPanelRemoveExecute);
    acReadDevices = makeAction("acReadDevices", "Panels", nullptr, 6, &TMainForm::acReadDevicesExecute);
    acReadDeviceStateFromPanel = makeAction("acReadDeviceStateFromPanel", "Panels", "Read Devices from Panel",
                                            4, &TMainForm::acReadDeviceStateFromPanelExecute);
    acReadDeviceStateFromZdf = makeAction("acReadDeviceStateFromZdf", "Panels", "Read Devices from ZDF file",
                                          5, &TMainForm::acReadDeviceStateFromZdfExecute);
    acObjectAdd = makeAction("acObjectAdd", "Objects", nullptr, 1, &TMainForm::acObjectAddExecute);
    acObjectEdit = makeAction("acObjectEdit", "Objects", nullptr, 0, &TMainForm::acObjectEditExecute);
    acObjectRemove = makeAction("acObjectRemove", "Objects", nullptr, 2, &TMainForm::acObjectRemoveExecute);
    acSensorAdd = makeAction("acSensorAdd", "Objects", nullptr, 3, &TMainForm::acSensorAddExecute);

    // These menus are not on a button: acPanelAdd and acReadDevices pop them up at the mouse.
    pmnAddDevice = new QMenu(this);
    pmnAddDevice->setObjectName(QStringLiteral("pmnAddDevice"));
    pmnAddDevice->addAction(acPanelAddFromZDF);
    pmnAddDevice->addAction(acPanelAddManually);
    pmnReadDevice = new QMenu(this);
    pmnReadDevice->setObjectName(QStringLiteral("pmnReadDevice"));
    pmnReadDevice->addAction(acReadDeviceStateFromPanel);
    pmnReadDevice->addAction(acReadDeviceStateFromZdf);

    // Panels | map | objects, resizable.
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("splPanelsObjects"));
    layout->addWidget(Splitter);

    Panels = new QGroupBox(QStringLiteral("Panels"), Splitter);
    Panels->setObjectName(QStringLiteral("Panels"));
    auto* panelsLayout = new QVBoxLayout(Panels);
    pnPanelsControls = makeButtonStrip(Panels, "pnPanelsControls", {acPanelAdd, acPanelEdit, acPanelRemove},
                                       {acReadDevices});
    // true: the panels tree shows state pictures; the objects tree below does not.
    trvPanels = new TEditorTree(Panels, true);
    TCutTextTips::Install(trvPanels);
    trvPanels->setObjectName(QStringLiteral("trvPanels"));
    panelsLayout->addWidget(pnPanelsControls);
    panelsLayout->addWidget(trvPanels, 1);

    pnMap = new QFrame(Splitter);
    pnMap->setObjectName(QStringLiteral("pnMap"));
    auto* mapLayout = new QVBoxLayout(pnMap);
    mapLayout->setContentsMargins(0, 0, 0, 0);

    Objects = new QGroupBox(QStringLiteral("Objects"), Splitter);
    Objects->setObjectName(QStringLiteral("Objects"));
    auto* objectsLayout = new QVBoxLayout(Objects);
    pnObjectsControls = makeButtonStrip(Objects, "pnObjectsControls",
                                        {acObjectAdd, acSensorAdd, acObjectEdit, acObjectRemove}, {});
    trvObjects = new TEditorTree(Objects, false);
    TCutTextTips::Install(trvObjects);
    trvObjects->setObjectName(QStringLiteral("trvObjects"));
    trvObjects->setMouseTracking(true); // hot tracking
    objectsLayout->addWidget(pnObjectsControls);
    objectsLayout->addWidget(trvObjects, 1);

    Splitter->addWidget(Panels);
    Splitter->addWidget(pnMap);
    Splitter->addWidget(Objects);
    // Only the map (index 1) grows when the window is resized; the start widths 200 + 406 + 200
    // add up to the 806 the window is resized to.
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({200, 406, 200});
    setCentralWidget(central);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);

    // The trees' events.
    trvPanels->OnLook = [](TEditorNode* Node, bool Selected) {
        // A panel node whose link has no device item passes null to PanelNode; list nodes and
        // entry nodes under them (kind None) are drawn by ListNode.
        switch (Node->Kind()) {
        case TEditorNode::TKind::Panel:
            return EditorTreeLooks::PanelNode(Node->PanelLink() ? Node->PanelLink()->DeviceItem() : nullptr,
                                              Selected);
        case TEditorNode::TKind::Entity:
            return EditorTreeLooks::EntityNode(Node->EntityLink(), Selected);
        default:
            return EditorTreeLooks::ListNode(Selected);
        }
    };
    trvObjects->OnLook = [](TEditorNode* Node, bool Selected) {
        return Node->Item() ? EditorTreeLooks::ObjectNode(Node->Item(), Selected)
                            : EditorTreeLooks::ListNode(Selected);
    };
    // A change of current node records the selection and refreshes the actions at once, rather
    // than waiting for the timer.
    connect(trvObjects, &QTreeWidget::currentItemChanged, this, [this] { trvObjectsChange(); });
    connect(trvPanels, &QTreeWidget::currentItemChanged, this, [this] { trvPanelsChange(); });
    trvObjects->OnDoubleClick = [this] { trvObjectsDblClick(); };
    trvPanels->OnDoubleClick = [this] { trvPanelsDblClick(); };
    // Only the objects tree starts placing; the panels tree has no start handler, just an end
    // handler that binds.
    trvObjects->OnStartDrag = [this] { trvObjectsStartDrag(); };
    trvObjects->OnEndDrag = [this](QObject* Target, const QPoint& Pos, Qt::KeyboardModifiers Modifiers) {
        trvObjectsEndDrag(Target, Pos.x(), Pos.y(), Modifiers);
    };
    trvObjects->OnDragOver = [this](QObject* Source, const QPoint& Pos) {
        return trvObjectsDragOver(Source, Pos);
    };
    trvPanels->OnEndDrag = [this](QObject* Target, const QPoint& Pos, Qt::KeyboardModifiers) {
        trvPanelsEndDrag(Target, Pos.x(), Pos.y());
    };
    // Nothing may be dropped on the panels tree.
    trvPanels->OnDragOver = [](QObject*, const QPoint&) { return false; };

    buildMapFrame();
    // The map frame area is 510 pixels high, plus whatever the status bar needs.
    resize(806, 510 + StatusBar1->sizeHint().height());

    // The Update handlers run while the program idles.
    auto* update = new QTimer(this);
    // The timer keeps the actions current against changes that send no signal, such as a scheme
    // being loaded.
    update->setInterval(250);
    connect(update, &QTimer::timeout, this, &TMainForm::UpdateActions);
    update->start();
    UpdateActions();
    // The language at creation, before the scheme fills the window; a first start opens
    // maximised.
    SetFirstPlacement(TFirstPlacement::Maximized);
    InitializeForm();
}

TMainForm::~TMainForm() {
    // Nodes refer to links and items: they go first, then the scheme, while the map frame still exists.
    clearTrees();
    FLinks.reset();
}

// A null caption leaves the text empty, so the button shows only the picture; Picture indexes
// EditorIcons::ActionImage. The category goes into a dynamic property.
QAction* TMainForm::makeAction(const char* Name, const char* Category, const char* Caption, int Picture,
                               void (TMainForm::*Execute)()) {
    auto* a = new QAction(EditorIcons::ActionImage(Picture),
                          Caption ? QString::fromLatin1(Caption) : QString(), this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setProperty("category", QString::fromLatin1(Category));
    connect(a, &QAction::triggered, this, [this, Execute] { (this->*Execute)(); });
    return a;
}

QFrame* TMainForm::makeButtonStrip(QWidget* Parent, const char* Name, const QList<QAction*>& Left,
                                   const QList<QAction*>& Right) {
    auto* strip = new QFrame(Parent);
    strip->setObjectName(QString::fromLatin1(Name));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Buttons are 36 x 36 around the 30 x 30 action pictures and take no focus, so clicking one
    // leaves keyboard focus in the trees.
    const auto button = [strip](QAction* Action) {
        auto* b = new QToolButton(strip);
        b->setDefaultAction(Action);
        b->setAutoRaise(true);
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(30, 30));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    for (QAction* a : Left)
        row->addWidget(button(a));
    // The stretch pushes the Right actions to the far edge of the strip.
    row->addStretch(1);
    for (QAction* a : Right)
        row->addWidget(button(a));
    return strip;
}

void TMainForm::buildMapFrame() {
    TMapFrameProfile profile;
    // With no scheme loaded there is nothing to save.
    profile.NeedSave = [this] {
        TMainComponent* main = FLinks ? FLinks->MainComponent() : nullptr;
        return main && main->NeedSave();
    };
    profile.SaveSchema = [this] { saveSchema(); };
    FMapFrame = new TmapFrame(pnMap, std::move(profile));
    pnMap->layout()->addWidget(FMapFrame);
    // The map frame reads the placed object from the objects tree's selection; its argument is not
    // used.
    FMapFrame->SelectedNodeObject = [this](QObject*) -> QObject* {
        TEditorNode* node = trvObjects->SelectedNode();
        return node ? node->Item() : nullptr;
    };
    TMapImage* view = FMapFrame->MapImage();
    view->OnDragOver = [this](TMapImage* Sender, QObject* Source, int X, int Y, TMapImage::TDragState State) {
        // Until FPlacing has a drag-over handler the map frame decides; once it has, leaving the
        // map is always accepted and every other state is decided by FPlacing.DragOver.
        if (!FPlacing.DragOverAssigned())
            return FMapFrame->trvObjectsDragOver(Sender, Source, X, Y);
        return State == TMapImage::TDragState::Leave ? true : drawRectOnMove_WhileDrag(X, Y);
    };
    view->OnDragDrop = [](TMapImage* Sender, QObject*, int X, int Y) {
        // The tree that started the drag learns where it ended (its end-drag handler acts).
        if (TEditorTree* source = TEditorTree::DragSource())
            source->RecordDrop(Sender, QPoint(X, Y), QGuiApplication::keyboardModifiers());
    };
    // Moves and presses on the map drive the size and second point of the placing in progress.
    view->OnMouseMove = [this](TMapImage*, Qt::KeyboardModifiers, int X, int Y, TMapLayer*) {
        drawRectOnMove_SetSize(X, Y);
    };
    view->OnMouseDown = [this](TMapImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int, TMapLayer*) {
        setSecondPoint();
    };
}

// --- start and end ---------------------------------------------------------------------------

bool TMainForm::FormCreate() {
    FLinks->SetDesignMode(1);
    TMainComponent* main = nullptr;
    // A load that throws closes the scheme and keeps the message; a null result without a throw
    // takes LastError, or the fixed text when that is empty. Either way FTerminate is set and
    // false returned.
    try {
        main = FLinks->LoadSchemaFile();
    } catch (const std::exception& e) {
        FLinks->CloseSchema();
        FLoadError = QString::fromUtf8(e.what());
    }
    if (!main) {
        if (FLoadError.isEmpty())
            FLoadError = FLinks->LastError().isEmpty()
                             ? QStringLiteral("The scheme file \"mapobjects.xml\" could not be read.")
                             : FLinks->LastError();
        FTerminate = true;
        return false;
    }
    main->SetMapImage(FMapFrame->MapImage());
    // The main zone is the first selection, null when the scheme has none.
    FSelectedItem = main->MainZone();
    if (TZoneItem* zone = main->MainZone()) {
        auto* root = new TEditorNode(trvObjects, zone->ItemName());
        root->CarryItem(zone);
        AddZoneBranch(root, zone);
    }
    RebuildPanelTree();
    return true;
}

// While busy the close is refused and remembered; TBusy's destructor closes again when the work
// ends.
void TMainForm::closeEvent(QCloseEvent* Event) {
    if (FBusy > 0) {
        // Closed once the work in hand is done.
        FCloseRequested = true;
        Event->ignore();
        return;
    }
    // An unattended close closes with the given text and asks nothing; otherwise CloseSchema may
    // ask, and a false result keeps the window open.
    if (!FUnattendedClose.isEmpty()) {
        if (FLinks->MainComponent())
            FLinks->CloseSchemaUnattended(FUnattendedClose);
    } else if (FLinks->MainComponent() && !FLinks->CloseSchema()) {
        // Cancelled, or the scheme could not be saved: everything stays as it was.
        if (!FLinks->LastError().isEmpty())
            FPrompts->ShowError(FLinks->LastError(), localized("Save File", "APPLICATION"));
        Event->ignore();
        return;
    }
    // The site model, the links and the document are gone: so are the nodes that showed them.
    clearTrees();
    Event->accept();
}

// Null checks allow a call from the destructor; FSelectedDevice is reset because it points into
// the panel nodes' links.
void TMainForm::clearTrees() {
    if (trvPanels)
        trvPanels->clear();
    if (trvObjects)
        trvObjects->clear();
    FSelectedDevice = nullptr;
}

// Called by the map frame through its SaveSchema hook; a failure is only shown.
void TMainForm::saveSchema() {
    TMainComponent* main = FLinks->MainComponent();
    if (!main)
        return;
    QString error;
    if (!main->SaveSchema(&error))
        FPrompts->ShowError(error, localized("Save File", "APPLICATION"));
}

// --- trees -----------------------------------------------------------------------------------

void TMainForm::AddZoneBranch(TEditorNode* Node, TZoneItem* Zone) {
    // Only items whose link is a TServItemLink are tied to their node: the objects tree is
    // registered once as a display, and each node is added.
    const auto attach = [this](TEditorNode* Child, TServeItem* Item) {
        if (auto* link = dynamic_cast<TServItemLink*>(Item->ServItemLink())) {
            if (!link->HasDisplayItem(trvObjects))
                link->AddDisplayItem(trvObjects);
            link->AddTreeNodeItem(Child->Node());
        }
    };
    // Sub-zones come first, each with its own branch built recursively, then the zone's sensors;
    // image 0 marks a zone and 1 a sensor at creation.
    for (TZoneItem* sub : Zone->Zones()) {
        auto* child = new TEditorNode(Node, sub->ItemName());
        child->CarryItem(sub);
        child->SetImage(0);
        attach(child, sub);
        AddZoneBranch(child, sub);
    }
    for (TServeItem* sensor : Zone->Sensors()) {
        auto* child = new TEditorNode(Node, sensor->ItemName());
        child->CarryItem(sensor);
        child->SetImage(1);
        attach(child, sensor);
    }
}

void TMainForm::RebuildPanelTree() {
    // Busy while building: the loop lets events run through ProcessPendingMessages, and the count
    // keeps handlers off the half-built tree.
    TBusy busy(this);
    FSelectedDevice = nullptr;
    // The selected device is reset before the clear, since the selection goes with the nodes.
    trvPanels->clear();
    TDeviceItemLinks* links = FLinks->DeviceItemLinks();
    if (!links)
        return;
    for (int i = 0; i < links->Count(); ++i) {
        TDeviceItemLink* link = links->GetItem(i);
        // The tree is registered as a display once per link; each rebuild adds the new root node.
        if (!link->HasDisplayItem(trvPanels))
            link->AddDisplayItem(trvPanels);
        auto* root = new TEditorNode(trvPanels, link->DeviceItem() ? link->DeviceItem()->Name() : QString());
        root->CarryPanel(link);
        link->AddTreeNodeItem(root->Node());
        // A panel whose description did not load has no lists to show.
        TDeviceClass* model = link->Device();
        TMBEntities* lists = model ? model->Entities() : nullptr;
        for (int l = 0; lists && l < lists->Count(); ++l) {
            ProcessPendingMessages();
            TMBEntityList* list = lists->GetItem(l);
            // Only lists whose ConfigType is "SPY" are shown.
            if (list->ConfigType() != QLatin1String("SPY"))
                continue;
            auto* listNode = new TEditorNode(root, list->Name());
            for (int k = 0; k < list->Count(); ++k) {
                // Entries are numbered from 1 and zero-padded to three digits: k = 0 gives
                // "[001]", k = 41 gives "[042]".
                auto* node = new TEditorNode(listNode, QString::asprintf("[%3.3d]", k + 1));
                TDevEntityItem* display = list->GetItem(k)->DevEntityItem();
                node->CarryEntity(display);
                // An entry without a display item still gets its node, of kind Entity, but
                // EntityLink() returns null, so it can be neither dragged to bind nor
                // double-clicked.
                if (!display)
                    continue;
                if (!display->HasDisplayItem(trvPanels))
                    display->AddDisplayItem(trvPanels);
                display->AddTreeNodeItem(node->Node());
            }
        }
    }
}

// Only a repaint is asked for: the paint reapplies every visible node's look from the model.
void TMainForm::repaintTrees() {
    trvPanels->viewport()->update();
    trvObjects->viewport()->update();
}

void TMainForm::trvObjectsChange() {
    // A node without an item keeps the previous selection.
    if (TEditorNode* node = trvObjects->SelectedNode(); node && node->Item())
        FSelectedItem = node->Item();
    UpdateActions();
}

void TMainForm::trvPanelsChange() {
    if (TEditorNode* node = trvPanels->SelectedNode(); node && node->PanelLink())
        FSelectedDevice = node->PanelLink();
    UpdateActions();
}

void TMainForm::trvObjectsDblClick() {
    if (FBusy > 0)
        return;
    TServeItem* item = selectedObject();
    if (!item)
        return;
    // A zone switches the map to itself; a sensor is shown through its TServItemLink when it has
    // one, otherwise by itself.
    if (item->IsZone()) {
        static_cast<TZoneItem*>(item)->SwitchToMe();
    } else if (auto* link = dynamic_cast<TServItemLink*>(item->ServItemLink())) {
        link->ShowItem();
    } else {
        item->ShowItem();
    }
}

void TMainForm::trvPanelsDblClick() {
    if (FBusy > 0)
        return;
    TEditorNode* node = trvPanels->SelectedNode();
    TDevEntityItem* entity = node ? node->EntityLink() : nullptr;
    if (entity && entity->ServItemLink())
        entity->ServItemLink()->ShowItem();
}

// Only drags from the panels tree over a node count: an entity may go onto any object node, a
// panel only onto a zone.
bool TMainForm::trvObjectsDragOver(QObject* Source, const QPoint& Pos) {
    TEditorNode* target = trvObjects->NodeAt(Pos);
    if (!target || Source != trvPanels || FBusy > 0)
        return false;
    TEditorNode* dragged = trvPanels->SelectedNode();
    if (!dragged)
        return false;
    if (dragged->EntityLink())
        return true;
    return dragged->PanelLink() && target->Item() && target->Item()->IsZone();
}

// --- placing and binding ---------------------------------------------------------------------

void TMainForm::trvObjectsStartDrag() {
    if (FBusy > 0)
        return;
    if (TServeItem* item = selectedObject())
        FPlacing.StartDrag(item);
}

bool TMainForm::drawRectOnMove_WhileDrag(int X, int Y) {
    return FPlacing.DragOver(X, Y);
}

void TMainForm::trvObjectsEndDrag(QObject* Target, int X, int Y, Qt::KeyboardModifiers Modifiers) {
    const bool onMap = Target && FMapFrame && Target == FMapFrame->MapImage();
    // Drop is called even off the map or while busy, with the on-map flag false, so FPlacing
    // always ends the drag it started.
    FPlacing.Drop(selectedObject(), onMap && FBusy == 0, Modifiers.testFlag(Qt::ControlModifier), X, Y);
}

void TMainForm::drawRectOnMove_SetSize(int X, int Y) {
    FPlacing.MouseMove(X, Y);
}

void TMainForm::setSecondPoint() {
    FPlacing.MouseDown();
}

// Acts only on a drop on the objects tree while not busy, and only when both the target node and
// the dragged node are still there.
void TMainForm::trvPanelsEndDrag(QObject* Target, int X, int Y) {
    if (Target != trvObjects || FBusy > 0)
        return;
    TEditorNode* target = trvObjects->NodeAt(QPoint(X, Y));
    TEditorNode* dragged = trvPanels->SelectedNode();
    if (!target || !dragged || !target->Item() || dragged->Kind() == TEditorNode::TKind::None)
        return;
    // A binding is made for each drop; a panel binds only to a zone, an entity to any item.
    TPanelBinding binding(*FLinks, *this, *FPrompts);
    if (TDeviceItemLink* panel = dragged->PanelLink()) {
        if (target->Item()->IsZone())
            binding.DropPanel(panel, static_cast<TZoneItem*>(target->Item()), target->Node());
        // The target node is expanded after any panel drop, zone or not.
        target->setExpanded(true);
    } else if (TDevEntityItem* entity = dragged->EntityLink()) {
        binding.DropEntity(entity, target->Item(), target->Node());
    }
    repaintTrees();
}

IObjectsTree::TNode TMainForm::AddItemNode(const TNode& Parent, TServeItem* Item, int Image) {
    // A parent handle that is null or not a TQtTreeNode gives a top-level node in the objects
    // tree.
    auto* handle = dynamic_cast<TQtTreeNode*>(Parent.get());
    TLinkedTreeItem* parent = handle ? handle->Item() : nullptr;
    TEditorNode* node =
        parent ? new TEditorNode(parent, Item->ItemName()) : new TEditorNode(trvObjects, Item->ItemName());
    node->CarryItem(Item);
    node->SetImage(Image);
    return node->Node();
}

void TMainForm::SelectNode(const TNode& Node) {
    if (auto* handle = dynamic_cast<TQtTreeNode*>(Node.get()); handle && handle->Item())
        trvObjects->setCurrentItem(handle->Item());
}

QObject* TMainForm::Control() {
    return trvObjects;
}

// The form answers for the objects tree only while the map frame and its map image exist.
bool TMainForm::Exists() const {
    return FMapFrame && FMapFrame->MapImage();
}

QPoint TMainForm::MousePosToGrid(int X, int Y) const {
    return FMapFrame->MapImage()->MousePosToGrid(X, Y);
}

TZoneItem* TMainForm::OwnerZone() const {
    return Exists() ? FMapFrame->MapImage()->OwnerZone() : nullptr;
}

// --- selections ------------------------------------------------------------------------------

TEditorNode* TMainForm::selectedPanelNode() const {
    TEditorNode* node = trvPanels->SelectedNode();
    return node && node->PanelLink() ? node : nullptr;
}

TDeviceItemLink* TMainForm::selectedPanel() const {
    TEditorNode* node = selectedPanelNode();
    return node ? node->PanelLink() : nullptr;
}

TServeItem* TMainForm::selectedObject() const {
    TEditorNode* node = trvObjects->SelectedNode();
    return node ? node->Item() : nullptr;
}

TZoneItem* TMainForm::selectedZone() const {
    TServeItem* item = selectedObject();
    return item && item->IsZone() ? static_cast<TZoneItem*>(item) : nullptr;
}

void TMainForm::UpdateActions() {
    // Every action needs a loaded scheme and no work in hand; the panel actions also need a panel
    // node selected.
    const bool free = FBusy == 0 && FLinks->MainComponent();
    const bool panel = free && selectedPanel();
    acPanelAdd->setEnabled(free);
    acPanelAddFromZDF->setEnabled(free);
    acPanelAddManually->setEnabled(free);
    acPanelEdit->setEnabled(panel);
    acPanelRemove->setEnabled(panel);
    acReadDevices->setEnabled(panel);
    acReadDeviceStateFromPanel->setEnabled(panel);
    acReadDeviceStateFromZdf->setEnabled(panel);
    // Adding an object needs an empty tree, where the main zone is made, or a selected zone for a
    // sub-zone.
    acObjectAdd->setEnabled(free && (trvObjects->topLevelItemCount() == 0 || selectedZone()));
    acObjectEdit->setEnabled(free && selectedObject());
    acObjectRemove->setEnabled(free && selectedObject());
    acSensorAdd->setEnabled(free && selectedZone());
}

bool TMainForm::sure(const char* Caption, const char* Section) {
    return FPrompts->AskSure(localized(Caption, Section));
}

// --- panel actions ---------------------------------------------------------------------------

void TMainForm::acPanelAddExecute() {
    // Pops the add menu at the mouse, and only while the action is enabled.
    if (acPanelAdd->isEnabled())
        pmnAddDevice->popup(QCursor::pos());
}

void TMainForm::acReadDevicesExecute() {
    if (selectedPanel())
        pmnReadDevice->popup(QCursor::pos());
}

// Returns null when there is no scheme, device list or link list; the device is added to the list
// before its link is made.
TDeviceItemLink* TMainForm::addPanel(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                                     const QString& SpyConfig, const QString& DevPort,
                                     const QString& DevConfig) {
    TMainComponent* main = FLinks->MainComponent();
    TDeviceList* devices = main ? main->EnsureDeviceItems() : nullptr;
    if (!devices || !FLinks->DeviceItemLinks())
        return nullptr;
    TDeviceItem* panel = devices->AddDevice(Name, IpAddr, SpyPort, SpyConfig, DevPort, DevConfig);
    try {
        return FLinks->DeviceItemLinks()->AddDevice(panel);
    } catch (const std::exception& e) {
        // A description the device model refuses would keep the scheme from loading again. The
        // link's error names the panel and the description file it tried.
        const QString reason = QString::fromUtf8(e.what());
        WriteErrorLog(reason);
        // The device already added is taken off the list by key, so the scheme keeps no panel
        // without a link.
        devices->RemoveDevice(panel->Key());
        FPrompts->ShowError(reason, localized("Add Panel", "PANELS"));
        return nullptr;
    }
}

void TMainForm::acPanelAddManuallyExecute() {
    // Asks before the dialog; a cancelled dialog changes nothing.
    if (FBusy > 0 || !FLinks->MainComponent() || !sure("Add Panel", "PANELS"))
        return;
    QString name, ipaddr, spyport, spyconfig, devport, devconfig;
    if (!EditDeviceDialog(TDeviceFormBuild::Editor, name, ipaddr, spyport, spyconfig, devport, devconfig))
        return;
    addPanel(name, ipaddr, spyport, spyconfig, devport, devconfig);
    // Rebuilt even when addPanel failed, which shows the tree unchanged.
    RebuildPanelTree();
}

void TMainForm::acPanelEditExecute() {
    TDeviceItemLink* link = selectedPanel();
    if (FBusy > 0 || !link || !link->DeviceItem() || !sure("Edit Panel", "PANELS"))
        return;
    TDeviceItem* panel = link->DeviceItem();
    QString name = panel->Name(), ipaddr = panel->IpAddr(), spyport = panel->SpyPort(),
            spyconfig = panel->SpyConfig(), devport = panel->DevPort(), devconfig = panel->DevConfig();
    if (!EditDeviceDialog(TDeviceFormBuild::Editor, name, ipaddr, spyport, spyconfig, devport, devconfig))
        return;
    // The link, its device model and transport stay: a new address, port or file takes effect when the scheme
    // is next loaded.
    if (QPointer<TDeviceItem> alive(panel); alive)
        alive->EditDevice(name, ipaddr, spyport, spyconfig, devport, devconfig);
    RebuildPanelTree();
}

void TMainForm::acPanelRemoveExecute() {
    TDeviceItemLink* link = selectedPanel();
    if (FBusy > 0 || !link || !sure("Remove Panel", "PANELS"))
        return;
    // The nodes refer to the link and its entities: they go first.
    trvPanels->clear();
    FSelectedDevice = nullptr;
    if (TDeviceItem* panel = link->DeviceItem())
        if (TDeviceList* devices = FLinks->MainComponent()->DeviceItems())
            devices->RemoveDevice(panel->Key());
    // Frees the device model; every item bound to its entities becomes unbound and keeps its path.
    FLinks->DeviceItemLinks()->RemoveDevice(link);
    RebuildPanelTree();
    repaintTrees();
}

void TMainForm::acReadDeviceStateFromPanelExecute() {
    TDeviceItemLink* link = selectedPanel();
    if (FBusy > 0 || !link || !sure("Read Sensors States", "PANELS"))
        return;
    QString reason;
    bool read = false;
    {
        // The busy block ends with the read, so the actions come back before the rebuild, which
        // takes its own TBusy.
        TBusy busy(this);
        ShowWaitMessage(this, localized("Please wait", "DEFAULT"));
        // The connection is tested first: an unreachable panel fails at once. A failed read marks
        // the panel disconnected and keeps the entities' values.
        read = link->ReadEntities(&reason);
    }
    // The name is read after the read so the message shows the panel as it now is.
    const QString name = link->DeviceItem() ? link->DeviceItem()->Name() : QString();
    RebuildPanelTree();
    HideWaitMessage();
    if (!read) {
        const QString text = localized("Panel \"%1\" could not be read: %2", "PANELS").arg(name, reason);
        WriteErrorLog(text);
        FPrompts->ShowError(text, localized("Read Sensors States", "PANELS"));
    }
}

QString TMainForm::chooseZdfFile() {
    return FOptions.OpenZdf ? FOptions.OpenZdf(this) : QString();
}

void TMainForm::acPanelAddFromZDFExecute() {
    if (FBusy > 0 || !FLinks->MainComponent())
        return;
    // An empty path, a cancel, ends the action before any wait message.
    const QString path = chooseZdfFile();
    if (path.isEmpty())
        return;
    ShowWaitMessage(this, localized("Please wait", "DEFAULT"));
    QString error;
    bool added = false;
    {
        TBusy busy(this);
        TZdfFile file;
        if (file.Load(path, &error)) {
            try {
                const TZdfPanelSettings s = TZdfImport::PanelSettings(file);
                // The name, address and design port come from the file; the spy port and the two
                // description file names are fixed values.
                if (TDeviceItemLink* link =
                        addPanel(s.Name, s.IpAddr, QStringLiteral("502"), QStringLiteral("tavo_spy.xml"),
                                 s.DesignPort, QStringLiteral("tavo_cfg.xml"))) {
                    // Once the panel is added it stays even if filling the lists fails; only a
                    // full fill marks the device as just read.
                    added = true;
                    if (TZdfImport::FillDeviceLists(file, link->Device(), &error,
                                                    [] { ProcessPendingMessages(); }))
                        link->Device()->SetJustReaded(true);
                }
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
    }
    // A panel added stays, with the values filled until an error, and is shown.
    if (added)
        RebuildPanelTree();
    HideWaitMessage();
    // A load failure, a refused panel or a partial fill all end here with the first error found.
    if (!error.isEmpty()) {
        WriteErrorLog(error);
        FPrompts->ShowError(error, localized("Add Panel from ZDF file", "PANELS"));
    }
}

void TMainForm::acReadDeviceStateFromZdfExecute() {
    TDeviceItemLink* link = selectedPanel();
    if (FBusy > 0 || !link)
        return;
    const QString path = chooseZdfFile();
    if (path.isEmpty())
        return;
    QString error;
    bool read = false;
    {
        TBusy busy(this);
        TZdfFile file;
        // A panel whose description did not load has no device model and cannot take the file's
        // values.
        if (file.Load(path, &error) && link->Device()) {
            read =
                TZdfImport::FillDeviceLists(file, link->Device(), &error, [] { ProcessPendingMessages(); });
            if (read)
                link->Device()->SetJustReaded(true);
        } else if (error.isEmpty()) {
            error = QStringLiteral("ZDF file \"%1\": the panel has no device model")
                        .arg(QFileInfo(path).fileName());
        }
    }
    if (read) {
        RebuildPanelTree();
        return;
    }
    // A failed read keeps the tree and its selection; the values stored until the fault show
    // at the next paint (the nodes draw from the panel's current values).
    repaintTrees();
    WriteErrorLog(error);
    FPrompts->ShowError(error, localized("Read Devices from ZDF file", "PANELS"));
}

// --- object actions --------------------------------------------------------------------------

void TMainForm::acObjectAddExecute() {
    TMainComponent* main = FLinks->MainComponent();
    if (FBusy > 0 || !main)
        return;
    // On an empty tree the new zone becomes the main zone; otherwise it becomes a sub-zone of the
    // selected zone, and with no zone selected nothing happens.
    const bool empty = trvObjects->topLevelItemCount() == 0;
    TZoneItem* parent = selectedZone();
    TEditorNode* parentNode = trvObjects->SelectedNode();
    if ((!empty && !parent) || !sure("Add Zone", "OBJECTS"))
        return;
    if (!empty) {
        // Recorded before the sub-zone is made, so a cancel can tell whether it created the zones
        // list.
        const bool hadZones = TavoXml::FirstElementChild(parent->XmlConf(), "zones");
        QPointer<TZoneItem> zone = parent->addSubZone(main->createZoneXml());
        // The zone exists in the configuration before the dialog; on cancel it is taken out of the
        // configuration and freed, with the QPointer skipping a zone already gone.
        if (EditZoneDialog(false, zone)) {
            auto* node = new TEditorNode(parentNode, zone->ItemName());
            node->CarryItem(zone);
            node->SetImage(0);
        } else if (zone) {
            zone->deleteItemFromConfig();
            delete zone.data();
            forgetEmptyList(parent, "zones", hadZones);
        }
        return;
    }
    QPointer<TZoneItem> zone = main->addMainZone(main->createZoneXml());
    if (EditZoneDialog(true, zone)) {
        // The main zone is drawn on the main map image; it also becomes the selected item.
        zone->SetMapImage(main->MainMapImage());
        auto* node = new TEditorNode(trvObjects, zone->ItemName());
        node->CarryItem(zone);
        node->SetImage(0);
        FSelectedItem = zone.data();
    } else if (zone) {
        zone->deleteItemFromConfig();
        delete zone.data();
    }
}

void TMainForm::acObjectEditExecute() {
    TEditorNode* node = trvObjects->SelectedNode();
    QPointer<TServeItem> item = node ? node->Item() : nullptr;
    if (FBusy > 0 || !item || !sure("Edit Object", "OBJECTS") || !item)
        return;
    if (item->IsZone()) {
        auto* zone = static_cast<TZoneItem*>(item.data());
        // A node with no parent is the main zone, which the dialog edits as such.
        if (!EditZoneDialog(node->parent() == nullptr, zone))
            return;
        // After a zone edit, the zone the map shows switches to the edited one so the change is
        // seen.
        TMapViewHost* view = FLinks->MainComponent()->MainMapImage();
        if (TZoneItem* shown = view ? view->OwnerZone() : nullptr)
            shown->SwitchToZone(zone, true);
    } else if (EditSensorDialog(item) && item) {
        item->resizeLayer();
    }
    repaintTrees();
}

void TMainForm::acObjectRemoveExecute() {
    TEditorNode* node = trvObjects->SelectedNode();
    QPointer<TServeItem> item = node ? node->Item() : nullptr;
    if (FBusy > 0 || !item || !sure("Remove Object", "OBJECTS") || !item)
        return;
    // Taken out of the configuration first, then the item is freed, and only then its node, so the
    // node never points at freed memory after the call.
    item->deleteItemFromConfig();
    // A zone takes its sub-zones and sensors with it; every freed item releases its binding.
    delete item.data();
    delete node;
    repaintTrees();
}

void TMainForm::acSensorAddExecute() {
    TMainComponent* main = FLinks->MainComponent();
    TZoneItem* zone = selectedZone();
    TEditorNode* zoneNode = trvObjects->SelectedNode();
    if (FBusy > 0 || !main || !zone || !sure("Add Sensor", "OBJECTS"))
        return;
    // Recorded before the sensor is made, for the same cancel rule as zones.
    const bool hadSensors = TavoXml::FirstElementChild(zone->XmlConf(), "sensors");
    QPointer<TServeItem> sensor = zone->addZoneSensor(main->createSensorXml());
    if (EditSensorDialog(sensor) && sensor) {
        auto* node = new TEditorNode(zoneNode, sensor->ItemName());
        node->CarryItem(sensor);
        node->SetImage(1);
        // It has no place on the map until it is dragged there.
        sensor->resizeLayer();
    } else if (sensor) {
        sensor->deleteItemFromConfig();
        delete sensor.data();
        forgetEmptyList(zone, "sensors", hadSensors);
    }
}

// Removes the list element only when it did not exist before and is now empty: HadIt false with an
// empty element removes it; HadIt true, or children left, keeps it.
void TMainForm::forgetEmptyList(TZoneItem* Zone, const char* List, bool HadIt) {
    // A cancelled addition leaves no trace, not even the list element it made.
    const pugi::xml_node list = Zone ? TavoXml::FirstElementChild(Zone->XmlConf(), List) : pugi::xml_node();
    if (!HadIt && list && !list.first_child())
        Zone->XmlConf().remove_child(list);
}
