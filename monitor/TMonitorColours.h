#pragma once
// The named colours the workstation's lists, trees and notification panels use.

#include <QColor>

namespace MonitorColour {
inline QColor Black() {
    return QColor(0x00, 0x00, 0x00);
}
inline QColor Green() {
    return QColor(0x00, 0x80, 0x00);
}
inline QColor Blue() {
    return QColor(0x00, 0x00, 0xFF);
}
inline QColor Navy() {
    return QColor(0x00, 0x00, 0x80);
}
inline QColor Olive() {
    return QColor(0x80, 0x80, 0x00);
}
inline QColor Maroon() {
    return QColor(0x80, 0x00, 0x00);
}
inline QColor Red() {
    return QColor(0xFF, 0x00, 0x00);
}
inline QColor Yellow() {
    return QColor(0xFF, 0xFF, 0x00);
}
inline QColor Gray() {
    return QColor(0x80, 0x80, 0x80);
}
} // namespace MonitorColour
