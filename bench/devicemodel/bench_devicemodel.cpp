// Device model benchmark (run by hand; build in Release for meaningful figures):
//   bench_devicemodel [--panels N] [--pause MS] [--idle SECONDS]
// 1. Builds the device models of N panels (default 100) from a realistic description (zones, the
//    panel, four loops of sensors and modules, about 127 entities a list), each from its own parsed
//    document (the panel links share one per description file; the document is counted with each
//    model here), and prints time and resident memory per panel model; then
//    the build time of one very wide component, which grows with its parts in a straight line.
// 2. Reads the N models twice, each through a real transport of its own and by a thread of its
//    own, all at once, against the simulated panel on loopback, values handed to the main thread,
//    and prints the time above the stated pauses per exchange: the first pass with every value
//    new, the second with nothing changed.
// 3. Polling with nothing changing (unless --idle 0): the N models are polled as the workstation
//    polls them (a read pass of every panel every 15 s, a connection probe of every panel every
//    second) against a simulated panel in a process of its own on loopback whose memory does not
//    change, and the processor time of this whole process over --idle seconds (default 60) is
//    printed as a share of one processor.

#include "BenchDescription.h"
#include "TCommandLine.h"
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
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <time.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A description whose one component has Parts parts of one type, each under its own name.
QByteArray wideDescription(int Parts) {
    QByteArray x = "<D><ENTITIES><L BASE=\"0\" COMPONENT=\"C\"/></ENTITIES><COMPONENTS><C>";
    for (int i = 0; i < Parts; ++i)
        x += "<P" + QByteArray::number(i) + " TYPE=\"T\"/>";
    x += "</C></COMPONENTS><TYPES><T TYPE=\"VALUE\" BYTESIZE=\"1\"/></TYPES></D>";
    return x;
}

double buildMs(const QByteArray& Xml) {
    const auto doc = ParseDeviceDescription(Xml);
    QElapsedTimer timer;
    timer.start();
    TDeviceClass model(QStringLiteral("{WIDE}"), doc);
    return timer.nsecsElapsed() / 1e6;
}

const char* Usage =
    "usage: bench_devicemodel [--panels N] [--pause MS] [--idle SECONDS]\n"
    "  --panels N       panel models built and read (1 to 1000, default 100)\n"
    "  --pause MS       pause after every exchange (0 to 10000, default the workstation's 500)\n"
    "  --idle SECONDS   time of the polling with nothing changing (0 to 3600, default 60;\n"
    "                   0 leaves it out)\n"
    "Build in Release. Prints the build figures, then those of two read passes over the\n"
    "N models against the simulated panel, all panels read at once, then the processor\n"
    "time of polling them while nothing changes.\n";

// Processor time of the whole process (all its threads), in milliseconds.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The panel memory every simulator of the benchmark serves.
void FillBenchMemory(TPanelSimulator& Sim) {
    for (int a = 0; a < 0x20000; a += 4)
        Sim.SetMemory(a, QByteArray::fromHex("01020300"));
}

// A simulated panel in a child process of its own, so that its processor time is not this
// process's: the child serves until this process closes the pipe (or ends).
struct TChildSimulator {
    pid_t Pid = -1;
    int Port = 0;
    int KeepAlive = -1; // this end closed: the child ends
};

bool StartChildSimulator(const QByteArray& Xml, int Connections, TChildSimulator& Child) {
    int portPipe[2];
    int alivePipe[2];
    if (pipe(portPipe) != 0 || pipe(alivePipe) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(portPipe[0]);
        close(alivePipe[1]);
        TPanelSimExchange exchange;
        int port = 0;
        std::unique_ptr<TPanelSimulator> sim;
        if (TPanelSimExchange::FromDescriptionText(Xml, exchange, nullptr)) {
            sim = std::make_unique<TPanelSimulator>(exchange);
            sim->SetConnectionLimit(Connections);
            FillBenchMemory(*sim);
            if (sim->Start())
                port = sim->Port();
        }
        if (write(portPipe[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port))
            _exit(1);
        char c;
        while (read(alivePipe[0], &c, 1) > 0) {
        }
        if (sim)
            sim->Stop();
        _exit(0);
    }
    close(portPipe[1]);
    close(alivePipe[0]);
    int port = 0;
    const bool got = read(portPipe[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    close(portPipe[0]);
    Child = {pid, got ? port : 0, alivePipe[1]};
    return got && port > 0;
}

void StopChildSimulator(TChildSimulator& Child) {
    if (Child.KeepAlive >= 0)
        close(Child.KeepAlive);
    if (Child.Pid > 0)
        waitpid(Child.Pid, nullptr, 0);
    Child = {};
}

// CPU time of the calling thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TPassFigures {
    double WallMs = 0;
    double ReaderCpuMs = 0;    // per exchange, the read threads' processor time
    double MainCpuMs = 0;      // per exchange, the main thread's processor time
    double MeanOverheadMs = 0; // per exchange, above the pauses, as each read thread saw it
    double MaxOverheadMs = 0;
    int ExchangesPerModel = 0;
    long Reports = 0;
    bool Ok = true;
};

} // namespace

int main(int argc, char** argv) {
    int panels = 100;
    int pauseMs = TTransportProfile{}.PauseAfterExchangeMs;
    TCommandLine args(QStringLiteral("bench_devicemodel"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Number(QStringLiteral("--panels"), 1, 1000, panels);
    args.Number(QStringLiteral("--pause"), 0, 10000, pauseMs);
    int idleSeconds = 60;
    args.Number(QStringLiteral("--idle"), 0, 3600, idleSeconds);
    if (!args.Finish())
        return args.Refuse();
    const QByteArray xml = BenchPanelDescription();
    // Started before this process has any thread of its own.
    TChildSimulator child;
    if (idleSeconds > 0 && !StartChildSimulator(xml, 2 * panels + 16, child)) {
        std::fprintf(stderr, "simulator: cannot start the child process's panel\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    // The device model logs to the program's ".err" file: keep it out of the build folder.
    QTemporaryDir folder;
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));

    std::printf("description: %lld bytes, lists of %d entities of %d bytes\n",
                static_cast<long long>(xml.size()), BenchListItems, BenchItemSize);

    // 1. Building the models, each from its own parsed document. They are the models read below.
    TQtMainThreadDispatcher dispatcher;
    std::vector<std::unique_ptr<TDeviceClass>> models;
    std::vector<TDeviceModelEnvPtr> envs;
    models.reserve(panels);
    {
        for (int i = 0; i < panels; ++i)
            envs.push_back(MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher));
        const long before = BenchResidentKiB();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < panels; ++i)
            models.push_back(std::make_unique<TDeviceClass>(QStringLiteral("{PANEL-%1}").arg(i),
                                                            ParseDeviceDescription(xml), envs[i]));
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
        // Building is linear in the parts of a component, also of many parts of one type.
        const double small = buildMs(wideDescription(10000));
        const double large = buildMs(wideDescription(40000));
        std::printf("build: one component of 10,000 parts of one type %.1f ms, of 40,000 parts %.1f ms "
                    "(x%.1f for 4 times the parts)\n",
                    small, large, large / small);
    }

    // 2. Two read passes over the N models against one simulated panel on loopback, every panel
    //    read by its own thread at once as the workstation's poll does, values handed to the main
    //    thread, which sleeps in its event loop as in the programs.
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(xml, exchange, &error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    TPanelSimulator sim(exchange);
    sim.SetConnectionLimit(2 * panels + 16); // a read and a probe of every panel at once
    FillBenchMemory(sim);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: cannot listen\n");
        return 1;
    }
    std::atomic<long> reports{0};
    TTransportProfile profile;
    profile.PauseAfterExchangeMs = pauseMs;
    std::vector<std::shared_ptr<TMBRWClass>> transports;
    for (auto& model : models) {
        model->SetOnValueChanged(
            TDeviceClassEvent::Make(&reports, "count",
                                    [&](TDeviceClass*, const QString&, const QString&, const QString&,
                                        const QString&, const QString&, bool) { ++reports; }));
        transports.push_back(CreatePanelTransport(model->DataExchange()->ExType(),
                                                  QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                  profile, &dispatcher));
        model->SetExTransp(transports.back());
    }
    for (const auto& transport : transports)
        while (transport->InternalConnectionState() != csConnected) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }

    const auto pass = [&] {
        TPassFigures f;
        reports = 0;
        const int before = sim.ReadCount();
        std::vector<double> modelMs(models.size());
        std::vector<double> modelCpuMs(models.size());
        std::atomic<int> running{panels};
        std::atomic<bool> ok{true};
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        std::vector<std::thread> readers;
        for (size_t i = 0; i < models.size(); ++i)
            readers.emplace_back([&, i] {
                QElapsedTimer own;
                own.start();
                const double cpu = threadCpuMs();
                if (!models[i]->ReadDeviceClassEntities())
                    ok = false;
                modelCpuMs[i] = threadCpuMs() - cpu;
                modelMs[i] = own.nsecsElapsed() / 1e6;
                if (--running == 0)
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        const double mainCpu = threadCpuMs();
        loop.exec();
        f.MainCpuMs = threadCpuMs() - mainCpu;
        for (auto& t : readers)
            t.join();
        f.WallMs = timer.nsecsElapsed() / 1e6;
        f.Ok = ok;
        f.Reports = reports;
        f.ExchangesPerModel = (sim.ReadCount() - before) / panels;
        const int exchanges = f.ExchangesPerModel * panels;
        for (double ms : modelCpuMs)
            f.ReaderCpuMs += ms / exchanges;
        f.MainCpuMs /= exchanges;
        for (double ms : modelMs) {
            const double overhead =
                (ms - static_cast<double>(f.ExchangesPerModel) * pauseMs) / f.ExchangesPerModel;
            f.MeanOverheadMs += overhead / panels;
            f.MaxOverheadMs = std::max(f.MaxOverheadMs, overhead);
        }
        return f;
    };
    // The first pass reports every value (all are new); the second finds nothing changed, so it
    // shows the exchanges alone.
    bool ok = true;
    TPassFigures first;
    for (const char* name : {"pass 1 (every value new)", "pass 2 (nothing changed)"}) {
        const TPassFigures f = pass();
        ok = ok && f.Ok;
        std::printf("%s: %s, %d models read at once, %d exchanges and %ld value reports a model, %.0f ms "
                    "in all\n",
                    name, f.Ok ? "ok" : "FAILED", panels, f.ExchangesPerModel, f.Reports / panels, f.WallMs);
        std::printf("%s: %.2f ms per exchange above the %d ms pause, %.2f ms at most (target under 1 ms "
                    "with every value new)\n",
                    name, f.MeanOverheadMs, pauseMs, f.MaxOverheadMs);
        std::printf(
            "%s: processor time per exchange: %.2f ms on the read threads, %.2f ms on the main thread\n",
            name, f.ReaderCpuMs, f.MainCpuMs);
        if (first.Reports == 0) {
            first = f;
        } else if (first.Reports > 0) {
            // What the first pass took more than the second went into handing its values over.
            std::printf("pass: hand-over %.2f ms per exchange, %.2f us per value report (the reader "
                        "waits until the main thread has run them)\n",
                        first.MeanOverheadMs - f.MeanOverheadMs,
                        (first.MeanOverheadMs - f.MeanOverheadMs) * 1000.0 * first.ExchangesPerModel *
                            panels / static_cast<double>(first.Reports));
        }
    }
    std::printf("simulator: %d connections, %d closed at its limit of %d, %d requests ignored\n",
                sim.ConnectionCount(), sim.RejectedConnections(), sim.ConnectionLimit(),
                static_cast<int>(sim.Ignored().size()));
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
    for (auto& transport : transports) {
        transport->Terminate();
        transport->WaitFor();
    }
    transports.clear();
    sim.Stop();

    // 3. Polling with nothing changing, against the panel of the child process: what the
    //    workstation's poll costs while the panels' memory stays as it is.
    if (idleSeconds > 0) {
        for (auto& model : models) {
            transports.push_back(CreatePanelTransport(model->DataExchange()->ExType(),
                                                      QStringLiteral("127.0.0.1"),
                                                      QString::number(child.Port), profile, &dispatcher));
            model->SetExTransp(transports.back());
        }
        for (const auto& transport : transports)
            while (transport->InternalConnectionState() != csConnected) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(1);
            }
        // One pass first, so that the models hold what the child's panel holds.
        reports = 0;
        std::vector<std::thread> readers(models.size()); // the last read thread of each panel
        std::vector<std::unique_ptr<std::atomic<bool>>> reading;
        for (size_t i = 0; i < models.size(); ++i)
            reading.push_back(std::make_unique<std::atomic<bool>>(false));
        std::atomic<bool> idleOk{true};
        std::atomic<int> passes{0};
        std::atomic<int> failedPasses{0};
        const auto tick = [&] {
            for (size_t i = 0; i < models.size(); ++i) {
                if (reading[i]->exchange(true))
                    continue; // its read of the last tick still runs, as the workstation's poll skips it
                if (readers[i].joinable())
                    readers[i].join(); // done: it cleared its flag as it ended
                readers[i] = std::thread([&, i] {
                    if (!models[i]->ReadDeviceClassEntities()) {
                        idleOk = false;
                        ++failedPasses;
                    }
                    ++passes;
                    *reading[i] = false;
                });
            }
        };
        const auto joinAll = [&] {
            for (auto& t : readers)
                if (t.joinable())
                    t.join();
        };
        const auto waitForReads = [&] {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (std::all_of(reading.begin(), reading.end(), [](const auto& r) { return !r->load(); }))
                    loop.quit();
            });
            poll.start(50);
            loop.exec();
        };
        tick();
        waitForReads();
        joinAll();
        const long warmReports = reports;
        reports = 0;
        idleOk = true;
        passes = 0;
        failedPasses = 0;
        constexpr int PollMs = 15000; // the workstation's polling timer
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, tick);
        QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        const double cpu = processCpuMs();
        tick();
        poll.start(PollMs);
        loop.exec();
        const double cpuMs = processCpuMs() - cpu;
        const double wallMs = timer.nsecsElapsed() / 1e6;
        poll.stop();
        // The passes still running end as they would (none is cut short).
        waitForReads();
        joinAll();
        ok = ok && idleOk;
        std::printf("idle polling: %d panels, a pass every %d s and a probe every second, %.0f s: %s, %d "
                    "passes (%d failed), %ld value reports (%ld in the pass before)\n",
                    panels, PollMs / 1000, wallMs / 1000.0, idleOk ? "ok" : "FAILED", passes.load(),
                    failedPasses.load(), static_cast<long>(reports), warmReports);
        std::printf("idle polling: processor time %.0f ms, %.2f %% of one processor (target under 2 %%)\n",
                    cpuMs, 100.0 * cpuMs / wallMs);
    }
    for (auto& env : envs)
        env->SetAbort(true);
    for (auto& transport : transports) {
        transport->Terminate();
        transport->WaitFor();
    }
    for (auto& model : models)
        model->SetExTransp(nullptr);
    StopChildSimulator(child);
    return ok ? 0 : 1;
}
