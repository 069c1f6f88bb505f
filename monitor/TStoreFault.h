#pragma once
// Why the workstation cannot use its event database, and what the operator is to do about it.
//
// CheckStoreFile looks at the file before anything is written to it, so a file that is refused
// stays byte for byte as it was: it exists, holds a SQLite database, can be written (the file and
// its folder, where the engine keeps its journal files), passes the engine's quick check and holds
// the store's tables. The engine reads it through a read-only connection: a read-write one would
// copy a write-ahead log into the file when it closes (and a log of another database would then
// become part of this one).

#include <QString>
#include <QStringList>

struct TStoreFault {
    enum class TKind {
        None,
        // No file of that name: create one with tavo-dbsetup.
        Missing,
        // The file holds no database of the workstation (empty, another format, other tables).
        NotADatabase,
        // The engine finds the database damaged (a cut file, overwritten pages).
        Damaged,
        // The file, or its folder, cannot be read or written by this user.
        NoAccess,
        // The checks passed, but the first writes failed (a full disk, a file system gone
        // read-only).
        NotWritten,
        // A rollback journal beside it holds a transaction that a program did not finish: the
        // engine would roll it back into the file, whether the journal is its own or not.
        HotJournal,
        // The write-ahead log beside it is not its own (a database put in place after another
        // one's end): the engine would take the log's pages into it.
        ForeignLog
    };

    TKind Kind = TKind::None;
    // The database file as the workstation looked for it.
    QString File;
    // Why, as a clause that follows "cannot be used: " (empty for Missing).
    QString Reason;
    // Journal files of an earlier database beside a missing one (they stop tavo-dbsetup); the
    // journal files that do not belong to it (HotJournal, ForeignLog).
    QStringList Journals;

    explicit operator bool() const { return Kind != TKind::None; }
    // The file and why, in one sentence.
    QString Headline() const;
    // What the operator is to do, step by step.
    QStringList Steps() const;
    // The operator's message: headline, the steps and that the workstation ends.
    QString Message() const;
    // The same in one line for the error log.
    QString LogText() const;
};

// Checks the database file Path before it is opened for writing; a fault with Kind None when it
// can be used.
TStoreFault CheckStoreFile(const QString& Path);
