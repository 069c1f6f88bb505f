#include "TWorkstation.h"

#include "MLfmt.h"
#include "TCloseOnSignal.h"
#include "TDesktopFoundation.h"
#include "THistory_frm.h"
#include "TValues_frm.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

void WireOtherWindows(TMainFrm& Window, Tdm& Store) {
    Window.SetHistoryWindow([&Store] { ShowHistory(Store); });
    Window.SetValuesWindow([&Store, &Window](const QString& EventTag) {
        if (TLinkContext* links = Window.Links())
            ShowValues(Store, *links, EventTag, true);
    });
}

} // namespace

int RunWorkstation(TDesktopFoundation& Foundation, TWorkstationOptions Options) {
    if (!Foundation.IsOnlyInstance()) {
        ActivatePreviousInstance(false);
        return 0;
    }
    // The reason the program cannot run, until the operator has read it; a program the system
    // is ending already shows nothing (its error log holds the reason).
    auto cannotRun = [&Options](const QString& Text) {
        if (Options.Signals && Options.Signals->Requested())
            return 1;
        if (Options.ShowStartupError)
            Options.ShowStartupError(Text);
        else
            ShowStartupMessage(QStringLiteral("TAVOMON"), Text);
        return 1;
    };
    if (!Foundation.StartupError().isEmpty())
        return cannotRun(Foundation.StartupError());
    SetStartupLanguage();

    // A message box of the mailbox left by the system's end signal is not shown again.
    if (TCloseOnSignal* closer = Options.Signals; closer && !Options.Store.Closing)
        Options.Store.Closing = [closer] { return closer->Requested(); };
    Tdm store(Options.Store, Options.StoreUi ? Options.StoreUi() : nullptr);
    // A database that cannot be used (the store names the file, the reason and what to do) is
    // told before any login.
    if (!store.Active())
        return cannotRun(store.OpenFault().Message());
    // The end of the run: the exit code, or 2 when events or rows of the run were not recorded
    // (the error log says which; standard error says how many).
    auto endRun = [&store](int Code) {
        if (store.EndRun())
            return Code;
        std::fprintf(stderr, "TAVOMON: %s\n", qPrintable(store.EndRunFailure()));
        return Code != 0 ? Code : 2;
    };
    QString operatorName;
    // A cancelled login: the store's end is recorded as the run's end and the program ends
    // without a window. A login that did not take effect was told; the run ended on a failure.
    if (!store.selectUser(operatorName))
        return endRun(store.LoginFailure().isEmpty() ? 0 : 1);

    int code = 0;
    {
        TMainFrmOptions window = Options.Window;
        window.Engineering = Options.Engineering;
        if (!window.Links.Dispatcher)
            window.Links.Dispatcher = &Foundation.Dispatcher();
        TMainFrm main(store, std::move(window));
        main.SetOperatorName(operatorName);
        if (Options.Signals)
            Options.Signals->SetWindow(&main);
        const bool signalled = Options.Signals && Options.Signals->Requested();
        // Without a site model, or ended by the system already, the program ends here: a quit
        // asked for before the event loop runs would be lost.
        if (!main.TerminateRequested() && !signalled) {
            if (Options.Wire)
                Options.Wire(main, store);
            else
                WireOtherWindows(main, store);
            if (Options.EventLoop) {
                code = Options.EventLoop(main);
            } else {
                main.show();
                code = QApplication::exec();
            }
        }
        // The main window goes first: it closes the scheme (SHUTDOWN).
    }
    operatorName.clear();
    return endRun(code);
}

bool WorkstationHelpAsked(int Argc, char** Argv) {
    return Argc == 2 && (std::strcmp(Argv[1], "--help") == 0 || std::strcmp(Argv[1], "-h") == 0);
}

const char* WorkstationUsage() {
    return "usage: TAVOMON [ANY PARAMETER]\n"
           "The TAVO monitoring workstation. Started with any parameter it runs in engineering mode:\n"
           "polling is started by hand, sub-sensors show in the objects tree and its right-click\n"
           "menu lists an entity's raw parameters. The parameters themselves are not read.\n"
           "Files are taken from the program folder: the executable's folder, or TAVO_PROGRAM_DIR.\n"
           "Qt's own options are parameters too: choose the display with QT_QPA_PLATFORM.\n"
           "Exit codes: 0 a run that ended normally (or another copy runs); 1 the workstation could\n"
           "not run (its folder or database cannot be used, a login did not take effect); 2 the run\n"
           "ended with events not recorded in the database (standard error says how many, the\n"
           "error log TAVOMON.err which and why).\n";
}
