// Site benchmark (run by hand; build in Release for meaningful figures):
//   bench_site [--panels N] [--no-store]
//
// Lays out a program folder with a site of N panels (default 100): the realistic panel
// description of the device model benchmark, and a scheme as the editor writes it, with a site
// plan for the main zone and per panel one building zone with its own plan picture embedded
// (768 x 512, 1.5 MiB decoded), four floor zones and 52 sensors and modules bound to the panel's
// entities. The workstation's event store records the events (unless --no-store). Each start then
// runs in a process of its own, as a program would:
//  - where the memory goes: the scheme document, the site model, the panel links with their
//    device models and transports, the item links;
//  - first start, panels unreachable (nothing listens on their port): time to load the scheme and
//    show the main map in a map frame, resident memory, the time to show each building once and
//    the memory afterwards, and the time to close;
//  - next start (the pictures' copies now exist): load, memory, the longest stretch of the main
//    thread in the burst of OFFLINE events that follows, close;
//  - panels silent (the panel simulator accepts and never answers): the burst of connection
//    events as all N panels connect, measured as the longest time the main thread's event loop
//    did not get to a 1 ms timer, then a read pass of every panel left hanging and the time to
//    close.
// Targets for 100 panels: load under 1 s, under 200 MiB, close under 0.5 s with every panel
// silent, no stretch of the main thread above 100 ms during the burst.

#include "BenchDescription.h"
#include "ResourceFiles.h"
#include "SchemeFormat.h"
#include "TDeviceItem.h"
#include "TDeviceItemLinks.h"
#include "TDeviceList.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TServItemLinks.h"
#include "TSiteSoundOutput.h"
#include "TZoneItem.h"
#include "Tdm.h"
#include "TdmEventRecorder.h"
#include "TdmSetup.h"
#include "TmapFrame.h"
#include "uUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

const char* const Usage =
    "usage: bench_site [--panels N] [--no-store] [--folder DIR]\n"
    "  --panels N         panels of the site, 1 to 1000 (default 100)\n"
    "  --no-store         record no events (default: the workstation's event store)\n"
    "  --folder DIR       lay the program folder out in DIR (an empty or new folder) and keep it\n"
    "  --phase NAME       run only one start (breakdown, first, next or silent) in the program\n"
    "                     folder TAVO_PROGRAM_DIR names, as laid out before with --folder\n"
    "  --help             this text\n";

constexpr int Floors = 4;
constexpr int SensorsPerFloor = 10;
constexpr int ModulesPerFloor = 3;
constexpr int PlanWidth = 768;
constexpr int PlanHeight = 512;

double mib(long KiB) {
    return KiB / 1024.0;
}

bool writeFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
}

QByteArray png(const QImage& Image) {
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "PNG");
    return Bytes;
}

// A floor plan: outer walls, rooms along a corridor with doors and names, desks in the rooms; a
// little different for every building.
QImage plan(int Seed, int W, int H) {
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(QColor(250, 250, 244));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 6));
    p.drawRect(20, 20, W - 40, H - 40);
    const int rooms = 4 + Seed % 5;
    const int corridor = H * 3 / 5;
    const double roomW = (W - 40.0) / rooms;
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    for (int r = 0; r < rooms; ++r) {
        const double x = 20 + r * roomW;
        p.setPen(QPen(QColor(90, 90, 90), 3));
        if (r > 0)
            p.drawLine(QPointF(x, 20), QPointF(x, corridor));
        p.setPen(QPen(QColor(180, 120, 60), 2));
        p.drawArc(QRectF(x + roomW / 2 - 15, corridor - 15, 30, 30), 0, 180 * 16);
        p.setPen(QColor(140, 140, 160));
        for (int d = 0; d < 4; ++d)
            p.drawRect(
                QRectF(x + 12 + (d % 2) * roomW / 2, 40 + (d / 2) * (corridor - 80) / 2, roomW / 3, 24));
        p.setPen(QColor(100, 100, 100));
        p.drawText(QRectF(x, 24, roomW, 16), Qt::AlignCenter,
                   QStringLiteral("%1.%2").arg(Seed + 1).arg(r + 1));
    }
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.drawLine(20, corridor, W - 20, corridor);
    p.setPen(QColor(130, 130, 130));
    p.drawText(QRect(20, corridor, W - 40, H - corridor - 20), Qt::AlignCenter,
               QStringLiteral("Building %1 - corridor and stairs").arg(Seed + 1));
    p.end();
    return image;
}

// A state picture: a coloured dot on white (white is the transparent colour).
QByteArray statePicture(const QColor& Colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(Colour);
    p.setPen(Colour.darker(150));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.end();
    return png(image);
}

// A short wave image (8 kHz, 8 bits, mono, 0.1 s of silence).
QByteArray wave() {
    const quint32 samples = 800;
    QByteArray w;
    auto u32 = [&w](quint32 v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&w](quint16 v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    w += "RIFF";
    u32(36 + samples);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(samples);
    w += QByteArray(samples, '\x80');
    return w;
}

QString panelKey(int Panel) {
    return QStringLiteral("{0B0E0000-0000-4000-8000-%1}").arg(Panel, 12, 10, QLatin1Char('0'));
}

QString square(double L, double T, double R, double B) {
    return QStringLiteral(
               "<place><point X=\"%1\" Y=\"%2\"/><point X=\"%3\" Y=\"%2\"/><point X=\"%3\" Y=\"%4\"/>"
               "<point X=\"%1\" Y=\"%4\"/></place>")
        .arg(qRound(L))
        .arg(qRound(T))
        .arg(qRound(R))
        .arg(qRound(B));
}

// The scheme of the site, every panel at 127.0.0.1:Port. Plans: the embedded text of each
// building's plan picture.
QByteArray scheme(int Panels, int Port, const QString& SitePlan, const QList<QString>& Plans) {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects>\n<devices>\n");
    for (int p = 0; p < Panels; ++p)
        x += QStringLiteral("<device path=\"%1\" name=\"Panel %2\" ipaddr=\"127.0.0.1\" spyport=\"%3\" "
                            "spyconfig=\"panel.xml\" devport=\"7000\" devconfig=\"panel.xml\"/>\n")
                 .arg(panelKey(p))
                 .arg(p + 1)
                 .arg(Port);
    x += QStringLiteral("</devices>\n<stateImages><SENSOR/><MODULE/></stateImages>\n");
    x += QStringLiteral("<zone name=\"Site\" image=\"site.png\"><image>%1</image>\n<zones>\n").arg(SitePlan);
    const int columns = 10;
    const int rows = (Panels + columns - 1) / columns;
    for (int p = 0; p < Panels; ++p) {
        const double w = 100.0 / columns, h = 100.0 / rows;
        const double l = (p % columns) * w, t = (p / columns) * h;
        x += QStringLiteral("<zone name=\"Building %1\" image=\"plan-%1.png\" path=\"%2:ZONE:0\">")
                 .arg(p + 1)
                 .arg(panelKey(p));
        x += square(l + 1, t + 1, l + w - 1, t + h - 1);
        x += QStringLiteral("<image>%1</image>\n<zones>\n").arg(Plans[p]);
        for (int f = 0; f < Floors; ++f) {
            x += QStringLiteral("<zone name=\"Floor %1\" path=\"%2:ZONE:%1\">").arg(f + 1).arg(panelKey(p));
            x += square(5 + f * 23, 5, 5 + f * 23 + 20, 60);
            x += QStringLiteral("<sensors>\n");
            for (int s = 0; s < SensorsPerFloor + ModulesPerFloor; ++s) {
                const bool module = s >= SensorsPerFloor;
                const int index = module ? s - SensorsPerFloor : s;
                const double sl = 6 + f * 23 + (s % 4) * 5, st = 8 + (s / 4) * 12;
                x += QStringLiteral("<sensor name=\"%1 %2.%3\" type=\"%4\" path=\"%5:LOOP%2.%4:%3\">"
                                    "<place left=\"%6\" top=\"%7\" right=\"%8\" bottom=\"%9\"/>"
                                    "<attached_text/></sensor>\n")
                         .arg(module ? QStringLiteral("Module") : QStringLiteral("Detector"))
                         .arg(f + 1)
                         .arg(index)
                         .arg(module ? QStringLiteral("MODULE") : QStringLiteral("SENSOR"))
                         .arg(panelKey(p))
                         .arg(sl)
                         .arg(st)
                         .arg(sl + 4)
                         .arg(st + 4);
            }
            x += QStringLiteral("</sensors></zone>\n");
        }
        x += QStringLiteral("</zones></zone>\n");
    }
    x += QStringLiteral("</zones>\n</zone>\n</objects>\n");
    return x.toUtf8();
}

// The longest time the main thread's event loop did not get to a 1 ms timer while it runs, and
// how much of that stretch the main thread spent running (the rest is the machine's other work).
class TStretchMeter {
public:
    TStretchMeter() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (now - FLastNs > FLongestNs) {
                FLongestNs = now - FLastNs;
                FLongestCpuNs = cpu - FLastCpuNs;
            }
            FLastNs = now;
            FLastCpuNs = cpu;
        });
    }
    void Start() {
        FLongestNs = FLongestCpuNs = 0;
        FClock.start();
        FLastNs = 0;
        FLastCpuNs = threadCpuNs();
        FTimer.start();
    }
    // "X ms (Y ms of it running)"
    QByteArray Stop() {
        FTimer.stop();
        return QByteArray::number(FLongestNs / 1e6, 'f', 1) + " ms (" +
               QByteArray::number(FLongestCpuNs / 1e6, 'f', 1) + " ms of it running)";
    }

private:
    static qint64 threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastNs = 0, FLastCpuNs = 0;
    qint64 FLongestNs = 0, FLongestCpuNs = 0;
};

// Runs the event loop until Done holds or TimeoutMs have passed; true when it held.
bool runUntil(const std::function<bool()>& Done, int TimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

int connectedPanels(TLinkContext& Links) {
    int n = 0;
    for (int i = 0; i < Links.DeviceItemLinks()->Count(); ++i)
        if (const auto transport = Links.DeviceItemLinks()->GetItem(i)->Transport())
            n += transport->IsOnline() == csConnected;
    return n;
}

struct TLoad {
    double LoadMs = 0;
    long RssKiB = 0;
    long BeforeKiB = 0; // the program with its windows and store, before the scheme
};

// Loads the scheme into Links and shows the main map in Frame; the time includes the first paint.
bool load(TLinkContext& Links, TmapFrame& Frame, TLoad& Result) {
    Result.BeforeKiB = BenchResidentKiB();
    QElapsedTimer clock;
    clock.start();
    TMainComponent* main = Links.LoadSchemaFile();
    if (!main) {
        std::fprintf(stderr, "bench_site: the scheme did not load: %s\n", qPrintable(Links.LastError()));
        return false;
    }
    main->SetMapImage(Frame.MapImage());
    QCoreApplication::processEvents();
    Result.LoadMs = clock.nsecsElapsed() / 1e6;
    Result.RssKiB = BenchResidentKiB();
    return true;
}

// The same for a start with the panels unreachable, with its figures printed.
bool loadAndReport(TLinkContext& Links, TmapFrame& Frame, const char* Start, TLoad& Result) {
    if (!load(Links, Frame, Result))
        return false;
    std::printf("%s, panels unreachable: load %.0f ms, %.1f MiB resident, %.1f MiB of it before loading "
                "(targets: under 1000 ms and 200 MiB)\n",
                Start, Result.LoadMs, mib(Result.RssKiB), mib(Result.BeforeKiB));
    return true;
}

double closeMs(TLinkContext& Links) {
    QElapsedTimer clock;
    clock.start();
    Links.CloseSchema();
    return clock.nsecsElapsed() / 1e6;
}

// Shows every building's plan in turn (as an alarm in each would); the longest and mean time.
void visitBuildings(TMainComponent* Main, TmapFrame& Frame, double* LongestMs, double* MeanMs) {
    QElapsedTimer clock;
    double longest = 0, total = 0;
    const QList<TZoneItem*> buildings = Main->MainZone()->Zones();
    for (TZoneItem* building : buildings) {
        clock.start();
        Main->MainZone()->SwitchToZone(building, false);
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        total += ms;
    }
    Main->MainZone()->ShowItem();
    QCoreApplication::processEvents();
    Frame.MapImage()->Invalidate();
    *LongestMs = longest;
    *MeanMs = buildings.isEmpty() ? 0 : total / buildings.size();
}

// Everything one start needs: the program folder's event store, the dispatcher, the map frame.
struct TStart {
    std::unique_ptr<Tdm> Store;
    std::unique_ptr<TdmEventRecorder> Recorder;
    TQtMainThreadDispatcher Dispatcher;
    TLinkEnv Env;
    std::unique_ptr<TmapFrame> Frame;

    bool Open(bool WithStore) {
        if (WithStore) {
            Store = std::make_unique<Tdm>();
            if (!Store->Active()) {
                std::fprintf(stderr, "bench_site: the event store did not open\n");
                return false;
            }
            Recorder = std::make_unique<TdmEventRecorder>(*Store);
        }
        Env.Dispatcher = &Dispatcher;
        Env.Recorder = Recorder.get();
        // The program's windows have laid out their texts before the scheme loads.
        Frame = std::make_unique<TmapFrame>(nullptr);
        Frame->resize(1000, 700);
        Frame->show();
        QFontMetrics(Frame->font()).horizontalAdvance(QStringLiteral("Building"));
        QCoreApplication::processEvents();
        return true;
    }
    ~TStart() {
        // The scheme is closed by each phase; the frame goes before the store.
        Frame.reset();
    }
};

std::unique_ptr<TLinkContext> makeLinks(TStart& Start) {
    auto links = std::make_unique<TLinkContext>(Start.Env);
    links->SetSoundFactory([] { return std::make_unique<TSilentSoundOutput>(); });
    return links;
}

// Where the memory of a loaded site goes, step by step as the loader builds it.
int phaseBreakdown(TStart& Start, const QString& SchemeFile) {
    long before = BenchResidentKiB();
    QElapsedTimer clock;
    clock.start();
    auto step = [&before, &clock](const char* What) {
        const long now = BenchResidentKiB();
        std::printf("memory: %-52s %7.1f MiB, %6.0f ms\n", What, mib(now - before),
                    clock.nsecsElapsed() / 1e6);
        before = now;
        clock.start();
    };
    QFile f(SchemeFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = f.readAll();
    f.close();
    clock.start();
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                          pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration))
        return 1;
    step("scheme document");
    auto model =
        std::make_unique<TMainComponent>(doc->document_element(), std::make_unique<TSilentSoundOutput>());
    step("site model (zones, sensors, state pictures, sounds)");
    auto panels = std::make_unique<TDeviceItemLinks>(model->DeviceItems(), Start.Env);
    step("panel links (device models, transports)");
    auto items = std::make_unique<TServItemLinks>(panels.get());
    std::function<void(TZoneItem*)> link = [&](TZoneItem* Zone) {
        items->AddItemLink(Zone);
        for (TServeItem* sensor : Zone->Sensors())
            items->AddItemLink(sensor);
        for (TZoneItem* sub : Zone->Zones())
            link(sub);
    };
    link(model->MainZone());
    step("item links");
    model->SetMapImage(Start.Frame->MapImage());
    QCoreApplication::processEvents();
    step("main map shown");
    panels->StopThreads();
    model.reset();
    items.reset();
    panels.reset();
    return 0;
}

int phaseFirst(TStart& Start) {
    auto links = makeLinks(Start);
    TLoad first;
    if (!loadAndReport(*links, *Start.Frame, "first start", first))
        return 1;
    double longest = 0, mean = 0;
    TMainComponent* main = links->MainComponent();
    visitBuildings(main, *Start.Frame, &longest, &mean);
    std::printf(
        "first start: every building shown once (its plan written out and converted): %.1f ms each on "
        "average, %.1f ms at most; %.1f MiB resident, %d plans (%.1f MiB) in the cache\n",
        mean, longest, mib(BenchResidentKiB()), main->Context().MapPictures.Count(),
        main->Context().MapPictures.Bytes() / 1048576.0);
    visitBuildings(main, *Start.Frame, &longest, &mean);
    std::printf("first start: every building shown again: %.1f ms each on average, %.1f ms at most\n", mean,
                longest);
    std::printf("first start: close %.0f ms (target under 500 ms)\n", closeMs(*links));
    return 0;
}

int phaseNext(TStart& Start) {
    auto links = makeLinks(Start);
    TLoad next;
    if (!loadAndReport(*links, *Start.Frame, "next start", next))
        return 1;
    // The first probes fail at once: a burst of connection events (OFFLINE) follows the load.
    TStretchMeter meter;
    meter.Start();
    runUntil([] { return false; }, 1500);
    std::printf("next start: longest stretch of the main thread in the burst of OFFLINE events: %s "
                "(target under 100 ms)\n",
                meter.Stop().constData());
    std::printf("next start: close %.0f ms (target under 500 ms)\n", closeMs(*links));
    return 0;
}

int phaseSilent(TStart& Start, int Panels, const QString& SchemeFile) {
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(BenchPanelDescription(), exchange, &error)) {
        std::fprintf(stderr, "bench_site: simulator: %s\n", qPrintable(error));
        return 1;
    }
    TPanelSimulator sim(exchange);
    sim.SetFault(TPanelSimFault::Silence);
    QFile f(SchemeFile);
    if (!sim.Start() || !f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_site: the simulator cannot listen\n");
        return 1;
    }
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    text.replace(QRegularExpression(QStringLiteral("spyport=\"\\d+\"")),
                 QStringLiteral("spyport=\"%1\"").arg(sim.Port()));
    if (!writeFile(SchemeFile, text.toUtf8()))
        return 1;
    auto links = makeLinks(Start);
    TLoad silent;
    if (!load(*links, *Start.Frame, silent))
        return 1;
    // The panels' first probes reach them while the scheme loads; their hand-overs wait for the main
    // thread and come as one burst of connection events once it is free.
    TStretchMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    const bool all = runUntil([&] { return connectedPanels(*links) == Panels; }, 30000);
    const double burstMs = clock.nsecsElapsed() / 1e6;
    runUntil([] { return false; }, 200);
    std::printf(
        "silent panels: load %.0f ms; %d of %d panels connected %.0f ms after loading; longest stretch "
        "of the main thread in the connection burst: %s (target under 100 ms)\n",
        silent.LoadMs, connectedPanels(*links), Panels, burstMs, meter.Stop().constData());
    if (!all)
        std::printf("silent panels: NOT all panels connected within 30 s\n");
    // Every panel's read pass starts and waits for an answer that never comes.
    meter.Start();
    links->DeviceItemLinks()->ReadDevicesLinksEntities();
    runUntil([&] { return sim.ReadCount() >= Panels; }, 10000);
    runUntil([] { return false; }, 300);
    std::printf(
        "silent panels: %d reads waiting for an answer; longest stretch of the main thread while they "
        "started: %s\n",
        sim.ReadCount(), meter.Stop().constData());
    std::printf("silent panels: close %.0f ms with every read pass waiting (target under 500 ms)\n",
                closeMs(*links));
    sim.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int panels = 100;
    bool withStore = true;
    QByteArray phase; // a start of its own, run by the benchmark itself
    QString keptFolder;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--no-store") {
            withStore = false;
        } else if (arg == "--phase" && i + 1 < argc) {
            phase = argv[++i];
            if (phase != "breakdown" && phase != "first" && phase != "next" && phase != "silent") {
                std::fprintf(stderr, "bench_site: unknown start \"%s\"\n%s", phase.constData(), Usage);
                return 2;
            }
        } else if (arg == "--folder" && i + 1 < argc) {
            keptFolder = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--panels" && i + 1 < argc) {
            bool ok = false;
            panels = QByteArray(argv[++i]).toInt(&ok);
            if (!ok || panels < 1 || panels > 1000) {
                std::fprintf(stderr, "bench_site: --panels takes a number from 1 to 1000, not \"%s\"\n%s",
                             argv[i], Usage);
                return 2;
            }
        } else {
            std::fprintf(stderr, "bench_site: unknown argument \"%s\"\n%s", argv[i], Usage);
            return 2;
        }
    }
    QApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;

    if (!phase.isEmpty()) {
        const QString schemeFile = GetProgramFolder() + QStringLiteral("scheme/mapobjects.xml");
        TStart start;
        if (!start.Open(withStore))
            return 1;
        if (phase == "breakdown")
            return phaseBreakdown(start, schemeFile);
        if (phase == "first")
            return phaseFirst(start);
        if (phase == "next")
            return phaseNext(start);
        return phaseSilent(start, panels, schemeFile);
    }

    QTemporaryDir temporary;
    if (keptFolder.isEmpty() && !temporary.isValid())
        return 1;
    const QString folder = keptFolder.isEmpty() ? temporary.path() : QDir(keptFolder).absolutePath();
    if (!keptFolder.isEmpty() &&
        (!QDir().mkpath(folder) || !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))) {
        std::fprintf(stderr, "bench_site: %s is not an empty folder\n%s", qPrintable(folder), Usage);
        return 2;
    }
    const QString root = folder + u'/';
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder));

    // The program folder.
    QElapsedTimer clock;
    clock.start();
    bool ok = writeFile(root + QStringLiteral("common.ini"),
                        "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n") &&
              writeFile(root + QStringLiteral("config/panel.xml"), BenchPanelDescription());
    const struct {
        const char* Name;
        QColor Colour;
    } states[] = {{"DEFAULT", QColor(40, 150, 60)}, {"SENSOR", QColor(40, 90, 200)},
                  {"MODULE", QColor(120, 60, 160)}, {"ALARM", QColor(220, 20, 20)},
                  {"WARNING", QColor(240, 190, 0)}, {"ERROR", QColor(200, 120, 0)}};
    for (const auto& s : states)
        ok = ok && writeFile(root + QStringLiteral("images/SENSORS/%1.png").arg(QLatin1String(s.Name)),
                             statePicture(s.Colour));
    for (const char* s : {"ALARM", "ERROR", "WARNING"})
        ok = ok && writeFile(root + QStringLiteral("sounds/%1.wav").arg(QLatin1String(s)), wave());
    const QString sitePlan = EncodeEmbeddedBytes(png(plan(999, 1024, 768)));
    QList<QString> plans;
    qint64 planBytes = 0;
    for (int p = 0; p < panels; ++p) {
        const QByteArray bytes = png(plan(p, PlanWidth, PlanHeight));
        planBytes += bytes.size();
        plans << EncodeEmbeddedBytes(bytes);
    }
    // Nothing listens on the port the panels are given: they are unreachable.
    int closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const QByteArray schemeText = scheme(panels, closedPort, sitePlan, plans);
    ok = ok && writeFile(root + QStringLiteral("scheme/mapobjects.xml"), schemeText);
    if (!ok) {
        std::fprintf(stderr, "bench_site: cannot lay out the program folder in %s\n", qPrintable(root));
        return 1;
    }
    std::printf(
        "site: %d panels, %d floors and %d sensors and modules each, %d x %d plans (%.1f KiB PNG each, "
        "%.1f MiB decoded), scheme %.1f MiB, laid out in %.1f s\n",
        panels, Floors, Floors * (SensorsPerFloor + ModulesPerFloor), PlanWidth, PlanHeight,
        planBytes / 1024.0 / panels, PlanWidth * PlanHeight * 4 / 1048576.0, schemeText.size() / 1048576.0,
        clock.elapsed() / 1000.0);
    if (withStore) {
        QString error;
        if (!CreateStoreDatabase(root + QStringLiteral("database/tavomon.db"), QStringLiteral("admin"),
                                 QStringLiteral("admin"), crypto_pwhash_OPSLIMIT_MIN,
                                 crypto_pwhash_MEMLIMIT_MIN, &error)) {
            std::fprintf(stderr, "bench_site: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("events: %s; machine: %d processors\n",
                withStore ? "recorded in the event store" : "not recorded (--no-store)",
                QThread::idealThreadCount());
    std::fflush(stdout);

    // Each start in a process of its own.
    int failed = 0;
    for (const char* name : {"breakdown", "first", "next", "silent"}) {
        QStringList args{QStringLiteral("--phase"), QLatin1String(name), QStringLiteral("--panels"),
                         QString::number(panels)};
        if (!withStore)
            args << QStringLiteral("--no-store");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            std::fprintf(stderr, "bench_site: the %s start failed\n", name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
