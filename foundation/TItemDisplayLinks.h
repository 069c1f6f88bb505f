#pragma once
// Base of every object that remembers which controls and which tree nodes show one item.
// It only refers to them; the windows own them. Entries are never pruned, so every operation
// skips entries that no longer exist (controls through QPointer, nodes through weak_ptr).
//
// The model libraries have no widgets: what a repaint or a tree node does is supplied by the
// user-interface layer through TDisplayBackend and TDisplayNode.

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

// One tree node that shows an item. Implemented by the user-interface layer.
class TDisplayNode {
public:
    virtual ~TDisplayNode() = default;
    // Sets the node's text again to its current text, so the tree redraws it.
    virtual void RefreshText() = 0;
    virtual void Select() = 0;
    // Expands the node's parents and scrolls it into view.
    virtual void MakeVisible() = 0;
    // Clears the node's reference to the link.
    virtual void ClearLink() = 0;
};

// What the window system does for RepaintControls. Set once by the program (or a test).
class TDisplayBackend {
public:
    virtual ~TDisplayBackend() = default;
    virtual void RestoreAndRaiseApplication() = 0;
    // Returns false when the object is not a windowed control.
    virtual bool RepaintNow(QObject* Control) = 0;

    static TDisplayBackend* Current();
    static void SetCurrent(TDisplayBackend* Backend);
};

// How a program's build of the display links behaves. The workstation's is the default.
struct TDisplayLinksProfile {
    // RepaintControls restores the application and brings it to the front first (workstation,
    // editor); the server never pops its window up.
    bool RaiseApplicationOnRepaint = true;
    // RepaintControls selects and reveals the tree nodes before it repaints (editor, server).
    bool SelectNodesOnRepaint = false;
    // SelectNodes also expands the parents and scrolls each node into view (editor, server).
    bool RevealNodesOnSelect = false;
    // AddDisplayItem ignores a control that is listed already (server).
    bool UniqueDisplayItems = false;

    static TDisplayLinksProfile Monitor() { return {}; }
    static TDisplayLinksProfile Editor() { return {true, true, true, false}; }
    static TDisplayLinksProfile Server() { return {false, true, true, true}; }
};

class TItemDisplayLinks {
public:
    TItemDisplayLinks() = default;
    explicit TItemDisplayLinks(const TDisplayLinksProfile& Profile) : FProfile(Profile) {}
    virtual ~TItemDisplayLinks() = default;
    TItemDisplayLinks(const TItemDisplayLinks&) = delete;
    TItemDisplayLinks& operator=(const TItemDisplayLinks&) = delete;

    void AddDisplayItem(QObject* WinCtrl);
    // Handles of nodes that no longer exist are dropped first, so a tree rebuilt again and again
    // leaves no trail of dead entries.
    void AddTreeNodeItem(const std::shared_ptr<TDisplayNode>& Node);
    // Whether the control is listed (and still exists).
    bool HasDisplayItem(const QObject* WinCtrl) const;
    // The node added last that still exists; null when none does.
    std::shared_ptr<TDisplayNode> LastTreeNode() const;

    // Restores and raises the application (per profile), selects and reveals the nodes (per
    // profile), then repaints every listed control that still exists. True when the list of
    // controls is not empty, whatever its entries are.
    bool RepaintControls();
    bool RepaintNodes();
    void SelectNodes();
    void MakeNodesVisible();
    void unLinkTreeNodes();

    const TDisplayLinksProfile& DisplayProfile() const { return FProfile; }
    void SetDisplayProfile(const TDisplayLinksProfile& Profile) { FProfile = Profile; }

    int DisplayItemCount() const { return static_cast<int>(FDisplayItems.size()); }
    int TreeNodeCount() const { return static_cast<int>(FTreeNodeItems.size()); }

private:
    TDisplayLinksProfile FProfile;
    QList<QPointer<QObject>> FDisplayItems;
    std::vector<std::weak_ptr<TDisplayNode>> FTreeNodeItems;
};
