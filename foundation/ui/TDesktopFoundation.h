#pragma once
// Program start of the desktop foundation. Each program's main builds a profile with its values
// and keeps one TDesktopFoundation for the program's whole run, right after the QApplication:
//
//   QApplication app(argc, argv);
//   TDesktopFoundation foundation(TFoundationProfile::Monitor());
//   if (int exitCode = 0; !foundation.Start(QStringLiteral("TAVOMON"), exitCode))
//       return exitCode;                // another copy runs, or the program folder cannot be written
//   ... foundation.Dispatcher() is handed down to whatever needs the main thread ...
//
// It takes the single-instance guard, reads [LOGGING] LOGLEVEL (written back), installs the
// widget backend of the display links, creates the main-thread dispatcher and switches the wait
// window on or off.

#include "TInstanceGuard.h"
#include "TItemDisplayLinks.h"
#include "TMainThreadDispatcher.h"
#include "TServState.h"

#include <memory>

class TQtDisplayBackend;

struct TFoundationProfile {
    TDisplayLinksProfile DisplayLinks;
    TServStateProfile States;
    // The workstation and the editor own a sound thread (through their site model); the server
    // has none.
    bool HasSoundThread = true;
    bool HasWaitWindow = true;

    static TFoundationProfile Monitor() { return {}; }
    static TFoundationProfile Editor() {
        return {TDisplayLinksProfile::Editor(), TServStateProfile::Editor(), true, true};
    }
    static TFoundationProfile Server() {
        return {TDisplayLinksProfile::Server(), TServStateProfile::Server(), false, false};
    }
};

class TDesktopFoundation {
public:
    // InstanceFolder: where the single-instance guard lives (default: the user's runtime folder).
    explicit TDesktopFoundation(const TFoundationProfile& Profile, const QString& InstanceFolder = QString());
    ~TDesktopFoundation();
    TDesktopFoundation(const TDesktopFoundation&) = delete;
    TDesktopFoundation& operator=(const TDesktopFoundation&) = delete;

    const TFoundationProfile& Profile() const { return FProfile; }
    bool IsOnlyInstance() const { return FGuard.IsOnlyInstance(); }
    // Not empty when the program cannot run here: it may not create or write its own ini file (a
    // folder without the right to write, a read-only file system, a folder in the file's place).
    // The program shows it and ends. A full disk is no such reason: the program starts, and the
    // settings it cannot save are said once in the error log.
    const QString& StartupError() const { return FStartupError; }
    TInstanceGuard& InstanceGuard() { return FGuard; }
    IMainThreadDispatcher& Dispatcher() { return *FDispatcher; }
    // The start every program makes next: false when the program is to end at once, with
    // ExitCode 0 when another copy runs (ActivatePreviousInstance), or 1 when StartupError is not
    // empty (shown in a message box with the caption Program). True: the language file is set.
    bool Start(const QString& Program, int& ExitCode);

private:
    TFoundationProfile FProfile;
    TInstanceGuard FGuard;
    QString FStartupError;
    std::unique_ptr<TQtDisplayBackend> FBackend;
    std::unique_ptr<TQtMainThreadDispatcher> FDispatcher;
};

// Tells why the program cannot run and waits for OK: a critical message box captioned Program,
// its text shown as plain text. A signal that ends the program closes it (TCloseOnSignal).
void ShowStartupMessage(const QString& Program, const QString& Text);

// Restores or raises this program's main window when this copy holds the guard; a later copy
// cannot reach another process's windows and does nothing. Never throws.
void ActivatePreviousInstance(bool FirstInstance);
