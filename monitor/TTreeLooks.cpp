/*
 * Maps the state of a map item to a pen colour and a state picture for the two trees, and builds
 * the hover text from an item key.
 */
#include "TTreeLooks.h"

#include "TDeviceItem.h"
#include "TMonitorColours.h"
#include "TServeItem.h"
#include "uUtils.h"

#include <limits>

namespace {

TNodeLook Look(TServState State, int CurrentImage, bool Panel) {
    using namespace MonitorColour;
    switch (State) {
    case ssNormal:
        return {Green(), siNormal};
    case ssInfo:
        return {Navy(), siInfo};
    case ssWarning:
        return {Yellow(), siWarning};
    case ssError:
        return {Panel ? Yellow() : Maroon(), siError};
    case ssAlarm:
        return {Red(), siAlarm};
    case ssNone:
    case ssDisabled:
        return {Black(), siNeutral};
    case ssDisconnect:
        // A disconnected object node falls through to a black pen with its current picture, and so
        // do INIT and CONNECTED for both trees. A disconnected panel goes neutral.
        if (Panel)
            return {Black(), siNeutral};
        break;
    case ssInit:
    case ssConnected:
        break;
    }
    return {Black(), CurrentImage};
}

} // namespace

TNodeLook ObjectNodeLook(TServState State, int CurrentImage) {
    return Look(State, CurrentImage, false);
}

TNodeLook DeviceNodeLook(TServState State, int CurrentImage) {
    return Look(State, CurrentImage, true);
}

QString HoverLabelText(const TServeItem& Item) {
    QString text = Item.ItemKey();
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        // Everything up to the first colon is dropped and the rest is cut to 255 characters. A key
        // without a colon is kept whole.
        text = text.mid(colon + 1).left(255);
        const qsizetype indexAt = text.indexOf(u':');
        if (indexAt >= 0) {
            const QString index = text.mid(indexAt + 1);
            bool converts = false;
            const int number = index.trimmed().toInt(&converts);
            // The int maximum is left unchanged so that adding one cannot overflow. Example: the
            // key "P1:Z:4" gives "Z:4", then "Z:5", and for a panel named North, "North:Z:5".
            if (IsIntegerText(index) && converts && number < std::numeric_limits<int>::max())
                text = text.left(indexAt + 1) + QString::number(number + 1);
        }
    }
    if (TDeviceItem* panel = Item.DeviceItem())
        text = panel->Name().trimmed() + u':' + text;
    return text;
}
