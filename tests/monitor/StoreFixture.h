#pragma once
// A real SQLite event database in a temporary program folder, created from the compiled-in
// schema, with cheap password hashes; a scripted stand-in for the store's own windows; helpers
// for modal windows on the offscreen platform.

#include "Tdm.h"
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
        int LoginCalls = 0;
    };
    explicit TScriptedUi(std::shared_ptr<TState> State) : FState(std::move(State)) {}
    bool ShowLogin(Tdm&, int& UserId) override;
    bool ShowMailboxMessage(const QString& Text) override;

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

    TTestProgramFolder Folder;
    std::shared_ptr<TScriptedUi::TState> Ui = std::make_shared<TScriptedUi::TState>();
    int AdminId = 0;

private:
    QSqlDatabase Db() const;
    QString FConnection;
};

// A full disk for as long as it lives, made without root: no file of this process may grow
// beyond Bytes (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write past that fails. The database's
// commits fail with "disk I/O error" (its write-ahead log frames are larger than 4 KiB); small
// files such as the error log are still written (output sent to a file meanwhile is cut).
class TFullDisk {
public:
    explicit TFullDisk(unsigned long Bytes = 4096);
    ~TFullDisk() { Free(); }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;
    // Room again: the limit as it was.
    void Free();

private:
    unsigned long long FOldLimit = 0;
    void (*FOldHandler)(int) = nullptr;
    bool FFull = false;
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
