#include "Tdm.h"

#include "MLfmt.h"
#include "TEventListModel.h"
#include "TPasswordHash.h"
#include "TdmSetup.h"
#include "TdmWindowsUi.h"
#include "uUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

#include <sys/stat.h>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// How long a statement waits for a lock held by another connection. While the store runs, every
// statement runs on the main thread and none waits: one that meets the lock fails at once, and
// events wait in memory as for a full disk (an alarm storm must not hold the window for the
// engine's waits, at most 5 s each). The run's first and last writes, with no window to hold,
// wait as long as at the open.
const int RunningBusyTimeoutMs = 0;
// Waiting events are written in groups of this many, one transaction each.
const qsizetype WaitingGroupSize = 100;

// SQLite's primary result codes that say the database takes no writes at the moment, whatever
// is written: permission, busy, locked, out of memory, read-only, I/O error, damaged, full, cannot
// open, lock protocol, no large files, not a database. Every other failure refuses a statement.
enum : int {
    SqlitePerm = 3,
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteNoMem = 7,
    SqliteReadOnly = 8,
    SqliteIoErr = 10,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteProtocol = 15,
    SqliteNoLfs = 22,
    SqliteNotADb = 26
};

// A file's device, number and time of birth, to tell it from another file later at the same place
// (a number is given again once its file is gone); nullopt when there is none. Without a time of
// birth (a file system that keeps none) it tells nothing: it equals no other identity.
std::optional<TFileIdentity> FileIdentity(const QString& Path) {
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return std::nullopt;
    static qint64 unknown = 0;
    const QDateTime born = QFileInfo(Path).birthTime();
    return TFileIdentity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino),
                         born.isValid() ? born.toMSecsSinceEpoch() : --unknown};
}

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

// Stored times are UTC texts in the pattern of SQLite's date functions; the lists show them in
// local time under their own column names, while every comparison and ordering uses the stored
// column (named with its table, since an unqualified name in ORDER BY would mean the shown text).
QString EventColumns() {
    return QStringLiteral("select e.ID, %1 as EVENT_TIME, DEVICE, ZONE, ZONEID, LOOPID, ITEMTYPE, ITEMID, "
                          "ITEM, ITEMKEY, STATETYPE, STATE, %2 as CONFIRM_TIME, CONFIRM_USER, u.USER_NAME\n")
        .arg(Tdm::LocalTimeSql(QStringLiteral("e.EVENT_TIME")),
             Tdm::LocalTimeSql(QStringLiteral("e.CONFIRM_TIME")));
}

// The run's events are those recorded after its start: numbered after the last event that
// existed when the run's row was written, whatever their time stamps say (the wall clock may be
// set back or forward during a run). Newest recorded first, through the table's own key.
const QString SqlCurrEvents = EventColumns() + QStringLiteral("from EVENTS e\n"
                                                              "LEFT JOIN USERS u on e.CONFIRM_USER = u.ID\n"
                                                              "WHERE e.ID > :lastbefore\n"
                                                              "ORDER BY e.ID DESC");

const QString SqlHistory =
    EventColumns() + QStringLiteral("from EVENTS e\n"
                                    "LEFT JOIN USERS u on e.CONFIRM_USER = u.ID\n"
                                    "WHERE e.EVENT_TIME >= :DTSTART AND e.EVENT_TIME <= :DTEND\n"
                                    "ORDER BY e.EVENT_TIME");

// The values of one tag, highest first (as texts), the time in local time like the lists. Every
// value stays stored (each start and each workstation adds its rows); listed is the latest of
// each item of the tag: an item is its key and its type with the parameter ("SMOKE [POLLUTION]"),
// the latest its row recorded last (the greatest id), whatever the clock stamped on it.
const QString SqlTagValues =
    QStringLiteral("select e.ID, %1 as EVENT_TIME, DEVICE, ZONE, ZONEID, LOOPID, ITEMTYPE, ITEMID, ITEM, "
                   "ITEMKEY, VALUE\n"
                   "from (select t.*, row_number() over (partition by t.ITEMKEY, t.ITEMTYPE\n"
                   "order by t.ID desc) as LATEST\n"
                   "from TAG_EVENTS t\n"
                   "WHERE t.EVENTTAG = :EVENTTAG) e\n"
                   "WHERE e.LATEST = 1\n"
                   "ORDER BY e.VALUE DESC")
        .arg(Tdm::LocalTimeSql(QStringLiteral("e.EVENT_TIME")));

const QString SqlInsertEvent = QStringLiteral(
    "INSERT INTO events     ( event_time, device, zoneid, zone, loopid, itemtype, itemid, item, itemkey, "
    "statetype, state) VALUES     ( :event_time, :device, :zoneid, :zone, :loopid, :itemtype, :itemid, "
    ":item, :itemkey, :statetype, :state) ");

const QString SqlInsertTagEvent = QStringLiteral(
    "INSERT INTO tag_events     ( eventtag, event_time, device, zoneid, zone, loopid, itemtype, itemid, "
    "item, itemkey, value) VALUES     ( :eventtag, :event_time, :device, :zoneid, :zone, :loopid, "
    ":itemtype, :itemid, :item, :itemkey, :value) ");

} // namespace

// One write in its own transaction: an open transaction is committed first; a failure rolls
// back, and for the writes that log, writes the error log. A write that concerns the current-run
// list reopens it when it succeeded; a failed one leaves the list as it was.
//
// The list's open statement holds a read snapshot, and while a reader holds one the commit's
// checkpoint cannot copy the whole write-ahead log back and the log cannot start over: it would
// grow with every write, and every commit would try the checkpoint again. So a write that reopens
// the list lets its statement go once the write's statements succeeded, just before the commit.
class Tdm::TWrite {
public:
    TWrite(Tdm& Store, bool Log, bool ReopenList = false)
        : FStore(Store), FLog(Log), FReopenList(ReopenList) {}

    template <typename Body> bool Run(Body&& body) {
        if (!FStore.Active()) {
            FStore.FError = QStringLiteral("the event database is not open");
            FStore.FErrorCode = 0;
            return false;
        }
        // A file that is no longer at the database's place takes nothing (what went into it would be
        // gone with it), and a commit that reached such a file after all does not count.
        const bool ok = !FStore.FileGone() && Attempt(body) && !FStore.FileGone();
        if (!ok && FLog)
            WriteErrorLog(FStore.FError);
        // A list let go for a commit that then failed is reopened too (it shows what it showed).
        if (FReopenList && (ok || FListLetGo))
            FStore.ReopenCurrEvents();
        // The database takes writes again: the events that wait follow at once.
        if (ok && !FStore.FWaiting.empty() && !FStore.FWritingWaiting)
            FStore.FRetry->start(0);
        return ok;
    }

private:
    // Begins and commits through the store's statements (not the driver's transaction calls), so
    // that a failure carries the database's result code.
    bool Transaction(const QString& Sql) {
        QSqlQuery& q = FStore.Statement(Sql);
        const bool ok = FStore.Exec(q);
        q.finish();
        return ok;
    }

    template <typename Body> bool Attempt(Body&& body) {
        bool ok = false;
        FStore.FErrorCode = 0;
        try {
            FStore.CommitOpenTransaction();
            if (!Transaction(QStringLiteral("BEGIN")))
                return false;
            FStore.FInTransaction = true;
            ok = body();
            if (ok && FReopenList) {
                FStore.FCurrEvents->query().finish();
                FListLetGo = true;
            }
            if (ok && !Transaction(QStringLiteral("COMMIT")))
                ok = false;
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
    bool FListLetGo = false;
};

Tdm::Tdm(const TdmProfile& Profile, std::unique_ptr<ITdmUi> Ui, QObject* Parent)
    : QObject(Parent), FProfile(Profile), FUi(std::move(Ui)),
      FCurrEvents(std::make_unique<TEventListModel>()) {
    if (!FUi)
        FUi = std::make_unique<TdmWindowsUi>();
    FRetry = new QTimer(this);
    FRetry->setSingleShot(true);
    connect(FRetry, &QTimer::timeout, this, [this] { WriteWaiting(FProfile.WriteSliceMs); });
    FFileCheck = new QTimer(this);
    connect(FFileCheck, &QTimer::timeout, this, &Tdm::CheckFile);
    InitPasswordHashing();
    Open();
    if (Active()) {
        FFileIdentity = FileIdentity(FPath);
        FLogIdentity = FileIdentity(FPath + QStringLiteral("-wal"));
        FShmIdentity = FileIdentity(FPath + QStringLiteral("-shm"));
        SetBusyTimeout(RunningBusyTimeoutMs);
        FFileCheck->start(std::max(1, FProfile.FileCheckMs));
    }
    fuser_logid = -1;
    fuser_id = -1;
    fuser_adm = false;
}

void Tdm::Open() {
    const QString path = ProgramRelativePath(FProfile.DatabaseFile);
    FPath = path;
    // Checked before anything is written: a file that is refused stays as it was.
    FFault = CheckStoreFile(path);
    auto notWritten = [&](const QString& Reason) {
        FFault.Kind = TStoreFault::TKind::NotWritten;
        FFault.Reason = Reason;
    };
    if (!FFault) {
        FConnectionName = StoreConnectionName("store");
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName);
        SetStoreConnection(FDb, path, false);
        QString error;
        if (!FDb.open())
            notWritten(QStringLiteral("it cannot be opened for writing (%1)").arg(FDb.lastError().text()));
        else if (!ApplyStoreSettings(FDb, &error) || !OpenListConnection(path, error))
            notWritten(QStringLiteral("it cannot be opened for writing (%1)").arg(error));
    }
    // The run's row is the first write. A database that takes no writes for now (a full disk, an
    // I/O error, a lock held) does not stop the workstation: the row waits as an event waits, the
    // login and the events follow it in order, and the operator sees why from the first moment.
    // A database the engine finds damaged or read-only, or a row it refuses, is found here,
    // before the login.
    if (!FFault) {
        TPendingWrite start;
        start.Kind = TPendingWrite::TKind::RunStart;
        QList<int> ids(1, -1);
        if (!WriteTogether({start}, ids)) {
            if (TakesNoWritesForNow()) {
                StopRecording();
                start.Time = FormatTime(Now());
                Keep(start);
            } else {
                notWritten(QStringLiteral("the start of the run cannot be recorded (%1)").arg(FError));
            }
        }
    }
    if (FFault) {
        WriteErrorLog(FFault.LogText());
        FStatements.clear();
        FListDb.close();
        FDb.close();
        return;
    }
    // Until the run's row is written the list is empty (its events wait behind it).
    ReopenCurrEvents();
}

bool Tdm::EndRun() {
    if (FEnded)
        return FEndFailure.isEmpty();
    FEnded = true;
    // A usable file put at the database's place since it went still takes the end of the run.
    if (FDetached)
        Reattach();
    if (!Active())
        return true;
    // No window waits on the store any more: the end of the run may wait for a lock as the open does.
    if (!FDetached)
        SetBusyTimeout(StoreBusyTimeoutMs);
    CommitOpenTransaction();
    if (fuser_id >= 0)
        UserAuthorizationAction(fuser_id, QStringLiteral("LOGOUT"));
    // The end of the session and of the run take their place behind what waits.
    TPendingWrite end;
    end.Kind = TPendingWrite::TKind::RunEnd;
    end.Time = FormatTime(Now());
    Record({end});
    // What still waits gets a last try; what cannot be written now is lost, and said so.
    if (!FWaiting.empty())
        WriteWaiting(-1);
    if (!FWaiting.empty()) {
        QString line =
            QStringLiteral("%1 events not recorded in \"%2\" at the end of the run: %3 (%4 lost before)")
                .arg(FWaitingRecords)
                .arg(FFault.File, FWaitReason)
                .arg(FLost);
        const QString rows = RowsText(FWaiting);
        if (!rows.isEmpty())
            line += QStringLiteral("; not recorded either: ") + rows;
        WriteErrorLog(line);
        FEventsNotRecorded += FWaitingRecords;
        FRowsNotRecorded += static_cast<qint64>(FWaiting.size()) - FWaitingRecords;
        FWaiting.clear();
        FWaitingRecords = 0;
        FRetry->stop();
    }
    if (FEventsNotRecorded > 0 || FRowsNotRecorded > 0) {
        FEndFailure = QStringLiteral("%1 events of this run were not recorded in \"%2\"")
                          .arg(FEventsNotRecorded)
                          .arg(FFault.File);
        if (FRowsNotRecorded > 0)
            FEndFailure += QStringLiteral("; not recorded either: %1 of its own rows (the run's log, its "
                                          "operators' sessions, clearings of stored values)")
                               .arg(FRowsNotRecorded);
        FEndFailure += QStringLiteral(" (the error log says which and why)");
    }
    return FEndFailure.isEmpty();
}

Tdm::~Tdm() {
    EndRun();
    fusrpwds.clear();
    FCurrEvents->clear();
    FCurrEvents.reset();
    FStatements.clear();
    if (FListDb.isValid()) {
        FListDb.close();
        FListDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName + QStringLiteral("-list"));
    }
    if (FDb.isValid()) {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FConnectionName);
    }
}

// The current-run list keeps its statement open between reopens (its rows are read on demand),
// and an open statement holds a read snapshot of its connection. On a connection of its own that
// snapshot never makes the store's writes work on old data or its reads see old data, so the
// writes need not let the list go (which would reset it). The snapshot is renewed at every reopen.
bool Tdm::OpenListConnection(const QString& Path, QString& Error) {
    FListDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnectionName + QStringLiteral("-list"));
    SetStoreConnection(FListDb, Path, true);
    if (FListDb.open())
        return true;
    Error = FListDb.lastError().text();
    return false;
}

bool Tdm::Active() const {
    // A store whose file went lets its connections go, and stays active.
    return FDb.isOpen() || FDetached;
}

QDateTime Tdm::Now() const {
    return FProfile.Now ? FProfile.Now() : QDateTime::currentDateTimeUtc();
}

QString Tdm::FormatTime(const QDateTime& Time) {
    return Time.toUTC().toString(TimeFormat);
}

QDateTime Tdm::ParseTime(const QString& Text) {
    // Date and time are read apart and joined in UTC: a reading as local time would shift or
    // refuse the times that local clocks skip or repeat.
    if (Text.size() != TimeFormat.size() || Text.at(10) != u' ')
        return QDateTime();
    const QDate date = QDate::fromString(Text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(Text.mid(11), QStringLiteral("HH:mm:ss.zzz"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

QDateTime Tdm::ParseLocalTime(const QString& Text) {
    return QDateTime::fromString(Text, TimeFormat);
}

QString Tdm::DisplayTime(const QString& Text) {
    // The shown text is the first 19 characters of a list's time text. Checked by hand: a
    // date-time conversion per cell would ask the time zone files each time.
    static const QString pattern = QStringLiteral("dddd-dd-dd dd:dd:dd.ddd");
    bool stamp = Text.size() == pattern.size();
    for (qsizetype i = 0; stamp && i < pattern.size(); ++i)
        stamp = pattern[i] == u'd' ? Text[i].isDigit() : Text[i] == pattern[i];
    return stamp ? Text.left(19) : Text;
}

QString Tdm::LocalTimeSql(const QString& Column) {
    return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', ") + Column + QStringLiteral(", 'localtime')");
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
            SetError(found->Query->lastError(), Sql);
    }
    return *found->Query;
}

bool Tdm::Exec(QSqlQuery& Query) {
    if (Query.exec())
        return true;
    SetError(Query.lastError(), Query.lastQuery());
    Query.finish();
    return false;
}

void Tdm::SetError(const QSqlError& Error, const QString& Sql) {
    // The database's own message says why; the driver's adds only which step failed.
    FError = Error.databaseText().trimmed().isEmpty() ? Error.text() : Error.databaseText();
    if (FError.trimmed().isEmpty())
        FError = QStringLiteral("statement failed: ") + Sql;
    // An extended result code carries the primary one in its low byte.
    bool number = false;
    const int code = Error.nativeErrorCode().toInt(&number);
    FErrorCode = number ? code & 0xff : 0;
}

bool Tdm::TakesNoWrites() const {
    switch (FErrorCode) {
    case SqlitePerm:
    case SqliteBusy:
    case SqliteLocked:
    case SqliteNoMem:
    case SqliteReadOnly:
    case SqliteIoErr:
    case SqliteCorrupt:
    case SqliteFull:
    case SqliteCantOpen:
    case SqliteProtocol:
    case SqliteNoLfs:
    case SqliteNotADb:
        return true;
    default:
        return false;
    }
}

bool Tdm::TakesNoWritesForNow() const {
    switch (FErrorCode) {
    case SqliteBusy:
    case SqliteLocked:
    case SqliteNoMem:
    case SqliteIoErr:
    case SqliteFull:
    case SqliteProtocol:
    case SqliteNoLfs:
        return true;
    default:
        return false;
    }
}

QString Tdm::RefusedText(const TPendingWrite& Write) const {
    using TKind = TPendingWrite::TKind;
    const QString& db = FFault.File;
    switch (Write.Kind) {
    case TKind::Record:
        return FError;
    case TKind::ClearTag:
        return QStringLiteral("The stored values of \"%1\" not cleared in \"%2\": %3")
            .arg(Write.Write.EventTag, db, FError);
    case TKind::RunStart:
        return QStringLiteral("The start of the run not recorded in \"%1\": %2").arg(db, FError);
    case TKind::Session:
        return QStringLiteral("Login of \"%1\" not recorded in \"%2\": %3").arg(Write.UserName, db, FError);
    case TKind::RunEnd:
        return QStringLiteral("The end of the run not recorded in \"%1\": %2").arg(db, FError);
    }
    return FError;
}

void Tdm::CountRefused(const TPendingWrite& Write) {
    // A login whose row is refused at once does not take effect: nothing of it was to be recorded.
    if (Write.Kind == TPendingWrite::TKind::Session && !Write.Late)
        return;
    if (Write.Kind == TPendingWrite::TKind::Record)
        ++FEventsNotRecorded;
    else
        ++FRowsNotRecorded;
}

QString Tdm::RowsText(const std::deque<TPendingWrite>& Writes) {
    using TKind = TPendingWrite::TKind;
    QStringList rows;
    for (const TPendingWrite& w : Writes) {
        switch (w.Kind) {
        case TKind::Record:
            break;
        case TKind::ClearTag:
            rows << QStringLiteral("the clearing of the stored values of \"%1\"").arg(w.Write.EventTag);
            break;
        case TKind::RunStart:
            rows << QStringLiteral("the start of the run");
            break;
        case TKind::Session:
            rows << QStringLiteral("the login of \"%1\"").arg(w.UserName);
            break;
        case TKind::RunEnd:
            rows << QStringLiteral("the end of the run");
            break;
        }
    }
    return rows.join(QStringLiteral(", "));
}

void Tdm::SetBusyTimeout(int Ms) {
    QSqlQuery q(FDb);
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(Ms));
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

void Tdm::ReopenCurrEvents() {
    if (!Active() || FDetached)
        return;
    // The model holds the list's prepared statement; it is run again as it is. Finishing it first
    // lets the old snapshot go, so the run reads the latest one.
    QSqlQuery q = FCurrEvents->query();
    q.finish();
    if (!FListPrepared) {
        q = QSqlQuery(FListDb);
        FListPrepared = q.prepare(SqlCurrEvents);
        // Without the run's row (its write failed) the list stays empty.
        q.bindValue(QStringLiteral(":lastbefore"),
                    FLastEventBeforeRun >= 0 ? FLastEventBeforeRun : std::numeric_limits<qint64>::max());
    }
    // A failed run is prepared again next time (the list is then empty until it works).
    if (!q.exec())
        FListPrepared = false;
    FCurrEvents->Reopen(std::move(q));
}

QSqlQueryModel* Tdm::CurrEvents() const {
    return FCurrEvents.get();
}

bool Tdm::InsertEvent(const QString& Now, const TEventRecord& R, int& Id) {
    QSqlQuery& q = Statement(SqlInsertEvent);
    BindItemColumns(q, Now, R.Device, R.ZoneId, R.Zone, R.LoopId, R.ItemType, R.ItemId, R.Item, R.ItemKey);
    q.bindValue(QStringLiteral(":statetype"), Cut(R.StateType, 20));
    q.bindValue(QStringLiteral(":state"), Cut(R.State, 100));
    if (!ExecInsert(q, Id))
        return false;
    FLastIdGiven = std::max<qint64>(FLastIdGiven, Id);
    return true;
}

bool Tdm::InsertTagEvent(const QString& Now, const QString& EventTag, const TEventRecord& R,
                         const QString& Value) {
    QSqlQuery& q = Statement(SqlInsertTagEvent);
    q.bindValue(QStringLiteral(":eventtag"), Cut(EventTag, 100));
    BindItemColumns(q, Now, R.Device, R.ZoneId, R.Zone, R.LoopId, R.ItemType, R.ItemId, R.Item, R.ItemKey);
    q.bindValue(QStringLiteral(":value"), Cut(Value, 20));
    return Exec(q);
}

int Tdm::add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId,
                   const QString& ItemType, int ItemId, const QString& Item, const QString& ItemKey,
                   const QString& StateType, const QString& State) {
    TPendingWrite w;
    w.Write.Record = {Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey, StateType, State};
    w.Time = FormatTime(Now());
    const int id = Record({w}).value(0, -1);
    return id > 0 ? id : -1;
}

void Tdm::add_tag_event(const QString& EventTag, const QString& Device, int ZoneId, const QString& Zone,
                        int LoopId, const QString& ItemType, int ItemId, const QString& Item,
                        const QString& ItemKey, const QString& Value) {
    TPendingWrite w;
    w.Write.Record = {Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey, QString(), QString()};
    w.Write.Tagged = true;
    w.Write.EventTag = EventTag;
    w.Write.Value = Value;
    w.Time = FormatTime(Now());
    Record({w});
}

QList<int> Tdm::add_events(const QList<TEventWrite>& Writes) {
    QList<TPendingWrite> pending;
    pending.reserve(Writes.size());
    // Each write is stamped as it comes, as on its own.
    for (const TEventWrite& w : Writes) {
        TPendingWrite p;
        p.Write = w;
        p.Time = FormatTime(Now());
        pending.append(std::move(p));
    }
    return Record(pending);
}

QList<int> Tdm::Record(const QList<TPendingWrite>& Writes) {
    QList<int> ids(Writes.size(), -1);
    if (Writes.isEmpty() || !Active())
        return ids;
    // Nothing may overtake the events that wait: new ones go behind them, then all are tried.
    if (!FWaiting.empty()) {
        for (qsizetype i = 0; i < Writes.size(); ++i)
            ids[i] = Keep(Writes[i]);
        const QHash<int, int> written = WriteWaiting(FProfile.WriteSliceMs);
        for (int& id : ids)
            id = written.value(id, id);
        emit RecordingChanged();
        return ids;
    }
    if (WriteTogether(Writes, ids))
        return ids;
    qsizetype from = 0; // the first write that waits
    if (!TakesNoWrites()) {
        // One write is refused: the others are recorded on their own, so that it costs only itself.
        if (Writes.size() > 1)
            WriteErrorLog(QStringLiteral("%1 events not recorded together (%2); recorded one by one")
                              .arg(Writes.size())
                              .arg(FError));
        for (; from < Writes.size(); ++from) {
            QList<int> one(1, -1);
            if (Writes.size() > 1 && WriteTogether({Writes[from]}, one)) {
                ids[from] = one[0];
                continue;
            }
            if (TakesNoWrites())
                break;
            WriteErrorLog(RefusedText(Writes[from]));
            CountRefused(Writes[from]);
            const bool value = Writes[from].Kind == TPendingWrite::TKind::Record && Writes[from].Write.Tagged;
            ids[from] = value ? 0 : -1;
        }
        if (from == Writes.size())
            return ids;
    }
    StopRecording();
    for (; from < Writes.size(); ++from)
        ids[from] = Keep(Writes[from]);
    emit RecordingChanged();
    return ids;
}

bool Tdm::WriteTogether(const QList<TPendingWrite>& Writes, QList<int>& Ids) {
    using TKind = TPendingWrite::TKind;
    bool events = false;
    for (const TPendingWrite& w : Writes)
        events = events || (w.Kind == TKind::Record && !w.Write.Tagged);
    // The run's and the session's rows as this group leaves them, taken once it is committed.
    int run = applog_id;
    qint64 lastBefore = FLastEventBeforeRun;
    int session = fuser_logid;
    const bool ok = TWrite(*this, false, events).Run([&] {
        for (qsizetype i = 0; i < Writes.size(); ++i) {
            const TPendingWrite& p = Writes[i];
            const TEventWrite& w = p.Write;
            Ids[i] = 0;
            switch (p.Kind) {
            case TKind::Record:
                if (w.Tagged) {
                    if (!InsertTagEvent(p.Time, w.EventTag, w.Record, w.Value))
                        return false;
                } else if (!InsertEvent(p.Time, w.Record, Ids[i]) ||
                           (p.ConfirmUser >= 0 &&
                            !UpdateConfirmation(Ids[i], p.ConfirmUser, p.ConfirmTime))) {
                    return false;
                }
                break;
            case TKind::ClearTag:
                if (!DeleteTagValues(w.EventTag))
                    return false;
                break;
            case TKind::RunStart:
                if (!InsertRunRow(p.Time, run, lastBefore))
                    return false;
                break;
            case TKind::Session:
                if (!InsertSessionRow(p.Time, p.Late ? p.Time : QString(), p.UserId, session))
                    return false;
                break;
            case TKind::RunEnd:
                if (!EndRunRows(p.Time, run, session))
                    return false;
                break;
            }
        }
        return true;
    });
    if (!ok) {
        Ids.fill(-1);
        return false;
    }
    const bool started = run != applog_id;
    applog_id = run;
    FLastEventBeforeRun = lastBefore;
    fuser_logid = session;
    // The run's row written (late): the list shows the events numbered after the last one before it.
    if (started) {
        FListPrepared = false;
        ReopenCurrEvents();
    }
    return true;
}

bool Tdm::InsertRunRow(const QString& Time, int& RunId, qint64& LastBefore) {
    // The last event before the run is read in the same transaction: every event numbered after
    // it is the run's.
    QSqlQuery& last = Statement(QStringLiteral("SELECT coalesce(max(ID), 0) FROM EVENTS"));
    if (!Exec(last) || !last.next())
        return false;
    LastBefore = last.value(0).toLongLong();
    last.finish();
    // The engine numbers the row; APPLSTART takes its default when the row is written at once,
    // and the moment the run started when it was written late (Time).
    QSqlQuery& q = Statement(QStringLiteral("INSERT INTO APPLICATION_LOG (APPLSTART) VALUES (coalesce(:T, "
                                            "strftime('%Y-%m-%d %H:%M:%f', 'now')))"));
    q.bindValue(QStringLiteral(":T"), Time.isEmpty() ? QVariant() : QVariant(Time));
    return ExecInsert(q, RunId);
}

bool Tdm::InsertSessionRow(const QString& Time, const QString& Start, int UserId, int& SessionId) {
    // The session before it (none: no row matches) ends when this one starts.
    QSqlQuery& end = Statement(QStringLiteral("update USERS_LOG set SESSION_END = :DT  where ID = :ID"));
    end.bindValue(QStringLiteral(":DT"), Time);
    end.bindValue(QStringLiteral(":ID"), SessionId);
    if (!Exec(end))
        return false;
    // SESSION_START takes its default when written at once, the moment of the login when late.
    QSqlQuery& ins = Statement(QStringLiteral("INSERT INTO USERS_LOG (USER_ID, SESSION_START) VALUES (:UID, "
                                              "coalesce(:T, strftime('%Y-%m-%d %H:%M:%f', 'now')))"));
    ins.bindValue(QStringLiteral(":UID"), UserId);
    ins.bindValue(QStringLiteral(":T"), Start.isEmpty() ? QVariant() : QVariant(Start));
    return ExecInsert(ins, SessionId);
}

bool Tdm::EndRunRows(const QString& Time, int RunId, int SessionId) {
    QSqlQuery& end = Statement(QStringLiteral("update USERS_LOG set SESSION_END = :DT  where ID = :id"));
    end.bindValue(QStringLiteral(":DT"), Time);
    end.bindValue(QStringLiteral(":id"), SessionId);
    if (!Exec(end))
        return false;
    QSqlQuery& stop = Statement(QStringLiteral("update APPLICATION_LOG set APPLSTOP = :DT  where ID = :id"));
    stop.bindValue(QStringLiteral(":DT"), Time);
    stop.bindValue(QStringLiteral(":id"), RunId);
    return Exec(stop);
}

bool Tdm::DeleteTagValues(const QString& EventTag) {
    QSqlQuery& q = Statement(QStringLiteral("DELETE FROM tag_events WHERE      TRIM(eventtag) = :eventtag "));
    q.bindValue(QStringLiteral(":eventtag"), Cut(EventTag, 100));
    return Exec(q);
}

int Tdm::Keep(TPendingWrite Write) {
    // The bound counts events and values; the store's own writes (a few per run, one per login
    // or clear) always wait, so that the run's and the sessions' rows stay whole.
    const bool record = Write.Kind == TPendingWrite::TKind::Record;
    const bool tagged = record && Write.Write.Tagged;
    if (record && FWaitingRecords >= FProfile.WaitingLimit) {
        if (FLost++ == 0)
            WriteErrorLog(QStringLiteral("%1 events wait to be recorded in \"%2\": newer ones are lost until "
                                         "the database takes writes again")
                              .arg(FWaitingRecords)
                              .arg(FDb.databaseName()));
        ++FEventsNotRecorded;
        return tagged ? 0 : -1;
    }
    int number = 0;
    if (record && !tagged) {
        number = FNextNumber;
        FNextNumber = FNextNumber == std::numeric_limits<int>::min() ? -2 : FNextNumber - 1;
    }
    if (record)
        ++FWaitingRecords;
    Write.Late = true;
    Write.Number = number;
    FWaiting.push_back(std::move(Write));
    return number;
}

QHash<int, int> Tdm::WriteWaiting(qint64 BudgetMs, int Until) {
    QHash<int, int> written;
    if (FWaiting.empty() || FWritingWaiting || !Active())
        return written;
    FWritingWaiting = true;
    QElapsedTimer clock;
    clock.start();
    bool stopped = false; // the database still takes no writes
    auto done = [&](int Id) {
        const TPendingWrite& front = FWaiting.front();
        if (front.Number != 0)
            written.insert(front.Number, Id);
        if (front.Kind == TPendingWrite::TKind::Record) {
            --FWaitingRecords;
            if (Id != -1)
                ++FWrittenLate;
        }
        FWaiting.pop_front();
    };
    while (!FWaiting.empty() && !stopped) {
        const qsizetype count =
            std::min<qsizetype>(static_cast<qsizetype>(FWaiting.size()), WaitingGroupSize);
        const QList<TPendingWrite> group(FWaiting.begin(), FWaiting.begin() + count);
        QList<int> ids(count, -1);
        if (WriteTogether(group, ids)) {
            for (int id : ids)
                done(id);
        } else if (TakesNoWrites()) {
            stopped = true;
        } else {
            // One of them is refused: each on its own, so that it costs only itself.
            for (const TPendingWrite& w : group) {
                QList<int> one(1, -1);
                if (WriteTogether({w}, one)) {
                    done(one[0]);
                } else if (TakesNoWrites()) {
                    stopped = true;
                    break;
                } else {
                    WriteErrorLog(RefusedText(w));
                    CountRefused(w);
                    done(-1);
                }
            }
        }
        if ((Until != 0 && written.contains(Until)) || (BudgetMs >= 0 && clock.elapsed() >= BudgetMs))
            break;
    }
    if (stopped)
        FWaitReason = FError;
    FWritingWaiting = false;
    if (!written.isEmpty())
        emit WaitingEventsWritten(written);
    if (FWaiting.empty())
        ResumeRecording();
    else
        FRetry->start(stopped ? FProfile.RetryMs : 0);
    emit RecordingChanged();
    return written;
}

void Tdm::StopRecording() {
    // Stopped already, with nothing waiting (the file went): the reason is told.
    if (!FWaitReason.isEmpty()) {
        FWaitReason = FError;
        FRetry->start(FProfile.RetryMs);
        return;
    }
    FWaitReason = FError;
    FWrittenLate = 0;
    FLost = 0;
    WriteErrorLog(QStringLiteral("Events cannot be recorded in \"%1\": %2; they wait in memory (at most %3) "
                                 "and are written when the database takes writes again")
                      .arg(FDb.databaseName(), FWaitReason)
                      .arg(FProfile.WaitingLimit));
    FRetry->start(FProfile.RetryMs);
}

void Tdm::ResumeRecording() {
    WriteErrorLog(QStringLiteral("Events are recorded again in \"%1\": %2 written late, %3 lost")
                      .arg(FDb.databaseName())
                      .arg(FWrittenLate)
                      .arg(FLost));
    FWaitReason.clear();
    FWrittenLate = 0;
    FLost = 0;
    FRetry->stop();
}

// The engine goes on writing a file that was deleted, renamed away or replaced while it was open,
// and a commit into it succeeds: nothing of it is in the file at the database's place. Once that
// is found, the connections let the file go (the store stays active), writes fail at once as
// for a database that takes no writes, so that events wait in memory, and CheckFile looks every
// few seconds for a usable database at the place.
bool Tdm::FileGone() {
    if (!FDetached && FDb.isOpen() && StoreFileMoved(FDb)) {
        FDetached = true;
        FDetachReason =
            QStringLiteral("the database file \"%1\" was deleted or replaced while the workstation "
                           "ran, and the events recorded before are not in the file at its place; "
                           "once a database is there again (restored, or created with "
                           "tavo-dbsetup), recording goes on in it")
                .arg(FPath);
        WriteErrorLog(
            QStringLiteral("The database file \"%1\" was deleted or replaced while the workstation ran: "
                           "the events of this run recorded before are not in the file at its place. "
                           "Events wait in memory (at most %2) until a database that can be used is "
                           "there again: restore it, or create a new one with tavo-dbsetup.")
                .arg(FPath)
                .arg(FProfile.WaitingLimit));
        CloseConnections();
        if (FWaitReason.isEmpty()) {
            FWrittenLate = 0;
            FLost = 0;
        }
        FWaitReason = FDetachReason;
        emit RecordingChanged();
    }
    if (FDetached) {
        FError = FDetachReason;
        FErrorCode = SqliteCantOpen;
    }
    return FDetached;
}

void Tdm::CloseConnections() {
    FStatements.clear();
    FInTransaction = false;
    // The run's list goes blank: what it showed is not in the file at the place.
    FCurrEvents->clear();
    FListPrepared = false;
    FListDb.close();
    // The engine neither copies the log into a file that went nor removes it when it lets the file
    // go: the log would stay at the place, beside whatever comes there (and stop the setup
    // program). Copied into the file that went (complete again, should it come back), the log and
    // its shared-memory file are removed, when they are still this store's.
    const bool moved = StoreFileMoved(FDb);
    bool copied = false;
    if (moved) {
        QSqlQuery q(FDb);
        copied =
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
        q.finish();
    }
    FDb.close();
    const QString log = FPath + QStringLiteral("-wal");
    const QString shm = FPath + QStringLiteral("-shm");
    if (copied && FLogIdentity && FileIdentity(log) == FLogIdentity) {
        QFile::remove(log);
        if (FShmIdentity && FileIdentity(shm) == FShmIdentity)
            QFile::remove(shm);
    }
}

void Tdm::CheckFile() {
    if (!Active())
        return;
    if (FDetached)
        Reattach();
    else
        FileGone();
}

bool Tdm::OpenConnections(QString& Error) {
    SetStoreConnection(FDb, FPath, false);
    SetStoreConnection(FListDb, FPath, true);
    if (!FDb.open()) {
        Error = FDb.lastError().text();
        return false;
    }
    SetBusyTimeout(RunningBusyTimeoutMs);
    if (!ApplyStoreSettings(FDb, &Error))
        return false;
    if (!FListDb.open()) {
        Error = FListDb.lastError().text();
        return false;
    }
    FLogIdentity = FileIdentity(FPath + QStringLiteral("-wal"));
    FShmIdentity = FileIdentity(FPath + QStringLiteral("-shm"));
    return true;
}

// The file that went is back (the same file), or another database is at the place: the store
// opens it after the checks of the start. In another database the run goes on with a run row of
// its own, its events numbered after every event this run handed out (a notification panel's id
// never names another event there), and the operator stays logged in only when that database
// holds the same enabled operator (id and name); otherwise nobody is on record until a login.
bool Tdm::Reattach() {
    // A file found unusable is checked again only once it changed (the engine's check reads it
    // whole): its number, size and time.
    const QFileInfo info(FPath);
    const auto identity = FileIdentity(FPath);
    const QString seen = identity ? QStringLiteral("%1:%2:%3:%4")
                                        .arg(identity->Device)
                                        .arg(identity->Number)
                                        .arg(info.size())
                                        .arg(info.lastModified().toMSecsSinceEpoch())
                                  : QString();
    if (!seen.isEmpty() && seen == FRefusedFile)
        return false;
    FRefusedFile.clear();
    const QString base = FDetachReason.section(QStringLiteral("; the file now at its place"), 0, 0);
    const TStoreFault fault = CheckStoreFile(FPath);
    const bool sameFile = !fault && FileIdentity(FPath) == FFileIdentity;
    QString problem = fault.Kind == TStoreFault::TKind::Missing ? QString() : fault.Reason;
    QString error;
    if (!fault && !OpenConnections(error))
        problem = QStringLiteral("it cannot be opened for writing (%1)").arg(error);
    qint64 lastBefore = -1;
    int runId = -1;
    bool known = false;
    int logId = -1;
    const TUsrRec* loggedIn = FindUser(fuser_id);
    const QString name = loggedIn ? loggedIn->name : QString();
    // The run's row or the operator's session row may still wait (the disk was full when they
    // came): they are written in their order into the file at the place, not here a second time.
    using TKind = TPendingWrite::TKind;
    const bool runWaits = std::any_of(FWaiting.begin(), FWaiting.end(),
                                      [](const TPendingWrite& w) { return w.Kind == TKind::RunStart; });
    const bool sessionWaits = std::any_of(FWaiting.begin(), FWaiting.end(), [this](const TPendingWrite& w) {
        return w.Kind == TKind::Session && w.UserId == fuser_id;
    });
    if (!fault && problem.isEmpty() && !sameFile) {
        FDetached = false;
        const bool ok = TWrite(*this, false).Run([&] {
            QSqlQuery& last = Statement(QStringLiteral("SELECT coalesce(max(ID), 0) FROM EVENTS"));
            if (!Exec(last) || !last.next())
                return false;
            const qint64 lastStored = last.value(0).toLongLong();
            last.finish();
            if (FLastIdGiven > lastStored) {
                // The numbering goes on after every id this run handed out.
                QSqlQuery& raise = Statement(QStringLiteral(
                    "UPDATE sqlite_sequence SET seq = :seq WHERE name = 'EVENTS' AND seq < :seq"));
                raise.bindValue(QStringLiteral(":seq"), FLastIdGiven);
                QSqlQuery& add = Statement(QStringLiteral(
                    "INSERT INTO sqlite_sequence (name, seq) SELECT 'EVENTS', :seq WHERE NOT EXISTS "
                    "(SELECT 1 FROM sqlite_sequence WHERE name = 'EVENTS')"));
                add.bindValue(QStringLiteral(":seq"), FLastIdGiven);
                if (!Exec(raise) || !Exec(add))
                    return false;
            }
            if (!runWaits) {
                if (!InsertRunRow(QString(), runId, lastBefore))
                    return false;
                lastBefore = std::max(lastBefore, FLastIdGiven);
            }
            if (fuser_id < 0 || name.isNull())
                return true;
            QSqlQuery& user = Statement(
                QStringLiteral("SELECT USER_NAME FROM USERS WHERE ID = :ID AND ENABLED = :ENABLED"));
            user.bindValue(QStringLiteral(":ID"), fuser_id);
            user.bindValue(QStringLiteral(":ENABLED"), 1);
            if (!Exec(user))
                return false;
            known = user.next() && user.value(0).toString().left(UsrRecTextLength) == name;
            user.finish();
            if (!known || runWaits || sessionWaits)
                return true;
            // A session of this file of its own: no session of the file that went is ended in it.
            logId = -1;
            return InsertSessionRow(FormatTime(Now()), QString(), fuser_id, logId);
        });
        FDetached = true;
        if (!ok)
            problem = QStringLiteral("the run cannot be recorded in it (%1)").arg(FError);
    }
    const QString reason =
        problem.isEmpty() ? base
                          : base + QStringLiteral("; the file now at its place cannot be used: ") + problem;
    if (fault.Kind == TStoreFault::TKind::Missing || !problem.isEmpty()) {
        if (FDb.isOpen())
            CloseConnections();
        if (!problem.isEmpty())
            FRefusedFile = seen;
        if (reason != FDetachReason) {
            if (!problem.isEmpty())
                WriteErrorLog(
                    QStringLiteral("The file now at the place of the database \"%1\" cannot be used: "
                                   "%2. Events wait in memory meanwhile.")
                        .arg(FPath, problem));
            FDetachReason = reason;
            FWaitReason = reason;
            emit RecordingChanged();
        }
        return false;
    }

    FDetached = false;
    FDetachReason.clear();
    FStatements.clear();
    if (sameFile) {
        WriteErrorLog(
            QStringLiteral("The database file \"%1\" is at its place again: recording goes on in it.")
                .arg(FPath));
    } else {
        FReattached = true;
        FFileIdentity = FileIdentity(FPath);
        // A run's row that still waits sets both when it is written.
        if (!runWaits) {
            applog_id = runId;
            FLastEventBeforeRun = lastBefore;
        }
        WriteErrorLog(
            QStringLiteral("Recording goes on in the database file now at \"%1\" (run %2): the events "
                           "recorded in the file that went are not in it.")
                .arg(FPath)
                .arg(runId));
        if (fuser_id >= 0 && known) {
            if (!runWaits && !sessionWaits)
                fuser_logid = logId;
        } else if (fuser_id >= 0) {
            WriteErrorLog(
                QStringLiteral("The operator \"%1\" (id %2) is not an enabled operator of the database "
                               "now at \"%3\": nobody is logged in there until an operator logs in.")
                    .arg(name)
                    .arg(fuser_id)
                    .arg(FPath));
            // Waiting logins and logouts are written unconfirmed: the number names nobody there;
            // nor is a session of that number recorded in it.
            for (TPendingWrite& w : FWaiting)
                if (w.ConfirmUser == fuser_id)
                    w.ConfirmUser = -1;
            const int user = fuser_id;
            const auto dropped =
                std::remove_if(FWaiting.begin(), FWaiting.end(), [user](const TPendingWrite& w) {
                    return w.Kind == TKind::Session && w.UserId == user;
                });
            if (dropped != FWaiting.end()) {
                WriteErrorLog(QStringLiteral("The login of \"%1\" (id %2) not recorded in \"%3\": that "
                                             "database has no such enabled operator.")
                                  .arg(name)
                                  .arg(user)
                                  .arg(FPath));
                FRowsNotRecorded += static_cast<qint64>(std::distance(dropped, FWaiting.end()));
                FWaiting.erase(dropped, FWaiting.end());
            }
            fuser_id = -1;
            fuser_logid = -1;
            SetSessionAdministrator(false);
        }
        reloadUsers();
    }
    ReopenCurrEvents();
    if (FWaiting.empty())
        ResumeRecording();
    else
        FRetry->start(0);
    emit RecordingChanged();
    return true;
}

bool Tdm::WriteWaitingEvents() {
    if (FDetached)
        Reattach();
    WriteWaiting(-1);
    return FWaiting.empty();
}

int Tdm::WriteWaitingEvent(int Number) {
    if (!IsWaitingNumber(Number))
        return Number;
    const bool waits = std::any_of(FWaiting.begin(), FWaiting.end(),
                                   [Number](const TPendingWrite& w) { return w.Number == Number; });
    if (!waits)
        return -1;
    if (FDetached)
        Reattach();
    return WriteWaiting(-1, Number).value(Number, Number);
}

void Tdm::clear_tag_events(const QString& EventTag) {
    // In the order of the writes: values that wait are cleared with the stored ones, values that
    // come later stay.
    TPendingWrite w;
    w.Kind = TPendingWrite::TKind::ClearTag;
    w.Write.EventTag = EventTag;
    Record({w});
}

bool Tdm::UpdateConfirmation(int EventId, int UserId, const QString& Time) {
    QSqlQuery& q = Statement(
        QStringLiteral("update events set confirm_user = :uid, confirm_time = :DT where id = :id "));
    q.bindValue(QStringLiteral(":uid"), UserId);
    q.bindValue(QStringLiteral(":DT"), Time);
    q.bindValue(QStringLiteral(":id"), EventId);
    return Exec(q);
}

bool Tdm::confirm_event(int evnt_id) {
    // After the run went on in another file, the events numbered before it are those of the file
    // that went: the same number may be another event here.
    if (FReattached && evnt_id > 0 && evnt_id <= FLastEventBeforeRun) {
        FError = QStringLiteral("it was recorded in the database file that was deleted or replaced, and is "
                                "not in the file now at \"%1\"")
                     .arg(FPath);
        FErrorCode = 0;
        WriteErrorLog(QStringLiteral("Event %1 not confirmed: %2").arg(evnt_id).arg(FError));
        return false;
    }
    const QString now = FormatTime(Now());
    const bool ok =
        TWrite(*this, false, true).Run([&] { return UpdateConfirmation(evnt_id, fuser_id, now); });
    if (!ok)
        WriteErrorLog(QStringLiteral("Event %1 not confirmed: %2").arg(evnt_id).arg(FError));
    return ok;
}

void Tdm::UserAuthorizationAction(int uid, const QString& Action) {
    Q_UNUSED(uid); // the event names its operator through CONFIRM_USER, the logged-in operator
    TPendingWrite w;
    w.Write.Record = {QString(),
                      0,
                      QString(),
                      0,
                      QStringLiteral("AUTHORIZATION"),
                      0,
                      QString(),
                      QString(),
                      QStringLiteral("AUTHORIZATION"),
                      GetLocalizedMessage(Action, QStringLiteral("AUTORIZATION_EVENTS"))};
    w.Time = FormatTime(Now());
    const int id = Record({w}).value(0, -1);
    if (id > 0) {
        confirm_event(id);
        return;
    }
    // Waiting in memory: it is written confirmed by this operator at this moment, as it would
    // have been now.
    for (auto it = FWaiting.rbegin(); IsWaitingNumber(id) && it != FWaiting.rend(); ++it)
        if (it->Number == id) {
            it->ConfirmUser = fuser_id;
            it->ConfirmTime = FormatTime(Now());
            break;
        }
}

bool Tdm::reloadUsers() {
    if (!Active())
        return false;
    fusrpwds.clear();
    CommitOpenTransaction();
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
    QSqlQuery q(FDb);
    q.prepare(QStringLiteral("SELECT PWD FROM USERS WHERE ID = :ID AND ENABLED = :ENABLED"));
    q.bindValue(QStringLiteral(":ID"), Uid);
    q.bindValue(QStringLiteral(":ENABLED"), 1);
    if (!q.exec() || !q.next())
        return false;
    return VerifyPassword(q.value(0).toString(), Password);
}

// The number of enabled administrators, or -1 when it cannot be read.
int Tdm::CountAdministrators() {
    QSqlQuery& q =
        Statement(QStringLiteral("SELECT count(*) FROM USERS WHERE ENABLED = :ENABLED AND \"ADMIN\" = :ADM"));
    q.bindValue(QStringLiteral(":ENABLED"), 1);
    q.bindValue(QStringLiteral(":ADM"), 1);
    if (!Exec(q) || !q.next())
        return -1;
    const int count = q.value(0).toInt();
    q.finish();
    return count;
}

// A change of the operators in one transaction that never leaves the database without an enabled
// administrator when it had one (a database without any stays usable for the other changes).
bool Tdm::WriteUser(const std::function<bool()>& Body) {
    FUserWrite = TUserWrite::Failed;
    bool lastAdministrator = false;
    const bool ok = TWrite(*this, false).Run([&] {
        const int before = CountAdministrators();
        if (before < 0 || !Body())
            return false;
        const int after = before > 0 ? CountAdministrators() : 1;
        if (after < 0)
            return false;
        if (after == 0) {
            lastAdministrator = true;
            FError = QStringLiteral("the last enabled administrator must stay an enabled administrator");
            return false;
        }
        return true;
    });
    FUserWrite = ok                  ? TUserWrite::Written
                 : lastAdministrator ? TUserWrite::LastAdministrator
                                     : TUserWrite::Failed;
    return ok;
}

bool Tdm::addUser(TUsrRec& p, const QString& Password) {
    bool ok = false;
    FUserWrite = TUserWrite::Failed;
    if (Active()) {
        const QString hash =
            HashPassword(Password.left(UsrRecTextLength), FProfile.PwHashOpsLimit, FProfile.PwHashMemLimit);
        if (hash.isEmpty())
            FError = QStringLiteral("the password cannot be hashed");
        int id = -1;
        ok = !hash.isEmpty() && WriteUser([&] {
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
    FUserWrite = TUserWrite::Failed;
    if (Active()) {
        QString hash;
        if (Password) {
            hash = HashPassword(Password->left(UsrRecTextLength), FProfile.PwHashOpsLimit,
                                FProfile.PwHashMemLimit);
            if (hash.isEmpty())
                FError = QStringLiteral("the password cannot be hashed");
        }
        const TUsrRec rec = p; // p may be a record of the list that the reload below replaces
        if (!Password || !hash.isEmpty())
            ok = WriteUser([&] {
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
        // The logged-in operator's own record: the session follows it at once.
        if (ok && rec.uid == fuser_id)
            SetSessionAdministrator(rec.adm);
    }
    reloadUsers();
    return ok;
}

bool Tdm::removeUser(const TUsrRec& p) {
    const int uid = p.uid;
    const bool ok = WriteUser([&] {
        QSqlQuery& q = Statement(QStringLiteral("UPDATE USERS SET ENABLED = :ENABLED WHERE ID = :ID"));
        q.bindValue(QStringLiteral(":ENABLED"), 0);
        q.bindValue(QStringLiteral(":ID"), uid);
        return Exec(q);
    });
    if (ok && uid == fuser_id)
        SetSessionAdministrator(false);
    reloadUsers();
    return ok;
}

void Tdm::SetSessionAdministrator(bool Administrator) {
    if (fuser_adm == Administrator)
        return;
    fuser_adm = Administrator;
    emit SessionRightsChanged();
}

Tdm::TRightCheck Tdm::CheckRight(TRight Right) {
    if (!Active()) {
        FError = QStringLiteral("the event database is not open");
        return TRightCheck::Failed;
    }
    if (fuser_id < 0)
        return TRightCheck::NoOperator;
    CommitOpenTransaction();
    QSqlQuery& q = Statement(QStringLiteral("SELECT \"ADMIN\", ENABLED FROM USERS WHERE ID = :ID"));
    q.bindValue(QStringLiteral(":ID"), fuser_id);
    if (!Exec(q))
        return TRightCheck::Failed;
    // No row: the record is gone, as good as disabled.
    const bool found = q.next();
    const bool enabled = found && q.value(1).toBool();
    const bool administrator = enabled && q.value(0).toBool();
    q.finish();
    SetSessionAdministrator(administrator);
    if (!enabled)
        return TRightCheck::Disabled;
    if (Right == TRight::Administrator && !administrator)
        return TRightCheck::NotAdministrator;
    return TRightCheck::Granted;
}

bool Tdm::LoginNotTaken(const QString& Name, const QString& Reason, bool Logged) {
    if (!Logged)
        WriteErrorLog(QStringLiteral("Login of \"%1\" not taken: %2").arg(Name, Reason));
    FLoginFailure =
        (fuser_id >= 0
             ? GetLocalizedMessage(QStringLiteral("The login of \"%1\" did not take effect: %2. The "
                                                  "operator logged in before stays logged in."),
                                   QStringLiteral("MESSAGES"))
             : GetLocalizedMessage(QStringLiteral("The login of \"%1\" did not take effect: %2. Nobody "
                                                  "is logged in, so the workstation ends."),
                                   QStringLiteral("MESSAGES")))
            .arg(Name, Reason);
    FUi->ShowLoginFailure(FLoginFailure);
    return false;
}

bool Tdm::selectUser(QString& UserName) {
    FLoginFailure.clear();
    if (!Active())
        return false;
    reloadUsers();
    int chosen = 0;
    if (!FUi->ShowLogin(*this, chosen))
        return false;
    const TUsrRec* found = FindUser(chosen);
    if (!found)
        return LoginNotTaken(QStringLiteral("%1").arg(chosen),
                             QStringLiteral("the operator is no longer enabled"), false);
    const TUsrRec rec = *found;
    CommitOpenTransaction();

    // The session row first, in the order of the writes. Refused by the database, nothing changes
    // hands: the previous operator (if any) stays logged in and nothing is recorded. Written, or
    // waiting while the database takes no writes, the login takes effect and its events follow.
    TPendingWrite session;
    session.Kind = TPendingWrite::TKind::Session;
    session.Time = FormatTime(Now());
    session.UserId = rec.uid;
    session.UserName = rec.name;
    if (Record({session}).value(0, -1) < 0)
        return LoginNotTaken(rec.name, FError, true);
    if (fuser_id >= 0)
        UserAuthorizationAction(fuser_id, QStringLiteral("LOGOUT"));
    fuser_id = rec.uid;
    SetSessionAdministrator(rec.adm);
    UserName = rec.name;

    UserAuthorizationAction(fuser_id, QStringLiteral("LOGIN"));
    ShowMailbox();
    return true;
}

void Tdm::ShowMailbox() {
    // A message that cannot be marked read is not shown again in this round; one closed without
    // OK stays unread and comes back at once, unless the program is closing: then the mailbox
    // ends as it is (nobody is there to read).
    QSet<int> unmarkable;
    const auto closing = [this] { return FProfile.Closing && FProfile.Closing(); };
    while (!closing()) {
        QDateTime sent;
        QString from;
        QString text;
        const int id = GetUserMessage(fuser_id, sent, from, text, unmarkable);
        if (id < 0)
            return;
        const QString box =
            GetLocalizedMessage(QStringLiteral("From:"), QStringLiteral("MAILBOX")) + from + u'\n' +
            GetLocalizedMessage(QStringLiteral("Sent:"), QStringLiteral("MAILBOX")) +
            sent.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("\n\n") +
            GetLocalizedMessage(QStringLiteral("Message:"), QStringLiteral("MAILBOX")) + u'\n' + text;
        if (FUi->ShowMailboxMessage(box) && !SetMessageAsRead(id))
            unmarkable.insert(id);
    }
}

bool Tdm::InsertMessage(const QString& MsgText, int& Id) {
    QSqlQuery& q =
        Statement(QStringLiteral("insert into MESSAGES (  SENDER, \"TEXT\" ) values ( :UIN, :TXT)"));
    q.bindValue(QStringLiteral(":UIN"), fuser_id);
    q.bindValue(QStringLiteral(":TXT"), MsgText.isNull() ? QStringLiteral("") : MsgText);
    return ExecInsert(q, Id);
}

bool Tdm::InsertDelivery(int MsgId, int UserId) {
    QSqlQuery& q =
        Statement(QStringLiteral("insert into MSGDELIVERY ( MESSAGE, RECIPIENT ) values ( :MSG, :UID)"));
    q.bindValue(QStringLiteral(":MSG"), MsgId);
    q.bindValue(QStringLiteral(":UID"), UserId);
    return Exec(q);
}

int Tdm::SaveMessage(const QString& MsgText) {
    int id = -1;
    const bool ok = TWrite(*this, false).Run([&] { return InsertMessage(MsgText, id); });
    return ok ? id : -1;
}

bool Tdm::SendMessageToUser(int msgid, int to_userId) {
    return TWrite(*this, false).Run([&] { return InsertDelivery(msgid, to_userId); });
}

int Tdm::SaveMessageTo(const QString& MsgText, const QList<int>& Recipients) {
    int id = -1;
    const bool ok = TWrite(*this, false).Run([&] {
        if (!InsertMessage(MsgText, id))
            return false;
        for (int uid : Recipients)
            if (!InsertDelivery(id, uid))
                return false;
        return true;
    });
    return ok ? id : -1;
}

int Tdm::GetUserMessage(int uid, QDateTime& DT, QString& FromUser, QString& MsgText, const QSet<int>& Skip) {
    if (!Active())
        return -1;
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
        DT = ParseTime(q.value(1).toString()).toLocalTime();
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
    // Local days: their bounds are local midnights, compared as the instants they are. The end is
    // inclusive: an event stamped at midnight after To is listed. With From after To the list is
    // empty (not the one midnight between them).
    const QDateTime start = From.startOfDay();
    const QDateTime end = From > To ? start.addMSecs(-1) : To.addDays(1).startOfDay();
    return OpenList(
        Model, SqlHistory,
        {{QStringLiteral(":DTSTART"), FormatTime(start)}, {QStringLiteral(":DTEND"), FormatTime(end)}});
}

bool Tdm::OpenTagValues(QSqlQueryModel& Model, const QString& EventTag) {
    return OpenList(Model, SqlTagValues,
                    {{QStringLiteral(":EVENTTAG"), EventTag.isNull() ? QStringLiteral("") : EventTag}});
}

bool Tdm::OpenList(QSqlQueryModel& Model, const QString& Sql, const QList<QPair<QString, QVariant>>& Values) {
    if (!Active())
        return false;
    CommitOpenTransaction();
    QSqlQuery q(FDb);
    if (!q.prepare(Sql))
        return false;
    for (const auto& [name, value] : Values)
        q.bindValue(name, value);
    if (!q.exec())
        return false;
    Model.setQuery(std::move(q));
    return !Model.lastError().isValid();
}
