/*
 * Grabs a widget's area from its window's screen pixels and counts the pixels of one colour there.
 */
#include "TestPainted.h"

#include <QScreen>
#include <QWidget>

QImage PaintedImage(QWidget* Widget, const QRect& Rect) {
    QWidget* window = Widget->window();
    // grabWindow takes coordinates in the native window, so the widget's rectangle is shifted by
    // its offset in that window.
    const QRect area = Rect.translated(Widget->mapTo(window, QPoint()));
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage();
}

int PaintedCount(QWidget* Widget, const QRect& Rect, const QColor& Colour) {
    const QImage shot = PaintedImage(Widget, Rect);
    // Alpha is forced opaque on both sides, so only red, green and blue are compared.
    const QRgb wanted = Colour.rgb() | 0xFF000000u;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += (shot.pixel(x, y) | 0xFF000000u) == wanted;
    return count;
}
