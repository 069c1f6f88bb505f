#pragma once
// The polling timer of the main window: the first tick 3 s after it is enabled, then one every
// 15 s; each tick starts a read pass on every panel that has none running.

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class TPollingTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstIntervalMs = 3000;
    static constexpr int IntervalMs = 15000;

    // StartReads: starts the read passes; false when one could not start.
    explicit TPollingTimer(std::function<bool()> StartReads, QObject* Parent = nullptr);

    void Enable();
    bool Enabled() const;
    int Interval() const;
    // One tick (the timer's handler; tests call it directly).
    void Tick();

    // The start button's caption during and after a tick: "X", then "OK" or "Bad".
    std::function<void(const QString& Caption)> OnCaption;
    // After a tick (the start button is disabled).
    std::function<void()> OnTicked;

private:
    std::function<bool()> FStartReads;
    QTimer* FTimer;
};
