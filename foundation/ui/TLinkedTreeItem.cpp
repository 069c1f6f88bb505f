#include "TLinkedTreeItem.h"

#include <QPointer>
#include <QTreeWidget>

namespace {

// The item a tree is to scroll to once the event loop gets its turn. Scrolling lays the tree
// out; an alarm storm makes hundreds of nodes visible in one go, and only the last of them can
// end in view.
class TPendingScroll : public QObject {
public:
    explicit TPendingScroll(QTreeWidget* Tree) : QObject(Tree), FTree(Tree) {}

    static void Request(QTreeWidget* Tree, const std::weak_ptr<TQtTreeNode>& Node) {
        TPendingScroll* pending = nullptr;
        for (QObject* child : Tree->children())
            if ((pending = dynamic_cast<TPendingScroll*>(child)))
                break;
        if (!pending)
            pending = new TPendingScroll(Tree);
        pending->FTarget = Node;
        if (pending->FQueued)
            return;
        pending->FQueued = true;
        QMetaObject::invokeMethod(
            pending, [pending] { pending->Run(); }, Qt::QueuedConnection);
    }

private:
    void Run() {
        FQueued = false;
        const std::shared_ptr<TQtTreeNode> node = FTarget.lock();
        FTarget.reset();
        if (node && node->Item() && FTree && node->Item()->treeWidget() == FTree)
            FTree->scrollToItem(node->Item());
    }

    QPointer<QTreeWidget> FTree;
    std::weak_ptr<TQtTreeNode> FTarget;
    bool FQueued = false;
};

} // namespace

void TQtTreeNode::RefreshText() {
    if (!FItem)
        return;
    FItem->setText(0, FItem->text(0));
    if (QTreeWidget* tree = FItem->treeWidget())
        tree->viewport()->update(tree->visualItemRect(FItem));
}

void TQtTreeNode::Select() {
    if (!FItem)
        return;
    QTreeWidget* tree = FItem->treeWidget();
    if (tree && tree->selectionMode() == QAbstractItemView::SingleSelection)
        tree->setCurrentItem(FItem);
    else
        FItem->setSelected(true);
}

void TQtTreeNode::MakeVisible() {
    if (!FItem)
        return;
    RefreshText();
    for (QTreeWidgetItem* p = FItem->parent(); p; p = p->parent())
        p->setExpanded(true);
    if (QTreeWidget* tree = FItem->treeWidget())
        TPendingScroll::Request(tree, FItem->NodeHandle());
}

void TQtTreeNode::ClearLink() {
    if (!FItem)
        return;
    FItem->SetLink(nullptr);
}

TLinkedTreeItem::TLinkedTreeItem(TItemDisplayLinks* Link, int ItemType)
    : QTreeWidgetItem(ItemType), FNode(std::make_shared<TQtTreeNode>(this)) {
    SetLink(Link);
}

TLinkedTreeItem::TLinkedTreeItem(QTreeWidget* Tree, TItemDisplayLinks* Link, int ItemType)
    : QTreeWidgetItem(Tree, ItemType), FNode(std::make_shared<TQtTreeNode>(this)) {
    SetLink(Link);
}

TLinkedTreeItem::TLinkedTreeItem(QTreeWidgetItem* Parent, TItemDisplayLinks* Link, int ItemType)
    : QTreeWidgetItem(Parent, ItemType), FNode(std::make_shared<TQtTreeNode>(this)) {
    SetLink(Link);
}

TLinkedTreeItem::~TLinkedTreeItem() {
    // Whoever still holds the handle (not only the links' weak references) must not reach a
    // deleted item through it.
    FNode->Detach();
}

void TLinkedTreeItem::SetLink(TItemDisplayLinks* Link) {
    FLink = Link;
    setData(0, Qt::UserRole, Link ? QVariant::fromValue(reinterpret_cast<quintptr>(Link)) : QVariant());
}

void TLinkedTreeItem::RegisterWithLink() {
    if (FLink)
        FLink->AddTreeNodeItem(FNode);
}
