/*
 * Lowers the soft RLIMIT_FSIZE with SIGXFSZ ignored, in three ways: for this process through an
 * object, for a child started by QProcess, or for a running process by its pid. The constructor
 * saves the old limit and signal action before changing either. Release puts both back only while
 * FActive is set and then clears it, so the destructor after an explicit Release does nothing.
 */
#include "TestFileSizeLimit.h"

#include <QProcess>

TFileSizeLimit::TFileSizeLimit(qint64 Bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0)
        return;
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    sigemptyset(&Ignore.sa_mask);
    // The signal is ignored before the limit drops, so that no write in between can end the
    // process.
    if (::sigaction(SIGXFSZ, &Ignore, &FOldAction) != 0)
        return;
    rlimit Limit = FOld;
    Limit.rlim_cur = static_cast<rlim_t>(Bytes);
    // The soft limit may not pass the hard one: Bytes of 1 MB under a hard limit of 64 KB sets 64
    // KB.
    if (FOld.rlim_max != RLIM_INFINITY && Limit.rlim_cur > FOld.rlim_max)
        Limit.rlim_cur = FOld.rlim_max;
    FActive = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
    // Release skips everything once FActive is false, so the saved signal action is put back here.
    if (!FActive)
        ::sigaction(SIGXFSZ, &FOldAction, nullptr);
}

TFileSizeLimit::~TFileSizeLimit() {
    Release();
}

void TFileSizeLimit::Release() {
    if (!FActive)
        return;
    FActive = false;
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    ::sigaction(SIGXFSZ, &FOldAction, nullptr);
}

void LimitChildFileSize(QProcess& Process, qint64 Bytes) {
    // Runs in the child between fork and exec: only calls that are safe there.
    Process.setChildProcessModifier([Bytes] {
        struct sigaction Ignore {};
        Ignore.sa_handler = SIG_IGN;
        sigemptyset(&Ignore.sa_mask);
        ::sigaction(SIGXFSZ, &Ignore, nullptr);
        rlimit Limit{};
        if (::getrlimit(RLIMIT_FSIZE, &Limit) == 0) {
            Limit.rlim_cur = static_cast<rlim_t>(Bytes);
            ::setrlimit(RLIMIT_FSIZE, &Limit);
        }
    });
}

bool SetProcessFileSizeLimit(qint64 Pid, qint64 Bytes) {
    rlimit Limit{};
    if (::prlimit(static_cast<pid_t>(Pid), RLIMIT_FSIZE, nullptr, &Limit) != 0)
        return false;
    Limit.rlim_cur = Bytes < 0 ? Limit.rlim_max : static_cast<rlim_t>(Bytes);
    return ::prlimit(static_cast<pid_t>(Pid), RLIMIT_FSIZE, &Limit, nullptr) == 0;
}
