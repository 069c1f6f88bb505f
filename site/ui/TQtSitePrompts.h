#pragma once
// The questions of the site model and the link units as message boxes, and the "Please wait"
// window of the picture routines: what a program with windows hands down to them.

#include "ISitePrompts.h"

class QWidget;

class TQtSitePrompts : public ISitePrompts {
public:
    // Owner: the window the boxes belong to (the active window when none).
    explicit TQtSitePrompts(QWidget* Owner = nullptr) : FOwner(Owner) {}
    TAnswer AskYesNoCancel(const QString& Text, const QString& Caption) override;
    bool AskYesNoAtCursor(const QString& Text) override;

private:
    QWidget* FOwner;
};

// The picture routines show the wait window (ShowWaitMessage, HideWaitMessage); WholeRoutine as
// TResourceWaitHooks says.
void InstallResourceWaitWindow(bool WholeRoutine);
