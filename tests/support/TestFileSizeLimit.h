#pragma once
// A real failing write for tests, without privileges: while the object lives, this process may
// not write a file past Bytes. A write that would go past it stops there and the next one fails
// with "File too large" (EFBIG), as a write fails on a full disk; SIGXFSZ, which would end the
// process, is ignored meanwhile. Only the soft limit is lowered, and both are put back at the
// end. Files that are already larger (the error log of a long test) cannot grow either: keep
// what the test needs to write afterwards below Bytes.

#include <QtGlobal>

class QProcess;

#include <csignal>
#include <sys/resource.h>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(qint64 Bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    // False when the limit could not be set (the test cannot show anything then).
    bool Active() const { return FActive; }
    // Room again before the end: the limit and the signal's handling as they were.
    void Release();

private:
    rlimit FOld{};
    struct sigaction FOldAction {};
    bool FActive = false;
};

// The same for a program a test starts: every file it writes stops at Bytes (0: it can write no
// byte to any file, as on a disk with no room at all), SIGXFSZ ignored. Call before start().
void LimitChildFileSize(QProcess& Process, qint64 Bytes);
// Changes the file-size limit of a running process of this user (prlimit): room again with
// Bytes < 0, none with 0. False when it could not be changed.
bool SetProcessFileSizeLimit(qint64 Pid, qint64 Bytes);
