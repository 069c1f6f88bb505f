/*
 * Mounts a tmpfs or a bind mount for a test and records whether it worked, keeping the errno text
 * when it did not; each destructor unmounts only what was mounted. TSmallDisk fills its disk in
 * one of two ways: it appends to one hidden filler file until writes fail, or it creates numbered
 * empty files until creation fails. Either way, only ENOSPC counts as full. Free deletes the
 * filler file alone.
 */
#include "TestMounts.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TSmallDisk::TSmallDisk(const QString& Folder, qint64 Bytes, int Files) : FFolder(Folder) {
    // mode=0777 opens the root of the tmpfs to any user. Bytes 65536 with Files 3 gives
    // "size=65536,mode=0777,nr_inodes=3".
    QByteArray options = "size=" + QByteArray::number(Bytes) + ",mode=0777";
    if (Files > 0)
        options += ",nr_inodes=" + QByteArray::number(Files);
    if (::mount("tavo-test", QFile::encodeName(Folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        FWhy = QStringLiteral("a small disk cannot be mounted on %1 here: %2").arg(Folder, reason());
        return;
    }
    FMade = true;
}

TSmallDisk::~TSmallDisk() {
    if (FMade)
        ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
}

bool TSmallDisk::FillBlocks() {
    const QByteArray name = QFile::encodeName(FFolder + QStringLiteral("/.filler"));
    // The filler stays on the disk after close, holding its blocks, until Free removes it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        FWhy = QStringLiteral("the small disk cannot be filled: %1").arg(reason());
        return false;
    }
    // Page by page, then byte by byte: not one byte more fits afterwards.
    const QByteArray chunk(4096, 'f');
    // Sizes 4096, 2048, … 1: each is written until a write falls short, so the one-byte writes
    // take the last bytes.
    for (qsizetype size = chunk.size(); size > 0; size /= 2)
        while (::write(fd, chunk.constData(), static_cast<size_t>(size)) == size) {
        }
    // The errno of the last short write tells a full disk (ENOSPC) from any other failure.
    const bool full = errno == ENOSPC;
    if (!full)
        FWhy = QStringLiteral("the small disk did not fill: %1").arg(reason());
    ::close(fd);
    return full;
}

void TSmallDisk::Free() {
    QFile::remove(FFolder + QStringLiteral("/.filler"));
}

bool TSmallDisk::FillFiles() {
    for (int i = 0; i < 1000000; ++i) {
        const QByteArray name = QFile::encodeName(FFolder + QStringLiteral("/.entry%1").arg(i));
        // O_EXCL creates .entry0, .entry1 and so on anew; the first ENOSPC means no file entry is
        // left.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const bool full = errno == ENOSPC;
            if (!full)
                FWhy = QStringLiteral("the small disk did not fill: %1").arg(reason());
            return full;
        }
        ::close(fd);
    }
    // A million files without ENOSPC means the file limit did not hold.
    FWhy = QStringLiteral("the small disk takes more files than it should");
    return false;
}

TBindMount::TBindMount(const QString& Source, const QString& Target) : FTarget(Target) {
    if (::mount(QFile::encodeName(Source).constData(), QFile::encodeName(Target).constData(), nullptr,
                MS_BIND, nullptr) != 0) {
        FWhy = QStringLiteral("%1 cannot be mounted over %2 here: %3").arg(Source, Target, reason());
        return;
    }
    FMade = true;
}

TBindMount::~TBindMount() {
    if (FMade)
        ::umount2(QFile::encodeName(FTarget).constData(), MNT_DETACH);
}
