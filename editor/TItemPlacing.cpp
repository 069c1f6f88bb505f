#include "TItemPlacing.h"

#include "SchemeFormat.h"
#include "TMapLayer.h"
#include "TServeItem.h"
#include "TZoneItem.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Layer pictures are drawn at 96 dots per inch, as the items draw their captions.
constexpr int DotsPerMeter96 = 3780;

double withinMap(double Value) {
    return std::clamp(Value, 0.0, 100.0);
}

} // namespace

QRectF TItemPlacing::PlaceRect(const QPoint& A, const QPoint& B) {
    const double left = std::min(A.x(), B.x());
    const double right = std::max(A.x(), B.x());
    const double top = std::min(A.y(), B.y());
    const double bottom = std::max(A.y(), B.y());
    // Every side stays on the map: a rectangle spanned wholly beyond an edge lies on the edge
    // instead of turning inside out.
    return QRectF(QPointF(withinMap(left), withinMap(top)), QPointF(withinMap(right), withinMap(bottom)));
}

QString TItemPlacing::SizeCaption(const QRectF& Rect, const QPointF& D) {
    return QString::asprintf("%.2f x %.2f", Rect.width() / D.x(), Rect.height() / D.y());
}

TItemPlacing::TState TItemPlacing::State() const {
    if (FMapEventsAssigned && FDrawingProcess)
        return TState::Drawing;
    return FServItem ? TState::Dragging : TState::Idle;
}

QPointF TItemPlacing::defaultSize() const {
    TZoneItem* owner = FView ? FView->OwnerZone() : nullptr;
    return owner ? owner->ImageSize() : QPointF();
}

void TItemPlacing::StartDrag(TServeItem* Item) {
    if (!Item)
        return;
    // A drag that ended elsewhere may have left its item set; the new drag takes over.
    FServItem = Item;
    FDragOverAssigned = true;
    FDragInProgress = true;
    FMovedByDrag = false;
    FRectBeforeDrag = Item->FRect;
    if (TZoneItem* zone = Item->ParentZone()) {
        // The map does not move under a drag: when it shows the map the item lies on, it stays
        // as the installer left it (a zone without a picture of its own would be zoomed to). Only
        // another zone's map gives way to the item's.
        if (!FView || FView->OwnerZone() != mapZoneOf(zone))
            zone->SwitchToMe();
    }
    Item->Blink();
}

TZoneItem* TItemPlacing::mapZoneOf(TZoneItem* Zone) {
    // A zone without a picture of its own is shown on the map of the nearest zone above it that
    // has one (the depth of the zone tree is bounded when it is read).
    while (Zone && Zone->MapFileName().trimmed().isEmpty() && Zone->ParentZone())
        Zone = Zone->ParentZone();
    return Zone;
}

bool TItemPlacing::DragOver(int X, int Y) {
    TServeItem* item = FServItem.data();
    const QPointF d = defaultSize();
    if (!FDragInProgress || !item || item->IsZone() || !(d.x() > 0 && d.y() > 0) || !FView)
        return true;
    FFirstPoint = FView->MousePosToGrid(X, Y);
    FSecondPoint = FFirstPoint + QPoint(RoundHalfEvenInt(d.x()), RoundHalfEvenInt(d.y()));
    item->setRectPlace(PlaceRect(FFirstPoint, FSecondPoint));
    FMovedByDrag = true;
    return true;
}

void TItemPlacing::Drop(TServeItem* Selected, bool OnMap, bool Ctrl, int X, int Y) {
    const bool wasDragging = FDragInProgress;
    FDragInProgress = false;
    if (!Selected || !OnMap || !FView || !FView->Exists()) {
        // The drag ended off the map: the item goes back to the place its element holds, so the
        // map never shows a place the scheme does not.
        if (wasDragging && FMovedByDrag && FServItem)
            FServItem->setRectPlace(FRectBeforeDrag);
        FMovedByDrag = false;
        return;
    }
    FMovedByDrag = false;
    const QPointF d = defaultSize();
    if (Ctrl || d.x() == 0 || d.y() == 0 || Selected->IsZone()) {
        clearSizeCaption();
        FDrawingProcess = true;
        FFirstPoint = FView->MousePosToGrid(X, Y);
        FServItem = Selected;
        FMapEventsAssigned = true;
        return;
    }
    if (TServeItem* item = FServItem.data()) {
        FDrawingProcess = false;
        item->savePlace();
    }
    clearMapEvents();
}

void TItemPlacing::MouseMove(int X, int Y) {
    TServeItem* item = FServItem.data();
    if (!FMapEventsAssigned || !item || !FView)
        return;
    FSecondPoint = FView->MousePosToGrid(X, Y);
    const QRectF rect = PlaceRect(FFirstPoint, FSecondPoint);
    item->setRectPlace(rect);
    const QPointF d = defaultSize();
    if (!item->IsZone() && d.x() > 0 && d.y() > 0) {
        FLastCaption = SizeCaption(rect, d);
        drawSizeCaption(item, FLastCaption);
    } else {
        clearSizeCaption();
    }
}

void TItemPlacing::MouseDown() {
    if (!FMapEventsAssigned)
        return;
    TServeItem* item = FServItem.data();
    if (FDrawingProcess && item) {
        FDrawingProcess = false;
        item->savePlace();
        if (!item->IsZone()) {
            if (TZoneItem* owner = FView ? FView->OwnerZone() : nullptr)
                owner->SetImageSize(QPointF(item->FRect.width(), item->FRect.height()));
        }
    }
    clearMapEvents();
}

void TItemPlacing::clearMapEvents() {
    // The size caption belongs to the rectangle being drawn: it goes when the drawing ends,
    // whatever the answer to the default size question was.
    clearSizeCaption();
    FMapEventsAssigned = false;
    FDrawingProcess = false;
    FServItem = nullptr;
}

void TItemPlacing::clearSizeCaption() {
    FLastCaption.clear();
    // The sensor's own picture is drawn again over the caption's.
    if (TServeItem* item = FCaptionItem.data())
        item->DrawItem();
    FCaptionItem = nullptr;
}

void TItemPlacing::drawSizeCaption(TServeItem* Sensor, const QString& Caption) {
    TMapLayer* layer = Sensor->Layer();
    if (!layer || layer->Bitmap().isNull())
        return;
    FCaptionItem = Sensor;
    QImage& picture = layer->BeginUpdate();
    picture.setDotsPerMeterX(DotsPerMeter96);
    picture.setDotsPerMeterY(DotsPerMeter96);
    {
        QPainter p(&picture);
        QFont font = p.font();
        font.setBold(true);
        font.setPointSize(36);
        p.setFont(font);
        p.setPen(QColor(Qt::yellow));
        const QFontMetrics metrics(font, &picture);
        const int x = (picture.width() - metrics.horizontalAdvance(Caption)) / 2;
        const int y = (picture.height() - metrics.height()) / 2;
        p.drawText(x, y + metrics.ascent(), Caption);
    }
    layer->EndUpdate();
}
