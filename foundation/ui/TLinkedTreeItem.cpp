#include "TLinkedTreeItem.h"

#include <QTreeWidget>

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
        tree->scrollToItem(FItem);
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
