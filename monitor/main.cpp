// TAVOMON, the monitoring workstation.
#include "TCloseOnSignal.h"
#include "TDesktopFoundation.h"
#include "TWorkstation.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (WorkstationHelpAsked(argc, argv)) {
        std::fputs(WorkstationUsage(), stdout);
        return 0;
    }
    TWorkstationOptions options;
    options.Engineering = argc > 1; // counted before Qt removes its own options
    QApplication app(argc, argv);
    // A logout or shutdown ends the run as closing the window does (LOGOUT, SHUTDOWN, the run's
    // end, positions saved); caught from the start, before any file is touched.
    TCloseOnSignal closer;
    options.Signals = &closer;
    TDesktopFoundation foundation(TFoundationProfile::Monitor());
    return RunWorkstation(foundation, std::move(options));
}
