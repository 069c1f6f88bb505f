#pragma once
// The picture of one map layer inside the map view's scene, in pixels of the map picture
// (the parent item carries the view's scale and offset). The layer's bitmap is stretched into
// the layer's place without smoothing and combined as its draw mode says.

#include "TMapLayer.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPointer>

class TMapLayerItem : public QGraphicsItem {
public:
    TMapLayerItem(TMapLayer* Layer, QGraphicsItem* Parent);

    // Takes the layer's place, visibility and bitmap again.
    void Refresh();

    QRectF boundingRect() const override;
    void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;

    // The bitmap as drawn: alpha forced to opaque (Opaque), pixels equal to the colour key on all
    // 32 bits removed and the rest opaque (Transparent),
    // or as it is (Blend, drawn at MasterAlpha / 255).
    static QImage RenderedBitmap(const QImage& Bitmap, TLayerDrawMode Mode, QRgb TransparentColor);

private:
    QPointer<TMapLayer> FLayer;
    QRectF FRect;
    QImage FRendered;
    bool FDirty = true;
};
