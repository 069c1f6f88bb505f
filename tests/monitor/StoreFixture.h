#pragma once
// A real SQLite event database in a temporary program folder, created from the compiled-in
// schema, with cheap password hashes; a scripted stand-in for the store's own windows; helpers
// for modal windows on the offscreen platform.

#include "TStoreFault.h"
#include "Tdm.h"
#include "TestFileSizeLimit.h"
#include "TestModal.h"
#include "TestProgramFolder.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

// Login and mailbox answers given in advance.
class TScriptedUi : public ITdmUi {
public:
    struct TState {
        std::deque<int> Logins;          // operator ids chosen in turn; none left: cancelled
        std::deque<bool> MailboxAnswers; // OK (true) or closed (false) in turn; none left: OK
        QStringList MailboxTexts;        // what the mailbox showed
        QStringList LoginFailures;       // why a login did not take effect, as shown
        int LoginCalls = 0;
    };
    explicit TScriptedUi(std::shared_ptr<TState> State) : FState(std::move(State)) {}
    bool ShowLogin(Tdm&, int& UserId) override;
    bool ShowMailboxMessage(const QString& Text) override;
    void ShowLoginFailure(const QString& Text) override { FState->LoginFailures << Text; }

private:
    std::shared_ptr<TState> FState;
};

class TStoreFixture {
public:
    // Creates database/tavomon.db with the administrator "admin" / "secret".
    TStoreFixture();
    ~TStoreFixture();

    QString DatabasePath() const;
    TdmProfile Profile() const;
    // A store on the database with the scripted windows.
    std::unique_ptr<Tdm> OpenStore(const TdmProfile& Profile);
    std::unique_ptr<Tdm> OpenStore() { return OpenStore(Profile()); }

    // Direct access to the file through a second connection (checks and fault injection).
    QVariant Scalar(const QString& Sql, const QVariantList& Values = {});
    // The first column of every row, as text.
    QStringList Column(const QString& Sql, const QVariantList& Values = {});
    bool Exec(const QString& Sql, const QVariantList& Values = {});
    // Adds an operator directly; returns its id.
    int AddUser(const QString& Name, const QString& Password, bool Admin = false);
    // Makes every insert into (or update of) Table fail with Message.
    bool FailInserts(const QString& Table, const QString& Message = QStringLiteral("injected fault"));
    bool FailUpdates(const QString& Table, const QString& Message = QStringLiteral("injected fault"));
    QStringList ErrorLogLines() const;
    // Lets the fixture's own connection go (it opens again at its next use). A test that puts
    // another file at the database's place must not read the file that went through it, nor let
    // it, as the last connection, write into what is at the place.
    void CloseConnection();

    TTestProgramFolder Folder;
    std::shared_ptr<TScriptedUi::TState> Ui = std::make_shared<TScriptedUi::TState>();
    int AdminId = 0;

private:
    QSqlDatabase Db() const;
    QString FConnection;
};

// A way the logged-in operator's record can change after the login (here or at another
// workstation), and whether an action that any operator may take is still allowed then.
struct TOperatorRecordChange {
    const char* Name;
    const char* Sql; // run with the operator's id; nullptr: unchanged
    bool Allowed;
};
// Unchanged, no administrator any more (still an operator), disabled, the record deleted.
QList<TOperatorRecordChange> OperatorRecordChanges();

// The operator "chief" (an administrator) logged in on a store of a fixture of its own.
struct TOperatorSession {
    TOperatorSession();
    TStoreFixture F;
    int Uid = 0;
    std::unique_ptr<Tdm> Store;
    // Changes the operator's record as Change says, then runs Act (the action of a window, that
    // reads the record), closing the box a refusal shows. Checks that a refused action was told in
    // a box and logged once as "Refused to <Action>" with the reason, and that an allowed one said
    // nothing.
    void ChangeThenAct(const TOperatorRecordChange& Change, const QString& Action,
                       const std::function<void()>& Act);
};

// A database file spoiled in one way, that the workstation must refuse before any login.
struct TSpoiledDatabase {
    const char* Name;
    TStoreFault::TKind Kind;
    // A part of the operator's message that says why.
    const char* Why;
    // Spoils the fixture's database. What it returns is kept until the case ends (it takes a
    // read-only mark away again); Skip receives why the case cannot be made here.
    std::function<std::shared_ptr<void>(TStoreFixture& F, QString& Skip)> Spoil;
    // Refused before anything was written to it (false: refused when its first write failed).
    bool Untouched = true;
};
// Missing, random bytes, 0 bytes, cut in half, a page overwritten (also beside its own write-ahead
// log), a table missing, a read-only file, a read-only folder, a first write that fails.
QList<TSpoiledDatabase> SpoiledDatabases();
// Runs Body once for each of them, on a fixture of its own spoiled that way, traced by the case's
// name; a case that cannot be made here is skipped with its reason printed.
void ForEachSpoiledDatabase(const std::function<void(const TSpoiledDatabase& Case, TStoreFixture& F)>& Body);
// The size and digest of the database file, its write-ahead log and its rollback journal ("no
// file" where one does not exist): what the engine could write into. The shared-memory index is
// left out.
QStringList DatabaseFileContents(const QString& DatabasePath);

// Runs Body with a store on F's database (F's own connection let go) and leaves the files as a
// workstation killed at the end of Body leaves them: the database file, its write-ahead log with
// what was recorded since the last checkpoint, and its shared-memory file. A read-only connection
// open meanwhile keeps the store's close from copying the log into the file; it cannot do so
// itself.
void RunAndKill(TStoreFixture& F, const TdmProfile& Profile, const std::function<void(Tdm& Store)>& Body);
// Sets the modification time of the file Path; false when it cannot.
bool SetModified(const QString& Path, const QDateTime& Time);

// A full disk for as long as it lives, made without root: no file of this process may grow
// beyond Bytes (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write past that fails. The database's
// commits fail with "disk I/O error" (its write-ahead log frames are larger than 4 KiB); small
// files such as the error log are still written (output sent to a file meanwhile is cut).
class TFullDisk : public TFileSizeLimit {
public:
    explicit TFullDisk(unsigned long Bytes = 4096);
    // Room again: the limit as it was.
    void Free() { Release(); }
};

// The process's local time zone (the TZ variable) set for one test and restored afterwards.
class TLocalTimeZone {
public:
    explicit TLocalTimeZone(const char* Zone);
    ~TLocalTimeZone();
    TLocalTimeZone(const TLocalTimeZone&) = delete;
    TLocalTimeZone& operator=(const TLocalTimeZone&) = delete;

private:
    QByteArray FOld;
    bool FHadOld;
};

// A moment given in UTC.
QDateTime Utc(int Year, int Month, int Day, int Hour, int Minute, int Second = 0, int Ms = 0);
