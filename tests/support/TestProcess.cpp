/*
 * Starts the program under test with an environment of its own: its program folder, a runtime
 * folder and the offscreen platform. TProgramWorld drives runs in two ways. It can end the program
 * by a signal once its ini file exists. It can also run the program with a file-size limit of zero
 * until a marker appears on stderr, then stop it and collect its exit code and errors.
 * TTestProcess starts a listening program, reads its output lines, and ends a program still
 * running when it goes.
 */
#include "TestProcess.h"

#include "TestFileSizeLimit.h"
#include "TestWait.h"

#include <QFileInfo>

#include <signal.h>

// An empty ProgramFolder means the path of FOwnFolder.
TProgramWorld::TProgramWorld(const QString& ProgramFolder)
    : FProgramFolder(ProgramFolder.isEmpty() ? FOwnFolder.path() : ProgramFolder) {}

QProcessEnvironment TProgramWorld::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVO_PROGRAM_DIR"), FProgramFolder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TProgramWorld::Start(QProcess& Process, const QString& Program, const QStringList& Arguments) const {
    Process.setProcessEnvironment(Environment());
    Process.start(Program, Arguments);
}

// An empty string means the program ended with code 0; anything else is a reason, often with its
// stderr.
QString TProgramWorld::EndBySignal(const QString& Program, const QString& IniFile, int Signal) const {
    QProcess process;
    Start(process, Program);
    const QString ini = FProgramFolder + u'/' + IniFile;
    // The wait also stops when the program ends early; the second check tells a written ini from
    // an early end or the 60 s timeout.
    if (!WaitUntil([&] { return QFileInfo::exists(ini) || process.state() == QProcess::NotRunning; },
                   60000) ||
        !QFileInfo::exists(ini)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("%1 was not written: ").arg(IniFile) +
               QString::fromLocal8Bit(process.readAllStandardError());
    }
    ::kill(static_cast<pid_t>(process.processId()), Signal);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("the program did not end");
    }
    // Only a normal exit with code 0 passes; a crash is reported with the word "crash".
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("the program ended with %1 (%2): ")
                   .arg(process.exitCode())
                   .arg(process.exitStatus() == QProcess::NormalExit ? "exit" : "crash") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

TProgramWorld::TFullDiskRun TProgramWorld::RunOnAFullDisk(const QString& Program,
                                                          const QByteArray& Ready) const {
    TFullDiskRun run;
    QProcess process;
    // The limit is set before start, so the child applies it between fork and exec.
    LimitChildFileSize(process, 0);
    Start(process, Program);
    QByteArray errors;
    // The marker is sought in all stderr gathered so far, so it is found even when split across
    // reads. Ready needs the marker and a program still running.
    run.Ready = WaitUntil(
                    [&] {
                        errors += process.readAllStandardError();
                        return errors.contains(Ready) || process.state() == QProcess::NotRunning;
                    },
                    120000) &&
                errors.contains(Ready) && process.state() == QProcess::Running;
    // A running program gets SIGTERM, so the exit code and errors that follow come from its own
    // ending.
    if (process.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    run.Ended = process.waitForFinished(60000);
    if (!run.Ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    errors += process.readAllStandardError();
    // -1 stands for a crash; otherwise the program's exit code.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Errors = QString::fromLocal8Bit(errors);
    return run;
}

TTestProcess::~TTestProcess() {
    // terminate first, then kill when 5 s pass without an end.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
}

QString TTestProcess::StartListening(const QString& Program, const QStringList& Arguments) {
    FProcess.start(Program, Arguments);
    // An empty string when the program did not start within 10 s; otherwise what Line gives for
    // "listening on ".
    if (!FProcess.waitForStarted(10000))
        return {};
    return Line(QStringLiteral("listening on "));
}

QString TTestProcess::Line(const QString& Prefix, int TimeoutMs) {
    return WaitForProcessLine(FProcess, Prefix, TimeoutMs);
}

QString TTestProcess::Errors() {
    return QString::fromUtf8(FProcess.readAllStandardError());
}
