/*
 * Catches SIGTERM, SIGINT and SIGHUP process-wide and turns them into a main-thread call. The
 * async handler writes each signal's number as one byte into a non-blocking pipe. A
 * QSocketNotifier on the read end wakes readSignals, which drains the pipe and calls the handler
 * once, for the first signal. The pipe ends and the earlier dispositions live at file scope: the
 * constructor fills them and the destructor restores and closes them.
 */
#include "TTerminationSignals.h"

#include "uUtils.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int CaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int CaughtCount = sizeof(CaughtSignals) / sizeof(CaughtSignals[0]);

// The pipe's write end for the handler; -1 while no object holds the signals.
std::atomic<int> WriteEnd{-1};
// The dispositions in force before installing, indexed like CaughtSignals; the destructor puts
// them back.
struct sigaction Previous[CaughtCount];

extern "C" void onTerminationSignal(int Signal) {
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const int fd = WriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(Signal);
        // A full pipe holds signals enough already: the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

int ReadEnd = -1;

} // namespace

TTerminationSignals::TTerminationSignals(THandler Handler, QObject* Parent)
    : QObject(Parent), FHandler(std::move(Handler)) {
    // Both ends are -1 only when no object holds the signals.
    if (WriteEnd.load() >= 0 || ReadEnd >= 0) {
        WriteErrorLog(QStringLiteral("Termination signals not caught: another handler holds them"));
        return;
    }
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        WriteErrorLog(QStringLiteral("Termination signals not caught: no pipe (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // The pipe ends are set before sigaction, so a handler never runs without a pipe to write to.
    ReadEnd = fds[0];
    WriteEnd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes the system calls a signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < CaughtCount; ++i)
        ::sigaction(CaughtSignals[i], &action, &Previous[i]);
    FNotifier = new QSocketNotifier(ReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
    FInstalled = true;
}

TTerminationSignals::~TTerminationSignals() {
    if (!FInstalled)
        return;
    for (int i = 0; i < CaughtCount; ++i)
        ::sigaction(CaughtSignals[i], &Previous[i], nullptr);
    delete FNotifier;
    // The handlers were given back above; setting WriteEnd to -1 before closing keeps a handler
    // that is still running from writing to a closed descriptor.
    const int fd = WriteEnd.exchange(-1);
    ::close(fd);
    ::close(ReadEnd);
    ReadEnd = -1;
}

QString TTerminationSignals::SignalName(int Signal) {
    switch (Signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(Signal);
    }
}

void TTerminationSignals::readSignals() {
    unsigned char bytes[64];
    ssize_t count = 0;
    int first = 0;
    // Reads until the non-blocking pipe is empty (read returns -1), up to 64 signals per read.
    while ((count = ::read(ReadEnd, bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            const int signal = bytes[i];
            // first is set only in the call that sees the first signal, so later wake-ups never
            // call the handler again.
            if (FReceived == 0) {
                FReceived = first = signal;
                WriteErrorLog(QStringLiteral("%1 received: the program closes as when its window is closed")
                                  .arg(SignalName(signal)));
            } else if (!FLaterNoted) {
                FLaterNoted = true;
                WriteErrorLog(
                    QStringLiteral("%1 received while the program closes: ignored").arg(SignalName(signal)));
            }
        }
    }
    // The pipe is empty before the program's closing runs (it may handle events meanwhile).
    if (first != 0 && FHandler)
        FHandler(first);
}
