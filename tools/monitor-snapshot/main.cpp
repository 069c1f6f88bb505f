// monitor-snapshot [OUTPUT_FOLDER]
//
// Runs the workstation on the demo site against the in-process simulated panel, logged in as the
// demo's administrator without the login dialog, and saves two pictures of the main window:
// "main-window.png" after a read pass and "main-window-alarm.png" once Detector 2 has gone into
// fire and the alarm has arrived. Exit code 0 when both were written.

#include "DemoSite.h"
#include "TDesktopFoundation.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TMBRWClass.h"
#include "TMainFrm.h"
#include "TNotifyPanel.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TSiteSoundOutput.h"
#include "TWorkstation.h"
#include "uUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool fail(const QString& Text) {
    std::fprintf(stderr, "monitor-snapshot: %s\n", qPrintable(Text));
    return false;
}

bool readPass(TMainFrm& Window) {
    TDeviceItemLink* panel = Window.Links()->DeviceItemLinks()->GetItem(0);
    Window.Polling()->Tick();
    return WaitHandlingEvents(
        [&] { return !panel->ReadThreadRunning() && Window.ValueEvents()->Pending() == 0; }, 20000);
}

bool shoot(TMainFrm& Window, const QString& Path) {
    // Blinking items end visible after 900 ms.
    WaitHandlingEvents([] { return false; }, 1200);
    const QImage picture = Window.grab().toImage();
    if (picture.isNull() || !picture.save(Path))
        return fail(QStringLiteral("cannot write ") + Path);
    std::printf("%s\n", qPrintable(Path));
    return true;
}

bool snapshots(TMainFrm& Window, TPanelSimulator& Sim, const QString& Output) {
    TDeviceItemLink* panel = ShowWithFirstPanelOnline(Window, "monitor-snapshot");
    if (!panel)
        return false;
    if (!readPass(Window) || !shoot(Window, Output + QStringLiteral("/main-window.png")))
        return false;
    Sim.SetMemory(DemoFireAddress, QByteArray("\x01", 1));
    if (!readPass(Window))
        return fail(QStringLiteral("the read pass did not end"));
    if (!WaitHandlingEvents([&] { return Window.sbxEvents()->Count() > 0; }, 10000))
        return fail(QStringLiteral("the alarm did not arrive"));
    return shoot(Window, Output + QStringLiteral("/main-window-alarm.png"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (qstrcmp(argv[1], "--help") == 0 || qstrcmp(argv[1], "-h") == 0))) {
        std::fprintf(argc > 2 ? stderr : stdout, "usage: monitor-snapshot [OUTPUT_FOLDER]\n");
        return argc > 2 ? 2 : 0;
    }
    if (argc == 2 && argv[1][0] == '-') {
        std::fprintf(stderr, "monitor-snapshot: unknown option %s\nusage: monitor-snapshot [OUTPUT_FOLDER]\n",
                     argv[1]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString output =
        QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absoluteFilePath();
    QDir().mkpath(output);
    QTemporaryDir folder, instances;
    if (!folder.isValid() || !instances.isValid())
        return fail(QStringLiteral("no temporary folder")) ? 0 : 1;
    UseDemoProgramFolder(folder.path());

    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(QStringLiteral(DEMO_SITE_FIXTURES "/panel.xml"), exchange,
                                                &error))
        return fail(error) ? 0 : 1;
    TPanelSimulator sim(exchange);
    for (const auto& [address, bytes] : DemoPanelMemory(false))
        sim.SetMemory(address, bytes);
    if (!sim.Start(0))
        return fail(QStringLiteral("the simulator cannot listen")) ? 0 : 1;
    if (!LayOutDemoProgramFolder(folder.path(), QStringLiteral(DEMO_SITE_FIXTURES), sim.Port()))
        return 1;
    if (!CreateDemoDatabase(folder.path(), &error))
        return fail(QStringLiteral("no database: ") + error) ? 0 : 1;

    TDesktopFoundation foundation(TFoundationProfile::Monitor(), instances.path());
    TWorkstationOptions options;
    options.StoreUi = [] { return std::make_unique<TDemoLoginUi>(); };
    options.Window.Sound = [] { return std::make_unique<TSilentSoundOutput>(); };
    bool ok = false;
    options.EventLoop = [&](TMainFrm& Window) {
        ok = snapshots(Window, sim, output);
        return 0;
    };
    RunWorkstation(foundation, std::move(options));
    sim.Stop();
    return ok ? 0 : 1;
}
