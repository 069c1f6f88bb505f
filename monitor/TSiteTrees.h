#pragma once
// The objects tree (the main zone, its sub-zones and sensors) and the panels tree of the main
// window. Their nodes draw themselves by the state of what they show (TTreeLooks.h) and are
// registered with the item links and panel links, whose repaint, select and make-visible
// operations reach them. The nodes hold their items weakly: a node outliving the site model
// shows its last caption and nothing else.

#include "TDeviceItem.h"
#include "TLinkedTreeItem.h"
#include "TServeItem.h"
#include "TTreeLooks.h"

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

class QLabel;
class TDeviceItemLink;
class TZoneItem;

// The six pictures of the trees' state image list (neutral, info, error, normal, alarm, warning).
const QList<QIcon>& StateImages();

// A tree node drawn by the state of what it shows: caption, pen colour and state image. The
// image is kept between drawings (states that leave it unchanged keep it).
class TStateNode : public TLinkedTreeItem {
public:
    using TLinkedTreeItem::TLinkedTreeItem;
    int Image() const { return FImage; }
    QVariant data(int Column, int Role) const override;

protected:
    // The caption and look of the shown object now; false when it is gone (the node then keeps
    // its last caption and is drawn black).
    virtual bool Current(QString& Caption, TServState& State) const = 0;
    virtual TNodeLook LookOf(TServState State, int CurrentImage) const = 0;

private:
    void Look() const;
    mutable int FImage = 0;
    mutable QColor FPen;
};

// A node of the objects tree: shows a map item.
class TObjectNode : public TStateNode {
public:
    static constexpr int Type = TLinkedTreeItem::Type + 1;
    TObjectNode(QTreeWidgetItem* Parent, TServeItem* Item);
    TObjectNode(QTreeWidget* Tree, TServeItem* Item);
    TServeItem* Item() const { return FItem.data(); }

protected:
    bool Current(QString& Caption, TServState& State) const override;
    TNodeLook LookOf(TServState State, int CurrentImage) const override;

private:
    QPointer<TServeItem> FItem;
};

// A node of the panels tree: shows a panel.
class TDeviceNode : public TStateNode {
public:
    static constexpr int Type = TLinkedTreeItem::Type + 2;
    TDeviceNode(QTreeWidget* Tree, TDeviceItemLink* Link);
    TDeviceItem* Panel() const { return FPanel.data(); }
    // The panel's link while the panel exists.
    TDeviceItemLink* Link() const;

protected:
    bool Current(QString& Caption, TServState& State) const override;
    TNodeLook LookOf(TServState State, int CurrentImage) const override;

private:
    QPointer<TDeviceItem> FPanel;
};

// What both trees share: read only, hot tracking, selection kept when unfocused, indent 19, the
// state images, a selected node drawn on its pen colour; a click (either button) selects the
// node under the mouse first, a click on empty space selects none.
class TSiteTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TSiteTree(const QString& Name, QWidget* Parent = nullptr);

    // After the mouse-down has selected: the button pressed.
    std::function<void(Qt::MouseButton Button)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};

class TObjectsTree : public TSiteTree {
    Q_OBJECT
public:
    // HoverLabel: the label under the tree that names the item under the mouse.
    TObjectsTree(QLabel* HoverLabel, QWidget* Parent = nullptr);

    // The root node of the main zone, filled below.
    TObjectNode* AddMainZone(TZoneItem* MainZone, bool Engineering);
    // Adds the sub-zones (first) and the sensors of Zone below Node; in engineering mode also
    // one node per sub-sensor of a sensor.
    void FillZoneTree(QTreeWidgetItem* Node, TZoneItem* Zone, bool Engineering);

    static TServeItem* NodeItem(const QTreeWidgetItem* Node);
    TServeItem* SelectedItem() const { return NodeItem(currentItem()); }
    // The node that shows Item, or null.
    TObjectNode* FindNode(const TServeItem* Item) const;

    // A double click shows the selected item: a zone switches the map to itself, another item
    // shows itself through its link (or by itself without one).
    void ShowSelected();
    // The hover label for the node under a viewport position.
    void HoverAt(const QPoint& ViewportPos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    // Registers the node with its item's link (when it has one) and watches the item.
    void Register(TObjectNode* Node, TServeItem* Item);
    void Watch(TServeItem* Item);
    QLabel* FHoverLabel;
};

class TDevicesTree : public TSiteTree {
    Q_OBJECT
public:
    explicit TDevicesTree(QWidget* Parent = nullptr);

    // A root node for the panel of Link, registered with the link, which also gets the tree.
    TDeviceNode* AddPanel(TDeviceItemLink* Link);
    static TDeviceItemLink* NodeLink(const QTreeWidgetItem* Node);
};
