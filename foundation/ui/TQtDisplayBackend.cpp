#include "TQtDisplayBackend.h"

#include "WindowFront.h"

#include <QApplication>
#include <QWidget>

void TQtDisplayBackend::RestoreAndRaiseApplication() {
    QWidget* w = QApplication::activeWindow();
    if (!w) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) {
                w = top;
                break;
            }
    }
    if (!w)
        return;
    if (w->isMinimized())
        RestoreMinimizedWindow(w);
    else if (w->isActiveWindow())
        return; // in front already
    w->raise();
    w->activateWindow();
}

bool TQtDisplayBackend::RepaintNow(QObject* Control) {
    auto* w = qobject_cast<QWidget*>(Control);
    if (!w)
        return false;
    if (FLastImmediate.isValid() && FLastImmediate.elapsed() < ImmediateRepaintGapMs) {
        w->update();
        return true;
    }
    w->repaint();
    FLastImmediate.start();
    return true;
}
