// The listener of a share port on real sockets: requests that come late, clients that send
// nothing or half a request (many more than threads), the bounds of a port and of one address
// (exact over four loops, places taken in whichever loop holds them), stopping while connections
// are held and stopping busy ports again and again, the command worker's end when idle, and the
// limit on log lines that peers can cause.

#include "ServerTestSupport.h"
#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TRateLimitedLog.h"
#include "TSockServer.h"
#include "TransportTestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The small panel's model with zones 00 01 02 03 and a transport that reaches no panel.
struct TModel {
    TModel() {
        Device = std::make_unique<TDeviceClass>(QStringLiteral("{P}"), ParseDeviceDescription(SmallPanel),
                                                MakeDeviceModelEnv(TDeviceModelProfile::Server()));
        TMBEntityList* zones = Device->Entities()->Find(QStringLiteral("ZONE"));
        for (int i = 0; i < zones->Count(); ++i) {
            TByteStream packet(QByteArray(1, char(i)));
            zones->GetItem(i)->GetDataFromPacket(packet);
        }
        Device->SetExTransp(std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>()));
    }
    ~TModel() { Device->SetExTransp(nullptr); }
    std::unique_ptr<TDeviceClass> Device;
};

const QByteArray ReadZones = WithCrc(Bytes("01 03 01 00 00 04"));
const QByteArray ZonesReply = WithCrc(Bytes("01 03 04 00 01 02 03"));

TShareServiceProfile profile() {
    return FastServerEnv(nullptr).Profile.Share;
}

// A soft limit of open files under which this process can open Free more descriptors (the lowest
// numbers that are free now).
long limitLeavingFree(int Free) {
    int n = 0;
    for (int free = 0; free < Free; ++n)
        if (::fcntl(n, F_GETFD) < 0 && errno == EBADF)
            ++free;
    return n;
}

QByteArray readUntilClosed(QTcpSocket& Socket) {
    QByteArray got;
    while (Socket.state() == QAbstractSocket::ConnectedState && Socket.waitForReadyRead(10000))
        got += Socket.readAll();
    return got + Socket.readAll();
}

} // namespace

TEST(ShareListener, RequestThatComesLateIsAnswered) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.Limits.FirstByteWaitMs = 30000; // however slow this machine is
    p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server.Listening());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(client.waitForConnected(5000));
    // The loop holds the connection while the request arrives; no other thread is needed for it.
    ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 1; }));
    // The loop that took it may have started before the others.
    EXPECT_TRUE(WaitUntil([&] { return server.Threads() == p.LoopThreads; })) << server.Threads();
    client.write(ReadZones.left(3));
    client.waitForBytesWritten(5000);
    client.write(ReadZones.mid(3));
    EXPECT_EQ(HexText(readUntilClosed(client)), HexText(ZonesReply));
    EXPECT_TRUE(WaitUntil([&] { return server.Replied() == 1; }));
}

TEST(ShareListener, ConnectionWithoutRequestIsClosedUnansweredAndUnlogged) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.Limits.FirstByteWaitMs = 100;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(readUntilClosed(client).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 1; }));
    // A connection test (connect, then close at once) is no fault either.
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(probe.waitForConnected(5000));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 2; }));
    EXPECT_EQ(server.Replied(), 0);
    EXPECT_TRUE(folder.ErrorLog().isEmpty()) << folder.ErrorLog().toStdString();
}

TEST(ShareListener, SilentAndSlowClientsHoldNoThreadAndKeepNoReadWaiting) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.LoopThreads = 2;
    p.Limits.FirstByteWaitMs = 30000; // they stay for the whole test
    p.Limits.NextByteWaitMs = 30000;
    p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    // More clients than a thread a connection could ever serve: half of them silent, half of
    // them stopped in the middle of their request.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 60; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(clients.back()->waitForConnected(5000));
        if (i % 2 == 1) {
            clients.back()->write(ReadZones.left(i % 7 + 1));
            clients.back()->waitForBytesWritten(5000);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 60; }));
    // A workstation's read is answered meanwhile, and so are the next ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HexText(ShareRequest(server.Port(), ReadZones)), HexText(ZonesReply)) << i;
    EXPECT_TRUE(WaitUntil([&] { return server.Threads() == 2; }))
        << server.Threads() << ": the loops, and no other thread";
    // One of the slow clients finishes its request: it is answered too.
    clients[1]->write(ReadZones.mid(1 % 7 + 1));
    EXPECT_EQ(HexText(readUntilClosed(*clients[1])), HexText(ZonesReply));
    // Stopping closes every connection held and returns once the port's threads have ended.
    server.Terminate();
    server.WaitFor();
    EXPECT_EQ(server.Served(), 63);
    EXPECT_EQ(server.OpenConnections(), 0);
    EXPECT_EQ(server.Threads(), 0);
    EXPECT_FALSE(PortOpen(server.Port()));
    EXPECT_TRUE(clients[0]->waitForDisconnected(5000) ||
                clients[0]->state() == QAbstractSocket::UnconnectedState);
}

TEST(ShareListener, SilentClientIsAnsweredWhenItsRequestComes) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.Limits.FirstByteWaitMs = 30000;
    p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(silent.waitForConnected(5000));
    EXPECT_EQ(HexText(ShareRequest(server.Port(), ReadZones)), HexText(ZonesReply));
    // The client sees the close before the port has counted it.
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 1; }));
    silent.write(ReadZones);
    EXPECT_EQ(HexText(readUntilClosed(silent)), HexText(ZonesReply));
    // A connection test (connect and close) is taken and ended too.
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(probe.waitForConnected(5000));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 3; }));
}

namespace {

// A client from the loopback address From that has sent the first Sent bytes of a read and waits
// until the loop holds it (Held connections then).
std::unique_ptr<QTcpSocket> halfRequest(TSockServer& Server, const QString& From, int Held, int Sent = 3) {
    auto c = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(c->bind(QHostAddress(From), 0));
    c->connectToHost(QHostAddress::LocalHost, Server.Port());
    EXPECT_TRUE(c->waitForConnected(5000));
    c->write(ReadZones.left(Sent));
    c->waitForBytesWritten(5000);
    EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnections() == Held; }));
    return c;
}

bool droppedUnanswered(QTcpSocket& Client) {
    return readUntilClosed(Client).isEmpty() && Client.state() == QAbstractSocket::UnconnectedState;
}

} // namespace

TEST(ShareListener, OldestIncompleteConnectionMakesRoomBeyondThePortsBound) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.MaxOpenConnections = 4;
    p.LoopThreads = 1; // one loop: the oldest connection is the oldest of the port
    p.Limits.FirstByteWaitMs = p.Limits.NextByteWaitMs = p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(halfRequest(server, QStringLiteral("127.0.0.%1").arg(2 + i), i + 1));
    // The port is full: a workstation's read still gets in, in place of the oldest unfinished one.
    EXPECT_EQ(HexText(ShareRequest(server.Port(), ReadZones)), HexText(ZonesReply));
    EXPECT_TRUE(droppedUnanswered(*held[0]));
    // The workstation's connection is counted until the loop has closed it after its reply.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 3; })) << server.OpenConnections();
    // The others are still held: one of them finishes and is answered.
    held[3]->write(ReadZones.mid(3));
    EXPECT_EQ(HexText(readUntilClosed(*held[3])), HexText(ZonesReply));
    // The loop writes the line when it forgets the connection, which may come after the answer.
    EXPECT_TRUE(WaitUntil([&] {
        return folder.ErrorLog().contains(QStringLiteral("request from 127.0.0.2:")) &&
               folder.ErrorLog().contains(QStringLiteral("dropped unfinished"));
    })) << folder.ErrorLog().toStdString();
}

TEST(ShareListener, OneAddressCannotTakeThePort) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.MaxConnectionsPerPeer = 3;
    p.LoopThreads = 1;
    p.Limits.FirstByteWaitMs = p.Limits.NextByteWaitMs = p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    const QString other = QStringLiteral("127.0.0.3");
    const QString busy = QStringLiteral("127.0.0.2");
    auto first = halfRequest(server, other, 1); // the oldest of all
    std::vector<std::unique_ptr<QTcpSocket>> many;
    for (int i = 0; i < 3; ++i)
        many.push_back(halfRequest(server, busy, 2 + i));
    // The busy address's fourth connection takes the place of its own oldest one, not of the
    // other address's older one.
    many.push_back(halfRequest(server, busy, 4));
    EXPECT_TRUE(droppedUnanswered(*many[0]));
    // Its reads are still answered (in place of its next oldest unfinished connection)...
    EXPECT_EQ(HexText(ShareRequest(server.Port(), ReadZones, 15000, busy)), HexText(ZonesReply));
    EXPECT_TRUE(droppedUnanswered(*many[1]));
    // ...and the other address's connection was never touched.
    first->write(ReadZones.mid(3));
    EXPECT_EQ(HexText(readUntilClosed(*first)), HexText(ZonesReply));
}

namespace {

// Silent connections opened at once from a loopback address: the connects go out in one go, so
// that a loop accepts them as one batch and shares them out over the port's loops.
class TBurst {
public:
    ~TBurst() { CloseAll(); }
    // Opens Count connections from From to 127.0.0.1:Port; the number opened.
    int Open(quint16 Port, const char* From, int Count) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(Port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, From, &from.sin_addr);
        int opened = 0;
        for (int i = 0; i < Count; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0)
                continue;
            if (::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0 ||
                (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 &&
                 errno != EINPROGRESS)) {
                ::close(s);
                continue;
            }
            FSockets.push_back(s);
            ++opened;
        }
        return opened;
    }
    void CloseAll() {
        for (int s : FSockets)
            ::close(s);
        FSockets.clear();
    }

private:
    std::vector<int> FSockets;
};

// Every connection made to the port so far has been taken: held, or ended (refused, dropped,
// answered).
bool settled(const TSockServer& Server, int Made) {
    return WaitUntil([&] { return Server.Served() + Server.OpenConnections() == Made; });
}

TShareServiceProfile busyProfile() {
    TShareServiceProfile p = profile();
    p.LoopThreads = 4;
    p.DeferAcceptSeconds = 0; // silent connections are taken at once, in batches
    p.Limits.FirstByteWaitMs = p.Limits.NextByteWaitMs = p.ConnectionDeadlineMs = 30000;
    p.LogIntervalMs = 60000;
    return p;
}

} // namespace

// Connections of one address, and of the port, that come in batches shared out over four loops:
// the loops count them together and in one step, so the bounds hold exactly.
TEST(ShareListener, AnAddressAndThePortHoldExactlyTheirBounds) {
    TServerFolder folder;
    TModel m;
    const struct {
        const char* Name;
        int PerPeer;
        int PerPort;
        int Addresses;
        int Bound;
    } cases[] = {{"per address", 4, 512, 1, 4}, {"per port", 64, 6, 8, 6}};
    for (const auto& c : cases) {
        TShareServiceProfile p = busyProfile();
        p.MaxConnectionsPerPeer = c.PerPeer;
        p.MaxOpenConnections = c.PerPort;
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        TBurst clients;
        int made = 0;
        for (int round = 0; round < 10; ++round) {
            const QByteArray from = QStringLiteral("127.0.0.%1").arg(2 + round % c.Addresses).toLatin1();
            made += clients.Open(server.Port(), from.constData(), 24);
            ASSERT_TRUE(settled(server, made)) << c.Name << " " << round;
            EXPECT_EQ(server.OpenConnections(), c.Bound) << c.Name << " " << round;
        }
    }
}

// A workstation whose address its idle clients share (a NAT, or clients on the same host): the
// address is at its bound, its idle connections held by other loops than the one that accepts
// the workstation's read; the read takes the place of the address's oldest incomplete connection
// wherever it is held. The same for the port's bound.
TEST(ShareListener, AWorkstationBesideIdleClientsIsServedWhicheverLoopHoldsThem) {
    TServerFolder folder;
    TModel m;
    const struct {
        const char* Name;
        int PerPeer;
        int PerPort;
        const char* Idle;
    } cases[] = {{"its own address", 8, 512, "127.0.0.1"}, {"the port", 64, 8, "127.0.0.2"}};
    for (const auto& c : cases) {
        TShareServiceProfile p = busyProfile();
        p.MaxConnectionsPerPeer = c.PerPeer;
        p.MaxOpenConnections = c.PerPort;
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        TBurst idle;
        int made = 0;
        int failed = 0;
        for (int round = 0; round < 20; ++round) {
            made += idle.Open(server.Port(), c.Idle, 8);
            ASSERT_TRUE(settled(server, made)) << c.Name << " " << round;
            if (ShareRequest(server.Port(), ReadZones, 15000, QStringLiteral("127.0.0.1")) != ZonesReply)
                ++failed;
            ++made;
        }
        EXPECT_EQ(failed, 0) << c.Name << "\n" << folder.ErrorLog().toStdString();
    }
    EXPECT_FALSE(folder.ErrorLog().contains(QStringLiteral("refused"))) << folder.ErrorLog().toStdString();
}

// Ports busy with reads, idle clients beyond the address's bound (their places taken across the
// loops) and commands are stopped again and again: every stop ends every loop. A stop that
// hangs ends the test program with a message rather than holding it for ever.
TEST(ShareListener, BusyPortsStopEveryTime) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = busyProfile();
    p.MaxConnectionsPerPeer = 4;
    p.IdleThreadMs = 20;
    const QByteArray command = WithCrc(Bytes("01 10 05 00 00 02"));
    for (int i = 0; i < 40; ++i) {
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        std::atomic<bool> stop{false};
        std::thread load([&] {
            TBurst idle;
            for (int n = 0; !stop; ++n) {
                idle.Open(server.Port(), "127.0.0.2", 8);
                ShareRequest(server.Port(), n % 2 ? ReadZones : command, 2000);
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return server.Replied() >= 2 + i % 5; })) << i;
        server.Terminate();
        auto stopped = std::async(std::launch::async, [&] { server.WaitFor(); });
        if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "round %d: a share port did not stop within 30 s\n", i);
            std::fflush(stderr);
            std::_Exit(1);
        }
        EXPECT_EQ(server.Threads(), 0) << i;
        EXPECT_EQ(server.OpenConnections(), 0) << i;
        stop = true;
        load.join();
    }
}

// Bursts of connections that each send a byte and are held, from many addresses (five each) and
// from one: at no moment does the port hold more client sockets than its bound, nor one address
// more than its own, counted in the process's descriptor table while the bursts run; the
// register's count agrees. (A socket exists from its accept until its address is checked,
// microseconds in the accepting loop: one a loop may be beside an address's bound then.) Each
// burst is held until the port holds the bound it meets, however long a busy machine takes to
// accept it.
TEST(ShareListener, BurstsHoldNoMoreSocketsThanTheBounds) {
    TServerFolder folder;
    TModel m;
    const struct {
        const char* Name;
        int Addresses;
        int PerAddress;
    } cases[] = {{"1,200 from 240 addresses", 240, 5}, {"400 from one address", 1, 400}};
    for (const auto& c : cases) {
        TShareServiceProfile p = profile();
        p.LogIntervalMs = 60000;
        // The port keeps what it accepted until the burst ends.
        p.Limits.FirstByteWaitMs = p.Limits.NextByteWaitMs = p.ConnectionDeadlineMs = 60000;
        const int bound = c.Addresses == 1 ? p.MaxConnectionsPerPeer : p.MaxOpenConnections;
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        std::atomic<bool> done{false};
        TPortSockets most;
        int mostCounted = 0;
        std::thread sampler([&] {
            while (!done) {
                // The table is read one descriptor after another: a socket closed meanwhile may
                // give its number to a newer one read again further on. Such a reading is passed
                // over (the port counts every socket it closes).
                const int closed = server.Served();
                const TPortSockets now = PortSocketsHeld(server.Port());
                if (server.Served() == closed) {
                    most.Sockets = std::max(most.Sockets, now.Sockets);
                    most.MostFromOneAddress = std::max(most.MostFromOneAddress, now.MostFromOneAddress);
                }
                mostCounted = std::max(mostCounted, server.OpenConnections());
            }
        });
        {
            TConnectionBursts bursts(server.Port(), c.Addresses, c.PerAddress,
                                     TConnectionBursts::UntilReleased, 3);
            for (int round = 0; round < 3; ++round) {
                ASSERT_TRUE(bursts.WaitHeld()) << c.Name << " " << round;
                // The burst fills the bound it meets.
                EXPECT_TRUE(WaitUntil([&] { return PortSocketsHeld(server.Port()).Sockets >= bound; }, 30000))
                    << c.Name << " " << round << ": " << PortSocketsHeld(server.Port()).Sockets;
                bursts.Release();
            }
            EXPECT_TRUE(WaitUntil([&] { return bursts.Finished(); }, 60000)) << c.Name;
        }
        done = true;
        sampler.join();
        EXPECT_LE(most.Sockets, p.MaxOpenConnections) << c.Name;
        EXPECT_LE(mostCounted, p.MaxOpenConnections) << c.Name;
        EXPECT_LE(most.MostFromOneAddress, p.MaxConnectionsPerPeer + p.LoopThreads) << c.Name;
    }
}

// Clients come while the process has no descriptor left: accepting fails, and the port backs off
// (every loop rests a while between attempts) instead of trying again at once or writing a line
// each time; once descriptors are back, the connections waiting are taken and the server log says
// how many attempts were refused and why.
TEST(ShareListener, AcceptsWithoutADescriptorBackOffAndTheLogCountsThem) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.LogIntervalMs = 60000;
    // The shortage is over after a second without a refused accept.
    p.ShortageLogIntervalMs = 1000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    // Its loops run (a thread that starts needs a descriptor for the sanitizers' checks).
    ASSERT_TRUE(WaitUntil([&] { return server.Threads() == p.LoopThreads; }));
    QElapsedTimer without;
    {
        const TNoDescriptorsLeft none;
        without.start();
        TConnectionBursts clients(server.Port(), 20, 2, 300, 2);
        EXPECT_TRUE(WaitUntil([&] { return clients.Finished(); }, 30000));
    }
    const qint64 ms = without.elapsed();
    EXPECT_TRUE(WaitUntil([&] { return folder.ServerLog().contains(QStringLiteral("accepting again")); }));
    const QString log = folder.ServerLog();
    const QRegularExpression summary(
        QStringLiteral(
            "Share port %1: (\\d+) accepts refused in \\d+ ms \\(Too many open files\\), accepting again")
            .arg(server.Port()));
    const QRegularExpressionMatch match = summary.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    const int refused = match.captured(1).toInt();
    EXPECT_GE(refused, 1);
    // At most one attempt a loop each time the port rests.
    EXPECT_LE(refused, (ms / p.AcceptPauseMs + 2) * p.LoopThreads) << refused << " in " << ms << " ms";
    EXPECT_LE(log.count(QStringLiteral("Can't accept socket")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("accepting again")), 1) << log.toStdString();
}

// Descriptors that run out again and again while bursts of clients come (the soft limit of open
// files a few above what is open): each run of refused accepts is short and runs follow each other,
// but while the shortage lasts the server log gets its first line and then at most one line an
// interval with the counts; the port's stop ends it with the totals.
TEST(ShareListener, ALastingShortageOfDescriptorsIsLoggedOnceAnIntervalWithTheCounts) {
    struct Case {
        const char* Name;
        int IntervalMs;
        int Rounds;
    };
    const Case cases[] = {{"an interval longer than the shortage", 60000, 8}, {"a short interval", 700, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerFolder folder;
        TModel m;
        TShareServiceProfile p = profile();
        p.ShortageLogIntervalMs = c.IntervalMs;
        // The clients' connections stay until they close them.
        p.Limits.FirstByteWaitMs = p.Limits.NextByteWaitMs = p.ConnectionDeadlineMs = 60000;
        QElapsedTimer shortage;
        int port = 0;
        {
            TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
            port = server.Port();
            // Its loops run (a thread that starts needs a descriptor for the sanitizers' checks).
            ASSERT_TRUE(WaitUntil([&] { return server.Threads() == p.LoopThreads; }));
            {
                const TOpenFileLimit limit(limitLeavingFree(12));
                shortage.start();
                // Rounds of 40 connections, each held 150 ms: many more than the limit leaves.
                TConnectionBursts clients(server.Port(), 20, 2, 150, c.Rounds);
                EXPECT_TRUE(WaitUntil([&] { return clients.Finished(); }, 120000));
            }
            const qint64 ms = shortage.elapsed();
            const QString during = folder.ServerLog();
            const int lines = during.count(QStringLiteral("\n"));
            // The beginning, then one line an interval at most.
            EXPECT_LE(lines, 1 + ms / c.IntervalMs) << lines << " lines in " << ms << " ms:\n"
                                                    << during.toStdString();
            EXPECT_LE(during.count(QStringLiteral("Can't accept socket : Too many open files")), 1)
                << during.toStdString();
            if (c.IntervalMs < ms / 3) {
                // Lines with the counts while it lasts.
                const QRegularExpression counts(
                    QStringLiteral(
                        "Share port %1: accepts still fail for lack of descriptors: (\\d+) refused "
                        "and (\\d+) made in the last \\d+ s \\(Too many open files\\)")
                        .arg(port));
                EXPECT_GE(int(during.count(counts)), 1) << during.toStdString();
            }
        }
        // The stop ends the shortage with its totals.
        const QString log = folder.ServerLog();
        const QRegularExpressionMatch end =
            QRegularExpression(
                QStringLiteral("Share port %1: (\\d+) accepts refused in \\d+ ms \\(Too many open "
                               "files\\), until the port stopped; (\\d+) made meanwhile")
                    .arg(port))
                .match(log);
        ASSERT_TRUE(end.hasMatch()) << log.toStdString();
        EXPECT_GE(end.captured(1).toInt(), 1);
        EXPECT_GE(end.captured(2).toInt(), 1);
        EXPECT_EQ(log.count(QStringLiteral("accepts refused in")), 1) << log.toStdString();
    }
}

// The command worker starts with a command and ends after a while without one; the next command
// starts it again.
TEST(ShareListener, TheCommandWorkerEndsAfterAWhileWithoutCommands) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.IdleThreadMs = 50;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    const QByteArray command = WithCrc(Bytes("01 10 05 00 00 02"));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(HexText(ShareRequest(server.Port(), command)), HexText(command)) << round;
        EXPECT_TRUE(WaitUntil([&] { return server.Threads() == p.LoopThreads; }))
            << round << ": " << server.Threads();
    }
}

TEST(ShareListener, LinesCausedByPeersAreLimited) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.LogIntervalMs = 60000;
    int serverPort = 0;
    {
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        serverPort = server.Port();
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(ShareRequest(server.Port(), Bytes("99 99 99")).isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return server.Served() == 20; }));
    }
    const QStringList lines = folder.ErrorLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << folder.ErrorLog().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("request from 127.0.0.1:")) &&
                lines[0].contains(QStringLiteral("unknown command bytes 99")))
        << lines[0].toStdString();
    // The count at the end names its source: the last line written, and so the share port.
    EXPECT_TRUE(lines[1].contains(
        QStringLiteral("(19 similar lines left out after \"Share port %1: request from ").arg(serverPort)))
        << lines[1].toStdString();
}

TEST(RateLimitedLog, OneLineAnIntervalAndTheCountLeftOut) {
    QStringList written;
    {
        TRateLimitedLog log(0, [&](const QString& T) { written << T; });
        log.Write(QStringLiteral("a"));
        log.Write(QStringLiteral("b"));
    }
    EXPECT_EQ(written, (QStringList{"a", "b"})); // no interval: every line
    written.clear();
    {
        TRateLimitedLog log(60000, [&](const QString& T) { written << T; });
        for (int i = 0; i < 5; ++i)
            log.Write(QStringLiteral("x%1").arg(i));
        EXPECT_EQ(log.LeftOut(), 4);
    }
    EXPECT_EQ(written, (QStringList{"x0", "(4 similar lines left out after \"x0\")"}));
}
