#pragma once
// The signals by which the system ends a program (SIGTERM: a logout, a shutdown, "kill"; SIGINT:
// Ctrl+C; SIGHUP: the terminal or session went away), handed to the main thread so that the
// program can end through its normal closing path instead of dying where it stands.
//
// The signal handler only writes the signal's number into a pipe (nothing else is safe there);
// the pipe's read end is watched on the main thread, which calls the handler given here for the
// first signal. Later signals are noted in the error log once and otherwise ignored: a closing
// under way is never started again. One object at a time may hold the signals; it gives them
// back (the earlier dispositions) when it goes.

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

class TTerminationSignals : public QObject {
public:
    using THandler = std::function<void(int Signal)>;

    // Catches SIGTERM, SIGINT and SIGHUP from now on. Must be made on the main thread.
    explicit TTerminationSignals(THandler Handler, QObject* Parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // False when the signals could not be caught (another object holds them, no pipe): the
    // reason is in the error log.
    bool Installed() const { return FInstalled; }
    // The first signal received (0: none yet).
    int Received() const { return FReceived; }

    // "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
    static QString SignalName(int Signal);

private:
    void readSignals();

    THandler FHandler;
    QSocketNotifier* FNotifier = nullptr;
    bool FInstalled = false;
    int FReceived = 0;
    bool FLaterNoted = false;
};
