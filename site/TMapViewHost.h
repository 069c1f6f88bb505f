#pragma once
// What the site model needs of a map view: a picture, an ordered stack of layers drawn over it,
// a scale, fitting a rectangle into view, the zone the view shows now and the window around it.
// The site model has no widgets; the workstation's map view (TMapImage) derives from this class
// and QGraphicsView, tests use a plain implementation.
//
// The base keeps the state (picture, layers, scale, owner zone, mouse listener); a widget
// derives and renders it, reacting to the protected hooks. Everything runs on the main thread.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>

#include "TMapLayer.h"

class TZoneItem;
class TMapViewHost;

// What the site model keeps of a view it does not own: a pointer that turns null when the view
// is destroyed, so a model that outlives its view (a window closed first) never calls into it.
class TMapViewRef {
public:
    TMapViewRef() = default;
    TMapViewRef(std::nullptr_t) {}
    TMapViewRef(TMapViewHost* View);
    TMapViewHost* get() const {
        const std::shared_ptr<TMapViewHost*> Alive = FAlive.lock();
        return Alive ? *Alive : nullptr;
    }
    operator TMapViewHost*() const { return get(); }
    TMapViewHost* operator->() const { return get(); }

private:
    std::weak_ptr<TMapViewHost*> FAlive;
};

class TMapViewHost {
public:
    using TZoneNotify = std::function<void(TZoneItem* Zone)>;

    TMapViewHost() = default;
    virtual ~TMapViewHost();
    TMapViewHost(const TMapViewHost&) = delete;
    TMapViewHost& operator=(const TMapViewHost&) = delete;

    // --- picture ---------------------------------------------------------------------------
    // The decoded map picture (kept in memory; a null image clears the view's picture).
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }
    QSize PictureSize() const { return FPicture.size(); }
    void SetBackgroundColor(const QColor& Color);
    QColor BackgroundColor() const { return FBackground; }

    // --- layers (owned by the view, bottom first) ------------------------------------------
    TMapLayer* AddLayer();
    // Deletes the layer at once (null or foreign layers are ignored).
    void RemoveLayer(TMapLayer* Layer);
    // Deletes every layer.
    void ClearLayers();
    const QList<TMapLayer*>& Layers() const { return FLayers; }
    void BringLayerToFront(TMapLayer* Layer);

    // The layer that took the last mouse-down and gets the mouse until released; null when none.
    TMapLayer* MouseListener() const { return FMouseListener; }
    void SetMouseListener(TMapLayer* Layer);

    // --- scale and focus -------------------------------------------------------------------
    double Scale() const { return FScale; }
    virtual void SetScale(double Value);
    // Fits the picture rectangle (pixels, l/t/r/b inclusive) into the viewport and centres it.
    virtual void FocusRect(int Left, int Top, int Right, int Bottom) = 0;
    // A layer's rectangle in control coordinates (zoom and scroll applied).
    virtual QRect LayerScreenRect(const TMapLayer* Layer) const = 0;
    // Repaints the whole view.
    virtual void Invalidate() = 0;
    // Brings the window that holds the view to the front.
    virtual void BringParentWindowToFront() = 0;
    // Fits the bounding box of the given item rectangles (pixels of the picture) into view and
    // brings the window to the front; left and right cut to integers, top and bottom rounded
    // up. An empty list does nothing.
    void AlarmStateItemChanged(const QList<QRectF>& ItemRects);

    // --- the zone on view ------------------------------------------------------------------
    TZoneItem* OwnerZone() const { return FOwnerZone; }
    // Stores the zone and raises OnZoneChanged when it differs from the current one.
    void SetOwnerZone(TZoneItem* Zone);
    TZoneNotify OnZoneChanged;

    // Called by TMapLayer when a layer changed (bitmap, place, mode, visibility).
    void NotifyLayerChanged(TMapLayer* Layer) { LayerChanged(Layer); }

protected:
    // Hooks for the widget; the defaults do nothing.
    virtual void PictureChanged() {}
    virtual void LayerAdded(TMapLayer*) {}
    // Called just before the layer is deleted.
    virtual void LayerRemoved(TMapLayer*) {}
    virtual void LayerChanged(TMapLayer*) {}
    virtual void LayerOrderChanged() {}
    virtual void ScaleChanged() {}

private:
    friend class TMapViewRef;
    // Alive while the view is; TMapViewRef holds it weakly.
    std::shared_ptr<TMapViewHost*> FAlive = std::make_shared<TMapViewHost*>(this);
    QImage FPicture;
    QColor FBackground = Qt::white;
    QList<TMapLayer*> FLayers;
    QPointer<TMapLayer> FMouseListener;
    double FScale = 1.0;
    TZoneItem* FOwnerZone = nullptr;
};
