#include "WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows in one path.
constexpr int MaxLinks = 40;
// A link's text longer than this is no path the system would take.
constexpr qsizetype MaxLinkText = 64 * 1024;

// A descriptor closed when it goes out of scope.
struct TFd {
    int Fd = -1;
    explicit TFd(int F) : Fd(F) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    // Closes now; 0, or the system's error number (a file system that reports late does so here).
    int Close() {
        const int F = Fd;
        Fd = -1;
        return ::close(F) == 0 || errno == EINTR ? 0 : errno;
    }
};

QByteArray folderOf(const QByteArray& Path) {
    const qsizetype Slash = Path.lastIndexOf('/');
    if (Slash < 0)
        return QByteArrayLiteral(".");
    return Slash == 0 ? QByteArrayLiteral("/") : Path.left(Slash);
}

QByteArray nameOf(const QByteArray& Path) {
    return Path.mid(Path.lastIndexOf('/') + 1);
}

// Follows the chain of symbolic links that starts at *Path to its last element, which is then in
// *Path (it may not exist: a link to a file not made yet). False with errno set when a link
// cannot be read or the chain does not end.
bool followLinks(QByteArray* Path) {
    for (int Depth = 0; Depth <= MaxLinks; ++Depth) {
        struct stat St {};
        if (::lstat(Path->constData(), &St) != 0 || !S_ISLNK(St.st_mode))
            return true; // the end; what keeps it from being written is told when it is written
        QByteArray Target(qMax<qsizetype>(256, static_cast<qsizetype>(St.st_size) + 1), '\0');
        for (;;) {
            const ssize_t n =
                ::readlink(Path->constData(), Target.data(), static_cast<size_t>(Target.size()));
            if (n < 0)
                return false;
            if (n < Target.size()) {
                Target.truncate(n);
                break;
            }
            if (Target.size() >= MaxLinkText) {
                errno = ENAMETOOLONG;
                return false;
            }
            Target.resize(Target.size() * 2);
        }
        if (Target.isEmpty()) {
            errno = ENOENT;
            return false;
        }
        *Path = Target.startsWith('/') ? Target : folderOf(*Path) + '/' + Target;
    }
    errno = ELOOP;
    return false;
}

// A new, hidden file beside Name in the folder Dir, opened for writing; -1 with errno set when
// none can be made. Its name fits the folder's limit whatever the length of Name.
int createBeside(int Dir, const QByteArray& Name, QByteArray* TempName) {
    for (int Attempt = 0; Attempt < 16; ++Attempt) {
        *TempName = FileNameWithin(Dir, '.' + Name,
                                   '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) +
                                       QByteArrayLiteral(".tmp"));
        const int Fd = ::openat(Dir, TempName->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0 || errno != EEXIST)
            return Fd;
    }
    return -1;
}

// Gives the new file Fd the owner and group of Old: 0, or the system's error number (EPERM: this
// user may not give them).
int keepOwner(int Fd, const struct stat& Old) {
    struct stat Now {};
    if (::fstat(Fd, &Now) != 0)
        return errno;
    if (Now.st_uid == Old.st_uid && Now.st_gid == Old.st_gid)
        return 0;
    const uid_t Uid = Now.st_uid == Old.st_uid ? static_cast<uid_t>(-1) : Old.st_uid;
    const gid_t Gid = Now.st_gid == Old.st_gid ? static_cast<gid_t>(-1) : Old.st_gid;
    return ::fchown(Fd, Uid, Gid) == 0 ? 0 : errno;
}

// True when Size bytes fit under this process's file-size limit. A write past it would end the
// process (SIGXFSZ) or stop half-way.
bool withinFileSizeLimit(qint64 Size) {
    rlimit Limit{};
    return ::getrlimit(RLIMIT_FSIZE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(Size) <= Limit.rlim_cur;
}

// Flushes Fd to the disk: 0, or the system's error number. EINVAL, ENOTSUP: a file system that
// cannot sync (it has nothing in hand to lose).
int syncFile(int Fd) {
    return ::fsync(Fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

// Makes a finished rename last across a power cut; a folder that cannot be synced changes
// nothing about the file, which is in place already.
void syncFolder(const QByteArray& Folder) {
    const int Fd = ::open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return;
    ::fsync(Fd);
    ::close(Fd);
}

// Writes Data over the file Name of the folder Dir in place, so that the file stays the same file
// (owner, group, rights, a mount on it). Nothing changes before the room is taken and the old
// bytes are read; a write that fails after that puts the old bytes back. 0, or the system's error
// number; *Unrestored gets the error number that kept the old bytes from being put back (0 when
// they were, or when nothing had changed).
int writeInPlace(int Dir, const QByteArray& Name, const QByteArray& Data, int* Unrestored) {
    *Unrestored = 0;
    TFd File(::openat(Dir, Name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (File.Fd < 0)
        return errno;
    struct stat St {};
    if (::fstat(File.Fd, &St) != 0)
        return errno;
    if (!S_ISREG(St.st_mode))
        return EINVAL;
    QByteArray Old;
    Old.reserve(static_cast<qsizetype>(St.st_size));
    char Buffer[65536];
    for (;;) {
        const ssize_t n = ::read(File.Fd, Buffer, sizeof Buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        Old.append(Buffer, n);
    }
    // The room for the longer text, taken before the first byte changes (a full disk fails here).
    if (Data.size() > Old.size() && ::fallocate(File.Fd, FALLOC_FL_KEEP_SIZE, 0, Data.size()) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return errno;
    const auto put = [&File](const QByteArray& Bytes) -> int {
        if (::lseek(File.Fd, 0, SEEK_SET) != 0)
            return errno;
        int Err = 0;
        if (!WriteAllToDescriptor(File.Fd, Bytes.constData(), Bytes.size(), &Err))
            return Err;
        if (::ftruncate(File.Fd, Bytes.size()) != 0)
            return errno;
        return syncFile(File.Fd);
    };
    if (const int Err = put(Data); Err != 0) {
        *Unrestored = put(Old);
        return Err;
    }
    return File.Close();
}

} // namespace

QString SystemErrorText(int Errno) {
    return qt_error_string(Errno);
}

QByteArray FileNameWithin(int FolderFd, const QByteArray& Stem, const QByteArray& Suffix) {
    long Longest = FolderFd >= 0 ? ::fpathconf(FolderFd, _PC_NAME_MAX) : -1;
    if (Longest <= 0)
        Longest = NAME_MAX;
    const qsizetype Room = static_cast<qsizetype>(Longest) - Suffix.size();
    if (Stem.size() <= Room)
        return Stem + Suffix;
    qsizetype Cut = qMax<qsizetype>(Room, 0);
    // Not inside a character of more than one byte.
    while (Cut > 0 && (static_cast<uchar>(Stem[Cut]) & 0xC0) == 0x80)
        --Cut;
    return Stem.left(Cut) + Suffix;
}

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

namespace {

bool writeWholeFile(const QString& Path, const QByteArray& Data, QString* Error) {
    const auto fail = [&](const QString& Reason) {
        if (Error)
            *Error = QStringLiteral("\"%1\" not written: %2").arg(QDir::toNativeSeparators(Path), Reason);
        return false;
    };
    if (Path.isEmpty())
        return fail(QStringLiteral("no file name"));
    QByteArray Target = QFile::encodeName(Path);
    if (!Target.startsWith('/'))
        Target = QFile::encodeName(QDir::currentPath()) + '/' + Target;
    if (!followLinks(&Target))
        return fail(SystemErrorText(errno));
    const QByteArray Folder = folderOf(Target), Name = nameOf(Target);
    if (Name.isEmpty() || Name == "." || Name == "..")
        return fail(QStringLiteral("no file name"));
    const auto cannotMake = [&](int Errno) {
        return fail(QStringLiteral("no file can be made in \"%1\": %2")
                        .arg(QDir::toNativeSeparators(QFile::decodeName(Folder)), SystemErrorText(Errno)));
    };
    TFd Dir(::open(Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Fd < 0)
        return cannotMake(errno);
    struct stat Old {};
    const bool Exists = ::fstatat(Dir.Fd, Name.constData(), &Old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!Exists && errno != ENOENT)
        return fail(SystemErrorText(errno));
    if (Exists && !S_ISREG(Old.st_mode))
        return fail(QStringLiteral("it is not a plain file"));
    // A file its owner made read-only (or that is marked immutable) is not replaced behind their
    // back: the rename would need the folder's rights only.
    if (Exists && ::faccessat(Dir.Fd, Name.constData(), W_OK, AT_EACCESS) != 0)
        return fail(QStringLiteral("this user may not write the file: %1").arg(SystemErrorText(errno)));

    if (!withinFileSizeLimit(Data.size()))
        return fail(SystemErrorText(EFBIG));

    const auto inPlace = [&]() {
        int Unrestored = 0;
        const int Err = writeInPlace(Dir.Fd, Name, Data, &Unrestored);
        if (Err == 0)
            return true;
        if (Unrestored != 0)
            return fail(QStringLiteral("%1; the old text could not be put back either: %2")
                            .arg(SystemErrorText(Err), SystemErrorText(Unrestored)));
        return fail(SystemErrorText(Err));
    };

    QByteArray TempName;
    TFd Temp(createBeside(Dir.Fd, Name, &TempName));
    if (Temp.Fd < 0)
        return cannotMake(errno);
    // Every step below either succeeds or removes the new file; the target is touched only by
    // the rename at the end (or written in place where the new file cannot stand in for it).
    const auto removeTemp = [&]() { ::unlinkat(Dir.Fd, TempName.constData(), 0); };
    const auto discard = [&](int Errno) {
        removeTemp();
        return fail(SystemErrorText(Errno));
    };
    if (Exists) {
        // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
        const int Err = keepOwner(Temp.Fd, Old);
        if (Err == EPERM || Err == EINVAL) {
            // This user may not give the new file the old owner or group (EINVAL: an owner this
            // system's user namespace does not know): the file is written in place, and keeps them.
            Temp.Close();
            removeTemp();
            return inPlace();
        }
        if (Err != 0)
            return discard(Err);
        if (::fchmod(Temp.Fd, Old.st_mode & 07777) != 0)
            return discard(errno);
    }
    int Err = 0;
    if (!WriteAllToDescriptor(Temp.Fd, Data.constData(), Data.size(), &Err))
        return discard(Err);
    if (const int SyncErr = syncFile(Temp.Fd); SyncErr != 0)
        return discard(SyncErr);
    // A file system that reports late (over the network) does so here.
    if (const int CloseErr = Temp.Close(); CloseErr != 0)
        return discard(CloseErr);
    if (::renameat(Dir.Fd, TempName.constData(), Dir.Fd, Name.constData()) != 0) {
        const int RenameErr = errno;
        removeTemp();
        // EBUSY: the file is mounted in place (a bind mount); EXDEV: the system will not move a
        // file onto it. Both are the system's reasons, not the user's: the file is written in
        // place.
        if (Exists && (RenameErr == EBUSY || RenameErr == EXDEV))
            return inPlace();
        return fail(SystemErrorText(RenameErr));
    }
    syncFolder(Folder);
    return true;
}

} // namespace

bool WriteWholeFile(const QString& Path, const QByteArray& Data, QString* Error) {
    try {
        return writeWholeFile(Path, Data, Error);
    } catch (const std::bad_alloc&) {
        if (Error)
            *Error = QStringLiteral("\"%1\" not written: %2")
                         .arg(QDir::toNativeSeparators(Path), SystemErrorText(ENOMEM));
        return false;
    }
}
