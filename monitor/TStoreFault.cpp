#include "TStoreFault.h"

#include "TdmSetup.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using TKind = TStoreFault::TKind;

// Every SQLite database file starts with this text and a zero byte; its header is 100 bytes.
const QByteArray SqliteMagic("SQLite format 3\0", 16);
constexpr qint64 SqliteHeaderSize = 100;
// Lines of the engine's quick check kept in the reason, and the length of each.
constexpr int MostCheckLines = 3;
constexpr int CheckLineLength = 200;

// A rollback journal starts with these bytes while it holds a transaction to roll back (one whose
// header was zeroed, or cut to 0 bytes, holds none).
const QByteArray JournalMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
// A write-ahead log: its header, the header of each frame (a page and what the engine checks it
// by), and its magic number (the low bit gives the byte order of its checksums).
constexpr qint64 LogHeaderSize = 32;
constexpr qint64 FrameHeaderSize = 24;
constexpr quint32 LogMagic = 0x377f0682;
// How much older than the database file its own log may be. The engine writes the file only at a
// checkpoint, which follows the log's write within the same commit (a checkpoint at the close of
// the last connection removes the log); a log older by more than this was not written together
// with this file. The margin covers a slow disk's flushes between the two.
constexpr qint64 LogAgeMarginSecs = 60;

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString Quoted(const QStringList& Files) {
    return u'"' + Files.join(QStringLiteral("\", \"")) + u'"';
}

quint32 BigEndian32(const QByteArray& Bytes, qsizetype At) {
    return qFromBigEndian<quint32>(Bytes.constData() + At);
}

QString FileTime(const QString& Path) {
    return QFileInfo(Path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A rollback journal beside Path that holds a transaction to roll back.
bool HotJournal(const QString& Path) {
    QFile journal(Path + QStringLiteral("-journal"));
    return journal.open(QIODevice::ReadOnly) && journal.read(JournalMagic.size()) == JournalMagic;
}

// Why the write-ahead log beside the database Path (whose first 100 bytes are Header) cannot be
// the database's own; empty when it may be, or when the engine would take nothing from it. The log
// holds no mark of its database: what can be told is a page size of another database, a database
// that keeps no log (rollback-journal mode), and a log last written well before the database file.
QString ForeignLogReason(const QString& Path, const QByteArray& Header) {
    const QString logPath = Path + QStringLiteral("-wal");
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = log.read(LogHeaderSize + FrameHeaderSize);
    if (head.size() < LogHeaderSize + FrameHeaderSize || (BigEndian32(head, 0) & ~1u) != LogMagic)
        return {};
    // The engine reads frames from the first on while their salts are the header's: a log whose
    // first frame is not whole, or carries other salts, adds nothing to the database.
    const quint32 logPage = BigEndian32(head, 8);
    if (head.mid(16, 8) != head.mid(LogHeaderSize + 8, 8) ||
        log.size() < LogHeaderSize + FrameHeaderSize + static_cast<qint64>(logPage))
        return {};
    const quint32 storedPage =
        (static_cast<quint32>(static_cast<uchar>(Header[16])) << 8) | static_cast<uchar>(Header[17]);
    const quint32 page = storedPage == 1 ? 65536 : storedPage;
    if (logPage != page)
        return QStringLiteral("its pages are %1 bytes, the database's %2").arg(logPage).arg(page);
    if (Header[18] == 1 && Header[19] == 1)
        return QStringLiteral("the database is in rollback-journal mode and keeps no such log");
    if (QFileInfo(logPath).lastModified().addSecs(LogAgeMarginSecs) < QFileInfo(Path).lastModified())
        return QStringLiteral("the log was last written at %1, before the database file (%2)")
            .arg(FileTime(logPath), FileTime(Path));
    return {};
}

// True when the file system that holds Folder has no room left for this user.
bool NoRoomLeft(const QString& Folder) {
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(Folder).constData(), &st) == 0 && st.f_bavail == 0;
}

// What the engine says of the database through a read-only connection: empty when it passes
// its quick check and holds every table of the store. Kind receives Damaged or NotADatabase, or
// NotWritten when it cannot be read because its disk is full.
QString EngineCheck(const QString& Path, TKind& Kind) {
    const QString name = StoreConnectionName("check");
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        SetStoreConnection(db, Path, true);
        Kind = TKind::Damaged;
        // A reader of a database in write-ahead-log mode needs room for the shared-memory index
        // beside it: on a full disk the engine cannot read a sound database. That is no damage:
        // the operator is to make room, not to set the database aside.
        const bool full = NoRoomLeft(QFileInfo(Path).absolutePath());
        const QString unreadable =
            full ? QStringLiteral("it cannot be read while the disk that holds it is full (%1)") : QString();
        if (full)
            Kind = TKind::NotWritten;
        if (!db.open()) {
            const QString engine = db.lastError().text();
            reason = full ? unreadable.arg(engine)
                          : QStringLiteral("the database engine cannot open it (%1)").arg(engine);
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
                const QSqlError error = q.lastError();
                const QString engine = error.databaseText().isEmpty() ? error.text() : error.databaseText();
                reason = full ? unreadable.arg(engine) : QStringLiteral("it is damaged (%1)").arg(engine);
            } else {
                // What the check finds is damage, whatever room the disk has.
                Kind = TKind::Damaged;
                QStringList lines;
                int count = 0;
                // Up to 100 findings, one a row or several in one row a line each, under a
                // line that names the database ("*** in database main ***").
                while (q.next()) {
                    const QStringList found = q.value(0).toString().split(u'\n', Qt::SkipEmptyParts);
                    for (const QString& line : found) {
                        if (line == QLatin1String("ok") || line.startsWith(QLatin1String("*** ")))
                            continue;
                        if (++count <= MostCheckLines)
                            lines << line.left(CheckLineLength);
                    }
                }
                if (count > MostCheckLines)
                    lines << QStringLiteral("%1 more").arg(count - MostCheckLines);
                if (count > 0)
                    reason =
                        QStringLiteral("it is damaged (the quick check of the database engine found: %1)")
                            .arg(lines.join(QStringLiteral("; ")));
            }
            q.finish();
            if (reason.isEmpty()) {
                // The workstation creates no tables: every one must be there.
                const QStringList tables = db.tables();
                for (const QString& table : StoreTableNames()) {
                    if (!tables.contains(table, Qt::CaseInsensitive)) {
                        Kind = TKind::NotADatabase;
                        reason = QStringLiteral("it is not an event database of the workstation (table %1 is "
                                                "missing)")
                                     .arg(table);
                        break;
                    }
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return reason;
}

} // namespace

QString TStoreFault::Headline() const {
    if (Kind == TKind::Missing)
        return QStringLiteral("The event database \"%1\" was not found.").arg(File);
    return QStringLiteral("The event database \"%1\" cannot be used: %2.").arg(File, Reason);
}

QStringList TStoreFault::Steps() const {
    const QString folder = QFileInfo(File).absolutePath();
    const QString again = QStringLiteral("Start the workstation again.");
    const QString close = QStringLiteral("Close every workstation and every other program that uses this "
                                         "database.");
    const QString setAside =
        QStringLiteral("Close every workstation that uses this database, then move \"%1\" to a safe place "
                       "together with \"%1-wal\", \"%1-shm\" and \"%1-journal\" where they exist: they "
                       "belong to it, and events may still be recovered from them.")
            .arg(File);
    const QString replace = QStringLiteral("Restore the database from a backup into its place, or create a "
                                           "new one with tavo-dbsetup (see \"When the workstation cannot "
                                           "use its database\" in the README).");
    switch (Kind) {
    case TKind::None:
        return {};
    case TKind::Missing: {
        QStringList steps;
        if (!Journals.isEmpty())
            steps << QStringLiteral("Move the journal files of an earlier database away: %1 (tavo-dbsetup "
                                    "refuses to create a database beside them, and the database engine "
                                    "would take them into a new one).")
                         .arg(Quoted(Journals));
        steps << QStringLiteral("Create the database with tavo-dbsetup (see \"Event database of the "
                                "workstation\" in the README).")
              << again;
        return steps;
    }
    case TKind::NotADatabase:
    case TKind::Damaged:
        return {setAside, replace, again};
    case TKind::NoAccess:
        return {QStringLiteral("Give the user who runs the workstation the right to read and write \"%1\" "
                               "and its folder \"%2\" (a file system mounted read-only, or a file or "
                               "folder marked immutable, see lsattr, stops writing too).")
                    .arg(File, folder),
                again};
    case TKind::HotJournal:
        return {close,
                QStringLiteral("If a program was writing this database when it was stopped (a tool, a power "
                               "cut), the journal is the database's own: let the database engine finish it "
                               "with sqlite3 \"%1\" \"PRAGMA integrity_check\" (the answer is \"ok\" and the "
                               "journal is gone).")
                    .arg(File),
                QStringLiteral("If the database was put in place after that (a backup restored, a new "
                               "database), the journal belongs to the earlier one: move \"%1-journal\" to a "
                               "safe place instead.")
                    .arg(File),
                again};
    case TKind::ForeignLog:
        return {
            close,
            QStringLiteral("Move %1 to a safe place: they belong to an earlier database (for example the "
                           "one this file replaced) and may hold its last events, to be recovered together "
                           "with that database's file (see \"When the workstation cannot use its "
                           "database\" in the README).")
                .arg(Quoted(Journals)),
            QStringLiteral("Only if the log is this database's own after all (the file was copied or "
                           "touched after its workstation stopped): let the database engine take it in "
                           "with sqlite3 \"%1\" \"PRAGMA integrity_check\" instead.")
                .arg(File),
            again};
    case TKind::NotWritten:
        return {QStringLiteral("Make room on the disk that holds \"%1\" and check that the file and its "
                               "folder can be written.")
                    .arg(folder),
                again,
                QStringLiteral("If it fails again with room on the disk and the rights in order, treat the "
                               "database as damaged: %1 %2")
                    .arg(setAside, replace)};
    }
    return {};
}

QString TStoreFault::Message() const {
    QString text = Headline() + QStringLiteral("\n\nWhat to do:");
    const QStringList steps = Steps();
    for (qsizetype i = 0; i < steps.size(); ++i)
        text += QStringLiteral("\n%1. %2").arg(i + 1).arg(steps[i]);
    return text + QStringLiteral("\n\nThe workstation ends.");
}

QString TStoreFault::LogText() const {
    return Headline() + QStringLiteral(" What to do: ") + Steps().join(u' ');
}

TStoreFault CheckStoreFile(const QString& Path) {
    TStoreFault fault;
    fault.File = Path;
    auto refuse = [&fault](TKind Kind, const QString& Reason) {
        fault.Kind = Kind;
        fault.Reason = Reason;
        return fault;
    };
    const QFileInfo info(Path);
    if (!info.exists()) {
        fault.Journals = StoreJournalFiles(Path);
        return refuse(TKind::Missing, QString());
    }
    if (!info.isFile())
        return refuse(TKind::NotADatabase, QStringLiteral("it is not a file"));

    // Read before the engine sees it: the engine takes an empty file for a new database and
    // would write its first page into it.
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(TKind::NoAccess,
                      QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    const qint64 size = file.size();
    const QByteArray header = file.read(SqliteHeaderSize);
    file.close();
    if (size == 0)
        return refuse(TKind::NotADatabase,
                      QStringLiteral("the file is empty (0 bytes), it holds no database"));
    if (header.size() < SqliteHeaderSize || !header.startsWith(SqliteMagic))
        return refuse(TKind::NotADatabase, QStringLiteral("the file is not a SQLite database"));

    // The engine keeps its write-ahead log and shared-memory file beside the database.
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::access(name.constData(), W_OK) != 0)
        return refuse(TKind::NoAccess, QStringLiteral("the file cannot be written (%1)").arg(SystemError()));
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return refuse(TKind::NoAccess, QStringLiteral("its folder \"%1\" cannot be written (%2)")
                                           .arg(info.absolutePath(), SystemError()));

    // Before the engine reads the file: it would take a log beside it in as the database's own.
    if (const QString foreign = ForeignLogReason(Path, header); !foreign.isEmpty()) {
        fault.Journals = StoreJournalFiles(Path).filter(QRegularExpression(QStringLiteral("-(wal|shm)$")));
        return refuse(TKind::ForeignLog,
                      QStringLiteral("the write-ahead log \"%1-wal\" beside it is not its own (%2)")
                          .arg(Path, foreign));
    }

    TKind kind = TKind::None;
    const QString reason = EngineCheck(Path, kind);
    if (!reason.isEmpty()) {
        // The read-only check cannot roll a journal back, and does not guess whose it is.
        if (HotJournal(Path)) {
            fault.Journals = {Path + QStringLiteral("-journal")};
            return refuse(TKind::HotJournal,
                          QStringLiteral("the rollback journal \"%1-journal\" beside it holds a transaction "
                                         "that a program did not finish")
                              .arg(Path));
        }
        return refuse(kind, reason);
    }
    return fault;
}
