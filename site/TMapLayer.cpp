/*
 * Keeps one layer's place, bitmap, draw mode and visibility, and reports each change to its view
 * through Changed. Changed stays silent while nested BeginUpdate/EndUpdate calls are open or once
 * the layer has been detached.
 */
#include "TMapLayer.h"

#include "TMapViewHost.h"

TMapLayer::TMapLayer(TMapViewHost* View) : FView(View) {}

TMapLayer::~TMapLayer() = default;

void TMapLayer::SetLocation(const QRectF& R) {
    if (FLocation == R)
        return;
    FLocation = R;
    Changed();
}

QImage& TMapLayer::BeginUpdate() {
    // Nested calls count up, and only the outermost EndUpdate notifies the view.
    ++FUpdating;
    return FBitmap;
}

void TMapLayer::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate leaves the count at 0 and still notifies.
    if (FUpdating > 0)
        --FUpdating;
    if (FUpdating == 0)
        Changed();
}

void TMapLayer::SetBitmap(const QImage& Image) {
    // The conversion keeps Bitmap() in Format_ARGB32 whatever format is passed in.
    FBitmap = Image.format() == QImage::Format_ARGB32 ? Image : Image.convertToFormat(QImage::Format_ARGB32);
    Changed();
}

void TMapLayer::SetDrawMode(TLayerDrawMode Mode, int MasterAlpha, QRgb TransparentColor) {
    FDrawMode = Mode;
    // For example, 300 becomes 255 and -5 becomes 0.
    FMasterAlpha = qBound(0, MasterAlpha, 255);
    FTransparentColor = TransparentColor;
    Changed();
}

void TMapLayer::SetVisible(bool Value) {
    if (FVisible == Value)
        return;
    FVisible = Value;
    Changed();
}

void TMapLayer::BringToFront() {
    if (FView)
        FView->BringLayerToFront(this);
}

void TMapLayer::Changed() {
    if (FView && FUpdating == 0)
        FView->NotifyLayerChanged(this);
}

QRect TMapLayer::ScreenRect() const {
    return FView ? FView->LayerScreenRect(this) : QRect();
}

bool TMapLayer::HitTest(int X, int Y) const {
    const QRect R = ScreenRect();
    // The test is half-open, so the right and bottom edges are outside. A detached layer's empty
    // QRect matches no point.
    return X >= R.left() && X < R.left() + R.width() && Y >= R.top() && Y < R.top() + R.height();
}
