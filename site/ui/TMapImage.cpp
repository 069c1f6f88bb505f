#include "TMapImage.h"

#include "TMapLayerItem.h"
#include "WindowFront.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The item that carries the view's scale and offset; it draws nothing itself.
class TRootItem : public QGraphicsItem {
public:
    TRootItem() { setFlag(QGraphicsItem::ItemHasNoContents); }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

QPoint EventPos(const QMouseEvent* Event) {
    return Event->position().toPoint();
}

} // namespace

TMapImage::TMapImage(QWidget* AParent) : QGraphicsView(AParent) {
    FScene = new QGraphicsScene(this);
    FScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    FRoot = new TRootItem();
    FScene->addItem(FRoot);
    FPictureItem = new QGraphicsPixmapItem(FRoot);
    FPictureItem->setTransformationMode(Qt::FastTransformation);
    FPictureItem->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    FPictureItem->setZValue(-1);
    setScene(FScene);

    // The scene always covers the viewport exactly, so scene and control coordinates agree and
    // the view's own scrolling never moves anything.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setInteractive(false);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    setBackgroundBrush(BackgroundColor());

    SyncViewportSize();
    FScene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    ApplyTransform();
}

TMapImage::~TMapImage() {
    // The layers are freed by TMapViewHost after this; their scene items must not outlive the
    // layer map.
    FLayerItems.clear();
}

// --- zoom and pan -------------------------------------------------------------------------------

void TMapImage::SyncViewportSize() {
    // Without frame and scroll bars the viewport covers the control. The control's size is
    // current even while it is hidden, when the viewport's own size waits for the first show.
    FMath.SetViewportSize(size());
}

void TMapImage::ZoomIn() {
    SyncViewportSize();
    FMath.ZoomIn();
    SyncScale();
}

void TMapImage::ZoomOut() {
    SyncViewportSize();
    FMath.ZoomOut();
    SyncScale();
}

void TMapImage::SyncScale() {
    // Stores the scale in the host; ScaleChanged applies the transform.
    TMapViewHost::SetScale(FMath.Scale());
}

void TMapImage::MoveLeft() {
    ScrollBy(-TMapViewMath::MoveStep(width()), 0);
}

void TMapImage::MoveRight() {
    ScrollBy(TMapViewMath::MoveStep(width()), 0);
}

void TMapImage::MoveTop() {
    ScrollBy(0, -TMapViewMath::MoveStep(height()));
}

void TMapImage::MoveBottom() {
    ScrollBy(0, TMapViewMath::MoveStep(height()));
}

void TMapImage::ScrollBy(int Dx, int Dy) {
    FMath.ScrollBy(Dx, Dy);
    ApplyTransform();
}

void TMapImage::ApplyTransform() {
    const double S = FMath.Scale();
    const QPointF O = FMath.Offset();
    FRoot->setTransform(QTransform(S, 0, 0, S, O.x(), O.y()));
    viewport()->update();
}

// --- TMapViewHost ------------------------------------------------------------------------------

void TMapImage::FocusRect(int Left, int Top, int Right, int Bottom) {
    SyncViewportSize();
    FMath.FocusRect(Left, Top, Right, Bottom);
    SyncScale();
    ApplyTransform();
}

QRect TMapImage::LayerScreenRect(const TMapLayer* Layer) const {
    if (!Layer) {
        return QRect();
    }
    const QRectF R = FMath.PictureToControl(Layer->Location());
    const int L = TMapViewMath::ToPixel(R.left());
    const int T = TMapViewMath::ToPixel(R.top());
    const int Rt = TMapViewMath::ToPixel(R.right());
    const int B = TMapViewMath::ToPixel(R.bottom());
    return QRect(L, T, Rt - L, B - T);
}

void TMapImage::Invalidate() {
    viewport()->update();
}

void TMapImage::BringParentWindowToFront() {
    QWidget* W = window();
    if (!W) {
        return;
    }
    if (W->isMinimized()) {
        RestoreMinimizedWindow(W);
    } else if (W->isActiveWindow()) {
        return; // in front already (every alarm of a storm asks)
    }
    W->raise();
    W->activateWindow();
}

TMapLayer* TMapImage::LayerAt(int X, int Y) const {
    const QList<TMapLayer*>& All = Layers();
    for (auto It = All.crbegin(); It != All.crend(); ++It) {
        if ((*It)->Visible() && (*It)->HitTest(X, Y)) {
            return *It;
        }
    }
    return nullptr;
}

// --- hooks ---------------------------------------------------------------------------------

void TMapImage::PictureChanged() {
    const QImage& P = Picture();
    FPictureItem->setPixmap(P.isNull() ? QPixmap() : QPixmap::fromImage(P));
    FMath.SetPictureSize(P.size());
    setBackgroundBrush(BackgroundColor());
    viewport()->update();
}

void TMapImage::LayerAdded(TMapLayer* Layer) {
    auto* Item = new TMapLayerItem(Layer, FRoot);
    // Above the layer before it (layers are added at the front of the stack).
    const QList<TMapLayer*>& All = Layers();
    const qsizetype At = All.indexOf(Layer);
    qreal Z = static_cast<qreal>(At);
    if (At > 0)
        if (TMapLayerItem* Below = FLayerItems.value(All[At - 1]))
            Z = std::max(Z, Below->zValue() + 1);
    Item->setZValue(Z);
    FLayerItems.insert(Layer, Item);
}

void TMapImage::LayerRemoved(TMapLayer* Layer) {
    if (TMapLayerItem* Item = FLayerItems.take(Layer)) {
        delete Item;
    }
}

void TMapImage::LayerChanged(TMapLayer* Layer) {
    if (TMapLayerItem* Item = FLayerItems.value(Layer)) {
        Item->Refresh();
    }
}

void TMapImage::LayerOrderChanged() {
    // Stacking values that keep the layers' order while changing as few items as possible: a
    // layer brought to the front gets a value above the rest and the others keep theirs (an item
    // whose value changes is redrawn, and an alarm brings a layer to the front for every change).
    const QList<TMapLayer*>& All = Layers();
    qreal Last = -1;
    for (TMapLayer* Layer : All) {
        if (TMapLayerItem* Item = FLayerItems.value(Layer)) {
            if (Item->zValue() <= Last)
                Item->setZValue(Last + 1);
            Last = Item->zValue();
        }
    }
}

void TMapImage::ScaleChanged() {
    FMath.SetScale(Scale());
    ApplyTransform();
}

// --- mouse ---------------------------------------------------------------------------------

void TMapImage::HandleMouseDown(QMouseEvent* Event) {
    const QPoint P = EventPos(Event);
    FactionX = P.x();
    FactionY = P.y();
    if (Event->button() == Qt::LeftButton) {
        MouseButtonDrag = true;
        viewport()->setCursor(Qt::PointingHandCursor);
    }
    // The layer under the mouse (or the one holding the mouse) takes the mouse-down and keeps
    // the mouse until the button is released. Handlers may remove layers: hold them weakly.
    QPointer<TMapLayer> Layer = MouseListener();
    if (!Layer) {
        Layer = LayerAt(P.x(), P.y());
    }
    if (Layer != MouseListener()) {
        SetMouseListener(Layer);
    }
    if (Layer && Layer->OnMouseDown) {
        const TMapLayer::TMouseDownEvent Handler = Layer->OnMouseDown;
        Handler(Layer, Event->button(), P.x(), P.y());
    }
    if (OnMouseDown) {
        const TMouseEvent Handler = OnMouseDown;
        Handler(this, Event->button(), Event->modifiers(), P.x(), P.y(), Layer.data());
    }
    Event->accept();
}

void TMapImage::mousePressEvent(QMouseEvent* Event) {
    HandleMouseDown(Event);
}

// The second press of a double click is an ordinary mouse-down; no double-click event exists.
void TMapImage::mouseDoubleClickEvent(QMouseEvent* Event) {
    HandleMouseDown(Event);
}

void TMapImage::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint P = EventPos(Event);
    if (MouseButtonDrag) {
        ScrollBy(FactionX - P.x(), FactionY - P.y());
        FactionX = P.x();
        FactionY = P.y();
    }
    QPointer<TMapLayer> Layer = MouseListener();
    if (!Layer) {
        Layer = LayerAt(P.x(), P.y());
    }
    if (Layer && Layer->OnMouseMove) {
        const TMapLayer::TMouseMoveEvent Handler = Layer->OnMouseMove;
        Handler(Layer, P.x(), P.y());
    }
    if (OnMouseMove) {
        const TMouseMoveEvent Handler = OnMouseMove;
        Handler(this, Event->modifiers(), P.x(), P.y(), Layer.data());
    }
    Event->accept();
}

void TMapImage::mouseReleaseEvent(QMouseEvent* Event) {
    const QPoint P = EventPos(Event);
    EndDrag();
    QPointer<TMapLayer> Layer = MouseListener();
    if (!Layer) {
        Layer = LayerAt(P.x(), P.y());
    }
    SetMouseListener(nullptr);
    if (OnMouseUp) {
        const TMouseEvent Handler = OnMouseUp;
        Handler(this, Event->button(), Event->modifiers(), P.x(), P.y(), Layer.data());
    }
    Event->accept();
}

void TMapImage::EndDrag() {
    MouseButtonDrag = false;
    viewport()->unsetCursor();
}

bool TMapImage::viewportEvent(QEvent* Event) {
    if (Event->type() == QEvent::Leave) {
        EndDrag();
    }
    return QGraphicsView::viewportEvent(Event);
}

void TMapImage::wheelEvent(QWheelEvent* Event) {
    // One zoom step per wheel message, whatever its size: away from the user zooms out.
    const int Delta = Event->angleDelta().y();
    if (Delta == 0) {
        Event->ignore();
        return;
    }
    if (Delta > 0) {
        ZoomOut();
    } else {
        ZoomIn();
    }
    Event->accept();
}

void TMapImage::resizeEvent(QResizeEvent* Event) {
    QGraphicsView::resizeEvent(Event);
    SyncViewportSize();
    FScene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    ApplyTransform();
}

// --- drag and drop ---------------------------------------------------------------------------

void TMapImage::dragEnterEvent(QDragEnterEvent* Event) {
    const QPoint P = Event->position().toPoint();
    if (OnDragOver && OnDragOver(this, Event->source(), P.x(), P.y(), TDragState::Enter)) {
        Event->acceptProposedAction();
    } else {
        Event->ignore();
    }
}

void TMapImage::dragMoveEvent(QDragMoveEvent* Event) {
    const QPoint P = Event->position().toPoint();
    if (OnDragOver && OnDragOver(this, Event->source(), P.x(), P.y(), TDragState::Move)) {
        Event->acceptProposedAction();
    } else {
        Event->ignore();
    }
}

void TMapImage::dragLeaveEvent(QDragLeaveEvent* Event) {
    if (OnDragOver) {
        const QPoint P = viewport()->mapFromGlobal(QCursor::pos());
        OnDragOver(this, nullptr, P.x(), P.y(), TDragState::Leave);
    }
    Event->accept();
}

void TMapImage::dropEvent(QDropEvent* Event) {
    const QPoint P = Event->position().toPoint();
    if (OnDragDrop) {
        const TDragDropEvent Handler = OnDragDrop;
        Handler(this, Event->source(), P.x(), P.y());
    }
    Event->acceptProposedAction();
}
