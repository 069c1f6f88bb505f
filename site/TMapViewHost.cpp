/*
 * Holds a map view's picture, layers, scale and owner zone, and passes each change to the virtual
 * hooks a widget overrides. The view owns its layers: RemoveLayer and the destructor detach and
 * delete them. TMapViewRef shares FAlive weakly, and the destructor releases it first, so
 * references return null from then on.
 */
#include "TMapViewHost.h"

#include <algorithm>
#include <cmath>
#include <limits>

TMapViewRef::TMapViewRef(TMapViewHost* View) {
    // A null view leaves the weak pointer empty, so get() returns null.
    if (View)
        FAlive = View->FAlive;
}

TMapViewHost::~TMapViewHost() {
    // The site model's references turn null first: zones that outlive the view leave it alone.
    FAlive.reset();
    // Layers are QObjects without a parent: free them here. Hooks are not called any more,
    // the derived part is already gone.
    const QList<TMapLayer*> Layers = FLayers;
    FLayers.clear();
    for (TMapLayer* L : Layers) {
        L->Detach();
        delete L;
    }
}

void TMapViewHost::SetPicture(const QImage& Picture) {
    // A null image is stored as it is, with no conversion.
    FPicture = Picture.isNull() || Picture.format() == QImage::Format_ARGB32
                   ? Picture
                   : Picture.convertToFormat(QImage::Format_ARGB32);
    PictureChanged();
}

void TMapViewHost::SetBackgroundColor(const QColor& Color) {
    FBackground = Color;
    PictureChanged();
}

TMapLayer* TMapViewHost::AddLayer() {
    auto* L = new TMapLayer(this);
    FLayers.append(L);
    LayerAdded(L);
    return L;
}

void TMapViewHost::RemoveLayer(TMapLayer* Layer) {
    if (!Layer || !FLayers.contains(Layer))
        return;
    // The hook runs while the layer is still in the list and not yet deleted.
    LayerRemoved(Layer);
    FLayers.removeAll(Layer);
    Layer->Detach();
    delete Layer;
}

void TMapViewHost::ClearLayers() {
    while (!FLayers.isEmpty())
        RemoveLayer(FLayers.last());
}

void TMapViewHost::BringLayerToFront(TMapLayer* Layer) {
    // A layer already on top causes no LayerOrderChanged call.
    if (!Layer || !FLayers.contains(Layer) || FLayers.last() == Layer)
        return;
    FLayers.removeAll(Layer);
    FLayers.append(Layer);
    LayerOrderChanged();
}

void TMapViewHost::SetMouseListener(TMapLayer* Layer) {
    FMouseListener = Layer;
}

void TMapViewHost::SetScale(double Value) {
    FScale = Value;
    ScaleChanged();
}

void TMapViewHost::SetOwnerZone(TZoneItem* Zone) {
    if (Zone == FOwnerZone)
        return;
    FOwnerZone = Zone;
    if (OnZoneChanged)
        OnZoneChanged(Zone);
}

void TMapViewHost::AlarmStateItemChanged(const QList<QRectF>& ItemRects) {
    if (ItemRects.isEmpty())
        return;
    // Whole pixels within the range of int, however far outside the map a place lies.
    const auto pixel = [](double Value) {
        // Casting NaN or an out-of-range double to int is undefined, so NaN maps to 0 and other
        // values are clamped first.
        if (std::isnan(Value))
            return 0;
        return static_cast<int>(std::clamp(Value, static_cast<double>(std::numeric_limits<int>::min()),
                                           static_cast<double>(std::numeric_limits<int>::max())));
    };
    // Right and bottom start at 0, so they never go below it. Example: one rect from (-10.5, 20.2)
    // to (-3.7, 30.1) gives L=-10, T=21, R=qMax(0,-3)=0 and B=31.
    int L = std::numeric_limits<int>::max();
    int T = std::numeric_limits<int>::max();
    int R = 0;
    int B = 0;
    for (const QRectF& Rect : ItemRects) {
        L = qMin(L, pixel(std::trunc(Rect.left())));
        T = qMin(T, pixel(std::ceil(Rect.top())));
        R = qMax(R, pixel(std::trunc(Rect.right())));
        B = qMax(B, pixel(std::ceil(Rect.bottom())));
    }
    FocusRect(L, T, R, B);
    BringParentWindowToFront();
}
