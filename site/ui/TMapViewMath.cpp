#include "TMapViewMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

int TMapViewMath::RoundHalfEven(double Value) {
    if (std::isnan(Value)) {
        return 0;
    }
    if (Value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (Value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    const double Lower = std::floor(Value);
    const double Fraction = Value - Lower;
    double Result = Lower;
    if (Fraction > 0.5) {
        Result = Lower + 1;
    } else if (Fraction == 0.5) {
        Result = std::fmod(Lower, 2.0) == 0 ? Lower : Lower + 1;
    }
    return static_cast<int>(Result);
}

int TMapViewMath::ToPixel(double Value) {
    return RoundHalfEven(std::isnan(Value) ? 0.0
                                           : std::clamp(Value, -double(PixelLimit), double(PixelLimit)));
}

void TMapViewMath::ZoomAroundCenter(double NewScale) {
    const QPointF Center(FViewportSize.width() / 2.0, FViewportSize.height() / 2.0);
    const QPointF PictureCenter = ControlToPicture(Center);
    FScale = NewScale;
    CenterOn(PictureCenter);
}

void TMapViewMath::ZoomIn() {
    ZoomAroundCenter(FScale * ZoomFactor);
}

void TMapViewMath::ZoomOut() {
    ZoomAroundCenter(FScale / ZoomFactor);
}

void TMapViewMath::ScrollBy(double Dx, double Dy) {
    FOffset -= QPointF(Dx, Dy);
}

int TMapViewMath::MoveStep(int Extent) {
    return RoundHalfEven(Extent / 100.0);
}

void TMapViewMath::FocusRect(int Left, int Top, int Right, int Bottom) {
    // One pixel of margin on every side.
    const int L = Left - 1;
    const int T = Top - 1;
    const int R = Right + 1;
    const int B = Bottom + 1;
    const int ViewWidth = FViewportSize.width();
    const int ViewHeight = FViewportSize.height();
    // An empty viewport (a control not laid out yet) has nothing to fit into: only centre.
    if (ViewWidth > 0 && ViewHeight > 0) {
        const int ExcessX = RoundHalfEven((R - L + 1) * FScale - ViewWidth);
        const int ExcessY = RoundHalfEven((B - T + 1) * FScale - ViewHeight);
        if (ExcessX > 0 || ExcessY > 0) {
            const double K = ExcessX > ExcessY ? static_cast<double>(ExcessX) / ViewWidth + 1
                                               : static_cast<double>(ExcessY) / ViewHeight + 1;
            FScale = FScale / K;
        }
    }
    // Integer division truncates toward zero, as the centre point is defined.
    CenterOn(QPointF(L + (R - L) / 2, T + (B - T) / 2));
}

void TMapViewMath::CenterOn(const QPointF& PicturePoint) {
    const QPointF Center(FViewportSize.width() / 2.0, FViewportSize.height() / 2.0);
    FOffset = Center - PicturePoint * FScale;
}

QRect TMapViewMath::BitmapRect() const {
    const int L = ToPixel(FOffset.x());
    const int T = ToPixel(FOffset.y());
    // The extent may reach twice the limit, so that a picture zoomed far still covers the control.
    const int W =
        ToPixel(std::min(FPictureSize.width() * FScale, 2.0 * PixelLimit) - PixelLimit) + PixelLimit;
    const int H =
        ToPixel(std::min(FPictureSize.height() * FScale, 2.0 * PixelLimit) - PixelLimit) + PixelLimit;
    // QRect's right() is inclusive; build it from the exclusive right and bottom edges.
    return QRect(QPoint(L, T), QPoint(L + W - 1, T + H - 1));
}

QPoint TMapViewMath::MousePosToGrid(int X, int Y) const {
    const QRect R = BitmapRect();
    const int W = R.width();
    const int H = R.height();
    // The products in 64 bits: a picture zoomed far lies far outside the control.
    const int GX = W > 0 ? RoundHalfEven(static_cast<double>((qint64(X) - R.left()) * 100) / W) : 0;
    const int GY = H > 0 ? RoundHalfEven(static_cast<double>((qint64(Y) - R.top()) * 100) / H) : 0;
    return QPoint(GX, GY);
}

QPoint TMapViewMath::GridPosToImagePos(int X, int Y) const {
    const QRect R = BitmapRect();
    return QPoint(RoundHalfEven(static_cast<double>(X) * R.width() / 100),
                  RoundHalfEven(static_cast<double>(Y) * R.height() / 100));
}

QPointF TMapViewMath::ControlToPicture(const QPointF& P) const {
    if (FScale == 0) {
        return QPointF();
    }
    return (P - FOffset) / FScale;
}

QRectF TMapViewMath::PictureToControl(const QRectF& R) const {
    return QRectF(PictureToControl(R.topLeft()), PictureToControl(R.bottomRight()));
}
