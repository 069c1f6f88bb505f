#pragma once
#include "TItemDisplayLinks.h"

// Repaints widgets for TItemDisplayLinks and raises the application window.
class TQtDisplayBackend : public TDisplayBackend {
public:
    void RestoreAndRaiseApplication() override;
    bool RepaintNow(QObject* Control) override;
};
