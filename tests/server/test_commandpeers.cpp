// Which peers may command a panel through its share port: the list of addresses and subnets
// read from the server's ini file, and a share port on real sockets that passes commands on from
// listed addresses only (loopback addresses stand for the hosts), while reads stay open to all.

#include "ServerTestSupport.h"
#include "TCommandPeers.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TPanelSimulator.h"
#include "TSockServer.h"
#include "TransportTestSupport.h"
#include "uUtils.h"

#include <QFile>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

sockaddr_storage address(const char* Text) {
    sockaddr_storage s{};
    if (QByteArray(Text).contains(':')) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        EXPECT_EQ(::inet_pton(AF_INET6, Text, &a->sin6_addr), 1) << Text;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        EXPECT_EQ(::inet_pton(AF_INET, Text, &a->sin_addr), 1) << Text;
    }
    return s;
}

// The family stored first in the storage tells Allows which address type to read.
bool allows(const TCommandPeers& Peers, const char* Peer) {
    const sockaddr_storage a = address(Peer);
    return Peers.Allows(reinterpret_cast<const sockaddr*>(&a));
}

} // namespace

TEST(CommandPeers, AddressesAndSubnetsOfBothFamilies) {
    // Blank text gives an unrestricted list that allows peers of both families.
    const TCommandPeers open = TCommandPeers::Parse(QStringLiteral("  "));
    EXPECT_FALSE(open.Restricted());
    EXPECT_TRUE(allows(open, "203.0.113.9"));
    EXPECT_TRUE(allows(open, "2001:db8::1"));

    QStringList malformed;
    const TCommandPeers peers = TCommandPeers::Parse(
        QStringLiteral("192.168.1.20, 10.20.0.0/16;172.16.5.0/31 fd00:1::/32 ::1"), &malformed);
    EXPECT_TRUE(malformed.isEmpty()) << malformed.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(peers.Restricted());
    const struct {
        const char* Peer;
        bool Allowed;
    } cases[] = {
        {"192.168.1.20", true},         {"192.168.1.21", false}, {"10.20.255.1", true},
        {"10.21.0.1", false},           {"172.16.5.1", true},    {"172.16.5.2", false},
        {"fd00:1:ffff::5", true},       {"fd00:2::5", false},    {"::1", true},
        {"::ffff:192.168.1.20", true}, // an IPv4 peer seen through an IPv6 socket
        {"::ffff:192.168.1.21", false}, {"127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allows(peers, c.Peer), c.Allowed) << c.Peer;

    // Each family matches its own nets: ::/0 takes in no IPv4 peer, 0.0.0.0/0 no IPv6 peer.
    const TCommandPeers v6all = TCommandPeers::Parse(QStringLiteral("::/0"));
    EXPECT_FALSE(allows(v6all, "10.0.0.1"));
    EXPECT_TRUE(allows(v6all, "2001:db8::1"));
    const TCommandPeers v4all = TCommandPeers::Parse(QStringLiteral("0.0.0.0/0"));
    EXPECT_TRUE(allows(v4all, "10.0.0.1"));
    EXPECT_FALSE(allows(v4all, "2001:db8::1"));
}

TEST(CommandPeers, AMalformedEntryRefusesEveryPeer) {
    // Every bad entry follows a valid one, which shows that a single malformed entry cancels the
    // whole list.
    const char* const bad[] = {"10.0.0.1/24", // host bits beyond the prefix
                               "10.0.0/24",    "10.1",        "300.1.1.1",   "10.0.0.0/33", "10.0.0.0/",
                               "/8",           "10.0.0.0/-1", "10.0.0.0/+8", "fd00::/129",  "fd00::1/64",
                               "host.example", "0x0a000001",  "1.2.3.4:502"};
    for (const char* entry : bad) {
        QStringList malformed;
        const TCommandPeers peers =
            TCommandPeers::Parse(QStringLiteral("192.168.1.20, %1").arg(QLatin1String(entry)), &malformed);
        // Exactly the bad entry is reported, not the valid one before it.
        EXPECT_EQ(malformed, QStringList{QLatin1String(entry)}) << entry;
        EXPECT_TRUE(peers.RefusesAll()) << entry;
        EXPECT_FALSE(allows(peers, "192.168.1.20")) << entry << ": even the listed address";
    }
}

TEST(CommandPeers, ReadFromTheServersIniFileAndMalformedEntriesLogged) {
    TServerFolder folder;
    const QString ini = GetIniFileName();
    // No key: every peer.
    EXPECT_FALSE(TCommandPeers::FromIniFile(ini).Restricted());
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The test writes the server's ini file directly, with CRLF line ends.
        f.write("[SHARING]\r\nCOMMANDPEERS=127.0.0.2, 10.0.0.0/8\r\n");
    }
    const TCommandPeers peers = TCommandPeers::FromIniFile(ini);
    EXPECT_TRUE(allows(peers, "10.1.2.3"));
    EXPECT_FALSE(allows(peers, "127.0.0.3"));
    // A valid list logs nothing.
    EXPECT_TRUE(folder.ErrorLog().isEmpty()) << folder.ErrorLog().toStdString();
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A /88 prefix is longer than an IPv4 address, so the entry is malformed.
        f.write("[SHARING]\r\nCOMMANDPEERS=127.0.0.2, 10.0.0.0/88\r\n");
    }
    EXPECT_TRUE(TCommandPeers::FromIniFile(ini).RefusesAll());
    const QString log = folder.ErrorLog();
    // The log names the file, the entry in quotes, and the consequence.
    EXPECT_TRUE(log.contains(ini) && log.contains(QStringLiteral("\"10.0.0.0/88\"")) &&
                log.contains(QStringLiteral("no peer may send commands")))
        << log.toStdString();
}

namespace {

// A share port on the panel simulator's model: commands reach the simulator.
struct TCommandBench {
    // A device model is built from SmallPanel, and a simulator of the same description is started
    // on any free port (port 0). A transport links the device to the simulator, and a share server
    // listens on another free loopback port.
    explicit TCommandBench(const TCommandPeers& Peers) {
        const QByteArray xml = SmallPanel;
        Device = std::make_unique<TDeviceClass>(QStringLiteral("{P}"), ParseDeviceDescription(xml),
                                                MakeDeviceModelEnv(TDeviceModelProfile::Server()));
        TPanelSimExchange exchange;
        QString error;
        EXPECT_TRUE(TPanelSimExchange::FromDescriptionText(xml, exchange, &error)) << error.toStdString();
        Sim = std::make_unique<TPanelSimulator>(exchange);
        EXPECT_TRUE(Sim->Start(0));
        Transport = CreatePanelTransport(Device->DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                                         QString::number(Sim->Port()),
                                         FastServerEnv(nullptr).Profile.Transport, nullptr);
        Device->SetExTransp(Transport);
        TShareServiceProfile p = FastServerEnv(nullptr).Profile.Share;
        p.CommandPeers = Peers;
        p.LogIntervalMs = 0; // every line, to count them
        Server = std::make_unique<TSockServer>(0, Device.get(), p, QStringLiteral("127.0.0.1"));
    }
    ~TCommandBench() {
        // Teardown runs in order: the server stops first so that no request reaches the transport,
        // then the transport's work is ended and awaited before the device drops it and the
        // simulator stops.
        Server.reset();
        Transport->Terminate();
        Transport->WaitFor();
        Device->SetExTransp(nullptr);
        Sim->Stop();
    }
    // The reply to Request sent from From, and whether the panel got a command from it.
    QByteArray Send(const QByteArray& Request, const QString& From, bool* Passed) {
        // The simulator's write count and the server's Served count are both taken before sending.
        const qsizetype before = Sim->Writes().size();
        const int served = Server->Served();
        const QByteArray reply = ShareRequest(Server->Port(), Request, 15000, From);
        // Waiting for Served to grow makes sure the server has decided on the request and logged
        // the refusal.
        EXPECT_TRUE(WaitUntil([&] { return Server->Served() > served; }));
        // The panel records a command once its connection has closed, which may come after the
        // echo; nothing else can come once the request has been served.
        const bool echoed = !reply.isEmpty() && reply == Request;
        // An echo means the command was accepted, so the test waits up to 15 s for the write.
        // Without an echo the count is checked once, with no wait.
        Sim->WaitFor([&] { return Sim->Writes().size() > before; }, echoed ? 15000 : 0);
        *Passed = Sim->Writes().size() > before;
        return reply;
    }
    std::unique_ptr<TDeviceClass> Device;
    std::unique_ptr<TPanelSimulator> Sim;
    std::shared_ptr<TMBRWClass> Transport;
    std::unique_ptr<TSockServer> Server;
};

// Both frames are for unit 1 and carry a CRC. Command (function 0x10) is aimed at $0500, the
// DEVICE group's base in small.xml. Read (function 0x03) asks for four at $100, the fixture's
// entities.
const QByteArray Command = WithCrc(Bytes("01 10 05 00 00 02"));
const QByteArray Read = WithCrc(Bytes("01 03 01 00 00 04"));

} // namespace

TEST(CommandPeers, SharePortPassesCommandsOnFromListedAddressesOnly) {
    TServerFolder folder;
    TCommandBench bench(TCommandPeers::Parse(QStringLiteral("127.0.0.2, 127.0.1.8/29")));
    const struct {
        const char* From;
        bool Allowed;
    } cases[] = {{"127.0.0.2", true},
                 {"127.0.1.13", true},
                 {"127.0.0.3", false},
                 {"127.0.1.16", false},
                 {"127.0.0.1", false}};
    for (const auto& c : cases) {
        bool passed = false;
        const QByteArray reply = bench.Send(Command, QLatin1String(c.From), &passed);
        EXPECT_EQ(passed, c.Allowed) << c.From;
        // A refused command gets an empty reply, while an allowed one is echoed back.
        EXPECT_EQ(HexText(reply), c.Allowed ? HexText(Command) : QString()) << c.From;
        // Reads are answered whoever asks.
        EXPECT_EQ(bench.Send(Read, QLatin1String(c.From), &passed).left(3), Bytes("01 03 04")) << c.From;
        EXPECT_FALSE(passed);
    }
    const QString log = folder.ErrorLog();
    // Each refused peer has its own log line.
    for (const char* refused : {"127.0.0.3", "127.0.1.16", "127.0.0.1"})
        EXPECT_TRUE(log.contains(QStringLiteral("command from %1:").arg(QLatin1String(refused))) &&
                    log.contains(QStringLiteral("may not send commands")))
            << refused << "\n"
            << log.toStdString();
    // An allowed peer leaves no refusal line.
    EXPECT_FALSE(log.contains(QStringLiteral("command from 127.0.0.2:"))) << log.toStdString();
}

TEST(CommandPeers, WithoutAListEveryPeerCommandsAndWithAMalformedOneNone) {
    TServerFolder folder;
    {
        // A default-constructed list holds no entries and lets every peer command.
        TCommandBench open{TCommandPeers()};
        bool passed = false;
        EXPECT_EQ(HexText(open.Send(Command, QStringLiteral("127.0.0.3"), &passed)), HexText(Command));
        EXPECT_TRUE(passed);
    }
    {
        TCommandBench closed(TCommandPeers::Parse(QStringLiteral("127.0.0.2, 127.0.0.0/8x")));
        bool passed = true;
        EXPECT_TRUE(closed.Send(Command, QStringLiteral("127.0.0.2"), &passed).isEmpty());
        EXPECT_FALSE(passed);
    }
}
