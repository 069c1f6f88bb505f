#pragma once
// Scale and scrolling offset of the map view, kept apart from the widget so that zooming,
// panning, fitting and the percent grid can be checked without a window.
//
// Picture pixels map to control pixels as  control = offset + picture * scale.
// Every place that turns a computed value into whole pixels rounds half to even.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

class TMapViewMath {
public:
    // Factor of one zoom step.
    static constexpr double ZoomFactor = 1.1;

    // Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Values
    // beyond the range of int give its ends; NaN gives 0.
    static int RoundHalfEven(double Value);
    // A control coordinate in whole pixels: rounded as above and kept within +-PixelLimit, so
    // that sums and differences of coordinates never leave the range of int, however far the
    // view is zoomed (the zoom has no limit).
    static constexpr int PixelLimit = 1 << 28;
    static int ToPixel(double Value);

    double Scale() const { return FScale; }
    void SetScale(double Value) { FScale = Value; }
    QPointF Offset() const { return FOffset; }
    void SetOffset(const QPointF& Value) { FOffset = Value; }
    QSize PictureSize() const { return FPictureSize; }
    void SetPictureSize(const QSize& Value) { FPictureSize = Value; }
    QSize ViewportSize() const { return FViewportSize; }
    void SetViewportSize(const QSize& Value) { FViewportSize = Value; }

    // One zoom step; the picture point at the centre of the viewport stays there.
    void ZoomIn();
    void ZoomOut();
    // Shows the picture Dx, Dy control pixels further right and down (negative: left and up).
    void ScrollBy(double Dx, double Dy);
    // Step of the panning buttons for a control extent: extent / 100, rounded.
    static int MoveStep(int Extent);

    // Fits the picture rectangle (l, t, r, b) into the viewport (never zooming in) and centres it.
    void FocusRect(int Left, int Top, int Right, int Bottom);
    // Puts the picture point at the centre of the viewport.
    void CenterOn(const QPointF& PicturePoint);

    // The rectangle the picture occupies on the control, in whole pixels.
    QRect BitmapRect() const;
    // A control position in percent of the picture; outside the picture below 0 or above 100.
    // A picture without width or height gives 0 on that axis.
    QPoint MousePosToGrid(int X, int Y) const;
    // Percent of the picture as a distance in control pixels (without the picture's offset).
    QPoint GridPosToImagePos(int X, int Y) const;

    QPointF PictureToControl(const QPointF& P) const { return FOffset + P * FScale; }
    QPointF ControlToPicture(const QPointF& P) const;
    QRectF PictureToControl(const QRectF& R) const;

private:
    void ZoomAroundCenter(double NewScale);

    double FScale = 1.0;
    QPointF FOffset;
    QSize FPictureSize;
    QSize FViewportSize;
};
