#include "TPaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

TPaintPacer::TPaintPacer(QWidget* Window, int MinGapMs)
    : QObject(Window), FWindow(Window), FMinGapMs(MinGapMs), FLater(new QTimer(this)) {
    FLater->setSingleShot(true);
    connect(FLater, &QTimer::timeout, this, &TPaintPacer::PaintNow);
    if (Window)
        Window->installEventFilter(this);
}

bool TPaintPacer::PaintPending() const {
    return FLater->isActive();
}

bool TPaintPacer::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != FWindow || Event->type() != QEvent::UpdateRequest || FPassing)
        return false;
    if (FLater->isActive())
        return true; // the paint put off paints this too
    if (FLastPaint.isValid() && FLastPaint.elapsed() < FMinGapMs) {
        // What is dirty stays dirty until the paint put off.
        FLater->start(static_cast<int>(FMinGapMs - FLastPaint.elapsed()));
        return true;
    }
    FLastPaint.start();
    return false;
}

void TPaintPacer::PaintNow() {
    if (!FWindow)
        return;
    // Sent, not posted: the window paints what became dirty meanwhile at once.
    QEvent request(QEvent::UpdateRequest);
    FLastPaint.start();
    FPassing = true;
    QCoreApplication::sendEvent(FWindow, &request);
    FPassing = false;
}
