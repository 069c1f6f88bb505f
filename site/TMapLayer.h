#pragma once
// One layer of a map view: a bitmap placed at a rectangle of the map picture. The site model
// draws into layers; the view (a widget, or a plain one in tests) renders them and passes mouse
// events on. Layers belong to their view: TMapViewHost::RemoveLayer and ClearLayers delete them at
// once, so holders keep a QPointer<TMapLayer>, which becomes null when the view drops the layer.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>

#include <functional>

class TMapViewHost;

// Bounds of the bitmaps the site model draws into layers: each side at most 32767 pixels, and at
// most Pixels in all. An item's layer may be as large as the largest map picture; a caption is
// held tighter.
constexpr qint64 MaxLayerSide = 32767;
constexpr qint64 MaxItemLayerPixels = 64LL * 1024 * 1024;
constexpr qint64 MaxCaptionPixels = 4LL * 1024 * 1024;
inline bool LayerBitmapAllowed(qint64 Width, qint64 Height, qint64 Pixels) {
    return Width > 0 && Height > 0 && Width <= MaxLayerSide && Height <= MaxLayerSide &&
           Width * Height <= Pixels;
}

// How a layer's bitmap is combined with what lies beneath it.
enum class TLayerDrawMode {
    Opaque,      // every pixel drawn as it is, alpha ignored
    Blend,       // per-pixel alpha, multiplied by MasterAlpha / 255
    Transparent, // pixels equal to TransparentColor (all 32 bits) left out, others opaque
};

class TMapLayer : public QObject {
    Q_OBJECT
public:
    using TMouseMoveEvent = std::function<void(TMapLayer* Sender, int X, int Y)>;
    using TMouseDownEvent = std::function<void(TMapLayer* Sender, Qt::MouseButton Button, int X, int Y)>;

    // Made by TMapViewHost::AddLayer only.
    explicit TMapLayer(TMapViewHost* View);
    ~TMapLayer() override;

    TMapViewHost* View() const { return FView; }

    // The place of the layer in pixels of the map picture (it moves and scales with the view).
    QRectF Location() const { return FLocation; }
    void SetLocation(const QRectF& R);

    // The layer's pixels, QImage::Format_ARGB32. Change it with SetBitmap or through
    // BeginUpdate()/Bitmap()/EndUpdate(); the view is told once at the end.
    const QImage& Bitmap() const { return FBitmap; }
    QImage& BeginUpdate();
    void EndUpdate();
    void SetBitmap(const QImage& Image);

    TLayerDrawMode DrawMode() const { return FDrawMode; }
    int MasterAlpha() const { return FMasterAlpha; }
    QRgb TransparentColor() const { return FTransparentColor; }
    void SetDrawMode(TLayerDrawMode Mode, int MasterAlpha = 255, QRgb TransparentColor = 0);

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    void BringToFront();
    // Tells the view the layer must be redrawn.
    void Changed();

    // The layer's rectangle on the control (view coordinates, after zoom and scroll).
    QRect ScreenRect() const;
    // True when the control point lies on the layer (its screen rectangle).
    bool HitTest(int X, int Y) const;

    // Mouse handlers; the view calls them with control coordinates. The layer that took a
    // mouse-down becomes the view's mouse listener until the button is released.
    TMouseMoveEvent OnMouseMove;
    TMouseDownEvent OnMouseDown;

    // Called by the view when it removes the layer, before it is deleted.
    void Detach() { FView = nullptr; }

private:
    TMapViewHost* FView;
    QRectF FLocation;
    QImage FBitmap;
    TLayerDrawMode FDrawMode = TLayerDrawMode::Opaque;
    int FMasterAlpha = 255;
    QRgb FTransparentColor = 0;
    bool FVisible = true;
    int FUpdating = 0;
};
