/*
 * Links one item to the controls and tree nodes that show it, and drives repaint, selection and
 * refresh through the process-wide display backend. Controls are held through QPointer and nodes
 * through weak_ptr, so every loop checks that its target still exists before calling it.
 * RepaintControls may call SelectNodes first, per profile; the node loops catch exceptions so one
 * failing node does not stop the rest.
 */
#include "TItemDisplayLinks.h"

#include <atomic>

namespace {
// Atomic, so Current and SetCurrent may run on different threads without a data race; while it is
// null, RepaintControls raises and repaints nothing.
std::atomic<TDisplayBackend*> g_backend{nullptr};
}

TDisplayBackend* TDisplayBackend::Current() {
    return g_backend.load();
}
void TDisplayBackend::SetCurrent(TDisplayBackend* Backend) {
    g_backend = Backend;
}

void TItemDisplayLinks::AddDisplayItem(QObject* WinCtrl) {
    // Only with UniqueDisplayItems is a live control already listed skipped; otherwise duplicates
    // stay and are repainted once per entry.
    if (FProfile.UniqueDisplayItems)
        for (const QPointer<QObject>& c : FDisplayItems)
            if (c && c.data() == WinCtrl)
                return;
    FDisplayItems.append(QPointer<QObject>(WinCtrl));
}

void TItemDisplayLinks::AddTreeNodeItem(const std::shared_ptr<TDisplayNode>& Node) {
    std::erase_if(FTreeNodeItems, [](const std::weak_ptr<TDisplayNode>& W) { return W.expired(); });
    FTreeNodeItems.push_back(Node);
}

bool TItemDisplayLinks::HasDisplayItem(const QObject* WinCtrl) const {
    for (const QPointer<QObject>& c : FDisplayItems)
        if (c && c.data() == WinCtrl)
            return true;
    return false;
}

std::shared_ptr<TDisplayNode> TItemDisplayLinks::LastTreeNode() const {
    // Walking from the end skips expired handles that were added after the newest live node.
    for (auto it = FTreeNodeItems.rbegin(); it != FTreeNodeItems.rend(); ++it)
        if (auto node = it->lock())
            return node;
    return nullptr;
}

bool TItemDisplayLinks::RepaintControls() {
    TDisplayBackend* backend = TDisplayBackend::Current();
    if (backend && FProfile.RaiseApplicationOnRepaint)
        backend->RestoreAndRaiseApplication();
    if (FProfile.SelectNodesOnRepaint)
        SelectNodes();
    for (const QPointer<QObject>& c : FDisplayItems)
        if (c && backend)
            backend->RepaintNow(c.data());
    return !FDisplayItems.isEmpty();
}

bool TItemDisplayLinks::RepaintNodes() {
    if (FTreeNodeItems.empty())
        return false;
    bool last = true;
    for (const auto& weak : FTreeNodeItems) {
        // Reset for each node, so only the last node decides the result: if A throws and then B
        // succeeds, the result is true; an expired last node also gives true.
        last = true;
        try {
            if (auto node = weak.lock())
                node->RefreshText();
        } catch (...) {
            last = false;
        }
    }
    return last;
}

void TItemDisplayLinks::SelectNodes() {
    for (const auto& weak : FTreeNodeItems) {
        try {
            if (auto node = weak.lock()) {
                node->Select();
                if (FProfile.RevealNodesOnSelect)
                    node->MakeVisible();
            }
        } catch (...) {
        }
    }
}

void TItemDisplayLinks::MakeNodesVisible() {
    for (const auto& weak : FTreeNodeItems) {
        try {
            if (auto node = weak.lock()) {
                node->RefreshText();
                node->MakeVisible();
            }
        } catch (...) {
        }
    }
}

void TItemDisplayLinks::unLinkTreeNodes() {
    for (const auto& weak : FTreeNodeItems) {
        try {
            if (auto node = weak.lock())
                node->ClearLink();
        } catch (...) {
        }
    }
}
