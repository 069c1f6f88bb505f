/*
 * Picks an event row's text and background from its STATETYPE with the monitor palette, then swaps
 * them for a selected row.
 */
#include "TEventRowColours.h"

#include "TMonitorColours.h"

#include <utility>

TRowColours EventRowColours(const QString& StateType, const QColor& GridColour, bool Selected) {
    using namespace MonitorColour;
    // The default is black on the grid's colour, which an empty or unknown StateType keeps.
    TRowColours c{Black(), GridColour};
    if (StateType == QLatin1String("NORMAL"))
        c.Text = Green();
    else if (StateType == QLatin1String("INFO"))
        c.Text = Blue();
    else if (StateType == QLatin1String("WARNING"))
        c.Text = Olive();
    else if (StateType == QLatin1String("ERROR"))
        c.Text = Maroon();
    else if (StateType == QLatin1String("ALARM"))
        c.Text = Red();
    else if (StateType == QLatin1String("COMMAND"))
        c = {Navy(), Gray()};
    else if (StateType == QLatin1String("SYSTEM"))
        c = {Maroon(), Gray()};
    else if (StateType == QLatin1String("AUTHORIZATION"))
        c = {Maroon(), Yellow()};
    // A selected ALARM row, for example, becomes text in the grid's colour on a red background.
    if (Selected)
        std::swap(c.Text, c.Background);
    return c;
}
