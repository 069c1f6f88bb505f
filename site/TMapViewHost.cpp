#include "TMapViewHost.h"

TMapViewRef::TMapViewRef(TMapViewHost* View) {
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
