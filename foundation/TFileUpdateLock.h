#pragma once
// The lock that lets one program at a time read, change and write back a file that several
// programs update (the ini files: "common.ini" is shared by all three).
//
// The lock is a file beside the target ("<name>.lock"; a name near the system's limit is cut and
// marked with a digest of the whole name) held with the system's file lock, so a program that ends
// without releasing it releases it all the same, and nothing needs to be written into it: a full
// disk does not keep the lock from being taken, and the write that follows gives the disk's own
// reason. The file is removed when the lock is released.

#include <QString>

class TFileUpdateLock {
public:
    enum TResult { Locked, HeldByOther, Failed };

    explicit TFileUpdateLock(const QString& Target);
    ~TFileUpdateLock();
    TFileUpdateLock(const TFileUpdateLock&) = delete;
    TFileUpdateLock& operator=(const TFileUpdateLock&) = delete;

    // Takes the lock, waiting up to WaitMs while another holds it. Failed: the lock file cannot be
    // made or locked; *Errno says why.
    TResult Lock(int WaitMs, int* Errno = nullptr);
    void Unlock();
    // The lock file's path (known once Lock() ran).
    QString FileName() const { return FFileName; }

private:
    QString FTarget;
    QString FFileName;
    QByteArray FFolder;
    QByteArray FName;
    int FFolderFd = -1;
    int FFd = -1;
};
