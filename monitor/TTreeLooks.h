#pragma once
// How the objects tree and the panels tree draw a node by the state of its item, and the hover
// label of the objects tree.

#include "TServState.h"

#include <QColor>
#include <QString>

class TServeItem;

// Pictures of the trees' state image list.
enum TStateImage { siNeutral = 0, siInfo = 1, siError = 2, siNormal = 3, siAlarm = 4, siWarning = 5 };

struct TNodeLook {
    QColor Pen;
    int Image = siNeutral;
    bool operator==(const TNodeLook&) const = default;
};

// The look of an objects-tree node whose map item is in State; CurrentImage is the node's image
// now (kept by the states that leave it unchanged). The pen starts black for every node.
TNodeLook ObjectNodeLook(TServState State, int CurrentImage);
// The same for a panel node: a disconnected panel is neutral, a panel in ERROR yellow.
TNodeLook DeviceNodeLook(TServState State, int CurrentImage);

// "Panel name:LIST:number" for the item under the mouse: the item key without the panel key,
// the index shown as users count it (index + 1), the panel's name in front.
QString HoverLabelText(const TServeItem& Item);
