/*
 * Draws the editor's icons in code on transparent square pixmaps, picked by index: 30-pixel action
 * icons and 16-pixel link, type and state images. The shared helpers give a transparent canvas, a
 * round-capped plus sign and an outlined sensor disc, so the sensor pictures match across sets.
 * Ink is the common outline colour.
 */
#include "TEditorIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor Ink(0, 0, 128);

// A new QPixmap's contents are undefined, so it is cleared to transparent before anything is
// drawn.
QPixmap blank(int Side) {
    QPixmap pm(Side, Side);
    pm.fill(Qt::transparent);
    return pm;
}

// The arms reach R from C in each direction, so the cross is 2R wide.
void plus(QPainter& P, const QPointF& C, double R, const QColor& Colour, double Width) {
    P.setPen(QPen(Colour, Width, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(C.x() - R, C.y()), QPointF(C.x() + R, C.y()));
    P.drawLine(QPointF(C.x(), C.y() - R), QPointF(C.x(), C.y() + R));
}

// The outline is the fill darkened by a factor of 160.
void sensorDisc(QPainter& P, const QRectF& R, const QColor& Fill) {
    P.setPen(QPen(Fill.darker(160), 1.5));
    P.setBrush(Fill);
    P.drawEllipse(R);
}

} // namespace

namespace EditorIcons {

// Indexes 0 to 5 have their own pictures; every other index, negative ones included, gets the
// read-devices picture.
QIcon ActionImage(int Index) {
    QPixmap pm = blank(30);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (Index) {
    case 0: { // edit: a pencil
        // The pencil is drawn along the x axis about the centre, then turned 45 degrees so it
        // points up and to the right.
        p.translate(15, 15);
        p.rotate(-45);
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(QColor(250, 200, 60));
        p.drawRect(QRectF(-10, -3.5, 16, 7));
        QPainterPath tip;
        tip.moveTo(6, -3.5);
        tip.lineTo(12, 0);
        tip.lineTo(6, 3.5);
        tip.closeSubpath();
        p.setBrush(QColor(240, 220, 180));
        p.drawPath(tip);
        break;
    }
    case 1: // add
        plus(p, QPointF(15, 15), 10, QColor(0, 140, 0), 5);
        break;
    case 2: // remove
        p.setPen(QPen(QColor(200, 0, 0), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(23, 23));
        p.drawLine(QPointF(23, 7), QPointF(7, 23));
        break;
    case 3: // add sensor
        sensorDisc(p, QRectF(3, 7, 16, 16), QColor(40, 90, 200));
        plus(p, QPointF(23, 8), 5, QColor(0, 140, 0), 3);
        break;
    case 4: { // read from the panel: a box with an arrow out of it
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(QColor(210, 215, 225));
        p.drawRect(QRectF(3, 3, 14, 20));
        p.setBrush(QColor(0, 160, 0));
        p.drawEllipse(QRectF(7, 6, 5, 5));
        QPainterPath arrow;
        arrow.moveTo(17, 14);
        arrow.lineTo(22, 9);
        arrow.lineTo(22, 12);
        arrow.lineTo(28, 12);
        arrow.lineTo(28, 16);
        arrow.lineTo(22, 16);
        arrow.lineTo(22, 19);
        arrow.closeSubpath();
        p.setBrush(Ink);
        p.drawPath(arrow);
        break;
    }
    case 5: { // ZDF file: a page with a folded corner
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(19, 3);
        page.lineTo(25, 9);
        page.lineTo(25, 27);
        page.lineTo(6, 27);
        page.closeSubpath();
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.drawLine(QPointF(19, 3), QPointF(19, 9));
        p.drawLine(QPointF(19, 9), QPointF(25, 9));
        QFont f = p.font();
        f.setPixelSize(7);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(6, 12, 19, 12), Qt::AlignCenter, QStringLiteral("ZDF"));
        break;
    }
    default: { // read devices: two arrows in a circle
        p.setPen(QPen(QColor(0, 120, 0), 3, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree. The arcs run from 30 to 180 degrees and from 210
        // to 360, leaving gaps on the left and right where the two arrowheads sit.
        p.drawArc(QRectF(5, 5, 20, 20), 30 * 16, 150 * 16);
        p.drawArc(QRectF(5, 5, 20, 20), 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 120, 0));
        QPainterPath a;
        a.moveTo(2, 13);
        a.lineTo(10, 13);
        a.lineTo(6, 19);
        a.closeSubpath();
        QPainterPath b;
        b.moveTo(28, 17);
        b.lineTo(20, 17);
        b.lineTo(24, 11);
        b.closeSubpath();
        p.drawPath(a);
        p.drawPath(b);
        break;
    }
    }
    // The painter is ended before the pixmap becomes an icon, so the picture is complete.
    p.end();
    return QIcon(pm);
}

// Index 1 gives the chain; any other index gives a plain grey square.
QPixmap LinkImage(int Index) {
    QPixmap pm = blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (Index == 1) {
        // Two links of a chain.
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 5, 8, 6), 3, 3);
        p.drawRoundedRect(QRectF(6.5, 5, 8, 6), 3, 3);
    } else {
        p.setPen(QPen(Ink, 1));
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRectF(3.5, 3.5, 9, 9));
    }
    return pm;
}

QPixmap TypeImage(int Index) {
    QPixmap pm = blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // An odd index adds the green dot, so 0 is a zone, 1 a bound zone, 2 a sensor and 3 a bound
    // sensor.
    const bool bound = Index % 2 == 1;
    if (Index < 2) {
        // A zone: an outline of a room.
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(QColor(235, 225, 190));
        p.drawRect(QRectF(1.5, 3.5, 13, 10));
    } else {
        sensorDisc(p, QRectF(2, 2, 12, 12), QColor(40, 90, 200));
    }
    if (bound) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(QRectF(9, 9, 7, 7));
    }
    return pm;
}

// Indexes 1 to 5 give a coloured dot; any other index returns a null pixmap.
QPixmap StateImage(int Index) {
    QColor colour;
    switch (Index) {
    case 1:
        colour = QColor(0, 0, 128); // info
        break;
    case 2:
        colour = QColor(230, 200, 0); // error or warning
        break;
    case 3:
        colour = QColor(0, 160, 0); // normal
        break;
    case 4:
        colour = QColor(220, 0, 0); // alarm
        break;
    case 5:
        colour = QColor(255, 140, 0); // panel warning
        break;
    default:
        return QPixmap();
    }
    QPixmap pm = blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return pm;
}

} // namespace EditorIcons
