#include "TQtDisplayBackend.h"

#include "WindowFront.h"

#include <QAbstractScrollArea>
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
    // A scroll area (a tree, a list) draws what it shows on its viewport, a child that covers it;
    // Qt leaves an opaque child out of its parent's paint, so the area's own paint would leave
    // every row as it was. Its frame shows no state: the viewport alone is painted.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        w = area->viewport();
    if (FLastImmediate.isValid() && FLastImmediate.elapsed() < ImmediateRepaintGapMs) {
        w->update();
        return true;
    }
    w->repaint();
    FLastImmediate.start();
    return true;
}
