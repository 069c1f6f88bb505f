/*
 * Helpers for the sharing server's tests: fixture paths and texts, hex text turned into bytes with
 * an appended CRC, a program folder laid out like the server's, a generated panel list, a profile
 * with short waits, TCP probes, a count of this process's sockets on a port, and a forked process
 * that opens bursts of loopback connections. Only TConnectionBursts needs its calls in order. With
 * UntilReleased, the test calls WaitHeld and then Release once per round, and the child process
 * answers over two pipes. The destructor kills a child that is still running.
 */
#include "ServerTestSupport.h"

#include "TPanelSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

QString ServerData(const QString& Name) {
    // TAVO_TEST_DATA_DIR is a string literal joined at compile time. "small.xml" becomes "<data
    // dir>/server/small.xml".
    return QStringLiteral(TAVO_TEST_DATA_DIR "/server/") + Name;
}

QByteArray ServerFixture(const QString& Name, const QList<QPair<QByteArray, QByteArray>>& Replace) {
    QFile f(ServerData(Name));
    // If the file cannot be opened, readAll gives an empty array, and the replacements then leave
    // it empty.
    f.open(QIODevice::ReadOnly);
    QByteArray xml = f.readAll();
    // The pairs are applied in list order, and each one replaces every occurrence, so a later pair
    // works on the text the earlier ones produced.
    for (const auto& r : Replace)
        xml.replace(r.first, r.second);
    return xml;
}

QByteArray Bytes(const char* Hex) {
    // Blanks go first, then fromHex reads the rest: "01 03 0A" becomes "01030A", which gives the
    // three bytes 0x01 0x03 0x0A.
    return QByteArray::fromHex(QByteArray(Hex).replace(' ', ""));
}

QByteArray WithCrc(const QByteArray& Data) {
    const quint16 crc = TPanelSimulator::Crc16(Data);
    // The low byte comes before the high byte: a CRC of 0x1234 appends 0x34 and then 0x12.
    return Data + QByteArray(1, static_cast<char>(crc & 0xFF)) + QByteArray(1, static_cast<char>(crc >> 8));
}

TServerFolder::TServerFolder() : TTestProgramFolder(QStringLiteral("TAVOSRV")) {
    // The [PATHS] section names the scheme and config folders, which are created next so that a
    // list and descriptions can be written straight away.
    WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\n");
    QDir(Path()).mkpath(QStringLiteral("scheme"));
    QDir(Path()).mkpath(QStringLiteral("config"));
}

void TServerFolder::WriteList(const QByteArray& Xml) const {
    // The panel list goes into the folder named by SCHEME in common.ini.
    WriteFile(QStringLiteral("scheme/shareobj.xml"), Xml);
}

QByteArray TServerFolder::ReadList() const {
    return ReadFile(QStringLiteral("scheme/shareobj.xml"));
}

void TServerFolder::WriteDescription(const QString& Name, const QByteArray& Xml) const {
    // Description files go into the folder named by CONFIG, under the name the list's spyconfig
    // gives.
    WriteFile(QStringLiteral("config/") + Name, Xml);
}

QString TServerFolder::ErrorLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOSRV.err")));
}

QString TServerFolder::ServerLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOSRV.log")));
}

QByteArray PanelListXml(const QList<TListPanel>& Panels) {
    // The root and "devices" elements are opened here; each panel adds one self-closing "device"
    // element.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shareobjects>\n  <devices>\n";
    int n = 0;
    for (const TListPanel& p : Panels) {
        const QString path =
            p.Path.isEmpty()
                ? QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++n, 12, 10, QLatin1Char('0'))
                : p.Path;
        // Values are put into the attributes as given, so they must hold no quotes or ampersands;
        // ipaddr is always 127.0.0.1.
        xml += QStringLiteral("    <device path=\"%1\" name=\"%2\" spyconfig=\"%3\" ipaddr=\"127.0.0.1\" "
                              "spyport=\"%4\" shareport=\"%5\"/>\n")
                   .arg(path, p.Name, p.SpyConfig, p.SpyPort, p.SharePort)
                   .toUtf8();
    }
    // The elements opened in the header are closed here.
    return xml + "  </devices>\n</shareobjects>\n";
}

// Polls, probes and byte waits are shortened so that a server test finishes in seconds.
TServerEnv FastServerEnv(IMainThreadDispatcher* Dispatcher) {
    TServerEnv env;
    env.Dispatcher = Dispatcher;
    TServerProfile& p = env.Profile;
    p.PollPeriodMs = 40;
    p.ConnectionTestMs = 300;
    p.PollIdleStepMs = 10;
    p.Transport.ProbeConnectTimeoutMs = 300;
    p.Transport.ProbeIntervalMs = 50;
    p.Transport.ConnectTimeoutMs = 1000;
    p.Transport.RtuFirstByteWaitMs = 500;
    p.Transport.RtuNextByteWaitMs = 300;
    p.Transport.OwnFramingByteWaitMs = 300;
    // There is no pause between exchanges with a panel.
    p.Transport.PauseAfterExchangeMs = 0;
    p.ListenAddress = QStringLiteral("127.0.0.1");
    p.ShareRetryMs = 100;
    return env;
}

quint16 FreePort() {
    // Below the range the system hands out to outgoing connections: there a connection of any
    // program of this machine (the clients of tests that run beside this one) could take the port
    // between this probe and the server's bind, and its TIME_WAIT keeps the port from a listener
    // for a minute after it has closed.
    int outgoingFrom = 32768;
    // The file's first number is the start of the outgoing range. For example, "32768\t60999\n"
    // becomes "32768 60999" after simplified(), and section 0 gives 32768.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int from = QString::fromLatin1(range.readAll()).simplified().section(u' ', 0, 0).toInt(&ok);
        // If the file cannot be read or does not start with a number, the default of 32768 is
        // kept.
        if (ok)
            outgoingFrom = from;
    }
    constexpr int Lowest = 10000; // above the ports services commonly take
    // There are up to 1000 random tries in [10000, outgoingFrom); bounded(n) gives 0..n-1, so with
    // 32768 the tries fall in 10000..32767. If the outgoing range starts at or below 10000, no try
    // is made.
    for (int attempt = 0; outgoingFrom > Lowest && attempt < 1000; ++attempt) {
        const auto port =
            static_cast<quint16>(Lowest + QRandomGenerator::global()->bounded(outgoingFrom - Lowest));
        QTcpServer probe; // on every address: free for a server on any of them
        // The probe listener closes when it goes out of scope, so the port is returned free again.
        if (probe.listen(QHostAddress::AnyIPv4, port))
            return port;
    }
    // As a fallback, the system picks a free loopback port. That port can lie in the outgoing
    // range, and serverPort gives 0 if listen failed.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray ShareRequest(quint16 Port, const QByteArray& Request, int TimeoutMs, const QString& From) {
    QTcpSocket socket;
    // From is bound with port 0, so the system chooses the source port. A failed bind or connect
    // gives an empty reply.
    if (!From.isEmpty() && !socket.bind(QHostAddress(From), 0))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, Port);
    if (!socket.waitForConnected(TimeoutMs))
        return {};
    socket.write(Request);
    socket.waitForBytesWritten(TimeoutMs);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // The socket is read in 50 ms slices until the server closes the connection. A server that
    // keeps it open makes the call last the whole TimeoutMs.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < TimeoutMs) {
        socket.waitForReadyRead(50);
        reply += socket.readAll();
    }
    // The last readAll takes any bytes that arrived together with the close.
    return reply + socket.readAll();
}

bool PortOpen(quint16 Port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, Port);
    // The socket is dropped on return, so a successful probe leaves only a short connection
    // behind.
    return socket.waitForConnected(10000);
}

// This is read during static initialization with no replacements, so the data folder must exist
// before any test runs.
const QByteArray SmallPanel = ServerFixture(QStringLiteral("small.xml"));

TPortSockets PortSocketsHeld(quint16 Port) {
    TPortSockets held;
    // Every descriptor of this process is checked, whatever opened it.
    DIR* table = ::opendir("/proc/self/fd");
    if (!table)
        return held;
    std::unordered_map<quint32, int> perAddress;
    while (const dirent* entry = ::readdir(table)) {
        // The "." and ".." entries are skipped; only numeric entries are descriptors.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof(local);
        socklen_t peerLen = sizeof(peer);
        // getsockname fails on descriptors that are not sockets. Only IPv4 sockets bound to Port
        // are kept, and getpeername leaves out the listener, which has no peer.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != Port ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        ++held.Sockets;
        // Peers are counted per address as stored in network order, and the highest count is kept.
        held.MostFromOneAddress = std::max(held.MostFromOneAddress, ++perAddress[peer.sin_addr.s_addr]);
    }
    ::closedir(table);
    return held;
}

TConnectionBursts::TConnectionBursts(quint16 Port, int Addresses, int PerAddress, int HoldMs, int Rounds) {
    // Everything the process needs is made here: after the fork it only makes system calls.
    const int count = Addresses * PerAddress;
    std::vector<sockaddr_in> from(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        from[static_cast<size_t>(i)].sin_family = AF_INET;
        from[static_cast<size_t>(i)].sin_addr.s_addr =
            htonl(0x7F010001u + static_cast<quint32>(i % Addresses));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> sockets(static_cast<size_t>(count));
    std::vector<int> open(static_cast<size_t>(count));
    const bool held = HoldMs == UntilReleased;
    int heldPipe[2] = {-1, -1};
    int releasePipe[2] = {-1, -1};
    // If a pipe cannot be made, FPid stays -1.
    if (held && (::pipe2(heldPipe, O_CLOEXEC) != 0 || ::pipe2(releasePipe, O_CLOEXEC) != 0))
        return; // no process: Finished at once, WaitHeld never
    FPid = ::fork();
    // The parent keeps the read end of the "held" pipe and the write end of the "release" pipe. A
    // failed fork (FPid < 0) closes both, so WaitHeld returns false and Finished returns true.
    if (FPid != 0) {
        if (held) {
            ::close(heldPipe[1]);
            ::close(releasePipe[0]);
            FHeld = heldPipe[0];
            FRelease = releasePipe[1];
            if (FPid < 0) {
                ::close(FHeld);
                ::close(FRelease);
                FHeld = FRelease = -1;
            }
        }
        return;
    }
    // Once the child has closed the parent's ends, the parent closing FRelease shows up in the
    // child as end of file.
    if (held) {
        ::close(heldPipe[0]);
        ::close(releasePipe[1]);
    }
    rlimit limit{};
    // The soft limit on open descriptors is raised to the hard limit so that every connection of a
    // round can be open at once.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const char first = 0x01; // a read request's first byte
    for (int round = 0; round < Rounds; ++round) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            // Non-blocking sockets make connect return at once with EINPROGRESS, so all of a
            // round's connections are started together.
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (s < 0)
                continue;
            if (::bind(s, reinterpret_cast<const sockaddr*>(&from[static_cast<size_t>(i)]),
                       sizeof(sockaddr_in)) != 0 ||
                (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 &&
                 errno != EINPROGRESS)) {
                ::close(s);
                continue;
            }
            // n counts only the sockets that were started, so open and sockets stay packed from
            // index 0.
            open[static_cast<size_t>(n)] = s;
            // POLLOUT is reported once the connection has been made, or once it has failed.
            sockets[static_cast<size_t>(n)] = {s, POLLOUT, 0};
            ++n;
        }
        // The byte goes out as each connection is made (within 3 s).
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (int waiting = n; waiting > 0;) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // The deadline uses whole seconds of the monotonic clock, so the wait lasts between 2
            // and 3 seconds.
            if (now.tv_sec - start.tv_sec >= 3)
                break;
            if (::poll(sockets.data(), static_cast<nfds_t>(n), 50) <= 0)
                continue;
            for (int i = 0; i < n; ++i) {
                pollfd& p = sockets[static_cast<size_t>(i)];
                if (p.fd < 0 || p.revents == 0)
                    continue;
                // The byte is sent only on a connection that became writable without an error or
                // hangup; a failed connection gets nothing.
                if ((p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP)))
                    ::send(p.fd, &first, 1, MSG_NOSIGNAL);
                // poll ignores negative descriptors, so each socket is handled once.
                p.fd = -1;
                --waiting;
            }
        }
        if (held) {
            const char mark = 1;
            char got = 0;
            // One byte tells the parent that the round is held. The child then waits up to 60 s
            // for a byte, or for end of file, on the release pipe.
            [[maybe_unused]] const ssize_t sent = ::write(heldPipe[1], &mark, 1);
            pollfd release{releasePipe[0], POLLIN, 0};
            if (::poll(&release, 1, 60000) > 0) [[maybe_unused]]
                const ssize_t r = ::read(releasePipe[0], &got, 1);
        } else {
            // The hold is split into seconds and nanoseconds: 1500 ms gives {1, 500000000}.
            const timespec hold{HoldMs / 1000, (HoldMs % 1000) * 1000000L};
            ::nanosleep(&hold, nullptr);
        }
        for (int i = 0; i < n; ++i)
            ::close(open[static_cast<size_t>(i)]);
    }
    ::_exit(0);
}

TConnectionBursts::~TConnectionBursts() {
    // Finished reaps a child that has already ended, so only a running child is killed, and it is
    // reaped after the kill.
    if (FPid > 0 && !Finished()) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FHeld >= 0)
        ::close(FHeld);
    if (FRelease >= 0)
        ::close(FRelease);
}

bool TConnectionBursts::WaitHeld(int TimeoutMs) {
    // There is no pipe unless the mode is UntilReleased and the set-up succeeded.
    if (FHeld < 0)
        return false;
    // The main thread's events are handled meanwhile. A process that ended closes its end: the
    // read finds nothing then.
    bool held = false;
    WaitUntil(
        [&] {
            pollfd ready{FHeld, POLLIN, 0};
            // A zero timeout makes this a check without waiting, leaving the waiting to WaitUntil.
            if (::poll(&ready, 1, 0) <= 0)
                return false;
            char mark = 0;
            // Returning true ends the wait whether a mark came or end of file did; held records
            // which. If the wait times out, held stays false.
            held = ::read(FHeld, &mark, 1) == 1;
            return true;
        },
        TimeoutMs);
    return held;
}

void TConnectionBursts::Release() {
    const char mark = 1;
    // Each call lets the child go on by exactly one round.
    if (FRelease >= 0) [[maybe_unused]]
        const ssize_t n = ::write(FRelease, &mark, 1);
}

bool TConnectionBursts::Finished() {
    // Either there never was a child, or it has already been reaped.
    if (FPid <= 0)
        return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; a return of 0 or -1 counts as
    // not finished.
    if (::waitpid(FPid, &status, WNOHANG) != FPid)
        return false;
    // Because the child has been reaped, the destructor skips kill and later calls return true
    // without calling waitpid.
    FPid = -1;
    return true;
}
