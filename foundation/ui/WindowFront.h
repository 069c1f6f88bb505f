#pragma once
// Bringing a top-level window back from the task bar.

class QWidget;

// A minimised window comes back in the state it had before: a maximised window stays maximised
// (showNormal() would make it normal). A window that is not minimised is left as it is.
void RestoreMinimizedWindow(QWidget* Window);
