/*
 * Wraps a QTimer whose first tick comes after FirstIntervalMs and every later one after
 * IntervalMs. Each tick reports its progress through OnCaption and then OnTicked.
 */
#include "TPollingTimer.h"

#include <QTimer>

TPollingTimer::TPollingTimer(std::function<bool()> StartReads, QObject* Parent)
    : QObject(Parent), FStartReads(std::move(StartReads)), FTimer(new QTimer(this)) {
    FTimer->setObjectName(QStringLiteral("tmrSyncDevices"));
    FTimer->setInterval(FirstIntervalMs);
    connect(FTimer, &QTimer::timeout, this, &TPollingTimer::Tick);
}

void TPollingTimer::Enable() {
    FTimer->start();
}

bool TPollingTimer::Enabled() const {
    return FTimer->isActive();
}

int TPollingTimer::Interval() const {
    return FTimer->interval();
}

void TPollingTimer::Tick() {
    // The timer is stopped while StartReads runs, so the next tick comes 15 s after the pass
    // returns, not 15 s after this tick began.
    FTimer->stop();
    FTimer->setInterval(IntervalMs);
    if (OnCaption)
        OnCaption(QStringLiteral("X"));
    const bool all = FStartReads ? FStartReads() : false;
    if (OnCaption)
        OnCaption(all ? QStringLiteral("OK") : QStringLiteral("Bad"));
    FTimer->start();
    if (OnTicked)
        OnTicked();
}
