#pragma once
// What a widget showed on the screen: the window's pixels as last painted into its backing store
// (the offscreen platform's grab reads the backing store as it is). A fresh rendering of the widget
// (QWidget::grab) would draw what it would paint now, so it cannot tell a widget that was never
// repainted.

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

// Rect in Widget's coordinates, as last painted.
QImage PaintedImage(QWidget* Widget, const QRect& Rect);
// How many pixels of Rect were last painted in exactly Colour (alpha ignored).
int PaintedCount(QWidget* Widget, const QRect& Rect, const QColor& Colour);
