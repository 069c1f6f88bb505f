// TAVOMON, the monitoring workstation.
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
    TDesktopFoundation foundation(TFoundationProfile::Monitor());
    return RunWorkstation(foundation, std::move(options));
}
