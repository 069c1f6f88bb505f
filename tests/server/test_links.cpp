// The server's panel links against the panel simulator on loopback, with the real poll thread,
// transport, listener and dispatcher: the states a link goes through as the panel answers, fails
// and comes back, and what it does with descriptions and share ports it cannot use.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSharedPanelList.h"
#include "TSockServer.h"
#include "TfrmMain.h"
#include "TransportTestSupport.h"
#include "uUtils.h"

#include <gtest/gtest.h>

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
    explicit TLinkBench(const QList<TListPanel>& Panels, const std::function<void(TServerEnv&)>& Tune = {})
        : Env(FastServerEnv(&Dispatcher)) {
        if (Tune)
            Tune(Env);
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

} // namespace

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

// A share port in use: the second listener writes " Can't create socket : " to the server log
// when LOGLEVEL lets level-2 lines through, and both panels still count as shared.
TEST(ServerLinks, SharePortInUseIsLoggedByLevel) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    for (const int level : {0, 2, 3}) {
        const quint16 sharePort = FreePort();
        TLinkBench b({{QStringLiteral("A"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                       QString::number(sharePort)},
                      {QStringLiteral("B"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                       QString::number(sharePort)}});
        b.Folder.WriteFile(QStringLiteral("TAVOSRV.ini"),
                           QStringLiteral("[LOGGING]\r\nLOGLEVEL=%1\r\n").arg(level).toUtf8());
        InitLogLevel();
        b.List->DeviceItemLinks()->Start();
        ASSERT_TRUE(
            WaitUntil([&] { return b.Link(0)->SharingServerActive() && b.Link(1)->SharingServerActive(); }));
        const int listening =
            int(b.Link(0)->SharingServer()->Listening()) + int(b.Link(1)->SharingServer()->Listening());
        EXPECT_EQ(listening, 1) << level;
        const bool logged =
            b.Folder.ServerLog().contains(QStringLiteral(" :  Can't create socket : bind to 127.0.0.1:"));
        EXPECT_EQ(logged, level <= 2) << level << ": " << b.Folder.ServerLog().toStdString();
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
    ASSERT_EQ(failures.size(), 3) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("\"NoFile\"")) &&
                failures[0].contains(QStringLiteral("missing.xml")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("\"Broken\"")) &&
                failures[1].contains(QStringLiteral("not valid XML")));
    EXPECT_TRUE(failures[2].contains(QStringLiteral("\"Refused\"")));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(b.Link(i)->Active()) << i;
        EXPECT_EQ(b.Link(i)->Device(), nullptr) << i;
    }
    // A share port that is no number: read, but never shared (the reason is logged).
    Srv::TDeviceItemLink* letters = b.Link(3);
    ASSERT_TRUE(WaitUntil([&] { return letters->ReadDataState() == rdReady; }));
    EXPECT_FALSE(letters->SharingServerActive());
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("share port \"abc\" not opened")));
    // An exchange type that is neither RTU nor TAVOCFG: no transport, the poll thread idles and
    // reports nothing.
    Srv::TDeviceItemLink* foreign = b.Link(4);
    EXPECT_TRUE(foreign->Active());
    EXPECT_EQ(foreign->Device()->ExTransp(), nullptr);
    EXPECT_FALSE(WaitUntil([&] { return foreign->ConnectionState() != csUnknown; }, 200));
    sim.Stop();
}
