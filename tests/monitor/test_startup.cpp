// The program block of the workstation with a scripted login: the order of a run's rows, a
// cancelled first login, a database that cannot be opened, a site without a scheme, a second
// copy, a folder the program cannot write, and the program itself.

#include "MLfmt.h"
#include "TCloseOnSignal.h"
#include "TDesktopFoundation.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TIniFile.h"
#include "TInstanceGuard.h"
#include "TMailboxDialog.h"
#include "TMainComponent.h"
#include "TPollingTimer.h"
#include "TRecordingWarning.h"
#include "TServItemLink.h"
#include "TSiteTrees.h"
#include "TTerminationSignals.h"
#include "TWorkstation.h"
#include "TZoneItem.h"
#include "Tdm.h"
#include "TdmSetup.h"
#include "TestDatabase.h"
#include "TestFileSizeLimit.h"
#include "TestProcess.h"
#include "TestWait.h"
#include "TfrmLogin.h"
#include "WorkstationFixture.h"
#include "uUtils.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

class Startup : public ::testing::Test {
protected:
    TWorkstationOptions Options() {
        TWorkstationOptions o;
        o.Store = Bench.Profile();
        auto state = Bench.Store.Ui;
        o.StoreUi = [state] { return std::make_unique<TScriptedUi>(state); };
        o.Window = Bench.Options();
        o.EventLoop = [this](TMainFrm& W) {
            ++Loops;
            if (Loop)
                Loop(W);
            return 0;
        };
        o.ShowStartupError = [this](const QString& Text) { StartupErrors << Text; };
        return o;
    }
    int Run(TWorkstationOptions O) {
        TDesktopFoundation foundation(TFoundationProfile::Monitor(), Instances.path());
        return RunWorkstation(foundation, std::move(O));
    }
    int Count(const QString& Sql) { return Bench.Store.Scalar(Sql).toInt(); }

    TWorkstationBench Bench;
    QTemporaryDir Instances;
    int Loops = 0;
    std::function<void(TMainFrm&)> Loop;
    QStringList StartupErrors;
};

} // namespace

TEST_F(Startup, ANormalRunRecordsItsRowsInOrder) {
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    bool engineering = true;
    bool otherWindows = false;
    Loop = [&](TMainFrm& W) {
        engineering = W.Options().Engineering;
        // The history and values windows are wired in (the operator is an administrator).
        W.UpdateActions();
        otherWindows = W.acHistory->isEnabled() && W.acPolutionCheck->isEnabled();
        EXPECT_EQ(W.lbOperatorName()->text(), QStringLiteral("admin"));
        TServeItem* detector = W.Links()->MainComponent()->MainZone()->Zones().at(0)->Sensors().at(1);
        dynamic_cast<TServItemLink*>(detector->ServItemLink())
            ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                           QStringLiteral("ALARM"), true);
    };
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(Loops, 1);
    EXPECT_FALSE(engineering);
    EXPECT_TRUE(otherWindows);
    // Monitoring events still queued when the window closes are recorded before SHUTDOWN.
    EXPECT_EQ(Bench.EventLines(),
              (QStringList{"AUTHORIZATION/AUTHORIZATION/LOGIN", "APPLICATION/SYSTEM/STARTUP",
                           "SENSOR [STATE]/ALARM/Fire", "APPLICATION/SYSTEM/SHUTDOWN",
                           "AUTHORIZATION/AUTHORIZATION/LOGOUT"}));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is not null")), 1);
    // Times in the same order: run start, session start, the events, session end, run stop.
    QStringList times = Bench.Store.Column(QStringLiteral("select APPLSTART from APPLICATION_LOG"));
    times << Bench.Store.Column(QStringLiteral("select SESSION_START from USERS_LOG"));
    times << Bench.Store.Column(QStringLiteral("select EVENT_TIME from EVENTS order by ID"));
    times << Bench.Store.Column(QStringLiteral("select SESSION_END from USERS_LOG"));
    times << Bench.Store.Column(QStringLiteral("select APPLSTOP from APPLICATION_LOG"));
    QStringList sorted = times;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(times, sorted);
}

TEST_F(Startup, EngineeringModeReachesTheWindow) {
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    TWorkstationOptions o = Options();
    o.Engineering = true;
    bool engineering = false;
    Loop = [&](TMainFrm& W) {
        W.show();
        engineering = W.Options().Engineering && W.sbtn1()->isVisible();
    };
    EXPECT_EQ(Run(o), 0);
    EXPECT_TRUE(engineering);
}

TEST_F(Startup, ACancelledFirstLoginEndsTheProgram) {
    // With a "language" folder and no LANGUAGE key the language file is language/./TAVOMON.lng.
    QDir(Bench.Site.Path()).mkpath(QStringLiteral("language"));
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(LanguageFileName(), QStringLiteral("language/./TAVOMON.lng"));
    SetLanguageFileName(QString());
    EXPECT_EQ(Bench.Store.Ui->LoginCalls, 1);
    EXPECT_EQ(Loops, 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from USERS_LOG")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EVENTS")), 0);
}

// A database that cannot be used is told (the file, the reason, what to do) before any login,
// and the program ends with an error: a read-only one no longer lets the operator log in first.
TEST_F(Startup, AnUnusableDatabaseIsToldBeforeTheLogin) {
    // The read-only mark is taken away after its case, so the same database serves the next.
    const QList<TSpoiledDatabase> cases = SpoiledDatabases();
    for (const char* name : {"read-only file", "0 bytes"}) {
        SCOPED_TRACE(name);
        const auto spoiled = std::find_if(cases.begin(), cases.end(), [name](const TSpoiledDatabase& c) {
            return qstrcmp(c.Name, name) == 0;
        });
        ASSERT_NE(spoiled, cases.end());
        QString skip;
        const std::shared_ptr<void> guard = spoiled->Spoil(Bench.Store, skip);
        if (!skip.isEmpty()) {
            std::printf("[  SKIPPED  ] %s: %s\n", name, qPrintable(skip));
            continue;
        }
        Bench.Store.Ui->Logins = {Bench.Store.AdminId};
        StartupErrors.clear();
        EXPECT_EQ(Run(Options()), 1);
        EXPECT_EQ(Bench.Store.Ui->LoginCalls, 0);
        EXPECT_EQ(Loops, 0);
        ASSERT_EQ(StartupErrors.size(), 1);
        EXPECT_TRUE(StartupErrors[0].startsWith(
            QStringLiteral("The event database \"%1\" cannot be used: ").arg(Bench.Store.DatabasePath())))
            << StartupErrors[0].toStdString();
        EXPECT_TRUE(StartupErrors[0].contains(QLatin1String(spoiled->Why))) << StartupErrors[0].toStdString();
        EXPECT_TRUE(StartupErrors[0].contains(QLatin1String("What to do:")));
    }
}

// Nobody may be there to read the message: the system's end signal closes it, and the program
// still ends with an error.
TEST_F(Startup, TheDatabaseMessageClosesOnTheSystemsSignal) {
    QFile::remove(Bench.Store.DatabasePath());
    TCloseOnSignal closer;
    ASSERT_TRUE(closer.Installed());
    TWorkstationOptions o = Options();
    o.ShowStartupError = nullptr; // the real message box
    o.Signals = &closer;
    QString shown;
    OnModal<QMessageBox>([&shown](QMessageBox* Box) {
        shown = Box->text();
        ::raise(SIGTERM);
    });
    EXPECT_EQ(Run(std::move(o)), 1);
    EXPECT_TRUE(shown.startsWith(
        QStringLiteral("The event database \"%1\" was not found.").arg(Bench.Store.DatabasePath())))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("tavo-dbsetup")));
    EXPECT_EQ(Bench.Store.Ui->LoginCalls, 0);
    EXPECT_FALSE(QFileInfo::exists(Bench.Store.DatabasePath()));
}

TEST_F(Startup, TextsTheProgramSetsStandOverTheLanguageFile) {
    // With a language in use the window's texts are written into the language file when its
    // section is missing: the operator's name and the start button's last caption among them.
    QDir(Bench.Site.Path()).mkpath(QStringLiteral("language"));
    const int bob = Bench.Store.AddUser(QStringLiteral("bob"), QStringLiteral("pw"));
    Bench.Store.Ui->Logins = {Bench.Store.AdminId, bob};
    TWorkstationOptions o = Options();
    o.Engineering = true;
    Loop = [&](TMainFrm& W) {
        W.show();
        W.acChangeUser->trigger();
        W.Polling()->Tick();
        W.Links()->DeviceItemLinks()->GetItem(0)->WaitReadThread();
    };
    EXPECT_EQ(Run(o), 0);
    const TIniFile written(Bench.Site.File(QStringLiteral("language/TAVOMON.lng")));
    ASSERT_EQ(
        written.ReadString(QStringLiteral("MainFrm"), QStringLiteral("lbOperatorName.Caption"), QString()),
        QStringLiteral("bob"));
    ASSERT_NE(written.ReadString(QStringLiteral("MainFrm"), QStringLiteral("sbtn1.Caption"), QString()),
              QStringLiteral("Start"));

    // The next run: admin logs in and the window, once shown, says so; the start button waits
    // for its first tick.
    Bench.Store.Ui->Logins = {Bench.Store.AdminId};
    QString shownOperator, startCaption;
    Loop = [&](TMainFrm& W) {
        W.show();
        shownOperator = W.lbOperatorName()->text();
        startCaption = W.sbtn1()->text();
    };
    EXPECT_EQ(Run(o), 0);
    SetLanguageFileName(QString());
    EXPECT_EQ(shownOperator, QStringLiteral("admin"));
    EXPECT_EQ(startCaption, QStringLiteral("Start"));
    EXPECT_EQ(Bench.Store
                  .Scalar(QStringLiteral("select u.USER_NAME from USERS_LOG l join USERS u on "
                                         "u.ID = l.USER_ID order by l.ID desc limit 1"))
                  .toString(),
              QStringLiteral("admin"));
}

TEST_F(Startup, AFirstStartOpensMaximisedAndASavedPlaceWins) {
    const QString pos = ChangeFileExt(GetModulePath(), QStringLiteral(".pos"));
    ASSERT_FALSE(QFile::exists(pos));
    bool maximised = false;
    QSize size;
    Loop = [&](TMainFrm& W) {
        W.show();
        maximised = W.isMaximized();
        size = W.size();
    };
    Bench.Store.Ui->Logins = {Bench.Store.AdminId};
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_TRUE(maximised);

    TIniFile saved(pos);
    saved.EraseSection(QStringLiteral("MainFrm"));
    for (const auto& [key, value] :
         {std::pair{"XPOS", 10}, {"YPOS", 20}, {"WIDTH", 700}, {"HEIGTH", 500}, {"STATE", 0}})
        saved.WriteInteger(QStringLiteral("MainFrm"), QLatin1String(key), value);
    ASSERT_TRUE(saved.UpdateFile());
    Bench.Store.Ui->Logins = {Bench.Store.AdminId};
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_FALSE(maximised);
    EXPECT_EQ(size, QSize(700, 500));
}

TEST_F(Startup, NoSchemeEndsTheProgramBeforeItsEventLoopAndSaysWhyInItsLog) {
    QFile::remove(Bench.Site.File(QStringLiteral("scheme/mapobjects.xml")));
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(Loops, 0);
    EXPECT_EQ(Bench.EventLines(),
              (QStringList{"AUTHORIZATION/AUTHORIZATION/LOGIN", "APPLICATION/SYSTEM/STARTUP",
                           "APPLICATION/SYSTEM/SHUTDOWN", "AUTHORIZATION/AUTHORIZATION/LOGOUT"}));
    EXPECT_TRUE(Bench.ErrorLog().contains(QStringLiteral("mapobjects.xml\" does not exist")))
        << Bench.ErrorLog().toStdString();

    // An empty scheme file ends the run the same way.
    Bench.Site.WriteFile(QStringLiteral("scheme/mapobjects.xml"), QByteArray());
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(Loops, 0);
    EXPECT_TRUE(Bench.ErrorLog().contains(QStringLiteral("mapobjects.xml\" is empty")))
        << Bench.ErrorLog().toStdString();
}

TEST_F(Startup, AFaultyDescriptionIsShownAndTheWindowStillRuns) {
    Bench.Site.WriteDescription(QStringLiteral("panel.xml"),
                                {{"COMPONENT=\"SENSOR\"", "COMPONENT=\"NOSUCH\""}});
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    int nodes = -1;
    Loop = [&](TMainFrm& W) { nodes = W.trvObjects()->topLevelItemCount(); };
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(Loops, 1);
    EXPECT_EQ(nodes, 0); // the steps after the scheme were left out
    ASSERT_EQ(Bench.ShownErrors.size(), 1);
    EXPECT_TRUE(Bench.ShownErrors.at(0).contains(QStringLiteral("NOSUCH")))
        << Bench.ShownErrors.at(0).toStdString();
    EXPECT_EQ(Bench.EventLines().last(), QStringLiteral("AUTHORIZATION/AUTHORIZATION/LOGOUT"));
}

TEST_F(Startup, ASecondCopyEndsBeforeAnything) {
    TInstanceGuard first(BuildInstanceMutexName(), Instances.path());
    ASSERT_TRUE(first.IsOnlyInstance());
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_EQ(Bench.Store.Ui->LoginCalls, 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG")), 0);
}

TEST_F(Startup, AFolderThatCannotBeWrittenIsReported) {
    // The program's own ini file cannot be written where a folder of its name stands.
    QDir(Bench.Site.Path()).mkpath(QStringLiteral("TAVOMON.ini"));
    EXPECT_EQ(Run(Options()), 1);
    ASSERT_EQ(StartupErrors.size(), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG")), 0);
}

// A workstation started on a full disk starts, logs in and monitors: the run's row, the login,
// STARTUP and a change of operator wait in order under the red bar, shown from the first moment,
// and are written with the rest once there is room; the run ends as always.
TEST_F(Startup, OnAFullDiskTheWorkstationStartsLogsInAndMonitorsUnderTheRedBar) {
    const int night = Bench.Store.AddUser(QStringLiteral("night"), QStringLiteral("pw"));
    // Write-ahead-log mode with its shared-memory index, as a workstation leaves its database.
    ASSERT_TRUE(Bench.Store.Exec(QStringLiteral("PRAGMA journal_mode = WAL")));
    ASSERT_EQ(Count(QStringLiteral("select count(*) from USERS")), 2);
    Bench.Store.Ui->Logins = {Bench.Store.AdminId, night};
    std::optional<TFullDisk> full(std::in_place);
    bool barAtFirst = false;
    QString barText;
    QString operatorAfterChange;
    int waitingBeforeRoom = 0;
    bool written = false;
    Loop = [&](TMainFrm& W) {
        barAtFirst = !W.RecordingWarning()->isHidden();
        barText = W.RecordingWarning()->text();
        W.acChangeUser->trigger();
        operatorAfterChange = W.lbOperatorName()->text();
        TServeItem* detector = W.Links()->MainComponent()->MainZone()->Zones().at(0)->Sensors().at(1);
        dynamic_cast<TServItemLink*>(detector->ServItemLink())
            ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                           QStringLiteral("ALARM"), true);
        waitingBeforeRoom = Count(QStringLiteral("select count(*) from EVENTS"));
        full.reset();
        written = WaitUntil([&W] { return W.RecordingWarning()->isHidden(); }, 60000);
    };
    EXPECT_EQ(Run(Options()), 0);
    EXPECT_TRUE(StartupErrors.isEmpty()) << StartupErrors.join(u'\n').toStdString();
    ASSERT_EQ(Loops, 1);
    EXPECT_TRUE(barAtFirst);
    EXPECT_TRUE(barText.contains(QLatin1String("disk I/O error"))) << barText.toStdString();
    EXPECT_EQ(operatorAfterChange, QStringLiteral("night"));
    EXPECT_EQ(waitingBeforeRoom, 0);
    EXPECT_TRUE(written);
    // (The panel, which reaches nothing, is recorded offline at some moment: left out here.)
    QStringList events = Bench.EventLines();
    events.removeIf([](const QString& Line) { return Line.startsWith(QLatin1String("PANEL/")); });
    EXPECT_EQ(events, (QStringList{"AUTHORIZATION/AUTHORIZATION/LOGIN", "APPLICATION/SYSTEM/STARTUP",
                                   "AUTHORIZATION/AUTHORIZATION/LOGOUT", "AUTHORIZATION/AUTHORIZATION/LOGIN",
                                   "SENSOR [STATE]/ALARM/Fire", "APPLICATION/SYSTEM/SHUTDOWN",
                                   "AUTHORIZATION/AUTHORIZATION/LOGOUT"}));
    EXPECT_EQ(Bench.Store.Column(QStringLiteral("select USER_ID from USERS_LOG order by ID")),
              (QStringList{QString::number(Bench.Store.AdminId), QString::number(night)}));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG")), 1);
}

// The disk fills while the workstation runs and stays full to the end: SHUTDOWN, LOGOUT and the
// end of the run cannot be written. The run ends with exit code 2; standard error says how many
// events were not recorded, the error log which.
TEST_F(Startup, ARunThatEndsWithEventsNotRecordedExitsWithCode2AndSaysHowMany) {
    Bench.Store.Ui->Logins = {Bench.Store.AdminId};
    std::optional<TFullDisk> full;
    Loop = [this, &full](TMainFrm&) {
        // Once the panel (which reaches nothing) is recorded offline, nothing else is recorded
        // until the end: the count below is the run's own.
        EXPECT_TRUE(WaitUntil(
            [this] {
                return Count(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'PANEL'")) > 0;
            },
            60000));
        full.emplace();
    };
    testing::internal::CaptureStderr();
    const int code = Run(Options());
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    full.reset();
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("TAVOMON: 2 events of this run were not recorded in \"%1\"")
                                    .arg(Bench.Store.DatabasePath())))
        << errors.toStdString();
    const QString log = Bench.ErrorLog();
    EXPECT_TRUE(
        log.contains(QLatin1String("2 events not recorded in")) &&
        log.contains(QLatin1String("at the end of the run: disk I/O error (0 lost before); not recorded "
                                   "either: the end of the run")))
        << log.toStdString();
    QStringList events = Bench.EventLines();
    events.removeIf([](const QString& Line) { return Line.startsWith(QLatin1String("PANEL/")); });
    EXPECT_EQ(events, (QStringList{"AUTHORIZATION/AUTHORIZATION/LOGIN", "APPLICATION/SYSTEM/STARTUP"}));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")), 1);
}

namespace {

// The session of the user who runs the tests, with a workstation running in it: the runtime
// folder of the test process (and of everything it starts with its own environment) holds the
// guard of TAVOMON, as when an operator's workstation or the demo runs beside the test suite.
class TRunningWorkstationBeside {
public:
    TRunningWorkstationBeside()
        : FOld(qgetenv("XDG_RUNTIME_DIR")), FHad(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FSession.path()));
        FGuard = std::make_unique<TInstanceGuard>(QStringLiteral("PREVINST:TAVOMONTAVOMON"));
    }
    ~TRunningWorkstationBeside() {
        FGuard.reset();
        if (FHad)
            qputenv("XDG_RUNTIME_DIR", FOld);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    bool Running() const { return FGuard && FGuard->IsOnlyInstance(); }

private:
    QTemporaryDir FSession;
    QByteArray FOld;
    bool FHad;
    std::unique_ptr<TInstanceGuard> FGuard;
};

} // namespace

namespace {

// Counts the mailbox boxes shown; from the third one on it presses OK, so that a mailbox that
// keeps coming back ends (the test then fails on the count) instead of hanging the test.
class TMailboxCounter : public QObject {
public:
    int Shown = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show)
            if (auto* box = qobject_cast<TMailboxDialog*>(Watched)) {
                if (++Shown >= 3)
                    QTimer::singleShot(0, box->OkButton(), &QPushButton::click);
            }
        return QObject::eventFilter(Watched, Event);
    }
};

void TypeLogin(TfrmLogin* Dialog, const QString& Name, const QString& Password) {
    Dialog->cmbxUserNames->setCurrentIndex(Dialog->cmbxUserNames->findText(Name));
    Dialog->edEnterPassword->setText(Password);
    Dialog->btnOk->click();
}

} // namespace

// The system ends the program while the mailbox shows an unread message at a change of operator:
// the box is left as Cancel leaves it, the message stays unread, and the run ends as closing the
// window ends it.
TEST_F(Startup, TheSystemEndingTheProgramAtAChangeOfOperatorLeavesTheMessageUnread) {
    const int night = Bench.Store.AddUser(QStringLiteral("night"), QStringLiteral("pw"));
    ASSERT_TRUE(Bench.Store.Exec(
        QStringLiteral("insert into MESSAGES (SENDER, \"TEXT\") values (?, 'Check the pump room')"),
        {Bench.Store.AdminId}));
    ASSERT_TRUE(Bench.Store.Exec(
        QStringLiteral("insert into MSGDELIVERY (MESSAGE, RECIPIENT) select max(ID), ? from MESSAGES"),
        {night}));
    TCloseOnSignal closer;
    ASSERT_TRUE(closer.Installed());
    TWorkstationOptions o = Options();
    o.StoreUi = nullptr; // the workstation's own login and mailbox windows
    o.Signals = &closer;
    TMailboxCounter counter;
    int operatorAfter = -1;
    Loop = [&](TMainFrm& W) {
        W.show();
        qApp->installEventFilter(&counter);
        OnModal<TfrmLogin>([](TfrmLogin* d) {
            OnModal<TMailboxDialog>([](TMailboxDialog*) { ::raise(SIGTERM); });
            TypeLogin(d, QStringLiteral("night"), QStringLiteral("pw"));
        });
        W.acChangeUser->trigger();
        operatorAfter = W.lbOperatorName()->text() == QStringLiteral("night") ? night : -1;
        EXPECT_TRUE(WaitUntil([&] { return !W.isVisible(); }, 30000));
        qApp->removeEventFilter(&counter);
    };
    OnModal<TfrmLogin>([](TfrmLogin* d) { TypeLogin(d, QStringLiteral("admin"), QStringLiteral("secret")); });
    EXPECT_EQ(Run(o), 0);
    EXPECT_EQ(counter.Shown, 1);
    EXPECT_EQ(operatorAfter, night);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from MSGDELIVERY where DELIVERED is null")), 1);
    EXPECT_EQ(Bench.Store.Column(QStringLiteral("select STATE from EVENTS where ITEMTYPE in ('APPLICATION', "
                                                "'AUTHORIZATION') order by ID")),
              (QStringList{"LOGIN", "STARTUP", "LOGOUT", "LOGIN", "SHUTDOWN", "LOGOUT"}));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")), 0);
    EXPECT_TRUE(Bench.ErrorLog().contains(QStringLiteral("SIGTERM received: the program closes")));
}

// A first login that cannot take effect (the database refuses its session row) is told in the
// workstation's own box, the error log says why, and the program ends with an error, not as after
// a cancelled login.
TEST_F(Startup, AFirstLoginThatCannotTakeEffectIsToldAndEndsWithAnError) {
    ASSERT_TRUE(Bench.Store.FailInserts(QStringLiteral("USERS_LOG"), QStringLiteral("sessions refused")));
    TWorkstationOptions o = Options();
    o.StoreUi = nullptr; // the workstation's own login and message box
    QString shown;
    OnModal<TfrmLogin>([&shown](TfrmLogin* d) {
        OnModal<QMessageBox>([&shown](QMessageBox* Box) {
            shown = Box->windowTitle() + u'|' + Box->text();
            Box->accept();
        });
        TypeLogin(d, QStringLiteral("admin"), QStringLiteral("secret"));
    });
    EXPECT_EQ(Run(std::move(o)), 1);
    EXPECT_EQ(Loops, 0);
    EXPECT_EQ(shown,
              QStringLiteral("Login|The login of \"admin\" did not take effect: sessions refused. Nobody is "
                             "logged in, so the workstation ends."));
    EXPECT_TRUE(Bench.ErrorLog().contains(QLatin1String("Login of \"admin\" not recorded in")))
        << Bench.ErrorLog().toStdString();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from EVENTS")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null")), 1);
}

TEST(WorkstationProgram, AnswersHelpAndTellsAMissingDatabase) {
    // Another workstation of the same user runs: the program under test has a world of its own.
    TRunningWorkstationBeside beside;
    ASSERT_TRUE(beside.Running());

    QProcess help;
    help.start(QStringLiteral(TAVOMON_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(20000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("engineering mode"));

    // It reaches its database (no other copy stops it) and tells that it is missing.
    const TProgramWorld world;
    QProcess run;
    world.Start(run, QStringLiteral(TAVOMON_PROGRAM));
    const QString log = QDir(world.ProgramFolder()).filePath(QStringLiteral("TAVOMON.err"));
    auto logged = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("tavo-dbsetup");
    };
    ASSERT_TRUE(WaitUntil(logged, 120000)) << run.readAllStandardError().toStdString();
    if (run.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 1);
}

// Each database the workstation cannot use: the program writes the file, the reason and what to
// do to its error log and shows them in a message box that waits (here until the system's end
// signal closes it), then ends with an error; the file stays as it was.
TEST(WorkstationProgram, AnUnusableDatabaseIsToldAndEndsWithAnError) {
    ForEachSpoiledDatabase([](const TSpoiledDatabase& c, TStoreFixture& f) {
        const QStringList before = DatabaseFileContents(f.DatabasePath());
        const TProgramWorld world(f.Folder.Path());
        QProcess program;
        QProcessEnvironment env = world.Environment();
        env.insert(QStringLiteral("TAVOMON_TEST_LOGIN"), QStringLiteral("admin\nsecret"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TAVOMON_PROGRAM), {});
        // The reason is in the error log before the message shows.
        ASSERT_TRUE(WaitUntil(
            [&] { return !f.ErrorLogLines().isEmpty() || program.state() == QProcess::NotRunning; }, 120000));
        if (program.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString headline = c.Kind == TStoreFault::TKind::Missing
                                     ? QStringLiteral("\"%1\" was not found.").arg(f.DatabasePath())
                                     : QStringLiteral("\"%1\" cannot be used: ").arg(f.DatabasePath());
        const QString log = f.ErrorLogLines().join(u'\n');
        EXPECT_TRUE(log.contains(headline)) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.Why))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("What to do:"))) << log.toStdString();
        // The signal found the program waiting for the operator, not ended already.
        EXPECT_TRUE(log.contains(QLatin1String("SIGTERM received: the program closes"))) << log.toStdString();
        if (c.Untouched) {
            EXPECT_EQ(DatabaseFileContents(f.DatabasePath()), before) << "a refused file is never written";
        }
    });
}

namespace {

// A program folder laid out like an installation: the link fixtures' site (its panel reaches
// nothing), a "language" folder and a database made by the setup program with "admin" / "secret".
class TInstalledWorkstation {
public:
    TInstalledWorkstation() : World(Site.Path()) {
        Site.WriteScheme(QStringLiteral("1"));
        QDir(Site.Path()).mkpath(QStringLiteral("language"));
        QProcess setup;
        World.Start(setup, QStringLiteral(TAVO_DBSETUP_PATH));
        setup.write("admin\nsecret\n");
        setup.closeWriteChannel();
        EXPECT_TRUE(setup.waitForFinished(120000));
        EXPECT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    }
    // Starts TAVOMON; LoggedIn: the first login is typed as "admin" / "secret".
    void Start(QProcess& Program, bool LoggedIn) const {
        QProcessEnvironment env = World.Environment();
        if (LoggedIn)
            env.insert(QStringLiteral("TAVOMON_TEST_LOGIN"), QStringLiteral("admin\nsecret"));
        Program.setProcessEnvironment(env);
        Program.start(QStringLiteral(TAVOMON_PROGRAM), {});
    }
    // One value of the database, read through a connection of the test's own (null when the file
    // cannot be read yet).
    QVariant Scalar(const QString& Sql) const {
        return ReadOnlyScalar(Site.File(QStringLiteral("database/tavomon.db")), Sql);
    }
    // Writes to the database through a connection of the test's own; false when it failed.
    bool Write(const QString& Sql) const {
        static int counter = 0;
        const QString name = QStringLiteral("installed-write-%1").arg(++counter);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(Site.File(QStringLiteral("database/tavomon.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(Sql);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    QStringList Events() const {
        return Scalar(QStringLiteral("select group_concat(STATE, ',') from (select STATE from EVENTS "
                                     "where ITEMTYPE in ('APPLICATION', 'AUTHORIZATION') order by ID)"))
            .toString()
            .split(u',', Qt::SkipEmptyParts);
    }
    int Count(const QString& Sql) const { return Scalar(Sql).toInt(); }
    QString Text(const QString& Name) const { return QString::fromUtf8(Site.ReadFile(Name)); }

    // The steps of a start, in their order: the process runs, the run's row is written (before
    // the login), LOGIN, STARTUP (the main window is made).
    enum class TStep { Running, RunRow, Login, Startup };
    // Waits until the started program has reached Last, one step after the other. Each step has
    // a deadline of its own from the step before: a machine at load 20 slows every step, and a
    // step that does not come is named. A program that did not start, or ended on the way, fails
    // at once. The database is asked at most every 20 ms, so that the test does not take the
    // machine from the program it waits for. A failure tells what the program wrote to its error
    // output and to its error log.
    ::testing::AssertionResult WaitUntilReached(QProcess& Program, TStep Last) const {
        static const char* const names[] = {"the process running", "the run's row", "LOGIN", "STARTUP"};
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step <= static_cast<int>(Last); ++step) {
            QElapsedTimer asked;
            bool reached = false;
            const auto done = [&] {
                switch (static_cast<TStep>(step)) {
                case TStep::Running:
                    return Program.state() == QProcess::Running;
                case TStep::RunRow:
                    return Count(QStringLiteral("select count(*) from APPLICATION_LOG")) >= 1;
                case TStep::Login:
                    return Events().contains(QStringLiteral("LOGIN"));
                case TStep::Startup:
                    return Events().contains(QStringLiteral("STARTUP"));
                }
                return false;
            };
            WaitUntil(
                [&] {
                    const bool ended = Program.state() == QProcess::NotRunning;
                    if (!ended && asked.isValid() && asked.elapsed() < 20)
                        return false;
                    asked.start();
                    reached = done();
                    return reached || ended;
                },
                StepDeadlineMs);
            if (!reached) {
                QString why =
                    Program.state() == QProcess::NotRunning
                        ? (Program.error() == QProcess::FailedToStart
                               ? QStringLiteral("the program did not start (%1)").arg(Program.errorString())
                               : QStringLiteral("the program ended with exit code %1")
                                     .arg(Program.exitCode()))
                        : QStringLiteral("it did not come within %1 s").arg(StepDeadlineMs / 1000);
                return ::testing::AssertionFailure()
                       << "waiting for " << names[step] << " after " << clock.elapsed()
                       << " ms: " << why.toStdString() << "\nerror output:\n"
                       << Program.readAllStandardError().toStdString() << "\nerror log:\n"
                       << Text(QStringLiteral("TAVOMON.err")).toStdString();
            }
        }
        return ::testing::AssertionSuccess();
    }
    static constexpr int StepDeadlineMs = 120000;
    // The run and the operator's session ended, the place of the window PlacedWindow and the main
    // window's language were saved, and the error log says which signal ended the program.
    void ExpectEndedAsClosingDoes(const QString& PlacedWindow, const QString& Signal) const {
        EXPECT_EQ(Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")), 0);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from USERS_LOG where SESSION_END is null")), 0);
        EXPECT_TRUE(Text(QStringLiteral("TAVOMON.pos")).contains(u'[' + PlacedWindow + u']'))
            << Text(QStringLiteral("TAVOMON.pos")).toStdString();
        EXPECT_TRUE(TIniFile(Site.File(QStringLiteral("language/TAVOMON.lng")))
                        .SectionExists(QStringLiteral("MainFrm")));
        const QString log = Text(QStringLiteral("TAVOMON.err"));
        EXPECT_TRUE(log.contains(Signal + QStringLiteral(" received: the program closes")))
            << log.toStdString();
    }

    TSiteLinksFolder Site;
    TProgramWorld World;
};

} // namespace

TEST(WorkstationProgram, TheSystemEndingTheProgramEndsTheRunAsClosingTheWindowDoes) {
    struct Case {
        const char* Name;
        int Signal;
        bool Twice; // a second signal while the program closes starts nothing new
    };
    for (const Case& c : {Case{"SIGTERM twice", SIGTERM, true}, Case{"SIGINT", SIGINT, false},
                          Case{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(c.Name);
        TInstalledWorkstation installed;
        QProcess program;
        installed.Start(program, true);
        // Logged in and running: STARTUP follows the login, the window is shown.
        ASSERT_TRUE(installed.WaitUntilReached(program, TInstalledWorkstation::TStep::Startup));
        ::kill(static_cast<pid_t>(program.processId()), c.Signal);
        if (c.Twice)
            ::kill(static_cast<pid_t>(program.processId()), c.Signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        EXPECT_EQ(installed.Events(), (QStringList{"LOGIN", "STARTUP", "SHUTDOWN", "LOGOUT"}));
        EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from APPLICATION_LOG")), 1);
        EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from USERS_LOG")), 1);
        // The window's place and its language section were saved as the window went.
        installed.ExpectEndedAsClosingDoes(QStringLiteral("MainFrm"),
                                           TTerminationSignals::SignalName(c.Signal));
    }
}

TEST(WorkstationProgram, TheSystemEndingTheProgramAtTheLoginCancelsIt) {
    TInstalledWorkstation installed;
    QProcess program;
    installed.Start(program, false);
    // The run's row is written before the login dialog shows.
    ASSERT_TRUE(installed.WaitUntilReached(program, TInstalledWorkstation::TStep::RunRow));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(
        installed.Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is not null")),
        1);
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from USERS_LOG")), 0);
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from EVENTS")), 0);
}

// A killed workstation leaves the write-ahead log of its database. When that database is deleted,
// the setup program refuses to create a new one beside the log (the engine would take the old
// pages into it) and names the files; once they are moved away it creates a sound database.
TEST(WorkstationProgram, TheSetupRefusesTheJournalFilesOfAKilledWorkstationsDatabase) {
    TInstalledWorkstation installed;
    QProcess program;
    installed.Start(program, true);
    ASSERT_TRUE(installed.WaitUntilReached(program, TInstalledWorkstation::TStep::Startup));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString db = installed.Site.File(QStringLiteral("database/tavomon.db"));
    ASSERT_TRUE(QFileInfo::exists(db + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::remove(db));

    auto setup = [&installed] {
        QProcess p;
        installed.World.Start(p, QStringLiteral(TAVO_DBSETUP_PATH));
        p.write("admin2\nsecret2\n");
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::pair{p.exitCode(),
                         QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
    };
    const auto [refusedCode, refused] = setup();
    EXPECT_NE(refusedCode, 0) << refused.toStdString();
    const QStringList journals = StoreJournalFiles(db);
    ASSERT_FALSE(journals.isEmpty());
    for (const QString& journal : journals)
        EXPECT_TRUE(refused.contains(QStringLiteral("\"%1\"").arg(journal))) << refused.toStdString();
    EXPECT_FALSE(QFileInfo::exists(db));

    // Moved away, as the message says: the new database is sound.
    QDir(installed.Site.Path()).mkpath(QStringLiteral("kept"));
    for (const QString& journal : journals)
        ASSERT_TRUE(QFile::rename(journal, installed.Site.File(QStringLiteral("kept/")) +
                                               QFileInfo(journal).fileName()));
    const auto [createdCode, created] = setup();
    ASSERT_EQ(createdCode, 0) << created.toStdString();
    EXPECT_TRUE(created.contains(QLatin1String("with the administrator \"admin2\"")))
        << created.toStdString();
    EXPECT_EQ(installed.Scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from EVENTS")), 0);
    EXPECT_EQ(installed.Scalar(QStringLiteral("select group_concat(USER_NAME) from USERS")).toString(),
              QStringLiteral("admin2"));
}

// The system ends the program while the operator's unread message is shown at the login: the box
// is left as Cancel leaves it (the message stays unread) and the run ends as closing does.
TEST(WorkstationProgram, TheSystemEndingTheProgramLeavesAShownMessageUnread) {
    TInstalledWorkstation installed;
    ASSERT_TRUE(
        installed.Write(QStringLiteral("insert into MESSAGES (SENDER, \"TEXT\") select ID, "
                                       "'Check the pump room' from USERS where USER_NAME = 'admin'")));
    ASSERT_TRUE(
        installed.Write(QStringLiteral("insert into MSGDELIVERY (MESSAGE, RECIPIENT) select m.ID, u.ID "
                                       "from MESSAGES m, USERS u where u.USER_NAME = 'admin'")));
    QProcess program;
    installed.Start(program, true);
    // The mailbox shows once the login is recorded, before the main window is made.
    ASSERT_TRUE(installed.WaitUntilReached(program, TInstalledWorkstation::TStep::Login));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_EQ(installed.Events(), (QStringList{"LOGIN", "STARTUP", "SHUTDOWN", "LOGOUT"}));
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from MSGDELIVERY where DELIVERED is null")), 1);
    // The place of the window shown (the login's) was saved; the main window, made and closed
    // without being shown, has no place of its own to save.
    installed.ExpectEndedAsClosingDoes(QStringLiteral("frmLogin"), QStringLiteral("SIGTERM"));
    EXPECT_FALSE(installed.Text(QStringLiteral("TAVOMON.err")).contains(QStringLiteral("ignored")));
}

// The real workstation on a disk with no room at all (no file of it can grow: its ini file, its
// error log, the single-instance guard, the database's log). It starts, logs in and monitors:
// what its error log cannot take is on its standard error, the run's row waits. Given room, the
// run's rows and events are written, the run's start with its own time; full again at its end,
// it ends with exit code 2 and says how many events were not recorded.
TEST(WorkstationProgram, OnAFullDiskItMonitorsAndAtTheEndSaysWhatWasNotRecorded) {
    TInstalledWorkstation installed;
    // The database as a workstation leaves it: in write-ahead-log mode with its shared-memory
    // index, held here while the program runs.
    const QString held = QStringLiteral("held-while-full");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), held);
        db.setDatabaseName(installed.Site.File(QStringLiteral("database/tavomon.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from USERS")) && q.next());
    }
    QProcess program;
    LimitChildFileSize(program, 0);
    installed.Start(program, true);
    QByteArray errors;
    auto said = [&](const char* Text) {
        errors += program.readAllStandardError();
        return errors.contains(Text);
    };
    ASSERT_TRUE(WaitUntil(
        [&] { return said("Events cannot be recorded") || program.state() == QProcess::NotRunning; }, 120000))
        << errors.toStdString();
    ASSERT_EQ(program.state(), QProcess::Running) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QFile::encodeName(installed.Site.File(QStringLiteral("TAVOMON.err"))) +
                                " cannot take this line (File too large)"))
        << errors.toStdString();
    EXPECT_EQ(errors.count("TAVOMON.ini (the program goes on without them)"), 1) << errors.toStdString();
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from APPLICATION_LOG")), 0);

    const QString roomAt = Tdm::FormatTime(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(SetProcessFileSizeLimit(program.processId(), -1));
    ASSERT_TRUE(WaitUntil([&] { return installed.Events().contains(QStringLiteral("STARTUP")); }, 120000))
        << errors.toStdString();
    EXPECT_EQ(installed.Events().first(), QStringLiteral("LOGIN"));
    EXPECT_LT(installed.Scalar(QStringLiteral("select APPLSTART from APPLICATION_LOG")).toString(), roomAt);
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from USERS_LOG")), 1);

    ASSERT_TRUE(SetProcessFileSizeLimit(program.processId(), 0));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    said("");
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2) << errors.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(errors).contains(
        QRegularExpression(QStringLiteral("TAVOMON: [1-9][0-9]* events of this run were not recorded in"))))
        << errors.toStdString();
    EXPECT_FALSE(installed.Events().contains(QStringLiteral("SHUTDOWN")));
    // The places of the login and the main window could not be saved: said once.
    EXPECT_EQ(errors.count(QFile::encodeName(QStringLiteral("Window position not saved to ") +
                                             installed.Site.File(QStringLiteral("TAVOMON.pos")))),
              1)
        << errors.toStdString();
    EXPECT_EQ(installed.Count(QStringLiteral("select count(*) from APPLICATION_LOG where APPLSTOP is null")),
              1);
    QSqlDatabase::database(held, false).close();
    QSqlDatabase::removeDatabase(held);
}
