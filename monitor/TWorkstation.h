#pragma once
// The program block of the workstation: from the process start to its end. One copy per
// executable; the language file; the store (the run's APPLICATION_LOG row); the login; the main
// window and the event loop; at the end the main window before the store, so a run records
// APPLICATION_LOG, USERS_LOG, LOGIN, STARTUP, ..., SHUTDOWN, LOGOUT, SESSION_END, APPLSTOP.

#include "TMainFrm.h"
#include "Tdm.h"

#include <functional>
#include <memory>

class TCloseOnSignal;
class TDesktopFoundation;

struct TWorkstationOptions {
    // Started with at least one command-line parameter (counted before Qt takes its own).
    bool Engineering = false;
    TdmProfile Store;
    // The login and mailbox windows; none: the real ones.
    std::function<std::unique_ptr<ITdmUi>()> StoreUi;
    // The main window's options (the program sets the dispatcher and the engineering flag).
    TMainFrmOptions Window;
    // Wires other units' windows into the main window before it is shown; none: the history
    // window and the values window (pollution check, manual requests allowed).
    std::function<void(TMainFrm& Window, Tdm& Store)> Wire;
    // Shows the main window and runs the event loop until it closes; the exit code.
    std::function<int(TMainFrm& Window)> EventLoop;
    // Shows the reason the program cannot run (its folder cannot be written, its database cannot
    // be used); none: a message box. The program then ends with exit code 1.
    std::function<void(const QString& Text)> ShowStartupError;
    // Closes the program when the system ends it (SIGTERM, SIGINT, SIGHUP): a login or other
    // dialog is left as with Cancel, the main window is closed as by the operator, so the end of
    // the run is recorded; none: the signals are not caught. A signal before the event loop
    // ends the run without entering it.
    TCloseOnSignal* Signals = nullptr;
};

// Runs the workstation in the foundation's program; the exit code (see WorkstationUsage): 0, 1
// when it could not run or a login did not take effect, 2 when the run ended with events or rows
// not recorded.
int RunWorkstation(TDesktopFoundation& Foundation, TWorkstationOptions Options);

// "--help" or "-h" as the only argument.
bool WorkstationHelpAsked(int Argc, char** Argv);
const char* WorkstationUsage();
