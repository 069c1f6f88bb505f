#pragma once
// The editor's two trees (panels and objects): nodes that carry a panel link, an entity's display
// link or a map item, drawn at every paint by a look worked out from the model, a right click
// that selects, and dragging wired to the main window's handlers.

#include "TEditorTreeLooks.h"
#include "TLinkedTreeItem.h"
#include "TServeItem.h"

#include <QPointer>
#include <QTreeWidget>

#include <functional>

class TDevEntityItem;
class TDeviceItemLink;

class TEditorNode : public TLinkedTreeItem {
public:
    enum class TKind { None, Panel, Entity, Item };

    TEditorNode(QTreeWidget* Tree, const QString& Text);
    TEditorNode(QTreeWidgetItem* Parent, const QString& Text);

    TKind Kind() const { return FKind; }
    TDeviceItemLink* PanelLink() const { return FKind == TKind::Panel ? FPanel : nullptr; }
    TDevEntityItem* EntityLink() const { return FKind == TKind::Entity ? FEntity : nullptr; }
    TServeItem* Item() const { return FKind == TKind::Item ? FItem.data() : nullptr; }
    void CarryPanel(TDeviceItemLink* Link);
    void CarryEntity(TDevEntityItem* Link);
    void CarryItem(TServeItem* Item);

    // What the node shows: set at creation, then by the look at every paint.
    int Image() const { return FImage; }
    void SetImage(int Image) { FImage = Image; }
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int Index) { FStateIndex = Index; }
    QString ShownText() const { return text(0); }
    QColor Background() const { return FBackground; }
    // Takes what the look sets (text, image, state picture, background).
    void ApplyLook(const TNodeLook& Look);

private:
    TKind FKind = TKind::None;
    TDeviceItemLink* FPanel = nullptr;
    TDevEntityItem* FEntity = nullptr;
    QPointer<TServeItem> FItem;
    int FImage = 0;
    int FStateIndex = 0;
    QColor FBackground;
};

class TEditorTree : public QTreeWidget {
    Q_OBJECT
public:
    // WithStates: the tree shows state pictures (the panels tree).
    TEditorTree(QWidget* Parent, bool WithStates);

    TEditorNode* Node(QTreeWidgetItem* Item) const { return dynamic_cast<TEditorNode*>(Item); }
    TEditorNode* SelectedNode() const { return Node(currentItem()); }
    TEditorNode* NodeAt(const QPoint& ViewportPos) const { return Node(itemAt(ViewportPos)); }
    TEditorNode* NodeOf(const QModelIndex& Index) const { return Node(itemFromIndex(Index)); }
    bool WithStates() const { return FWithStates; }

    // The look of a node at a paint (the main window's drawing handler).
    std::function<TNodeLook(TEditorNode* Node, bool Selected)> OnLook;
    // Brings a node's look up to date now, as a paint would.
    void RefreshLook(TEditorNode* Node);
    // The node image and state picture drawn for a node.
    QPixmap NodeImage(const TEditorNode* Node) const;
    QPixmap StatePicture(const TEditorNode* Node) const;

    // Dragging: OnStartDrag when a drag of the selected node begins, then OnEndDrag with the
    // control it ended on (none: nowhere) and the drop point on that control.
    std::function<void()> OnStartDrag;
    std::function<void(QObject* Target, const QPoint& Pos, Qt::KeyboardModifiers Modifiers)> OnEndDrag;
    // Drops on this tree: whether one from Source at Pos (viewport) is accepted.
    std::function<bool(QObject* Source, const QPoint& Pos)> OnDragOver;
    // Where the drag in progress was dropped: the main window records drops on the map view
    // here too.
    void RecordDrop(QObject* Target, const QPoint& Pos, Qt::KeyboardModifiers Modifiers);
    // The tree whose drag is under way; none between drags.
    static TEditorTree* DragSource() { return FDragSource; }

    std::function<void()> OnDoubleClick;

protected:
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    bool FWithStates;
    // The drag that this tree started, while it runs.
    static TEditorTree* FDragSource;
    QPointer<QObject> FDropTarget;
    QPoint FDropPos;
    Qt::KeyboardModifiers FDropModifiers;
};

// The mime type of the editor's drags (a node of one of its trees).
extern const char* const EditorNodeMimeType;
