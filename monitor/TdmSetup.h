#pragma once
// Creating the event database and the settings every connection to it uses. The workstation
// never creates tables: the setup program (tavo-dbsetup) does, from the schema script that is
// kept in the repository and compiled in.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstddef>

// The schema script (monitor/schema.sql).
QString StoreSchemaScript();
// The script cut into its statements (comments dropped).
QStringList SplitSqlScript(const QString& Script);
// The tables the store needs.
QStringList StoreTableNames();

// Settings of every connection to the database (journal, synchronous writes, busy time-out).
// False with Error set when the file is no usable database.
bool ApplyStoreSettings(QSqlDatabase& Db, QString* Error);

// Creates the database file Path (and its folder) from the schema script with its first
// administrator (name and password trimmed). Refuses an existing file. The file appears only when
// everything succeeded; the file and a folder created for it are for their owner only. Every
// error after the checks of name and password names Path or its folder.
bool CreateStoreDatabase(const QString& Path, const QString& AdminName, const QString& AdminPassword,
                         unsigned long long OpsLimit, size_t MemLimit, QString* Error);
