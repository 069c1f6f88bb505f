// The server's panel links against the panel simulator on loopback, with the real poll thread,
// transport, listener and dispatcher: the states a link goes through as the panel answers, fails
// and comes back, what it does with descriptions and share ports it cannot use, and stopping while
// a command waits for a panel that takes its time.

#include "ProcessDescriptors.h"
#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TClientDescriptors.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSharedPanelList.h"
#include "TSockServer.h"
#include "TfrmMain.h"
#include "TransportTestSupport.h"
#include "uUtils.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

TPanelSimExchange smallExchange() {
    TPanelSimExchange exchange;
    QString error;
    EXPECT_TRUE(TPanelSimExchange::FromDescriptionText(SmallPanel, exchange, &error)) << error.toStdString();
    return exchange;
}

// A program folder with the small panel's description and a list of the given panels, the list
// loaded with the real dispatcher.
struct TLinkBench {
    explicit TLinkBench(const QList<TListPanel>& Panels, const std::function<void(TServerEnv&)>& Adjust = {})
        : Env(FastServerEnv(&Dispatcher)) {
        if (Adjust)
            Adjust(Env);
        Folder.WriteDescription(QStringLiteral("small.xml"), SmallPanel);
        Folder.WriteList(PanelListXml(Panels));
        List = std::make_unique<TSharedPanelList>(Env);
        EXPECT_EQ(List->LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    }
    ~TLinkBench() { List.reset(); }
    Srv::TDeviceItemLink* Link(int Index) const { return List->DeviceItemLinks()->GetItem(Index); }

    TServerFolder Folder;
    TQtMainThreadDispatcher Dispatcher;
    TServerEnv Env;
    std::unique_ptr<TSharedPanelList> List;
};

const QByteArray ReadZones = WithCrc(Bytes("01 03 01 00 00 04"));
const QByteArray Command = WithCrc(Bytes("01 10 05 00 00 02"));

// A shared panel that holds its answers, its poll thread's read waiting for one (and so holding
// the transport), and a client's command at the share port's command worker, behind that read.
struct TCommandBehindASlowRead {
    explicit TCommandBehindASlowRead(int ConnectionDeadlineMs) : Sim(smallExchange()), SharePort(FreePort()) {
        Sim.SetMemory(0x100, Bytes("00 01 02 03"));
        EXPECT_TRUE(Sim.Start(0));
        Bench = std::make_unique<TLinkBench>(
            QList<TListPanel>{{QStringLiteral("North"), QStringLiteral("small.xml"),
                               QString::number(Sim.Port()), QString::number(SharePort)}},
            [&](TServerEnv& Env) {
                // The read waits for the panel as long as the panel likes.
                Env.Profile.Transport.RtuFirstByteWaitMs = 600000;
                Env.Profile.Share.ConnectionDeadlineMs = ConnectionDeadlineMs;
            });
        Link = Bench->Link(0);
        Bench->List->DeviceItemLinks()->Start();
        EXPECT_TRUE(WaitUntil([&] { return Link->SharingServerActive(); }));
        Sim.HoldAnswers(true);
        EXPECT_TRUE(WaitUntil([&] { return Sim.HeldReads() > 0; }));
        Client.connectToHost(QHostAddress::LocalHost, SharePort);
        EXPECT_TRUE(Client.waitForConnected(5000));
        Client.write(Command);
        Client.waitForBytesWritten(5000);
        // The command worker has taken it.
        EXPECT_TRUE(WaitUntil([&] {
            return Link->SharingServer() &&
                   Link->SharingServer()->Threads() > Bench->Env.Profile.Share.LoopThreads;
        }));
    }
    ~TCommandBehindASlowRead() {
        Sim.HoldAnswers(false);
        Bench.reset();
        Sim.Stop();
    }
    TPanelSimulator Sim;
    const quint16 SharePort;
    std::unique_ptr<TLinkBench> Bench;
    Srv::TDeviceItemLink* Link = nullptr;
    QTcpSocket Client;
};

} // namespace

// Stopping a shared panel (and only stopping its sharing, as a failed connection test does) while
// a command waits behind a read the panel does not answer: the stop does not wait the command out
// (a guard would release the panel's answer after 20 s; it must not have to), and the command
// never reaches the panel.
TEST(ServerLinks, StoppingDoesNotWaitForACommandBehindASlowRead) {
    for (const bool whole : {true, false}) {
        TCommandBehindASlowRead b(600000);
        std::promise<void> returned;
        std::atomic<bool> released{false};
        std::thread guard([&, done = returned.get_future()] {
            if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                released = true;
                b.Sim.HoldAnswers(false);
            }
        });
        if (whole)
            b.Link->Stop();
        else
            b.Link->StopSharing();
        returned.set_value();
        guard.join();
        EXPECT_FALSE(released) << (whole ? "Stop" : "StopSharing") << " waited for the panel's answer";
        EXPECT_FALSE(b.Link->SharingServerActive());
        EXPECT_FALSE(PortOpen(b.SharePort));
        // Nothing was sent to the panel, and nothing will be.
        b.Link->Stop();
        b.Sim.HoldAnswers(false);
        EXPECT_TRUE(b.Sim.Writes().isEmpty()) << whole;
        EXPECT_FALSE(b.Client.waitForReadyRead(0) && !b.Client.readAll().isEmpty()) << whole;
    }
}

// A command that waits behind a read the panel takes its time with, until its client's connection
// has passed its deadline, is not sent to the panel any more: the client is left without an echo,
// the panel never gets the command, and the error log says why.
TEST(ServerLinks, ACommandWhoseClientHasGivenUpIsNotSentToThePanel) {
    TCommandBehindASlowRead b(300);
    QByteArray echo;
    EXPECT_TRUE(WaitUntil(
        [&] {
            echo += b.Client.readAll();
            return b.Client.state() == QAbstractSocket::UnconnectedState;
        },
        10000))
        << "the connection ends at its deadline";
    EXPECT_TRUE(echo.isEmpty());
    // The panel answers again: the read ends, and the poll thread reads on. A command still
    // waiting would have had the transport by the second read.
    const int reads = b.Sim.ReadCount();
    b.Sim.HoldAnswers(false);
    EXPECT_TRUE(WaitUntil([&] { return b.Sim.ReadCount() >= reads + 2; }));
    EXPECT_TRUE(b.Sim.Writes().isEmpty());
    // The worker writes why once it gets to the command.
    EXPECT_TRUE(WaitUntil([&] {
        return b.Bench->Folder.ErrorLog().contains(QStringLiteral("not passed on"));
    })) << b.Bench->Folder.ErrorLog().toStdString();
}

TEST(ServerLinks, StatesFollowThePanel) {
    auto sim = std::make_unique<TPanelSimulator>(smallExchange());
    sim->SetMemory(0x100, Bytes("00 01 02 03"));
    ASSERT_TRUE(sim->Start(0));
    const quint16 panelPort = sim->Port();
    const quint16 sharePort = FreePort();
    TLinkBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(panelPort),
                   QString::number(sharePort)}});
    Srv::TDeviceItemLink* link = b.Link(0);

    // Reachable and readable: running at once, shared after the first read pass.
    EXPECT_TRUE(b.List->DeviceItemLinks()->Start().isEmpty());
    EXPECT_TRUE(link->Active());
    ASSERT_NE(link->Device(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return link->SharingServerActive(); }));
    EXPECT_EQ(link->ConnectionState(), csConnected);
    EXPECT_EQ(link->ReadDataState(), rdReady);
    EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)), HexText(WithCrc(Bytes("01 03 04 00 01 02 03"))));

    // Reads fail on a connected panel: still shared, with the values last read (and a log line).
    sim->SetMemory(0x100, Bytes("09 09 09 09"));
    sim->SetFault(TPanelSimFault::WrongFirstByte);
    ASSERT_TRUE(WaitUntil([&] { return link->ReadDataState() == rdFailed; }));
    EXPECT_TRUE(link->SharingServerActive());
    EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)), HexText(WithCrc(Bytes("01 03 04 00 01 02 03"))));
    EXPECT_TRUE(
        b.Folder.ErrorLog().contains(QStringLiteral("keeps serving the values of the last successful")));

    // The panel goes away: the next connection test stops sharing.
    sim->SetFault(TPanelSimFault::None);
    sim->Stop();
    ASSERT_TRUE(WaitUntil([&] { return link->ConnectionState() == csDisconnected; }));
    EXPECT_FALSE(link->SharingServerActive());
    EXPECT_EQ(link->ReadDataState(), rdFailed);
    EXPECT_FALSE(PortOpen(sharePort));

    // ... and comes back: shared again after a successful pass, with the new values.
    sim = std::make_unique<TPanelSimulator>(smallExchange());
    sim->SetMemory(0x100, Bytes("04 05 06 07"));
    ASSERT_TRUE(sim->Start(panelPort));
    ASSERT_TRUE(WaitUntil([&] { return link->SharingServerActive(); }));
    EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)), HexText(WithCrc(Bytes("01 03 04 04 05 06 07"))));

    // Stopped: nothing is left running.
    link->Stop();
    EXPECT_FALSE(link->Active());
    EXPECT_FALSE(link->SharingServerActive());
    EXPECT_EQ(link->Device(), nullptr);
    EXPECT_EQ(link->ConnectionState(), csUnknown);
    EXPECT_EQ(link->ReadDataState(), rdUnknown);
    EXPECT_FALSE(PortOpen(sharePort));
    sim->Stop();
}

// A shared panel that accepts connections but gives no usable answer (the transport's answer
// watchdog: three failed reads in a row and, shortened here, 300 ms without an answer) stops being
// shared, as one whose connection test fails: its row says it does not answer and one error-log
// line says why; the first pass that gets answers shares it again, with the values read then. For
// each fault mode that gives no usable answer.
TEST(ServerLinks, APanelThatStopsAnsweringIsNotSharedUntilAPassGetsAnswersAgain) {
    for (TPanelSimFault fault : {TPanelSimFault::Silence, TPanelSimFault::WrongFirstByte,
                                 TPanelSimFault::BadCrc, TPanelSimFault::ShortAnswer}) {
        const std::string what = PanelSimFaultName(fault).toStdString();
        TPanelSimulator sim(smallExchange());
        sim.SetMemory(0x100, Bytes("00 01 02 03"));
        ASSERT_TRUE(sim.Start(0));
        const quint16 sharePort = FreePort();
        TLinkBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                       QString::number(sharePort)}},
                     [](TServerEnv& E) { E.Profile.Transport.NoAnswerLostAfterMs = 300; });
        Srv::TDeviceItemLink* link = b.Link(0);
        TPanelListModel rows;
        rows.SetLinks(b.List->DeviceItemLinks());
        auto rowText = [&] {
            return rows.data(rows.index(0, 2 /* "Device State" */), Qt::DisplayRole).toString();
        };
        b.List->DeviceItemLinks()->Start();
        ASSERT_TRUE(WaitUntil([&] { return link->SharingServerActive(); })) << what;
        EXPECT_EQ(rowText(), QStringLiteral("Connected")) << what;

        sim.SetFault(fault);
        ASSERT_TRUE(WaitUntil([&] { return !link->SharingServerActive(); })) << what;
        EXPECT_EQ(link->ConnectionState(), csDisconnected) << what;
        EXPECT_FALSE(link->PanelAnswers()) << what;
        EXPECT_EQ(rowText(), QStringLiteral("Not Answering")) << what;
        EXPECT_FALSE(PortOpen(sharePort)) << what;
        // Later cycles find it as it is: still not shared, the line written once.
        const int cycles = sim.ReadCount();
        ASSERT_TRUE(WaitUntil([&] { return sim.ReadCount() >= cycles + 3; })) << what;
        EXPECT_FALSE(link->SharingServerActive()) << what;
        EXPECT_EQ(b.Folder.ErrorLog().count(QStringLiteral("accepts connections but gives no usable answer")),
                  1)
            << what << b.Folder.ErrorLog().toStdString();
        EXPECT_TRUE(b.Folder.ErrorLog().contains(
            QStringLiteral("Panel \"North\" (127.0.0.1:%1) accepts connections").arg(sim.Port())))
            << what;

        sim.SetMemory(0x100, Bytes("04 05 06 07"));
        sim.SetFault(TPanelSimFault::None);
        ASSERT_TRUE(WaitUntil([&] { return link->SharingServerActive(); })) << what;
        EXPECT_EQ(link->ConnectionState(), csConnected) << what;
        EXPECT_TRUE(link->PanelAnswers()) << what;
        EXPECT_EQ(rowText(), QStringLiteral("Connected")) << what;
        EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)),
                  HexText(WithCrc(Bytes("01 03 04 04 05 06 07"))))
            << what;
        b.List->DeviceItemLinks()->Stop();
        sim.Stop();
    }
}

TEST(ServerLinks, PanelWhoseReadsFailIsNeverShared) {
    TPanelSimulator sim(smallExchange());
    sim.SetFault(TPanelSimFault::WrongFirstByte);
    ASSERT_TRUE(sim.Start(0));
    const quint16 sharePort = FreePort();
    TLinkBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                   QString::number(sharePort)}});
    Srv::TDeviceItemLink* link = b.Link(0);
    b.List->DeviceItemLinks()->Start();
    ASSERT_TRUE(WaitUntil([&] { return link->ReadDataState() == rdFailed; }));
    EXPECT_EQ(link->ConnectionState(), csConnected);
    EXPECT_FALSE(link->SharingServerActive());
    sim.SetFault(TPanelSimFault::None);
    ASSERT_TRUE(WaitUntil([&] { return link->SharingServerActive(); }));
    sim.Stop();
}

// A share port another program holds: the listener writes " Can't create socket : " to the
// server log when LOGLEVEL lets level-2 lines through; the panel is not shared, and the error log
// and the link say why whatever the level.
TEST(ServerLinks, SharePortHeldElsewhereIsNotSharedAndIsLogged) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString held = QString::number(holder.serverPort());
    for (const int level : {0, 2, 3}) {
        TLinkBench b({{QStringLiteral("A"), QStringLiteral("small.xml"), QString::number(sim.Port()), held}});
        b.Folder.WriteFile(QStringLiteral("TAVOSRV.ini"),
                           QStringLiteral("[LOGGING]\r\nLOGLEVEL=%1\r\n").arg(level).toUtf8());
        InitLogLevel();
        EXPECT_TRUE(b.List->DeviceItemLinks()->Start().isEmpty());
        // The first successful read pass tries the port.
        ASSERT_TRUE(WaitUntil([&] { return b.Link(0)->ReadDataState() == rdReady; }));
        EXPECT_FALSE(b.Link(0)->SharingServerActive()) << level;
        EXPECT_EQ(b.Link(0)->SharingServer(), nullptr) << level;
        const QString reason =
            QStringLiteral("share port %1 cannot be listened on: bind to 127.0.0.1:%1").arg(held);
        EXPECT_TRUE(b.Link(0)->ShareServiceProblem().startsWith(reason))
            << b.Link(0)->ShareServiceProblem().toStdString();
        EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("Panel \"A\": ") + reason)) << level;
        const bool logged =
            b.Folder.ServerLog().contains(QStringLiteral(" :  Can't create socket : bind to 127.0.0.1:"));
        EXPECT_EQ(logged, level <= 2) << level << ": " << b.Folder.ServerLog().toStdString();
        // Stopped by hand, the reason goes with the attempt.
        b.Link(0)->Stop();
        EXPECT_TRUE(b.Link(0)->ShareServiceProblem().isEmpty());
    }
    TTestProgramFolder reset(QStringLiteral("TAVOSRV"));
    InitLogLevel();
    sim.Stop();
}

TEST(ServerLinks, PanelsThatCannotBeSharedAreReported) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    const QString port = QString::number(sim.Port());
    TLinkBench b(
        {{QStringLiteral("NoFile"), QStringLiteral("missing.xml"), port, QString::number(FreePort())},
         {QStringLiteral("Broken"), QStringLiteral("broken.xml"), port, QString::number(FreePort())},
         {QStringLiteral("Refused"), QStringLiteral("refused.xml"), port, QString::number(FreePort())},
         {QStringLiteral("Letters"), QStringLiteral("small.xml"), port, QStringLiteral("abc")},
         {QStringLiteral("Foreign"), QStringLiteral("foreign.xml"), port, QString::number(FreePort())}});
    b.Folder.WriteDescription(QStringLiteral("broken.xml"), "<SMALL><EXCHANGE>");
    b.Folder.WriteDescription(QStringLiteral("refused.xml"),
                              QByteArray(SmallPanel).replace("BASE=\"$100\" ", ""));
    b.Folder.WriteDescription(QStringLiteral("foreign.xml"),
                              QByteArray(SmallPanel).replace("\"RTU\"", "\"ASCII\""));

    const QStringList failures = b.List->DeviceItemLinks()->Start();
    ASSERT_EQ(failures.size(), 4) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("\"NoFile\"")) &&
                failures[0].contains(QStringLiteral("missing.xml")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("\"Broken\"")) &&
                failures[1].contains(QStringLiteral("not valid XML")));
    EXPECT_TRUE(failures[2].contains(QStringLiteral("\"Refused\"")));
    // A share port that is no number is no port the panel can be shared on: not started.
    EXPECT_TRUE(failures[3].contains(QStringLiteral("\"Letters\"")) &&
                failures[3].contains(QStringLiteral("share port \"abc\" is not a port from 1 to 65535")))
        << failures[3].toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(b.Link(i)->Active()) << i;
        EXPECT_EQ(b.Link(i)->Device(), nullptr) << i;
    }
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("Panel \"Letters\" not started")));
    // An exchange type that is neither RTU nor TAVOCFG: no transport, the poll thread idles and
    // reports nothing.
    Srv::TDeviceItemLink* foreign = b.Link(4);
    EXPECT_TRUE(foreign->Active());
    EXPECT_EQ(foreign->Device()->ExTransp(), nullptr);
    EXPECT_FALSE(WaitUntil([&] { return foreign->ConnectionState() != csUnknown; }, 200));
    sim.Stop();
}

// Two panels of a list with one share port: the port goes to one running panel at a time (the
// first in the list at the start); the other is refused with the reason, before anything starts.
TEST(ServerLinks, ASharePortGoesToOneRunningPanelAtATime) {
    const QString port = QString::number(FreePort());
    TLinkBench b({{QStringLiteral("A"), QStringLiteral("small.xml"), QStringLiteral("1"), port},
                  {QStringLiteral("B"), QStringLiteral("small.xml"), QStringLiteral("1"),
                   QStringLiteral(" ") + port}});
    const QStringList failures = b.List->DeviceItemLinks()->Start();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], QStringLiteral("Panel \"B\" not started: Panel \"B\": share port %1 is the share "
                                          "port of panel \"A\"")
                               .arg(port));
    EXPECT_TRUE(b.Link(0)->Active());
    EXPECT_FALSE(b.Link(1)->Active());
    EXPECT_EQ(b.Link(1)->Device(), nullptr);
    b.Link(0)->Stop();
    EXPECT_NO_THROW(b.Link(1)->Start());
    EXPECT_TRUE(b.Link(1)->ShareServiceProblem().isEmpty());
    EXPECT_THROW(b.Link(0)->Start(), std::exception);
    EXPECT_FALSE(b.Link(0)->Active());
    EXPECT_TRUE(b.Link(0)->ShareServiceProblem().contains(QStringLiteral("panel \"B\"")));
}

namespace {

// A shared panel, watched from the main thread for any sign of its loss: a connection status other
// than connected, or a share port closed or opened anew.
struct TWatchedPanel {
    explicit TWatchedPanel(const std::function<void(TServerEnv&)>& Adjust = {})
        : Sim(smallExchange()), SharePort(FreePort()) {
        Sim.SetMemory(0x100, Bytes("00 01 02 03"));
        EXPECT_TRUE(Sim.Start(0));
        Bench = std::make_unique<TLinkBench>(
            QList<TListPanel>{{QStringLiteral("North"), QStringLiteral("small.xml"),
                               QString::number(Sim.Port()), QString::number(SharePort)}},
            Adjust);
        Link = Bench->Link(0);
        Bench->List->DeviceItemLinks()->Start();
        EXPECT_TRUE(WaitUntil([&] { return Link->SharingServerActive(); }));
        Shared = Link->SharingServer();
    }
    ~TWatchedPanel() {
        Bench.reset();
        Sim.Stop();
    }
    // Called between the main thread's events: a report that the panel was lost is seen here.
    void Watch() {
        Lost = Lost || Link->ConnectionState() != csConnected || Link->SharingServer() != Shared ||
               !Link->SharingServerActive();
    }
    QByteArray Read() const { return ShareRequest(SharePort, ReadZones); }

    TPanelSimulator Sim;
    const quint16 SharePort;
    std::unique_ptr<TLinkBench> Bench;
    Srv::TDeviceItemLink* Link = nullptr;
    TSockServer* Shared = nullptr;
    bool Lost = false;
};

const QByteArray ZonesReply = WithCrc(Bytes("01 03 04 00 01 02 03"));

} // namespace

// A server whose limit of open files leaves fewer descriptors than the share port's bound, and
// bursts of clients on the share port: the port holds only the client sockets the limit leaves
// it, and the panel's own connections always find a descriptor: its connection tests are all
// made, it is never reported lost, it stays shared, and a workstation's reads are answered. Each
// burst is held until the port holds every place the limit leaves it and the poll thread has
// begun two more cycles meanwhile, however long that takes on a busy machine.
TEST(ServerLinks, BurstsOnTheSharePortLeaveThePanelItsDescriptors) {
    // Room for 160 more descriptors than are open now.
    const TOpenFileLimit limit(HighestOpenDescriptor() + 1 + 160);
    // The port keeps what it accepted until the burst ends.
    TWatchedPanel panel([](TServerEnv& E) {
        TShareServiceProfile& share = E.Profile.Share;
        share.Limits.FirstByteWaitMs = share.Limits.NextByteWaitMs = share.ConnectionDeadlineMs = 60000;
    });
    ASSERT_NE(panel.Shared, nullptr);
    const TClientDescriptors& places = *panel.Bench->List->DeviceItemLinks()->Env().Descriptors;
    const int cycles = panel.Link->PollThread()->Cycles();
    int reads = 0;
    int answered = 0;
    // Reads by a workstation, the panel watched meanwhile, until Done.
    const auto readUntil = [&](const std::function<bool()>& Done) {
        return WaitUntil(
            [&] {
                panel.Watch();
                if (Done())
                    return true;
                ++reads;
                answered += panel.Read() == ZonesReply;
                panel.Watch();
                return false;
            },
            60000);
    };
    {
        TConnectionBursts bursts(panel.SharePort, 100, 4, TConnectionBursts::UntilReleased, 4);
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(bursts.WaitHeld()) << round;
            // No read meanwhile: each would take the place of one of the burst's connections.
            EXPECT_TRUE(WaitUntil(
                [&] {
                    panel.Watch();
                    return places.Held() >= places.Places();
                },
                60000))
                << round << ": " << places.Held() << " of " << places.Places();
            const int before = panel.Link->PollThread()->Cycles();
            EXPECT_TRUE(readUntil([&] { return panel.Link->PollThread()->Cycles() >= before + 2; })) << round;
            bursts.Release();
        }
        EXPECT_TRUE(readUntil([&] { return bursts.Finished(); }));
    }
    EXPECT_FALSE(panel.Lost);
    EXPECT_GT(panel.Link->PollThread()->Cycles(), cycles + 3);
    EXPECT_EQ(panel.Link->PollThread()->TestsNotMade(), 0);
    EXPECT_EQ(answered, reads);
    const QString log = panel.Bench->Folder.ErrorLog();
    EXPECT_FALSE(log.contains(QStringLiteral("could not be made"))) << log.toStdString();
    // The limit was named once, with what to raise it to.
    EXPECT_EQ(log.count(QStringLiteral("leaves the share ports")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("fewer than their bounds (512 in all): raise it to at least")))
        << log.toStdString();
}

namespace {

// The poll thread's connection test as the server makes it, or, while NoDescriptor is set, one
// this host cannot make.
class TDescriptorProbe : public IConnectionProbe {
public:
    bool Probe(const QString& Host, const QString& Port, int TimeoutMs,
               const std::atomic<bool>& Stop) override {
        QString reason;
        return Test(Host, Port, TimeoutMs, Stop, reason) == TProbeResult::Reached;
    }
    TProbeResult Test(const QString& Host, const QString& Port, int TimeoutMs, const std::atomic<bool>& Stop,
                      QString& Reason) override {
        if (NoDescriptor) {
            Reason = QStringLiteral("no descriptor (a test's)");
            return TProbeResult::NotMade;
        }
        return FReal.Test(Host, Port, TimeoutMs, Stop, Reason);
    }
    std::atomic<bool> NoDescriptor{false};

private:
    TTcpConnectionProbe FReal;
};

} // namespace

// A connection test this host cannot make (no descriptor for its socket) says nothing of the
// panel: the panel is not reported lost and stays shared with its values, its state is kept until
// a test can be made again, and the error log says why once when that begins and once when it
// ends, not once a cycle.
TEST(ServerLinks, AConnectionTestWithoutADescriptorSaysNothingOfThePanel) {
    auto probe = std::make_shared<TDescriptorProbe>();
    TWatchedPanel panel([&](TServerEnv& E) { E.PollProbe = probe; });
    ASSERT_NE(panel.Shared, nullptr);
    probe->NoDescriptor = true;
    EXPECT_TRUE(WaitUntil([&] {
        panel.Watch();
        return panel.Link->PollThread()->TestsNotMade() >= 5;
    }));
    const int reads = panel.Sim.ReadCount();
    probe->NoDescriptor = false;
    EXPECT_TRUE(WaitUntil([&] {
        panel.Watch();
        return panel.Bench->Folder.ErrorLog().contains(
            QStringLiteral("the connection test can be made again"));
    }));
    // Tested again: read again.
    EXPECT_TRUE(WaitUntil([&] {
        panel.Watch();
        return panel.Sim.ReadCount() > reads;
    }));
    const QString log = panel.Bench->Folder.ErrorLog();
    const QString name = QStringLiteral("Panel \"North\" (127.0.0.1:%1): ").arg(panel.Sim.Port());
    EXPECT_EQ(
        log.count(name + QStringLiteral("the connection test could not be made: no descriptor (a test's); "
                                        "the panel's state is kept until a test can be made")),
        1)
        << log.toStdString();
    EXPECT_EQ(
        log.count(name + QStringLiteral("the connection test can be made again; %1 could not be made (no "
                                        "descriptor (a test's)), the panel's state was kept meanwhile")
                             .arg(panel.Link->PollThread()->TestsNotMade())),
        1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("could not be made")), 2) << log.toStdString();
    EXPECT_FALSE(panel.Lost);
    EXPECT_EQ(HexText(panel.Read()), HexText(ZonesReply));
}
