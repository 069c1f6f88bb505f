#pragma once
// Where the manual requests of a change tag stand, for one panel or for all of them.

struct TManualRequestStatus {
    // A list carries the tag (and the panel has a transport).
    bool Enabled = false;
    // A panel is busy: a request of any tag not read yet, or the panel not connected.
    bool InProgress = false;
    // A request not read yet on a connected panel: its values are still to come. A request on a
    // panel that is not connected counts as finished, so nobody waits for it.
    bool Waiting = false;

    TManualRequestStatus& operator|=(const TManualRequestStatus& Other) {
        Enabled = Enabled || Other.Enabled;
        InProgress = InProgress || Other.InProgress;
        Waiting = Waiting || Other.Waiting;
        return *this;
    }
};
