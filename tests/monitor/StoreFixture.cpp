#include "StoreFixture.h"

#include "TdmSetup.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sodium.h>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>

bool TScriptedUi::ShowLogin(Tdm&, int& UserId) {
    ++FState->LoginCalls;
    if (FState->Logins.empty())
        return false;
    UserId = FState->Logins.front();
    FState->Logins.pop_front();
    return true;
}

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
    if (QSqlDatabase::contains(FConnection)) {
        QSqlDatabase::database(FConnection, false).close();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

QString TStoreFixture::DatabasePath() const {
    return Folder.File(QStringLiteral("database/tavomon.db"));
}

TdmProfile TStoreFixture::Profile() const {
    TdmProfile p;
    p.PwHashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    p.PwHashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    return p;
}

std::unique_ptr<Tdm> TStoreFixture::OpenStore(const TdmProfile& Profile) {
    return std::make_unique<Tdm>(Profile, std::make_unique<TScriptedUi>(Ui));
}

QSqlDatabase TStoreFixture::Db() const {
    if (!QSqlDatabase::contains(FConnection)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        db.setDatabaseName(DatabasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
    }
    return QSqlDatabase::database(FConnection);
}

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

QStringList TStoreFixture::ErrorLogLines() const {
    const QString text = QString::fromUtf8(Folder.ReadFile(QStringLiteral("TAVOMON.err")));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

TFullDisk::TFullDisk(unsigned long Bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ADD_FAILURE() << "getrlimit";
        return;
    }
    FOldLimit = limit.rlim_cur;
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = Bytes;
    FFull = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!FFull)
        ADD_FAILURE() << "setrlimit";
}

void TFullDisk::Free() {
    if (!FFull)
        return;
    FFull = false;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(FOldLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ADD_FAILURE() << "setrlimit";
    signal(SIGXFSZ, FOldHandler);
}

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

QDateTime Utc(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
    return QDateTime(QDate(Year, Month, Day), QTime(Hour, Minute, Second, Ms), QTimeZone::utc());
}
