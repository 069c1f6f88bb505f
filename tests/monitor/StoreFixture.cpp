/*
 * Test support for a store kept in a SQLite database: a fixture builds a fresh database with one
 * admin account in a program folder of its own, reads and changes it through a named connection of
 * its own, and opens stores driven by a scripted user interface whose answers and counters live in
 * shared state. Helpers spoil the database in listed ways, leave a write-ahead log as a killed
 * workstation would, check what a changed operator record does to an action, and set the time zone
 * and file times. The fixture's connection is opened lazily by Db and must be closed with
 * CloseConnection before something else needs the file to itself, as RunAndKill does.
 */
#include "StoreFixture.h"

#include "TdmSetup.h"
#include "TestReadOnly.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdio>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

// Counts every call, then answers with the next scripted user id; with no ids left it returns
// false and leaves UserId untouched.
bool TScriptedUi::ShowLogin(Tdm&, int& UserId) {
    ++FState->LoginCalls;
    if (FState->Logins.empty())
        return false;
    UserId = FState->Logins.front();
    FState->Logins.pop_front();
    return true;
}

// Records every text and answers with the next scripted answer, or true once the answers run out;
// the 51st message throws instead of answering.
bool TScriptedUi::ShowMailboxMessage(const QString& Text) {
    FState->MailboxTexts << Text;
    // A mailbox that keeps showing messages is a fault of the store: stop it in the test.
    if (FState->MailboxTexts.size() > 50)
        throw std::runtime_error("mailbox loops");
    if (FState->MailboxAnswers.empty())
        return true;
    const bool ok = FState->MailboxAnswers.front();
    FState->MailboxAnswers.pop_front();
    return ok;
}

// A process-wide counter gives each fixture its own connection name, e.g. "fixture-0" then
// "fixture-1", so two fixtures never share a Qt connection. A failed creation is reported but
// construction goes on, and AdminId then takes whatever Scalar yields for the missing row.
TStoreFixture::TStoreFixture() {
    static QAtomicInt counter;
    FConnection = QStringLiteral("fixture-%1").arg(counter.fetchAndAddRelaxed(1));
    QString error;
    if (!CreateStoreDatabase(DatabasePath(), QStringLiteral("admin"), QStringLiteral("secret"),
                             crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, &error))
        ADD_FAILURE() << error.toStdString();
    AdminId = Scalar(QStringLiteral("select ID from USERS where USER_NAME = 'admin'")).toInt();
}

TStoreFixture::~TStoreFixture() {
    CloseConnection();
}

QString TStoreFixture::DatabasePath() const {
    return Folder.File(QStringLiteral("database/tavomon.db"));
}

// Uses the same smallest hashing limits the database and AddUser hash with, which keeps hashing
// fast in tests.
TdmProfile TStoreFixture::Profile() const {
    TdmProfile p;
    p.PwHashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    p.PwHashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    return p;
}

// The store owns a new TScriptedUi built on Ui, so answers scripted on the fixture's Ui reach it.
std::unique_ptr<Tdm> TStoreFixture::OpenStore(const TdmProfile& Profile) {
    return std::make_unique<Tdm>(Profile, std::make_unique<TScriptedUi>(Ui));
}

// Adds and opens the connection on first use, and again after CloseConnection removed it. The busy
// timeout lets fixture queries wait up to 5000 ms for a lock a store holds; a failed open is not
// checked here but shows up as a failing query.
QSqlDatabase TStoreFixture::Db() const {
    if (!QSqlDatabase::contains(FConnection)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        db.setDatabaseName(DatabasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
    }
    return QSqlDatabase::database(FConnection);
}

// Binds Values in order to the ? placeholders and returns the first column of the first row; no
// row, or a failing query (which also marks the test failed), gives an invalid QVariant.
QVariant TStoreFixture::Scalar(const QString& Sql, const QVariantList& Values) {
    QSqlQuery q(Db());
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    if (!q.exec()) {
        ADD_FAILURE() << Sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

// Same binding as Scalar, but returns the first column of every row as text, empty on failure.
QStringList TStoreFixture::Column(const QString& Sql, const QVariantList& Values) {
    QSqlQuery q(Db());
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    QStringList rows;
    if (!q.exec()) {
        ADD_FAILURE() << Sql.toStdString() << ": " << q.lastError().text().toStdString();
        return rows;
    }
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

bool TStoreFixture::Exec(const QString& Sql, const QVariantList& Values) {
    QSqlQuery q(Db());
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    const bool ok = q.exec();
    if (!ok)
        ADD_FAILURE() << Sql.toStdString() << ": " << q.lastError().text().toStdString();
    return ok;
}

// The password is trimmed before hashing, so " pw " and "pw" give the same stored hash; the
// account is always enabled.
int TStoreFixture::AddUser(const QString& Name, const QString& Password, bool Admin) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("insert into USERS (USER_NAME, PWD, \"ADMIN\", ENABLED) values (?, ?, ?, 1)"));
    char hash[crypto_pwhash_STRBYTES];
    const QByteArray clear = Password.trimmed().toUtf8();
    if (crypto_pwhash_str(hash, clear.constData(), static_cast<unsigned long long>(clear.size()),
                          crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0)
        ADD_FAILURE() << "hash";
    q.addBindValue(Name);
    q.addBindValue(QString::fromLatin1(hash));
    q.addBindValue(Admin ? 1 : 0);
    if (!q.exec())
        ADD_FAILURE() << q.lastError().text().toStdString();
    return q.lastInsertId().toInt();
}

// Makes a trigger fail_ins_<Table> that aborts every insert into Table with Message; a second call
// for the same table fails, because the trigger name already exists.
bool TStoreFixture::FailInserts(const QString& Table, const QString& Message) {
    // Trigger names and messages are the test's own constants.
    return Exec(
        QStringLiteral("CREATE TRIGGER fail_ins_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
            .arg(Table, Message));
}

bool TStoreFixture::FailUpdates(const QString& Table, const QString& Message) {
    return Exec(
        QStringLiteral("CREATE TRIGGER fail_upd_%1 BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
            .arg(Table, Message));
}

// Empty lines are dropped, so a count taken before an action and mid() afterwards yields just the
// lines the action added, as ChangeThenAct uses it.
QStringList TStoreFixture::ErrorLogLines() const {
    const QString text = QString::fromUtf8(Folder.ReadFile(QStringLiteral("TAVOMON.err")));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// database(..., false) fetches the handle without opening it; the handle is a temporary, gone
// before removeDatabase, which Qt wants.
void TStoreFixture::CloseConnection() {
    if (QSqlDatabase::contains(FConnection)) {
        QSqlDatabase::database(FConnection, false).close();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

// The fixture's connection is closed first so the store opens the file without it.
void RunAndKill(TStoreFixture& F, const TdmProfile& Profile, const std::function<void(Tdm& Store)>& Body) {
    F.CloseConnection();
    const QString name = QStringLiteral("killed-holder");
    {
        auto store = F.OpenStore(Profile);
        if (!store->Active())
            ADD_FAILURE() << store->OpenFault().LogText().toStdString();
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(F.DatabasePath());
        holder.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The query makes the read-only connection actually read the file, so it is still attached
        // when the store goes.
        if (!holder.open() || !QSqlQuery(holder).exec(QStringLiteral("select count(*) from EVENTS")))
            ADD_FAILURE() << "the read-only connection cannot read the database";
        Body(*store);
        // The fixture's connection, opened again by Body, goes while the holder is still open.
        F.CloseConnection();
        // The store is closed before the holder: SQLite checkpoints and deletes the write-ahead
        // log only when the last connection closes, so the holder keeps the log on disk for the
        // check below.
        store.reset();
        holder.close();
    }
    // Removed after the block, when no QSqlDatabase handle of that name is left.
    QSqlDatabase::removeDatabase(name);
    if (!QFileInfo::exists(F.DatabasePath() + QStringLiteral("-wal")))
        ADD_FAILURE() << "no write-ahead log was left";
}

// Sets both access and modification time; e.g. 1500 ms becomes {1 s, 500000000 ns}. Flags 0
// follows links.
bool SetModified(const QString& Path, const QDateTime& Time) {
    const qint64 ms = Time.toMSecsSinceEpoch();
    const timespec when{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0) == 0;
}

namespace {

// Enough events that the table's root is an interior page and the file has many pages.
void FillEvents(TStoreFixture& F, QSqlDatabase* Db = nullptr) {
    // Inserts 2000 rows in one statement; through Db when given, else through the fixture's
    // connection.
    const QString sql =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO EVENTS (EVENT_TIME, DEVICE, STATETYPE, STATE) "
                       "SELECT '2024-01-01 00:00:00.000', 'Panel ' || i, 'INFO', 'filler row ' || i FROM n");
    if (Db) {
        QSqlQuery q(*Db);
        if (!q.exec(sql))
            ADD_FAILURE() << q.lastError().text().toStdString();
    } else {
        F.Exec(sql);
    }
}

// Overwrites page Page (counted from 1) of the file with a pattern that is no page of the engine.
void OverwritePage(const QString& Path, int Page, int PageSize) {
    // Pages are counted from 1, so page 1 starts at offset 0 and page N at (N-1)*PageSize.
    QFile f(Path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(Page - 1) * PageSize) ||
        f.write(QByteArray(PageSize, '\x5A')) != PageSize)
        ADD_FAILURE() << "cannot overwrite page " << Page << " of " << Path.toStdString();
}

// Reads the table's root page number from the schema; 0 when the table is not there.
int RootPage(TStoreFixture& F, const char* Table) {
    return F
        .Scalar(QStringLiteral("select rootpage from sqlite_master where type = 'table' and name = ?"),
                {QLatin1String(Table)})
        .toInt();
}

// Returned as shared_ptr<void> so the caller keeps the guard alive as long as it needs the path
// read-only; when it could not be made, Skip receives the reason.
std::shared_ptr<void> ReadOnly(const QString& Path, QString& Skip) {
    auto guard = std::make_shared<TReadOnlyPath>(Path);
    if (!guard->Made())
        Skip = guard->Why();
    return guard;
}

} // namespace

// Each entry: a name, the SQL applied to the operator's id (nullptr: no change), and whether the
// action is still allowed.
QList<TOperatorRecordChange> OperatorRecordChanges() {
    return {
        {"unchanged", nullptr, true},
        {"no administrator any more", "update USERS set \"ADMIN\" = 0 where ID = ?", true},
        {"disabled at another workstation", "update USERS set ENABLED = 0 where ID = ?", false},
        {"record deleted", "delete from USERS where ID = ?", false},
    };
}

// Uid's initializer uses F, so F must be declared before Uid in the class. The login is scripted
// with Uid so selectUser succeeds as this operator.
TOperatorSession::TOperatorSession() : Uid(F.AddUser(QStringLiteral("chief"), QStringLiteral("pw"), true)) {
    F.Ui->Logins = {Uid};
    Store = F.OpenStore();
    QString name;
    EXPECT_TRUE(Store->selectUser(name));
}

void TOperatorSession::ChangeThenAct(const TOperatorRecordChange& Change, const QString& Action,
                                     const std::function<void()>& Act) {
    if (Change.Sql) {
        ASSERT_TRUE(F.Exec(QLatin1String(Change.Sql), {Uid}));
    }
    // Log lines are counted before the action so only its own lines are examined below.
    const qsizetype logged = F.ErrorLogLines().size();
    QString told;
    // Set up before Act, so the refusal's message box is closed and its text captured in told.
    if (!Change.Allowed)
        CloseNextMessageBox(&told);
    Act();
    EXPECT_EQ(told,
              Change.Allowed
                  ? QString()
                  : QStringLiteral("Your operator account has been removed or disabled. It was not done."));
    const QStringList log = F.ErrorLogLines().mid(logged);
    EXPECT_EQ(
        log.filter(
               QStringLiteral("Refused to %1: operator %2 has been removed or disabled").arg(Action).arg(Uid))
            .size(),
        Change.Allowed ? 0 : 1)
        << log.join(u'\n').toStdString();
}

QList<TSpoiledDatabase> SpoiledDatabases() {
    using TKind = TStoreFault::TKind;
    return {
        {"missing", TKind::Missing, "was not found",
         [](TStoreFixture& F, QString&) {
             QFile::remove(F.DatabasePath());
             return nullptr;
         }},
        {"random bytes", TKind::NotADatabase, "not a SQLite database",
         [](TStoreFixture& F, QString&) {
             QByteArray bytes(8192, '\0');
             // A fixed seed gives the same bytes on every run.
             QRandomGenerator random(32);
             for (char& c : bytes)
                 c = static_cast<char>(random.bounded(256));
             F.Folder.WriteFile(QStringLiteral("database/tavomon.db"), bytes);
             return nullptr;
         }},
        {"0 bytes", TKind::NotADatabase, "empty (0 bytes)",
         [](TStoreFixture& F, QString&) {
             F.Folder.WriteFile(QStringLiteral("database/tavomon.db"), QByteArray());
             return nullptr;
         }},
        {"cut in half", TKind::Damaged, "damaged",
         [](TStoreFixture& F, QString&) {
             FillEvents(F);
             QFile f(F.DatabasePath());
             // Done after 2000 rows so half the pages are lost.
             if (!f.resize(f.size() / 2))
                 ADD_FAILURE() << "cannot cut the file";
             return nullptr;
         }},
        {"a page overwritten", TKind::Damaged, "quick check",
         [](TStoreFixture& F, QString&) {
             FillEvents(F);
             // Overwrites the root page of EVENTS, found through the fixture's connection.
             OverwritePage(F.DatabasePath(), RootPage(F, "EVENTS"),
                           F.Scalar(QStringLiteral("PRAGMA page_size")).toInt());
             return nullptr;
         }},
        // What a killed workstation leaves: the recent events only in the write-ahead log. A
        // check that wrote would copy the log into the damaged file when it let the file go.
        {"a page overwritten beside its write-ahead log", TKind::Damaged, "quick check",
         [](TStoreFixture& F, QString&) {
             // Both numbers are read through the fixture's connection before the separate
             // connection below changes the journal mode.
             const int usersRoot = RootPage(F, "USERS");
             const int pageSize = F.Scalar(QStringLiteral("PRAGMA page_size")).toInt();
             const QString path = F.DatabasePath();
             QByteArray file;
             QByteArray log;
             {
                 QSqlDatabase db =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
                 db.setDatabaseName(path);
                 if (db.open()) {
                     QSqlQuery q(db);
                     q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
                     // Automatic checkpoints off, so the filler rows stay only in the log; both
                     // files are copied while the connection is open, because closing it would
                     // checkpoint and delete the log.
                     q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
                     q.finish();
                     FillEvents(F, &db);
                     file = F.Folder.ReadFile(QStringLiteral("database/tavomon.db"));
                     log = F.Folder.ReadFile(QStringLiteral("database/tavomon.db-wal"));
                 }
                 db.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("wal"));
             if (log.isEmpty())
                 ADD_FAILURE() << "no write-ahead log";
             // The stale shared-memory index is removed so it is rebuilt from the restored log,
             // then the USERS root page is overwritten in the main file only.
             QFile::remove(path + QStringLiteral("-shm"));
             F.Folder.WriteFile(QStringLiteral("database/tavomon.db"), file);
             F.Folder.WriteFile(QStringLiteral("database/tavomon.db-wal"), log);
             OverwritePage(path, usersRoot, pageSize);
             return nullptr;
         }},
        {"a table missing", TKind::NotADatabase, "table MSGDELIVERY is missing",
         [](TStoreFixture& F, QString&) {
             F.Exec(QStringLiteral("DROP TABLE MSGDELIVERY"));
             return nullptr;
         }},
        {"read-only file", TKind::NoAccess, "the file cannot be written",
         [](TStoreFixture& F, QString& Skip) { return ReadOnly(F.DatabasePath(), Skip); }},
        {"read-only folder", TKind::NoAccess, "folder",
         [](TStoreFixture& F, QString& Skip) {
             return ReadOnly(F.Folder.File(QStringLiteral("database")), Skip);
         }},
        {"the first write fails", TKind::NotWritten, "start of the run cannot be recorded (injected fault)",
         [](TStoreFixture& F, QString&) {
             F.FailInserts(QStringLiteral("APPLICATION_LOG"));
             return nullptr;
         },
         false},
    };
}

// Each case gets a fresh fixture; a case whose spoiling could not be done is printed as skipped,
// and the returned guard is held until Body returns.
void ForEachSpoiledDatabase(const std::function<void(const TSpoiledDatabase& Case, TStoreFixture& F)>& Body) {
    for (const TSpoiledDatabase& c : SpoiledDatabases()) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f;
        QString skip;
        const std::shared_ptr<void> spoiled = c.Spoil(f, skip);
        if (!skip.isEmpty()) {
            std::printf("[  SKIPPED  ] %s: %s\n", c.Name, qPrintable(skip));
            continue;
        }
        Body(c, f);
    }
}

// For the main file, its -wal and its -journal: a size and SHA-256, or "no file", so lists taken
// before and after show whether anything touched the files.
QStringList DatabaseFileContents(const QString& DatabasePath) {
    QStringList contents;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(DatabasePath + suffix);
        if (!f.open(QIODevice::ReadOnly)) {
            contents << suffix + QStringLiteral(": no file");
            continue;
        }
        const QByteArray bytes = f.readAll();
        contents << suffix + QStringLiteral(": %1 bytes, SHA-256 %2")
                                 .arg(bytes.size())
                                 .arg(QString::fromLatin1(
                                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    return contents;
}

// A file-size limit of Bytes; when it cannot be set, the test fails.
TFullDisk::TFullDisk(unsigned long Bytes) : TFileSizeLimit(static_cast<qint64>(Bytes)) {
    if (!Active())
        ADD_FAILURE() << "the file size limit could not be set";
}

// Remembers whether TZ was set at all, so the destructor can unset it instead of leaving an empty
// value; tzset makes the C time functions pick up the change.
TLocalTimeZone::TLocalTimeZone(const char* Zone)
    : FOld(qgetenv("TZ")), FHadOld(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", Zone);
    tzset();
}

TLocalTimeZone::~TLocalTimeZone() {
    if (FHadOld)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    tzset();
}

// Builds the time in UTC, so the result does not depend on the local zone.
QDateTime Utc(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
    return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second, Ms), QTimeZone::utc());
}
