#pragma once
// The colours of an event list row by its STATETYPE (the main window's grid and the history
// window's): text and background; a selected row swaps them.

#include <QColor>
#include <QString>

struct TRowColours {
    QColor Text;
    QColor Background;
    bool operator==(const TRowColours&) const = default;
};

// StateType is compared with case; GridColour is the grid's own background.
TRowColours EventRowColours(const QString& StateType, const QColor& GridColour, bool Selected);
