#include "TMapLayerItem.h"

#include <QPainter>

TMapLayerItem::TMapLayerItem(TMapLayer* Layer, QGraphicsItem* Parent) : QGraphicsItem(Parent), FLayer(Layer) {
    Refresh();
}

void TMapLayerItem::Refresh() {
    if (!FLayer) {
        return;
    }
    const QRectF R = FLayer->Location().normalized();
    if (R != FRect) {
        prepareGeometryChange();
        FRect = R;
    }
    setVisible(FLayer->Visible());
    // An opaque or keyed picture is kept as drawn on the view, so that showing it again (a
    // blinking item) or drawing over it costs a copy; a blended one is drawn each time.
    setCacheMode(FLayer->DrawMode() == TLayerDrawMode::Blend ? NoCache : DeviceCoordinateCache);
    FDirty = true;
    update();
}

QRectF TMapLayerItem::boundingRect() const {
    return FRect;
}

QImage TMapLayerItem::RenderedBitmap(const QImage& Bitmap, TLayerDrawMode Mode, QRgb TransparentColor) {
    if (Bitmap.isNull() || Mode == TLayerDrawMode::Blend) {
        return Bitmap;
    }
    QImage Result = Bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < Result.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Result.scanLine(Y));
        for (int X = 0; X < Result.width(); ++X) {
            // The colour key is compared on all 32 bits of the pixel.
            if (Mode == TLayerDrawMode::Transparent && Line[X] == TransparentColor) {
                Line[X] = 0;
            } else {
                Line[X] |= 0xFF000000u;
            }
        }
    }
    return Result;
}

void TMapLayerItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!FLayer || FRect.isEmpty()) {
        return;
    }
    if (FDirty) {
        FRendered = RenderedBitmap(FLayer->Bitmap(), FLayer->DrawMode(), FLayer->TransparentColor());
        FDirty = false;
    }
    if (FRendered.isNull()) {
        return;
    }
    Painter->save();
    if (FLayer->DrawMode() == TLayerDrawMode::Blend) {
        Painter->setOpacity(FLayer->MasterAlpha() / 255.0);
    }
    Painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    Painter->drawImage(FRect, FRendered);
    Painter->restore();
}
