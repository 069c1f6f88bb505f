// The event store and the files of its database on a real SQLite file: a file deleted or
// replaced while the store runs, another connection holding the write lock, journal files that
// do not belong to the database, and the README's steps to read a damaged database out.

#include "StoreFixture.h"
#include "TdmSetup.h"
#include "TestDatabase.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

int Rows(QSqlQueryModel* Model) {
    while (Model->canFetchMore())
        Model->fetchMore();
    return Model->rowCount();
}

int AddEvent(Tdm& Store, const QString& State) {
    return Store.add_event(QStringLiteral("Panel 1"), 2, QStringLiteral("Hall"), 0, QStringLiteral("SENSOR"),
                           3, QStringLiteral("Smoke 3"), QStringLiteral("{key}:LOOP1.SENSOR:2"),
                           QStringLiteral("ALARM"), State);
}

QString Joined(const QStringList& Lines) {
    return Lines.join(u'\n');
}

// A database made by the setup program at Name in F's program folder, with the administrator
// Admin; its path.
QString SetupDatabase(TStoreFixture& F, const QString& Name, const QString& Admin) {
    const QString path = F.Folder.File(Name);
    QString error;
    EXPECT_TRUE(CreateStoreDatabase(path, Admin, QStringLiteral("secret"), crypto_pwhash_OPSLIMIT_MIN,
                                    crypto_pwhash_MEMLIMIT_MIN, &error))
        << error.toStdString();
    return path;
}

// Puts the file From at the place To in one step, as mv does (whatever was there goes).
bool MoveOver(const QString& From, const QString& To) {
    return ::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

// The sqlite3 tool of the system (Debian package "sqlite3", installed by scripts/install-deps.sh).
QString SqliteTool() {
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

} // namespace

// A database file deleted, renamed away or replaced while the store runs: the engine would go on
// writing the file that went. The next write notices it: the event waits in memory, the reason
// says what happened and what to do, the run's list shows nothing that is not in the file at the
// place, and the folder is left without the store's log files. Once a usable database is there
// the events are written into it, in their order with their own times. In another database the
// run goes on with a run row of its own, numbered after every event id it handed out (a panel of
// an event of the file that went confirms nothing there), and the operator stays logged in only
// when that database holds the same operator.
TEST(StoreFiles, ADatabaseFileDeletedOrReplacedWhileRunningIsToldAndEventsWaitForTheNextOne) {
    struct Case {
        const char* Name;
        std::function<void(TStoreFixture& F)> Take;
        std::function<void(TStoreFixture& F)> PutBack;
        bool SameFile;
        bool OperatorKept;
    };
    const QList<Case> cases = {
        {"deleted, then a new database made by the setup program",
         [](TStoreFixture& F) { ASSERT_TRUE(QFile::remove(F.DatabasePath())); },
         // The setup program refuses a place with log files beside it: the store left none.
         [](TStoreFixture& F) {
             EXPECT_EQ(StoreJournalFiles(F.DatabasePath()), QStringList());
             SetupDatabase(F, QStringLiteral("database/tavomon.db"), QStringLiteral("admin"));
         },
         false, true},
        {"replaced by a database of other operators",
         [](TStoreFixture& F) {
             const QString other = SetupDatabase(F, QStringLiteral("other.db"), QStringLiteral("chief"));
             ASSERT_TRUE(MoveOver(other, F.DatabasePath()));
         },
         [](TStoreFixture&) {}, false, false},
        {"renamed away and back",
         [](TStoreFixture& F) {
             ASSERT_TRUE(MoveOver(F.DatabasePath(), F.Folder.File(QStringLiteral("away.db"))));
         },
         [](TStoreFixture& F) {
             ASSERT_TRUE(MoveOver(F.Folder.File(QStringLiteral("away.db")), F.DatabasePath()));
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f;
        TdmProfile profile = f.Profile();
        profile.RetryMs = 60000; // written when the test asks
        profile.FileCheckMs = 60000;
        int tick = 0;
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
        profile.Now = [&tick, base] { return base.addSecs(tick++); };
        f.Ui->Logins = {f.AdminId};
        auto store = f.OpenStore(profile);
        QString name;
        ASSERT_TRUE(store->selectUser(name));
        const int before = AddEvent(*store, QStringLiteral("before"));
        ASSERT_GT(before, 0);
        f.CloseConnection();

        c.Take(f);
        int changes = 0;
        QObject::connect(store.get(), &Tdm::RecordingChanged, [&changes] { ++changes; });
        const QString fireTime = Tdm::FormatTime(base.addSecs(tick));
        EXPECT_EQ(AddEvent(*store, QStringLiteral("fire")), -1);
        EXPECT_EQ(store->WaitingEvents(), 1);
        EXPECT_TRUE(store->RecordingFailure().contains(QLatin1String("was deleted or replaced")))
            << store->RecordingFailure().toStdString();
        EXPECT_TRUE(store->RecordingFailure().contains(QLatin1String("tavo-dbsetup")));
        EXPECT_GT(changes, 0);
        EXPECT_EQ(Rows(store->CurrEvents()), 0) << "the list shows only what is in the file at the place";
        EXPECT_FALSE(store->confirm_event(before));
        EXPECT_TRUE(store->Active());
        QStringList log = f.ErrorLogLines();
        const QStringList told =
            log.filter(QStringLiteral("was deleted or replaced while the workstation ran:"));
        ASSERT_EQ(told.size(), 1) << Joined(log).toStdString();
        EXPECT_TRUE(told[0].contains(f.DatabasePath()));
        // Nothing at the place yet: nothing to write into.
        if (!QFileInfo::exists(f.DatabasePath())) {
            EXPECT_FALSE(store->WriteWaitingEvents());
        }
        EXPECT_EQ(store->WaitingEvents(), 1);

        c.PutBack(f);
        EXPECT_TRUE(store->WriteWaitingEvents()) << store->RecordingFailure().toStdString();
        EXPECT_TRUE(store->RecordingFailure().isEmpty());
        EXPECT_EQ(f.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const QStringList stored = f.Column(QStringLiteral("select STATE from EVENTS order by ID"));
        EXPECT_EQ(f.Scalar(QStringLiteral("select EVENT_TIME from EVENTS where STATE = 'fire'")).toString(),
                  fireTime);
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from APPLICATION_LOG")).toInt(), 1);
        const int fire = f.Scalar(QStringLiteral("select ID from EVENTS where STATE = 'fire'")).toInt();
        EXPECT_GT(fire, before);
        EXPECT_EQ(Rows(store->CurrEvents()), c.SameFile ? 3 : 1);
        EXPECT_EQ(store->CurrEvents()->record(0).value(QStringLiteral("STATE")).toString(),
                  QStringLiteral("fire"));
        if (c.SameFile) {
            EXPECT_EQ(stored, (QStringList{QStringLiteral("LOGIN"), QStringLiteral("before"),
                                           QStringLiteral("fire")}));
            EXPECT_TRUE(store->confirm_event(before));
        } else {
            EXPECT_EQ(stored, QStringList{QStringLiteral("fire")})
                << "nothing of the file that went is taken in";
            EXPECT_FALSE(store->confirm_event(before)) << "that number is no event of this file";
            EXPECT_TRUE(store->LastError().contains(QLatin1String("deleted or replaced")))
                << store->LastError().toStdString();
        }
        if (c.OperatorKept) {
            EXPECT_EQ(store->User_id(), f.AdminId);
            EXPECT_TRUE(store->confirm_event(fire));
            EXPECT_EQ(
                f.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {fire}).toInt(),
                f.AdminId);
        } else {
            // Operator 1 of that database is someone else: nobody is on record until a login.
            EXPECT_EQ(store->User_id(), -1);
            EXPECT_EQ(store->CheckRight(Tdm::TRight::Operator), Tdm::TRightCheck::NoOperator);
            EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG")).toInt(), 0);
            log = f.ErrorLogLines();
            EXPECT_EQ(log.filter(QStringLiteral("is not an enabled operator")).size(), 1)
                << Joined(log).toStdString();
        }
        f.CloseConnection();
        store.reset();
        // The end of the run is recorded in the file at the place.
        EXPECT_EQ(
            f.Scalar(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")).toInt(),
            0);
        if (c.OperatorKept) {
            EXPECT_EQ(
                f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")).toInt(),
                0);
            EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID")).last(),
                      QStringLiteral("LOGOUT"));
        }
    }
}

// A run started on a full disk whose own rows still wait (the run's row, the operator's session)
// when its database file is replaced: they are written once, in their order, into the database
// now at the place, not a second time by the change of file. A session of an operator that
// database does not know is not recorded there, and the log says so.
TEST(StoreFiles, RowsOfTheRunThatStillWaitAreWrittenOnceIntoTheDatabaseNowAtThePlace) {
    for (const bool sameOperator : {true, false}) {
        SCOPED_TRACE(sameOperator ? "the same operator there" : "other operators there");
        TStoreFixture f;
        // A database a workstation has had open (write-ahead-log mode): switching is a write.
        ASSERT_TRUE(f.Exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        ASSERT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS")).toInt(), 1);
        const QString other = SetupDatabase(f, QStringLiteral("other.db"),
                                            sameOperator ? QStringLiteral("admin") : QStringLiteral("chief"));
        TdmProfile profile = f.Profile();
        profile.RetryMs = 60000; // written when the test asks
        profile.FileCheckMs = 60000;
        std::unique_ptr<Tdm> store;
        {
            TFullDisk full;
            store = f.OpenStore(profile);
            ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
            f.Ui->Logins = {f.AdminId};
            QString name;
            ASSERT_TRUE(store->selectUser(name));
            EXPECT_EQ(AddEvent(*store, QStringLiteral("fire")), -1);
            EXPECT_FALSE(store->WriteWaitingEvents());
        }
        f.CloseConnection();
        ASSERT_TRUE(MoveOver(other, f.DatabasePath()));
        // The first try finds the file gone, the next one takes the file now at the place.
        bool written = false;
        for (int i = 0; i < 3 && !written; ++i)
            written = store->WriteWaitingEvents();
        ASSERT_TRUE(written) << store->RecordingFailure().toStdString();
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from APPLICATION_LOG")).toInt(), 1);
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG")).toInt(), sameOperator ? 1 : 0);
        EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID")),
                  (QStringList{QStringLiteral("LOGIN"), QStringLiteral("fire")}));
        EXPECT_EQ(store->Session_id(), f.Scalar(QStringLiteral("select ID from APPLICATION_LOG")).toInt());
        EXPECT_EQ(Rows(store->CurrEvents()), 2);
        if (sameOperator) {
            EXPECT_EQ(store->User_id(), f.AdminId);
        } else {
            EXPECT_EQ(store->User_id(), -1);
            const QStringList log = f.ErrorLogLines();
            EXPECT_EQ(log.filter(QStringLiteral("not recorded in"))
                          .filter(QStringLiteral("no such enabled operator"))
                          .size(),
                      1)
                << Joined(log).toStdString();
        }
        f.CloseConnection();
        store.reset();
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null"))
                      .toInt(),
                  1);
    }
}

// An idle workstation notices the file going too (nothing is written then): the reason shows
// until a usable database is at the place, and recording then resumes by itself.
TEST(StoreFiles, AnIdleStoreNoticesTheFileGoingAndComingBack) {
    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.FileCheckMs = 20;
    auto store = f.OpenStore(profile);
    f.CloseConnection();
    ASSERT_TRUE(QFile::remove(f.DatabasePath()));
    EXPECT_TRUE(WaitUntil([&] { return !store->RecordingFailure().isEmpty(); }));
    EXPECT_EQ(store->WaitingEvents(), 0);
    // A file that is no database is named and refused; then a database comes.
    f.Folder.WriteFile(QStringLiteral("database/tavomon.db"), QByteArray("not a database"));
    EXPECT_TRUE(WaitUntil([&] { return store->RecordingFailure().contains(QLatin1String("not a SQLite")); }))
        << store->RecordingFailure().toStdString();
    ASSERT_TRUE(QFile::remove(f.DatabasePath()));
    SetupDatabase(f, QStringLiteral("database/tavomon.db"), QStringLiteral("admin"));
    EXPECT_TRUE(WaitUntil([&] { return store->RecordingFailure().isEmpty(); }));
    EXPECT_GT(AddEvent(*store, QStringLiteral("after")), 0);
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS")), QStringList{QStringLiteral("after")});
    const QStringList log = f.ErrorLogLines();
    EXPECT_EQ(log.filter(QStringLiteral("not a SQLite database")).size(), 1) << Joined(log).toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Recording goes on")).size(), 1) << Joined(log).toStdString();
}

namespace {

// Another connection holding the database's write lock (BEGIN IMMEDIATE) from a thread of its
// own, until Release() or until HoldMs have passed.
class TWriteLock {
public:
    TWriteLock(const QString& Path, int HoldMs)
        : FThread([this, path = QFile::encodeName(Path), HoldMs] { Hold(path, HoldMs); }) {}
    ~TWriteLock() {
        Release();
        FThread.join();
    }
    // Waits until the lock is held; false when it could not be taken.
    bool Held() {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return FHeld || FFailed; });
        return FHeld;
    }
    bool Released() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReleased;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FRelease = true;
        }
        FChanged.notify_all();
    }

private:
    void Hold(const QByteArray& Path, int HoldMs) {
        sqlite3* db = nullptr;
        const bool held =
            sqlite3_open_v2(Path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        std::unique_lock<std::mutex> lock(FMutex);
        FHeld = held;
        FFailed = !held;
        FChanged.notify_all();
        if (held) {
            FChanged.wait_for(lock, std::chrono::milliseconds(HoldMs), [this] { return FRelease; });
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        FReleased = true;
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FFailed = false;
    bool FRelease = false;
    bool FReleased = false;
    std::thread FThread;
};

} // namespace

// Another connection holds the write lock: the first event that meets it waits in memory at once
// instead of holding the main thread for the engine's time-out (the lock here goes within that
// time-out, so a write that waited for it would have been written), tries meanwhile fail at once,
// a confirmation says why, and once the lock is gone everything is written in its order.
TEST(StoreFiles, AWriteThatMeetsAnotherConnectionsLockWaitsInMemoryAtOnce) {
    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.RetryMs = 60000;
    f.Ui->Logins = {f.AdminId};
    auto store = f.OpenStore(profile);
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int before = AddEvent(*store, QStringLiteral("before"));
    ASSERT_GT(before, 0);
    {
        TWriteLock lock(f.DatabasePath(), StoreBusyTimeoutMs - 1000);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(AddEvent(*store, QStringLiteral("fire 1")), -1);
        EXPECT_FALSE(lock.Released()) << "the write waited for the lock to go";
        EXPECT_EQ(store->RecordingFailure(), QStringLiteral("database is locked"));
        EXPECT_EQ(AddEvent(*store, QStringLiteral("fire 2")), -1);
        EXPECT_FALSE(store->WriteWaitingEvents());
        EXPECT_FALSE(store->confirm_event(before));
        EXPECT_EQ(store->LastError(), QStringLiteral("database is locked"));
        EXPECT_FALSE(lock.Released()) << "a try waited for the lock to go";
        EXPECT_EQ(store->WaitingEvents(), 2);
    }
    EXPECT_TRUE(store->WriteWaitingEvents());
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID")),
              (QStringList{QStringLiteral("LOGIN"), QStringLiteral("before"), QStringLiteral("fire 1"),
                           QStringLiteral("fire 2")}));
    EXPECT_TRUE(store->confirm_event(before));
}

namespace {

// What a workstation killed after recording "earlier fire" leaves: its database file and a log
// that holds the event (the file itself does not).
void KillAfterAFire(TStoreFixture& F) {
    F.Ui->Logins = {F.AdminId};
    RunAndKill(F, F.Profile(), [](Tdm& Store) {
        QString name;
        EXPECT_TRUE(Store.selectUser(name));
        EXPECT_GT(AddEvent(Store, QStringLiteral("earlier fire")), 0);
    });
}

} // namespace

// A log beside the database that can be told to be another database's is refused before the
// engine reads it (it would take the log's pages in, and the records of the two would merge, an
// earlier run's login credited to the new file's operator): the file and the log stay as they
// are, the message names both log files. Once they are moved away, as it says, the database is
// used as it is. A database's own log after a kill is taken in as always.
TEST(StoreFiles, ALogThatIsNotTheDatabasesOwnIsRefused) {
    struct Case {
        const char* Name;
        // Why, as the message says it; null: the log is the database's own.
        const char* Why;
        std::function<void(TStoreFixture& F)> Replace;
    };
    const QList<Case> cases = {
        {"a new database made by the setup program", "rollback-journal mode",
         [](TStoreFixture& F) {
             const QString made = SetupDatabase(F, QStringLiteral("new.db"), QStringLiteral("chief"));
             ASSERT_TRUE(MoveOver(made, F.DatabasePath()));
         }},
        {"a workstation's backup restored an hour after the kill", "before the database file",
         [](TStoreFixture& F) {
             // A copy of a database a workstation used: in write-ahead-log mode, whole in its file.
             const QString backup =
                 SetupDatabase(F, QStringLiteral("backup/tavomon.db"), QStringLiteral("chief"));
             TdmProfile profile = F.Profile();
             profile.DatabaseFile = QStringLiteral("backup/tavomon.db");
             ASSERT_TRUE(F.OpenStore(profile)->Active());
             ASSERT_FALSE(QFileInfo::exists(backup + QStringLiteral("-wal")));
             ASSERT_TRUE(QFile::remove(F.DatabasePath()));
             ASSERT_TRUE(QFile::copy(backup, F.DatabasePath()));
             const QDateTime now = QDateTime::currentDateTime();
             ASSERT_TRUE(SetModified(F.DatabasePath(), now));
             ASSERT_TRUE(SetModified(F.DatabasePath() + QStringLiteral("-wal"), now.addSecs(-3600)));
         }},
        {"a database of another page size", "its pages are 4096 bytes, the database's 8192",
         [](TStoreFixture& F) {
             const QString made = SetupDatabase(F, QStringLiteral("large.db"), QStringLiteral("chief"));
             QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pages"));
             db.setDatabaseName(made);
             ASSERT_TRUE(db.open());
             QSqlQuery(db).exec(QStringLiteral("PRAGMA page_size = 8192"));
             QSqlQuery(db).exec(QStringLiteral("VACUUM"));
             QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
             db.close();
             db = QSqlDatabase();
             QSqlDatabase::removeDatabase(QStringLiteral("pages"));
             ASSERT_TRUE(MoveOver(made, F.DatabasePath()));
         }},
        {"the database's own log after a kill", nullptr, [](TStoreFixture&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f;
        KillAfterAFire(f);
        c.Replace(f);
        const QString db = f.DatabasePath();
        const QStringList files = DatabaseFileContents(db);
        f.Ui->Logins = {f.AdminId};
        const int loginsBefore = f.Ui->LoginCalls;
        auto store = f.OpenStore();
        if (!c.Why) {
            ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
            store.reset();
            EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS where ITEMTYPE = 'SENSOR'")),
                      QStringList{QStringLiteral("earlier fire")});
            continue;
        }
        EXPECT_FALSE(store->Active());
        const TStoreFault fault = store->OpenFault();
        store.reset();
        EXPECT_EQ(fault.Kind, TStoreFault::TKind::ForeignLog) << fault.LogText().toStdString();
        const QString message = fault.Message();
        EXPECT_TRUE(message.contains(QLatin1String(c.Why))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\"%1-wal\", \"%1-shm\"").arg(db)))
            << message.toStdString();
        EXPECT_EQ(f.Ui->LoginCalls, loginsBefore);
        EXPECT_EQ(DatabaseFileContents(db), files) << "nothing is written, the log is not taken in";
        EXPECT_EQ(f.ErrorLogLines().filter(QStringLiteral("is not its own")).size(), 1);

        // Moved away as the message says: the database as it is, without the earlier one's events.
        QDir(f.Folder.Path()).mkpath(QStringLiteral("kept"));
        for (const QString& journal : fault.Journals)
            ASSERT_TRUE(QFile::rename(journal, f.Folder.File(QStringLiteral("kept/")) +
                                                   QFileInfo(journal).fileName()));
        f.Ui->Logins = {1};
        store = f.OpenStore();
        ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
        QString who;
        ASSERT_TRUE(store->selectUser(who));
        EXPECT_EQ(who, QStringLiteral("chief"));
        store.reset();
        EXPECT_EQ(f.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(
            f.Scalar(QStringLiteral("select count(*) from EVENTS where STATE = 'earlier fire'")).toInt(), 0);
        EXPECT_EQ(f.Scalar(QStringLiteral("select group_concat(USER_NAME) from USERS")).toString(),
                  QStringLiteral("chief"));
    }
}

// A database in rollback-journal mode beside the hot journal of a program that was writing it
// when it stopped: the check cannot roll the journal back and does not guess whose it is. It is
// refused as what it is, the message names the journal and gives the engine's way to finish it;
// done as it says (with the sqlite3 tool), the database opens without the rows of the
// transaction that never committed.
TEST(StoreFiles, AHotRollbackJournalIsRefusedWithStepsThatNameIt) {
    const QString tool = SqliteTool();
    ASSERT_FALSE(tool.isEmpty()) << "the sqlite3 tool is missing (scripts/install-deps.sh installs it)";
    TStoreFixture f;
    ASSERT_TRUE(f.Exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO EVENTS (EVENT_TIME, DEVICE, STATETYPE, STATE) "
                       "SELECT '2024-01-01 00:00:00.000', 'Panel ' || i, 'INFO', 'committed' FROM n")));
    f.CloseConnection();
    const QString db = f.DatabasePath();
    // Another program's transaction, large enough to reach the file before its commit, and the
    // program stopped there: the file and its journal as they were at that moment.
    QByteArray file;
    QByteArray journal;
    {
        QSqlDatabase tooldb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tool"));
        tooldb.setDatabaseName(db);
        ASSERT_TRUE(tooldb.open());
        QSqlQuery q(tooldb);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA cache_size = 2")));
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE EVENTS SET STATE = 'never committed'")));
        file = f.Folder.ReadFile(QStringLiteral("database/tavomon.db"));
        journal = f.Folder.ReadFile(QStringLiteral("database/tavomon.db-journal"));
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        tooldb.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tool"));
    ASSERT_TRUE(file.contains("never committed")) << "the transaction did not reach the file";
    ASSERT_TRUE(f.Folder.WriteFile(QStringLiteral("database/tavomon.db"), file));
    ASSERT_TRUE(f.Folder.WriteFile(QStringLiteral("database/tavomon.db-journal"), journal));
    const QStringList files = DatabaseFileContents(db);

    f.Ui->Logins = {f.AdminId};
    auto store = f.OpenStore();
    EXPECT_FALSE(store->Active());
    const TStoreFault fault = store->OpenFault();
    store.reset();
    EXPECT_EQ(fault.Kind, TStoreFault::TKind::HotJournal) << fault.LogText().toStdString();
    const QString message = fault.Message();
    EXPECT_TRUE(message.contains(QStringLiteral("\"%1-journal\"").arg(db))) << message.toStdString();
    const QString step = QStringLiteral("sqlite3 \"%1\" \"PRAGMA integrity_check\"").arg(db);
    EXPECT_TRUE(message.contains(step)) << message.toStdString();
    EXPECT_EQ(DatabaseFileContents(db), files);
    EXPECT_EQ(f.Ui->LoginCalls, 0);

    // The step as the message gives it.
    QProcess sqlite;
    sqlite.start(tool, {db, QStringLiteral("PRAGMA integrity_check")});
    ASSERT_TRUE(sqlite.waitForFinished(120000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), QByteArray("ok"));
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("-journal")));
    store = f.OpenStore();
    ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
    store.reset();
    EXPECT_EQ(f.Column(QStringLiteral("select distinct STATE from EVENTS")),
              QStringList{QStringLiteral("committed")});
}

namespace {

// The commands of the README's fenced "sh" block that follows Heading.
QString ReadmeCommands(const QString& Heading) {
    QFile readme(QStringLiteral(TAVO_README_PATH));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
    qsizetype i = lines.indexOf(Heading);
    if (i < 0)
        return {};
    while (++i < lines.size() && lines[i].trimmed() != QLatin1String("```sh")) {
    }
    QStringList commands;
    while (++i < lines.size() && lines[i].trimmed() != QLatin1String("```"))
        commands << lines[i].trimmed();
    return commands.join(u'\n');
}

} // namespace

// The README's steps to read a damaged database out, followed as they stand with the sqlite3
// tool Debian 12 ships, on the files a killed workstation left: a page of the file overwritten,
// the last events only in the write-ahead log. Every event not on the damaged page comes back,
// the last ones too, and the workstation opens the new database.
TEST(StoreFiles, TheReadmeStepsReadADamagedDatabaseOut) {
    const QString tool = SqliteTool();
    ASSERT_FALSE(tool.isEmpty()) << "the sqlite3 tool is missing (scripts/install-deps.sh installs it)";
    const QString commands = ReadmeCommands(QStringLiteral("Recovering a damaged database:"));
    ASSERT_FALSE(commands.isEmpty()) << "no commands in the README";

    TStoreFixture f;
    f.Ui->Logins = {f.AdminId};
    RunAndKill(f, f.Profile(), [](Tdm& Store) {
        QString name;
        EXPECT_TRUE(Store.selectUser(name));
        QList<TEventWrite> group;
        for (int i = 1; i <= 400; ++i) {
            TEventWrite w;
            w.Record = {QStringLiteral("Panel 1"),
                        1,
                        QStringLiteral("Hall"),
                        0,
                        QStringLiteral("SENSOR"),
                        i,
                        QStringLiteral("Detector %1").arg(i),
                        QStringLiteral("{key}:LOOP1.SENSOR:%1").arg(i),
                        QStringLiteral("ALARM"),
                        QStringLiteral("fire %1").arg(i)};
            group << w;
            if (group.size() == 100) {
                Store.add_events(group);
                group.clear();
            }
        }
        // These are in the file; the last ones only in the log.
        QSqlQuery(Store.Database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        for (int i = 1; i <= 5; ++i)
            AddEvent(Store, QStringLiteral("last %1").arg(i));
    });
    const QString db = f.DatabasePath();
    // The second leaf page of the events, which the log does not hold again.
    const int page = ReadOnlyScalar(db, QStringLiteral("select pageno from dbstat where name = 'EVENTS' and "
                                                       "pagetype = 'leaf' order by path limit 1 offset 1"))
                         .toInt();
    const int lost =
        ReadOnlyScalar(db, QStringLiteral("select ncell from dbstat where pageno = %1").arg(page)).toInt();
    const int total = ReadOnlyScalar(db, QStringLiteral("select count(*) from EVENTS")).toInt();
    ASSERT_GT(page, 1);
    ASSERT_GT(lost, 0);
    {
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64(page - 1) * 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\x5A')), 4096);
    }
    const TStoreFault fault = CheckStoreFile(db);
    ASSERT_EQ(fault.Kind, TStoreFault::TKind::Damaged) << fault.LogText().toStdString();
    EXPECT_TRUE(fault.Message().contains(QStringLiteral("\"%1-journal\"").arg(db)))
        << "the steps name every journal";

    QProcess shell;
    shell.setWorkingDirectory(f.Folder.Path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-e"), QStringLiteral("-c"), commands});
    ASSERT_TRUE(shell.waitForFinished(120000));
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());
    ASSERT_EQ(shell.exitCode(), 0) << commands.toStdString() << "\n"
                                   << shell.readAllStandardError().toStdString();
    EXPECT_EQ(output.trimmed().split(u'\n').last(), QStringLiteral("ok")) << output.toStdString();
    // The damaged files are kept as they were moved.
    EXPECT_TRUE(QFileInfo::exists(f.Folder.File(QStringLiteral("kept/tavomon.db"))));
    EXPECT_TRUE(QFileInfo::exists(f.Folder.File(QStringLiteral("kept/tavomon.db-wal"))));
    EXPECT_EQ(QFileInfo(db).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    ASSERT_FALSE(CheckStoreFile(db)) << CheckStoreFile(db).LogText().toStdString();
    auto store = f.OpenStore();
    ASSERT_TRUE(store->Active());
    store.reset();
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt(), total - lost);
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS where STATE like 'last %' order by ID")),
              (QStringList{"last 1", "last 2", "last 3", "last 4", "last 5"}));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS where STATE = 'fire 1'")).toInt(), 1);
}
