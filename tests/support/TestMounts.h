#pragma once
// Mounts for tests where a mount is the real boundary: a small disk of its own that a test fills
// (a full disk as the system reports it, "No space left on device"), and a file mounted over
// another (a bind mount, which the system will not rename a file onto). Both need the right to
// mount (root); where it is missing, Made() is false and Why() says why: the test skips. Both are
// unmounted when the object goes (lazily, so an open file never keeps a mount behind).

#include <QString>

class TSmallDisk {
public:
    // A tmpfs of Bytes on the existing, empty folder Folder; Files > 0 limits the number of
    // files (and folders) it holds, the root folder counted.
    TSmallDisk(const QString& Folder, qint64 Bytes, int Files = 0);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Made() const { return FMade; }
    QString Why() const { return FWhy; }
    // Takes the room that is left: every data block (files can still be made, none can grow), or
    // every file entry (no file can be made). False with Why() when the disk did not fill.
    bool FillBlocks();
    bool FillFiles();
    // Room again: what FillBlocks took is given back.
    void Free();

private:
    QString FFolder;
    bool FMade = false;
    QString FWhy;
};

class TBindMount {
public:
    // Mounts the file Source over the file Target.
    TBindMount(const QString& Source, const QString& Target);
    ~TBindMount();
    TBindMount(const TBindMount&) = delete;
    TBindMount& operator=(const TBindMount&) = delete;

    bool Made() const { return FMade; }
    QString Why() const { return FWhy; }

private:
    QString FTarget;
    bool FMade = false;
    QString FWhy;
};
