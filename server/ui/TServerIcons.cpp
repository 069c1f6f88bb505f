/*
 * Draws the server window's icons in code with QPainter on transparent square pixmaps: 16-pixel
 * discs and state marks, and 30-pixel action symbols. Each function maps an index to one drawing,
 * and an index it does not know falls back to a grey disc, a grey square or a blank pixmap.
 */
#include "TServerIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Filled first because a new QPixmap's contents are undefined; whatever is not painted then stays
// see-through.
QPixmap canvas(int Size) {
    QPixmap p(Size, Size);
    p.fill(Qt::transparent);
    return p;
}

// The outline is the fill darkened by a factor of 160 (about 1/1.6 the brightness), so each disc
// has a ring of its own hue. The 2.5 offset and 11 size put the 1-pixel pen on pixel centres,
// inside the 16-pixel canvas.
QIcon disc(const QColor& Fill) {
    QPixmap p = canvas(16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Fill.darker(160), 1));
    g.setBrush(Fill);
    g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(p);
}

} // namespace

// Index 1 gives green, 2 gives red, and any other index gives grey.
QIcon ServerLinkImage(int Index) {
    switch (Index) {
    case 1:
        return disc(QColor(40, 170, 60));
    case 2:
        return disc(QColor(210, 50, 40));
    default:
        return disc(QColor(160, 160, 160));
    }
}

// Only index 7 draws the green play triangle; every other index gets the grey square.
QIcon ServerStateImage(int Index) {
    QPixmap p = canvas(16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (Index == 7) {
        QPainterPath play;
        play.moveTo(4, 3);
        play.lineTo(13, 8);
        play.lineTo(4, 13);
        play.closeSubpath();
        g.fillPath(play, QColor(40, 160, 60));
    } else {
        g.fillRect(QRectF(4, 4, 8, 8), QColor(150, 150, 150));
    }
    return QIcon(p);
}

// Indexes 3, 4, 6 and any unknown one reach the default case and return a blank, transparent
// 30-pixel icon.
QIcon ServerActionImage(int Index) {
    QPixmap p = canvas(30);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor ink(50, 70, 110);
    g.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (Index) {
    case 0: // edit: a pencil
        g.drawLine(QPointF(8, 22), QPointF(21, 9));
        g.drawLine(QPointF(7, 24), QPointF(9, 20));
        break;
    case 1: // add
        g.drawLine(QPointF(15, 7), QPointF(15, 23));
        g.drawLine(QPointF(7, 15), QPointF(23, 15));
        break;
    case 2: // remove
        g.setPen(QPen(QColor(190, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(9, 9), QPointF(21, 21));
        g.drawLine(QPointF(21, 9), QPointF(9, 21));
        break;
    case 5: // add from a file: a page with a plus
        g.setPen(QPen(ink, 2));
        g.drawRect(QRectF(7, 5, 14, 19));
        g.drawLine(QPointF(14, 10), QPointF(14, 19));
        g.drawLine(QPointF(9.5, 14.5), QPointF(18.5, 14.5));
        break;
    case 7: { // start
        QPainterPath play;
        play.moveTo(9, 6);
        play.lineTo(23, 15);
        play.lineTo(9, 24);
        play.closeSubpath();
        g.fillPath(play, QColor(40, 160, 60));
        break;
    }
    case 8: // stop
        g.fillRect(QRectF(8, 8, 14, 14), QColor(190, 40, 40));
        break;
    case 9: // save: a disk
        g.setPen(QPen(ink, 2));
        g.drawRect(QRectF(6, 6, 18, 18));
        g.fillRect(QRectF(10, 6, 10, 6), ink);
        g.drawRect(QRectF(10, 16, 10, 8));
        break;
    default:
        break;
    }
    return QIcon(p);
}
