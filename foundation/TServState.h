#pragma once
// Display state of items, zones and panels. The order is significant: states are compared and
// stored by their ordinal.

#include <QString>

enum TServState {
    ssInit = 0,
    ssConnected = 1,
    ssDisconnect = 2,
    ssNone = 3,
    ssNormal = 4,
    ssInfo = 5,
    ssWarning = 6,
    ssError = 7,
    ssAlarm = 8,
    ssDisabled = 9,
};

enum TConnectionStatus { csUnknown, csDisconnected, csConnected };
