#include "Tdm.h"

#include "MLfmt.h"
#include "TEventListModel.h"
#include "TPasswordHash.h"
#include "TdmSetup.h"
#include "TdmWindowsUi.h"
#include "uUtils.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <exception>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Texts are cut to the widths of their columns; an empty text is stored as an empty text.
QString Cut(const QString& Text, int Length) {
    QString s = Text.left(Length);
    return s.isNull() ? QStringLiteral("") : s;
}

// The columns that events and tagged values share: time, panel, zone, loop and item.
void BindItemColumns(QSqlQuery& q, const QString& Time, const QString& Device, int ZoneId,
                     const QString& Zone, int LoopId, const QString& ItemType, int ItemId,
                     const QString& Item, const QString& ItemKey) {
    q.bindValue(QStringLiteral(":event_time"), Time);
    q.bindValue(QStringLiteral(":device"), Cut(Device, 100));
    q.bindValue(QStringLiteral(":zoneid"), ZoneId);
    q.bindValue(QStringLiteral(":zone"), Cut(Zone, 100));
    q.bindValue(QStringLiteral(":loopid"), LoopId);
    q.bindValue(QStringLiteral(":itemtype"), Cut(ItemType, 100));
    q.bindValue(QStringLiteral(":itemid"), ItemId);
    q.bindValue(QStringLiteral(":item"), Cut(Item, 100));
    q.bindValue(QStringLiteral(":itemkey"), Cut(ItemKey, 100));
}

// The run's row is found by its id first, then the events after its start through the index on
// EVENT_TIME, newest first.
const QString SqlCurrEvents = QStringLiteral(
    "select e.ID, EVENT_TIME, DEVICE, ZONE, ZONEID, LOOPID, ITEMTYPE, ITEMID, ITEM, ITEMKEY, STATETYPE, "
    "STATE, CONFIRM_TIME, CONFIRM_USER, u.USER_NAME\n"
    "from EVENTS e\n"
    "LEFT JOIN USERS u on e.CONFIRM_USER = u.ID\n"
    "JOIN APPLICATION_LOG a on (a.APPLSTART < e.EVENT_TIME\n"
    "and (a.APPLSTOP > e.EVENT_TIME or a.APPLSTOP is null )\n"
    "and a.ID = :applid\n"
    ")\n"
    "ORDER BY EVENT_TIME DESC");

const QString SqlHistory = QStringLiteral(
    "select e.ID, EVENT_TIME, DEVICE, ZONE, ZONEID, LOOPID, ITEMTYPE, ITEMID, ITEM, ITEMKEY, STATETYPE, "
    "STATE, CONFIRM_TIME, CONFIRM_USER, u.USER_NAME\n"
    "from EVENTS e\n"
    "LEFT JOIN USERS u on e.CONFIRM_USER = u.ID\n"
    "WHERE EVENT_TIME >= :DTSTART AND EVENT_TIME <= :DTEND\n"
    "ORDER BY EVENT_TIME");

const QString SqlTagValues = QStringLiteral(
    "select e.ID, EVENT_TIME, DEVICE, ZONE, ZONEID, LOOPID, ITEMTYPE, ITEMID, ITEM, ITEMKEY, VALUE\n"
    "from TAG_EVENTS e\n"
    "WHERE EVENTTAG = :EVENTTAG\n"
    "ORDER BY VALUE DESC");

const QString SqlInsertEvent = QStringLiteral(
    "INSERT INTO events     ( event_time, device, zoneid, zone, loopid, itemtype, itemid, item, itemkey, "
    "statetype, state) VALUES     ( :event_time, :device, :zoneid, :zone, :loopid, :itemtype, :itemid, "
    ":item, :itemkey, :statetype, :state) ");

const QString SqlInsertTagEvent = QStringLiteral(
    "INSERT INTO tag_events     ( eventtag, event_time, device, zoneid, zone, loopid, itemtype, itemid, "
    "item, itemkey, value) VALUES     ( :eventtag, :event_time, :device, :zoneid, :zone, :loopid, "
    ":itemtype, :itemid, :item, :itemkey, :value) ");

QString NewConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("tavo-store-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

// One write in its own transaction: an open transaction is committed first; a failure rolls
// back, and for the writes that log, writes the error log.
//
// The current-run list keeps its statement open between writes (its rows are read on demand),
// which holds a read snapshot. Each write lets it go first, so the write never works on a stale
// snapshot (another connection may have written since) and the commit can reset the write-ahead
// log; the list is reopened afterwards.
class Tdm::TWrite {
public:
    TWrite(Tdm& Store, bool Log, bool ReopenList = false)
        : FStore(Store), FLog(Log), FReopenList(ReopenList) {}

    template <typename Body> bool Run(Body&& body) {
        if (!FStore.Active())
            return false;
        FStore.ReleaseCurrEvents();
        const bool ok = Attempt(body);
        if (!ok && FLog)
            WriteErrorLog(FStore.FError);
        // A failed write leaves the list as it was (reopened only when it had to be let go).
        if ((FReopenList && ok) || FStore.FListReleased)
            FStore.ReopenCurrEvents();
        return ok;
    }

private:
    template <typename Body> bool Attempt(Body&& body) {
        bool ok = false;
        try {
            FStore.CommitOpenTransaction();
            if (!FStore.FDb.transaction()) {
                FStore.FError = FStore.FDb.lastError().text();
                return false;
            }
            FStore.FInTransaction = true;
            ok = body();
            if (ok && !FStore.FDb.commit()) {
                FStore.FError = FStore.FDb.lastError().text();
                ok = false;
            }
        } catch (const std::exception& e) {
            FStore.FError = QString::fromLocal8Bit(e.what());
            ok = false;
        }
        if (!ok) {
            FStore.FinishAll();
            if (FStore.FInTransaction)
                FStore.FDb.rollback();
        }
        FStore.FInTransaction = false;
        return ok;
    }

    Tdm& FStore;
    bool FLog;
    bool FReopenList;
};

// A read on the latest snapshot: the current-run list's open statement is let go for the read
// and reopened afterwards (see TWrite).
class Tdm::TFreshRead {
public:
    explicit TFreshRead(Tdm& Store) : FStore(Store) { FStore.ReleaseCurrEvents(); }
    ~TFreshRead() {
        if (FStore.FListReleased)
            FStore.ReopenCurrEvents();
    }
    TFreshRead(const TFreshRead&) = delete;
    TFreshRead& operator=(const TFreshRead&) = delete;

private:
    Tdm& FStore;
};

Tdm::Tdm(const TdmProfile& Profile, std::unique_ptr<ITdmUi> Ui, QObject* Parent)
    : QObject(Parent), FProfile(Profile), FUi(std::move(Ui)),
      FCurrEvents(std::make_unique<TEventListModel>()) {
    if (!FUi)
        FUi = std::make_unique<TdmWindowsUi>();
    InitPasswordHashing();
    Open();
    fuser_logid = -1;
    fuser_id = -1;
    fuser_adm = false;
}

void Tdm::Open() {
    const QString path = ProgramRelativePath(FProfile.DatabaseFile);
    if (!QFileInfo(path).isFile()) {
        WriteErrorLog(
            QStringLiteral("Event database \"%1\" not found; create it with tavo-dbsetup").arg(path));
        return;
    }
    FConnectionName = NewConnectionName();
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
    FDb.setDatabaseName(path);
    FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QString error;
    bool ok = FDb.open();
    if (!ok)
        error = FDb.lastError().text();
    if (ok)
        ok = ApplyStoreSettings(FDb, &error);
    if (ok) {
        // The tables must exist: the workstation creates none.
        const QStringList tables = FDb.tables();
        for (const QString& name : StoreTableNames()) {
            if (!tables.contains(name, Qt::CaseInsensitive)) {
                error = QStringLiteral("table %1 is missing").arg(name);
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        WriteErrorLog(QStringLiteral("Event database \"%1\" cannot be opened: %2").arg(path, error));
        FDb.close();
        return;
    }

    int id = -1;
    const bool written = TWrite(*this, true).Run([&] {
        // The engine numbers the row, APPLSTART takes its default.
        QSqlQuery& q = Statement(QStringLiteral("INSERT INTO APPLICATION_LOG DEFAULT VALUES"));
        return ExecInsert(q, id);
    });
    if (written)
        applog_id = id;
    ReopenCurrEvents();
}

Tdm::~Tdm() {
    if (Active()) {
        CommitOpenTransaction();
        if (fuser_id >= 0)
            UserAuthorizationAction(fuser_id, QStringLiteral("LOGOUT"));
        const QString now = FormatTime(Now());
        TWrite(*this, true).Run([&] {
            QSqlQuery& end =
                Statement(QStringLiteral("update USERS_LOG set SESSION_END = :DT  where ID = :id"));
            end.bindValue(QStringLiteral(":DT"), now);
            end.bindValue(QStringLiteral(":id"), fuser_logid);
            if (!Exec(end))
                return false;
            QSqlQuery& stop =
                Statement(QStringLiteral("update APPLICATION_LOG set APPLSTOP = :DT  where ID = :id"));
            stop.bindValue(QStringLiteral(":DT"), now);
            stop.bindValue(QStringLiteral(":id"), applog_id);
            return Exec(stop);
        });
    }
    fusrpwds.clear();
    FCurrEvents->clear();
    FCurrEvents.reset();
    FStatements.clear();
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

bool Tdm::Active() const {
    return FDb.isOpen();
}

QDateTime Tdm::Now() const {
    return FProfile.Now ? FProfile.Now() : QDateTime::currentDateTime();
}

QString Tdm::FormatTime(const QDateTime& Time) {
    return Time.toLocalTime().toString(TimeFormat);
}

QDateTime Tdm::ParseTime(const QString& Text) {
    return QDateTime::fromString(Text, TimeFormat);
}

QString Tdm::DisplayTime(const QString& Stored) {
    // Stamps are stored as local time in TimeFormat: the shown text is its first 19 characters.
    // Checked by hand, without a date-time conversion per cell (each asks the time zone files).
    static const QString pattern = QStringLiteral("dddd-dd-dd dd:dd:dd.ddd");
    bool stamp = Stored.size() == pattern.size();
    for (qsizetype i = 0; stamp && i < pattern.size(); ++i)
        stamp = pattern[i] == u'd' ? Stored[i].isDigit() : Stored[i] == pattern[i];
    if (stamp)
        return Stored.left(19);
    const QDateTime time = ParseTime(Stored);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : Stored;
}

const TUsrRec* Tdm::FindUser(int Uid) const {
    for (const TUsrRec& r : fusrpwds)
        if (r.uid == Uid)
            return &r;
    return nullptr;
}

QSqlQuery& Tdm::Statement(const QString& Sql) {
    TStatement* found = nullptr;
    for (TStatement& entry : FStatements)
        if (entry.Sql == Sql) {
            found = &entry;
            break;
        }
    if (!found) {
        FStatements.push_back({Sql, std::make_unique<QSqlQuery>(FDb), false});
        found = &FStatements.back();
    }
    // A statement whose preparation failed (a table away for the moment, a busy file) is
    // prepared again on its next use: one failure never disables an operation for the whole run.
    if (!found->Prepared) {
        found->Prepared = found->Query->prepare(Sql);
        if (!found->Prepared)
            FError = found->Query->lastError().text();
    }
    return *found->Query;
}

bool Tdm::Exec(QSqlQuery& Query) {
    if (Query.exec())
        return true;
    FError = Query.lastError().text();
    if (FError.trimmed().isEmpty())
        FError = QStringLiteral("statement failed: ") + Query.lastQuery();
    Query.finish();
    return false;
}

bool Tdm::ExecInsert(QSqlQuery& Query, int& Id) {
    if (!Exec(Query))
        return false;
    Id = Query.lastInsertId().toInt();
    Query.finish();
    return true;
}

void Tdm::FinishAll() {
    for (TStatement& entry : FStatements)
        entry.Query->finish();
}

void Tdm::CommitOpenTransaction() {
    if (FInTransaction && Active()) {
        FinishAll();
        FDb.commit();
    }
    FInTransaction = false;
}

void Tdm::ReleaseCurrEvents() {
    // A list read to its end holds no statement open (the driver resets it at the end): it stays
    // as it is, so writes that do not concern it leave it, its view's selection and scrolling alone.
    QSqlQuery current = FCurrEvents->query();
    if (current.isActive() && FCurrEvents->canFetchMore()) {
        current.finish();
        FListReleased = true;
    }
}

void Tdm::ReopenCurrEvents() {
    FListReleased = false;
    if (!Active())
        return;
    // The old statement goes first, so the new one reads the latest snapshot.
    FCurrEvents->query().finish();
    QSqlQuery q(FDb);
    q.prepare(SqlCurrEvents);
    q.bindValue(QStringLiteral(":applid"), applog_id);
    q.exec();
    FCurrEvents->Reopen(std::move(q));
}

QSqlQueryModel* Tdm::CurrEvents() const {
    return FCurrEvents.get();
}

int Tdm::add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId,
                   const QString& ItemType, int ItemId, const QString& Item, const QString& ItemKey,
                   const QString& StateType, const QString& State) {
    int id = -1;
    const QString now = FormatTime(Now());
    const bool ok = TWrite(*this, true, true).Run([&] {
        QSqlQuery& q = Statement(SqlInsertEvent);
        BindItemColumns(q, now, Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey);
        q.bindValue(QStringLiteral(":statetype"), Cut(StateType, 20));
        q.bindValue(QStringLiteral(":state"), Cut(State, 100));
        return ExecInsert(q, id);
    });
    return ok ? id : -1;
}

void Tdm::add_tag_event(const QString& EventTag, const QString& Device, int ZoneId, const QString& Zone,
                        int LoopId, const QString& ItemType, int ItemId, const QString& Item,
                        const QString& ItemKey, const QString& Value) {
    const QString now = FormatTime(Now());
    TWrite(*this, true).Run([&] {
        QSqlQuery& q = Statement(SqlInsertTagEvent);
        q.bindValue(QStringLiteral(":eventtag"), Cut(EventTag, 100));
        BindItemColumns(q, now, Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey);
        q.bindValue(QStringLiteral(":value"), Cut(Value, 20));
        return Exec(q);
    });
}

void Tdm::clear_tag_events(const QString& EventTag) {
    TWrite(*this, true).Run([&] {
        QSqlQuery& q =
            Statement(QStringLiteral("DELETE FROM tag_events WHERE      TRIM(eventtag) = :eventtag "));
        q.bindValue(QStringLiteral(":eventtag"), Cut(EventTag, 100));
        return Exec(q);
    });
}

void Tdm::confirm_event(int evnt_id) {
    const QString now = FormatTime(Now());
    TWrite(*this, true, true).Run([&] {
        QSqlQuery& q = Statement(
            QStringLiteral("update events set confirm_user = :uid, confirm_time = :DT where id = :id "));
        q.bindValue(QStringLiteral(":uid"), fuser_id);
        q.bindValue(QStringLiteral(":DT"), now);
        q.bindValue(QStringLiteral(":id"), evnt_id);
        return Exec(q);
    });
}

void Tdm::UserAuthorizationAction(int uid, const QString& Action) {
    Q_UNUSED(uid); // the event names its operator through CONFIRM_USER, the logged-in operator
    const int id = add_event(QString(), 0, QString(), 0, QStringLiteral("AUTHORIZATION"), 0, QString(),
                             QString(), QStringLiteral("AUTHORIZATION"),
                             GetLocalizedMessage(Action, QStringLiteral("AUTORIZATION_EVENTS")));
    if (id >= 0)
        confirm_event(id);
}

bool Tdm::reloadUsers() {
    if (!Active())
        return false;
    fusrpwds.clear();
    CommitOpenTransaction();
    TFreshRead fresh(*this);
    QSqlQuery& q = Statement(QStringLiteral(
        "SELECT ID, USER_NAME, \"ADMIN\" FROM USERS WHERE ENABLED = :ENABLED ORDER BY USER_NAME"));
    q.bindValue(QStringLiteral(":ENABLED"), 1);
    if (!Exec(q))
        return false;
    while (q.next()) {
        TUsrRec r;
        r.uid = q.value(0).toInt();
        r.name = q.value(1).toString().left(UsrRecTextLength);
        r.adm = q.value(2).toBool();
        fusrpwds.append(r);
    }
    q.finish();
    return true;
}

bool Tdm::CheckPassword(int Uid, const QString& Password) {
    if (!Active())
        return false;
    TFreshRead fresh(*this);
    QSqlQuery q(FDb);
    q.prepare(QStringLiteral("SELECT PWD FROM USERS WHERE ID = :ID AND ENABLED = :ENABLED"));
    q.bindValue(QStringLiteral(":ID"), Uid);
    q.bindValue(QStringLiteral(":ENABLED"), 1);
    if (!q.exec() || !q.next())
        return false;
    return VerifyPassword(q.value(0).toString(), Password);
}

bool Tdm::addUser(TUsrRec& p, const QString& Password) {
    bool ok = false;
    if (Active()) {
        const QString hash =
            HashPassword(Password.left(UsrRecTextLength), FProfile.PwHashOpsLimit, FProfile.PwHashMemLimit);
        int id = -1;
        ok = !hash.isEmpty() && TWrite(*this, false).Run([&] {
            QSqlQuery& q = Statement(QStringLiteral("insert into USERS (  USER_NAME, PWD, \"ADMIN\", "
                                                    "ENABLED) values ( :UIN, :PWD, :ADM, :ENABLED)"));
            q.bindValue(QStringLiteral(":UIN"), Cut(p.name, UsrRecTextLength));
            q.bindValue(QStringLiteral(":PWD"), hash);
            q.bindValue(QStringLiteral(":ADM"), p.adm ? 1 : 0);
            q.bindValue(QStringLiteral(":ENABLED"), 1);
            return ExecInsert(q, id);
        });
        if (ok)
            p.uid = id;
    }
    reloadUsers();
    return ok;
}

bool Tdm::editUser(const TUsrRec& p, const std::optional<QString>& Password) {
    bool ok = false;
    if (Active()) {
        QString hash;
        if (Password)
            hash = HashPassword(Password->left(UsrRecTextLength), FProfile.PwHashOpsLimit,
                                FProfile.PwHashMemLimit);
        const TUsrRec rec = p; // p may be a record of the list that the reload below replaces
        ok = (!Password || !hash.isEmpty()) && TWrite(*this, false).Run([&] {
            QSqlQuery& q = Statement(
                QStringLiteral("UPDATE USERS SET USER_NAME = :UIN, \"ADMIN\" = :ADM WHERE ID = :ID"));
            q.bindValue(QStringLiteral(":UIN"), Cut(rec.name, UsrRecTextLength));
            q.bindValue(QStringLiteral(":ADM"), rec.adm ? 1 : 0);
            q.bindValue(QStringLiteral(":ID"), rec.uid);
            if (!Exec(q))
                return false;
            if (!Password)
                return true;
            QSqlQuery& pwd = Statement(QStringLiteral("UPDATE USERS SET PWD = :PWD WHERE ID = :ID"));
            pwd.bindValue(QStringLiteral(":PWD"), hash);
            pwd.bindValue(QStringLiteral(":ID"), rec.uid);
            return Exec(pwd);
        });
    }
    reloadUsers();
    return ok;
}

bool Tdm::removeUser(const TUsrRec& p) {
    const int uid = p.uid;
    const bool ok = TWrite(*this, false).Run([&] {
        QSqlQuery& q = Statement(QStringLiteral("UPDATE USERS SET ENABLED = :ENABLED WHERE ID = :ID"));
        q.bindValue(QStringLiteral(":ENABLED"), 0);
        q.bindValue(QStringLiteral(":ID"), uid);
        return Exec(q);
    });
    reloadUsers();
    return ok;
}

bool Tdm::LogUserSession(int NewUserId, int& NewLogId) {
    const QString now = FormatTime(Now());
    return TWrite(*this, false).Run([&] {
        QSqlQuery& end = Statement(QStringLiteral("update USERS_LOG set SESSION_END = :DT  where ID = :ID"));
        end.bindValue(QStringLiteral(":DT"), now);
        end.bindValue(QStringLiteral(":ID"), fuser_logid);
        if (!Exec(end))
            return false;
        QSqlQuery& ins = Statement(QStringLiteral("INSERT INTO USERS_LOG (USER_ID) VALUES (:UID)"));
        ins.bindValue(QStringLiteral(":UID"), NewUserId);
        if (!Exec(ins))
            return false;
        NewLogId = ins.lastInsertId().toInt();
        ins.finish();
        return true;
    });
}

bool Tdm::selectUser(QString& UserName) {
    if (!Active())
        return false;
    reloadUsers();
    int chosen = 0;
    if (!FUi->ShowLogin(*this, chosen))
        return false;
    const TUsrRec* found = FindUser(chosen);
    if (!found)
        return false;
    const TUsrRec rec = *found;
    CommitOpenTransaction();

    // The session rows first: until they are committed nothing changes hands, so a failed write
    // leaves the previous operator (if any) logged in and records nothing.
    int logId = -1;
    if (!LogUserSession(rec.uid, logId))
        return false;
    if (fuser_id >= 0)
        UserAuthorizationAction(fuser_id, QStringLiteral("LOGOUT"));
    fuser_id = rec.uid;
    fuser_adm = rec.adm;
    fuser_logid = logId;
    UserName = rec.name;

    UserAuthorizationAction(fuser_id, QStringLiteral("LOGIN"));
    ShowMailbox();
    return true;
}

void Tdm::ShowMailbox() {
    // A message that cannot be marked read is not shown again in this round; one closed without
    // OK stays unread and comes back at once.
    QSet<int> unmarkable;
    for (;;) {
        QDateTime sent;
        QString from;
        QString text;
        const int id = GetUserMessage(fuser_id, sent, from, text, unmarkable);
        if (id < 0)
            return;
        const QString box = GetLocalizedMessage(QStringLiteral("From:"), QStringLiteral("MAILBOX")) + from +
                            u'\n' + GetLocalizedMessage(QStringLiteral("Sent:"), QStringLiteral("MAILBOX")) +
                            sent.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("\n\n") +
                            GetLocalizedMessage(QStringLiteral("Message:"), QStringLiteral("MAILBOX")) +
                            u'\n' + text;
        if (FUi->ShowMailboxMessage(box) && !SetMessageAsRead(id))
            unmarkable.insert(id);
    }
}

int Tdm::SaveMessage(const QString& MsgText) {
    int id = -1;
    const bool ok = TWrite(*this, false).Run([&] {
        QSqlQuery& q =
            Statement(QStringLiteral("insert into MESSAGES (  SENDER, \"TEXT\" ) values ( :UIN, :TXT)"));
        q.bindValue(QStringLiteral(":UIN"), fuser_id);
        q.bindValue(QStringLiteral(":TXT"), MsgText.isNull() ? QStringLiteral("") : MsgText);
        return ExecInsert(q, id);
    });
    return ok ? id : -1;
}

bool Tdm::SendMessageToUser(int msgid, int to_userId) {
    return TWrite(*this, false).Run([&] {
        QSqlQuery& q =
            Statement(QStringLiteral("insert into MSGDELIVERY ( MESSAGE, RECIPIENT ) values ( :MSG, :UID)"));
        q.bindValue(QStringLiteral(":MSG"), msgid);
        q.bindValue(QStringLiteral(":UID"), to_userId);
        return Exec(q);
    });
}

int Tdm::GetUserMessage(int uid, QDateTime& DT, QString& FromUser, QString& MsgText, const QSet<int>& Skip) {
    if (!Active())
        return -1;
    TFreshRead fresh(*this);
    QSqlQuery& q = Statement(QStringLiteral(
        " select D.ID, M.\"CRT\", M.\"TEXT\", U.USER_NAME  from MSGDELIVERY D, MESSAGES M, USERS U  WHERE "
        "D.MESSAGE = M.ID    AND U.ID = M.SENDER    AND D.RECIPIENT = :UID    AND D.DELIVERED IS NULL ORDER "
        "BY "
        "M.CRT, D.ID "));
    q.bindValue(QStringLiteral(":UID"), uid);
    if (!Exec(q))
        return -1;
    int id = -1;
    while (q.next()) {
        const int candidate = q.value(0).toInt();
        if (Skip.contains(candidate))
            continue;
        id = candidate;
        DT = ParseTime(q.value(1).toString());
        MsgText = q.value(2).toString();
        FromUser = q.value(3).toString();
        break;
    }
    q.finish();
    return id;
}

bool Tdm::SetMessageAsRead(int msgid) {
    const QString now = FormatTime(Now());
    return TWrite(*this, false).Run([&] {
        QSqlQuery& q = Statement(QStringLiteral("UPDATE MSGDELIVERY SET DELIVERED = :DT WHERE ID = :MSGID"));
        q.bindValue(QStringLiteral(":DT"), now);
        q.bindValue(QStringLiteral(":MSGID"), msgid);
        if (!Exec(q))
            return false;
        if (q.numRowsAffected() != 1) {
            FError = QStringLiteral("no delivery %1").arg(msgid);
            return false;
        }
        return true;
    });
}

bool Tdm::OpenHistory(QSqlQueryModel& Model, const QDate& From, const QDate& To) {
    if (!Active())
        return false;
    CommitOpenTransaction();
    TFreshRead fresh(*this);
    QSqlQuery q(FDb);
    if (!q.prepare(SqlHistory))
        return false;
    q.bindValue(QStringLiteral(":DTSTART"), FormatTime(From.startOfDay()));
    // The end is inclusive: an event stamped at midnight after To is listed. With From after To
    // the list is empty (not the one midnight between them).
    const QDateTime start = From.startOfDay();
    const QDateTime end = From > To ? start.addMSecs(-1) : To.addDays(1).startOfDay();
    q.bindValue(QStringLiteral(":DTEND"), FormatTime(end));
    if (!q.exec())
        return false;
    Model.setQuery(std::move(q));
    return !Model.lastError().isValid();
}

bool Tdm::OpenTagValues(QSqlQueryModel& Model, const QString& EventTag) {
    if (!Active())
        return false;
    CommitOpenTransaction();
    TFreshRead fresh(*this);
    QSqlQuery q(FDb);
    if (!q.prepare(SqlTagValues))
        return false;
    q.bindValue(QStringLiteral(":EVENTTAG"), EventTag.isNull() ? QStringLiteral("") : EventTag);
    if (!q.exec())
        return false;
    Model.setQuery(std::move(q));
    return !Model.lastError().isValid();
}
