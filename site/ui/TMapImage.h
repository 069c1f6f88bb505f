#pragma once
// The map view: one zone's map picture with the layers of its sub-zones and sensors drawn over
// it. The zones put the picture and the layers in through TMapViewHost; the view adds zooming
// in steps of 1.1, panning by dragging with the left button and by buttons in steps of 1 %,
// fitting a rectangle into view, mouse positions in percent of the picture and the notification
// of the zone on view (TMapViewHost::OnZoneChanged).
//
// Rendering: a scene as large as the viewport holds one root item carrying the view's scale and
// scrolling offset (from TMapViewMath), with the picture and one item per layer below it. Mouse
// events are routed to the layers here, the topmost visible layer under the mouse first; the
// layer that takes a mouse-down keeps the mouse until the button is released.

#include "TDesignState.h"
#include "TMapViewHost.h"
#include "TMapViewMath.h"

#include <QGraphicsView>
#include <QHash>
#include <QRectF>

#include <functional>

class QGraphicsScene;
class QGraphicsPixmapItem;
class QGraphicsItem;
class TMapLayerItem;

class TMapImage : public QGraphicsView, public TMapViewHost {
    Q_OBJECT
public:
    // State of a drag over the view, as the drag-over handler sees it.
    enum class TDragState { Enter, Leave, Move };

    using TMouseEvent = std::function<void(TMapImage* Sender, Qt::MouseButton Button,
                                           Qt::KeyboardModifiers Shift, int X, int Y, TMapLayer* Layer)>;
    using TMouseMoveEvent =
        std::function<void(TMapImage* Sender, Qt::KeyboardModifiers Shift, int X, int Y, TMapLayer* Layer)>;
    // Returns whether a drop from Source would be accepted at (X, Y).
    using TDragOverEvent =
        std::function<bool(TMapImage* Sender, QObject* Source, int X, int Y, TDragState State)>;
    using TDragDropEvent = std::function<void(TMapImage* Sender, QObject* Source, int X, int Y)>;

    explicit TMapImage(QWidget* AParent);
    ~TMapImage() override;

    // --- zoom and pan ----------------------------------------------------------------------
    void ZoomIn();
    void ZoomOut();
    void MapIn() { ZoomIn(); }
    void MapOut() { ZoomOut(); }
    // One percent of the control's width or height, rounded half to even.
    void MoveLeft();
    void MoveRight();
    void MoveTop();
    void MoveBottom();
    // Shows the picture Dx, Dy pixels further right and down.
    void ScrollBy(int Dx, int Dy);

    // --- TMapViewHost ----------------------------------------------------------------------
    void FocusRect(int Left, int Top, int Right, int Bottom) override;
    QRect LayerScreenRect(const TMapLayer* Layer) const override;
    void Invalidate() override;
    void BringParentWindowToFront() override;

    // --- positions -------------------------------------------------------------------------
    // A control position in percent of the picture (below 0 or above 100 outside it).
    QPoint MousePosToGrid(int X, int Y) const { return FMath.MousePosToGrid(X, Y); }
    // Percent of the picture as a distance in control pixels.
    QPoint GridPosToImagePos(int X, int Y) const { return FMath.GridPosToImagePos(X, Y); }
    // The rectangle the picture occupies on the control.
    QRect BitmapRect() const { return FMath.BitmapRect(); }
    QPointF Offset() const { return FMath.Offset(); }
    const TMapViewMath& ViewMath() const { return FMath; }

    // The topmost visible layer under a control position, or null.
    TMapLayer* LayerAt(int X, int Y) const;

    // --- state -----------------------------------------------------------------------------
    TDesignState DesignState() const { return FDesignState; }
    int ActionX() const { return FactionX; }
    int ActionY() const { return FactionY; }
    bool IsDragging() const { return MouseButtonDrag; }

    // The view's own events (assignable at any time, also while a handler runs).
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    // Hooks of TMapViewHost.
    void PictureChanged() override;
    void LayerAdded(TMapLayer* Layer) override;
    void LayerRemoved(TMapLayer* Layer) override;
    void LayerChanged(TMapLayer* Layer) override;
    void LayerOrderChanged() override;
    void ScaleChanged() override;

    // Widget events.
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;
    void scrollContentsBy(int, int) override {}

private:
    void SyncViewportSize();
    void HandleMouseDown(QMouseEvent* Event);
    void EndDrag();
    // Puts the scale and the offset of FMath on the root item and repaints.
    void ApplyTransform();
    // Stores FMath's scale as the view's scale (TMapViewHost) after a zoom.
    void SyncScale();

    TDesignState FDesignState = dsNone;
    int FactionX = 0;
    int FactionY = 0;
    bool MouseButtonDrag = false;

    TMapViewMath FMath;
    QGraphicsScene* FScene = nullptr;
    QGraphicsItem* FRoot = nullptr;
    QGraphicsPixmapItem* FPictureItem = nullptr;
    QHash<const TMapLayer*, TMapLayerItem*> FLayerItems;
};
