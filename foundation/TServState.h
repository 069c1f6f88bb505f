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

// The display states a program's build knows. The editor's build is older: it has no
// ssConnected and no ssDisabled, and numbers the others 0 to 7 (the server keeps the full list).
// Where a state is stored or
// compared by its number, the program's profile gives the numbering.
struct TServStateProfile {
    bool HasConnected = true;
    bool HasDisabled = true;

    static TServStateProfile Monitor() { return {}; }
    static TServStateProfile Editor() { return {false, false}; }
    static TServStateProfile Server() { return {}; }

    bool Knows(TServState State) const {
        return (State != ssConnected || HasConnected) && (State != ssDisabled || HasDisabled);
    }
    // The state's number in this build; -1 for a state the build does not know.
    int Ordinal(TServState State) const {
        if (!Knows(State))
            return -1;
        int n = static_cast<int>(State);
        if (!HasConnected && State > ssConnected)
            --n;
        return n;
    }
    // The state of a number of this build; ssInit for a number out of range.
    TServState FromOrdinal(int Ordinal) const {
        for (int s = ssInit; s <= ssDisabled; ++s)
            if (Knows(static_cast<TServState>(s)) && this->Ordinal(static_cast<TServState>(s)) == Ordinal)
                return static_cast<TServState>(s);
        return ssInit;
    }
};
