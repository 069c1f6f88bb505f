#pragma once
// The one way the programs write a file: whole or not at all, and a failure always told.
//
// WriteWholeFile writes the bytes unbuffered into a new file beside the target, checks every
// write, flushes the file to the disk (fsync) and checks that and the close, and only then
// renames it over the target. A full disk, a file-size limit, a folder that cannot be written or
// a disk error leaves the old file byte for byte as it was and removes the new one.
//
// What the user set on the file stays: a chain of symbolic links is followed to its end (the file
// there is replaced, every link stays); an existing file keeps its owner, group and permission
// bits (a new one gets the usual rights less the umask); a file this user may not write is
// refused. Where the new file cannot be given the old owner or group (an ordinary user saving a
// file of another user or group that they may write), or where the system refuses the rename for
// a reason of its own (a file mounted in place, EBUSY; another device, EXDEV), the file is
// written in place instead: the room is taken first and the old bytes are kept in memory and put
// back when a write fails, so a failure still leaves the old text.

#include <QByteArray>
#include <QString>

// True when Path now holds Data. Otherwise false with "\"<file>\" not written: <reason>" in
// *Error (the reason as the system gives it, "No space left on device", "File too large").
// Never throws; any thread.
bool WriteWholeFile(const QString& Path, const QByteArray& Data, QString* Error = nullptr);

// Writes Size bytes to the open descriptor Fd, again after a short write or an interruption.
// False with the system's error number in *Errno (ENOSPC for a write that took nothing).
bool WriteAllToDescriptor(int Fd, const char* Data, qint64 Size, int* Errno = nullptr);

// The file name Stem + Suffix, with Stem cut (at a character boundary) where the whole would be
// longer than the longest name the folder open as FolderFd takes: the names the writer and the
// ini files' lock make beside a file whose own name is near that limit.
QByteArray FileNameWithin(int FolderFd, const QByteArray& Stem, const QByteArray& Suffix);

// The system's text for an error number ("No space left on device").
QString SystemErrorText(int Errno);
