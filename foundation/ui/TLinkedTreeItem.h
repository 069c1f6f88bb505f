#pragma once
// A tree-widget item that shows one item of the model and can be registered with its display
// link (TItemDisplayLinks::AddTreeNodeItem(item->Node())).
//
// The link holds only a weak handle: the item owns its node, so when the tree deletes the item
// (clear(), takeTopLevelItem + delete, the tree's own destruction) the handle expires and the
// link skips it. The item's link pointer (the "data pointer") is also kept in column 0 under
// Qt::UserRole as a quintptr; unLinkTreeNodes clears both.

#include "TItemDisplayLinks.h"

#include <QTreeWidgetItem>

#include <memory>

class TLinkedTreeItem;

class TQtTreeNode : public TDisplayNode {
public:
    explicit TQtTreeNode(TLinkedTreeItem* Item) : FItem(Item) {}
    void RefreshText() override;
    void Select() override;
    // Expands the item's parents at once; the tree scrolls to the item when the event loop gets
    // its turn (to the last item asked for, when several are).
    void MakeVisible() override;
    void ClearLink() override;
    // nullptr once the item is gone (a handle kept beyond the item does nothing).
    TLinkedTreeItem* Item() const { return FItem; }
    void Detach() { FItem = nullptr; }

private:
    TLinkedTreeItem* FItem; // cleared by the item's destruction
};

class TLinkedTreeItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1025;

    explicit TLinkedTreeItem(TItemDisplayLinks* Link = nullptr, int ItemType = Type);
    TLinkedTreeItem(QTreeWidget* Tree, TItemDisplayLinks* Link, int ItemType = Type);
    TLinkedTreeItem(QTreeWidgetItem* Parent, TItemDisplayLinks* Link, int ItemType = Type);
    ~TLinkedTreeItem() override;

    TItemDisplayLinks* Link() const { return FLink; }
    void SetLink(TItemDisplayLinks* Link);
    // The handle to register with the link.
    std::shared_ptr<TDisplayNode> Node() const { return FNode; }
    std::weak_ptr<TQtTreeNode> NodeHandle() const { return FNode; }

    // Adds this item to its link's tree nodes (when it has a link).
    void RegisterWithLink();

private:
    TItemDisplayLinks* FLink = nullptr;
    std::shared_ptr<TQtTreeNode> FNode;
};
