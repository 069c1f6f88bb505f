/*
 * Forks a child process that, when started as root, drops to nobody and nogroup with the given
 * groups. The child checks that the folder is reachable, runs the part, and writes a one-letter
 * tag with its payload to a pipe before _exit. The parent reads the pipe under a 120 s deadline,
 * reaps the child, and sorts the outcome. S is a skip with its reason, R is the part's output and
 * F is an exception's text. Anything else becomes a fault: a nonzero exit, a signal, a hang or an
 * untagged reply.
 */
#include "TestOtherUser.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// "nobody" and "nogroup" on Linux.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;
// A part that takes longer than this hangs.
constexpr int DeadlineSeconds = 120;

// write may take only part of the data, so it loops; EINTR retries, while an error or zero stops
// silently.
void writeAll(int Fd, const QByteArray& Data) {
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(Fd, Data.constData() + done, static_cast<size_t>(Data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// Every path ends in _exit, which skips the atexit handlers and static destructors copied from the
// parent.
[[noreturn]] void childPart(int Out, const QByteArray& Folder, const std::function<QByteArray()>& Part,
                            const QList<gid_t>& Groups) {
    const auto skip = [Out](const QByteArray& Why) {
        // The reason carries the errno text of the call that failed just before.
        writeAll(Out, 'S' + Why + ": " + QByteArray(std::strerror(errno)));
        ::_exit(0);
    };
    if (::geteuid() == 0) {
        // Groups, then gid, then uid: once the uid is nobody, setting groups or the gid is no
        // longer permitted.
        if (::setgroups(static_cast<size_t>(Groups.size()),
                        Groups.isEmpty() ? nullptr : Groups.constData()) != 0)
            skip("the supplementary groups cannot be set");
        if (::setgid(NobodyGid) != 0)
            skip("the group nogroup cannot be taken");
        if (::setuid(NobodyUid) != 0)
            skip("the user nobody cannot be taken");
    }
    // The check runs as the dropped user, so a folder that root alone can reach is a skip, not a
    // fault.
    if (::access(Folder.constData(), X_OK) != 0)
        skip("the ordinary user cannot reach the test's folder " + Folder);
    QByteArray output;
    try {
        output = Part();
    } catch (const std::exception& e) {
        writeAll(Out, QByteArray("Fthe part raised: ") + e.what());
        ::_exit(0);
    }
    writeAll(Out, 'R' + output);
    ::_exit(0);
}

} // namespace

uid_t OrdinaryUid() {
    return RunningAsRoot() ? NobodyUid : ::getuid();
}

gid_t OrdinaryGid() {
    return RunningAsRoot() ? NobodyGid : ::getgid();
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

TOtherUserRun RunAsOrdinaryUser(const QString& Folder, const std::function<QByteArray()>& Part,
                                const QList<gid_t>& Groups) {
    TOtherUserRun run;
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe's ends out of any program the part execs.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.Why = QStringLiteral("no pipe to a child process: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    const QByteArray folder = QFile::encodeName(Folder);
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        childPart(pipeFds[1], folder, Part, Groups);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        run.Why = QStringLiteral("no child process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    // Reading goes on to end of file, which needs the parent's write end closed, as done above.
    QByteArray got;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool timedOut = false;
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The milliseconds left: 1.5 s after the start gives 120000 − 1500 = 118500.
        const long left = DeadlineSeconds * 1000L -
                          ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L);
        if (left <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is end of file: every holder of the write end has closed it, normally at the
        // child's exit.
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The tags count only when the child exited with 0 and was not killed for the deadline.
    const bool endedWell = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A skip leaves Ran false, so the test skips instead of failing.
    if (endedWell && got.startsWith('S')) {
        run.Why = QString::fromLocal8Bit(got.mid(1));
        return run;
    }
    run.Ran = true;
    if (endedWell && got.startsWith('R'))
        run.Output = got.mid(1);
    else if (endedWell && got.startsWith('F'))
        run.Fault = QString::fromLocal8Bit(got.mid(1));
    else
        run.Fault = timedOut ? QStringLiteral("the child process hung")
                    : WIFSIGNALED(status)
                        ? QStringLiteral("the child process ended by signal %1").arg(WTERMSIG(status))
                        : QStringLiteral("the child process ended with %1").arg(WEXITSTATUS(status));
    return run;
}
