#pragma once
// Single-instance guard: each program runs at most once per executable name within one user
// session. The guard is a lock file in the user's runtime folder (per user and session; without
// a private one, a folder of the user's own under the cache folder, never a shared one), named
// after "PREVINST:" + the executable's file name + "TAVOMON" (made file-name safe, letter case
// kept, so names differing in case give different guards). A program that died leaves a stale
// lock that the next start takes over.

#include <QString>

#include <memory>

class QLockFile;

// "PREVINST:" + executable file name (without folder, as reported) + "TAVOMON".
QString BuildInstanceMutexName();
// The folder of the guards: the runtime folder when only this user can write into it, else
// "tavo-instance" in the user's cache folder (made when missing, owner rights only); empty when
// neither is private to the user.
QString InstanceLockFolder();
// The lock file that stands for a mutex name: the name percent-encoded (":" and "/" cannot be
// part of a file name) with ".lock", in Folder (default: InstanceLockFolder(); empty when that
// is empty).
QString InstanceLockFileName(const QString& MutexName, const QString& Folder = QString());

class TInstanceGuard {
public:
    // Takes the guard for MutexName (default: BuildInstanceMutexName()).
    explicit TInstanceGuard(const QString& MutexName = QString(), const QString& Folder = QString());
    // Releases the guard when this process holds it.
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;

    // True when this process took the guard. When the guard cannot be created at all (no private
    // folder, no right to create it) the program behaves as a later copy; when its lock file cannot
    // be written (a full disk) the program runs without it (Unguarded), said in the error log.
    bool IsOnlyInstance() const { return FFirstInstance; }
    bool Unguarded() const { return FUnguarded; }
    const QString& MutexName() const { return FName; }
    QString LockFileName() const;
    void Release();

private:
    QString FName;
    std::unique_ptr<QLockFile> FLock;
    bool FFirstInstance = false;
    bool FUnguarded = false;
};
