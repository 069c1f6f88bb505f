#pragma once
// What every item of one site model shares: the state pictures, the panel list, the main map
// view and the program's hooks. Owned by the site model root (or by a test).

#include <QHash>
#include <QImage>
#include <QPoint>

#include <functional>

#include "ResourceFiles.h"
#include "TMapPictureCache.h"
#include "TMapViewHost.h"
#include "TSiteProfile.h"

class ISitePrompts;
class TDeviceList;
class TMapLayer;
class TMapViewHost;
class TServeItem;

// The workstation's item menu, opened by a right click on a map item.
class IItemMenuHost {
public:
    virtual ~IItemMenuHost() = default;
    // Sender is the item's layer; X, Y the mouse position on the map view.
    virtual void ShowItemMenu(TServeItem* Item, TMapLayer* Sender, int X, int Y) = 0;
};

struct TSiteContext {
    // The program's build of the site model.
    TSiteProfile Profile;
    // Questions the model asks the user (the editor's "Replace default size?"); none: the
    // answer that changes nothing.
    ISitePrompts* Prompts = nullptr;
    TPictureList* Images = nullptr;
    TDeviceList* Devices = nullptr;
    // Null once the view is destroyed.
    TMapViewRef MainMapImage;
    // Zone maps decoded when first shown, kept within a budget.
    TMapPictureCache MapPictures;
    // Item pictures composed from the state pictures alone, by the places of base and overlay in
    // Images (shared by every item that shows them; the state pictures never change meanwhile).
    QHash<quint64, QImage> ComposedPictures;
    IItemMenuHost* ItemMenuHost = nullptr;
    // Called from an item's destructor (the item-link list frees the item's link).
    std::function<void(TServeItem*)> OnItemDestroyed;
};
