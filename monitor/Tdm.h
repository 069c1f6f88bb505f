#pragma once
// The workstation's event and operator store: the only way to the local SQLite database that
// holds the run log, the operators and their sessions, the events, the tagged values and the
// messages between operators. Keeps the enabled operators in memory and knows who is logged in.
//
// Every statement binds its values. Every write runs in its own transaction (one still open is
// committed first) and is rolled back when it fails. The current-run list reads through a second,
// read-only connection of its own, so that its open statement never holds back the writes and
// reads of the first. The file is checked before anything is written to it (TStoreFault): when it
// is missing, unusable, damaged or cannot be written, or the run's row cannot be recorded, the
// store stays inactive: every operation returns at once (-1 or false), the reason is written to
// the error log once, and OpenFault() says it to the operator.
//
// While the database takes no writes (a full disk, an I/O error, a file made read-only, a lock
// held by another connection) the events and tagged values wait in memory in their order, each
// with the time it came, and are written as soon as the database takes writes again (tried every
// few seconds and at each new event). No write waits for a lock: one that meets it fails at once.
// The error log gets one line when recording stops and one when it resumes; RecordingFailure and
// RecordingChanged let a window show it while it lasts. The same holds from the first write to the
// last: the run's row (a full disk at start does not stop the workstation), a login's session
// row, a clear of tagged values and the end of the run wait in the same order as the events, each
// with the time it came.
//
// A database file deleted, renamed away or replaced while the store runs is noticed at the next
// write and every few seconds: the store lets the file go and events wait as above, until a
// database that passes the checks is at its place again; the run then goes on in that one.
//
// Time stamps are stored in UTC (see FormatTime), so they order correctly across clock changes;
// the lists show them in local time.

#include "TEventRecord.h"
#include "TStoreFault.h"
#include "TUsrRec.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <sodium.h>

class QSqlError;
class QSqlQuery;
class QSqlQueryModel;
class QTimer;
class TEventListModel;
class Tdm;

// A file told apart from every other: its device, number and time of birth.
struct TFileIdentity {
    quint64 Device = 0;
    quint64 Number = 0;
    qint64 Born = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// Values a program (or a test) hands to the store.
struct TdmProfile {
    // The database file; a relative path is taken from the program folder.
    QString DatabaseFile = QStringLiteral("database/tavomon.db");
    // Cost of the password hashes written by addUser/editUser (libsodium crypto_pwhash_str).
    unsigned long long PwHashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t PwHashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Clock of the time stamps; empty means the current time.
    std::function<QDateTime()> Now;
    // True once the program is closing (the system ends it): the mailbox then shows no further
    // message, and one left without OK stays unread. Empty: never.
    std::function<bool()> Closing;
    // Events and tagged values that wait in memory while the database takes no writes: at most
    // this many (newer ones are lost while it is reached). Tried again every RetryMs, and at each
    // new event; the waiting ones are written in groups for at most WriteSliceMs at a time, so
    // that the event loop gets its turn between them.
    int WaitingLimit = 100000;
    int RetryMs = 2000;
    int WriteSliceMs = 40;
    // How often the store looks whether the file at the database's place is still the one it
    // writes (and, once it is not, whether a usable database is there again).
    int FileCheckMs = 2000;
};

// The windows the store opens itself: the login dialog, the mailbox and the reason a login did
// not take effect.
class ITdmUi {
public:
    virtual ~ITdmUi() = default;
    // Shows the login dialog over the store's operator list; true and the proved operator's id
    // when it closed with OK.
    virtual bool ShowLogin(Tdm& Store, int& UserId) = 0;
    // Shows one mailbox message; true only when the operator pressed OK (closing is not OK).
    virtual bool ShowMailboxMessage(const QString& Text) = 0;
    // Tells the operator why the login chosen in the dialog did not take effect (plain text).
    virtual void ShowLoginFailure(const QString& Text) = 0;
};

class Tdm : public QObject {
    Q_OBJECT
public:
    // What an action asks of the logged-in operator's record.
    enum class TRight {
        // An enabled operator (confirming, commands).
        Operator,
        // An enabled administrator (history, user administration, administrators' commands).
        Administrator
    };
    // How a check of the logged-in operator's record ended.
    enum class TRightCheck {
        Granted,
        // The operator is enabled but no administrator.
        NotAdministrator,
        // The operator's record was disabled (or is gone) since the login.
        Disabled,
        NoOperator,
        // The record could not be read (LastError says why); the session keeps what it had.
        Failed
    };

    // How the last addUser, editUser or removeUser ended.
    enum class TUserWrite {
        Written,
        // Refused: no enabled administrator would be left.
        LastAdministrator,
        // The database failed (LastError says why) or the store is inactive.
        Failed
    };

    // Opens the database, adds the run's APPLICATION_LOG row and opens the current-run list.
    // When the database takes no writes for now (a full disk) the row waits in memory like an
    // event and the store is active. Ui: the login and mailbox windows; null gives the
    // workstation's own windows.
    explicit Tdm(const TdmProfile& Profile = TdmProfile(), std::unique_ptr<ITdmUi> Ui = nullptr,
                 QObject* Parent = nullptr);
    // Ends the run (EndRun) unless that was done.
    ~Tdm() override;

    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    bool Active() const;
    // Why the store is inactive: the file, the reason and what to do (Kind None while active).
    const TStoreFault& OpenFault() const { return FFault; }
    // The run's APPLICATION_LOG id (-1 while its row waits to be written).
    int Session_id() const { return applog_id; }
    int User_id() const { return fuser_id; }
    bool User_Adm() const { return fuser_adm; }
    // The enabled operators ordered by name. Valid until the next reload (every add, edit,
    // remove and login reloads it): keep ids, never references into it.
    const QList<TUsrRec>& UserList() const { return fusrpwds; }
    // The operator of UserList with that id, or null.
    const TUsrRec* FindUser(int Uid) const;

    // The current-run event list: every event recorded since this run's row was written, newest
    // recorded first (by EVENTS.ID, whatever the clock said when they were stamped), with the name
    // of the confirming operator (column USER_NAME); EVENT_TIME and CONFIRM_TIME are
    // local-time texts (ParseLocalTime). Its rows are fetched on demand (canFetchMore/fetchMore, as
    // views do): a reopen re-runs the query but reads no rows yet. Only a new or confirmed event
    // reopens it; every other call leaves it (and a view's selection and scrolling) alone.
    QSqlQueryModel* CurrEvents() const;
    // Closes and reopens the current-run list (its statement stays prepared).
    void ReopenCurrEvents();

    // Records one event stamped now and reopens the current-run list; the new id or -1 (also
    // while it waits in memory to be written).
    int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId, const QString& ItemType,
                  int ItemId, const QString& Item, const QString& ItemKey, const QString& StateType,
                  const QString& State);
    // Records one tagged value stamped now.
    void add_tag_event(const QString& EventTag, const QString& Device, int ZoneId, const QString& Zone,
                       int LoopId, const QString& ItemType, int ItemId, const QString& Item,
                       const QString& ItemKey, const QString& Value);
    // Records the events and tagged values in their order, each stamped as it comes, in one
    // transaction: every one of them is on disk when this returns, and the current-run list is
    // reopened once. Per write, the new id, or -1 when the event was not recorded; 0 for a
    // tagged value; a waiting number (IsWaitingNumber) for an event that waits in memory.
    // When the group cannot be written whole because one of it is refused, nothing of it stays
    // and every write is made again on its own, as add_event and add_tag_event make it: a write
    // that fails then is rolled back and logged (its id is -1), the others are recorded. When
    // the database takes no writes, the group waits in memory.
    QList<int> add_events(const QList<TEventWrite>& Writes);
    // Deletes the stored values of a tag (stored tags are compared trimmed). It takes its place
    // among the writes: behind the events and values that wait, before those that come later.
    void clear_tag_events(const QString& EventTag);
    // Marks an event confirmed by the logged-in operator now, then reopens the current-run list.
    // False when it was not written (LastError says why; the error log names the event), also for
    // an event recorded in a database file that was deleted or replaced since.
    bool confirm_event(int evnt_id);

    // What add_events gives an event that waits in memory: a number below -1, its own in this
    // run, never an id. WaitingEventsWritten tells its id once it is written.
    static bool IsWaitingNumber(int Id) { return Id < -1; }
    // Why recording stopped (the database's message); empty while events are recorded.
    QString RecordingFailure() const { return FWaitReason; }
    // Events and tagged values waiting in memory (the run's, sessions' and clears' writes that
    // wait among them are not counted), and those lost since recording stopped because
    // WaitingLimit was reached.
    int WaitingEvents() const { return FWaitingRecords; }
    qint64 LostEvents() const { return FLost; }
    int WaitingLimit() const { return FProfile.WaitingLimit; }
    // Writes every waiting event now, oldest first; true when none waits any more.
    bool WriteWaitingEvents();
    // Writes the waiting events up to the one with that waiting number; its id once written, -1
    // when the database refused it, or Number when it still waits.
    int WriteWaitingEvent(int Number);

    // Login dialog, change of operator, LOGIN/LOGOUT events and the mailbox. True when an
    // operator logged in; UserName then holds the operator's name. The login takes effect also
    // while the database takes no writes (its session row and events wait in order). False when
    // the dialog was cancelled (LoginFailure empty) or the login could not take effect: the
    // operator chosen is no longer enabled, or the database refused the session row; then
    // LoginFailure says why, the operator was told (ITdmUi::ShowLoginFailure), the error log
    // says so, and the operator logged in before (if any) stays.
    bool selectUser(QString& UserName);
    QString LoginFailure() const { return FLoginFailure; }
    // True when Password, trimmed, is the password of the enabled operator Uid.
    bool CheckPassword(int Uid, const QString& Password);

    // Rebuilds UserList from the enabled operators; false when the query failed (the list is
    // then empty).
    bool reloadUsers();
    // Inserts an enabled operator with that password (stored as a salted hash of the trimmed
    // text); p.uid receives the new id. Reloads the list, also after a failure.
    bool addUser(TUsrRec& p, const QString& Password);
    // Writes name and administrator flag of p.uid and, when given, the new password. Reloads.
    // Refused when it would take the administrator flag from the last enabled administrator.
    bool editUser(const TUsrRec& p, const std::optional<QString>& Password = std::nullopt);
    // Disables the operator p.uid (operators are never deleted). Reloads. Refused for the last
    // enabled administrator.
    bool removeUser(const TUsrRec& p);
    // How the last addUser, editUser or removeUser ended.
    TUserWrite LastUserWrite() const { return FUserWrite; }
    // Reads the logged-in operator's record (one query on its key) and applies it to the session:
    // User_Adm() follows its administrator flag and is false once the operator is disabled.
    // Granted when the record gives Right now. A change of the operator's own record through
    // editUser or removeUser applies at once, without a check.
    TRightCheck CheckRight(TRight Right);
    // Records an AUTHORIZATION event and confirms it at once (as the logged-in operator).
    void UserAuthorizationAction(int uid, const QString& Action);

    // Stores a message from the logged-in operator; the new id or -1.
    int SaveMessage(const QString& MsgText);
    // Addresses a stored message to one operator.
    bool SendMessageToUser(int msgid, int to_userId);
    // Stores a message from the logged-in operator with one delivery per recipient, all in one
    // transaction: it reaches every recipient or none. The new id or -1.
    int SaveMessageTo(const QString& MsgText, const QList<int>& Recipients);
    // The oldest undelivered message of uid (its MSGDELIVERY id) or -1; deliveries in Skip are
    // passed over. Does not mark it.
    int GetUserMessage(int uid, QDateTime& DT, QString& FromUser, QString& MsgText,
                       const QSet<int>& Skip = QSet<int>());
    // Marks one delivery as delivered now.
    bool SetMessageAsRead(int msgid);

    // The database connection, for the windows that query it (history, values). Its time columns
    // hold UTC texts: a query shows them in local time with LocalTimeSql and compares and orders by
    // the stored column.
    QSqlDatabase Database() const { return FDb; }
    // Commits a transaction still open on the connection.
    void CommitOpenTransaction();
    // Opens the history list of the local days From to To (both inclusive; To's end is midnight of
    // the following day) on Model, oldest first, with the columns of CurrEvents (times in local
    // time). False when inactive or on an error.
    bool OpenHistory(QSqlQueryModel& Model, const QDate& From, const QDate& To);
    // Opens the stored values of one tag on Model, highest value first (values compare as
    // texts), EVENT_TIME in local time like the lists. False when inactive or on an error.
    bool OpenTagValues(QSqlQueryModel& Model, const QString& EventTag);
    // The message of the database's last failure (empty when none was recorded).
    QString LastError() const { return FError; }

    // Ends the run: LOGOUT of the operator, the end of the session and of the run, and a last
    // try for everything that waits. True when everything of the run reached the database; else
    // the error log holds what was not recorded and EndRunFailure says how many events (for the
    // program's standard error and exit code). Once only; later calls give the same answer.
    bool EndRun();
    QString EndRunFailure() const { return FEndFailure; }
    // Events and tagged values of this run that never reached the database: lost at the bound,
    // refused by the database, or still waiting when the run ended.
    qint64 EventsNotRecorded() const { return FEventsNotRecorded; }

    // The stored form of a time stamp: UTC, "yyyy-MM-dd HH:mm:ss.zzz" (the form of SQLite's own
    // date functions), so that texts compare and sort as the instants do.
    static QString FormatTime(const QDateTime& Time);
    // A stored time stamp as an instant (in UTC); invalid when Text is no stored time stamp.
    static QDateTime ParseTime(const QString& Text);
    // A time text of the lists (local time, same pattern) as a local date and time.
    static QDateTime ParseLocalTime(const QString& Text);
    // A time text of the lists as the grids and reports show it: "yyyy-MM-dd HH:mm:ss" (without
    // the milliseconds); any other text comes back as it is. Cheap enough for every cell.
    static QString DisplayTime(const QString& Text);
    // An SQL expression that shows a stored time column in local time (for window queries).
    static QString LocalTimeSql(const QString& Column);
    // The moment the store stamps now (the profile's clock, else the current time in UTC).
    QDateTime Now() const;

signals:
    // User_Adm() changed: a login, or the operator's record changed (see CheckRight).
    void SessionRightsChanged();
    // Recording stopped or resumed, or the number of waiting or lost events changed.
    void RecordingChanged();
    // Waiting events were written: waiting number -> id (-1 when the database refused it).
    void WaitingEventsWritten(const QHash<int, int>& Ids);

private:
    // A write on its way to the database with the time it came: an event or tagged value
    // (Record), or one of the store's own writes that keep their place among them. One that waits
    // in memory has its waiting number (events only; 0 for the others) and, when it was
    // confirmed at once (login, logout), who confirmed it and when.
    struct TPendingWrite {
        enum class TKind {
            Record,   // Write: an event or a tagged value
            ClearTag, // the stored values of Write.EventTag deleted
            RunStart, // the run's APPLICATION_LOG row (and the last event before it)
            Session,  // the previous session ended, UserId's USERS_LOG row added
            RunEnd    // the last session ended and the run's APPLSTOP
        };
        TKind Kind = TKind::Record;
        TEventWrite Write;
        QString Time;
        int Number = 0;
        int ConfirmUser = -1;
        QString ConfirmTime;
        int UserId = -1;
        QString UserName;
        // It waited in memory: the run's and the session's rows then take Time as their start
        // (written at once they take the database's default, as always).
        bool Late = false;
    };
    // Records new writes: at once when nothing waits and the database takes them, else behind
    // the waiting ones.
    QList<int> Record(const QList<TPendingWrite>& Writes);
    // The writes in their order in one transaction; Ids receives their ids (0 for a tagged value).
    bool WriteTogether(const QList<TPendingWrite>& Writes, QList<int>& Ids);
    // Keeps a write in memory; its waiting number, or -1 (0 for a tagged value) when it is lost.
    int Keep(TPendingWrite Write);
    // Writes waiting events, oldest first, for at most BudgetMs (no bound when negative), or
    // until the one numbered Until is written; waiting number -> id of those written.
    QHash<int, int> WriteWaiting(qint64 BudgetMs, int Until = 0);
    void StopRecording();
    void ResumeRecording();
    // The file at the database's place is not the one the connections write (deleted, renamed
    // away, replaced): true once that is found, now or before.
    bool FileGone();
    // Lets the connections go (the run's list goes blank); once the file went, with the log copied
    // into it and the store's own log files taken from the place.
    void CloseConnections();
    // Every few seconds: whether the file is still there, or a usable one is there again.
    void CheckFile();
    // Goes on in the database now at the place, when it can be used; true when it does.
    bool Reattach();
    bool OpenConnections(QString& Error);
    // True when the last failure says that the database takes no writes at all (rather than
    // refusing one statement).
    bool TakesNoWrites() const;
    // The same, for a reason that may pass (a full disk, an I/O error, a lock): the start of a run
    // waits for such a database; one the engine finds damaged or read-only is refused.
    bool TakesNoWritesForNow() const;
    // A write the database refused: what the error log says of it; counted as not recorded.
    QString RefusedText(const TPendingWrite& Write) const;
    void CountRefused(const TPendingWrite& Write);
    // What of the store's own writes Writes holds, for the error log ("the end of the run").
    static QString RowsText(const std::deque<TPendingWrite>& Writes);
    // The login did not take effect: says why to the operator and (unless Logged) the error log.
    bool LoginNotTaken(const QString& Name, const QString& Reason, bool Logged);
    void SetBusyTimeout(int Ms);
    void SetError(const QSqlError& Error, const QString& Sql);
    bool UpdateConfirmation(int EventId, int UserId, const QString& Time);
    // Runs a list query with its values bound on Model (the history and values windows' lists).
    bool OpenList(QSqlQueryModel& Model, const QString& Sql, const QList<QPair<QString, QVariant>>& Values);
    class TWrite;
    void Open();
    bool OpenListConnection(const QString& Path, QString& Error);
    bool Exec(QSqlQuery& Query);
    // Runs an insert and takes the number the engine gave the new row.
    bool ExecInsert(QSqlQuery& Query, int& Id);
    // The statements of add_event and add_tag_event inside a write.
    bool InsertEvent(const QString& Now, const TEventRecord& Record, int& Id);
    bool InsertTagEvent(const QString& Now, const QString& EventTag, const TEventRecord& Record,
                        const QString& Value);
    QSqlQuery& Statement(const QString& Sql);
    void FinishAll();
    // The store's own writes inside a write; the ids they change are the group's until it is
    // committed.
    bool InsertRunRow(const QString& Time, int& RunId, qint64& LastBefore);
    bool InsertSessionRow(const QString& Time, const QString& Start, int UserId, int& SessionId);
    bool EndRunRows(const QString& Time, int RunId, int SessionId);
    bool DeleteTagValues(const QString& EventTag);
    int CountAdministrators();
    bool WriteUser(const std::function<bool()>& Body);
    bool InsertMessage(const QString& MsgText, int& Id);
    bool InsertDelivery(int MsgId, int UserId);
    void ShowMailbox();
    void SetSessionAdministrator(bool Administrator);

    TdmProfile FProfile;
    std::unique_ptr<ITdmUi> FUi;
    QString FConnectionName;
    QSqlDatabase FDb;
    // The current-run list's own connection and whether its statement is prepared.
    QSqlDatabase FListDb;
    bool FListPrepared = false;
    bool FInTransaction = false;
    QString FError;
    TStoreFault FFault;
    // The database's result code of the last failure (0: none, or not the database's).
    int FErrorCode = 0;
    // Events waiting in memory, oldest first; why; how many were written late and how many lost
    // since recording stopped; the retry timer; the next waiting number.
    std::deque<TPendingWrite> FWaiting;
    // How many of them are events and tagged values (the bound counts those).
    int FWaitingRecords = 0;
    QString FWaitReason;
    qint64 FWrittenLate = 0;
    qint64 FLost = 0;
    QTimer* FRetry = nullptr;
    int FNextNumber = -2;
    // The database file's place. Once the file there is not the one the connections were opened
    // on, they are let go (Detached) until a usable file is there; why, as the operator reads it.
    QString FPath;
    bool FDetached = false;
    QString FDetachReason;
    // The file found at the place and refused (number, size, time), not checked again unchanged.
    QString FRefusedFile;
    QTimer* FFileCheck = nullptr;
    // The device and number of the file the connections were opened on, and of its write-ahead
    // log and shared-memory file (to tell whether those at the place are still this store's).
    std::optional<TFileIdentity> FFileIdentity;
    std::optional<TFileIdentity> FLogIdentity;
    std::optional<TFileIdentity> FShmIdentity;
    // The largest event id handed out in this run, and whether the run went on in another file:
    // then only events numbered after FLastEventBeforeRun are in the file now at the place.
    qint64 FLastIdGiven = 0;
    bool FReattached = false;
    bool FWritingWaiting = false;
    TUserWrite FUserWrite = TUserWrite::Written;
    QString FLoginFailure;
    // Events and values, and the store's own writes, that never reached the database in this run.
    qint64 FEventsNotRecorded = 0;
    qint64 FRowsNotRecorded = 0;
    bool FEnded = false;
    QString FEndFailure;
    std::unique_ptr<TEventListModel> FCurrEvents;
    // Prepared statements, kept for the whole run.
    struct TStatement {
        QString Sql;
        std::unique_ptr<QSqlQuery> Query;
        bool Prepared = false;
    };
    std::vector<TStatement> FStatements;

    int applog_id = -1;
    // The last EVENTS.ID when the run started (-1: it could not be read): the run's events are
    // numbered after it.
    qint64 FLastEventBeforeRun = -1;
    int fuser_logid = -1;
    int fuser_id = -1;
    bool fuser_adm = false;
    QList<TUsrRec> fusrpwds;
};
