// The setup program creates the database from the schema script with its first administrator.

#include "StoreFixture.h"
#include "TdmSetup.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

TRun RunSetup(const TTestProgramFolder& Folder, const QByteArray& Input, const QStringList& Args = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVO_PROGRAM_DIR"), Folder.Path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVO_DBSETUP_PATH), Args);
    EXPECT_TRUE(p.waitForStarted(30000));
    p.write(Input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(DbSetup, CreatesDatabaseWithAdministrator) {
    TTestProgramFolder folder;
    const TRun run = RunSetup(folder, "Chief Engineer\n  s3cret \n");
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db"))));
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db.setup"))));

    auto ui = std::make_shared<TScriptedUi::TState>();
    Tdm store(TdmProfile(), std::make_unique<TScriptedUi>(ui));
    ASSERT_TRUE(store.Active());
    ASSERT_TRUE(store.reloadUsers());
    ASSERT_EQ(store.UserList().size(), 1);
    const TUsrRec admin = store.UserList().first();
    EXPECT_EQ(admin.name, QStringLiteral("Chief Engineer"));
    EXPECT_TRUE(admin.adm);
    EXPECT_TRUE(store.CheckPassword(admin.uid, QStringLiteral("s3cret")));
    EXPECT_FALSE(store.CheckPassword(admin.uid, QStringLiteral("S3cret")));
    // Every table of the script is there.
    const QStringList tables = store.Database().tables();
    for (const QString& t : StoreTableNames())
        EXPECT_TRUE(tables.contains(t)) << t.toStdString();
}

TEST(DbSetup, RefusesBadInputAndExistingDatabase) {
    TTestProgramFolder folder;
    const struct {
        const char* Name;
        QByteArray Input;
    } bad[] = {
        {"no password line", "admin\n"}, {"blank name", "   \npw\n"}, {"blank password", "admin\n  \n"}};
    for (const auto& c : bad) {
        const TRun run = RunSetup(folder, c.Input);
        EXPECT_NE(run.Code, 0) << c.Name;
        EXPECT_FALSE(run.Err.isEmpty()) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db")))) << c.Name;
    }
    ASSERT_EQ(RunSetup(folder, "admin\npw\n").Code, 0);
    const QByteArray before = folder.ReadFile(QStringLiteral("database/tavomon.db"));
    const TRun again = RunSetup(folder, "other\npw2\n");
    EXPECT_NE(again.Code, 0);
    EXPECT_TRUE(again.Err.contains(QLatin1String("exists already"))) << again.Err.toStdString();
    EXPECT_EQ(folder.ReadFile(QStringLiteral("database/tavomon.db")), before);
}

TEST(DbSetup, SchemaScriptSplitsIntoStatements) {
    const QStringList statements = SplitSqlScript(StoreSchemaScript());
    ASSERT_FALSE(statements.isEmpty());
    for (const QString& s : statements) {
        EXPECT_FALSE(s.contains(QLatin1String("--"))) << s.toStdString();
        EXPECT_TRUE(s.startsWith(QLatin1String("CREATE"))) << s.toStdString();
    }
}
