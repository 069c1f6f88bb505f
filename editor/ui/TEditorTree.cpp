/*
 * Implements the editor's tree widget and its node type. Each node carries one kind of link (a
 * panel link, an entity's display link or a map item) and keeps the image index, state index and
 * background it is drawn with. At every paint the delegate asks the tree's OnLook handler for the
 * node's look, applies it to the node, fills the row and builds the decoration from EditorIcons. A
 * drag carries no node data: startDrag sets the static FDragSource, whichever control takes the
 * drop calls RecordDrop on it, and once exec returns OnEndDrag reports the recorded target, point
 * and modifiers.
 */
#include "TEditorTree.h"

#include "TEditorIcons.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

// The payload is left empty; this type alone is what marks a drag as one of the editor's node
// drags.
const char* const EditorNodeMimeType = "application/x-tavo-editor-node";

// Non-null only while a drag started by one of these trees is inside exec; drop handlers use it to
// tell that tree where the drag ended.
TEditorTree* TEditorTree::FDragSource = nullptr;

namespace {

// Draws a node as its look says: the background over the whole row, white text on the dark
// backgrounds of selected nodes, the state picture (panels tree) and the node image.
class TEditorTreeDelegate : public QStyledItemDelegate {
public:
    explicit TEditorTreeDelegate(TEditorTree* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

    // The row is painted in full here: the node's background stands in for the selection
    // highlight, so the style gets an option with the selection removed.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        QStyleOptionViewItem o(Option);
        TEditorNode* node = FTree->NodeOf(Index);
        const bool selected = o.state & QStyle::State_Selected;
        // The look is worked out and applied before initStyleOption, so the text, image and state
        // index it sets are the ones this paint reads.
        if (node && FTree->OnLook)
            node->ApplyLook(FTree->OnLook(node, selected));
        initStyleOption(&o, Index);
        const QColor background =
            node && node->Background().isValid() ? node->Background() : o.palette.base().color();
        Painter->fillRect(o.rect, background);
        // The style would paint its own highlight and background over the filled row; clearing
        // both leaves the look's colour showing.
        o.state &= ~QStyle::State_Selected;
        o.backgroundBrush = Qt::NoBrush;
        // Lightness is Qt's HSL value on 0 to 255: for QColor(0, 0, 128) it is (128 + 0) / 2 = 64,
        // under 110, so the text is white; on a background of lightness 200 it is black.
        const QColor ink = background.lightness() < 110 ? QColor(Qt::white) : QColor(Qt::black);
        o.palette.setColor(QPalette::Text, ink);
        o.palette.setColor(QPalette::WindowText, ink);
        FTree->style()->drawControl(QStyle::CE_ItemViewItem, &o, Painter, FTree);
    }

protected:
    // Replaces the decoration with the node's pictures; items that are not TEditorNode keep what
    // the base class set.
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        TEditorNode* node = FTree->NodeOf(Index);
        if (!node)
            return;
        const QPixmap image = FTree->NodeImage(node);
        // Panels tree: one 32 x 16 picture, state at x 0 and node image at x 16. A null state
        // picture leaves the left half transparent, so node images stay lined up from row to row.
        if (FTree->WithStates()) {
            QPixmap both(32, 16);
            both.fill(Qt::transparent);
            QPainter p(&both);
            const QPixmap state = FTree->StatePicture(node);
            if (!state.isNull())
                p.drawPixmap(0, 0, state);
            p.drawPixmap(16, 0, image);
            p.end();
            Option->icon = QIcon(both);
            Option->decorationSize = QSize(32, 16);
        } else {
            Option->icon = QIcon(image);
            Option->decorationSize = QSize(16, 16);
        }
        Option->features |= QStyleOptionViewItem::HasDecoration;
    }

private:
    TEditorTree* FTree;
};

} // namespace

TEditorNode::TEditorNode(QTreeWidget* Tree, const QString& Text) : TLinkedTreeItem(Tree, nullptr) {
    setText(0, Text);
}

TEditorNode::TEditorNode(QTreeWidgetItem* Parent, const QString& Text) : TLinkedTreeItem(Parent, nullptr) {
    setText(0, Text);
}

// Each Carry call sets the kind, and each getter hands out a pointer only for its own kind, so a
// pointer kept from an earlier Carry of another kind is never returned.
void TEditorNode::CarryPanel(TDeviceItemLink* Link) {
    FKind = TKind::Panel;
    FPanel = Link;
}

void TEditorNode::CarryEntity(TDevEntityItem* Link) {
    FKind = TKind::Entity;
    FEntity = Link;
}

void TEditorNode::CarryItem(TServeItem* Item) {
    FKind = TKind::Item;
    FItem = Item;
}

void TEditorNode::ApplyLook(const TNodeLook& Look) {
    // Only a changed text is set: setting it tells the tree its data changed, and a paint must
    // not ask for another one.
    if (Look.Text && *Look.Text != text(0))
        setText(0, *Look.Text);
    if (Look.Image)
        FImage = *Look.Image;
    if (Look.StateIndex)
        FStateIndex = *Look.StateIndex;
    // The background is always replaced; an invalid colour makes the delegate fall back to the
    // palette base.
    FBackground = Look.Background;
}

TEditorTree::TEditorTree(QWidget* Parent, bool WithStates) : QTreeWidget(Parent), FWithStates(WithStates) {
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    // Single selection matters: a drag carries no data, and the receivers read the dragged node
    // from the source tree's selected node.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::LinkAction);
    setItemDelegate(new TEditorTreeDelegate(this));
    QPalette p = palette();
    p.setColor(QPalette::Base, EditorTreeLooks::ButtonFace());
    setPalette(p);
}

// Selected here means both current and selected, which the paint's State_Selected flag stands for
// in a single-selection tree.
void TEditorTree::RefreshLook(TEditorNode* Node) {
    if (Node && OnLook)
        Node->ApplyLook(OnLook(Node, Node == currentItem() && Node->isSelected()));
}

QPixmap TEditorTree::NodeImage(const TEditorNode* Node) const {
    // The panels tree (WithStates) draws from LinkImage, the objects tree from TypeImage; both
    // take the node's Image() index.
    return FWithStates ? EditorIcons::LinkImage(Node->Image()) : EditorIcons::TypeImage(Node->Image());
}

QPixmap TEditorTree::StatePicture(const TEditorNode* Node) const {
    return EditorIcons::StateImage(Node->StateIndex());
}

void TEditorTree::RecordDrop(QObject* Target, const QPoint& Pos, Qt::KeyboardModifiers Modifiers) {
    FDropTarget = Target;
    FDropPos = Pos;
    FDropModifiers = Modifiers;
}

// The actions offered are fixed to link or copy, link by default. Nothing starts without a current
// item, since SelectedNode() is the dragged node.
void TEditorTree::startDrag(Qt::DropActions) {
    if (!currentItem())
        return;
    if (OnStartDrag)
        OnStartDrag();
    // Cleared so a drag that ends nowhere reports a null target and a null point.
    FDropTarget = nullptr;
    FDropPos = QPoint();
    FDropModifiers = Qt::NoModifier;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(EditorNodeMimeType), QByteArray());
    drag->setMimeData(data);
    const QPixmap image = NodeImage(SelectedNode());
    if (!image.isNull())
        drag->setPixmap(image);
    FDragSource = this;
    // exec blocks in its own event loop until the drop or cancel; drop handlers reached meanwhile
    // call RecordDrop through FDragSource.
    drag->exec(Qt::LinkAction | Qt::CopyAction, Qt::LinkAction);
    FDragSource = nullptr;
    if (OnEndDrag)
        OnEndDrag(FDropTarget.data(), FDropPos, FDropModifiers);
}

// OnDragOver decides for the entry point; an entry it refuses is accepted anyway.
void TEditorTree::dragEnterEvent(QDragEnterEvent* Event) {
    const bool ours = Event->mimeData()->hasFormat(QString::fromLatin1(EditorNodeMimeType));
    if (ours && OnDragOver && OnDragOver(Event->source(), Event->position().toPoint())) {
        Event->setDropAction(Qt::LinkAction);
        Event->accept();
    } else if (ours) {
        // Entered, so that the moves over other nodes are asked about.
        Event->setDropAction(Qt::LinkAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

// Each move is decided afresh: without OnDragOver, or when it returns false, the point is refused.
void TEditorTree::dragMoveEvent(QDragMoveEvent* Event) {
    const bool ours = Event->mimeData()->hasFormat(QString::fromLatin1(EditorNodeMimeType));
    if (ours && OnDragOver && OnDragOver(Event->source(), Event->position().toPoint())) {
        Event->setDropAction(Qt::LinkAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TEditorTree::dropEvent(QDropEvent* Event) {
    // Nothing is moved: the tree that started the drag is told where it ended.
    if (FDragSource)
        FDragSource->RecordDrop(this, Event->position().toPoint(), Event->modifiers());
    Event->setDropAction(Qt::LinkAction);
    Event->accept();
}

// The base class is not called for a right click, so it starts no drag and no selection rectangle.
void TEditorTree::mousePressEvent(QMouseEvent* Event) {
    // A right click selects the node under the mouse.
    if (Event->button() == Qt::RightButton) {
        if (QTreeWidgetItem* item = itemAt(Event->position().toPoint()))
            setCurrentItem(item);
        Event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(Event);
}

// The base handling runs first; OnDoubleClick then reads the node through the current item.
void TEditorTree::mouseDoubleClickEvent(QMouseEvent* Event) {
    QTreeWidget::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton && OnDoubleClick)
        OnDoubleClick();
}
