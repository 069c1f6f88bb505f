#include "TestFileSizeLimit.h"

TFileSizeLimit::TFileSizeLimit(qint64 Bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0)
        return;
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    sigemptyset(&Ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &Ignore, &FOldAction) != 0)
        return;
    rlimit Limit = FOld;
    Limit.rlim_cur = static_cast<rlim_t>(Bytes);
    if (FOld.rlim_max != RLIM_INFINITY && Limit.rlim_cur > FOld.rlim_max)
        Limit.rlim_cur = FOld.rlim_max;
    FActive = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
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
