#pragma once
// Creating the event database and the settings every connection to it uses. The workstation
// never creates tables: the setup program (tavo-dbsetup) does, from the schema script that is
// kept in the repository and compiled in.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstddef>

struct sqlite3;

// The schema script (monitor/schema.sql).
QString StoreSchemaScript();
// The script cut into its statements (comments dropped).
QStringList SplitSqlScript(const QString& Script);
// The tables the store needs.
QStringList StoreTableNames();

// How long a statement waits for a lock that another connection holds.
constexpr int StoreBusyTimeoutMs = 5000;

// A name for a new connection to the database; Purpose says what it is for.
QString StoreConnectionName(const char* Purpose);

// Points Db at the existing database file Path with the busy time-out, read-write or read-only.
// The file is named by a URI that never lets the engine create or initialise a file: a missing
// file is an error of open(), not a new empty database.
void SetStoreConnection(QSqlDatabase& Db, const QString& Path, bool ReadOnly);

// The database engine's handle behind an open connection (null when it is not open).
sqlite3* StoreHandle(const QSqlDatabase& Db);

// True when the file at the place the connection was opened on is no longer the file it reads
// and writes: deleted, renamed away or replaced by another file. False when it cannot be told
// (the connection is not open).
bool StoreFileMoved(const QSqlDatabase& Db);

// Settings of every connection to the database (journal, synchronous writes, busy time-out).
// False with Error set when the file is no usable database.
bool ApplyStoreSettings(QSqlDatabase& Db, QString* Error);

// The engine's journal files beside the database file Path that exist now ("-wal", "-shm",
// "-journal"). The engine takes such files as the database's own: beside a new database they
// would bring in pages of an earlier one.
QStringList StoreJournalFiles(const QString& Path);

// Whether a database may be created as Path: nothing of that name exists, and no journal file of
// an earlier database lies beside it. False with Error naming the file or the journal files.
bool CheckNewStorePath(const QString& Path, QString* Error);

// Creates the database file Path (and its folder) from the schema script with its first
// administrator (name and password trimmed). Refuses what CheckNewStorePath refuses. The file
// appears only when everything succeeded; the file and a folder created for it are for their
// owner only. Every error after the checks of name and password names Path or its folder.
bool CreateStoreDatabase(const QString& Path, const QString& AdminName, const QString& AdminPassword,
                         unsigned long long OpsLimit, size_t MemLimit, QString* Error);
