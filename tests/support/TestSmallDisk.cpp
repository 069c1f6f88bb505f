/*
 * Mounts a tmpfs limited to the given size on a fresh temporary folder, and can fill it on demand
 * with one file named "fill" until writes return ENOSPC. Fill and Free expect the mount to have
 * succeeded; the destructor detaches the mount before the temporary folder member is removed.
 */
#include "TestSmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString fillName(const QString& Path) {
    return Path + QStringLiteral("/fill");
}

} // namespace

TSmallDisk::TSmallDisk(qint64 Bytes) {
    if (!FDir.isValid()) {
        FWhy = QStringLiteral("no temporary folder");
        return;
    }
    // Bytes 65536, for example, gives "size=65536,mode=0700", so only the owner can enter the
    // mount.
    const QByteArray options = "size=" + QByteArray::number(Bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        FWhy = QStringLiteral("a tmpfs cannot be mounted here (%1)")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    FMounted = true;
}

TSmallDisk::~TSmallDisk() {
    if (FMounted)
        ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

bool TSmallDisk::Fill() {
    if (!FMounted)
        return false;
    const int fd = ::open(QFile::encodeName(fillName(Path())).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, '\0');
    int error = 0;
    for (;;) {
        // A partial write just loops again; the write after it is the one that fails with ENOSPC.
        const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes is treated the same as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    ::close(fd);
    // Any other error, EIO for example, counts as a failure.
    return error == ENOSPC;
}

void TSmallDisk::Free() {
    QFile::remove(fillName(Path()));
}
