#include "WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int Errno) {
    return qt_error_string(Errno);
}

// The file a write to Path replaces: the file at the end of a chain of symbolic links (the path a
// dangling link names), else Path itself.
QString replacedFile(const QString& Path) {
    const QFileInfo Info(Path);
    if (!Info.isSymLink())
        return Info.absoluteFilePath();
    const QString Final = Info.canonicalFilePath();
    return Final.isEmpty() ? Info.symLinkTarget() : Final;
}

// A new, hidden file beside Target, opened for writing; -1 with errno set when none can be made.
int createBeside(const QString& Target, QByteArray* Name) {
    const QFileInfo Info(Target);
    const QString Stem = Info.absolutePath() + QStringLiteral("/.") + Info.fileName() + u'.';
    for (int attempt = 0; attempt < 16; ++attempt) {
        *Name = QFile::encodeName(Stem + QString::number(QRandomGenerator::global()->generate(), 36) +
                                  QStringLiteral(".tmp"));
        const int Fd = ::open(Name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    return -1;
}

// Makes a finished rename last across a power cut; a folder that cannot be synced changes
// nothing about the file, which is in place already.
void syncFolder(const QString& Target) {
    const int Fd = ::open(QFile::encodeName(QFileInfo(Target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return;
    ::fsync(Fd);
    ::close(Fd);
}

} // namespace

bool WriteAllToDescriptor(int Fd, const char* Data, qint64 Size, int* Errno) {
    qint64 Done = 0;
    while (Done < Size) {
        const ssize_t n = ::write(Fd, Data + Done, static_cast<size_t>(Size - Done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (Errno)
                *Errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        Done += n;
    }
    return true;
}

bool WriteWholeFile(const QString& Path, const QByteArray& Data, QString* Error) {
    const auto fail = [&](const QString& Reason) {
        if (Error)
            *Error = QStringLiteral("\"%1\" not written: %2").arg(QDir::toNativeSeparators(Path), Reason);
        return false;
    };
    if (Path.isEmpty())
        return fail(QStringLiteral("no file name"));
    const QString Target = replacedFile(Path);
    const QByteArray TargetName = QFile::encodeName(Target);
    struct stat Old {};
    const bool Exists = ::stat(TargetName.constData(), &Old) == 0;
    if (Exists && !S_ISREG(Old.st_mode))
        return fail(QStringLiteral("it is not a plain file"));

    QByteArray TempName;
    const int Fd = createBeside(Target, &TempName);
    if (Fd < 0) {
        const QString Reason = systemReason(errno);
        return fail(QStringLiteral("no file can be made in \"%1\": %2")
                        .arg(QDir::toNativeSeparators(QFileInfo(Target).absolutePath()), Reason));
    }
    // Every step below either succeeds or removes the new file; the target is touched only by
    // the rename at the end.
    const auto discard = [&](int Errno) {
        ::unlink(TempName.constData());
        return fail(systemReason(Errno));
    };
    // The bytes with the old file's rights, on the disk: 0, or the system's error number.
    const auto fill = [&]() -> int {
        if (Exists && ::fchmod(Fd, Old.st_mode & 07777) != 0)
            return errno;
        int Err = 0;
        if (!WriteAllToDescriptor(Fd, Data.constData(), Data.size(), &Err))
            return Err;
        // EINVAL, ENOTSUP: a file system that cannot sync (it has nothing in hand to lose).
        if (::fsync(Fd) != 0 && errno != EINVAL && errno != ENOTSUP)
            return errno;
        return 0;
    };
    if (const int Err = fill(); Err != 0) {
        ::close(Fd);
        return discard(Err);
    }
    // A file system that reports late (over the network) does so here.
    if (::close(Fd) != 0 && errno != EINTR)
        return discard(errno);
    if (::rename(TempName.constData(), TargetName.constData()) != 0)
        return discard(errno);
    syncFolder(Target);
    return true;
}
