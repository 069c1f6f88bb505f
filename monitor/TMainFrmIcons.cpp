/*
 * Draws the pictures for the main window's operator actions with QPainter, so no image files are
 * needed. MainActionIcon makes a transparent 28 x 28 pixmap, lets Draw paint the figure chosen by
 * the index on it, and wraps the result in a QIcon. Draw uses Person for the two figures built
 * from a head and a body.
 */
#include "TMainFrmIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The outline and figure colour that most pictures share.
const QColor Ink(40, 60, 100);

// Draws a head circle whose top is at Y and a rounded body 1 * Scale below it, both centred on X.
// With X = 11, Y = 4 and Scale 1.0, the head covers x 7–15 and y 4–12, and the body covers x 4–18
// and y 13–22.
void Person(QPainter& p, qreal X, qreal Y, qreal Scale, const QColor& Colour) {
    p.setBrush(Colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(X - 4 * Scale, Y, 8 * Scale, 8 * Scale));
    p.drawRoundedRect(QRectF(X - 7 * Scale, Y + 9 * Scale, 14 * Scale, 9 * Scale), 4 * Scale, 4 * Scale);
}

// Indexes 0 to 5 each have their own picture; any other index, including a negative one, falls to
// the default and draws the gauge.
void Draw(QPainter& p, int Index) {
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Ink, 2);
    switch (Index) {
    case 0: // change operator: a person with a circular arrow
        Person(p, 11, 4, 1.0, Ink);
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree: the arc starts at 30° and runs 280°,
        // leaving an 80° gap where the arrow tip is drawn.
        p.drawArc(QRectF(15, 13, 11, 11), 30 * 16, 280 * 16);
        p.drawLine(QPointF(24.5, 14.5), QPointF(25.5, 19));
        break;
    case 1: // users: two persons
        Person(p, 9, 5, 0.9, Ink.lighter(150));
        Person(p, 18, 7, 1.0, Ink);
        break;
    case 2: { // mute: a speaker with a cross
        QPainterPath speaker;
        speaker.moveTo(4, 11);
        speaker.lineTo(9, 11);
        speaker.lineTo(15, 5);
        speaker.lineTo(15, 23);
        speaker.lineTo(9, 17);
        speaker.lineTo(4, 17);
        speaker.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawPath(speaker);
        p.setPen(QPen(QColor(200, 0, 0), 2.5));
        p.drawLine(QPointF(18, 10), QPointF(25, 18));
        p.drawLine(QPointF(25, 10), QPointF(18, 18));
        break;
    }
    case 3: // history: a clock
        p.setPen(pen);
        p.setBrush(QColor(250, 250, 240));
        p.drawEllipse(QRectF(4, 4, 20, 20));
        p.drawLine(QPointF(14, 14), QPointF(14, 8));
        p.drawLine(QPointF(14, 14), QPointF(19, 16));
        break;
    case 4: // language: a globe
        p.setPen(pen);
        p.setBrush(QColor(210, 230, 250));
        p.drawEllipse(QRectF(4, 4, 20, 20));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(9, 4, 10, 20));
        p.drawLine(QPointF(4, 14), QPointF(24, 14));
        break;
    case 5: // messages: an envelope
        p.setPen(pen);
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(QRectF(4, 7, 20, 14));
        p.drawLine(QPointF(4, 7), QPointF(14, 15));
        p.drawLine(QPointF(24, 7), QPointF(14, 15));
        break;
    default: { // pollution check: a gauge
        p.setPen(pen);
        p.setBrush(QColor(250, 250, 240));
        // The span from 0 to 180° fills only the upper half of the circle, giving the dial shape.
        p.drawPie(QRectF(3, 6, 22, 22), 0, 180 * 16);
        p.setPen(QPen(QColor(200, 120, 0), 2.5));
        p.drawLine(QPointF(14, 17), QPointF(20, 10));
        break;
    }
    }
}

} // namespace

QIcon MainActionIcon(int Index) {
    QPixmap pixmap(28, 28);
    // A new QPixmap's contents are undefined, so it is cleared first to keep the corners outside
    // the picture transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    Draw(p, Index);
    // Painting is ended before the pixmap is copied into the icon, so the icon gets the finished
    // picture.
    p.end();
    return QIcon(pixmap);
}
