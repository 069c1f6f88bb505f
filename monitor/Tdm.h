#pragma once
// The workstation's event and operator store: the only way to the local SQLite database that
// holds the run log, the operators and their sessions, the events, the tagged values and the
// messages between operators. Keeps the enabled operators in memory and knows who is logged in.
//
// One connection per store; every statement binds its values. Every write runs in its own
// transaction (one still open is committed first) and is rolled back when it fails. When the
// database is missing or cannot be opened the store stays inactive: every operation returns at
// once (-1 or false) and the reason is written to the error log once.

#include "TUsrRec.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sodium.h>

class QSqlQuery;
class QSqlQueryModel;
class TEventListModel;
class Tdm;

// Values a program (or a test) hands to the store.
struct TdmProfile {
    // The database file; a relative path is taken from the program folder.
    QString DatabaseFile = QStringLiteral("database/tavomon.db");
    // Cost of the password hashes written by addUser/editUser (libsodium crypto_pwhash_str).
    unsigned long long PwHashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t PwHashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Clock of the time stamps; empty means the current local time.
    std::function<QDateTime()> Now;
};

// The windows the store opens itself: the login dialog and the mailbox.
class ITdmUi {
public:
    virtual ~ITdmUi() = default;
    // Shows the login dialog over the store's operator list; true and the proved operator's id
    // when it closed with OK.
    virtual bool ShowLogin(Tdm& Store, int& UserId) = 0;
    // Shows one mailbox message; true only when the operator pressed OK (closing is not OK).
    virtual bool ShowMailboxMessage(const QString& Text) = 0;
};

class Tdm : public QObject {
    Q_OBJECT
public:
    // Opens the database, adds the run's APPLICATION_LOG row and opens the current-run list.
    // Ui: the login and mailbox windows; null gives the workstation's own windows.
    explicit Tdm(const TdmProfile& Profile = TdmProfile(), std::unique_ptr<ITdmUi> Ui = nullptr,
                 QObject* Parent = nullptr);
    // Records the logout of the current operator, ends the operator's session and the run.
    ~Tdm() override;

    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    bool Active() const;
    int Session_id() const { return applog_id; }
    int User_id() const { return fuser_id; }
    bool User_Adm() const { return fuser_adm; }
    // The enabled operators ordered by name. Valid until the next reload (every add, edit,
    // remove and login reloads it): keep ids, never references into it.
    const QList<TUsrRec>& UserList() const { return fusrpwds; }
    // The operator of UserList with that id, or null.
    const TUsrRec* FindUser(int Uid) const;

    // The current-run event list: events recorded strictly after this run started, newest first,
    // with the name of the confirming operator (column USER_NAME). Its rows are fetched on demand
    // (canFetchMore/fetchMore, as views do): a reopen re-runs the query but reads no rows yet.
    QSqlQueryModel* CurrEvents() const;
    // Closes and reopens the current-run list.
    void ReopenCurrEvents();

    // Records one event stamped now and reopens the current-run list; the new id or -1.
    int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId, const QString& ItemType,
                  int ItemId, const QString& Item, const QString& ItemKey, const QString& StateType,
                  const QString& State);
    // Records one tagged value stamped now.
    void add_tag_event(const QString& EventTag, const QString& Device, int ZoneId, const QString& Zone,
                       int LoopId, const QString& ItemType, int ItemId, const QString& Item,
                       const QString& ItemKey, const QString& Value);
    // Deletes the stored values of a tag (stored tags are compared trimmed).
    void clear_tag_events(const QString& EventTag);
    // Marks an event confirmed by the logged-in operator now, then reopens the current-run list.
    void confirm_event(int evnt_id);

    // Login dialog, change of operator, LOGIN/LOGOUT events and the mailbox. True when an
    // operator logged in; UserName then holds the operator's name.
    bool selectUser(QString& UserName);
    // True when Password, trimmed, is the password of the enabled operator Uid.
    bool CheckPassword(int Uid, const QString& Password);

    // Rebuilds UserList from the enabled operators; false when the query failed (the list is
    // then empty).
    bool reloadUsers();
    // Inserts an enabled operator with that password (stored as a salted hash of the trimmed
    // text); p.uid receives the new id. Reloads the list, also after a failure.
    bool addUser(TUsrRec& p, const QString& Password);
    // Writes name and administrator flag of p.uid and, when given, the new password. Reloads.
    bool editUser(const TUsrRec& p, const std::optional<QString>& Password = std::nullopt);
    // Disables the operator p.uid (operators are never deleted). Reloads.
    bool removeUser(const TUsrRec& p);
    // Records an AUTHORIZATION event and confirms it at once (as the logged-in operator).
    void UserAuthorizationAction(int uid, const QString& Action);

    // Stores a message from the logged-in operator; the new id or -1.
    int SaveMessage(const QString& MsgText);
    // Addresses a stored message to one operator.
    bool SendMessageToUser(int msgid, int to_userId);
    // The oldest undelivered message of uid (its MSGDELIVERY id) or -1; deliveries in Skip are
    // passed over. Does not mark it.
    int GetUserMessage(int uid, QDateTime& DT, QString& FromUser, QString& MsgText,
                       const QSet<int>& Skip = QSet<int>());
    // Marks one delivery as delivered now.
    bool SetMessageAsRead(int msgid);

    // The database connection, for the windows that query it (history, values).
    QSqlDatabase Database() const { return FDb; }
    // Commits a transaction still open on the connection.
    void CommitOpenTransaction();
    // Opens the history list of the days From to To (both inclusive; To's end is midnight of the
    // following day) on Model, oldest first. False when inactive or on an error.
    bool OpenHistory(QSqlQueryModel& Model, const QDate& From, const QDate& To);
    // Opens the stored values of one tag on Model, highest value first (values compare as
    // texts). False when inactive or on an error.
    bool OpenTagValues(QSqlQueryModel& Model, const QString& EventTag);

    // The time stamp text written to the database ("yyyy-MM-dd HH:mm:ss.zzz", local time).
    static QString FormatTime(const QDateTime& Time);
    static QDateTime ParseTime(const QString& Text);
    // A stored time stamp as the windows show it: local "yyyy-MM-dd HH:mm:ss"; a text that is no
    // time stamp comes back as it is. Cheap enough for every cell of a long list.
    static QString DisplayTime(const QString& Stored);
    QDateTime Now() const;

private:
    class TWrite;
    class TFreshRead;
    void Open();
    bool BeginWrite();
    bool Exec(QSqlQuery& Query);
    // Runs an insert and takes the number the engine gave the new row.
    bool ExecInsert(QSqlQuery& Query, int& Id);
    QSqlQuery& Statement(const QString& Sql);
    void FinishAll();
    void ReleaseCurrEvents();
    bool LogUserSession(int NewUserId, int& NewLogId);
    void ShowMailbox();

    TdmProfile FProfile;
    std::unique_ptr<ITdmUi> FUi;
    QString FConnectionName;
    QSqlDatabase FDb;
    bool FInTransaction = false;
    bool FListReleased = false;
    QString FError;
    std::unique_ptr<TEventListModel> FCurrEvents;
    // Prepared statements, kept for the whole run.
    struct TStatement {
        QString Sql;
        std::unique_ptr<QSqlQuery> Query;
        bool Prepared = false;
    };
    std::vector<TStatement> FStatements;

    int applog_id = -1;
    int fuser_logid = -1;
    int fuser_id = -1;
    bool fuser_adm = false;
    QList<TUsrRec> fusrpwds;
};
