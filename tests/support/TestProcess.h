#pragma once
// A program a test starts (a simulated panel, a Modbus peer): ended with the test, its output
// read line by line.

#include <QProcess>
#include <QString>
#include <QStringList>

class TTestProcess {
public:
    TTestProcess() = default;
    // Terminates the program when it still runs (killed when it does not end).
    ~TTestProcess();
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    // Starts the program and returns what follows "listening on " in its output (its port), or a
    // null text when it did not start or say so.
    QString StartListening(const QString& Program, const QStringList& Arguments);
    // The rest of the next output line that starts with Prefix; null when none came in time.
    QString Line(const QString& Prefix, int TimeoutMs = 20000);
    QString Errors();
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
};
