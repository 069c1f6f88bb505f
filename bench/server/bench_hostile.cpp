// Share port under hostile clients.
//
//   bench_hostile [--seconds S] [--hosts N] [--clients N] [--idle N] [--bursts N] [--defer S]
//                 [--nofile N] [--stops N]
//
// A share port runs in a process of its own (this program started with --serve), so that its
// threads, resident memory and descriptors are its own, with the limit of open files the README
// calls enough for one panel (--nofile) and the server's account of client descriptors. Beside
// it, as the server's poll thread does, that process tests the connection to a panel (a listener
// of this program) every 100 ms. While one workstation-like client reads every 100 ms (a new
// connection for each read, as workstations make them), one load after the other runs against
// the same port for S seconds each:
//  - quiet: no load (the reference);
//  - idle: N connections (default 1000) that send nothing, opened again as the server closes them;
//  - slow: clients (default 200) that send a read request one byte a second;
//  - random: clients that stream random bytes, connecting again when the server closes;
//  - flood: clients that send a read request's first bytes and then 1 MiB;
//  - bursts: N connections (default 1200, five from each address) opened at once, each sending a
//    read request's first byte, held 0.5 s and closed, over and over.
// The load comes from other loopback addresses than the workstation's (127.0.1.1 up to
// 127.0.1.N, default 50; the bursts from N/5 of them), as it would from other hosts; then the
// idle and the slow load once more from the workstation's own address (127.0.0.1), as from
// clients behind the same NAT address or on the workstation's own host. For each load it prints
// the workstation's latency (median, 99th percentile, worst) and failed reads, the server's
// threads and resident memory before, at most during, and after, the most descriptors and
// sockets the server's process held (its descriptor table sampled every 0.5 ms; the sockets are
// the port's clients, its listener and at most one connection test) and the most connections its
// register counted, and the connection tests to the panel that could not be made. Targets: no
// failed read, 99th percentile under 100 ms, worst under 500 ms, threads and memory flat (within
// a few MiB), no more client sockets than the port's bound, every connection test made.
//
// Last, it stops a shared panel on the main thread N times (default 10), as the server's window
// does, while the panel (the panel simulator) holds its answer to a read and a client's command
// waits behind that read for the transport, and N times with the read held and no command, and
// prints the time Stop took on the main thread. Target: under 100 ms whatever is pending.
// Every connection goes to loopback; every loop is bounded by the measurement's time.

#include "IConnectionProbe.h"
#include "ServerPanelLinks.h"
#include "SharePortPanel.h"
#include "TClientDescriptors.h"
#include "TCommandLine.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelFraming.h"
#include "TPanelSimulator.h"
#include "TServerProfile.h"
#include "TSharedPanelList.h"
#include "TSockServer.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The limit of open files the README calls enough for a server of one panel.
constexpr int ReadmeOpenFilesOnePanel = 640;

const char* const Usage =
    "usage: bench_hostile [--seconds S] [--hosts N] [--clients N] [--idle N] [--bursts N] [--defer S]\n"
    "                     [--nofile N] [--stops N]\n"
    "  --seconds S   length of each load (default 10, 1..120)\n"
    "  --hosts N     loopback addresses the load comes from, 127.0.1.1 on (default 50, 1..250)\n"
    "  --clients N   clients of the slow, random and flood loads (default 200, 1..1000)\n"
    "  --idle N      connections of the idle load (default 1000, 1..5000)\n"
    "  --bursts N    connections of a burst, five from each address (default 1200, 5..1250)\n"
    "  --defer S     the share port's deferred accept in seconds (default: the server's; 0: off)\n"
    "  --nofile N    the share port process's limit of open files (default 640, the README's for\n"
    "                one panel; 0: its hard limit, as the server raises it; 64..1048576)\n"
    "  --stops N     stops of a shared panel measured with and without a command pending\n"
    "                (default 10, 0..100)\n"
    "  --serve P     (used by the program itself) run only the share port and connection tests to\n"
    "                127.0.0.1:P, print its port, answer \"figures\" lines on standard input, and\n"
    "                end when standard input closes\n";

const QByteArray Request = SharePortPanel::ReadRequest();
const char* const Description = SharePortPanel::Description;

// The child: the share port alone with its account of client descriptors, and the connection
// tests to the panel at PanelPort every 100 ms, until standard input closes (or 15 minutes at
// most). A line "figures" on standard input is answered with "figures <tests made> <tests not
// made> <panel not reached> <most connections counted>", counted since the last one.
int serve(quint16 PanelPort, int Defer, int NoFile) {
    if (NoFile > 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(NoFile), limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    } else {
        TSockServer::RaiseOpenFileLimit();
    }
    std::signal(SIGPIPE, SIG_IGN);
    TDeviceClass device(QStringLiteral("{BENCH}"), ParseDeviceDescription(Description),
                        MakeDeviceModelEnv(TDeviceModelProfile::Server()));
    // A transport only for its framing: it reaches no panel and is stopped at once.
    auto transport = CreatePanelTransport(QStringLiteral("RTU"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("1"), TTransportProfile::Server(), nullptr);
    transport->Terminate();
    transport->WaitFor();
    device.SetExTransp(transport);
    TShareServiceProfile profile = TServerProfile().Share;
    if (Defer >= 0)
        profile.DeferAcceptSeconds = Defer;
    // As the server's panel links: the account, and the panel's connections kept in it.
    const std::shared_ptr<TClientDescriptors> account = TClientDescriptors::ForThisProcess();
    const TClientDescriptors::TKept panel(account, TClientDescriptors::PanelConnections);
    TSockServer share(0, &device, profile, QStringLiteral("127.0.0.1"), account);
    if (!share.Listening()) {
        std::fprintf(stderr, "bench_hostile: the share port did not open\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> made{0}, notMade{0}, notReached{0}, counted{0};
    std::thread tests([&] {
        TTcpConnectionProbe probe;
        const QString port = QString::number(PanelPort);
        while (!stop) {
            QString reason;
            switch (probe.Test(QStringLiteral("127.0.0.1"), port, 500, stop, reason)) {
            case TProbeResult::Reached:
                ++made;
                break;
            case TProbeResult::NotReached:
                ++made;
                ++notReached;
                break;
            case TProbeResult::NotMade:
                ++notMade;
                break;
            }
            for (int i = 0; i < 100 && !stop; ++i) {
                int most = counted.load();
                while (most < share.OpenConnections() &&
                       !counted.compare_exchange_weak(most, share.OpenConnections())) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    std::printf("listening on %u\n", share.Port());
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::minutes(15);
    QByteArray line;
    while (Clock::now() < end) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0)
            continue;
        char c;
        if (::read(0, &c, 1) <= 0)
            break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "figures") {
            std::printf("figures %d %d %d %d\n", made.exchange(0), notMade.exchange(0),
                        notReached.exchange(0), counted.exchange(0));
            std::fflush(stdout);
        }
        line.clear();
    }
    stop = true;
    tests.join();
    share.Terminate();
    share.WaitFor();
    return 0;
}

// The panel of the connection tests: accepts and closes.
class TTestedPanel {
public:
    TTestedPanel() {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 &&
            ::listen(FSocket, 64) == 0 && ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            FPort = ntohs(a.sin_port);
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FSocket, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    const int c = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        ::close(c);
                }
            }
        });
    }
    ~TTestedPanel() {
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    TTestedPanel(const TTestedPanel&) = delete;
    TTestedPanel& operator=(const TTestedPanel&) = delete;
    quint16 Port() const { return FPort; }

private:
    int FSocket = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The descriptors of a process, from its descriptor table: all, and its sockets.
struct TDescriptors {
    int All = 0;
    int Sockets = 0;
};

TDescriptors descriptorsOf(qint64 Pid) {
    TDescriptors d;
    const QByteArray dir = QByteArray("/proc/") + QByteArray::number(Pid) + "/fd";
    DIR* table = ::opendir(dir.constData());
    if (!table)
        return d;
    char target[64];
    while (const dirent* entry = ::readdir(table)) {
        if (entry->d_name[0] == '.')
            continue;
        ++d.All;
        const QByteArray path = dir + '/' + entry->d_name;
        const ssize_t n = ::readlink(path.constData(), target, sizeof(target) - 1);
        if (n > 7 && std::memcmp(target, "socket:", 7) == 0)
            ++d.Sockets;
    }
    ::closedir(table);
    return d;
}

sockaddr_in loopback(quint16 Port, int Host) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    // Host 0: 127.0.0.1; else 127.0.1.Host.
    a.sin_addr.s_addr = htonl(Host == 0 ? INADDR_LOOPBACK : (0x7F000100u | static_cast<quint32>(Host)));
    return a;
}

// The workstation: a read on a new connection; its latency in ms, or -1 when it failed.
double workstationRead(quint16 Port) {
    const auto start = Clock::now();
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const timeval wait{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    const sockaddr_in a = loopback(Port, 0);
    QByteArray reply;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 &&
        ::send(s, Request.constData(), static_cast<size_t>(Request.size()), MSG_NOSIGNAL) == Request.size()) {
        char buffer[64];
        while (reply.size() < 13 && Clock::now() - start < std::chrono::seconds(2)) {
            const ssize_t n = ::recv(s, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(s);
    if (reply.size() != 13 || !reply.startsWith(QByteArray::fromHex("010308")))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class TLoad { Quiet, Idle, Slow, Random, Flood, Burst };

// The hostile clients of one load, on one thread with non-blocking sockets.
class TLoadClients {
public:
    // Hosts 0: every client comes from the workstation's own address.
    TLoadClients(TLoad Load, quint16 Port, int Count, int Hosts)
        : FLoad(Load), FPort(Port), FHosts(Hosts), FSlots(static_cast<size_t>(Count)) {
        FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        FRandom.resize(4096);
        std::mt19937 gen(21);
        for (char& c : FRandom)
            c = static_cast<char>(gen());
    }
    ~TLoadClients() {
        CloseAll();
        ::close(FEpoll);
    }
    TLoadClients(const TLoadClients&) = delete;
    TLoadClients& operator=(const TLoadClients&) = delete;
    void CloseAll() {
        for (TSlot& s : FSlots)
            Drop(s);
    }
    long Connections() const { return FConnections; }

    void Run(const std::atomic<bool>& Stop) {
        for (size_t i = 0; i < FSlots.size(); ++i)
            FSlots[i].Host = FHosts == 0 ? 0 : 1 + static_cast<int>(i % static_cast<size_t>(FHosts));
        if (FLoad == TLoad::Burst) {
            RunBursts(Stop);
            return;
        }
        epoll_event events[256];
        while (!Stop) {
            const auto now = Clock::now();
            for (size_t i = 0; i < FSlots.size(); ++i) {
                TSlot& s = FSlots[i];
                if (s.Socket < 0 && now >= s.Next)
                    Open(s);
                else if (s.Socket >= 0 && FLoad == TLoad::Slow && now >= s.Next)
                    SendSlowByte(s);
            }
            const int n = ::epoll_wait(FEpoll, events, 256, 10);
            for (int e = 0; e < n; ++e) {
                TSlot& s = FSlots[events[e].data.u64];
                if (s.Socket < 0)
                    continue;
                if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
                    char buffer[512];
                    const ssize_t r = ::recv(s.Socket, buffer, sizeof(buffer), MSG_DONTWAIT);
                    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        Drop(s);
                        continue;
                    }
                }
                if ((events[e].events & EPOLLOUT) && (FLoad == TLoad::Random || FLoad == TLoad::Flood))
                    Stream(s);
            }
        }
    }

private:
    struct TSlot {
        int Socket = -1;
        int Host = 1;
        long Sent = 0;
        Clock::time_point Next{};
    };

    // Every client connects at once, sends a read request's first byte as soon as it is
    // connected, holds the connection 0.5 s and closes it; then again.
    void RunBursts(const std::atomic<bool>& Stop) {
        epoll_event events[256];
        while (!Stop) {
            const auto close = Clock::now() + std::chrono::milliseconds(500);
            for (TSlot& slot : FSlots)
                Open(slot);
            while (!Stop && Clock::now() < close) {
                const int n = ::epoll_wait(FEpoll, events, 256, 10);
                for (int e = 0; e < n; ++e) {
                    TSlot& slot = FSlots[events[e].data.u64];
                    if (slot.Socket < 0)
                        continue;
                    if ((events[e].events & EPOLLOUT) && slot.Sent == 0) {
                        if (::send(slot.Socket, Request.constData(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                            slot.Sent = 1;
                        epoll_event ev{};
                        ev.events = EPOLLRDHUP;
                        ev.data.u64 = events[e].data.u64;
                        ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, slot.Socket, &ev);
                    }
                    if (events[e].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
                        ::close(slot.Socket); // closed by the server meanwhile
                        slot.Socket = -1;
                    }
                }
            }
            for (TSlot& slot : FSlots)
                if (slot.Socket >= 0) {
                    ::close(slot.Socket);
                    slot.Socket = -1;
                }
        }
    }

    void Open(TSlot& S) {
        S.Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (S.Socket < 0) {
            S.Next = Clock::now() + std::chrono::milliseconds(100);
            return;
        }
        const sockaddr_in from = loopback(0, S.Host);
        const sockaddr_in to = loopback(FPort, 0);
        ::bind(S.Socket, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
        if (::connect(S.Socket, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 &&
            errno != EINPROGRESS) {
            ::close(S.Socket);
            S.Socket = -1;
            S.Next = Clock::now() + std::chrono::milliseconds(100);
            return;
        }
        ++FConnections;
        S.Sent = 0;
        S.Next = FLoad == TLoad::Slow ? Clock::now() : Clock::now() + std::chrono::seconds(1);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        if (FLoad == TLoad::Random || FLoad == TLoad::Flood || FLoad == TLoad::Burst)
            ev.events |= EPOLLOUT;
        ev.data.u64 = static_cast<std::uint64_t>(&S - FSlots.data());
        ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.Socket, &ev);
    }

    void Drop(TSlot& S) {
        if (S.Socket < 0)
            return;
        ::close(S.Socket);
        S.Socket = -1;
        // Connect again soon, but not in a tight circle.
        S.Next = Clock::now() + std::chrono::milliseconds(5);
    }

    void SendSlowByte(TSlot& S) {
        if (S.Sent >= Request.size()) {
            S.Next = Clock::now() + std::chrono::seconds(1);
            return;
        }
        if (::send(S.Socket, Request.constData() + S.Sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            ++S.Sent;
        S.Next = Clock::now() + std::chrono::seconds(1);
    }

    void Stream(TSlot& S) {
        constexpr long MiB = 1 << 20;
        if (FLoad == TLoad::Flood && S.Sent == 0) {
            // A read request's first bytes, then the flood.
            if (::send(S.Socket, Request.constData(), 2, MSG_NOSIGNAL | MSG_DONTWAIT) == 2)
                S.Sent = 2;
            return;
        }
        if (FLoad == TLoad::Flood && S.Sent >= MiB + 2) {
            Drop(S);
            return;
        }
        const ssize_t n = ::send(S.Socket, FRandom.constData(), static_cast<size_t>(FRandom.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            S.Sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            Drop(S);
    }

    TLoad FLoad;
    quint16 FPort;
    int FHosts;
    std::vector<TSlot> FSlots;
    int FEpoll = -1;
    QByteArray FRandom;
    long FConnections = 0;
};

struct TProcessFigures {
    int Threads = 0;
    double RssMiB = 0;
};

TProcessFigures processFigures(qint64 Pid) {
    TProcessFigures f;
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return f;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            f.Threads = line.mid(8).trimmed().toInt();
        else if (line.startsWith("VmRSS:"))
            f.RssMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return f;
}

struct TPhase {
    const char* Name;
    TLoad Load;
    int Count;
    bool FromWorkstation = false; // the load comes from the workstation's own address
};

double percentile(std::vector<double> Values, double P) {
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const size_t at = static_cast<size_t>(P * static_cast<double>(Values.size() - 1) + 0.5);
    return Values[std::min(at, Values.size() - 1)];
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// Handles the main thread's events until Condition holds or TimeoutMs pass.
bool pumpUntil(const std::function<bool()>& Condition, int TimeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Condition()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The stopping of a shared panel: a program folder with the panel's description and a list of
// one panel, the panel simulator as the panel, the server's own values (but a poll every 100 ms,
// so that the read to hold comes soon).
class TStopBench {
public:
    TStopBench() {
        QString error;
        TPanelSimExchange exchange;
        TPanelSimExchange::FromDescriptionText(FDescription, exchange, &error);
        FSim = std::make_unique<TPanelSimulator>(exchange);
        FSim->SetMemory(0, QByteArray(16, '\x01'));
        FReady = FSim->Start(0) && FFolder.isValid();
        qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(FFolder.path()));
        SetModulePath(FFolder.path() + QStringLiteral("/TAVOSRV"));
        QDir(FFolder.path()).mkpath(QStringLiteral("scheme"));
        QDir(FFolder.path()).mkpath(QStringLiteral("config"));
        write(QStringLiteral("common.ini"), "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\n");
        write(QStringLiteral("config/panel.xml"), FDescription);
    }
    ~TStopBench() { FSim->Stop(); }
    bool Ready() const { return FReady; }

    // Milliseconds Stop took on the main thread; -1 when the panel was not shared in time.
    double StopOnce(bool WithCommand) {
        FSim->HoldAnswers(false);
        const quint16 sharePort = freePort();
        write(
            QStringLiteral("scheme/shareobj.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shareobjects>\n  <devices>\n"
                           "    <device path=\"{00000000-0000-0000-0000-000000000001}\" name=\"Bench\" "
                           "spyconfig=\"panel.xml\" ipaddr=\"127.0.0.1\" spyport=\"%1\" shareport=\"%2\"/>\n"
                           "  </devices>\n</shareobjects>\n")
                .arg(FSim->Port())
                .arg(sharePort)
                .toUtf8());
        TQtMainThreadDispatcher dispatcher;
        TServerEnv env;
        env.Dispatcher = &dispatcher;
        env.Profile.PollPeriodMs = 100;
        env.Profile.ListenAddress = QStringLiteral("127.0.0.1");
        TSharedPanelList list(env);
        if (list.LoadSharedPanelList(nullptr) != TSharedPanelList::Loaded)
            return -1;
        list.DeviceItemLinks()->Start();
        Srv::TDeviceItemLink* link = list.DeviceItemLinks()->GetItem(0);
        if (!pumpUntil([&] { return link->SharingServerActive(); }, 10000))
            return -1;
        // The panel holds its answer: the poll thread's next read waits for it, holding the
        // transport.
        FSim->HoldAnswers(true);
        if (!pumpUntil([&] { return FSim->HeldReads() > 0; }, 10000))
            return -1;
        int client = -1;
        if (WithCommand) {
            // A client's command, which the command worker passes on once it has the transport.
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback(sharePort, 0);
            const QByteArray command = TRtuFraming().Frame(QByteArray::fromHex("010605000002"));
            if (::connect(client, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 ||
                ::send(client, command.constData(), static_cast<size_t>(command.size()), MSG_NOSIGNAL) !=
                    command.size() ||
                !pumpUntil(
                    [&] {
                        return link->SharingServer() &&
                               link->SharingServer()->Threads() > env.Profile.Share.LoopThreads;
                    },
                    10000)) {
                ::close(client);
                return -1;
            }
        }
        const auto start = Clock::now();
        link->Stop();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        FSim->HoldAnswers(false);
        if (client >= 0)
            ::close(client);
        return ms;
    }

private:
    void write(const QString& Name, const QByteArray& Bytes) {
        QFile f(FFolder.path() + u'/' + Name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(Bytes);
    }
    static quint16 freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0, 0);
        socklen_t len = sizeof(a);
        quint16 port = 0;
        if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    // The benchmark's panel with a command group at BASE $0500.
    const QByteArray FDescription =
        QByteArray(Description)
            .replace("</MODBUS>", "  <COMMANDS><DEVICE BASE=\"$0500\" LENGTH=\"4\">"
                                  "<RESET>1</RESET></DEVICE></COMMANDS>\n</MODBUS>");
    QTemporaryDir FFolder;
    std::unique_ptr<TPanelSimulator> FSim;
    bool FReady = false;
};

} // namespace

int main(int argc, char* argv[]) {
    int seconds = 10;
    int hosts = 50;
    int clients = 200;
    int idle = 1000;
    int bursts = 1200;
    int defer = -1;
    int noFile = ReadmeOpenFilesOnePanel;
    int stops = 10;
    int panelPort = 0;
    TCommandLine args(QStringLiteral("bench_hostile"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Number(QStringLiteral("--serve"), 1, 65535, panelPort);
    args.Number(QStringLiteral("--seconds"), 1, 120, seconds);
    args.Number(QStringLiteral("--hosts"), 1, 250, hosts);
    args.Number(QStringLiteral("--clients"), 1, 1000, clients);
    args.Number(QStringLiteral("--idle"), 1, 5000, idle);
    args.Number(QStringLiteral("--bursts"), 5, 1250, bursts);
    args.Number(QStringLiteral("--defer"), 0, 60, defer);
    args.Number(QStringLiteral("--nofile"), 0, 1048576, noFile);
    args.Number(QStringLiteral("--stops"), 0, 100, stops);
    if (!args.Finish())
        return args.Refuse();
    if (noFile > 0 && noFile < 64) {
        std::fprintf(stderr, "bench_hostile: --nofile must be 0 or from 64 to 1048576\n%s", Usage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    if (panelPort > 0)
        return serve(static_cast<quint16>(panelPort), defer, noFile);
    TSockServer::RaiseOpenFileLimit();
    std::signal(SIGPIPE, SIG_IGN);

    TTestedPanel panel;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList serveArgs{QStringLiteral("--serve"), QString::number(panel.Port()),
                          QStringLiteral("--nofile"), QString::number(noFile)};
    if (defer >= 0)
        serveArgs << QStringLiteral("--defer") << QString::number(defer);
    server.start(QCoreApplication::applicationFilePath(), serveArgs);
    quint16 port = 0;
    for (int waited = 0; waited < 100 && port == 0 && server.state() != QProcess::NotRunning; ++waited) {
        server.waitForReadyRead(100);
        const QByteArray line = server.readLine().trimmed();
        if (line.startsWith("listening on "))
            port = static_cast<quint16>(line.mid(13).toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "bench_hostile: the share port did not start\n");
        return 1;
    }
    const qint64 pid = server.processId();
    // The share port process's counts since it was asked last.
    const auto serverFigures = [&server](QList<int>& Figures) {
        server.write("figures\n");
        for (int waited = 0; waited < 50; ++waited) {
            if (!server.canReadLine())
                server.waitForReadyRead(100);
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("figures ")) {
                Figures.clear();
                for (const QByteArray& f : line.mid(8).split(' '))
                    Figures << f.toInt();
                return Figures.size() == 4;
            }
        }
        return false;
    };
    QList<int> figures;
    serverFigures(figures);

    const int bound = TServerProfile().Share.MaxOpenConnections;
    const TPhase phases[] = {{"quiet", TLoad::Quiet, 0},
                             {"idle connections", TLoad::Idle, idle},
                             {"slow reads, 1 byte/s", TLoad::Slow, clients},
                             {"random bytes", TLoad::Random, clients},
                             {"1 MiB after 2 bytes", TLoad::Flood, clients},
                             {"bursts, 5 an address", TLoad::Burst, bursts},
                             {"idle, own address", TLoad::Idle, idle, true},
                             {"slow, own address", TLoad::Slow, clients, true}};
    std::printf("Share port under load, %d s each; one workstation read every 100 ms; load from %d "
                "addresses (bursts: %d); deferred accept %s; limit of open files %s; the port's bound %d\n"
                "load average at start: %s\n",
                seconds, hosts, bursts / 5,
                defer < 0 ? "as the server's" : qPrintable(QStringLiteral("%1 s").arg(defer)),
                noFile > 0 ? qPrintable(QString::number(noFile)) : "the hard limit", bound,
                qPrintable(loadAverage()));
    std::printf("%-22s %5s %6s %7s %7s %7s  %-14s %-20s %-11s %-8s %-7s %s\n", "load", "reads", "failed",
                "median", "p99", "worst", "threads b/max/a", "RSS MiB b/max/a", "fds/socks", "counted",
                "tests", "load conns");
    bool met = true;
    for (const TPhase& phase : phases) {
        const TProcessFigures before = processFigures(pid);
        std::atomic<bool> stop{false};
        TLoadClients load(phase.Load, port, phase.Count,
                          phase.FromWorkstation        ? 0
                          : phase.Load == TLoad::Burst ? phase.Count / 5
                                                       : hosts);
        std::thread loadThread;
        if (phase.Load != TLoad::Quiet)
            loadThread = std::thread([&] { load.Run(stop); });
        TProcessFigures most = before;
        TDescriptors mostDescriptors;
        std::mutex lock;
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            auto nextFigures = Clock::now();
            while (sampling) {
                const TDescriptors d = descriptorsOf(pid);
                mostDescriptors.All = std::max(mostDescriptors.All, d.All);
                mostDescriptors.Sockets = std::max(mostDescriptors.Sockets, d.Sockets);
                if (Clock::now() >= nextFigures) {
                    const TProcessFigures now = processFigures(pid);
                    std::lock_guard<std::mutex> guard(lock);
                    most.Threads = std::max(most.Threads, now.Threads);
                    most.RssMiB = std::max(most.RssMiB, now.RssMiB);
                    nextFigures += std::chrono::milliseconds(100);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::vector<double> latencies;
        int failed = 0;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        auto next = Clock::now() + std::chrono::milliseconds(200); // the load starts first
        while (Clock::now() < end) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(100);
            const double ms = workstationRead(port);
            if (ms < 0)
                ++failed;
            else
                latencies.push_back(ms);
        }
        stop = true;
        if (loadThread.joinable())
            loadThread.join();
        const long connections = load.Connections();
        sampling = false;
        sampler.join();
        // The load's sockets close here; the server is given a moment to let go of them.
        load.CloseAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const TProcessFigures after = processFigures(pid);
        const bool haveFigures = serverFigures(figures);
        const int notMade = haveFigures ? figures[1] : -1;
        const double median = percentile(latencies, 0.5);
        const double p99 = percentile(latencies, 0.99);
        const double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
        std::printf("%-22s %5zu %6d %7.1f %7.1f %7.1f  %3d/%3d/%3d    %5.1f/%5.1f/%5.1f    %4d/%4d   %5d    "
                    "%3d/%-3d %ld\n",
                    phase.Name, latencies.size() + static_cast<size_t>(failed), failed, median, p99, worst,
                    before.Threads, most.Threads, after.Threads, before.RssMiB, most.RssMiB, after.RssMiB,
                    mostDescriptors.All, mostDescriptors.Sockets, haveFigures ? figures[3] : -1,
                    haveFigures ? figures[0] : -1, notMade, connections);
        std::fflush(stdout);
        // The sockets: the port's clients, its listener and at most one connection test.
        met = met && failed == 0 && p99 < 100 && worst < 500 && notMade == 0 &&
              mostDescriptors.Sockets <= bound + 2 && haveFigures && figures[3] <= bound;
    }
    std::printf(
        "columns: fds/socks the most descriptors and sockets of the share port's process; counted the "
        "most connections its register held; tests the connection tests made / not made\n");
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    std::printf("targets (no failed read, p99 < 100 ms, worst < 500 ms, sockets within the bound, every "
                "connection test made): %s\n",
                met ? "met" : "MISSED");
    server.closeWriteChannel();
    if (!server.waitForFinished(10000))
        server.kill();

    if (stops > 0) {
        TStopBench bench;
        if (!bench.Ready()) {
            std::fprintf(stderr, "bench_hostile: the panel simulator did not start\n");
            return 1;
        }
        bool stopMet = true;
        for (const bool withCommand : {true, false}) {
            std::vector<double> times;
            int failed = 0;
            for (int i = 0; i < stops; ++i) {
                const double ms = bench.StopOnce(withCommand);
                if (ms < 0)
                    ++failed;
                else
                    times.push_back(ms);
            }
            const double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
            std::printf("stopping a shared panel, read held, %s: main thread median %.1f ms, worst %.1f ms "
                        "(%zu stops%s)\n",
                        withCommand ? "a command waiting behind it" : "no command", percentile(times, 0.5),
                        worst, times.size(),
                        failed ? qPrintable(QStringLiteral(", %1 not measured").arg(failed)) : "");
            stopMet = stopMet && failed == 0 && worst < 100;
        }
        std::printf("load average at end: %s\n", qPrintable(loadAverage()));
        std::printf("target (stop under 100 ms on the main thread): %s\n", stopMet ? "met" : "MISSED");
    }
    return 0;
}
