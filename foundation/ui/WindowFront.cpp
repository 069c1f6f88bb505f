/*
 * Clears only the minimised bit of the window state, then shows the window again.
 */
#include "WindowFront.h"

#include <QWidget>

void RestoreMinimizedWindow(QWidget* Window) {
    if (!Window || !Window->isMinimized())
        return;
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Window->show();
}
