// The setup program creates the database from the schema script with its first administrator.

#include "StoreFixture.h"
#include "TdmSetup.h"
#include "TestProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Code stays -1 when the program was never run, for example when no pseudo-terminal could be
// opened.
struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// Standard input is a pipe here, not a terminal. All of Input is written at once and the channel
// is closed, so the program meets end of input right after the last line. The wait is up to 120 s,
// and both outputs are decoded as UTF-8.
TRun RunSetup(const TTestProgramFolder& Folder, const QByteArray& Input, const QStringList& Args = {}) {
    const TProgramWorld world(Folder.Path());
    QProcess p;
    world.Start(p, QStringLiteral(TAVO_DBSETUP_PATH), Args);
    EXPECT_TRUE(p.waitForStarted(30000));
    p.write(Input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The setup program on a terminal (a pseudo-terminal): Answer gets what the program wrote to
// standard error since the last answer and returns what to type next (empty: nothing yet;
// "\x04" ends the input).
TRun RunSetupOnTerminal(const TTestProgramFolder& Folder,
                        const std::function<QByteArray(const QString&)>& Answer) {
    // Only the slave side becomes the child's standard input. Its standard output and error stay
    // QProcess pipes, so prompts are read from the pipe while answers are typed into the master
    // side.
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const TProgramWorld world(Folder.Path());
    QProcess p;
    p.setProcessEnvironment(world.Environment());
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Runs in the child after fork, so only the child's standard input is switched to the
    // terminal. The master side was marked close-on-exec so the child does not keep it, and it was
    // made non-blocking so the echo drain below returns once nothing is left.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    // Prompts are written to standard error, so waitForReadyRead must wake on that channel.
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(TAVO_DBSETUP_PATH));
    EXPECT_TRUE(p.waitForStarted(30000));
    ::close(slave);
    QString err;
    QString pending;
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms for at most 30 s in total. Pending collects output since the last answer,
    // so a prompt that arrives split across reads is still seen whole; it is cleared only after
    // something is typed.
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        p.waitForReadyRead(50);
        const QString text = QString::fromUtf8(p.readAllStandardError());
        err += text;
        pending += text;
        const QByteArray typed = Answer(pending);
        if (!typed.isEmpty()) {
            pending.clear();
            if (::write(master, typed.constData(), static_cast<size_t>(typed.size())) < 0)
                ADD_FAILURE() << "cannot type";
        }
        // The terminal echoes what is typed while echo is on: drain it.
        char echo[256];
        while (::read(master, echo, sizeof echo) > 0) {
        }
    }
    // A program still running after 30 s is killed so the test cannot hang.
    if (p.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "the setup program still waits: " << err.toStdString();
        p.kill();
    }
    p.waitForFinished(30000);
    ::close(master);
    // Picks up what the program wrote between the last poll and its exit.
    err += QString::fromUtf8(p.readAllStandardError());
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), err};
}

// 077 keeps only the group and other permission bits. For example, 0600 & 077 is 0, which passes,
// while 0644 & 077 is 044, which fails. A missing path counts as a failure.
bool OwnerOnly(const QString& Path) {
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0) {
        ADD_FAILURE() << "missing: " << Path.toStdString();
        return false;
    }
    return (st.st_mode & 077) == 0;
}

} // namespace

TEST(DbSetup, CreatesDatabaseWithAdministrator) {
    TTestProgramFolder folder;
    // The surrounding spaces and the tab must be trimmed from both lines; the checks below accept
    // "s3cret" and reject a different case.
    const TRun run = RunSetup(folder, "  Chief Engineer \t\n  s3cret \n");
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db"))));
    // After a successful run, no file with this .setup name may be left beside the database.
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db.setup"))));

    auto ui = std::make_shared<TScriptedUi::TState>();
    // Opened with a default profile, the store must find the database the setup program has just
    // made in this program folder.
    Tdm store(TdmProfile(), std::make_unique<TScriptedUi>(ui));
    ASSERT_TRUE(store.Active());
    ASSERT_TRUE(store.reloadUsers());
    ASSERT_EQ(store.UserList().size(), 1);
    const TUsrRec admin = store.UserList().first();
    EXPECT_EQ(admin.name, QStringLiteral("Chief Engineer")) << "the name is trimmed as the password is";
    EXPECT_TRUE(run.Out.contains(QLatin1String("\"Chief Engineer\""))) << run.Out.toStdString();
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
    // All three bad inputs run on the same folder, and none may leave a database. The valid run
    // afterwards shows the folder was still usable, and the second valid run must be refused
    // without changing a byte of the file.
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
    // Every statement the split yields must have its comments removed and start with CREATE.
    const QStringList statements = SplitSqlScript(StoreSchemaScript());
    ASSERT_FALSE(statements.isEmpty());
    for (const QString& s : statements) {
        EXPECT_FALSE(s.contains(QLatin1String("--"))) << s.toStdString();
        EXPECT_TRUE(s.startsWith(QLatin1String("CREATE"))) << s.toStdString();
    }
}

// Journal files of an earlier database beside the new one would be taken into it: each is
// refused by name before anything is asked, and stays as it was; nothing is created.
TEST(DbSetup, RefusesJournalFilesOfAnEarlierDatabase) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(suffix);
        // Each suffix gets a fresh folder, so exactly one leftover journal file is present in each
        // case.
        TTestProgramFolder folder;
        const QString journal = QStringLiteral("database/tavomon.db") + QLatin1String(suffix);
        ASSERT_TRUE(folder.WriteFile(journal, "pages of an earlier database"));
        const TRun run = RunSetup(folder, "admin\npw\n");
        EXPECT_NE(run.Code, 0);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("\"%1\"").arg(folder.File(journal))))
            << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QLatin1String("nothing was created"))) << run.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db"))));
        EXPECT_EQ(folder.ReadFile(journal), QByteArray("pages of an earlier database"));
    }
}

// An existing database is refused before anything is asked or read, naming it.
TEST(DbSetup, RefusesExistingDatabaseBeforeAsking) {
    TTestProgramFolder folder;
    ASSERT_EQ(RunSetup(folder, "admin\npw\n").Code, 0);
    const QString path = folder.File(QStringLiteral("database/tavomon.db"));
    // With empty input, the message must name the existing file rather than report end of input,
    // which shows the check comes before any read.
    const TRun piped = RunSetup(folder, "");
    EXPECT_NE(piped.Code, 0);
    EXPECT_TRUE(piped.Err.contains(QStringLiteral("\"%1\" exists already").arg(path)))
        << piped.Err.toStdString();

    int asked = 0;
    // asked counts how often the name prompt was seen. It must stay 0, meaning the refusal came
    // before any prompt appeared on the terminal.
    const TRun typed = RunSetupOnTerminal(folder, [&asked](const QString& Err) {
        if (Err.contains(QLatin1String("name:")) && asked++ == 0)
            return QByteArray("admin\n");
        return QByteArray();
    });
    EXPECT_NE(typed.Code, 0);
    EXPECT_EQ(asked, 0) << typed.Err.toStdString();
    EXPECT_TRUE(typed.Err.contains(QLatin1String("exists already"))) << typed.Err.toStdString();
}

// Input that ends before the name and password are complete is reported, on a terminal and
// from a pipe; nothing is created.
TEST(DbSetup, ReportsEndOfInput) {
    TTestProgramFolder folder;
    const QString db = folder.File(QStringLiteral("database/tavomon.db"));
    // Both empty input and a name with no password line must be reported as end of input.
    for (const QByteArray& input : {QByteArray(), QByteArray("admin\n")}) {
        const TRun run = RunSetup(folder, input);
        EXPECT_NE(run.Code, 0);
        EXPECT_TRUE(run.Err.contains(QLatin1String("end of input"))) << run.Err.toStdString();
    }
    // On a terminal: the name, then Ctrl+D at the hidden password prompt.
    const TRun typed = RunSetupOnTerminal(folder, [](const QString& Err) {
        if (Err.endsWith(QLatin1String("name: ")))
            return QByteArray("admin\n");
        if (Err.endsWith(QLatin1String("Password: ")))
            return QByteArray("\x04");
        return QByteArray();
    });
    EXPECT_NE(typed.Code, 0);
    EXPECT_TRUE(typed.Err.contains(QLatin1String("end of input"))) << typed.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(db));

    // The whole dialogue on a terminal creates the database.
    const TRun created = RunSetupOnTerminal(folder, [](const QString& Err) {
        if (Err.endsWith(QLatin1String("name: ")))
            return QByteArray("admin\n");
        if (Err.endsWith(QLatin1String("Password: ")) || Err.endsWith(QLatin1String("again: ")))
            return QByteArray("pw\n");
        return QByteArray();
    });
    EXPECT_EQ(created.Code, 0) << created.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(db));
}

// A database file that cannot be created is named in the error.
TEST(DbSetup, NamesTheFileItCannotCreate) {
    TTestProgramFolder folder;
    // The 300-character name is longer than the 255 bytes most Linux file systems allow for one
    // name, so the file cannot be created.
    const QString file = QStringLiteral("database/") + QString(300, u'x') + QStringLiteral(".db");
    const TRun run = RunSetup(folder, "admin\npw\n", {QStringLiteral("--database"), file});
    EXPECT_NE(run.Code, 0);
    EXPECT_TRUE(run.Err.contains(folder.File(file))) << run.Err.toStdString();
}

// The database holds messages and password hashes: the folder and the file the setup program
// creates, and the journal files the workstation's writes make beside it, are for the owner only.
TEST(DbSetup, DatabaseIsForTheOwnerOnly) {
    // With umask 022, a file created with default modes would be 0644. The owner-only check
    // therefore proves the program restricts the modes itself, independent of the test runner's
    // umask.
    const mode_t oldMask = ::umask(022);
    TTestProgramFolder folder;
    const TRun run = RunSetup(folder, "admin\npw\n");
    ::umask(oldMask);
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QString db = folder.File(QStringLiteral("database/tavomon.db"));
    EXPECT_TRUE(OwnerOnly(folder.File(QStringLiteral("database"))));
    EXPECT_TRUE(OwnerOnly(db));

    ::umask(022);
    {
        auto ui = std::make_shared<TScriptedUi::TState>();
        Tdm store(TdmProfile(), std::make_unique<TScriptedUi>(ui));
        ASSERT_TRUE(store.Active());
        // A positive id means the event was inserted, so the write that creates the journal files
        // did take place.
        EXPECT_GT(store.add_event({}, 0, {}, 0, {}, 0, {}, {}, QStringLiteral("SYSTEM"), {}), 0);
        for (const char* journal : {"-wal", "-shm"}) {
            SCOPED_TRACE(journal);
            EXPECT_TRUE(OwnerOnly(db + QLatin1String(journal)));
        }
    }
    ::umask(oldMask);
}

TEST(DbSetup, AnswersHelpAndRefusesUnknownArguments) {
    TTestProgramFolder folder;
    const TRun help = RunSetup(folder, "", {QStringLiteral("--help")});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith(QLatin1String("usage: tavo-dbsetup"))) << help.Out.toStdString();
    const TRun bad = RunSetup(folder, "admin\npw\n", {QStringLiteral("--data")});
    // An unknown argument must exit with code 2 and name the argument. Even with valid input
    // supplied, it must create nothing.
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QLatin1String("--data"))) << bad.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("database/tavomon.db"))));
}
