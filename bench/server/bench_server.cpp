// Sharing server benchmark.
//
//   bench_server [--seconds S] [--clients N] [--loops N] [--python PATH]
//
// Requests per second through a share port, each request on its own connection as workstations
// make them (connect, send the request, read the whole reply, close). One run measures, for the
// same read of four holding registers in RTU framing:
//  - Debian's pymodbus as an RTU-framed TCP server (the peer of the tests), which is also the
//    panel that the share port's device model was read from once;
//  - the share port (the server's listener and request service on that model);
//  - a minimal one-thread server that answers every connection with the same fixed reply (the
//    floor of what one connection per request costs on this machine);
// with one client, and with N concurrent clients (default 16). It checks that all three give the
// same reply bytes, prints the rates and the ratios against the targets: the share port at least
// 3 times pymodbus and at least half the floor with one client, and with N clients at least 4
// times its own one-client rate.

#include "SharePortPanel.h"
#include "TCommandLine.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TPanelFraming.h"
#include "TServerProfile.h"
#include "TSockServer.h"
#include "TTcpServerSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const Usage = "usage: bench_server [--seconds S] [--clients N] [--loops N] [--python PATH]\n"
                          "  --seconds S   length of each measurement (default 3, 1..60)\n"
                          "  --clients N   concurrent clients of the second round (default 16, 2..256)\n"
                          "  --loops N     loop threads of the share port (default: the server's)\n"
                          "  --python PATH interpreter with pymodbus (default /usr/bin/python3)\n";

const QByteArray Request = SharePortPanel::ReadRequest();
const char* const Description = SharePortPanel::Description;

int connectTo(quint16 Port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A server that drops a request must not hold the client for ever.
    const timeval wait{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One request on its own connection; the reply (read until Expected bytes came or the server
// closed).
QByteArray exchange(quint16 Port, int Expected) {
    const int s = connectTo(Port);
    if (s < 0)
        return {};
    QByteArray reply;
    if (::send(s, Request.constData(), static_cast<size_t>(Request.size()), MSG_NOSIGNAL) == Request.size()) {
        char buffer[512];
        while (reply.size() < Expected) {
            const ssize_t n = ::recv(s, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(s);
    return reply;
}

struct TRate {
    double PerSecond = 0;
    long Failed = 0;
};

TRate measure(quint16 Port, int Clients, double Seconds, const QByteArray& Expected) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&] {
            while (!stop) {
                if (exchange(Port, static_cast<int>(Expected.size())) == Expected)
                    ++done;
                else
                    ++failed;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(done) / elapsed, failed};
}

// The floor: one thread, accept, read the request, write the fixed reply, close.
class TFixedReplyServer {
public:
    explicit TFixedReplyServer(QByteArray Reply) : FReply(std::move(Reply)) {
        QString error;
        if (!FListener.Listen(QStringLiteral("127.0.0.1"), 0, &error))
            std::fprintf(stderr, "bench_server: fixed-reply server: %s\n", qPrintable(error));
        FThread = std::thread([this] { Run(); });
    }
    ~TFixedReplyServer() {
        FStop = true;
        FListener.Wake();
        FThread.join();
    }
    quint16 Port() const { return FListener.Port(); }

private:
    void Run() {
        while (!FStop) {
            const int s = FListener.Accept(1000, nullptr);
            if (s < 0)
                continue;
            TAcceptedStream client(s);
            client.SetDeadline(Clock::now() + std::chrono::seconds(2));
            QByteArray request;
            if (client.ReceiveExact(request, static_cast<int>(Request.size()), 1000))
                client.SendAll(FReply);
        }
    }
    QByteArray FReply;
    TTcpListener FListener;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace

int main(int argc, char* argv[]) {
    int seconds = 3;
    int clients = 16;
    int loops = TServerProfile().Share.LoopThreads;
    QString python = QStringLiteral("/usr/bin/python3");
    TCommandLine args(QStringLiteral("bench_server"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Number(QStringLiteral("--seconds"), 1, 60, seconds);
    args.Number(QStringLiteral("--clients"), 2, 256, clients);
    args.Number(QStringLiteral("--loops"), 1, 64, loops);
    args.Text(QStringLiteral("--python"), python);
    if (!args.Finish())
        return args.Refuse();
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("TAVO_PROGRAM_DIR", folder.path().toLocal8Bit());

    // pymodbus as the panel and as the first server measured. Its output goes to a file: nobody
    // reads a pipe while the clients run, and a full pipe would stall it.
    QProcess peer;
    const QString peerOutput = folder.filePath(QStringLiteral("peer.out"));
    peer.setStandardOutputFile(peerOutput);
    peer.setStandardErrorFile(QProcess::nullDevice());
    peer.start(python, {QStringLiteral(MODBUS_PEER_SCRIPT), QStringLiteral("--registers"),
                        QStringLiteral("0x1111,0x2222,0x3333,0x4444,5,6,7,8"), QStringLiteral("--lifetime"),
                        QStringLiteral("600")});
    QString peerPort;
    for (int waited = 0; waited < 200 && peerPort.isEmpty() && peer.state() != QProcess::NotRunning;
         ++waited) {
        peer.waitForFinished(100);
        QFile out(peerOutput);
        if (out.open(QIODevice::ReadOnly))
            for (const QByteArray& line : out.readAll().split('\n'))
                if (line.startsWith("listening on "))
                    peerPort = QString::fromLatin1(line.mid(13).trimmed());
    }
    if (peerPort.isEmpty()) {
        std::fprintf(stderr, "bench_server: the pymodbus server did not start (%s)\n", qPrintable(python));
        return 1;
    }

    // The share port's model, read once from the pymodbus panel.
    TDeviceClass device(QStringLiteral("{BENCH}"), ParseDeviceDescription(Description),
                        MakeDeviceModelEnv(TDeviceModelProfile::Server()));
    TTransportProfile transportProfile = TTransportProfile::Server();
    transportProfile.PauseAfterExchangeMs = 0;
    auto transport = CreatePanelTransport(QStringLiteral("RTU"), QStringLiteral("127.0.0.1"), peerPort,
                                          transportProfile, nullptr);
    device.SetExTransp(transport);
    if (!device.ReadDeviceClassEntities()) {
        std::fprintf(stderr, "bench_server: the model could not be read from the pymodbus panel\n");
        return 1;
    }
    transport->Terminate(); // no more probes of the panel while measuring
    transport->WaitFor();

    TServerProfile profile;
    profile.Share.LoopThreads = loops;
    TSockServer share(0, &device, profile.Share, QStringLiteral("127.0.0.1"));
    const QByteArray expected = exchange(peerPort.toUShort(), 13);
    const QByteArray shared = exchange(share.Port(), 13);
    if (expected.size() != 13 || shared != expected) {
        std::fprintf(stderr, "bench_server: replies differ: pymodbus %s, share port %s\n",
                     expected.toHex(' ').constData(), shared.toHex(' ').constData());
        return 1;
    }
    TFixedReplyServer floor(expected);

    std::printf("One request per connection, %d s each; reply %s\n", seconds,
                expected.toHex(' ').constData());
    const TRate py1 = measure(peerPort.toUShort(), 1, seconds, expected);
    const TRate share1 = measure(share.Port(), 1, seconds, expected);
    const TRate floor1 = measure(floor.Port(), 1, seconds, expected);
    const TRate shareN = measure(share.Port(), clients, seconds, expected);
    const TRate floorN = measure(floor.Port(), clients, seconds, expected);
    const TRate pyN = measure(peerPort.toUShort(), clients, seconds, expected);
    const auto row = [](const char* Name, const TRate& One, const TRate& Many) {
        std::printf("%-26s %10.0f /s %12.0f /s   (failed %ld, %ld)\n", Name, One.PerSecond, Many.PerSecond,
                    One.Failed, Many.Failed);
    };
    std::printf("%-26s %13s %15s\n", "server", "1 client",
                QStringLiteral("%1 clients").arg(clients).toLatin1().constData());
    row("pymodbus (RTU over TCP)", py1, pyN);
    row("share port", share1, shareN);
    row("fixed reply, one thread", floor1, floorN);
    const double vsPy = share1.PerSecond / py1.PerSecond;
    const double vsFloor = share1.PerSecond / floor1.PerSecond;
    const double scale = shareN.PerSecond / share1.PerSecond;
    std::printf("share port / pymodbus, 1 client:       %6.2f  (target >= 3)    %s\n", vsPy,
                vsPy >= 3 ? "met" : "MISSED");
    std::printf("share port / fixed reply, 1 client:    %6.2f  (target >= 0.5)  %s\n", vsFloor,
                vsFloor >= 0.5 ? "met" : "MISSED");
    std::printf("share port %d clients / 1 client:      %6.2f  (target >= 4)    %s\n", clients, scale,
                scale >= 4 ? "met" : "MISSED");
    std::printf("share port: connections served %d, threads %d\n", share.Served(), share.Threads());

    peer.terminate();
    peer.waitForFinished(5000);
    return 0;
}
