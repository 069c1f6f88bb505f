#include "TestProcess.h"

#include "TestWait.h"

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
