/*
 * Checks the wait-message window, the single-instance guard and the start-up wiring of
 * TDesktopFoundation. The wait window is one shared window: a second ShowWaitMessage reuses it and
 * keeps the first text, and a hide with nothing shown does nothing. Instance guards are keyed by a
 * name and held through a lock file in a runtime folder. The tests take them in this process, in a
 * child process that reruns this test binary limited to HoldForParent, under a full disk, and with
 * a world-writable temporary folder. TEnvironment swaps environment variables for one test and
 * puts them back afterwards.
 */
#include "TDesktopFoundation.h"
#include "TInstanceGuard.h"
#include "TestFileSizeLimit.h"
#include "TestProgramFolder.h"
#include "uWaitMsg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

TEST(WaitWindow, ShowsOnceKeepsTheFirstTextAndHidesOnce) {
    HideWaitMessage(); // nothing shown: nothing happens
    EXPECT_EQ(WaitWindow(), nullptr);
    QElapsedTimer t;
    t.start();
    ShowWaitMessage(nullptr, QStringLiteral("Please wait"));
    // ShowWaitMessage returns only after at least 100 ms, so the window has been painted before
    // the caller goes on.
    EXPECT_GE(t.elapsed(), 100); // the window had its time to paint
    TfrmMaitMsg* w = WaitWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->size(), QSize(413, 91));
    // A second show while the window is up neither makes a new window nor changes its text.
    ShowWaitMessage(nullptr, QStringLiteral("Something else"));
    EXPECT_EQ(WaitWindow(), w);
    EXPECT_EQ(w->Text(), QStringLiteral("Please wait"));
    HideWaitMessage();
    EXPECT_EQ(WaitWindow(), nullptr);
    HideWaitMessage();
}

TEST(WaitWindow, ShownAsPlainTextCentredOnTheOwner) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    ShowWaitMessage(&owner, QStringLiteral("<b>not markup</b>"));
    ASSERT_NE(WaitWindow(), nullptr);
    EXPECT_EQ(WaitWindow()->Text(), QStringLiteral("<b>not markup</b>"));
    // The centres may differ through rounding, so a combined offset of up to two pixels is
    // accepted.
    EXPECT_LE((WaitWindow()->geometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    HideWaitMessage();
}

TEST(WaitWindow, SwitchedOffInTheServer) {
    TTestProgramFolder folder(QStringLiteral("TAVOSRV"));
    QTemporaryDir runtime;
    {
        // The server profile has no sound thread and switches the wait window off, so showing it
        // leaves no window.
        TDesktopFoundation foundation(TFoundationProfile::Server(), runtime.path());
        EXPECT_FALSE(foundation.Profile().HasSoundThread);
        ShowWaitMessage(nullptr, QStringLiteral("Please wait"));
        EXPECT_EQ(WaitWindow(), nullptr);
    }
    // Switched back on explicitly, so later tests get a window whatever the foundation's end
    // leaves behind.
    SetWaitWindowEnabled(true);
}

TEST(InstanceGuard, NameFollowsTheExecutableExactly) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON.exe"));
    // The name is the prefix, then the executable's file name exactly as it is, then TAVOMON; case
    // is kept.
    EXPECT_EQ(BuildInstanceMutexName(), QStringLiteral("PREVINST:TAVOMON.exeTAVOMON"));
    const QString upper = InstanceLockFileName(QStringLiteral("PREVINST:TAVOMON.exeTAVOMON"), "/r");
    const QString lower = InstanceLockFileName(QStringLiteral("PREVINST:tavomon.exeTAVOMON"), "/r");
    // Names that differ only in case map to different lock files.
    EXPECT_NE(upper, lower);
    // Characters that cannot stand in a single file name, such as ':' and '/', are percent-encoded
    // so the lock file stays directly in the given folder.
    EXPECT_EQ(upper, QStringLiteral("/r/PREVINST%3ATAVOMON.exeTAVOMON.lock"));
    EXPECT_EQ(InstanceLockFileName(QStringLiteral("PREVINST:a/bTAVOMON"), "/r"),
              QStringLiteral("/r/PREVINST%3Aa%2FbTAVOMON.lock"));
}

TEST(InstanceGuard, SecondCopyIsRefusedOtherNamesAreNot) {
    QTemporaryDir runtime;
    auto first = std::make_unique<TInstanceGuard>(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_TRUE(first->IsOnlyInstance());
    TInstanceGuard second(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_FALSE(second.IsOnlyInstance());
    TInstanceGuard other(QStringLiteral("PREVINST:TAVOCFGTAVOMON"), runtime.path());
    EXPECT_TRUE(other.IsOnlyInstance());
    // Destroying the first guard frees the name, so a later guard with that name is the only
    // instance again.
    first.reset(); // the first copy ends normally
    TInstanceGuard third(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_TRUE(third.IsOnlyInstance());
}

// A guard whose lock file cannot be written (a full disk) does not stop the program: it runs
// without the guard and says so. With room again the guard is taken as always, and a second copy
// is refused again.
TEST(InstanceGuard, ALockFileThatCannotBeWrittenLetsTheProgramRunUnguarded) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    QTemporaryDir runtime;
    {
        // With no room for any file, the guard still reports the only instance, marks itself
        // unguarded and leaves no lock file behind.
        TFileSizeLimit full(0);
        ASSERT_TRUE(full.Active());
        TInstanceGuard guard(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
        EXPECT_TRUE(guard.IsOnlyInstance());
        EXPECT_TRUE(guard.Unguarded());
        EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    EXPECT_TRUE(folder.ReadFile("TAVOMON.err").isEmpty()) << "the log could not take it either";
    TInstanceGuard first(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_TRUE(first.IsOnlyInstance());
    EXPECT_FALSE(first.Unguarded());
    TInstanceGuard second(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_FALSE(second.IsOnlyInstance());
}

// Run as a child process by the tests below: takes the guard, says so, and holds it until its
// standard input closes (or it is killed).
TEST(InstanceGuardHelper, HoldForParent) {
    const QString folder = qEnvironmentVariable("TAVO_GUARD_HOLD");
    // The variable is set only by startHolder, so an ordinary test run skips this helper.
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as a child of the instance-guard tests";
    TInstanceGuard guard(QStringLiteral("PREVINST:TAVOMONTAVOMON"), folder);
    std::printf(guard.IsOnlyInstance() ? "held\n" : "refused\n");
    // Flushed at once because the parent waits for this line while the child keeps running.
    std::fflush(stdout);
    char line[16];
    // Reads until end of input, which comes when the parent closes its write channel.
    while (std::fgets(line, sizeof line, stdin)) {
    }
}

namespace {
// Starts a second process that takes the guard in Folder; true when it holds it.
bool startHolder(QProcess& Holder, const QString& Folder) {
    // The child gets this process's environment plus TAVO_GUARD_HOLD, then reruns this same test
    // binary limited to the helper test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVO_GUARD_HOLD"), Folder);
    Holder.setProcessEnvironment(env);
    Holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=InstanceGuardHelper.HoldForParent")});
    if (!Holder.waitForStarted(10000))
        return false;
    QByteArray out;
    // Collects output until one of the two status lines has arrived, or until 30 seconds pass
    // without new output.
    while (!out.contains("held\n") && !out.contains("refused\n") && Holder.waitForReadyRead(30000))
        out += Holder.readAll();
    // Only the held line contains "held", so a refused child gives false.
    return out.contains("held");
}
} // namespace

TEST(InstanceGuard, AnotherProcessHoldingTheGuardKeepsTheNextCopyOut) {
    QTemporaryDir runtime;
    const QString name = QStringLiteral("PREVINST:TAVOMONTAVOMON");
    QProcess holder;
    ASSERT_TRUE(startHolder(holder, runtime.path()));
    TInstanceGuard later(name, runtime.path());
    EXPECT_FALSE(later.IsOnlyInstance());
    // Closing the child's input ends its read loop, so it returns and its guard is destroyed as in
    // a normal exit.
    holder.closeWriteChannel(); // the first copy ends normally
    ASSERT_TRUE(holder.waitForFinished(30000));
    TInstanceGuard afterEnd(name, runtime.path());
    EXPECT_TRUE(afterEnd.IsOnlyInstance());
}

TEST(InstanceGuard, ACopyThatDiedDoesNotBlockTheNextStart) {
    QTemporaryDir runtime;
    QProcess holder;
    ASSERT_TRUE(startHolder(holder, runtime.path()));
    // A killed child runs no cleanup; the next guard must still be the only instance.
    holder.kill(); // no chance to release anything
    ASSERT_TRUE(holder.waitForFinished(30000));
    TInstanceGuard next(QStringLiteral("PREVINST:TAVOMONTAVOMON"), runtime.path());
    EXPECT_TRUE(next.IsOnlyInstance());
}

namespace {
// Sets environment variables for the life of the object, then puts the old values back.
class TEnvironment {
public:
    void Set(const char* Name, const QByteArray& Value) {
        // Remembers the old value and whether the variable existed, so the destructor can unset a
        // variable that was not set before.
        FOld.append({Name, qgetenv(Name), qEnvironmentVariableIsSet(Name)});
        qputenv(Name, Value);
    }
    ~TEnvironment() {
        // Restores in reverse order, so a name set twice ends with the value it had before the
        // first Set.
        for (auto it = FOld.rbegin(); it != FOld.rend(); ++it) {
            if (it->WasSet)
                qputenv(it->Name, it->Value);
            else
                qunsetenv(it->Name);
        }
    }

private:
    struct TOld {
        const char* Name;
        QByteArray Value;
        bool WasSet;
    };
    QList<TOld> FOld;
};
} // namespace

TEST(InstanceGuard, NeverTakesAFolderSharedWithOtherUsers) {
    QTemporaryDir shared, cache;
    // A temporary folder every user may write into, and no usable runtime folder.
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::WriteGroup |
                                                         QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                         QFileDevice::ExeOther));
    // Where Qt would make a runtime folder of the user's own stands a file: it has none.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString blocked = QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name);
    QFile block(QDir(shared.path()).filePath(blocked));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    TEnvironment env;
    env.Set("TMPDIR", QFile::encodeName(shared.path()));
    env.Set("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));
    env.Set("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    // With the runtime and temporary folders unusable, the lock file goes to a tavo-instance
    // folder under the cache home, which group and others cannot write and others cannot read.
    const QString file = InstanceLockFileName(QStringLiteral("PREVINST:TAVOMONTAVOMON"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.startsWith(shared.path())) << file.toStdString();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(cache.path()).absoluteFilePath("tavo-instance"));
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() &
                  (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    TInstanceGuard first(QStringLiteral("PREVINST:TAVOMONTAVOMON"));
    EXPECT_TRUE(first.IsOnlyInstance());
    EXPECT_EQ(first.LockFileName(), file);
    TInstanceGuard second(QStringLiteral("PREVINST:TAVOMONTAVOMON"));
    EXPECT_FALSE(second.IsOnlyInstance());
    // The shared folder still holds only the blocking file: neither guard wrote anything there.
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{blocked});
}

TEST(DesktopFoundation, ProgramStartWiresTheBackendLogLevelAndGuard) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    QTemporaryDir runtime;
    {
        TDesktopFoundation foundation(TFoundationProfile::Monitor(), runtime.path());
        EXPECT_TRUE(foundation.IsOnlyInstance());
        EXPECT_NE(TDisplayBackend::Current(), nullptr);
        // Starting writes the log level back into the program's ini file.
        EXPECT_TRUE(folder.ReadFile("TAVOMON.ini").contains("LOGLEVEL=0"));
        // A second foundation using the same runtime folder finds the guard already taken.
        TDesktopFoundation second(TFoundationProfile::Monitor(), runtime.path());
        EXPECT_FALSE(second.IsOnlyInstance());
        bool ran = false;
        // Posted work runs only when the event loop is processed, here by processEvents.
        foundation.Dispatcher().Post([&] { ran = true; });
        QApplication::processEvents();
        EXPECT_TRUE(ran);
    }
    // Ending the foundation clears the current display backend.
    EXPECT_EQ(TDisplayBackend::Current(), nullptr);
    {
        TDesktopFoundation foundation(TFoundationProfile::Monitor(), runtime.path());
        EXPECT_EQ(foundation.StartupError(), QString());
    }
    // A program folder where the program's own ini file cannot be written: it cannot start.
    QFile::remove(folder.File("TAVOMON.ini"));
    ASSERT_TRUE(QDir().mkpath(folder.File("TAVOMON.ini")));
    {
        TDesktopFoundation foundation(TFoundationProfile::Monitor(), runtime.path());
        EXPECT_TRUE(foundation.StartupError().contains(folder.File("TAVOMON.ini")));
    }
    const TFoundationProfile editor = TFoundationProfile::Editor();
    EXPECT_EQ(editor.States.Ordinal(ssAlarm), 7);
    EXPECT_TRUE(editor.DisplayLinks.SelectNodesOnRepaint);
}
