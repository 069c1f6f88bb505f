// The whole road of an alarm: the fixture scheme and description, the simulated panel on
// loopback with a detector in fire, the main window polling it, and what the operator gets: the
// notification panel, the grid row, the tree colour and the alarm sound; then the fire is over.

#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEventGrid.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMonitorColours.h"
#include "TNotifyPanel.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TSiteTrees.h"
#include "TTreeLooks.h"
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
