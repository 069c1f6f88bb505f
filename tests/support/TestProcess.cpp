#include "TestProcess.h"

#include "TestWait.h"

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

TTestProcess::~TTestProcess() {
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
