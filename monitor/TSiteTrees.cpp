/*
 * Builds the main window's two site trees and the nodes that draw themselves from the live state
 * of the map items and panels they show. Each time Qt asks a node for data, the node reads its
 * caption and state through its subclass's Current and LookOf, so no stored text needs refreshing.
 * The objects tree is filled recursively from a main zone: each node is registered with its item's
 * link, and a repaint is chained onto each item's state callback. The panels tree gets one root
 * node per panel link. In both trees a mouse press first makes the node under it current, then
 * reports the button.
 */
#include "TSiteTrees.h"

#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TMonitorColours.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "TTreeLooks.h"
#include "TZoneItem.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Zone trees deeper than this are not shown any deeper (a scheme is outside input).
constexpr int MaxZoneDepth = 64;

// A 16x16 transparent pixmap holding an antialiased disc 11 px across, filled with Colour and
// outlined in a shade 1.6 times darker.
QIcon Disc(const QColor& Colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Colour.darker(160), 1));
    p.setBrush(Colour);
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

// A selected or focused node is drawn on its pen colour, its text in a colour that stays legible.
class TStateNodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        // Unselected, unfocused nodes keep the default drawing.
        if (!(Option->state & (QStyle::State_Selected | QStyle::State_HasFocus)))
            return;
        const QColor pen = Index.data(Qt::ForegroundRole).value<QColor>();
        // Clearing the Selected flag stops the style from painting its own highlight over the
        // pen-coloured background.
        Option->state &= ~QStyle::State_Selected;
        Option->backgroundBrush = pen;
        // Lightness runs 0 to 255: a pen of lightness 200 gets black text, one of 100 gets white.
        Option->palette.setColor(QPalette::Text, pen.lightness() > 150 ? Qt::black : Qt::white);
    }
};

} // namespace

const QList<QIcon>& StateImages() {
    // Built once on the first call; the icon order must match the image indices the look functions
    // return.
    static const QList<QIcon> images = {
        Disc(QColor(190, 190, 190)),  Disc(MonitorColour::Navy()), Disc(MonitorColour::Maroon()),
        Disc(MonitorColour::Green()), Disc(MonitorColour::Red()),  Disc(MonitorColour::Yellow()),
    };
    return images;
}

// --- nodes ------------------------------------------------------------------------------------

void TStateNode::Look() const {
    QString caption;
    TServState state = ssNone;
    // A node whose object is gone keeps its last image and is drawn black.
    if (!Current(caption, state)) {
        FPen = MonitorColour::Black();
        return;
    }
    // The current image is passed in so that a state which leaves the picture unchanged can hand
    // the same index back.
    const TNodeLook look = LookOf(state, FImage);
    FPen = look.Pen;
    FImage = look.Image;
}

QVariant TStateNode::data(int Column, int Role) const {
    if (Column == 0) {
        switch (Role) {
        case Qt::DisplayRole: {
            // The caption follows the shown object's name (names change when a panel reports them).
            QString caption;
            TServState state = ssNone;
            if (Current(caption, state))
                return caption;
            // Once the object is gone, the base class answers with the text last set on the node.
            break;
        }
        case Qt::ForegroundRole:
            // Both roles recompute the look, because Qt may ask for either one first.
            Look();
            return FPen;
        case Qt::DecorationRole:
            Look();
            // An index outside the six pictures yields an empty icon.
            return StateImages().value(FImage);
        default:
            break;
        }
    }
    return TLinkedTreeItem::data(Column, Role);
}

TObjectNode::TObjectNode(QTreeWidgetItem* Parent, TServeItem* Item)
    : TStateNode(Parent, Item ? Item->ServItemLink() : nullptr, Type), FItem(Item) {
    setText(0, Item ? Item->ItemName() : QString());
}

TObjectNode::TObjectNode(QTreeWidget* Tree, TServeItem* Item)
    : TStateNode(Tree, Item ? Item->ServItemLink() : nullptr, Type), FItem(Item) {
    setText(0, Item ? Item->ItemName() : QString());
}

bool TObjectNode::Current(QString& Caption, TServState& State) const {
    if (!FItem)
        return false;
    Caption = FItem->ItemName();
    State = FItem->ItemState();
    return true;
}

TNodeLook TObjectNode::LookOf(TServState State, int CurrentImage) const {
    return ObjectNodeLook(State, CurrentImage);
}

TDeviceNode::TDeviceNode(QTreeWidget* Tree, TDeviceItemLink* Link)
    : TStateNode(Tree, Link, Type), FPanel(Link ? Link->DeviceItem() : nullptr) {
    setText(0, FPanel ? FPanel->Name() : QString());
}

TDeviceItemLink* TDeviceNode::Link() const {
    // The link is taken from the panel instead of being stored, so it becomes null once the panel
    // is destroyed, or when the panel's link is not a TDeviceItemLink.
    return FPanel ? dynamic_cast<TDeviceItemLink*>(FPanel->DeviceItemLink()) : nullptr;
}

bool TDeviceNode::Current(QString& Caption, TServState& State) const {
    if (!FPanel)
        return false;
    Caption = FPanel->Name();
    State = FPanel->State();
    return true;
}

TNodeLook TDeviceNode::LookOf(TServState State, int CurrentImage) const {
    return DeviceNodeLook(State, CurrentImage);
}

// --- trees ------------------------------------------------------------------------------------

TSiteTree::TSiteTree(const QString& Name, QWidget* Parent) : QTreeWidget(Parent) {
    setObjectName(Name);
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setIndentation(19);
    setItemDelegate(new TStateNodeDelegate(this));
    connect(this, &QTreeWidget::itemExpanded, this, [this] { viewport()->update(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { viewport()->update(); });
}

void TSiteTree::mousePressEvent(QMouseEvent* Event) {
    // The base handler runs first; then the node under the press becomes current for any button.
    // On empty space, the current item and the selection are both cleared, so OnMouseDown sees a
    // selection that matches the click.
    QTreeWidget::mousePressEvent(Event);
    QTreeWidgetItem* node = itemAt(Event->position().toPoint());
    if (node) {
        if (currentItem() != node)
            setCurrentItem(node);
    } else {
        setCurrentItem(nullptr);
        clearSelection();
    }
    if (OnMouseDown)
        OnMouseDown(Event->button());
}

TObjectsTree::TObjectsTree(QLabel* HoverLabel, QWidget* Parent)
    : TSiteTree(QStringLiteral("trvObjects"), Parent), FHoverLabel(HoverLabel) {}

void TObjectsTree::Register(TObjectNode* Node, TServeItem* Item) {
    Watch(Item);
    // Every item is watched, whether or not it has a link; the node registers only after the tree
    // has been added to the link's display items.
    if (TItemDisplayLinks* link = Item->ServItemLink()) {
        link->AddDisplayItem(this);
        Node->RegisterWithLink();
    }
}

void TObjectsTree::Watch(TServeItem* Item) {
    // Every state change of an item the tree shows paints the tree anew, whatever the item
    // stands for: the site root and zones without an entity of their own have no link to repaint
    // them, and a zone's change reaches its parents up to the root in the same call. The rows
    // are painted together at the next paint (only the rows in view are drawn).
    QPointer<TObjectsTree> tree(this);
    // The earlier callback is moved into the new one so that it still runs first. The QPointer
    // keeps a destroyed tree from being touched. Watching an item twice chains two repaints.
    Item->OnStateChanged = [tree, previous = std::move(Item->OnStateChanged)](TServeItem* Sender) {
        if (previous)
            previous(Sender);
        if (tree)
            tree->viewport()->update();
    };
}

TObjectNode* TObjectsTree::AddMainZone(TZoneItem* MainZone, bool Engineering) {
    // The root node is watched but not registered with a link.
    auto* root = new TObjectNode(this, MainZone);
    if (MainZone)
        Watch(MainZone);
    FillZoneTree(root, MainZone, Engineering);
    return root;
}

void TObjectsTree::FillZoneTree(QTreeWidgetItem* Node, TZoneItem* Zone, bool Engineering) {
    // fill is held in a std::function so the lambda can call itself. A zone added at depth 64
    // still appears, but its own call runs at depth 65 and adds nothing below it.
    std::function<void(QTreeWidgetItem*, TZoneItem*, int)> fill = [&](QTreeWidgetItem* Parent, TZoneItem* Z,
                                                                      int Depth) {
        if (Depth > MaxZoneDepth)
            return;
        for (TZoneItem* sub : Z->Zones()) {
            auto* node = new TObjectNode(Parent, sub);
            Register(node, sub);
            fill(node, sub, Depth + 1);
        }
        for (TServeItem* sensor : Z->Sensors()) {
            auto* node = new TObjectNode(Parent, sensor);
            Register(node, sensor);
            if (!Engineering)
                continue;
            // Sub-sensors go one level deep only; their own sub-sensors are not walked.
            for (TServeItem* subSensor : sensor->SubSensors()) {
                auto* child = new TObjectNode(node, subSensor);
                Register(child, subSensor);
            }
        }
    };
    if (Node && Zone)
        fill(Node, Zone, 0);
}

TServeItem* TObjectsTree::NodeItem(const QTreeWidgetItem* Node) {
    // The type check guards the static cast: panel nodes and plain items give null.
    if (!Node || Node->type() != TObjectNode::Type)
        return nullptr;
    return static_cast<const TObjectNode*>(Node)->Item();
}

TObjectNode* TObjectsTree::FindNode(const TServeItem* Item) const {
    // Walks every node in order and returns the first one whose item matches; the const_cast is
    // needed because the iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<TObjectsTree*>(this)); *it; ++it)
        if (NodeItem(*it) == Item)
            return static_cast<TObjectNode*>(*it);
    return nullptr;
}

void TObjectsTree::ShowSelected() {
    TServeItem* item = SelectedItem();
    if (!item)
        return;
    // A zone switches the map to itself instead of going through a link.
    if (item->IsZone()) {
        static_cast<TZoneItem*>(item)->SwitchToMe();
        return;
    }
    if (auto* link = dynamic_cast<TServItemLink*>(item->ServItemLink()))
        link->ShowItem();
    else
        item->ShowItem();
}

void TObjectsTree::HoverAt(const QPoint& ViewportPos) {
    // Over empty space or a node without an item, the label keeps its text; only Leave clears it.
    if (TServeItem* item = NodeItem(itemAt(ViewportPos)); item && FHoverLabel)
        FHoverLabel->setText(HoverLabelText(*item));
}

void TObjectsTree::mouseDoubleClickEvent(QMouseEvent* Event) {
    // By the time this runs, the press has already made the node under the mouse current, so
    // ShowSelected acts on it.
    QTreeWidget::mouseDoubleClickEvent(Event);
    ShowSelected();
}

bool TObjectsTree::viewportEvent(QEvent* Event) {
    if (Event->type() == QEvent::MouseMove)
        HoverAt(static_cast<QMouseEvent*>(Event)->position().toPoint());
    else if (Event->type() == QEvent::Leave && FHoverLabel)
        FHoverLabel->clear();
    return TSiteTree::viewportEvent(Event);
}

TDevicesTree::TDevicesTree(QWidget* Parent) : TSiteTree(QStringLiteral("trvDevices"), Parent) {}

TDeviceNode* TDevicesTree::AddPanel(TDeviceItemLink* Link) {
    // The tree joins the link's display items before the node registers with that link.
    Link->AddDisplayItem(this);
    auto* node = new TDeviceNode(this, Link);
    node->RegisterWithLink();
    return node;
}

TDeviceItemLink* TDevicesTree::NodeLink(const QTreeWidgetItem* Node) {
    if (!Node || Node->type() != TDeviceNode::Type)
        return nullptr;
    // A node whose panel is gone gives a null link.
    return static_cast<const TDeviceNode*>(Node)->Link();
}
