#include "TdmSetup.h"

#include "TPasswordHash.h"
#include "TUsrRec.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

namespace {

const char* const JournalSuffixes[] = {"-wal", "-shm", "-journal"};

bool Fail(QString* Error, const QString& Text) {
    if (Error)
        *Error = Text;
    return false;
}

bool Run(QSqlQuery& Query, const QString& Sql, QString* Error) {
    if (Query.exec(Sql))
        return true;
    if (Error)
        *Error = Query.lastError().text();
    return false;
}

} // namespace

QString StoreSchemaScript() {
    QFile f(QStringLiteral(":/monitor/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList SplitSqlScript(const QString& Script) {
    QString text;
    const QStringList lines = Script.split(u'\n');
    for (const QString& line : lines) {
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        text += (comment >= 0 ? line.left(comment) : line) + u'\n';
    }
    QStringList statements;
    for (const QString& part : text.split(u';')) {
        const QString s = part.trimmed();
        if (!s.isEmpty())
            statements << s;
    }
    return statements;
}

QStringList StoreTableNames() {
    return {QStringLiteral("APPLICATION_LOG"), QStringLiteral("USERS"),      QStringLiteral("USERS_LOG"),
            QStringLiteral("EVENTS"),          QStringLiteral("TAG_EVENTS"), QStringLiteral("MESSAGES"),
            QStringLiteral("MSGDELIVERY")};
}

QString StoreConnectionName(const char* Purpose) {
    static QAtomicInt counter;
    return QStringLiteral("tavo-%1-%2").arg(QLatin1String(Purpose)).arg(counter.fetchAndAddRelaxed(1));
}

void SetStoreConnection(QSqlDatabase& Db, const QString& Path, bool ReadOnly) {
    // mode=rw opens an existing file for reading and writing and never creates one; characters a
    // URI would read ('?', '#', '%') are percent-encoded by QUrl.
    const QString uri = QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    Db.setDatabaseName(uri + (ReadOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
    Db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI%2")
                             .arg(StoreBusyTimeoutMs)
                             .arg(ReadOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
}

sqlite3* StoreHandle(const QSqlDatabase& Db) {
    if (!Db.isOpen() || !Db.driver())
        return nullptr;
    // The SQLite driver hands out its handle as a "sqlite3*"; the driver and this program use the
    // same engine library.
    const QVariant handle = Db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool StoreFileMoved(const QSqlDatabase& Db) {
    sqlite3* handle = StoreHandle(Db);
    int moved = 0;
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

bool ApplyStoreSettings(QSqlDatabase& Db, QString* Error) {
    QSqlQuery q(Db);
    // Write-ahead log: readers (the event lists) never block the writer. Every commit reaches
    // the disk before the write returns: a recorded alarm survives a power cut.
    if (!Run(q, QStringLiteral("PRAGMA journal_mode = WAL"), Error))
        return false;
    if (!Run(q, QStringLiteral("PRAGMA synchronous = FULL"), Error))
        return false;
    // A larger page cache keeps the recent events and the indexes in memory (16 MB).
    return Run(q, QStringLiteral("PRAGMA cache_size = -16384"), Error);
}

QStringList StoreJournalFiles(const QString& Path) {
    QStringList found;
    for (const char* suffix : JournalSuffixes) {
        const QString file = Path + QLatin1String(suffix);
        if (QFileInfo::exists(file))
            found << file;
    }
    return found;
}

bool CheckNewStorePath(const QString& Path, QString* Error) {
    auto fail = [Error](const QString& Text) { return Fail(Error, Text); };
    if (QFileInfo::exists(Path))
        return fail(QStringLiteral("The database \"%1\" exists already; nothing was changed.").arg(Path));
    const QStringList journals = StoreJournalFiles(Path);
    if (!journals.isEmpty())
        return fail(QStringLiteral("Journal files of an earlier database remain beside \"%1\": \"%2\". The "
                                   "database engine would take them into a new database as its own. Move "
                                   "them away (keep them while the earlier database may still be "
                                   "recovered), then run tavo-dbsetup again; nothing was created.")
                        .arg(Path, journals.join(QStringLiteral("\", \""))));
    return true;
}

bool CreateStoreDatabase(const QString& Path, const QString& AdminName, const QString& AdminPassword,
                         unsigned long long OpsLimit, size_t MemLimit, QString* Error) {
    auto fail = [Error](const QString& Text) { return Fail(Error, Text); };
    // The name is trimmed as the password is: blanks typed around it at a prompt are not seen.
    const QString name = AdminName.trimmed().left(UsrRecTextLength);
    if (name.isEmpty())
        return fail(QStringLiteral("The administrator name is empty."));
    if (AdminPassword.trimmed().isEmpty())
        return fail(QStringLiteral("The administrator password is empty."));
    if (QString error; !CheckNewStorePath(Path, &error))
        return fail(error);
    // The database holds messages and password hashes: a folder and a file the setup creates are
    // for their owner only (SQLite gives its journal files the database file's permissions).
    const QString folder = QFileInfo(Path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent) ||
            !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return fail(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
    }
    const QStringList statements = SplitSqlScript(StoreSchemaScript());
    if (statements.isEmpty())
        return fail(QStringLiteral("The schema script is missing."));
    const QString hash = HashPassword(AdminPassword, OpsLimit, MemLimit);
    if (hash.isEmpty())
        return fail(QStringLiteral("Cannot hash the password."));

    // Build the database under a temporary name and move it into place at the end, so that a
    // failed setup leaves no half database for the workstation to open.
    const QString temp = Path + QStringLiteral(".setup");
    QFile::remove(temp);
    {
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return fail(
                QStringLiteral("Cannot create the database \"%1\": %2").arg(Path, file.errorString()));
    }
    const QString connection = StoreConnectionName("setup");
    bool ok = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = Run(q, QStringLiteral("BEGIN"), &error);
            for (int i = 0; ok && i < statements.size(); ++i)
                ok = Run(q, statements[i], &error);
            if (ok) {
                ok = q.prepare(QStringLiteral(
                    "insert into USERS (USER_NAME, PWD, \"ADMIN\", ENABLED) values (:UIN, :PWD, 1, 1)"));
                q.bindValue(QStringLiteral(":UIN"), name);
                q.bindValue(QStringLiteral(":PWD"), hash);
                ok = ok && q.exec();
                if (!ok)
                    error = q.lastError().text();
            }
            ok = ok && Run(q, QStringLiteral("COMMIT"), &error);
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (ok && !QFile::rename(temp, Path)) {
        ok = false;
        error = QStringLiteral("cannot rename \"%1\" to it").arg(temp);
    }
    if (!ok) {
        QFile::remove(temp);
        return fail(QStringLiteral("Cannot create the database \"%1\": %2").arg(Path, error));
    }
    return true;
}
