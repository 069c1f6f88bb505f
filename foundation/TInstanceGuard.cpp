#include "TInstanceGuard.h"

#include "uUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

QString BuildInstanceMutexName() {
    QString name = QStringLiteral("PREVINST:");
    try {
        name += QFileInfo(GetModulePath()).fileName();
        name += QStringLiteral("TAVOMON");
    } catch (...) {
    }
    return name;
}

namespace {

// A folder that only this user can write into: a real folder (not a link) owned by the user,
// without write rights for the group or others. Another user could otherwise take the guard's
// name first and keep every program from starting.
bool isPrivateFolder(const QString& Folder) {
    struct stat st {};
    if (Folder.isEmpty() || ::lstat(QFile::encodeName(Folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString InstanceLockFolder() {
    // The session's runtime folder; without a private one, a folder of our own in the user's
    // cache folder, made readable by the user alone. Never a folder shared with other users.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(runtime))
        return QDir(runtime).absolutePath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString own = QDir(cache).absoluteFilePath(QStringLiteral("tavo-instance"));
    if (!QFileInfo(own).isDir() && QDir().mkpath(own))
        QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return isPrivateFolder(own) ? own : QString();
}

QString InstanceLockFileName(const QString& MutexName, const QString& Folder) {
    const QString folder = Folder.isEmpty() ? InstanceLockFolder() : Folder;
    if (folder.isEmpty())
        return QString();
    const QByteArray safe = QUrl::toPercentEncoding(MutexName);
    return QDir(folder).filePath(QString::fromLatin1(safe) + QStringLiteral(".lock"));
}

TInstanceGuard::TInstanceGuard(const QString& MutexName, const QString& Folder)
    : FName(MutexName.isEmpty() ? BuildInstanceMutexName() : MutexName) {
    try {
        const QString file = InstanceLockFileName(FName, Folder);
        if (file.isEmpty()) {
            WriteErrorLog(QStringLiteral("Single-instance guard %1 cannot be created: no folder of this "
                                         "user's own for it")
                              .arg(FName));
            return;
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        FLock = std::make_unique<QLockFile>(file);
        // Never stale by age: only a lock whose process is gone is taken over.
        FLock->setStaleLockTime(0);
        FFirstInstance = FLock->tryLock(0);
        if (!FFirstInstance && FLock->error() == QLockFile::PermissionError)
            WriteErrorLog(QStringLiteral("Single-instance guard %1 cannot be created").arg(file));
        // The lock file could not be written (a full disk): nobody holds the guard, and a full
        // disk must not stop the program. It runs unguarded and says so.
        if (!FFirstInstance && FLock->error() == QLockFile::UnknownError) {
            FFirstInstance = true;
            FUnguarded = true;
            WriteErrorLog(
                QStringLiteral("Single-instance guard %1 cannot be written (the disk may be full): the "
                               "program runs without it, and a second copy started meanwhile is "
                               "not refused")
                    .arg(file));
        }
    } catch (...) {
        FFirstInstance = false;
    }
}

TInstanceGuard::~TInstanceGuard() {
    Release();
}

QString TInstanceGuard::LockFileName() const {
    return FLock ? FLock->fileName() : QString();
}

void TInstanceGuard::Release() {
    if (FLock && FFirstInstance && !FUnguarded)
        FLock->unlock();
    FFirstInstance = false;
}
