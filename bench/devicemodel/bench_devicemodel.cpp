// Device model benchmark (run by hand; build in Release for meaningful figures):
//   bench_devicemodel [--panels N] [--pause MS]
// 1. Builds the device models of N panels (default 100) from a realistic description (zones, the
//    panel, four loops of sensors and modules, about 127 entities a list), each from its own parsed
//    document as the panel links do, and prints time and resident memory per panel model.
// 2. Runs one full read pass of one model through a real transport against the simulated panel
//    on loopback, values handed to the main thread, and prints the time above the stated pauses
//    and waits per exchange.

#include "BenchDescription.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int panels = 100;
    int pauseMs = TTransportProfile{}.PauseAfterExchangeMs;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--panels"))
            panels = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--pause"))
            pauseMs = args[i + 1].toInt();
    }
    // The device model logs to the program's ".err" file: keep it out of the build folder.
    QTemporaryDir folder;
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));

    const QByteArray xml = BenchPanelDescription();
    std::printf("description: %lld bytes, lists of %d entities of %d bytes\n",
                static_cast<long long>(xml.size()), BenchListItems, BenchItemSize);

    // 1. Building the models.
    {
        std::vector<std::unique_ptr<TDeviceClass>> models;
        models.reserve(panels);
        const long before = BenchResidentKiB();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < panels; ++i)
            models.push_back(std::make_unique<TDeviceClass>(QStringLiteral("{PANEL-%1}").arg(i),
                                                            ParseDeviceDescription(xml)));
        const double ms = timer.nsecsElapsed() / 1e6;
        const long after = BenchResidentKiB();
        int entities = 0;
        for (int l = 0; l < models[0]->Entities()->Count(); ++l)
            entities += models[0]->Entities()->GetItem(l)->Count();
        std::printf("build: %d panel models, %d lists and %d entities each\n", panels,
                    models[0]->Entities()->Count(), entities);
        std::printf("build: %.2f ms per panel model (target under 5 ms)\n", ms / panels);
        std::printf("build: %.2f MiB resident per panel model (target under 2 MiB)\n",
                    (after - before) / 1024.0 / panels);
    }

    // 2. One full read pass against the simulator.
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(xml, exchange, &error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    TPanelSimulator sim(exchange);
    for (int a = 0; a < 0x20000; a += 4)
        sim.SetMemory(a, QByteArray::fromHex("01020300"));
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: cannot listen\n");
        return 1;
    }
    TQtMainThreadDispatcher dispatcher;
    auto env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher);
    TDeviceClass device(QStringLiteral("{PANEL}"), ParseDeviceDescription(xml), env);
    long reports = 0;
    device.SetOnValueChanged(
        TDeviceClassEvent::Make(&reports, "count",
                                [&](TDeviceClass*, const QString&, const QString&, const QString&,
                                    const QString&, const QString&, bool) { ++reports; }));
    TTransportProfile profile;
    profile.PauseAfterExchangeMs = pauseMs;
    auto transport = CreatePanelTransport(device.DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                                          QString::number(sim.Port()), profile, &dispatcher);
    device.SetExTransp(transport);
    while (transport->InternalConnectionState() != csConnected) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The first pass reports every value (all are new); the second finds nothing changed, so it
    // shows the exchanges alone.
    bool ok = true;
    double firstMs = 0;
    long firstReports = -1;
    for (const char* name : {"first read pass", "second read pass"}) {
        reports = 0;
        const int before = sim.ReadCount();
        QElapsedTimer timer;
        timer.start();
        // The main thread sleeps in its event loop as in the programs: every report wakes it.
        QEventLoop loop;
        auto pass = std::async(std::launch::async, [&] {
            const bool read = device.ReadDeviceClassEntities();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            return read;
        });
        loop.exec();
        ok = pass.get() && ok;
        const double ms = timer.nsecsElapsed() / 1e6;
        const int exchanges = sim.ReadCount() - before;
        const double overhead = (ms - static_cast<double>(exchanges) * pauseMs) / exchanges;
        std::printf("%s: %s, %d exchanges, %ld value reports handed to the main thread, %.1f ms in all\n",
                    name, ok ? "ok" : "FAILED", exchanges, reports, ms);
        std::printf("%s: %.2f ms per exchange above the %d ms pause (target under 5 ms)\n", name, overhead,
                    pauseMs);
        if (firstReports < 0) {
            firstMs = ms;
            firstReports = reports;
        } else if (firstReports > 0) {
            // What the first pass took more than the second went into handing its values over.
            std::printf(
                "hand-over: %.1f us per value report (the reader waits until the main thread has run it)\n",
                (firstMs - ms) * 1000.0 / static_cast<double>(firstReports));
        }
    }
    // How much a timed wait of the pause's length itself overshoots on this machine (part of the
    // figures above, and not the device model's doing).
    if (pauseMs > 0) {
        std::mutex lock;
        std::condition_variable never;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i) {
            std::unique_lock<std::mutex> guard(lock);
            never.wait_for(guard, std::chrono::milliseconds(pauseMs));
        }
        std::printf("pause alone: %.2f ms above %d ms per wait on this machine\n",
                    (timer.nsecsElapsed() / 1e6 - 5.0 * pauseMs) / 5.0, pauseMs);
    }
    env->SetAbort(true);
    transport->Terminate();
    transport->WaitFor();
    device.SetExTransp(nullptr);
    return ok ? 0 : 1;
}
