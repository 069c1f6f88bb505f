#pragma once
#include "TItemDisplayLinks.h"

#include <QElapsedTimer>

// Repaints widgets for TItemDisplayLinks and raises the application window. Of a scroll area (a
// tree, a list) its viewport is repainted, where its rows are drawn.
//
// A widget repainted at once makes Qt paint everything waiting in its window (the map, the
// lists), not only the widget. One such repaint is made at once; further ones within
// ImmediateRepaintGapMs are left to the event loop, which paints them together, so a burst of
// state changes (an alarm storm) does not paint the whole window once per change.
class TQtDisplayBackend : public TDisplayBackend {
public:
    static constexpr int ImmediateRepaintGapMs = 100;

    void RestoreAndRaiseApplication() override;
    bool RepaintNow(QObject* Control) override;

private:
    QElapsedTimer FLastImmediate;
};
