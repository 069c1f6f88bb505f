#pragma once
// Binding map items to panel entities by dropping nodes of the panels tree on the objects tree:
//
// - A whole panel dropped on a zone creates, for every installed device of its loop lists
//   ("LOOP1.SENSOR" to "LOOP4.MODULE") that is not bound yet, a sensor in a sub-zone of the
//   drop-target zone named after the device's zone entry, and binds each sensor and sub-zone to
//   its entity. The panel must have been read first (from the panel or from a ZDF file).
// - One entity dropped on a zone or sensor binds that item to it (an old binding of either side
//   goes), takes over its type and state and, after a question, its name.
//
// Everything is created through the site model and so lands in the scheme at once; no place is
// written here (the items are placed afterwards by dragging them onto the map).

#include <QList>
#include <QString>

#include <memory>

class IEditorPrompts;
class TDevEntityItem;
class TDeviceClass;
class TDeviceItemLink;
class TDisplayNode;
class TLinkContext;
class TMBEntity;
class TServItemLink;
class TServeItem;
class TZoneItem;
class QObject;

// The objects tree as the binding sees it: nodes are the handles the links keep.
class IObjectsTree {
public:
    using TNode = std::shared_ptr<TDisplayNode>;
    virtual ~IObjectsTree() = default;
    // A new child node below Parent carrying Item, with its name and the image (0 a zone,
    // 1 a sensor); its handle.
    virtual TNode AddItemNode(const TNode& Parent, TServeItem* Item, int Image) = 0;
    // Makes Node the tree's selected node.
    virtual void SelectNode(const TNode& Node) = 0;
    // The tree control the links repaint.
    virtual QObject* Control() = 0;
};

class TPanelBinding {
public:
    using TNode = IObjectsTree::TNode;

    TPanelBinding(TLinkContext& Links, IObjectsTree& Tree, IEditorPrompts& Prompts)
        : FLinks(Links), FTree(Tree), FPrompts(Prompts) {}

    enum class TPanelDrop {
        NoModel, // the panel has no device model: nothing happens
        NotRead, // the panel was not read since it was loaded or last failed: warned
        Done,    // every list was gone through
        Failed,  // an error ended the drop; what was made until then stays (logged)
    };
    // The whole panel dropped on Zone, whose node is ZoneNode.
    TPanelDrop DropPanel(TDeviceItemLink* Panel, TZoneItem* Zone, const TNode& ZoneNode);
    // One entity dropped on Target (a zone or a sensor), whose node is TargetNode.
    void DropEntity(TDevEntityItem* Entity, TServeItem* Target, const TNode& TargetNode);

    // One entry per entity of the panel's list "ZONE", in order: the zone's name and entity.
    struct TZoneEntry {
        QString Name;
        TMBEntity* Entity = nullptr;
    };
    static QList<TZoneEntry> ZoneList(TDeviceClass* Model);
    // A value text that is empty or starts with U+FFFF (unprogrammed bytes) counts as empty.
    static bool CountsAsEmpty(const QString& Text);
    // "[003] LOOP1.SENSOR": the number from 1 in three digits and the name.
    static QString NumberedName(int Number, const QString& Name);
    // The list names a whole-panel drop goes through, in order.
    static const QStringList& LoopLists();

private:
    void bindPanelEntityList(TDeviceItemLink* Panel, const QString& ListName, TZoneItem* Zone,
                             const TNode& ZoneNode, const QList<TZoneEntry>& Zones);
    // A new item link between the entity's display link and the item, registered; it carries
    // the node and the objects tree.
    TServItemLink* bind(TDevEntityItem* Entity, TDeviceItemLink* Panel, TServeItem* Item, const TNode& Node);
    void deleteItemLink(TServItemLink* Link);

    TLinkContext& FLinks;
    IObjectsTree& FTree;
    IEditorPrompts& FPrompts;
};
