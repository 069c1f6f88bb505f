#pragma once
// How the nodes of the editor's two trees look at each paint, worked out from the model:
// - panels tree: a panel node shows its panel's current name and a state picture by the panel's
//   state; an entity node shows "[NNN] name" by its "NAME" parameter, its state picture by its
//   "STATE" parameter, and whether a map item is bound to it (image and a green background);
// - objects tree: a node shows its map item's current name, the image of a zone or a sensor,
//   bound or not, and a green background for bound items.
// A look field left unset leaves what the node shows as it is.

#include <QColor>
#include <QString>

#include <optional>

class TDevEntityItem;
class TDeviceItem;
class TServeItem;

struct TNodeLook {
    std::optional<QString> Text;
    // Node image (itemLinkImages in the panels tree, itemTypeImages in the objects tree).
    std::optional<int> Image;
    // Panels tree state picture: 0 none, 1 to 5 the pictures of imgStates.
    std::optional<int> StateIndex;
    QColor Background;
};

namespace EditorTreeLooks {
// Background of a node: black when selected, the window's face colour otherwise; a bound item
// or entity: green when selected, light green otherwise.
QColor Background(bool Selected, bool Bound);
QColor ButtonFace();
// The state picture of a panel state (ssInit: unchanged).
std::optional<int> PanelStateIndex(int State);
// The state picture of an entity's "STATE" value text, compared without regard to case (other
// texts: unchanged).
std::optional<int> EntityStateIndex(const QString& StateText);

TNodeLook PanelNode(const TDeviceItem* Panel, bool Selected);
TNodeLook EntityNode(const TDevEntityItem* Entity, bool Selected);
// A list node: only the background.
TNodeLook ListNode(bool Selected);
TNodeLook ObjectNode(const TServeItem* Item, bool Selected);
} // namespace EditorTreeLooks
