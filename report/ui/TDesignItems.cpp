/*
 * Qt graphics items for a report designer, where band items draw a caption strip above a white
 * body and own their text items as child items. Positions and sizes are kept in millimetres in the
 * template structures and shown in scene pixels through DesignDotsPerMm. Drags and resizes snap to
 * DesignGridMm and are kept inside the band. A text item reports its edits with Changed on mouse
 * release, and a band reports a height drag with Resized. TDesignBandItem::Band() rebuilds a
 * TReportBand from the current child items.
 */
#include "TDesignItems.h"

#include "TReportRenderer.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {
// Grip and edge sizes are in scene pixels, not millimetres, so they do not scale with the page.
constexpr double GripPx = 7;
constexpr double EdgePx = 4;
constexpr double k = DesignDotsPerMm;

double Px(double Mm) {
    return Mm * k;
}
double Mm(double Px) {
    return Px / k;
}
} // namespace

double SnapToDesignGrid(double Value) {
    return std::round(Value / DesignGridMm) * DesignGridMm;
}

// ---------------------------------------------------------------------------------------------
// Text objects

TDesignTextItem::TDesignTextItem(const TReportText& Text, TDesignBandItem* Band)
    : QGraphicsObject(Band), FText(Text) {
    // ItemSendsGeometryChanges is required, or itemChange would never see the position changes
    // that snapping relies on.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges | ItemIsFocusable);
    setAcceptHoverEvents(true);
    setPos(Px(FText.Left), Px(FText.Top));
}

TDesignBandItem* TDesignTextItem::Band() const {
    return qobject_cast<TDesignBandItem*>(parentObject());
}

// FDragging is false here, so itemChange neither snaps nor clamps this setPos;
// prepareGeometryChange must come before the size changes so the scene drops the old bounds.
void TDesignTextItem::SetText(const TReportText& Text) {
    prepareGeometryChange();
    FText = Text;
    setPos(Px(FText.Left), Px(FText.Top));
    update();
    emit Changed();
}

QRectF TDesignTextItem::bodyRect() const {
    return QRectF(0, 0, Px(FText.Width), Px(FText.Height));
}

QRectF TDesignTextItem::GripRect() const {
    const QRectF b = bodyRect();
    return QRectF(b.right() - GripPx / 2, b.bottom() - GripPx / 2, GripPx, GripPx);
}

// The grip reaches half its size past the body corner, and the extra pixel covers the cosmetic
// outline pen.
QRectF TDesignTextItem::boundingRect() const {
    return bodyRect().united(GripRect()).adjusted(-1, -1, 1, 1);
}

// The grip is hit-testable only while selected, matching what paint draws.
QPainterPath TDesignTextItem::shape() const {
    QPainterPath path;
    path.addRect(bodyRect());
    if (isSelected())
        path.addRect(GripRect());
    return path;
}

void TDesignTextItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Point sizes are meant for 96 dots per inch, the scale of the scene.
    QFont font = ReportFont(FText.Font);
    // Scales the point size by 96/dpi; at 192 dpi a 10 pt font is set to 5 pt, so the text keeps
    // its scene size.
    const int dpi = Painter->device() ? Painter->device()->logicalDpiY() : 96;
    if (dpi > 0)
        font.setPointSizeF(FText.Font.Size * 96.0 / dpi);
    // save/restore keeps the renderer's pen, brush and font from leaking into the outline drawn
    // below.
    Painter->save();
    PaintReportText(*Painter, bodyRect(), FText, font, FText.Text, k);
    Painter->restore();
    // The outline shows where the object is, also without a frame.
    QPen outline(isSelected() ? QColor(0, 120, 215) : QColor(170, 170, 170));
    outline.setStyle(isSelected() ? Qt::SolidLine : Qt::DotLine);
    outline.setCosmetic(true);
    Painter->setPen(outline);
    Painter->setBrush(Qt::NoBrush);
    Painter->drawRect(bodyRect());
    if (isSelected()) {
        Painter->setBrush(QColor(0, 120, 215));
        Painter->drawRect(GripRect());
    }
}

QVariant TDesignTextItem::itemChange(GraphicsItemChange Change, const QVariant& Value) {
    // Only a drag snaps and moves the object; a place set from the template stays exact.
    if (Change == ItemPositionChange && FDragging) {
        // Snap to the grid; keep the object inside the printable width.
        QPointF p = Value.toPointF();
        // Top is not clamped here; the vertical clamp waits for dropOnBand, which knows the target
        // band.
        double left = SnapToDesignGrid(Mm(p.x()));
        double top = SnapToDesignGrid(Mm(p.y()));
        if (const TDesignBandItem* band = Band())
            left = std::clamp(left, 0.0, std::max(0.0, band->WidthMm() - FText.Width));
        else
            left = std::max(0.0, left);
        return QPointF(Px(left), Px(top));
    }
    if (Change == ItemPositionHasChanged && FDragging) {
        const QPointF p = Value.toPointF();
        // Copies the already snapped position back into the template; snapping again only absorbs
        // the pixel-to-mm rounding.
        FText.Left = SnapToDesignGrid(Mm(p.x()));
        FText.Top = SnapToDesignGrid(Mm(p.y()));
        FMoved = true;
    }
    if (Change == ItemSelectedHasChanged)
        update();
    return QGraphicsObject::itemChange(Change, Value);
}

void TDesignTextItem::mousePressEvent(QGraphicsSceneMouseEvent* Event) {
    // Any press starts a drag, so base-class moves go through the snapping in itemChange; FMoved
    // tells release whether anything changed.
    FMoved = false;
    FDragging = true;
    if (Event->button() == Qt::LeftButton && isSelected() && GripRect().contains(Event->pos())) {
        FResizing = true;
        // Keeps the distance from the press point to the corner, so the corner does not jump to
        // the pointer.
        FGrabOffset = Event->pos() - bodyRect().bottomRight();
        Event->accept();
        return;
    }
    QGraphicsObject::mousePressEvent(Event);
}

void TDesignTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* Event) {
    if (!FResizing) {
        QGraphicsObject::mouseMoveEvent(Event);
        return;
    }
    const QPointF corner = Event->pos() - FGrabOffset;
    double width = std::max(DesignMinTextMm, SnapToDesignGrid(Mm(corner.x())));
    double height = std::max(DesignMinTextMm, SnapToDesignGrid(Mm(corner.y())));
    if (const TDesignBandItem* band = Band()) {
        // Caps the size at the room left in the band from Left/Top, but never below
        // DesignMinTextMm.
        width = std::min(width, std::max(DesignMinTextMm, band->WidthMm() - FText.Left));
        height = std::min(height, std::max(DesignMinTextMm, band->HeightMm() - FText.Top));
    }
    // Geometry changes only when the snapped size changes, not on every mouse move.
    if (width != FText.Width || height != FText.Height) {
        prepareGeometryChange();
        FText.Width = width;
        FText.Height = height;
        FMoved = true;
        update();
    }
}

void TDesignTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) {
    FDragging = false;
    // A resize ends without dropOnBand, because the object stays in its band.
    if (FResizing) {
        FResizing = false;
        if (FMoved)
            emit Changed();
        return;
    }
    QGraphicsObject::mouseReleaseEvent(Event);
    // Changed is emitted only after a real move, so a click that just selects emits nothing.
    if (FMoved) {
        dropOnBand();
        emit Changed();
    }
}

void TDesignTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent* Event) {
    setCursor(isSelected() && GripRect().contains(Event->pos()) ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    QGraphicsObject::hoverMoveEvent(Event);
}

// A dragged object belongs to the band under its centre, and is kept inside that band.
void TDesignTextItem::dropOnBand() {
    TDesignBandItem* target = Band();
    if (scene()) {
        const QPointF centre = mapToScene(bodyRect().center());
        // items() lists topmost first; the first band whose body, not caption, holds the centre
        // wins, otherwise the object stays in its band.
        for (QGraphicsItem* item : scene()->items(centre)) {
            auto* band = qobject_cast<TDesignBandItem*>(item->toGraphicsObject());
            if (band && band->BodyRect().contains(band->mapFromScene(centre))) {
                target = band;
                break;
            }
        }
    }
    if (!target)
        return;
    // Makes the setPos calls below go through snapping and clamping and update FText.Left/Top in
    // itemChange.
    FDragging = true; // the place below snaps like a drag
    if (target != Band()) {
        const QPointF at = scenePos();
        // setParentItem keeps pos() relative to the new parent, so the position is mapped again to
        // keep the same scene place.
        setParentItem(target);
        setPos(target->mapFromScene(at));
    }
    // The object is kept vertically inside the target band; if it is taller than the band, top
    // becomes 0.
    const double maxTop = std::max(0.0, target->HeightMm() - FText.Height);
    const double top = std::clamp(FText.Top, 0.0, maxTop);
    if (top != FText.Top)
        setPos(Px(FText.Left), Px(top));
    FDragging = false;
}

// ---------------------------------------------------------------------------------------------
// Bands

TDesignBandItem::TDesignBandItem(const TReportBand& Band, double WidthMm) : FBand(Band), FWidthMm(WidthMm) {
    // Texts live as child items while designing, and Band() rebuilds the list from them.
    FBand.Texts.clear();
    setFlags(ItemIsSelectable);
    setAcceptHoverEvents(true);
    for (const TReportText& t : Band.Texts)
        new TDesignTextItem(t, this);
}

QString TDesignBandItem::Caption() const {
    QString caption = ReportBandTypeName(FBand.Type);
    if (FBand.Type == TReportBandType::MasterData)
        caption += QStringLiteral(": ") + FBand.DataSet;
    return caption;
}

void TDesignBandItem::SetHeightMm(double Value) {
    prepareGeometryChange();
    FBand.Height = Value;
    update();
}

void TDesignBandItem::SetWidthMm(double Value) {
    prepareGeometryChange();
    FWidthMm = Value;
    update();
}

QRectF TDesignBandItem::BodyRect() const {
    return QRectF(0, 0, Px(FWidthMm), Px(FBand.Height));
}

QRectF TDesignBandItem::EdgeRect() const {
    // A strip from one pixel above the bottom edge to EdgePx below it, grabbed to change the
    // height.
    return QRectF(0, Px(FBand.Height) - 1, Px(FWidthMm), EdgePx + 1);
}

QRectF TDesignBandItem::boundingRect() const {
    // Covers the caption at negative y above the body and the edge strip below it.
    return QRectF(0, -DesignCaptionHeight, Px(FWidthMm), DesignCaptionHeight + Px(FBand.Height) + EdgePx);
}

void TDesignBandItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF caption(0, -DesignCaptionHeight, Px(FWidthMm), DesignCaptionHeight);
    Painter->fillRect(caption, isSelected() ? QColor(190, 215, 245) : QColor(225, 228, 235));
    Painter->setPen(QColor(60, 60, 60));
    QFont font = Painter->font();
    font.setPixelSize(11);
    Painter->setFont(font);
    Painter->drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption());
    Painter->fillRect(BodyRect(), Qt::white);
    QPen edge(QColor(150, 150, 150));
    edge.setStyle(Qt::DashLine);
    edge.setCosmetic(true);
    Painter->setPen(edge);
    Painter->drawRect(BodyRect());
}

TReportBand TDesignBandItem::Band() const {
    TReportBand band = FBand;
    // Texts come back in childItems order, which need not be the order they were loaded in.
    for (const TDesignTextItem* t : TextItems())
        band.Texts.append(t->Text());
    return band;
}

QList<TDesignTextItem*> TDesignBandItem::TextItems() const {
    QList<TDesignTextItem*> items;
    for (QGraphicsItem* child : childItems())
        if (auto* t = qobject_cast<TDesignTextItem*>(child->toGraphicsObject()))
            items << t;
    return items;
}

// Lowest text bottom, or 0 with no texts; a band height drag never goes above it.
double TDesignBandItem::ContentBottomMm() const {
    double bottom = 0;
    for (const TDesignTextItem* t : TextItems())
        bottom = std::max(bottom, t->Text().Top + t->Text().Height);
    return bottom;
}

bool TDesignBandItem::onBottomEdge(const QPointF& Pos) const {
    return EdgeRect().contains(Pos);
}

void TDesignBandItem::mousePressEvent(QGraphicsSceneMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && onBottomEdge(Event->pos())) {
        FResizing = true;
        // Keeps the press offset from the edge so the height does not jump when the drag begins.
        FGrabOffset = Event->pos().y() - Px(FBand.Height);
        Event->accept();
        return;
    }
    QGraphicsObject::mousePressEvent(Event);
}

void TDesignBandItem::mouseMoveEvent(QGraphicsSceneMouseEvent* Event) {
    if (!FResizing) {
        QGraphicsObject::mouseMoveEvent(Event);
        return;
    }
    const double height =
        std::max({DesignMinTextMm, ContentBottomMm(), SnapToDesignGrid(Mm(Event->pos().y() - FGrabOffset))});
    if (height != FBand.Height)
        SetHeightMm(height);
}

void TDesignBandItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) {
    if (FResizing) {
        FResizing = false;
        // Resized is emitted after every edge drag, even when the height ended unchanged.
        emit Resized();
        return;
    }
    QGraphicsObject::mouseReleaseEvent(Event);
}

void TDesignBandItem::hoverMoveEvent(QGraphicsSceneHoverEvent* Event) {
    setCursor(onBottomEdge(Event->pos()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    QGraphicsObject::hoverMoveEvent(Event);
}
