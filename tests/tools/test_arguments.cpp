// Every benchmark program and tool answers "--help" with its usage and refuses bad arguments with
// a message, before it starts any work.

#include "TestProcess.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The outcome of one run; Crashed is also set when the program did not start or finish in time.
struct TRun {
    int ExitCode = -1;
    bool Crashed = false;
    QString Out;
    QString Err;
};

// Runs one program to its end and keeps standard output and standard error apart.
TRun run(const QString& Program, const QStringList& Arguments) {
    // A program that would start work after all does so in a world of its own, never beside a
    // copy that runs on this machine.
    const TProgramWorld world;
    QProcess p;
    world.Start(p, Program, Arguments);
    TRun r;
    // 10 s to start and 30 s to finish; otherwise the program is killed and the run counts as
    // crashed, with ExitCode -1 and empty outputs.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        r.Crashed = true;
        return r;
    }
    // The exit code means something only after a normal exit; Crashed reports the other case.
    r.Crashed = p.exitStatus() != QProcess::NormalExit;
    r.ExitCode = p.exitCode();
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The program paths come from macros the build defines; if one is missing, this file does not
// compile.
const QString PanelSim = QStringLiteral(PANEL_SIM_PROGRAM);
const QString MapSnapshot = QStringLiteral(MAP_SNAPSHOT_PROGRAM);
const QString BenchDeviceModel = QStringLiteral(BENCH_DEVICEMODEL_PROGRAM);
const QString BenchStore = QStringLiteral(BENCH_STORE_PROGRAM);
const QString BenchSite = QStringLiteral(BENCH_SITE_PROGRAM);
const QString BenchReport = QStringLiteral(BENCH_REPORT_PROGRAM);
const QString ReportSample = QStringLiteral(REPORT_SAMPLE_PROGRAM);
const QString BenchServer = QStringLiteral(BENCH_SERVER_PROGRAM);
const QString BenchHostile = QStringLiteral(BENCH_HOSTILE_PROGRAM);
const QString ServerSnapshot = QStringLiteral(SERVER_SNAPSHOT_PROGRAM);
const QString Server = QStringLiteral(TAVOSRV_PROGRAM);
const QString EditorSnapshot = QStringLiteral(EDITOR_SNAPSHOT_PROGRAM);
const QString Editor = QStringLiteral(TAVOCFG_PROGRAM);

} // namespace

TEST(ProgramArguments, HelpShowsTheUsageAndStartsNothing) {
    for (const QString& program :
         {PanelSim, MapSnapshot, BenchDeviceModel, BenchStore, BenchSite, BenchReport, ReportSample,
          BenchServer, BenchHostile, ServerSnapshot, Server, EditorSnapshot, Editor}) {
        // Both spellings of help are tried for every program.
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(program.toStdString() + " " + help);
            const TRun r = run(program, {QString::fromLatin1(help)});
            EXPECT_FALSE(r.Crashed);
            // Help is a success: exit code 0, with the usage on standard output.
            EXPECT_EQ(r.ExitCode, 0);
            EXPECT_TRUE(r.Out.startsWith(QStringLiteral("usage: "))) << qPrintable(r.Out);
        }
    }
}

TEST(ProgramArguments, BadArgumentsAreRefusedWithAMessage) {
    struct Case {
        QString Program;
        QStringList Arguments;
        // Only a part of the message is matched, so a case may leave out the text around it.
        const char* Message; // part of the message on standard error
    };
    // Each case must end with exit code 2, its message and the usage on standard error, and
    // nothing on standard output. The number ranges differ by program: PanelSim takes port 0, but
    // MapSnapshot and EditorSnapshot refuse it. The --pause value 99999999999 lies beyond the
    // range of a 32-bit int. BenchSite uses message wordings of its own.
    const Case cases[] = {
        {BenchDeviceModel, {"--panels", "abc"}, "--panels: \"abc\" is not a number from 1 to 1000"},
        {BenchDeviceModel, {"--panels", "-1"}, "--panels: \"-1\" is not a number from 1 to 1000"},
        {BenchDeviceModel, {"--panels", "0"}, "is not a number from 1 to 1000"},
        {BenchDeviceModel, {"--panels"}, "--panels needs a value"},
        {BenchDeviceModel, {"--pause", "99999999999"}, "--pause: \"99999999999\" is not a number"},
        {BenchDeviceModel, {"--idle", "3601"}, "--idle: \"3601\" is not a number from 0 to 3600"},
        {BenchDeviceModel, {"--fast"}, "unknown option --fast"},
        {BenchDeviceModel, {"100"}, "unexpected argument 100"},
        {BenchStore, {"--events", "-5"}, "--events: \"-5\" is not a number from 1 to 10000000"},
        {BenchStore, {"--history", "lots"}, "--history: \"lots\" is not a number"},
        {BenchStore, {"--dir"}, "--dir needs a value"},
        {BenchStore, {"--size", "3"}, "unknown option --size"},
        {PanelSim, {"--description"}, "--description needs a value"},
        {PanelSim, {"--port", "x"}, "--port: \"x\" is not a number from 0 to 65535"},
        {PanelSim, {"--connections", "0"}, "--connections: \"0\" is not a number from 1 to 4096"},
        {PanelSim, {"--description", "a.xml", "extra"}, "unexpected argument extra"},
        {MapSnapshot,
         {"--port", "0", "--program-folder", "x"},
         "--port: \"0\" is not a number from 1 to 65535"},
        {MapSnapshot, {"a.png", "fixtures", "third"}, "unexpected argument third"},
        {BenchReport, {"--events", "0"}, "--events: \"0\" is not a number from 1 to 10000000"},
        {BenchReport, {"--runs", "many"}, "--runs: \"many\" is not a number from 1 to 100"},
        {BenchReport, {"--template"}, "--template needs a value"},
        {ReportSample, {"--rows", "-1"}, "--rows: \"-1\" is not a number from 0 to 100000"},
        {ReportSample, {"--template", "t.fr3"}, "give --template and one of --pdf and --designer"},
        {ReportSample,
         {"--template", "t.fr3", "--pdf", "a.pdf", "--designer", "b.png"},
         "give --template and one of --pdf and --designer"},
        {MapSnapshot, {"--program-folder", "x", "out.png"}, "unexpected argument out.png"},
        {MapSnapshot, {"--zoom", "2"}, "unknown option --zoom"},
        {BenchSite, {"--panels", "abc"}, "--panels takes a number from 1 to 1000"},
        {BenchSite, {"--panels"}, "unknown argument \"--panels\""},
        {BenchSite, {"--fast"}, "unknown argument \"--fast\""},
        {BenchServer, {"--seconds", "0"}, "--seconds: \"0\" is not a number from 1 to 60"},
        {BenchServer, {"--clients"}, "--clients needs a value"},
        {BenchServer, {"--loops", "x"}, "--loops: \"x\" is not a number from 1 to 64"},
        {BenchHostile, {"--seconds", "0"}, "--seconds: \"0\" is not a number from 1 to 120"},
        {BenchHostile, {"--hosts", "300"}, "--hosts: \"300\" is not a number from 1 to 250"},
        {BenchHostile, {"--serve", "x"}, "--serve: \"x\" is not a number from 1 to 65535"},
        {BenchHostile, {"--bursts", "2"}, "--bursts: \"2\" is not a number from 5 to 1250"},
        {BenchHostile, {"--nofile", "10"}, "--nofile must be 0 or from 64 to 1048576"},
        {BenchServer, {"fast"}, "unexpected argument fast"},
        {ServerSnapshot, {"a.png", "b.png"}, "unexpected argument b.png"},
        {ServerSnapshot, {"--size", "2"}, "unknown option --size"},
        {Server, {"--port", "1001"}, "unknown option --port"},
        {Server, {"shareobj.xml"}, "unexpected argument shareobj.xml"},
        {EditorSnapshot,
         {"--port", "0", "--program-folder", "x"},
         "--port: \"0\" is not a number from 1 to 65535"},
        {EditorSnapshot, {"--output-folder"}, "--output-folder needs a value"},
        {EditorSnapshot, {"docs"}, "unexpected argument docs"},
        {Editor, {"mapobjects.xml"}, "unexpected argument mapobjects.xml"},
        {Editor, {"--scheme", "a.xml"}, "unknown option --scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Program + u' ' + c.Arguments.join(u' ')).toStdString());
        const TRun r = run(c.Program, c.Arguments);
        EXPECT_FALSE(r.Crashed);
        // Exit code 2 marks a refused argument, which keeps it apart from the 1 of a failure
        // during the work itself.
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Message))) << qPrintable(r.Err);
        EXPECT_TRUE(r.Err.contains(QStringLiteral("usage: "))) << qPrintable(r.Err);
        // On refusal the usage goes to standard error, not to standard output as it does for
        // --help.
        EXPECT_TRUE(r.Out.isEmpty()) << qPrintable(r.Out);
    }
}

TEST(ProgramArguments, AStoreBenchmarkFolderThatCannotBeUsedIsNamed) {
    QTemporaryDir dir;
    // The path lies under a fresh temporary folder whose subfolders do not exist.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder"));
    const TRun r = run(BenchStore, {QStringLiteral("--dir"), missing});
    EXPECT_FALSE(r.Crashed);
    // The arguments are valid, so this exits with 1 instead of the 2 used for bad arguments, and
    // the message names the folder.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot make a folder for the database in ") + missing))
        << qPrintable(r.Err);
}
