#pragma once
// The pictures of the editor's main window, drawn here: the action pictures (30 x 30) and the
// trees' node images and state pictures (16 x 16).

#include <QIcon>
#include <QPixmap>

namespace EditorIcons {
// Action pictures: 0 edit, 1 add, 2 remove, 3 add sensor, 4 read from the panel, 5 ZDF file,
// 6 read devices.
QIcon ActionImage(int Index);
// Panels tree (itemLinkImages): 0 a node, 1 an entity bound to a map item, 2 not used.
QPixmap LinkImage(int Index);
// Objects tree (itemTypeImages): 0 zone, 1 bound zone, 2 sensor, 3 bound sensor.
QPixmap TypeImage(int Index);
// Panels tree state pictures (imgStates): 1 info, 2 error or warning, 3 normal, 4 alarm, 5 panel
// warning; 0 and anything else: none (a null pixmap).
QPixmap StateImage(int Index);
} // namespace EditorIcons
