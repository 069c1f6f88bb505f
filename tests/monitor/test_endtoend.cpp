// The whole road of an alarm: the fixture scheme and description, the simulated panel on
// loopback with a detector in fire, the main window polling it, and what the operator gets: the
// notification panel, the grid row, the tree colour and the alarm sound; then the fire is over.

#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TDeviceList.h"
#include "TEventGrid.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMonitorColours.h"
#include "TNotifyPanel.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TSiteTrees.h"
#include "TTreeLooks.h"
#include "TValueEvents.h"
#include "TZoneItem.h"
#include "WorkstationFixture.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

TEST(WorkstationEndToEnd, AnAlarmInThePanelReachesTheOperator) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    sim->SetMemory(0x304, QByteArray("\x01", 1)); // Detector 2 in fire
    TWorkstationBench bench(QString::number(sim->Port()));
    auto store = bench.OpenStore();
    auto window = bench.MakeWindow(*store, false, true);
    window->resize(1100, 700);
    window->show();
    TMainComponent* main = window->Links()->MainComponent();
    ASSERT_NE(main, nullptr);
    TDeviceItemLink* panel = window->Links()->DeviceItemLinks()->GetItem(0);
    ASSERT_TRUE(WaitUntil([&] { return panel->Transport()->IsOnline() == csConnected; }));

    auto readPass = [&] {
        window->Polling()->Tick();
        ASSERT_TRUE(WaitUntil([&] { return !panel->ReadThreadRunning(); }));
        ASSERT_TRUE(WaitUntil([&] { return window->ValueEvents()->Pending() == 0; }));
    };
    readPass();

    TServeItem* detector = main->MainZone()->Zones().at(0)->Sensors().at(1);
    EXPECT_EQ(detector->ItemState(), ssAlarm);
    // The notification panel.
    const QList<TNotifyPanel*> panels = window->sbxEvents()->Panels();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels.at(0)->lbItemName()->text(), QStringLiteral("SENSOR: Detector 2"));
    EXPECT_EQ(panels.at(0)->lbStatus()->text(), QStringLiteral("STATE:Fire"));
    EXPECT_EQ(panels.at(0)->FontColour(), MonitorColour::Red());
    EXPECT_TRUE(panels.at(0)->isVisible());
    // The grid row (values without defined states, such as the detector's TYPE, are recorded as
    // DISPLAY rows as well), in the alarm's colours.
    QAbstractItemModel* grid = window->dbgLogData()->model();
    auto fireRow = [&] {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->index(r, 5).data().toString() == QLatin1String("Detector 2") &&
                grid->index(r, 7).data().toString() == QLatin1String("Fire"))
                return r;
        return -1;
    };
    ASSERT_TRUE(WaitUntil([&] {
        if (grid->canFetchMore(QModelIndex()))
            grid->fetchMore(QModelIndex());
        return fireRow() >= 0;
    }));
    const int row = fireRow();
    EXPECT_EQ(grid->index(row, 0).data().toString(), QStringLiteral("SENSOR [STATE]"));
    EXPECT_EQ(window->dbgLogData()->GridModel()->Field(row, QStringLiteral("STATETYPE")),
              QStringLiteral("ALARM"));
    EXPECT_EQ(
        panels.at(0)->EventId(),
        bench.Store
            .Scalar(QStringLiteral("select ID from EVENTS where ITEM = 'Detector 2' and STATE = 'Fire'"))
            .toInt());
    // The tree colour and the repeating alarm sound; mute is offered.
    TObjectNode* node = window->trvObjects()->FindNode(detector);
    EXPECT_EQ(node->data(0, Qt::ForegroundRole).value<QColor>(), MonitorColour::Red());
    EXPECT_EQ(node->Image(), siAlarm);
    EXPECT_TRUE(bench.Sounds->Plays.contains(true));
    window->UpdateActions();
    EXPECT_TRUE(window->acMute->isEnabled());
    // The connection change was recorded too.
    EXPECT_TRUE(bench.EventLines().contains(QStringLiteral("PANEL/NORMAL/ONLINE")));

    // The fire is over: recorded as NORMAL, no new panel, the node turns green.
    sim->SetMemory(0x304, QByteArray("\x00", 1));
    readPass();
    EXPECT_EQ(detector->ItemState(), ssNormal);
    EXPECT_EQ(bench.Store.Column(
                  QStringLiteral("select STATETYPE||'/'||STATE from EVENTS where ITEM = 'Detector 2' "
                                 "and ITEMTYPE = 'SENSOR [STATE]' order by ID")),
              (QStringList{"ALARM/Fire", "NORMAL/Normal"}));
    EXPECT_EQ(window->sbxEvents()->Panels().size(), 1);
    EXPECT_EQ(node->data(0, Qt::ForegroundRole).value<QColor>(), MonitorColour::Green());

    window.reset();
    EXPECT_EQ(bench.EventLines().last(), QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN"));
    sim->Stop();
}

namespace {

// A main window on the fixtures against Sim, whose transports are tuned by Tune.
struct TSilenceBench {
    explicit TSilenceBench(TPanelSimulator& Sim, const std::function<void(TTransportProfile&)>& Tune)
        : Bench(QString::number(Sim.Port())) {
        Store = Bench.OpenStore();
        TMainFrmOptions o = Bench.Options(false, true);
        Tune(o.Links.Profile.Transport);
        Window = std::make_unique<TMainFrm>(*Store, o);
        Window->resize(1100, 700);
        Window->show();
        Main = Window->Links()->MainComponent();
        Link = Window->Links()->DeviceItemLinks()->GetItem(0);
    }
    bool ReadPass() {
        Window->Polling()->Tick();
        return WaitUntil([&] { return !Link->ReadThreadRunning() && Window->ValueEvents()->Pending() == 0; });
    }
    int Count(const QString& Line) { return static_cast<int>(Bench.EventLines().count(Line)); }

    TWorkstationBench Bench;
    std::unique_ptr<Tdm> Store;
    std::unique_ptr<TMainFrm> Window;
    TMainComponent* Main = nullptr;
    TDeviceItemLink* Link = nullptr;
};

const QString Offline = QStringLiteral("PANEL/ERROR/OFFLINE");
const QString Online = QStringLiteral("PANEL/NORMAL/ONLINE");

} // namespace

// A panel that accepts connections and gives no usable answer is reported as one whose connection
// was lost: after the third read pass in a row without an answer (the time part of the rule is
// left out here, the transport tests hold its table and the bound), the panel is OFFLINE, once,
// its items keep their last state as for a lost connection, and the first failed pass leaves one
// error-log line; a fire raised meanwhile is shown and recorded once the panel answers again,
// which brings it ONLINE, once. For each fault mode that gives no usable answer.
TEST(WorkstationEndToEnd, APanelThatStopsAnsweringIsOfflineAndAFireRaisedMeanwhileShowsWhenItAnswers) {
    for (TPanelSimFault fault : {TPanelSimFault::Silence, TPanelSimFault::WrongFirstByte,
                                 TPanelSimFault::BadCrc, TPanelSimFault::ShortAnswer}) {
        const std::string what = PanelSimFaultName(fault).toStdString();
        auto sim = StartQuietPanel();
        ASSERT_TRUE(sim);
        TSilenceBench b(*sim, [](TTransportProfile& T) { T.NoAnswerLostAfterMs = 0; });
        ASSERT_NE(b.Main, nullptr);
        std::shared_ptr<TMBRWClass> transport = b.Link->Transport();
        ASSERT_TRUE(WaitUntil([&] { return transport->IsOnline() == csConnected; })) << what;
        ASSERT_TRUE(b.ReadPass()) << what;
        TDeviceItem* panel = b.Main->DeviceItems()->GetDevice(0);
        TServeItem* detector = b.Main->MainZone()->Zones().at(0)->Sensors().at(1);
        EXPECT_EQ(detector->ItemState(), ssNormal) << what;
        EXPECT_EQ(b.Count(Online), 1) << what;

        sim->SetFault(fault);
        for (int pass = 1; pass <= 2; ++pass) {
            ASSERT_TRUE(b.ReadPass()) << what;
            EXPECT_EQ(transport->IsOnline(), csConnected) << what << ", pass " << pass;
            EXPECT_EQ(b.Count(Offline), 0) << what << ", pass " << pass;
        }
        ASSERT_TRUE(b.ReadPass()) << what;
        EXPECT_EQ(transport->IsOnline(), csDisconnected) << what;
        EXPECT_EQ(panel->State(), ssDisconnect) << what;
        EXPECT_EQ(b.Count(Offline), 1) << what;

        // Detector 2 in fire while the panel does not answer: nothing arrives, nothing changes.
        sim->SetMemory(0x304, QByteArray("\x01", 1));
        ASSERT_TRUE(b.ReadPass()) << what;
        EXPECT_EQ(b.Count(Offline), 1) << what;
        EXPECT_EQ(panel->State(), ssDisconnect) << what;
        EXPECT_EQ(detector->ItemState(), ssNormal) << what;

        sim->SetFault(TPanelSimFault::None);
        ASSERT_TRUE(b.ReadPass()) << what;
        EXPECT_EQ(transport->IsOnline(), csConnected) << what;
        EXPECT_NE(panel->State(), ssDisconnect) << what;
        EXPECT_EQ(b.Count(Online), 2) << what;
        EXPECT_EQ(b.Count(Offline), 1) << what;
        EXPECT_EQ(detector->ItemState(), ssAlarm) << what;
        EXPECT_EQ(
            b.Bench.Store.Column(QStringLiteral("select STATETYPE||'/'||STATE from EVENTS where ITEM = "
                                                "'Detector 2' and ITEMTYPE = 'SENSOR [STATE]' order by ID")),
            (QStringList{"NORMAL/Normal", "ALARM/Fire"}))
            << what;
        // The first failed pass wrote its line; the next ones within the minute are left out.
        const QStringList lines =
            b.Bench.ErrorLog().split(u'\n').filter(QStringLiteral("got no usable answer"));
        ASSERT_EQ(lines.size(), 1) << what << b.Bench.ErrorLog().toStdString();
        EXPECT_TRUE(lines.at(0).contains(
            QStringLiteral("Panel \"Panel A\" (127.0.0.1:%1): 1 of 1 reads").arg(sim->Port())))
            << what << lines.at(0).toStdString();
        b.Window.reset();
        sim->Stop();
    }
}

// One read of every pass gets no usable answer (the simulated panel drips its bytes, and the
// largest answer cannot arrive within the exchange's deadline) while the others are answered: the
// panel stays ONLINE, nothing is recorded, and one error-log line names the panel and the read.
TEST(WorkstationEndToEnd, AReadLostAmongAnsweredOnesLeavesThePanelOnlineAndIsLoggedOnce) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    TSilenceBench b(*sim, [](TTransportProfile& T) {
        T.NoAnswerLostAfterMs = 0;
        T.RtuFirstByteWaitMs = 600;
        T.RtuNextByteWaitMs = 400; // deadline 1.4 s: 9 bytes 120 ms apart arrive, 17 do not
    });
    ASSERT_NE(b.Main, nullptr);
    std::shared_ptr<TMBRWClass> transport = b.Link->Transport();
    ASSERT_TRUE(WaitUntil([&] { return transport->IsOnline() == csConnected; }));
    ASSERT_TRUE(b.ReadPass());
    const QStringList events = b.Bench.EventLines();

    sim->SetSlowByteDelayMs(120);
    sim->SetFault(TPanelSimFault::Slow);
    const int failed = transport->ReadsFailed();
    for (int pass = 0; pass < 4; ++pass)
        ASSERT_TRUE(b.ReadPass());
    EXPECT_EQ(transport->ReadsFailed(), failed + 4); // the detectors' list, every pass
    EXPECT_EQ(transport->IsOnline(), csConnected);
    EXPECT_EQ(b.Main->DeviceItems()->GetDevice(0)->State(), ssNormal);
    EXPECT_EQ(b.Bench.EventLines(), events);
    const QStringList lines = b.Bench.ErrorLog().split(u'\n').filter(QStringLiteral("got no usable answer"));
    ASSERT_EQ(lines.size(), 1) << b.Bench.ErrorLog().toStdString();
    EXPECT_TRUE(lines.at(0).contains(
        QStringLiteral("Panel \"Panel A\" (127.0.0.1:%1): 1 of 3 reads").arg(sim->Port())))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("12 bytes at address $300: answer incomplete")))
        << lines.at(0).toStdString();
    b.Window.reset();
    sim->Stop();
}
