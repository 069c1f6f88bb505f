/*
 * Makes one path unwritable for the running user in two steps: it clears the write bits, and only
 * if access() still reports it writable (as it does for root) does it set the immutable flag
 * through ioctl. FHadMode and FImmutable record which steps took effect, so the destructor undoes
 * exactly those, and a failed step leaves nothing to undo.
 */
#include "TestReadOnly.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel answers for the calling user, so root's override of the permission bits shows up here
// as still writable.
bool Writable(const QByteArray& Path) {
    return ::access(Path.constData(), W_OK) == 0;
}

// Sets or clears the immutable mark; false with errno set when it cannot.
bool SetImmutable(const QByteArray& Path, bool On) {
    // O_NONBLOCK keeps the open from waiting on special files; a folder can also be opened
    // read-only for the ioctl.
    const int fd = ::open(Path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // close may change errno; it is put back so the caller's strerror reports the failing open or
    // ioctl.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

TReadOnlyPath::TReadOnlyPath(const QString& Path) : FPath(Path) {
    const QByteArray path = QFile::encodeName(Path);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        FWhy = QStringLiteral("\"%1\" cannot be read: %2")
                   .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Permission bits plus setuid, setgid and sticky, exactly as the destructor restores them.
    FMode = st.st_mode & 07777;
    FHadMode = true;
    ::chmod(path.constData(), FMode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    if (!Writable(path)) {
        FMade = true;
        return;
    }
    if (!SetImmutable(path, true)) {
        FWhy = QStringLiteral("write permissions do not stop this user and \"%1\" cannot be marked "
                              "immutable: %2")
                   .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    FImmutable = true;
    // Checked again because a file system may accept the flag and still allow writes.
    FMade = !Writable(path);
    if (!FMade)
        FWhy = QStringLiteral("\"%1\" stays writable even when marked immutable").arg(Path);
}

TReadOnlyPath::~TReadOnlyPath() {
    const QByteArray path = QFile::encodeName(FPath);
    if (FImmutable)
        SetImmutable(path, false);
    if (FHadMode)
        ::chmod(path.constData(), FMode);
}
