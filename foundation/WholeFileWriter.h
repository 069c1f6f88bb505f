#pragma once
// The one way the programs write a file: whole or not at all, and a failure always told.
//
// WriteWholeFile writes the bytes unbuffered into a new file beside the target, checks every
// write, flushes the file to the disk (fsync) and checks that and the close, and only then
// renames it over the target. A full disk, a file-size limit, a folder that cannot be written or
// a disk error leaves the old file byte for byte as it was and removes the new one. A symbolic
// link is followed (its target is replaced, the link stays); an existing file keeps its
// permission bits, a new one gets the usual rights less the umask.

#include <QByteArray>
#include <QString>

// True when Path now holds Data. Otherwise false with "\"<file>\" not written: <reason>" in
// *Error (the reason as the system gives it, "No space left on device", "File too large").
// Never throws; any thread.
bool WriteWholeFile(const QString& Path, const QByteArray& Data, QString* Error = nullptr);

// Writes Size bytes to the open descriptor Fd, again after a short write or an interruption.
// False with the system's error number in *Errno (ENOSPC for a write that took nothing).
bool WriteAllToDescriptor(int Fd, const char* Data, qint64 Size, int* Errno = nullptr);
