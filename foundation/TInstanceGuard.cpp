#include "TInstanceGuard.h"

#include "uUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QUrl>

QString BuildInstanceMutexName() {
    QString name = QStringLiteral("PREVINST:");
    try {
        name += QFileInfo(GetModulePath()).fileName();
        name += QStringLiteral("TAVOMON");
    } catch (...) {
    }
    return name;
}

QString InstanceLockFileName(const QString& MutexName, const QString& Folder) {
    QString folder = Folder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray safe = QUrl::toPercentEncoding(MutexName);
    return QDir(folder).filePath(QString::fromLatin1(safe) + QStringLiteral(".lock"));
}

TInstanceGuard::TInstanceGuard(const QString& MutexName, const QString& Folder)
    : FName(MutexName.isEmpty() ? BuildInstanceMutexName() : MutexName) {
    try {
        const QString file = InstanceLockFileName(FName, Folder);
        QDir().mkpath(QFileInfo(file).absolutePath());
        FLock = std::make_unique<QLockFile>(file);
        // Never stale by age: only a lock whose process is gone is taken over.
        FLock->setStaleLockTime(0);
        FFirstInstance = FLock->tryLock(0);
        if (!FFirstInstance && FLock->error() == QLockFile::PermissionError)
            WriteErrorLog(QStringLiteral("Single-instance guard %1 cannot be created").arg(file));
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
    if (FLock && FFirstInstance)
        FLock->unlock();
    FFirstInstance = false;
}
