// Device model benchmark (run by hand; build in Release for meaningful figures):
//   bench_devicemodel [--panels N] [--pause MS]
// 1. Builds the device models of N panels (default 100) from a realistic description (zones, the
//    panel, four loops of sensors and modules, about 127 entities a list), each from its own parsed
//    document as the panel links do, and prints time and resident memory per panel model.
// 2. Runs one full read pass of one model through a real transport against the simulated panel
//    on loopback, values handed to the main thread, and prints the time above the stated pauses
//    and waits per exchange.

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
#include <unistd.h>

namespace {

constexpr int ListItems = 127;
constexpr int ItemSize = 8;

QByteArray description() {
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?>
<TAVO_PANEL>
<EXCHANGE TYPE="TAVOCFG"><READ DATAOFFSET="2" ADDRLEN="4" COUNTLEN="4">$5244</READ><WRITE ADDRLEN="4" COUNTLEN="4">$5744</WRITE></EXCHANGE>
<TYPES>
<STATE TYPE="VALUE" BYTESIZE="1">
<V0 NAME="Normal" TYPE="NORMAL" CONFIRMATION="false">0</V0><V1 NAME="Fire" TYPE="ALARM">1</V1>
<V2 NAME="Pre-alarm" TYPE="WARNING">2</V2><V3 NAME="Fault" TYPE="ERROR">3</V3><V4 NAME="Disabled" TYPE="INFO">4</V4>
<V5 NAME="Test" TYPE="INFO">5</V5><V6 NAME="Dirty" TYPE="WARNING">6</V6><V7 NAME="Missing" TYPE="ERROR">7</V7>
</STATE>
<KIND TYPE="VALUE" BYTESIZE="1">
<K0 NAME="None">0</K0><K1 NAME="Optical">1</K1><K2 NAME="Heat">2</K2><K3 NAME="Multi">3</K3><K4 NAME="Call point">4</K4>
<K5 NAME="Sounder">5</K5><K6 NAME="Input">6</K6><K7 NAME="Output">7</K7><K8 NAME="Relay">8</K8><K9 NAME="Isolator">9</K9>
</KIND>
<NUMBER TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>
<LEVEL TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT" SUFFIX=" %"/>
<ONOFF TYPE="VALUE" BYTESIZE="1"><OFF NAME="Off" TYPE="NORMAL" CONFIRMATION="false">0</OFF><ON NAME="On" TYPE="WARNING">1</ON></ONOFF>
<BITS TYPE="FLAGS">
<FLAG BIT="0" TYPE="ONOFF" NAME="DISABLED"/><FLAG BIT="1" TYPE="ONOFF" NAME="TEST"/><FLAG BIT="2" TYPE="ONOFF" NAME="LED"/>
<FLAG BIT="3" TYPE="ONOFF" NAME="ISOLATED"/><FLAG BIT="7" TYPE="ONOFF" NAME="NEW"/>
</BITS>
<RAW TYPE="VALUE" BYTESIZE="2"/>
</TYPES>
<COMPONENTS>
<DEVICE><STATE TYPE="STATE"/><TYPE TYPE="KIND"/><ZONE TYPE="NUMBER"/><FLAGS TYPE="BITS"/><LEVEL TYPE="LEVEL"/><SPARE TYPE="RAW"/></DEVICE>
<ZONE><STATE TYPE="STATE"/><TYPE TYPE="KIND"/><NUMBER TYPE="NUMBER"/><FLAGS TYPE="BITS"/><LEVEL TYPE="LEVEL"/><SPARE TYPE="RAW"/></ZONE>
<PANEL><STATE TYPE="STATE"/><FLAGS TYPE="BITS"/></PANEL>
</COMPONENTS>
<ENTITIES>
)";
    x += QStringLiteral("<ZONE BASE=\"$1000\" ITEMS=\"%1\" LENGTH=\"%2\" SHIFT=\"%2\" COMPONENT=\"ZONE\"/>\n")
             .arg(ListItems)
             .arg(ItemSize)
             .toUtf8();
    x += "<PANEL BASE=\"$0F00\" LENGTH=\"2\" SHIFT=\"2\" COMPONENT=\"PANEL\"/>\n";
    for (int loop = 1; loop <= 4; ++loop) {
        x += QStringLiteral("<LOOP%1>").arg(loop).toUtf8();
        for (int kind = 0; kind < 2; ++kind)
            x += QStringLiteral(
                     "<%1 BASE=\"%2\" ITEMS=\"%3\" LENGTH=\"%4\" SHIFT=\"%4\" COMPONENT=\"DEVICE\"/>")
                     .arg(kind == 0 ? QStringLiteral("SENSOR") : QStringLiteral("MODULE"))
                     .arg(0x2000 + (loop * 2 + kind) * 0x1000)
                     .arg(ListItems)
                     .arg(ItemSize)
                     .toUtf8();
        x += QStringLiteral("</LOOP%1>\n").arg(loop).toUtf8();
    }
    x += "</ENTITIES>\n<COMMANDS>\n";
    for (int loop = 1; loop <= 4; ++loop)
        x += QStringLiteral("<LOOP%1.SENSOR BASE=\"06%1\" LENGTH=\"4\" ITEMSHIFT=\"$10\"><DISABLE "
                            "ADMIN=\"true\" MASK=\"XXXXXXX0\">1</DISABLE>"
                            "<ENABLE MASK=\"XXXXXXX1\">2</ENABLE><TEST>3</TEST></LOOP%1.SENSOR>\n")
                 .arg(loop)
                 .toUtf8();
    x += "<DEVICE BASE=\"0500\" LENGTH=\"4\"><RESET ADMIN=\"true\">1</RESET><MUTE>2</MUTE><EVACUATE "
         "ADMIN=\"true\">3</EVACUATE></DEVICE>\n";
    x += "</COMMANDS>\n</TAVO_PANEL>\n";
    return x;
}

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace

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

    const QByteArray xml = description();
    std::printf("description: %lld bytes, lists of %d entities of %d bytes\n",
                static_cast<long long>(xml.size()), ListItems, ItemSize);

    // 1. Building the models.
    {
        std::vector<std::unique_ptr<TDeviceClass>> models;
        models.reserve(panels);
        const long before = residentKiB();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < panels; ++i)
            models.push_back(std::make_unique<TDeviceClass>(QStringLiteral("{PANEL-%1}").arg(i),
                                                            ParseDeviceDescription(xml)));
        const double ms = timer.nsecsElapsed() / 1e6;
        const long after = residentKiB();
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
