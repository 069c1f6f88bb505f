#pragma once
// Paints a top-level window at most once in a given time: a paint asked for sooner after the last
// one (by an update, a repaint at once, or the map view's own dispatch) is made when that time has
// passed, with everything that became due meanwhile. An alarm storm asks for a paint with every
// alarm; painting the map, the trees and the lists each time would take the main thread most of
// its time, and nobody can tell paints 40 ms apart from more frequent ones.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;

class TPaintPacer : public QObject {
    Q_OBJECT
public:
    // Watches Window (a top-level widget); the pacer is its child.
    TPaintPacer(QWidget* Window, int MinGapMs);

    // A paint was put off and is still to come.
    bool PaintPending() const;
    int MinGapMs() const { return FMinGapMs; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PaintNow();

    QPointer<QWidget> FWindow;
    int FMinGapMs;
    QElapsedTimer FLastPaint;
    QTimer* FLater;
    bool FPassing = false;
};
