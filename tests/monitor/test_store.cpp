// The event and operator store against a real SQLite file.

#include "StoreFixture.h"
#include "TValueEvents.h"
#include "TdmEventRecorder.h"
#include "TdmSetup.h"
#include "TestMounts.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

int Rows(QSqlQueryModel* Model) {
    while (Model->canFetchMore())
        Model->fetchMore();
    return Model->rowCount();
}

QVariant Cell(QSqlQueryModel* Model, int Row, const char* Column) {
    return Model->record(Row).value(QLatin1String(Column));
}

int AddPlainEvent(Tdm& Store, const QString& State) {
    return Store.add_event(QStringLiteral("Panel 1"), 2, QStringLiteral("Hall"), 0, QStringLiteral("SENSOR"),
                           3, QStringLiteral("Smoke 3"), QStringLiteral("{key}:LOOP1.SENSOR:2"),
                           QStringLiteral("ALARM"), State);
}

// Count events of the current run written at once behind the store's back (just after the run's
// start, so that events the store records later are newer), then the list reopened.
void AddRunEvents(TStoreFixture& F, Tdm& Store, int Count) {
    const QString start =
        F.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG where ID = ?"), {Store.Session_id()})
            .toString();
    F.Exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO EVENTS (EVENT_TIME, STATETYPE, STATE) SELECT ?, 'INFO', 'bulk' FROM n"),
        {Count, Tdm::FormatTime(Tdm::ParseTime(start).addMSecs(1))});
    Store.ReopenCurrEvents();
}

} // namespace

// A database that cannot be used leaves the store inactive before anything is written to the
// file: every operation does nothing, no login is shown, one error-log line and the operator's
// message name the file, the reason and what to do.
TEST(Store, UnusableDatabaseLeavesStoreInactive) {
    ForEachSpoiledDatabase([](const TSpoiledDatabase& c, TStoreFixture& f) {
        const QStringList before = DatabaseFileContents(f.DatabasePath());
        f.Ui->Logins = {f.AdminId};
        TStoreFault fault;
        {
            auto store = f.OpenStore();
            EXPECT_FALSE(store->Active());
            fault = store->OpenFault();
            EXPECT_EQ(store->add_event({}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("SYSTEM"), {}), -1);
            EXPECT_EQ(store->SaveMessage(QStringLiteral("x")), -1);
            QString name;
            EXPECT_FALSE(store->selectUser(name));
            EXPECT_EQ(f.Ui->LoginCalls, 0) << "no login dialog without a database";
            EXPECT_EQ(store->User_id(), -1);
        }
        EXPECT_EQ(fault.Kind, c.Kind);
        const QString message = fault.Message();
        EXPECT_TRUE(message.contains(QStringLiteral("\"%1\"").arg(f.DatabasePath())))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.Why))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("What to do:\n1. "))) << message.toStdString();
        const QStringList log = f.ErrorLogLines();
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].contains(fault.Headline())) << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(QLatin1String("What to do:"))) << log[0].toStdString();
        if (c.Untouched) {
            EXPECT_EQ(DatabaseFileContents(f.DatabasePath()), before) << "a refused file is never written";
        }
    });
}

// A missing database whose journal files remain says so: the setup program refuses to create a
// database beside them.
TEST(Store, AMissingDatabaseNamesTheJournalFilesLeftOfAnEarlierOne) {
    TStoreFixture f;
    ASSERT_TRUE(QFile::rename(f.DatabasePath(), f.DatabasePath() + QStringLiteral("-wal")));
    const TStoreFault fault = CheckStoreFile(f.DatabasePath());
    EXPECT_EQ(fault.Kind, TStoreFault::TKind::Missing);
    EXPECT_EQ(fault.Journals, QStringList{f.DatabasePath() + QStringLiteral("-wal")});
    EXPECT_TRUE(fault.Message().contains(QStringLiteral("\"%1-wal\"").arg(f.DatabasePath())))
        << fault.Message().toStdString();
}

// The file is named to the engine as a URI: characters a URI reads ('?', '#', '%', a blank) are
// part of the name, and the store opens the file that is there.
TEST(Store, OpensAFileWhoseNameHoldsUriCharacters) {
    TStoreFixture f;
    const QString name = QStringLiteral("data base #1?x=%20/tavomon.db");
    QDir().mkpath(f.Folder.File(QStringLiteral("data base #1?x=%20")));
    ASSERT_TRUE(QFile::rename(f.DatabasePath(), f.Folder.File(name)));
    TdmProfile profile = f.Profile();
    profile.DatabaseFile = name;
    {
        auto store = f.OpenStore(profile);
        ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
        EXPECT_GT(store->add_event({}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("SYSTEM"), {}), 0);
    }
}

// A run without a login: its APPLICATION_LOG row with start and stop, and nothing else.
TEST(Store, RunRowWithoutLogin) {
    TStoreFixture f;
    int run = -1;
    {
        auto store = f.OpenStore();
        ASSERT_TRUE(store->Active());
        run = store->Session_id();
        EXPECT_GT(run, 0);
        EXPECT_FALSE(
            f.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG where ID = ?"), {run}).isNull());
        EXPECT_TRUE(
            f.Scalar(QStringLiteral("select APPLSTOP from APPLICATION_LOG where ID = ?"), {run}).isNull());
        QString name;
        EXPECT_FALSE(store->selectUser(name)); // cancelled
    }
    const QString start =
        f.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG where ID = ?"), {run}).toString();
    const QString stop =
        f.Scalar(QStringLiteral("select APPLSTOP from APPLICATION_LOG where ID = ?"), {run}).toString();
    EXPECT_TRUE(Tdm::ParseTime(start).isValid()) << start.toStdString();
    EXPECT_TRUE(Tdm::ParseTime(stop).isValid()) << stop.toStdString();
    EXPECT_LE(start, stop);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG")).toInt(), 0);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt(), 0);
    EXPECT_TRUE(f.ErrorLogLines().isEmpty());
}

TEST(Store, TextsAreCutToTheirColumns) {
    TStoreFixture f;
    auto store = f.OpenStore();
    const QString longItem(150, u'i');
    const int id = store->add_event(QString(120, u'd'), 1, QString(101, u'z'), 0, QStringLiteral("SENSOR"), 1,
                                    longItem, QStringLiteral("key"), QString(25, u'S'), QString(100, u's'));
    ASSERT_GT(id, 0);
    EXPECT_EQ(f.Scalar(QStringLiteral("select length(ITEM) from EVENTS where ID = ?"), {id}).toInt(), 100);
    EXPECT_EQ(f.Scalar(QStringLiteral("select STATETYPE from EVENTS where ID = ?"), {id}).toString(),
              QString(20, u'S'));
    EXPECT_EQ(f.Scalar(QStringLiteral("select length(DEVICE) from EVENTS where ID = ?"), {id}).toInt(), 100);
    EXPECT_EQ(f.Scalar(QStringLiteral("select length(STATE) from EVENTS where ID = ?"), {id}).toInt(), 100);
    // Empty texts are stored as empty texts.
    const int empty = store->add_event({}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("SYSTEM"), {});
    EXPECT_EQ(f.Scalar(QStringLiteral("select DEVICE is not null and DEVICE = '' from EVENTS where ID = ?"),
                       {empty})
                  .toInt(),
              1);

    store->add_tag_event(QStringLiteral("POLLUTION"), QStringLiteral("Panel"), 1, QStringLiteral("Z"), 0,
                         QStringLiteral("SENSOR"), 1, QStringLiteral("S"), QStringLiteral("k"),
                         QString(30, u'7'));
    EXPECT_EQ(f.Scalar(QStringLiteral("select VALUE from TAG_EVENTS")).toString(), QString(20, u'7'));
}

// The current-run list holds the events recorded strictly after this run started, newest first,
// with the confirming operator's name; earlier runs' events and one stamped at the very start are
// not in it.
TEST(Store, CurrentRunList) {
    TStoreFixture f;
    {
        auto earlier = f.OpenStore();
        AddPlainEvent(*earlier, QStringLiteral("earlier run"));
    }
    QDateTime clock;
    TdmProfile profile = f.Profile();
    profile.Now = [&clock] { return clock.isValid() ? clock : QDateTime::currentDateTime(); };
    auto store = f.OpenStore(profile);
    const QString start =
        f.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG where ID = ?"), {store->Session_id()})
            .toString();
    clock = Tdm::ParseTime(start);
    ASSERT_TRUE(clock.isValid());
    // Recorded by this run in the tick of its start: the run's.
    const int atStart = AddPlainEvent(*store, QStringLiteral("same tick"));
    EXPECT_GT(atStart, 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 1);

    clock = clock.addMSecs(1);
    const int first = AddPlainEvent(*store, QStringLiteral("first"));
    clock = clock.addMSecs(1);
    const int second = AddPlainEvent(*store, QStringLiteral("second"));
    QSqlQueryModel* list = store->CurrEvents();
    ASSERT_EQ(Rows(list), 3);
    EXPECT_EQ(Cell(list, 0, "ID").toInt(), second);
    EXPECT_EQ(Cell(list, 1, "ID").toInt(), first);
    EXPECT_EQ(Cell(list, 2, "ID").toInt(), atStart);
    EXPECT_TRUE(Cell(list, 0, "USER_NAME").isNull());

    f.Ui->Logins = {f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    store->confirm_event(first);
    list = store->CurrEvents();
    for (int row = 0; row < Rows(list); ++row)
        if (Cell(list, row, "ID").toInt() == first) {
            EXPECT_EQ(Cell(list, row, "USER_NAME").toString(), QStringLiteral("admin"));
            EXPECT_EQ(Cell(list, row, "CONFIRM_USER").toInt(), f.AdminId);
            EXPECT_FALSE(Cell(list, row, "CONFIRM_TIME").isNull());
        }
}

// Confirming an id no event has changes nothing but still reopens the list.
TEST(Store, ConfirmUnknownIdReopensList) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddPlainEvent(*store, QStringLiteral("one"));
    ASSERT_EQ(Rows(store->CurrEvents()), 1);
    // Recorded behind the store's back: only a reopen shows it.
    f.Exec(QStringLiteral("insert into EVENTS (EVENT_TIME, STATETYPE) values (?, 'INFO')"),
           {Tdm::FormatTime(QDateTime::currentDateTime().addSecs(1))});
    store->confirm_event(999999);
    EXPECT_EQ(Rows(store->CurrEvents()), 2);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS where CONFIRM_TIME is not null")).toInt(),
              0);
}

// A failed event write is rolled back, logged, returns -1 and leaves the list as it was; the same
// holds for tagged values.
TEST(Store, FailedWritesAreRolledBackAndLogged) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddPlainEvent(*store, QStringLiteral("kept"));
    ASSERT_EQ(Rows(store->CurrEvents()), 1);
    f.FailInserts(QStringLiteral("EVENTS"), QStringLiteral("event table refuses"));
    f.FailInserts(QStringLiteral("TAG_EVENTS"), QStringLiteral("tag table refuses"));
    EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("lost")), -1);
    EXPECT_EQ(Rows(store->CurrEvents()), 1);
    store->add_tag_event(QStringLiteral("T"), {}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("1"));
    const QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(QLatin1String("event table refuses")));
    EXPECT_TRUE(log[1].contains(QLatin1String("tag table refuses")));
    // The store goes on: the next write after the fault is gone succeeds.
    f.Exec(QStringLiteral("DROP TRIGGER fail_ins_EVENTS"));
    EXPECT_GT(AddPlainEvent(*store, QStringLiteral("again")), 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 2);
}

// Tagged values, messages and failed events leave the current-run list alone (no reset, so a
// grid keeps its selection); a recorded event reopens it.
TEST(Store, WritesOutsideTheListDoNotResetIt) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddPlainEvent(*store, QStringLiteral("shown"));
    QSqlQueryModel* list = store->CurrEvents();
    ASSERT_EQ(Rows(list), 1);
    int resets = 0;
    QObject::connect(list, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // A list read to its end holds no old snapshot: a write after another connection wrote works.
    f.Exec(QStringLiteral("insert into TAG_EVENTS (EVENTTAG, EVENT_TIME) values ('OTHER', '')"));
    store->add_tag_event(QStringLiteral("POLLUTION"), {}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("07"));
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select count(*) from TAG_EVENTS where EVENTTAG = 'POLLUTION'")).toInt(), 1);
    store->clear_tag_events(QStringLiteral("OTHER"));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from TAG_EVENTS")).toInt(), 1);
    store->SaveMessage(QStringLiteral("note\n"));
    store->reloadUsers();
    f.FailInserts(QStringLiteral("EVENTS"));
    EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("lost")), -1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(Rows(list), 1);

    f.Exec(QStringLiteral("DROP TRIGGER fail_ins_EVENTS"));
    EXPECT_GT(AddPlainEvent(*store, QStringLiteral("new")), 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(Rows(store->CurrEvents()), 2);
}

TEST(Store, ClearTagEventsComparesTrimmedTags) {
    TStoreFixture f;
    auto store = f.OpenStore();
    for (const char* tag : {"POLLUTION", "  POLLUTION ", "OTHER", "POLLUTION2"})
        store->add_tag_event(QLatin1String(tag), {}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("07"));
    store->clear_tag_events(QStringLiteral("POLLUTION"));
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select group_concat(EVENTTAG, '|') from TAG_EVENTS order by ID")).toString(),
        QStringLiteral("OTHER|POLLUTION2"));
}

// Login: the session row, LOGIN confirmed by the operator; logging in the same operator again
// closes the first session, records LOGOUT then LOGIN and opens a new session; the end of the
// run records LOGOUT and closes the session and the run.
TEST(Store, LoginSessionsAndEvents) {
    TStoreFixture f;
    const int op = f.AddUser(QStringLiteral("Operator"), QStringLiteral("pw"), false);
    int run = -1;
    {
        auto store = f.OpenStore();
        run = store->Session_id();
        f.Ui->Logins = {op, op};
        QString name;
        ASSERT_TRUE(store->selectUser(name));
        EXPECT_EQ(name, QStringLiteral("Operator"));
        EXPECT_EQ(store->User_id(), op);
        EXPECT_FALSE(store->User_Adm());
        ASSERT_TRUE(store->selectUser(name));
        EXPECT_EQ(
            f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is not null")).toInt(),
            1);
        EXPECT_EQ(
            f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")).toInt(), 1);
    }
    EXPECT_EQ(f.Scalar(QStringLiteral(
                           "select group_concat(STATE, ',') from (select STATE from EVENTS order by ID)"))
                  .toString(),
              QStringLiteral("LOGIN,LOGOUT,LOGIN,LOGOUT"));
    EXPECT_EQ(f.Scalar(QStringLiteral(
                           "select count(*) from EVENTS where ITEMTYPE = 'AUTHORIZATION' and STATETYPE = "
                           "'AUTHORIZATION' and CONFIRM_USER = ? and CONFIRM_TIME is not null"),
                       {op})
                  .toInt(),
              4);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")).toInt(),
              0);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG where USER_ID = ?"), {op}).toInt(), 2);
    EXPECT_FALSE(
        f.Scalar(QStringLiteral("select APPLSTOP from APPLICATION_LOG where ID = ?"), {run}).isNull());
}

// A login whose session row cannot be written is no login: the operator logged in before stays,
// and no LOGOUT or LOGIN is recorded.
TEST(Store, FailedSessionWriteIsNoLogin) {
    TStoreFixture f;
    const int op = f.AddUser(QStringLiteral("Operator"), QStringLiteral("pw"), false);
    auto store = f.OpenStore();
    f.Ui->Logins = {f.AdminId, op};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int events = f.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt();
    f.FailInserts(QStringLiteral("USERS_LOG"));
    QString second = QStringLiteral("unchanged");
    EXPECT_FALSE(store->selectUser(second));
    EXPECT_EQ(second, QStringLiteral("unchanged"));
    EXPECT_EQ(store->User_id(), f.AdminId);
    EXPECT_TRUE(store->User_Adm());
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt(), events);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")).toInt(),
              1);
    // Never silent: the operator is told why, and the error log says so, once.
    ASSERT_EQ(f.Ui->LoginFailures.size(), 1);
    EXPECT_EQ(store->LoginFailure(), f.Ui->LoginFailures[0]);
    EXPECT_TRUE(f.Ui->LoginFailures[0].startsWith(
        QStringLiteral("The login of \"Operator\" did not take effect: injected fault. The operator logged "
                       "in before stays logged in.")))
        << f.Ui->LoginFailures[0].toStdString();
    const QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("Login of \"Operator\" not recorded in")) &&
                log[0].contains(QLatin1String("injected fault")))
        << log[0].toStdString();
}

TEST(Store, PasswordsAreHashedTrimmedAndCaseSensitive) {
    TStoreFixture f;
    auto store = f.OpenStore();
    TUsrRec rec;
    rec.name = QStringLiteral("  Night Shift ");
    ASSERT_TRUE(store->addUser(rec, QStringLiteral("  Tango7 ")));
    ASSERT_GT(rec.uid, 0);
    const QString stored =
        f.Scalar(QStringLiteral("select PWD from USERS where ID = ?"), {rec.uid}).toString();
    EXPECT_FALSE(stored.contains(QLatin1String("Tango7")));
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2")));
    // Names keep their blanks.
    EXPECT_EQ(f.Scalar(QStringLiteral("select USER_NAME from USERS where ID = ?"), {rec.uid}).toString(),
              rec.name);

    const struct {
        const char* Typed;
        bool Accepted;
    } cases[] = {{"Tango7", true}, {"  Tango7  ", true}, {"tango7", false}, {"Tango", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(store->CheckPassword(rec.uid, QLatin1String(c.Typed)), c.Accepted) << c.Typed;

    // A new password replaces the old one; editing without one keeps it.
    TUsrRec edited = *store->FindUser(rec.uid);
    ASSERT_TRUE(store->editUser(edited, QStringLiteral("Other")));
    EXPECT_FALSE(store->CheckPassword(rec.uid, QStringLiteral("Tango7")));
    edited.name = QStringLiteral("Day Shift");
    ASSERT_TRUE(store->editUser(edited));
    EXPECT_TRUE(store->CheckPassword(rec.uid, QStringLiteral("Other")));

    // A disabled operator cannot log in.
    ASSERT_TRUE(store->removeUser(edited));
    EXPECT_FALSE(store->CheckPassword(rec.uid, QStringLiteral("Other")));
}

// The list of enabled operators: ordered by name, duplicates allowed, rebuilt by every change;
// disabling keeps the name on the events that operator confirmed.
TEST(Store, OperatorList) {
    TStoreFixture f;
    auto store = f.OpenStore();
    TUsrRec zed{0, QStringLiteral("Zed"), false};
    TUsrRec bob{0, QStringLiteral("Bob"), true};
    TUsrRec bob2{0, QStringLiteral("Bob"), false};
    store->addUser(zed, QStringLiteral("z"));
    store->addUser(bob, QStringLiteral("b"));
    store->addUser(bob2, QStringLiteral("b"));
    QStringList names;
    for (const TUsrRec& r : store->UserList())
        names << r.name;
    EXPECT_EQ(names, (QStringList{"Bob", "Bob", "Zed", "admin"}));

    f.Ui->Logins = {zed.uid, f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int event = AddPlainEvent(*store, QStringLiteral("seen by Zed"));
    store->confirm_event(event);
    ASSERT_TRUE(store->selectUser(name));
    ASSERT_TRUE(store->removeUser(*store->FindUser(zed.uid)));
    EXPECT_EQ(store->FindUser(zed.uid), nullptr);
    EXPECT_EQ(store->UserList().size(), 3);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS where ID = ?"), {zed.uid}).toInt(), 1);

    QSqlQueryModel* list = store->CurrEvents();
    bool found = false;
    for (int row = 0; row < Rows(list); ++row)
        if (Cell(list, row, "ID").toInt() == event) {
            found = true;
            EXPECT_EQ(Cell(list, row, "USER_NAME").toString(), QStringLiteral("Zed"));
        }
    EXPECT_TRUE(found);
}

// A reload that fails leaves an empty list (never stale records) and says so.
TEST(Store, FailedReloadEmptiesList) {
    TStoreFixture f;
    auto store = f.OpenStore();
    ASSERT_TRUE(store->reloadUsers());
    ASSERT_FALSE(store->UserList().isEmpty());
    f.Exec(QStringLiteral("ALTER TABLE USERS RENAME TO USERS_AWAY"));
    EXPECT_FALSE(store->reloadUsers());
    EXPECT_TRUE(store->UserList().isEmpty());
    EXPECT_EQ(store->FindUser(f.AdminId), nullptr);
}

// A statement that could not be prepared (its table away for a moment) works again once the
// table is back: one failure does not disable the operation for the rest of the run.
TEST(Store, StatementThatFailedToPrepareIsPreparedAgain) {
    TStoreFixture f;
    auto store = f.OpenStore();
    f.Exec(QStringLiteral("ALTER TABLE USERS RENAME TO USERS_AWAY"));
    f.Exec(QStringLiteral("ALTER TABLE MESSAGES RENAME TO MESSAGES_AWAY"));
    EXPECT_FALSE(store->reloadUsers());
    EXPECT_EQ(store->SaveMessage(QStringLiteral("lost\n")), -1);
    f.Exec(QStringLiteral("ALTER TABLE USERS_AWAY RENAME TO USERS"));
    f.Exec(QStringLiteral("ALTER TABLE MESSAGES_AWAY RENAME TO MESSAGES"));
    EXPECT_TRUE(store->reloadUsers());
    EXPECT_NE(store->FindUser(f.AdminId), nullptr);
    EXPECT_GT(store->SaveMessage(QStringLiteral("kept\n")), 0);
}

// Messages: stored once, delivered per recipient, shown at the recipient's next login oldest
// first; only OK marks one read, a closed box shows it again at once.
TEST(Store, MailboxAtLogin) {
    TStoreFixture f;
    const int op = f.AddUser(QStringLiteral("Operator"), QStringLiteral("pw"));
    {
        auto store = f.OpenStore();
        f.Ui->Logins = {f.AdminId};
        QString name;
        ASSERT_TRUE(store->selectUser(name));
        EXPECT_TRUE(f.Ui->MailboxTexts.isEmpty());
        const int first = store->SaveMessage(QStringLiteral("Check <b>loop 2</b>\nplease\n"));
        ASSERT_GT(first, 0);
        EXPECT_TRUE(store->SendMessageToUser(first, op));
        EXPECT_TRUE(store->SendMessageToUser(first, f.AdminId)); // to oneself
        const int second = store->SaveMessage(QStringLiteral("second\n"));
        EXPECT_TRUE(store->SendMessageToUser(second, op));
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from MESSAGES")).toInt(), 2);
        EXPECT_EQ(f.Scalar(QStringLiteral("select SENDER from MESSAGES where ID = ?"), {first}).toInt(),
                  f.AdminId);

        f.Ui->Logins = {op};
        f.Ui->MailboxAnswers = {false, true, true};
        ASSERT_TRUE(store->selectUser(name));
    }
    const QStringList& shown = f.Ui->MailboxTexts;
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], shown[1]) << "a closed box comes back at once";
    EXPECT_TRUE(shown[0].startsWith(QLatin1String("From:admin\nSent:"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(QLatin1String("\n\nMessage:\nCheck <b>loop 2</b>\nplease\n")));
    EXPECT_TRUE(shown[2].endsWith(QLatin1String("second\n")));
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select count(*) from MSGDELIVERY where RECIPIENT = ? and DELIVERED is null"),
                 {op})
            .toInt(),
        0);
    // The message to oneself waits for the next login.
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select count(*) from MSGDELIVERY where RECIPIENT = ? and DELIVERED is null"),
                 {f.AdminId})
            .toInt(),
        1);
}

// A message that cannot be marked read is shown once and the mailbox goes on.
TEST(Store, MailboxDoesNotLoopOnUnmarkableMessage) {
    TStoreFixture f;
    auto store = f.OpenStore();
    f.Ui->Logins = {f.AdminId, f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    store->SendMessageToUser(store->SaveMessage(QStringLiteral("one\n")), f.AdminId);
    store->SendMessageToUser(store->SaveMessage(QStringLiteral("two\n")), f.AdminId);
    f.FailUpdates(QStringLiteral("MSGDELIVERY"));
    ASSERT_TRUE(store->selectUser(name));
    EXPECT_EQ(f.Ui->MailboxTexts.size(), 2);
    EXPECT_EQ(store->User_id(), f.AdminId);
}

TEST(Store, HistoryOfDays) {
    TStoreFixture f;
    auto store = f.OpenStore();
    const QDate day(2026, 3, 10);
    const struct {
        const char* Time;
        const char* State;
    } rows[] = {{"2026-03-09 23:59:59.999", "before"},
                {"2026-03-10 00:00:00.000", "first"},
                {"2026-03-10 12:00:00.000", "noon"},
                {"2026-03-11 00:00:00.000", "midnight after"},
                {"2026-03-11 00:00:00.001", "after"}};
    for (const auto& r : rows)
        f.Exec(QStringLiteral("insert into EVENTS (EVENT_TIME, STATE) values (?, ?)"),
               {QLatin1String(r.Time), QLatin1String(r.State)});
    QSqlQueryModel model;
    ASSERT_TRUE(store->OpenHistory(model, day, day));
    QStringList states;
    for (int row = 0; row < Rows(&model); ++row)
        states << Cell(&model, row, "STATE").toString();
    EXPECT_EQ(states, (QStringList{"first", "noon", "midnight after"}));
    ASSERT_TRUE(store->OpenHistory(model, day.addDays(1), day));
    EXPECT_EQ(Rows(&model), 0);
}

TEST(Store, EventRecorderRecordsThroughTheStore) {
    TStoreFixture f;
    auto store = f.OpenStore();
    TdmEventRecorder recorder(*store);
    IEventRecorder& r = recorder;
    const int id = r.add_event(QStringLiteral("Panel"), 0, {}, 0, QStringLiteral("PANEL"), 0, {}, {},
                               QStringLiteral("ERROR"), QStringLiteral("OFFLINE"));
    EXPECT_GT(id, 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 1);
}

// The current-run list keeps its statement open between writes; a write or read by the store after
// another connection changed the file still works on the latest data.
TEST(Store, WritesAndReadsAfterAnotherConnectionWrote) {
    TStoreFixture f;
    auto store = f.OpenStore();
    for (int i = 0; i < 300; ++i)
        AddPlainEvent(*store, QStringLiteral("before"));
    store->CurrEvents()->fetchMore(); // a grid showing the first rows
    f.Exec(QStringLiteral("insert into EVENTS (EVENT_TIME, STATETYPE) values (?, 'INFO')"),
           {Tdm::FormatTime(QDateTime::currentDateTime().addSecs(1))});
    const int late = f.AddUser(QStringLiteral("Late"), QStringLiteral("pw"));
    ASSERT_TRUE(store->reloadUsers());
    EXPECT_NE(store->FindUser(late), nullptr);
    EXPECT_TRUE(store->CheckPassword(late, QStringLiteral("pw")));
    EXPECT_GT(AddPlainEvent(*store, QStringLiteral("after")), 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 302);
    EXPECT_TRUE(f.ErrorLogLines().isEmpty());
}

// The end of the run that cannot be written is logged; the session row stays open.
TEST(Store, FailedRunEndIsLogged) {
    TStoreFixture f;
    {
        auto store = f.OpenStore();
        f.Ui->Logins = {f.AdminId};
        QString name;
        ASSERT_TRUE(store->selectUser(name));
        f.FailUpdates(QStringLiteral("APPLICATION_LOG"), QStringLiteral("run log refuses"));
    }
    const QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QLatin1String("run log refuses")));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")).toInt(),
              1);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS where STATE = 'LOGOUT'")).toInt(), 1);
}

// An operator disabled while the login dialog was open is not logged in.
TEST(Store, LoginOfOperatorNoLongerEnabled) {
    TStoreFixture f;
    const int op = f.AddUser(QStringLiteral("Operator"), QStringLiteral("pw"));
    auto store = f.OpenStore();
    f.Exec(QStringLiteral("update USERS set ENABLED = 0 where ID = ?"), {op});
    f.Ui->Logins = {op};
    QString name;
    EXPECT_FALSE(store->selectUser(name));
    EXPECT_EQ(store->User_id(), -1);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS_LOG")).toInt(), 0);
    // Told, not taken for a cancelled login.
    ASSERT_EQ(f.Ui->LoginFailures.size(), 1);
    EXPECT_TRUE(f.Ui->LoginFailures[0].contains(QLatin1String("the operator is no longer enabled. Nobody is "
                                                              "logged in")))
        << f.Ui->LoginFailures[0].toStdString();
    EXPECT_EQ(f.ErrorLogLines().filter(QStringLiteral("not taken: the operator is no longer enabled")).size(),
              1);
    // A cancelled login says nothing.
    f.Ui->Logins.clear();
    EXPECT_FALSE(store->selectUser(name));
    EXPECT_TRUE(store->LoginFailure().isEmpty());
    EXPECT_EQ(f.Ui->LoginFailures.size(), 1);
}

// Operator changes never leave the database without an enabled administrator: taking the flag
// from the last one or disabling the last one is refused and changes nothing; with a second
// administrator both work, and a disabled administrator does not count.
TEST(Store, LastAdministratorKeepsTheRights) {
    struct TCase {
        const char* Name;
        bool SecondAdmin;   // another enabled administrator exists
        bool DisabledAdmin; // a disabled administrator exists
        bool Remove;        // disable "admin" (else: clear its flag)
        bool Refused;
    };
    const TCase cases[] = {
        {"clear the only administrator's flag", false, false, false, true},
        {"disable the only administrator", false, false, true, true},
        {"a disabled administrator does not count", false, true, false, true},
        {"clear the flag with a second administrator", true, false, false, false},
        {"disable with a second administrator", true, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStoreFixture f;
        if (c.SecondAdmin)
            f.AddUser(QStringLiteral("Deputy"), QStringLiteral("pw"), true);
        if (c.DisabledAdmin)
            f.Exec(QStringLiteral("update USERS set ENABLED = 0 where ID = ?"),
                   {f.AddUser(QStringLiteral("Former"), QStringLiteral("pw"), true)});
        auto store = f.OpenStore();
        ASSERT_TRUE(store->reloadUsers());
        TUsrRec admin = *store->FindUser(f.AdminId);
        admin.adm = false;
        const bool written = c.Remove ? store->removeUser(admin) : store->editUser(admin);
        EXPECT_EQ(written, !c.Refused);
        EXPECT_EQ(store->LastUserWrite(),
                  c.Refused ? Tdm::TUserWrite::LastAdministrator : Tdm::TUserWrite::Written);
        const int enabledAdmins =
            f.Scalar(QStringLiteral("select count(*) from USERS where ENABLED = 1 and \"ADMIN\" = 1"))
                .toInt();
        EXPECT_GE(enabledAdmins, 1);
        if (c.Refused) {
            EXPECT_EQ(
                f.Scalar(QStringLiteral("select \"ADMIN\" || ENABLED from USERS where ID = ?"), {f.AdminId})
                    .toString(),
                QStringLiteral("11"));
            ASSERT_NE(store->FindUser(f.AdminId), nullptr);
            EXPECT_TRUE(store->FindUser(f.AdminId)->adm);
        }
    }
}

// Renaming the last administrator, changing its password and changes of other operators are
// not refused; nor are changes in a database that has no enabled administrator at all.
TEST(Store, OtherOperatorChangesAreNotRefused) {
    TStoreFixture f;
    const int op = f.AddUser(QStringLiteral("Operator"), QStringLiteral("pw"));
    auto store = f.OpenStore();
    ASSERT_TRUE(store->reloadUsers());
    TUsrRec admin = *store->FindUser(f.AdminId);
    admin.name = QStringLiteral("Chief");
    EXPECT_TRUE(store->editUser(admin, QStringLiteral("new")));
    EXPECT_TRUE(store->removeUser(*store->FindUser(op)));

    f.Exec(QStringLiteral("update USERS set \"ADMIN\" = 0"));
    const int other = f.AddUser(QStringLiteral("Other"), QStringLiteral("pw"));
    ASSERT_TRUE(store->reloadUsers());
    TUsrRec rec = *store->FindUser(other);
    rec.adm = true;
    EXPECT_TRUE(store->editUser(rec));
    EXPECT_EQ(store->LastUserWrite(), Tdm::TUserWrite::Written);
}

// A message and its deliveries are one write: when one delivery cannot be written, nobody gets
// the message and no message is stored; the store says why.
TEST(Store, MessageReachesAllRecipientsOrNone) {
    TStoreFixture f;
    const int first = f.AddUser(QStringLiteral("First"), QStringLiteral("pw"));
    const int second = f.AddUser(QStringLiteral("Second"), QStringLiteral("pw"));
    auto store = f.OpenStore();
    f.Exec(QStringLiteral("CREATE TRIGGER fail_second BEFORE INSERT ON MSGDELIVERY WHEN NEW.RECIPIENT = %1 "
                          "BEGIN SELECT RAISE(ABORT, 'delivery refused'); END")
               .arg(second));
    EXPECT_EQ(store->SaveMessageTo(QStringLiteral("to both\n"), {first, second}), -1);
    EXPECT_TRUE(store->LastError().contains(QLatin1String("delivery refused")));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from MESSAGES")).toInt(), 0);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from MSGDELIVERY")).toInt(), 0);

    f.Exec(QStringLiteral("DROP TRIGGER fail_second"));
    const int id = store->SaveMessageTo(QStringLiteral("to both\n"), {first, second});
    ASSERT_GT(id, 0);
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select group_concat(RECIPIENT) from (select RECIPIENT from MSGDELIVERY "
                                "where MESSAGE = ? order by ID)"),
                 {id})
            .toString(),
        QStringLiteral("%1,%2").arg(first).arg(second));
}

// The current-run list changes only with a new or confirmed event. Other calls leave it alone
// also when it holds more rows than a grid has read so far (the grid keeps its selection and
// scrolling, and reads on), and they still see what another connection wrote meanwhile.
TEST(Store, OnlyNewOrConfirmedEventsChangeTheList) {
    TStoreFixture f;
    auto store = f.OpenStore();
    f.Ui->Logins = {f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int events = 600;
    AddRunEvents(f, *store, events - 1);
    QSqlQueryModel* list = store->CurrEvents();
    list->fetchMore(); // a grid showing the first rows
    const int shown = list->rowCount();
    ASSERT_GT(shown, 0);
    ASSERT_TRUE(list->canFetchMore());
    const int newest = Cell(list, 0, "ID").toInt();
    int resets = 0;
    QObject::connect(list, &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // Another connection writes while the list is read part of the way.
    const int late = f.AddUser(QStringLiteral("Late"), QStringLiteral("pw"));
    TUsrRec added{0, QStringLiteral("Added"), false};
    const struct {
        const char* Name;
        std::function<void()> Call;
    } calls[] = {
        {"tagged value",
         [&] {
             store->add_tag_event(QStringLiteral("POLLUTION"), {}, 0, {}, 0, {}, 0, {}, {},
                                  QStringLiteral("07"));
         }},
        {"clear tag", [&] { store->clear_tag_events(QStringLiteral("OTHER")); }},
        {"reload users",
         [&] {
             EXPECT_TRUE(store->reloadUsers());
             EXPECT_NE(store->FindUser(late), nullptr);
         }},
        {"password check", [&] { EXPECT_TRUE(store->CheckPassword(late, QStringLiteral("pw"))); }},
        {"add user", [&] { EXPECT_TRUE(store->addUser(added, QStringLiteral("pw"))); }},
        {"edit user",
         [&] {
             added.name = QStringLiteral("Renamed");
             EXPECT_TRUE(store->editUser(added));
         }},
        {"message", [&] { EXPECT_GT(store->SaveMessageTo(QStringLiteral("hi\n"), {late}), 0); }},
        {"mailbox read",
         [&] {
             QDateTime sent;
             QString from, text;
             EXPECT_GE(store->GetUserMessage(late, sent, from, text), 0);
         }},
        {"history",
         [&] {
             QSqlQueryModel history;
             EXPECT_TRUE(store->OpenHistory(history, QDate::currentDate(), QDate::currentDate()));
         }},
        {"failed event",
         [&] {
             f.FailInserts(QStringLiteral("EVENTS"));
             EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("lost")), -1);
             f.Exec(QStringLiteral("DROP TRIGGER fail_ins_EVENTS"));
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.Name);
        c.Call();
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(list->rowCount(), shown);
        EXPECT_TRUE(list->canFetchMore());
        EXPECT_EQ(Cell(list, 0, "ID").toInt(), newest);
    }
    // The grid reads on to the end: every event of the run, the login included.
    EXPECT_EQ(Rows(list), events);
    EXPECT_EQ(resets, 0);

    const int next = AddPlainEvent(*store, QStringLiteral("new"));
    EXPECT_EQ(resets, 1);
    list->fetchMore();
    EXPECT_EQ(Cell(list, 0, "ID").toInt(), next);
    store->confirm_event(newest);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(Rows(list), events + 1);
    EXPECT_EQ(f.ErrorLogLines().size(), 1) << "only the failed event is logged";
}

// Times across the autumn clock change (Vilnius: 04:00 summer time becomes 03:00, so 03:00-04:00
// comes twice). Events of the repeated hour belong to a run that started in its first pass and
// are listed in the order they happened; the lists show local times.
TEST(StoreTime, CurrentRunAcrossAutumnClockChange) {
    TLocalTimeZone zone("Europe/Vilnius");
    ASSERT_EQ(Utc(2026, 10, 25, 0, 30).toLocalTime().toString(QStringLiteral("HH:mm")),
              QStringLiteral("03:30"));
    ASSERT_EQ(Utc(2026, 10, 25, 1, 30).toLocalTime().toString(QStringLiteral("HH:mm")),
              QStringLiteral("03:30"));
    TStoreFixture f;
    QDateTime clock;
    TdmProfile profile = f.Profile();
    profile.Now = [&clock] { return clock.isValid() ? clock : QDateTime::currentDateTime(); };
    auto store = f.OpenStore(profile);
    // The run's start as the database stamps it and the events' times agree: an event recorded
    // now belongs to the run.
    EXPECT_GT(AddPlainEvent(*store, QStringLiteral("now")), 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 1);

    // The run started at 03:30 summer time.
    clock = Utc(2026, 10, 25, 0, 30);
    f.Exec(QStringLiteral("delete from EVENTS"));
    f.Exec(QStringLiteral("update APPLICATION_LOG set APPLSTART = ? where ID = ?"),
           {Tdm::FormatTime(clock), store->Session_id()});
    const struct {
        QDateTime At;
        const char* Shown;
    } events[] = {{Utc(2026, 10, 25, 0, 40), "2026-10-25 03:40:00.000"}, // summer time
                  {Utc(2026, 10, 25, 1, 10), "2026-10-25 03:10:00.000"}, // the hour again
                  {Utc(2026, 10, 25, 1, 45), "2026-10-25 03:45:00.000"},
                  {Utc(2026, 10, 25, 2, 5, 0, 7), "2026-10-25 04:05:00.007"}};
    QList<int> ids;
    for (const auto& e : events) {
        clock = e.At;
        ids.prepend(AddPlainEvent(*store, QLatin1String(e.Shown)));
    }
    f.Ui->Logins = {f.AdminId};
    QString name;
    clock = Utc(2026, 10, 25, 2, 6);
    ASSERT_TRUE(store->selectUser(name));
    clock = Utc(2026, 10, 25, 2, 10);
    store->confirm_event(ids.last());

    QSqlQueryModel* list = store->CurrEvents();
    ASSERT_EQ(Rows(list), 5); // with the login
    EXPECT_EQ(Cell(list, 0, "STATE").toString(), QStringLiteral("LOGIN"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(list, i + 1, "ID").toInt(), ids[i]);
        EXPECT_EQ(Cell(list, i + 1, "EVENT_TIME").toString(), QLatin1String(events[3 - i].Shown));
    }
    EXPECT_EQ(Cell(list, 4, "CONFIRM_TIME").toString(), QStringLiteral("2026-10-25 04:10:00.000"));
    EXPECT_EQ(Tdm::ParseLocalTime(Cell(list, 4, "CONFIRM_TIME").toString()), Utc(2026, 10, 25, 2, 10));
}

// The wall clock set back or forward during a run (a time correction) changes nothing of the
// run's list: it holds every event the run recorded, newest recorded first, and none of an
// earlier run whatever their time stamps say. History still goes by the time stamps.
TEST(StoreTime, TheRunsListFollowsTheRecordingOrderWhateverTheClock) {
    TStoreFixture f;
    QDateTime clock;
    TdmProfile profile = f.Profile();
    profile.Now = [&clock] { return clock.isValid() ? clock : QDateTime::currentDateTimeUtc(); };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        // An earlier run whose clock ran a day ahead.
        auto earlier = f.OpenStore(profile);
        clock = now.addDays(1).addSecs(3600);
        AddPlainEvent(*earlier, QStringLiteral("earlier run, stamped tomorrow"));
    }
    clock = QDateTime();
    auto store = f.OpenStore(profile);
    const QDateTime start = Tdm::ParseTime(
        f.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG where ID = ?"), {store->Session_id()})
            .toString());
    ASSERT_TRUE(start.isValid());
    const struct {
        qint64 Offset; // seconds from the run's start
        const char* State;
    } steps[] = {{-600, "set back 10 min"},
                 {-590, "fire before the start"},
                 {86400, "set forward a day"},
                 {1, "set back again"},
                 {2, "newest"}};
    QStringList recorded;
    for (const auto& step : steps) {
        clock = start.addSecs(step.Offset);
        ASSERT_GT(AddPlainEvent(*store, QLatin1String(step.State)), 0);
        recorded.prepend(QLatin1String(step.State));
    }
    QSqlQueryModel* list = store->CurrEvents();
    QStringList states;
    for (int row = 0; row < Rows(list); ++row)
        states << Cell(list, row, "STATE").toString();
    EXPECT_EQ(states, recorded);
    // The grid's view of it: the first batch read by a view shows the newest at the top.
    store->ReopenCurrEvents();
    list->fetchMore();
    ASSERT_GT(list->rowCount(), 0);
    EXPECT_EQ(Cell(list, 0, "STATE").toString(), QStringLiteral("newest"));

    // History chooses by time: the day after the start holds what was stamped then, of both runs.
    QSqlQueryModel history;
    const QDate tomorrow = start.toLocalTime().date().addDays(1);
    ASSERT_TRUE(store->OpenHistory(history, tomorrow, tomorrow));
    QStringList day;
    for (int row = 0; row < Rows(&history); ++row)
        day << Cell(&history, row, "STATE").toString();
    EXPECT_TRUE(day.contains(QStringLiteral("set forward a day"))) << day.join(u',').toStdString();
    EXPECT_FALSE(day.contains(QStringLiteral("newest"))) << day.join(u',').toStdString();
}

// History takes local days: the day of the clock change has 25 hours, all listed in the order
// they happened, from local midnight to local midnight after (inclusive).
TEST(StoreTime, HistoryInLocalDaysAcrossClockChange) {
    TLocalTimeZone zone("Europe/Vilnius");
    TStoreFixture f;
    QDateTime clock;
    TdmProfile profile = f.Profile();
    profile.Now = [&clock] { return clock; };
    auto store = f.OpenStore(profile);
    const struct {
        QDateTime At;
        const char* Shown; // empty: not on the day
    } events[] = {
        {Utc(2026, 10, 24, 20, 59, 59, 999), ""},              // 23:59:59.999 the day before
        {Utc(2026, 10, 24, 21, 0), "2026-10-25 00:00:00.000"}, // local midnight
        {Utc(2026, 10, 25, 0, 10), "2026-10-25 03:10:00.000"}, // summer time
        {Utc(2026, 10, 25, 0, 40), "2026-10-25 03:40:00.000"},
        {Utc(2026, 10, 25, 1, 10), "2026-10-25 03:10:00.000"}, // the same hour again
        {Utc(2026, 10, 25, 1, 40), "2026-10-25 03:40:00.000"},
        {Utc(2026, 10, 25, 21, 59, 59, 999), "2026-10-25 23:59:59.999"},
        {Utc(2026, 10, 25, 22, 0), "2026-10-26 00:00:00.000"}, // midnight after: inclusive
        {Utc(2026, 10, 25, 22, 0, 0, 1), ""},
    };
    QList<int> expected;
    for (const auto& e : events) {
        clock = e.At;
        const int id = AddPlainEvent(*store, QLatin1String(e.Shown));
        if (*e.Shown)
            expected << id;
    }
    QSqlQueryModel model;
    ASSERT_TRUE(store->OpenHistory(model, QDate(2026, 10, 25), QDate(2026, 10, 25)));
    QList<int> ids;
    for (int row = 0; row < Rows(&model); ++row) {
        ids << Cell(&model, row, "ID").toInt();
        EXPECT_EQ(Cell(&model, row, "EVENT_TIME").toString(), Cell(&model, row, "STATE").toString());
    }
    EXPECT_EQ(ids, expected);
}

// The mailbox shows when a message was sent in local time.
TEST(StoreTime, MailboxShowsLocalSendingTime) {
    TLocalTimeZone zone("Europe/Vilnius");
    TStoreFixture f;
    auto store = f.OpenStore();
    f.Ui->Logins = {f.AdminId, f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int id = store->SaveMessageTo(QStringLiteral("hello\n"), {f.AdminId});
    f.Exec(QStringLiteral("update MESSAGES set CRT = ? where ID = ?"),
           {Tdm::FormatTime(Utc(2026, 10, 25, 1, 10)), id});
    ASSERT_TRUE(store->selectUser(name));
    ASSERT_EQ(f.Ui->MailboxTexts.size(), 1);
    EXPECT_TRUE(f.Ui->MailboxTexts[0].contains(QLatin1String("Sent:2026-10-25 03:10")))
        << f.Ui->MailboxTexts[0].toStdString();
}

// While a grid has read only part of the current-run list, recording events still lets the
// write-ahead log be copied back and start over: it stays near its checkpoint size instead of
// growing with every event.
TEST(Store, WriteAheadLogStartsOverWhileTheListIsReadInPart) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddRunEvents(f, *store, 300);
    QSqlQueryModel* list = store->CurrEvents();
    list->fetchMore();
    ASSERT_TRUE(list->canFetchMore());
    const int pageSize = f.Scalar(QStringLiteral("PRAGMA page_size")).toInt();
    // A small checkpoint size (pages) keeps the test short.
    const int checkpoint = 10;
    store->Database().exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(checkpoint));
    for (int i = 0; i < 8 * checkpoint; ++i) {
        AddPlainEvent(*store, QStringLiteral("event"));
        list->fetchMore(); // the grid shows the newest rows again
    }
    const qint64 wal = QFileInfo(f.DatabasePath() + QStringLiteral("-wal")).size();
    EXPECT_LT(wal, 3LL * checkpoint * pageSize) << wal;
}

namespace {

TEventWrite GroupEvent(const QString& Device, const QString& State) {
    TEventWrite w;
    w.Record = {Device,
                1,
                QStringLiteral("Hall"),
                0,
                QStringLiteral("SENSOR [STATE]"),
                7,
                QStringLiteral("Smoke 7"),
                QStringLiteral("{key}:LOOP1.SENSOR:6"),
                QStringLiteral("ALARM"),
                State};
    return w;
}

TEventWrite GroupTagValue(const QString& Device, const QString& Value) {
    TEventWrite w = GroupEvent(Device, QString());
    w.Tagged = true;
    w.EventTag = QStringLiteral("POLLUTION");
    w.Value = Value;
    return w;
}

} // namespace

// Events recorded together: all of them in their order, with the ids add_event gives, the tagged
// values among them in TAG_EVENTS, the current-run list reopened with every event of the group.
TEST(Store, EventsRecordedTogetherKeepTheirOrder) {
    TStoreFixture f;
    auto store = f.OpenStore();
    const QList<TEventWrite> group{GroupEvent(QStringLiteral("P1"), QStringLiteral("a")),
                                   GroupTagValue(QStringLiteral("P1"), QStringLiteral("05")),
                                   GroupEvent(QStringLiteral("P2"), QStringLiteral("b")),
                                   GroupEvent(QStringLiteral("P3"), QStringLiteral("c"))};
    const QList<int> ids = store->add_events(group);
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[1], 0);
    EXPECT_GT(ids[0], 0);
    EXPECT_GT(ids[2], ids[0]);
    EXPECT_GT(ids[3], ids[2]);
    EXPECT_EQ(f.Column(QStringLiteral("select ID||':'||STATE from EVENTS order by ID")),
              (QStringList{QStringLiteral("%1:a").arg(ids[0]), QStringLiteral("%1:b").arg(ids[2]),
                           QStringLiteral("%1:c").arg(ids[3])}));
    // Stamped in order, never later one before an earlier one.
    const QStringList times = f.Column(QStringLiteral("select EVENT_TIME from EVENTS order by ID"));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(f.Column(QStringLiteral("select DEVICE||':'||VALUE from TAG_EVENTS")),
              QStringList{QStringLiteral("P1:05")});
    EXPECT_EQ(Rows(store->CurrEvents()), 3);
    EXPECT_EQ(Cell(store->CurrEvents(), 0, "STATE").toString(), QStringLiteral("c"));
    EXPECT_TRUE(f.ErrorLogLines().isEmpty());
    // An empty group writes nothing.
    EXPECT_TRUE(store->add_events({}).isEmpty());
}

// A write that fails in the middle of a group costs only itself: the group is rolled back and
// written again one by one, so the events before and after it are recorded in their order, the
// failed one is logged and gets -1 (as add_event would), and nothing is recorded twice.
TEST(Store, AFailedWriteInAGroupCostsOnlyItself) {
    TStoreFixture f;
    auto store = f.OpenStore();
    ASSERT_TRUE(f.Exec(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON EVENTS WHEN NEW.DEVICE = "
                                      "'bad' BEGIN SELECT RAISE(ABORT, 'bad panel refused'); END")));
    ASSERT_TRUE(f.Exec(QStringLiteral("CREATE TRIGGER refuse_tag BEFORE INSERT ON TAG_EVENTS WHEN NEW.VALUE "
                                      "= 'x' BEGIN SELECT RAISE(ABORT, 'bad value refused'); END")));
    const QList<int> ids = store->add_events({GroupEvent(QStringLiteral("P1"), QStringLiteral("first")),
                                              GroupEvent(QStringLiteral("bad"), QStringLiteral("lost")),
                                              GroupTagValue(QStringLiteral("P1"), QStringLiteral("x")),
                                              GroupTagValue(QStringLiteral("P1"), QStringLiteral("07")),
                                              GroupEvent(QStringLiteral("P2"), QStringLiteral("last"))});
    ASSERT_EQ(ids.size(), 5);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], -1);
    EXPECT_GT(ids[4], ids[0]);
    EXPECT_EQ(f.Column(QStringLiteral("select ID||':'||STATE from EVENTS order by ID")),
              (QStringList{QStringLiteral("%1:first").arg(ids[0]), QStringLiteral("%1:last").arg(ids[4])}));
    EXPECT_EQ(f.Column(QStringLiteral("select VALUE from TAG_EVENTS")), QStringList{QStringLiteral("07")});
    const QStringList log = f.ErrorLogLines();
    EXPECT_EQ(log.filter(QStringLiteral("bad panel refused")).size(), 2); // the group's, then its own
    EXPECT_EQ(log.filter(QStringLiteral("bad value refused")).size(), 1);
    EXPECT_EQ(Rows(store->CurrEvents()), 2);

    // The next group, without a fault, is recorded whole again.
    ASSERT_TRUE(f.Exec(QStringLiteral("DROP TRIGGER refuse_bad")));
    const QList<int> next = store->add_events({GroupEvent(QStringLiteral("bad"), QStringLiteral("now"))});
    EXPECT_GT(next.value(0), ids[4]);
    EXPECT_EQ(Rows(store->CurrEvents()), 3);
}

// The main window's queue records what was queued together in one transaction and shows each
// panel only once its event is on disk (another connection sees it), in the order the events
// came; a write that fails in the middle gets its panel with -1 and the others go on.
TEST(Store, QueuedEventsAreOnDiskBeforeTheirPanelsShow) {
    TStoreFixture f;
    auto store = f.OpenStore();
    ASSERT_TRUE(f.Exec(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON EVENTS WHEN NEW.DEVICE = "
                                      "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    struct TSink : INotifyPanelSink {
        TStoreFixture& F;
        QStringList Shown; // state, id, and whether another connection saw the row then
        explicit TSink(TStoreFixture& Fixture) : F(Fixture) {}
        void ShowNotifyPanel(const TValueEvent& Event, int EventId) override {
            const int seen =
                F.Scalar(QStringLiteral("select count(*) from EVENTS where ID = ?"), {EventId}).toInt();
            Shown << QStringLiteral("%1 %2 %3").arg(Event.Record.State).arg(EventId > 0).arg(seen);
        }
        void BringForward() override {}
    } sink(f);
    TValueEventQueue queue(*store, &sink, 40, 0, 2);
    for (const char* state : {"s1", "s2", "s3", "s4", "s5"}) {
        TValueEvent e;
        e.Record = GroupEvent(qstrcmp(state, "s3") == 0 ? QStringLiteral("bad") : QStringLiteral("P1"),
                              QLatin1String(state))
                       .Record;
        e.RaisePanel = true;
        queue.Push(e);
    }
    EXPECT_EQ(queue.Pending(), 5);
    queue.Flush();
    EXPECT_EQ(queue.Pending(), 0);
    EXPECT_EQ(sink.Shown,
              (QStringList{QStringLiteral("s1 1 1"), QStringLiteral("s2 1 1"), QStringLiteral("s3 0 0"),
                           QStringLiteral("s4 1 1"), QStringLiteral("s5 1 1")}));
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID")),
              (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s4"),
                           QStringLiteral("s5")}));
}

namespace {

// A clock that moves one second at every reading, an hour after the real one (so that every
// event is newer than the run's start, which the database stamps).
std::function<QDateTime()> SteppingClock(const QDateTime& Base, int& Tick) {
    return [Base, &Tick] { return Base.addSecs(Tick++); };
}

QString At(const QDateTime& Base, int Tick) {
    return Tdm::FormatTime(Base.addSecs(Tick));
}

} // namespace

// While the disk is full, events and tagged values wait in memory in their order, each with the
// time it came: add_event gives -1, add_events a waiting number per event. The error log gets one
// line when recording stops and one when it resumes, whatever was tried in between. Writes
// resume at the next event (which is written behind the waiting ones) or, without one, at the
// retry; everything is then stored in its order with its own time and the list shows it.
TEST(Store, EventsWaitWhileTheDiskIsFullAndAreWrittenLateWithTheirOwnTimes) {
    TStoreFixture f;
    const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(3600);
    int tick = 0;
    TdmProfile profile = f.Profile();
    profile.Now = SteppingClock(base, tick);
    profile.RetryMs = 20;
    auto store = f.OpenStore(profile);
    int changes = 0;
    QHash<int, int> written;
    QObject::connect(store.get(), &Tdm::RecordingChanged, [&changes] { ++changes; });
    QObject::connect(store.get(), &Tdm::WaitingEventsWritten,
                     [&written](const QHash<int, int>& Ids) { written.insert(Ids); });
    ASSERT_GT(AddPlainEvent(*store, QStringLiteral("before")), 0); // tick 0

    QList<int> ids;
    {
        TFullDisk full;
        ids = store->add_events({GroupEvent(QStringLiteral("P1"), QStringLiteral("a")),     // tick 1
                                 GroupTagValue(QStringLiteral("P1"), QStringLiteral("05")), // tick 2
                                 GroupEvent(QStringLiteral("P2"), QStringLiteral("b"))});   // tick 3
        EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("c")), -1);                          // tick 4
        ASSERT_EQ(ids.size(), 3);
        EXPECT_TRUE(Tdm::IsWaitingNumber(ids[0]));
        EXPECT_EQ(ids[1], 0);
        EXPECT_TRUE(Tdm::IsWaitingNumber(ids[2]));
        EXPECT_NE(ids[0], ids[2]);
        EXPECT_EQ(store->WaitingEvents(), 4);
        EXPECT_EQ(store->RecordingFailure(), QStringLiteral("disk I/O error"));
        EXPECT_GT(changes, 0);
        // Tried again while the disk is still full: they wait on, and the log says nothing more.
        EXPECT_FALSE(store->WriteWaitingEvents());
        EXPECT_EQ(store->WaitingEvents(), 4);
    }
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS")), QStringList{QStringLiteral("before")});
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from TAG_EVENTS")).toInt(), 0);
    EXPECT_EQ(Rows(store->CurrEvents()), 1);
    QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QLatin1String("Events cannot be recorded"))) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("disk I/O error")));
    EXPECT_TRUE(log[0].contains(f.DatabasePath()));
    EXPECT_TRUE(log[0].contains(QLatin1String("100000")));

    // Room again; the next event is written behind the waiting ones, at once, with them.
    const int d = AddPlainEvent(*store, QStringLiteral("d")); // tick 5
    EXPECT_GT(d, 0);
    EXPECT_EQ(store->WaitingEvents(), 0);
    EXPECT_TRUE(store->RecordingFailure().isEmpty());
    EXPECT_EQ(f.Column(QStringLiteral("select STATE||' '||EVENT_TIME from EVENTS order by ID")),
              (QStringList{QStringLiteral("before ") + At(base, 0), QStringLiteral("a ") + At(base, 1),
                           QStringLiteral("b ") + At(base, 3), QStringLiteral("c ") + At(base, 4),
                           QStringLiteral("d ") + At(base, 5)}));
    EXPECT_EQ(f.Column(QStringLiteral("select VALUE||' '||EVENT_TIME from TAG_EVENTS")),
              QStringList{QStringLiteral("05 ") + At(base, 2)});
    const QStringList storedIds =
        f.Column(QStringLiteral("select ID from EVENTS where STATE in ('a', 'b') order by ID"));
    ASSERT_EQ(storedIds.size(), 2);
    EXPECT_EQ(written.value(ids[0]), storedIds[0].toInt());
    EXPECT_EQ(written.value(ids[2]), storedIds[1].toInt());
    EXPECT_EQ(Rows(store->CurrEvents()), 5);
    EXPECT_EQ(Cell(store->CurrEvents(), 0, "STATE").toString(), QStringLiteral("d"));
    log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].contains(QLatin1String("recorded again"))) << log[1].toStdString();
    EXPECT_TRUE(log[1].contains(QLatin1String("5 written late, 0 lost"))) << log[1].toStdString();

    // Full again, then room without a new event: the retry writes what waits.
    {
        TFullDisk full;
        EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("e")), -1);
        EXPECT_EQ(store->WaitingEvents(), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return store->WaitingEvents() == 0; }));
    EXPECT_TRUE(store->RecordingFailure().isEmpty());
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID desc limit 1")),
              QStringList{QStringLiteral("e")});
    log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[2].contains(QLatin1String("Events cannot be recorded")));
    EXPECT_TRUE(log[3].contains(QLatin1String("1 written late, 0 lost")));
}

// At most WaitingLimit writes wait; newer ones are lost (said once in the error log) and the
// resume line counts them. Events still waiting when the run ends are lost, and said so.
TEST(Store, TheWaitingLimitLosesTheNewestAndTheirNumberIsTold) {
    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.WaitingLimit = 3;
    profile.RetryMs = 60000;
    {
        auto store = f.OpenStore(profile);
        {
            TFullDisk full;
            QList<TEventWrite> storm;
            for (const char* state : {"s1", "s2", "s3", "s4", "s5"})
                storm << GroupEvent(QStringLiteral("P1"), QLatin1String(state));
            const QList<int> ids = store->add_events(storm);
            ASSERT_EQ(ids.size(), 5);
            EXPECT_TRUE(Tdm::IsWaitingNumber(ids[2]));
            EXPECT_EQ(ids[3], -1);
            EXPECT_EQ(ids[4], -1);
            EXPECT_EQ(store->WaitingEvents(), 3);
            EXPECT_EQ(store->LostEvents(), 2);
        }
        EXPECT_TRUE(store->WriteWaitingEvents());
        EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID")),
                  (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}));
        EXPECT_EQ(store->LostEvents(), 0);
        const QStringList log = f.ErrorLogLines();
        ASSERT_EQ(log.size(), 3);
        EXPECT_TRUE(log[0].contains(QLatin1String("Events cannot be recorded")));
        EXPECT_TRUE(log[1].contains(QLatin1String("newer ones are lost"))) << log[1].toStdString();
        EXPECT_TRUE(log[2].contains(QLatin1String("3 written late, 2 lost"))) << log[2].toStdString();

        // The run ends while the disk is full and two events wait: the end says how many of the
        // run's events never reached the database (the two lost at the bound and these two), and
        // that the end of the run itself was not recorded.
        TFullDisk full;
        AddPlainEvent(*store, QStringLiteral("w1"));
        AddPlainEvent(*store, QStringLiteral("w2"));
        EXPECT_FALSE(store->EndRun());
        EXPECT_EQ(store->EventsNotRecorded(), 4);
        EXPECT_TRUE(store->EndRunFailure().startsWith(
            QStringLiteral(
                "4 events of this run were not recorded in \"%1\"; not recorded either: 1 of its own rows")
                .arg(f.DatabasePath())))
            << store->EndRunFailure().toStdString();
        EXPECT_FALSE(store->EndRun()) << "the end is made once and keeps its answer";
        store.reset();
    }
    const QStringList log = f.ErrorLogLines();
    const QStringList end = log.filter(QStringLiteral("2 events not recorded"));
    ASSERT_EQ(end.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(end[0].contains(QLatin1String("not recorded either: the end of the run")))
        << end[0].toStdString();
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt(), 3);
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")).toInt(),
              1);
}

// A workstation started on a full disk runs as one whose disk filled mid-run: the run's row
// waits (the store is active and says why), the first login and a change of operator take
// effect, and their rows and events wait in order with their times. Once there is room all is
// written in that order: the run, the sessions (the first ended when the second began), LOGIN,
// the fire, LOGOUT, LOGIN; the run's list shows the run's events. The run then ends as always.
TEST(Store, ARunStartedOnAFullDiskLogsInAndItsRowsWaitInOrder) {
    TStoreFixture f;
    const int night = f.AddUser(QStringLiteral("night"), QStringLiteral("pw"));
    // In write-ahead-log mode with its shared-memory index, as a database is while a workstation
    // has it open or once one was ended on a full disk (switching the mode and making the index
    // are writes of their own).
    ASSERT_TRUE(f.Exec(QStringLiteral("PRAGMA journal_mode = WAL")));
    ASSERT_EQ(f.Scalar(QStringLiteral("select count(*) from USERS")).toInt(), 2);
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(1);
    QDateTime clock = base;
    TdmProfile profile = f.Profile();
    profile.Now = [&clock] { return clock; };
    profile.RetryMs = 60000;
    auto at = [&base](int Seconds) { return Tdm::FormatTime(base.addSecs(Seconds)); };
    std::unique_ptr<Tdm> store;
    {
        TFullDisk full;
        store = f.OpenStore(profile);
        ASSERT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
        EXPECT_EQ(store->RecordingFailure(), QStringLiteral("disk I/O error"));
        EXPECT_EQ(store->Session_id(), -1);
        f.Ui->Logins = {f.AdminId, night};
        QString name;
        clock = base.addSecs(1);
        ASSERT_TRUE(store->selectUser(name));
        EXPECT_EQ(name, QStringLiteral("admin"));
        EXPECT_EQ(store->User_id(), f.AdminId);
        clock = base.addSecs(2);
        EXPECT_EQ(AddPlainEvent(*store, QStringLiteral("fire")), -1);
        clock = base.addSecs(3);
        ASSERT_TRUE(store->selectUser(name));
        EXPECT_EQ(name, QStringLiteral("night"));
        EXPECT_EQ(store->User_id(), night);
        EXPECT_FALSE(store->User_Adm());
        EXPECT_EQ(store->WaitingEvents(), 4); // the run's and the sessions' rows are not counted
        EXPECT_FALSE(store->WriteWaitingEvents());
    }
    EXPECT_TRUE(f.Ui->LoginFailures.isEmpty());
    for (const char* table : {"APPLICATION_LOG", "USERS_LOG", "EVENTS"})
        EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0)
            << table;
    EXPECT_EQ(Rows(store->CurrEvents()), 0);

    clock = base.addSecs(10);
    ASSERT_TRUE(store->WriteWaitingEvents());
    EXPECT_TRUE(store->RecordingFailure().isEmpty());
    EXPECT_EQ(f.Column(QStringLiteral("select ID||' '||APPLSTART||' '||coalesce(APPLSTOP, '-') from "
                                      "APPLICATION_LOG")),
              QStringList{QStringLiteral("%1 %2 -").arg(store->Session_id()).arg(at(0))});
    EXPECT_EQ(f.Column(QStringLiteral("select USER_ID||' '||SESSION_START||' '||coalesce(SESSION_END, '-') "
                                      "from USERS_LOG order by ID")),
              (QStringList{QStringLiteral("%1 %2 %3").arg(f.AdminId).arg(at(1), at(3)),
                           QStringLiteral("%1 %2 -").arg(night).arg(at(3))}));
    EXPECT_EQ(f.Column(QStringLiteral("select STATE||' '||EVENT_TIME||' '||coalesce(CONFIRM_USER, '-') from "
                                      "EVENTS order by ID")),
              (QStringList{QStringLiteral("LOGIN %1 %2").arg(at(1)).arg(f.AdminId),
                           QStringLiteral("fire %1 -").arg(at(2)),
                           QStringLiteral("LOGOUT %1 %2").arg(at(3)).arg(f.AdminId),
                           QStringLiteral("LOGIN %1 %2").arg(at(3)).arg(night)}));
    EXPECT_EQ(Rows(store->CurrEvents()), 4);
    EXPECT_EQ(Cell(store->CurrEvents(), 0, "STATE").toString(), QStringLiteral("LOGIN"));
    QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("Events cannot be recorded in")) &&
                log[0].contains(f.DatabasePath()) && log[0].contains(QLatin1String("disk I/O error")))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].contains(QLatin1String("4 written late, 0 lost"))) << log[1].toStdString();

    clock = base.addSecs(20);
    EXPECT_TRUE(store->EndRun());
    store.reset();
    EXPECT_EQ(f.Column(QStringLiteral("select APPLSTOP from APPLICATION_LOG")), QStringList{at(20)});
    EXPECT_EQ(f.Column(QStringLiteral("select coalesce(SESSION_END, '-') from USERS_LOG order by ID")),
              (QStringList{at(3), at(20)}));
    EXPECT_EQ(f.Column(QStringLiteral("select STATE from EVENTS order by ID desc limit 1")),
              QStringList{QStringLiteral("LOGOUT")});
    EXPECT_EQ(f.ErrorLogLines().size(), 2);
}

// On a real full disk (a small file system filled up) a database in write-ahead-log mode cannot
// even be read when its shared-memory index is not there yet: the engine needs room to make it.
// It is refused, but as what it is: the disk is full, make room; never "damaged" with the advice
// to set a sound database aside. With room again the same database is used as it is.
TEST(Store, ADatabaseThatCannotBeReadOnAFullDiskIsToldAsAFullDisk) {
    QTemporaryDir diskFolder;
    ASSERT_TRUE(diskFolder.isValid());
    TSmallDisk disk(diskFolder.path(), 1024 * 1024);
    if (!disk.Made())
        GTEST_SKIP() << disk.Why().toStdString();
    TStoreFixture f;
    const QString path = diskFolder.path() + QStringLiteral("/tavomon.db");
    QString error;
    ASSERT_TRUE(CreateStoreDatabase(path, QStringLiteral("admin"), QStringLiteral("secret"),
                                    crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, &error))
        << error.toStdString();
    {
        // Once opened by a workstation it is in write-ahead-log mode; closed, its index is gone.
        TdmProfile first = f.Profile();
        first.DatabaseFile = path;
        ASSERT_TRUE(f.OpenStore(first)->Active());
    }
    ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
    ASSERT_TRUE(disk.FillBlocks()) << disk.Why().toStdString();
    const QStringList before = DatabaseFileContents(path);
    TdmProfile profile = f.Profile();
    profile.DatabaseFile = path;
    {
        auto store = f.OpenStore(profile);
        EXPECT_FALSE(store->Active());
        const TStoreFault& fault = store->OpenFault();
        EXPECT_EQ(fault.Kind, TStoreFault::TKind::NotWritten);
        EXPECT_TRUE(
            fault.Headline().contains(QLatin1String("cannot be read while the disk that holds it is full")))
            << fault.Headline().toStdString();
        EXPECT_FALSE(fault.Headline().contains(QLatin1String("damaged"))) << fault.Headline().toStdString();
        ASSERT_FALSE(fault.Steps().isEmpty());
        EXPECT_TRUE(fault.Steps().first().startsWith(QLatin1String("Make room on the disk")));
    }
    // The file itself is untouched (the engine's read leaves an empty "-wal" beside it).
    EXPECT_EQ(DatabaseFileContents(path).first(), before.first());
    disk.Free();
    auto store = f.OpenStore(profile);
    EXPECT_TRUE(store->Active()) << store->OpenFault().LogText().toStdString();
}

// A confirmation that cannot be written says so (false, the database's reason, a line naming
// the event) and changes nothing; once there is room it is written.
TEST(Store, AConfirmationThatIsNotWrittenSaysSo) {
    TStoreFixture f;
    f.Ui->Logins = {f.AdminId};
    auto store = f.OpenStore();
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    const int id = AddPlainEvent(*store, QStringLiteral("fire"));
    ASSERT_GT(id, 0);
    {
        TFullDisk full;
        EXPECT_FALSE(store->confirm_event(id));
        EXPECT_EQ(store->LastError(), QStringLiteral("disk I/O error"));
    }
    EXPECT_TRUE(f.Scalar(QStringLiteral("select CONFIRM_TIME from EVENTS where ID = ?"), {id}).isNull());
    EXPECT_TRUE(f.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {id}).isNull());
    const QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("Event %1 not confirmed: disk I/O error").arg(id)))
        << log[0].toStdString();
    // A confirmation is not an event: it does not wait, the operator confirms again.
    EXPECT_TRUE(store->RecordingFailure().isEmpty());
    EXPECT_TRUE(store->confirm_event(id));
    EXPECT_EQ(f.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {id}).toInt(),
              f.AdminId);
}

// Waiting events are written as they would have been: one the database refuses costs only
// itself (logged, its number answered with -1), and a login event that had to wait is written
// confirmed by the operator who logged in.
TEST(Store, WaitingEventsAreWrittenLateAsTheyWouldHaveBeen) {
    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.RetryMs = 60000;
    profile.WriteSliceMs = 0; // one group of 100 per try
    auto store = f.OpenStore(profile);
    QHash<int, int> written;
    QObject::connect(store.get(), &Tdm::WaitingEventsWritten,
                     [&written](const QHash<int, int>& Ids) { written.insert(Ids); });
    ASSERT_TRUE(f.Exec(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON EVENTS WHEN NEW.DEVICE = "
                                      "'bad' BEGIN SELECT RAISE(ABORT, 'bad panel refused'); END")));
    QList<int> ids;
    {
        TFullDisk full;
        ids = store->add_events({GroupEvent(QStringLiteral("P1"), QStringLiteral("first")),
                                 GroupEvent(QStringLiteral("bad"), QStringLiteral("refused")),
                                 GroupEvent(QStringLiteral("P2"), QStringLiteral("last"))});
        QList<TEventWrite> more;
        for (int i = 0; i < 250; ++i)
            more << GroupEvent(QStringLiteral("P3"), QStringLiteral("m%1").arg(i));
        store->add_events(more);
        EXPECT_EQ(store->WaitingEvents(), 253);
    }
    // The login comes while 253 wait: its session row and its event each make a try, one group
    // each, so it waits too.
    f.Ui->Logins = {f.AdminId};
    QString name;
    ASSERT_TRUE(store->selectUser(name));
    EXPECT_GT(store->WaitingEvents(), 0);
    EXPECT_TRUE(store->WriteWaitingEvents());

    EXPECT_EQ(written.value(ids[1]), -1);
    EXPECT_GT(written.value(ids[0]), 0);
    EXPECT_GT(written.value(ids[2]), written.value(ids[0]));
    EXPECT_EQ(f.Scalar(QStringLiteral("select count(*) from EVENTS where DEVICE = 'bad'")).toInt(), 0);
    const QStringList order = f.Column(QStringLiteral("select STATE from EVENTS order by ID"));
    ASSERT_EQ(order.size(), 253);
    EXPECT_EQ(order.first(), QStringLiteral("first"));
    EXPECT_EQ(order[1], QStringLiteral("last"));
    EXPECT_EQ(order[251], QStringLiteral("m249")); // then the login
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ITEMTYPE = 'AUTHORIZATION'")).toInt(),
        f.AdminId);
    EXPECT_FALSE(f.Scalar(QStringLiteral("select CONFIRM_TIME from EVENTS where ITEMTYPE = 'AUTHORIZATION'"))
                     .isNull());
    // The group refused first (one of it refused), then recording stopped at the next write; the
    // refused one alone when it was written late; the resume with the 252 events and the login.
    const QStringList log = f.ErrorLogLines();
    ASSERT_EQ(log.size(), 4) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("not recorded together (bad panel refused)")));
    EXPECT_TRUE(log[1].contains(QLatin1String("Events cannot be recorded")));
    EXPECT_TRUE(log[2].contains(QLatin1String("bad panel refused")));
    EXPECT_TRUE(log[3].contains(QLatin1String("253 written late, 0 lost"))) << log[3].toStdString();
}
