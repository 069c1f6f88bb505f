// End to end through the sharing server on loopback:
// - the panel simulator program as the panel, the server polling it and sharing it, and two
//   workstation link contexts, one pointed at the server's share port and one at the panel: both
//   see the same values and states, and a workstation command reaches the panel (which prints it);
// - Debian's pymodbus as the panel and as an independent client reading holding registers and
//   writing one through the share port in RTU framing.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "SiteLinksTestSupport.h"
#include "TDeviceClass.h"
#include "TDeviceItem.h"
#include "TDeviceItemLinks.h"
#include "TDeviceList.h"
#include "TLinkContext.h"
#include "TMBCommands.h"
#include "TMainComponent.h"
#include "TMainThreadDispatcher.h"
#include "TServItemLinks.h"
#include "TSharedPanelList.h"
#include "TZoneItem.h"
#include "TestProcess.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const char* Python = "/usr/bin/python3";

// What a workstation shows after a read pass: every map item's state and name, every zone's
// alarm, the panel's state and flags, and the reports it received.
QStringList picture(TLinkContext& Ctx, const QStringList& Reports) {
    QStringList out;
    TMainComponent* main = Ctx.MainComponent();
    for (TZoneItem* zone : main->MainZone()->Zones()) {
        out << QStringLiteral("zone %1 alarm %2").arg(zone->ItemName()).arg(zone->AlarmEvt());
        for (TServeItem* s : zone->Sensors())
            out << QStringLiteral("sensor %1 state %2/%3 name %4")
                       .arg(s->ItemName())
                       .arg(int(s->ItemState()))
                       .arg(int(s->ItemDirectState()))
                       .arg(s->DeviceName);
    }
    TDeviceItem* panel = main->DeviceItems()->GetDevice(0);
    out << QStringLiteral("panel state %1 flags %2")
               .arg(int(panel->State()))
               .arg(panel->AlarmFlags().join(u','));
    QStringList sorted = Reports;
    sorted.sort();
    return out + sorted;
}

// A workstation whose scheme points at Port; reads once.
struct TWorkstation {
    TWorkstation(TSiteLinksFolder& Folder, IMainThreadDispatcher* Dispatcher, quint16 Port) {
        Env.Profile = FastLinkProfile();
        Env.Recorder = &Recorder;
        Env.Dispatcher = Dispatcher;
        Folder.WriteScheme(QString::number(Port));
        Ctx = std::make_unique<TLinkContext>(Env);
        Ctx->SetSoundFactory([] { return std::make_unique<TSilentSound>(); });
        Main = Ctx->LoadSchemaFile();
        if (!Main)
            return;
        Ctx->ServItemLinks()->SetOnValueChanged(TServItemLinkEvent::Make(
            this, "window",
            [this](TServItemLink* S, const QString& Tag, const QString& P, const QString& V,
                   const QString& St, bool C) {
                Reports << QStringLiteral("%1 %2 %3=%4/%5 %6")
                               .arg(S->ServeItem() ? S->ServeItem()->ItemName() : QString(), Tag, P, V, St)
                               .arg(C);
            }));
        Ctx->DeviceItemLinks()->SetOnValueChanged(TDeviceItemLinkEvent::Make(
            this, "window",
            [this](TDeviceItemLink*, const QString& P, const QString& V, const QString& St, bool C) {
                Reports << QStringLiteral("panel %1=%2/%3 %4").arg(P, V, St).arg(C);
            }));
    }
    bool ReadOnce() {
        TDeviceItemLink* link = Ctx->DeviceItemLinks()->GetItem(0);
        link->AddTreeNodeItem(PanelNode); // the panel takes its states as a tree shows it
        if (!WaitUntil([&] { return Recorder.Lines().contains(QStringLiteral("PANEL/NORMAL/ONLINE")); }))
            return false;
        return Ctx->DeviceItemLinks()->ReadDevicesLinksEntities() &&
               WaitUntil([&] { return !link->ReadThreadRunning(); });
    }
    TLinkEnv Env;
    TRecordingRecorder Recorder;
    std::unique_ptr<TLinkContext> Ctx;
    TMainComponent* Main = nullptr;
    QStringList Reports;
    std::shared_ptr<TCountingNode> PanelNode = std::make_shared<TCountingNode>();
};

// Starts the panel simulator program on the folder's description with Memory (a memory file's
// text) and writes the server's list sharing it as "Panel A" on a free share port: the panel's
// port and that share port, both 0 when the simulator did not start.
struct TPanelPorts {
    quint16 Panel = 0;
    quint16 Share = 0;
};
TPanelPorts StartPanelAndList(TSiteLinksFolder& Folder, TTestProcess& Sim, const QByteArray& Memory) {
    Folder.WriteFile(QStringLiteral("memory.txt"), Memory);
    const QString simPort =
        Sim.StartListening(QStringLiteral(PANEL_SIM_PROGRAM),
                           {QStringLiteral("--description"), Folder.File(QStringLiteral("config/panel.xml")),
                            QStringLiteral("--memory"), Folder.File(QStringLiteral("memory.txt"))});
    if (simPort.isEmpty())
        return {};
    const quint16 sharePort = FreePort();
    Folder.WriteFile(QStringLiteral("scheme/shareobj.xml"),
                     PanelListXml({{QStringLiteral("Panel A"), QStringLiteral("panel.xml"), simPort,
                                    QString::number(sharePort), PanelKey}}));
    return {simPort.toUShort(), sharePort};
}

} // namespace

TEST(ShareEndToEnd, WorkstationThroughTheServerSeesWhatThePanelHoldsAndCommandsIt) {
    TSiteLinksFolder folder;
    TQtMainThreadDispatcher dispatcher;
    // The panel: zones normal, panel flag ALARM on, Detector 2 in fire, Detector 1's dust dirty.
    TTestProcess sim;
    const TPanelPorts ports = StartPanelAndList(folder, sim,
                                                "$100: 00 00 00 00\n$200: 01\n"
                                                "$300: 01 00 01 02 01 01 02 00 02 00 00 00\n"
                                                "$400: 01 00 00 00\n");
    ASSERT_NE(ports.Share, 0) << sim.Errors().toStdString();
    const quint16 sharePort = ports.Share;

    // The server shares the panel.
    TSharedPanelList server(FastServerEnv(&dispatcher));
    ASSERT_EQ(server.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    server.DeviceItemLinks()->Start();
    Srv::TDeviceItemLink* shared = server.DeviceItemLinks()->GetItem(0);
    ASSERT_TRUE(WaitUntil([&] { return shared->SharingServerActive(); }));

    TWorkstation throughServer(folder, &dispatcher, sharePort);
    TWorkstation direct(folder, &dispatcher, ports.Panel);
    ASSERT_NE(throughServer.Main, nullptr);
    ASSERT_NE(direct.Main, nullptr);
    ASSERT_TRUE(throughServer.ReadOnce());
    ASSERT_TRUE(direct.ReadOnce());

    const QStringList seen = picture(*throughServer.Ctx, throughServer.Reports);
    EXPECT_EQ(seen, picture(*direct.Ctx, direct.Reports));
    EXPECT_TRUE(seen.join(u'\n').contains(QStringLiteral("Detector 2 ")) &&
                seen.contains(QStringLiteral("zone Hall alarm 1")))
        << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("panel state %1 flags PANEL:  1_ALARM").arg(int(ssAlarm))))
        << seen.join(u'\n').toStdString();
    EXPECT_EQ(throughServer.Recorder.Lines(), direct.Recorder.Lines());

    // A command of the workstation through the server: the panel prints it.
    TDeviceClass* model = throughServer.Ctx->DeviceItemLinks()->GetItem(0)->Device();
    ASSERT_EQ(model->Commands()->DoCommand(QStringLiteral("RESET")), TWriteResult::Sent);
    const QString write = sim.Line(QStringLiteral("write "));
    EXPECT_EQ(write, QString::fromLatin1(WithCrc(Bytes("01 10 05 00 00 01")).toHex(' ').toUpper()))
        << sim.Errors().toStdString();

    throughServer.Ctx->CloseSchema();
    direct.Ctx->CloseSchema();
    server.CloseSharedPanelList(nullptr);
}

TEST(ShareEndToEnd, PymodbusReadsAndWritesRegistersThroughTheSharePort) {
    if (!QFileInfo::exists(QString::fromLatin1(Python)))
        GTEST_SKIP() << "no " << Python;
    TServerFolder folder;
    TQtMainThreadDispatcher dispatcher;
    TTestProcess peer;
    const QString peerPort = peer.StartListening(
        QString::fromLatin1(Python), {QStringLiteral(MODBUS_PEER_SCRIPT), QStringLiteral("--registers"),
                                      QStringLiteral("0x1111,0x2222,0x3333,0x4444,0x5555,6,7,8"),
                                      QStringLiteral("--lifetime"), QStringLiteral("60")});
    ASSERT_FALSE(peerPort.isEmpty()) << peer.Errors().toStdString();
    folder.WriteDescription(QStringLiteral("registers.xml"), ServerFixture(QStringLiteral("registers.xml")));
    const quint16 sharePort = FreePort();
    folder.WriteList(PanelListXml(
        {{QStringLiteral("Modbus"), QStringLiteral("registers.xml"), peerPort, QString::number(sharePort)}}));
    TSharedPanelList server(FastServerEnv(&dispatcher));
    ASSERT_EQ(server.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    server.DeviceItemLinks()->Start();
    ASSERT_TRUE(
        WaitUntil([&] { return server.DeviceItemLinks()->GetItem(0)->SharingServerActive(); }, 30000));

    const auto client = [&](const QStringList& Args, QString& Out) {
        QProcess p;
        p.start(QString::fromLatin1(Python),
                QStringList{QStringLiteral(MODBUS_CLIENT_SCRIPT), QStringLiteral("--port"),
                            QString::number(sharePort)} +
                    Args);
        const bool ok =
            WaitUntil([&] { return p.state() == QProcess::NotRunning || p.waitForFinished(5); }, 30000) &&
            p.exitCode() == 0;
        Out = QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
              QString::fromUtf8(p.readAllStandardError());
        return ok;
    };
    QString out;
    ASSERT_TRUE(client({QStringLiteral("--read"), QStringLiteral("0"), QStringLiteral("4")}, out))
        << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("registers 4369 8738 13107 17476"));
    ASSERT_TRUE(client({QStringLiteral("--read"), QStringLiteral("4"), QStringLiteral("4")}, out))
        << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("registers 21845 6 7 8"));
    // Register 7 is the BASE of the description's command group: the write goes on to the panel.
    ASSERT_TRUE(client({QStringLiteral("--write"), QStringLiteral("7"), QStringLiteral("0xABCD")}, out))
        << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("written 7 43981"));
    EXPECT_EQ(peer.Line(QStringLiteral("write ")), QStringLiteral("7 43981")) << peer.Errors().toStdString();
    server.CloseSharedPanelList(nullptr);
}

// The panel behind the server falls silent (the simulator program told so on its command input):
// the server stops sharing it once its answer watchdog finds it not answering (its time shortened
// here), so a workstation behind the server reports the panel OFFLINE, once, through its own
// lost connection, instead of being served the last values; when the panel answers again, the
// server shares it after its next successful pass and the workstation gets it ONLINE, with a fire
// raised meanwhile.
TEST(ShareEndToEnd, APanelThatFallsSilentBehindTheServerGoesOfflineAtTheWorkstationAndComesBack) {
    TSiteLinksFolder folder;
    TQtMainThreadDispatcher dispatcher;
    TTestProcess sim;
    const TPanelPorts ports = StartPanelAndList(folder, sim,
                                                "$100: 00 00 00 00\n$200: 00\n"
                                                "$300: 01 00 01 02 00 01 02 00 02 00 00 00\n"
                                                "$400: 00 00 00 00\n");
    ASSERT_NE(ports.Share, 0) << sim.Errors().toStdString();
    const quint16 sharePort = ports.Share;
    TServerEnv env = FastServerEnv(&dispatcher);
    env.Profile.Transport.NoAnswerLostAfterMs = 300;
    TSharedPanelList server(env);
    ASSERT_EQ(server.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    server.DeviceItemLinks()->Start();
    Srv::TDeviceItemLink* shared = server.DeviceItemLinks()->GetItem(0);
    ASSERT_TRUE(WaitUntil([&] { return shared->SharingServerActive(); }));

    TWorkstation ws(folder, &dispatcher, sharePort);
    ASSERT_NE(ws.Main, nullptr);
    ASSERT_TRUE(ws.ReadOnce());
    const QString offline = QStringLiteral("PANEL/ERROR/OFFLINE");
    const QString online = QStringLiteral("PANEL/NORMAL/ONLINE");
    // The workstation polls on: a pass whenever none runs.
    auto polledUntil = [&](const std::function<bool()>& Done) {
        return WaitUntil([&] {
            ws.Ctx->DeviceItemLinks()->ReadDevicesLinksEntities();
            return Done();
        });
    };

    sim.Process().write("fault silence\n");
    ASSERT_EQ(sim.Line(QStringLiteral("fault ")), QStringLiteral("silence")) << sim.Errors().toStdString();
    ASSERT_TRUE(polledUntil([&] { return ws.Recorder.Lines().contains(offline); }));
    EXPECT_FALSE(shared->SharingServerActive());
    EXPECT_FALSE(shared->PanelAnswers());
    TDeviceItem* panel = ws.Main->DeviceItems()->GetDevice(0);
    EXPECT_EQ(panel->State(), ssDisconnect);

    // Detector 2 in fire while nobody can see it.
    sim.Process().write("$304: 01\n");
    ASSERT_EQ(sim.Line(QStringLiteral("memory ")), QStringLiteral("set"));
    sim.Process().write("fault none\n");
    ASSERT_EQ(sim.Line(QStringLiteral("fault ")), QStringLiteral("none"));
    ASSERT_TRUE(polledUntil([&] { return ws.Recorder.Lines().count(online) == 2; }));
    ASSERT_TRUE(polledUntil([&] {
        return !ws.Reports.filter(QStringLiteral("Detector 2"))
                    .filter(QStringLiteral("STATE=Fire"))
                    .isEmpty();
    })) << ws.Reports.join(u'\n').toStdString();
    EXPECT_EQ(ws.Recorder.Lines().count(offline), 1);
    EXPECT_TRUE(shared->SharingServerActive());

    ws.Ctx->CloseSchema();
    server.CloseSharedPanelList(nullptr);
}
