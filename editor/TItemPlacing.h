#pragma once
// Placing map items with the mouse: a zone or sensor dragged from the objects tree onto the map
// view gets its rectangle on the map of the zone the view shows.
//
// - A sensor of a zone with a default sensor size follows the mouse at that size while it is
//   dragged over the map and lands where it is dropped.
// - A zone, a sensor dropped with Ctrl held, or a sensor of a zone without a default size is
//   drawn as a rectangle after the drop: every mouse move over the map spans it from the drop
//   point, the next mouse-down ends it. A sensor's rectangle then becomes the zone's default
//   sensor size (the zone asks before it replaces another one), and while it is drawn against a
//   default size its size shows on the sensor in multiples of that size.
//
// States: idle; dragging (an item taken from the objects tree); drawing (a rectangle after a
// drop). The view's events reach the matching routine here whatever the state; each routine
// does only what its state allows. Positions are in grid units: whole percent of the map picture.

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include "TServeItem.h"

class TZoneItem;

// What the placing needs of the map view.
class IPlacingView {
public:
    virtual ~IPlacingView() = default;
    // Whether the view exists (a frame without one places nothing).
    virtual bool Exists() const = 0;
    // A control position in grid units, rounded (below 0 or above 100 beyond the picture).
    virtual QPoint MousePosToGrid(int X, int Y) const = 0;
    // The zone whose map the view shows.
    virtual TZoneItem* OwnerZone() const = 0;
};

class TItemPlacing {
public:
    enum class TState { Idle, Dragging, Drawing };

    explicit TItemPlacing(IPlacingView* View) : FView(View) {}

    // A drag from the objects tree begins with the item of its selected node (a zone or a
    // sensor; anything else is ignored): the item blinks, and when the view shows another map
    // than the one the item lies on, the item's zone is brought into view. A view that shows
    // the item's map keeps its zoom and scroll: the map never moves under the mouse while the
    // item is dragged to it. From now on the view's drag-over moves sensors (DragOverAssigned).
    void StartDrag(TServeItem* Item);
    // Drag over the map: a sensor of a zone with a default size follows the mouse. Accepts the
    // drop everywhere on the view (true). Only the placing drag in progress moves anything.
    bool DragOver(int X, int Y);
    // The drag from the objects tree ends: on the map view (OnMap) at X, Y with Ctrl held or
    // not, or anywhere else. Selected: the item of the tree's selected node.
    void Drop(TServeItem* Selected, bool OnMap, bool Ctrl, int X, int Y);
    // Mouse moves and mouse-downs of the map view, while a rectangle is drawn.
    void MouseMove(int X, int Y);
    void MouseDown();

    TState State() const;
    TServeItem* Item() const { return FServItem.data(); }
    bool DrawingProcess() const { return FDrawingProcess; }
    QPoint FirstPoint() const { return FFirstPoint; }
    QPoint SecondPoint() const { return FSecondPoint; }
    // The view's mouse-down and mouse-move go to the placing (a rectangle is drawn).
    bool MapEventsAssigned() const { return FMapEventsAssigned; }
    // The view's drag-over is the placing's (from the first placing drag on).
    bool DragOverAssigned() const { return FDragOverAssigned; }
    // The size caption shown on the sensor: drawn at the last mouse move of the rectangle being
    // drawn (empty when none was, and once the drawing has ended).
    const QString& LastSizeCaption() const { return FLastCaption; }

    // The rectangle spanned by two grid points, its sides sorted and every side kept within 0
    // to 100 (cut at the edge, not shifted).
    static QRectF PlaceRect(const QPoint& A, const QPoint& B);
    // The rectangle's size in multiples of the default size D: "2.00 x 1.50".
    static QString SizeCaption(const QRectF& Rect, const QPointF& D);

private:
    // The zone whose map shows the items of Zone: Zone, or the nearest zone above it with a
    // picture.
    static TZoneItem* mapZoneOf(TZoneItem* Zone);
    QPointF defaultSize() const;
    void drawSizeCaption(TServeItem* Sensor, const QString& Caption);
    // Takes the size caption off the sensor it was drawn on (its own picture again).
    void clearSizeCaption();
    void clearMapEvents();

    IPlacingView* FView;
    QPointer<TServeItem> FServItem;
    bool FDrawingProcess = false;
    QPoint FFirstPoint;
    QPoint FSecondPoint;
    bool FMapEventsAssigned = false;
    bool FDragOverAssigned = false;
    // A placing drag is under way (between StartDrag and Drop).
    bool FDragInProgress = false;
    // The item's rectangle when the drag began and whether the drag moved it.
    QRectF FRectBeforeDrag;
    bool FMovedByDrag = false;
    QString FLastCaption;
    // The sensor whose picture shows the size caption.
    QPointer<TServeItem> FCaptionItem;
};
