#pragma once
// A small real file system of its own for one test (a tmpfs mounted on a temporary folder) that
// the test can fill up: writes then fail with "No space left on device" as on a full disk, for
// every process. Mounting needs the right to mount (root); where it is not given, Mounted() is
// false and Why() says why: the test skips. Unmounted when the test ends.

#include <QString>
#include <QTemporaryDir>

class TSmallDisk {
public:
    explicit TSmallDisk(qint64 Bytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return FMounted; }
    QString Why() const { return FWhy; }
    // The folder of the file system (no '/' at the end).
    QString Path() const { return FDir.path(); }
    // Fills what room is left with a file of its own; true once no byte more can be written.
    bool Fill();
    // Room again: the file is removed.
    void Free();

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FWhy;
};
