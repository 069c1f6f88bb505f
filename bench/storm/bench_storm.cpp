// Alarm-storm benchmark.
//
//   bench_storm [--items N] [--zones Z] [--pause MS] [--dir FOLDER] [--hold S]
//
// A site of N detectors (default 1,000) in Z zones (default 10) on one panel served by the
// in-process simulator; the workstation's main window, logged in, on the offscreen platform or a
// display. A first read pass reads the quiet panel; then every detector goes into fire and one
// read pass brings the storm: N alarms that need confirmation.
//
// Measured in one run on the same database file with the store's settings:
//  - storm: from the polling tick that starts the pass until all N events are recorded, shown as
//    notification panels and at the top of the event grid (every row fetched), and the event
//    loop has repainted the window and is idle;
//  - the main thread's processor time in the storm (what the storm would take on an idle
//    machine, but for the waits for the disk);
//  - floor: N plain single-row SQLite transactions (prepared inserts into EVENTS);
//  - the ratio storm / floor (target: at most 1.5);
//  - the longest gap between two ticks of a 10 ms timer on the main thread during the storm, up to
//    the idle point (target: under 50 ms).
// With --hold S another connection holds the database's write lock (BEGIN IMMEDIATE) from just
// before the storm for S seconds: the events wait in memory meanwhile and are written once the
// lock goes. The gap is then measured until every event is written, and also while the lock was
// held (target: under 50 ms, as for the storm itself).
// BENCH_STORM_DEBUG=1 adds where the main thread's time went (top-level events, window paints)
// and what ran in the longest gap.
// The panel's pause after an exchange is MS (default 0: the simulator answers at once).

#include "DemoSite.h"
#include "TDesktopFoundation.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEventGrid.h"
#include "TMBRWClass.h"
#include "TMainFrm.h"
#include "TNotifyPanel.h"
#include "TPaintPacer.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TSiteSoundOutput.h"
#include "TWorkstation.h"
#include "TdmSetup.h"
#include "uUtils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Where the main thread's time goes while the storm runs (top-level events only), when asked for.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* Receiver, QEvent* Event) override {
        if (Timing && Event->type() == QEvent::UpdateRequest && !InPaint) {
            // Window paints, also those made at once from inside other events.
            InPaint = true;
            QElapsedTimer t;
            t.start();
            const bool r = QApplication::notify(Receiver, Event);
            PaintNs += t.nsecsElapsed();
            ++Paints;
            InPaint = false;
            if (Depth > 0)
                return r;
            Spent[QStringLiteral("(window paints from the event loop)")] += t.nsecsElapsed();
            return r;
        }
        if (!Timing || Depth > 0)
            return QApplication::notify(Receiver, Event);
        ++Depth;
        // Taken before the event: a receiver may be gone after it.
        QString key = QString::fromLatin1(Receiver->metaObject()->className()) + u'/' +
                      QString::number(static_cast<int>(Event->type()));
        if (Receiver->parent())
            key += u'<' + QString::fromLatin1(Receiver->parent()->metaObject()->className());
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(Receiver, Event);
        const qint64 ns = t.nsecsElapsed();
        if (Trace.size() < 200000)
            Trace.push_back({Clock.nsecsElapsed() - ns, ns, key});
        Spent[key] += ns;
        ++Count[key];
        Longest[key] = std::max(Longest.value(key), ns);
        --Depth;
        return r;
    }
    bool Timing = false;
    int Depth = 0;
    QHash<QString, qint64> Spent;
    QHash<QString, int> Count;
    QHash<QString, qint64> Longest;
    // Top-level events: start (ns on Clock), length, what.
    struct TEntry {
        qint64 Start, Ns;
        QString What;
    };
    std::vector<TEntry> Trace;
    QElapsedTimer Clock;
    bool InPaint = false;
    int Paints = 0;
    qint64 PaintNs = 0;
};

const QString PanelKey = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Processor time of the calling thread.
qint64 MainThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool fail(const QString& Text) {
    std::fprintf(stderr, "bench_storm: %s\n", qPrintable(Text));
    return false;
}

QByteArray Description(int Items) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SITE_PANEL>\n"
                      "  <EXCHANGE TYPE=\"RTU\">\n"
                      "    <READ DATAOFFSET=\"3\" ADDRLEN=\"4\" COUNTLEN=\"4\">$0103</READ>\n"
                      "    <WRITE ADDRLEN=\"4\" COUNTLEN=\"4\">$0110</WRITE>\n"
                      "  </EXCHANGE>\n  <TYPES>\n"
                      "    <STATEVALUE TYPE=\"VALUE\" BYTESIZE=\"1\">\n"
                      "      <NORMAL NAME=\"Normal\" TYPE=\"NORMAL\" CONFIRMATION=\"false\">0</NORMAL>\n"
                      "      <FIRE NAME=\"Fire\" TYPE=\"ALARM\" CONFIRMATION=\"true\">1</FIRE>\n"
                      "    </STATEVALUE>\n"
                      "    <NUMBER TYPE=\"VALUE\" BYTESIZE=\"1\" DISPTYPE=\"INT\"/>\n"
                      "  </TYPES>\n  <COMPONENTS>\n"
                      "    <SENSOR><TYPE TYPE=\"NUMBER\"/><STATE TYPE=\"STATEVALUE\"/></SENSOR>\n"
                      "  </COMPONENTS>\n  <ENTITIES>\n    <LOOP1>\n"
                      "      <SENSOR BASE=\"$1000\" ITEMS=\"") +
           QByteArray::number(Items) +
           "\" LENGTH=\"2\" SHIFT=\"2\" COMPONENT=\"SENSOR\"/>\n"
           "    </LOOP1>\n  </ENTITIES>\n</SITE_PANEL>\n";
}

QByteArray Scheme(int Items, int Zones, int Port) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<site>\n  <devices>\n    <device path=\"" +
                     PanelKey.toUtf8() + "\" name=\"Panel A\" ipaddr=\"127.0.0.1\" spyport=\"" +
                     QByteArray::number(Port) +
                     "\" spyconfig=\"panel.xml\" devport=\"1\" devconfig=\"\"/>\n"
                     "  </devices>\n  <zone name=\"Building\" image=\"map.png\">\n    <zones>\n";
    const int perZone = (Items + Zones - 1) / Zones;
    for (int z = 0; z < Zones; ++z) {
        const int left = 2 + (z % 5) * 19, top = 5 + (z / 5) * 45;
        xml += "      <zone name=\"Zone " + QByteArray::number(z + 1) + "\">\n        <place>\n";
        for (const auto& [x, y] :
             {std::pair{left, top}, {left + 18, top}, {left + 18, top + 40}, {left, top + 40}})
            xml += "          <point X=\"" + QByteArray::number(x) + "\" Y=\"" + QByteArray::number(y) +
                   "\"/>\n";
        xml += "        </place>\n        <sensors>\n";
        for (int i = z * perZone; i < std::min(Items, (z + 1) * perZone); ++i) {
            const int k = i - z * perZone;
            const double x = left + 1 + (k % 10) * 1.7, y = top + 1 + (k / 10) * 3.8;
            xml += "          <sensor name=\"Detector " + QByteArray::number(i + 1) +
                   "\" type=\"SENSOR\" path=\"" + PanelKey.toUtf8() +
                   ":LOOP1.SENSOR:" + QByteArray::number(i) + "\"><place left=\"" + QByteArray::number(x) +
                   "\" top=\"" + QByteArray::number(y) + "\" right=\"" + QByteArray::number(x + 1.5) +
                   "\" bottom=\"" + QByteArray::number(y + 3) + "\"/></sensor>\n";
        }
        xml += "        </sensors>\n      </zone>\n";
    }
    return xml + "    </zones>\n  </zone>\n</site>\n";
}

// Two bytes a detector (read in blocks): its type and its state.
QByteArray Memory(int Items, bool Fire) {
    QByteArray m;
    for (int i = 0; i < Items; ++i) {
        m.append('\x01');
        m.append(Fire ? '\x01' : '\x00');
    }
    return m;
}

int Events(Tdm& Store) {
    QSqlQuery q(Store.Database());
    return q.exec(QStringLiteral("select count(*) from EVENTS")) && q.next() ? q.value(0).toInt() : -1;
}

// N plain single-row transactions on the file, with the store's connection settings.
double FloorMs(const QString& Path, int N) {
    QString error;
    double ms = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(Path);
        if (!db.open() || !ApplyStoreSettings(db, &error)) {
            fail(QStringLiteral("floor: ") + error);
            return -1;
        }
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("INSERT INTO EVENTS (EVENT_TIME, DEVICE, ZONEID, ZONE, LOOPID, ITEMTYPE, ITEMID, "
                           "ITEM, ITEMKEY, STATETYPE, STATE) VALUES (?, 'Panel A', ?, 'Zone', 0, 'SENSOR "
                           "[STATE]', ?, 'Detector', ?, 'ALARM', 'Fire')"));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < N; ++i) {
            db.transaction();
            q.bindValue(0, Tdm::FormatTime(QDateTime::currentDateTime()));
            q.bindValue(1, i % 10 + 1);
            q.bindValue(2, i + 1);
            q.bindValue(3, PanelKey + QStringLiteral(":LOOP1.SENSOR:%1").arg(i));
            if (!q.exec() || !db.commit()) {
                fail(q.lastError().text());
                return -1;
            }
        }
        ms = clock.nsecsElapsed() / 1e6;
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    return ms;
}

struct TResult {
    double StormMs = -1, StormCpuMs = -1, ReadPassMs = -1, QuietPassMs = -1, FloorMs = -1, FloorBeforeMs = -1,
           FloorAfterMs = -1, LongestGapMs = -1;
    int Panels = 0, Events = 0, GridRows = 0;
    // With a lock held: the longest gap while it was held, the events that waited when it went,
    // and the time from its end until the last of them was written.
    double HeldGapMs = -1, WrittenAfterLockMs = -1;
    int WaitingAtRelease = 0;
};

// Another connection that holds the database's write lock while it lives or until Release.
class TLockHolder {
public:
    explicit TLockHolder(const QString& Path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(Path);
        FHeld = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~TLockHolder() {
        Release();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    bool Held() const { return FHeld; }
    void Release() {
        if (!FHeld)
            return;
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("holder"), false);
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
        FHeld = false;
    }

private:
    bool FHeld = false;
};

bool Storm(TMainFrm& Window, Tdm& Store, TPanelSimulator& Sim, int Items, const QString& DbPath, int HoldS,
           TResult& R) {
    TDeviceItemLink* panel = ShowWithFirstPanelOnline(Window, "bench_storm");
    if (!panel)
        return false;
    auto pass = [&] {
        Window.Polling()->Tick();
        return WaitHandlingEvents(
            [&] { return !panel->ReadThreadRunning() && Window.ValueEvents()->Pending() == 0; }, 600000);
    };
    if (!pass())
        return fail(QStringLiteral("the first read pass did not end"));
    WaitHandlingEvents([] { return false; }, 300);
    // A pass in which nothing changes: what reading the panel costs without any handling.
    QElapsedTimer quietClock;
    quietClock.start();
    if (!pass())
        return fail(QStringLiteral("the quiet read pass did not end"));
    R.QuietPassMs = quietClock.nsecsElapsed() / 1e6;
    WaitHandlingEvents([] { return false; }, 300);
    // The floor is taken before and after the storm (the machine's load changes meanwhile).
    const double floorBefore = FloorMs(DbPath, Items);
    const int before = Events(Store);

    // The storm.
    std::unique_ptr<TLockHolder> lock;
    QElapsedTimer lockClock;
    if (HoldS > 0) {
        lock = std::make_unique<TLockHolder>(DbPath);
        if (!lock->Held())
            return fail(QStringLiteral("another connection cannot take the write lock"));
        lockClock.start();
    }
    QElapsedTimer releasedClock;
    Sim.SetMemory(0x1000, Memory(Items, true));
    QElapsedTimer gapClock;
    qint64 longestGap = 0;
    qint64 heldGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    qint64 gapEnd = 0; // the longest gap's end on the application's clock (debug)
    auto* timedApp = static_cast<TTimedApplication*>(QCoreApplication::instance());
    timedApp->Clock.start();
    qint64 heldGapEnd = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = gapClock.restart();
        if (lock && lock->Held() && gap > heldGap) {
            heldGap = gap;
            heldGapEnd = timedApp->Clock.nsecsElapsed();
        }
        if (gap > longestGap) {
            longestGap = gap;
            gapEnd = timedApp->Clock.nsecsElapsed();
        }
    });
    QElapsedTimer clock;
    clock.start();
    gapClock.start();
    const qint64 cpuBefore = MainThreadCpuNs();
    ticker.start();
    auto* app = static_cast<TTimedApplication*>(QCoreApplication::instance());
    if (qEnvironmentVariableIsSet("BENCH_STORM_NOGRID"))
        Window.dbgLogData()->SetEvents(nullptr);
    app->Timing = qEnvironmentVariableIsSet("BENCH_STORM_DEBUG");
    Window.Polling()->Tick();
    QAbstractItemModel* grid = Window.dbgLogData()->model();
    const bool done = WaitHandlingEvents(
        [&] {
            if (lock && lock->Held() && lockClock.elapsed() >= HoldS * 1000LL) {
                R.WaitingAtRelease = Store.WaitingEvents();
                lock->Release();
                releasedClock.start();
            }
            if (panel->ReadThreadRunning())
                return false;
            if (R.ReadPassMs < 0)
                R.ReadPassMs = clock.nsecsElapsed() / 1e6;
            if (lock && (lock->Held() || Store.WaitingEvents() > 0))
                return false;
            if (lock && R.WrittenAfterLockMs < 0)
                R.WrittenAfterLockMs = releasedClock.nsecsElapsed() / 1e6;
            return Window.ValueEvents()->Pending() == 0 && !Window.PaintPacer()->PaintPending();
        },
        600000 + HoldS * 1000);
    if (!done)
        return fail(QStringLiteral("the storm did not end"));
    // The gap is the event loop's: the rows read below are this program's check, in one go (a
    // grid reads the rows it shows, a batch at a time).
    ticker.stop();
    while (grid->canFetchMore(QModelIndex()))
        grid->fetchMore(QModelIndex());
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    R.StormMs = clock.nsecsElapsed() / 1e6;
    R.StormCpuMs = (MainThreadCpuNs() - cpuBefore) / 1e6;
    if (app->Timing) {
        app->Timing = false;
        QList<QPair<qint64, QString>> spent;
        for (auto it = app->Spent.cbegin(); it != app->Spent.cend(); ++it)
            spent << qMakePair(it.value(), it.key());
        std::sort(spent.begin(), spent.end(), std::greater<>());
        std::printf("  %8.1f ms %5dx  window paints (wherever they were made)\n", app->PaintNs / 1e6,
                    app->Paints);
        // What ran in the longest gap (and in the longest while the lock was held).
        auto inGap = [&](const char* What, qint64 Gap, qint64 End) {
            const qint64 start = End - Gap * 1000000;
            std::printf("  in the longest gap%s (%lld ms):\n", What, static_cast<long long>(Gap));
            for (const auto& e : app->Trace)
                if (e.Start + e.Ns > start && e.Start < End && e.Ns > 500000)
                    std::printf("    at %6.1f ms %6.1f ms  %s\n", (e.Start - start) / 1e6, e.Ns / 1e6,
                                qPrintable(e.What));
        };
        inGap("", longestGap, gapEnd);
        if (lock)
            inGap(" while the lock was held", heldGap, heldGapEnd);
        for (int i = 0; i < std::min<int>(12, static_cast<int>(spent.size())); ++i)
            std::printf("  %8.1f ms %5dx (longest %5.1f ms)  %s\n", spent[i].first / 1e6,
                        app->Count.value(spent[i].second), app->Longest.value(spent[i].second) / 1e6,
                        qPrintable(spent[i].second));
    }
    R.LongestGapMs = static_cast<double>(longestGap);
    R.HeldGapMs = lock ? static_cast<double>(heldGap) : -1;
    R.Panels = Window.sbxEvents()->Count();
    R.GridRows = grid->rowCount();
    R.Events = Events(Store) - before;
    const double floorAfter = FloorMs(DbPath, Items);
    R.FloorMs = (floorBefore + floorAfter) / 2;
    R.FloorBeforeMs = floorBefore;
    R.FloorAfterMs = floorAfter;
    if (qEnvironmentVariableIsSet("BENCH_STORM_DEBUG")) {
        QSqlQuery q(Store.Database());
        q.exec(QStringLiteral("select ITEMTYPE, STATETYPE, count(*) from EVENTS group by 1, 2"));
        while (q.next())
            std::printf("  %s %s %d\n", qPrintable(q.value(0).toString()), qPrintable(q.value(1).toString()),
                        q.value(2).toInt());
        QFile err(QFileInfo(DbPath).dir().filePath(QStringLiteral("../TAVOMON.err")));
        if (err.open(QIODevice::ReadOnly))
            std::printf("%s\n", err.readAll().left(3000).constData());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int items = 1000, zones = 10, pause = 0, hold = 0;
    QString dir;
    // The arguments are read before the application object, so --help needs no display.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    for (int i = 1; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == QLatin1String("--items") && value)
            items = args[++i].toInt();
        else if (args[i] == QLatin1String("--zones") && value)
            zones = args[++i].toInt();
        else if (args[i] == QLatin1String("--pause") && value)
            pause = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir") && value)
            dir = args[++i];
        else if (args[i] == QLatin1String("--hold") && value)
            hold = args[++i].toInt();
        else {
            std::fprintf(
                stderr,
                "usage: bench_storm [--items N] [--zones Z] [--pause MS] [--dir FOLDER] [--hold S]\n");
            return args[i] == QLatin1String("--help") ? 0 : 2;
        }
    }
    if (items < 1 || items > 20000 || zones < 1 || zones > 10 || pause < 0 || hold < 0 || hold > 600)
        return fail(QStringLiteral(
                   "items from 1 to 20000, zones from 1 to 10, pause not negative, hold from 0 "
                   "to 600 s"))
                   ? 0
                   : 2;
    TTimedApplication app(argc, argv);
    if (dir.isEmpty())
        dir = QDir::tempPath();

    QTemporaryDir folder(dir + QStringLiteral("/tavo-storm-XXXXXX")), instances;
    if (!folder.isValid() || !instances.isValid())
        return fail(QStringLiteral("no temporary folder")) ? 0 : 1;
    UseDemoProgramFolder(folder.path());

    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(Description(items), exchange, &error))
        return fail(error) ? 0 : 1;
    TPanelSimulator sim(exchange);
    sim.SetMemory(0x1000, Memory(items, false));
    if (!sim.Start(0))
        return fail(QStringLiteral("the simulator cannot listen")) ? 0 : 1;
    const QString db = folder.filePath(QStringLiteral("database/tavomon.db"));
    if (!LayOutDemoProgramFolder(folder.path(), QStringLiteral(DEMO_SITE_FIXTURES), sim.Port()) ||
        !WriteFolderFile(folder.filePath(QStringLiteral("config/panel.xml")), Description(items)) ||
        !WriteFolderFile(folder.filePath(QStringLiteral("scheme/mapobjects.xml")),
                         Scheme(items, zones, sim.Port())) ||
        !CreateDemoDatabase(folder.path(), &error))
        return fail(QStringLiteral("cannot lay out the site: ") + error) ? 0 : 1;

    TDesktopFoundation foundation(TFoundationProfile::Monitor(), instances.path());
    TWorkstationOptions options;
    options.StoreUi = [] { return std::make_unique<TDemoLoginUi>(); };
    options.Window.Sound = [] { return std::make_unique<TSilentSoundOutput>(); };
    options.Window.Links.Profile.Transport.PauseAfterExchangeMs = pause;
    TResult r;
    bool ok = false;
    Tdm* store = nullptr;
    options.Wire = [&](TMainFrm&, Tdm& Store) { store = &Store; };
    options.EventLoop = [&](TMainFrm& Window) {
        ok = store && Storm(Window, *store, sim, items, db, hold, r);
        return 0;
    };
    RunWorkstation(foundation, std::move(options));
    sim.Stop();
    if (!ok)
        return 1;
    std::printf("alarm storm: %d detectors in %d zones, exchange pause %d ms\n", items, zones, pause);
    std::printf("  recorded %d events, %d notification panels, %d grid rows\n", r.Events, r.Panels,
                r.GridRows);
    std::printf("  storm (tick to idle):        %8.1f ms (read pass ended after %.1f ms)\n", r.StormMs,
                r.ReadPassMs);
    std::printf("  main thread's processor time in the storm: %.1f ms\n", r.StormCpuMs);
    std::printf("  floor (%d plain commits):  %8.1f ms (%.1f before, %.1f after the storm)\n", items,
                r.FloorMs, r.FloorBeforeMs, r.FloorAfterMs);
    std::printf("  ratio storm / floor:         %8.2f   (target <= 1.5)\n", r.StormMs / r.FloorMs);
    std::printf("  quiet read pass:             %8.1f ms (the panel's reading alone)\n", r.QuietPassMs);
    std::printf("  storm beyond a quiet pass:   %8.1f ms, ratio to the floor %.2f\n",
                r.StormMs - r.QuietPassMs, (r.StormMs - r.QuietPassMs) / r.FloorMs);
    std::printf("  longest gap of a 10 ms timer: %7.1f ms (target < 50)\n", r.LongestGapMs);
    if (hold > 0) {
        std::printf("  write lock held by another connection for %d s from the storm's start:\n", hold);
        std::printf("    longest gap while it was held: %7.1f ms (target < 50)\n", r.HeldGapMs);
        std::printf("    %d events waited in memory when it went; all written %.1f ms later\n",
                    r.WaitingAtRelease, r.WrittenAfterLockMs);
    }
    const bool complete = r.Events >= items && r.Panels >= items && r.GridRows >= items;
    if (!complete)
        std::printf("  INCOMPLETE: not every alarm was recorded and shown\n");
    return complete ? 0 : 1;
}
