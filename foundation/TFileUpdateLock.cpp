#include "TFileUpdateLock.h"

#include "WholeFileWriter.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a lock held by another is tried again.
constexpr int RetryMs = 10;

} // namespace

TFileUpdateLock::TFileUpdateLock(const QString& Target) : FTarget(Target) {}

TFileUpdateLock::~TFileUpdateLock() {
    Unlock();
    if (FFolderFd >= 0)
        ::close(FFolderFd);
}

TFileUpdateLock::TResult TFileUpdateLock::Lock(int WaitMs, int* Errno) {
    const auto failed = [Errno](int Err) {
        if (Errno)
            *Errno = Err;
        return Failed;
    };
    if (FFd >= 0)
        return Locked;
    if (FFolderFd < 0) {
        QByteArray Path = QFile::encodeName(FTarget);
        if (!Path.startsWith('/'))
            Path = QFile::encodeName(QDir::currentPath()) + '/' + Path;
        const qsizetype Slash = Path.lastIndexOf('/');
        FFolder = Slash == 0 ? QByteArrayLiteral("/") : Path.left(Slash);
        const QByteArray Target = Path.mid(Slash + 1);
        FFolderFd = ::open(FFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (FFolderFd < 0)
            return failed(errno);
        // A name near the system's limit: cut, with a digest of the whole name, so that every
        // program finds the same lock for the same file and no other file shares it.
        FName = Target + QByteArrayLiteral(".lock");
        if (FileNameWithin(FFolderFd, Target, QByteArrayLiteral(".lock")) != FName)
            FName = FileNameWithin(
                FFolderFd, '.' + Target,
                '.' + QCryptographicHash::hash(Target, QCryptographicHash::Sha256).toHex().left(16) +
                    QByteArrayLiteral(".lock"));
        FFileName = QFile::decodeName(FFolder + '/' + FName);
    }
    const QDeadlineTimer Deadline(WaitMs);
    for (;;) {
        // Read-only: a lock file another user left behind (a program that ended without removing
        // it) is taken all the same. Not blocking on anything that is not a plain file.
        const int Fd = ::openat(FFolderFd, FName.constData(),
                                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (Fd < 0)
            return failed(errno);
        struct stat Held {};
        if (const int Err = ::fstat(Fd, &Held) != 0 ? errno : S_ISREG(Held.st_mode) ? 0 : EINVAL; Err != 0) {
            ::close(Fd);
            return failed(Err);
        }
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before removes the file as it releases it: a lock on a file that is no
            // longer there (or no longer the one of that name) holds nothing.
            struct stat Named {};
            if (::fstatat(FFolderFd, FName.constData(), &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
                Named.st_dev == Held.st_dev && Named.st_ino == Held.st_ino) {
                // Every user may open it, whatever the umask it was made under: it holds nothing to
                // read, and one left behind by a program that was killed must not keep another
                // user's programs from their saves.
                if (Held.st_uid == ::geteuid() && (Held.st_mode & 0444) != 0444)
                    ::fchmod(Fd, (Held.st_mode & 07777) | 0444);
                FFd = Fd;
                return Locked;
            }
            ::close(Fd);
        } else {
            const int Err = errno;
            ::close(Fd);
            if (Err != EWOULDBLOCK && Err != EINTR)
                return failed(Err);
        }
        if (Deadline.hasExpired())
            return HeldByOther;
        QThread::msleep(RetryMs);
    }
}

void TFileUpdateLock::Unlock() {
    if (FFd < 0)
        return;
    // Removed while still held, so that whoever opened it meanwhile sees it was released.
    ::unlinkat(FFolderFd, FName.constData(), 0);
    ::close(FFd);
    FFd = -1;
}
