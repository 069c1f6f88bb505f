#pragma once
// A program a test starts (a simulated panel, a Modbus peer): ended with the test, its output
// read line by line.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The world of a real program a test starts: a program folder (TAVO_PROGRAM_DIR) and a runtime
// folder (XDG_RUNTIME_DIR, where the single-instance guard lives) of its own, on the offscreen
// platform. The program never meets a copy of the same user that runs beside the test (a demo,
// an operator's workstation) nor one that another test starts.
class TProgramWorld {
public:
    // ProgramFolder: the test's program folder; none: an empty temporary one of its own.
    explicit TProgramWorld(const QString& ProgramFolder = QString());
    TProgramWorld(const TProgramWorld&) = delete;
    TProgramWorld& operator=(const TProgramWorld&) = delete;

    QProcessEnvironment Environment() const;
    // Starts Program in this world (on Process).
    void Start(QProcess& Process, const QString& Program, const QStringList& Arguments = {}) const;
    // Starts Program, waits until it has written IniFile (its own ini file, written once it
    // handles the system's signals), sends it Signal and waits for it to end. Empty when it ended
    // normally with exit code 0; else what went wrong, with what it wrote to its error output.
    QString EndBySignal(const QString& Program, const QString& IniFile, int Signal) const;
    // How a program run on a full disk went.
    struct TFullDiskRun {
        bool Ready = false; // it said Ready on its standard error while it ran
        bool Ended = false; // it ended after SIGTERM
        int ExitCode = -1;
        QString Errors; // all it wrote to its standard error
    };
    // Starts Program on a disk with no room at all (no file it writes can take a byte), waits
    // until it says Ready on its standard error (or ends), sends it SIGTERM and waits for its end.
    TFullDiskRun RunOnAFullDisk(const QString& Program, const QByteArray& Ready) const;
    const QString& ProgramFolder() const { return FProgramFolder; }
    QString RuntimeFolder() const { return FRuntime.path(); }

private:
    QTemporaryDir FRuntime; // made for the owner only, as a session's runtime folder is
    QTemporaryDir FOwnFolder;
    QString FProgramFolder;
};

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
