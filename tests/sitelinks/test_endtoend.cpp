// The site against a simulated panel on loopback: the fixture scheme and description, the real
// connection probe and dispatcher, one read pass, and the item states, zone alarm, panel state,
// notifications and events that follow; a second pass that clears the alarm; closing.

#include <gtest/gtest.h>

#include "SiteLinksTestSupport.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMainComponent.h"
#include "TPanelSimulator.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {
struct TSeen {
    QString Item, Tag, Parameter, Value, State;
    bool Confirm;
};
} // namespace

TEST(EndToEnd, ReadPassDrivesItemsZonesPanelAndEvents) {
    TPanelSimExchange exchange;
    QString error;
    ASSERT_TRUE(
        TPanelSimExchange::FromDescriptionFile(SiteLinksData(QStringLiteral("panel.xml")), exchange, &error))
        << error.toStdString();
    TPanelSimulator sim(exchange);
    // Zones normal; panel flag ALARM on; Detector 1 normal, Detector 2 in fire, Detector 3 normal;
    // the dust level of Detector 1 dirty.
    sim.SetMemory(0x100, QByteArray("\x00\x00\x00\x00", 4));
    sim.SetMemory(0x200, QByteArray("\x01", 1));
    sim.SetMemory(0x300, QByteArray("\x01\x00\x01\x02\x01\x01\x02\x00\x02\x00\x00\x00", 12));
    sim.SetMemory(0x400, QByteArray("\x01\x00\x00\x00", 4));
    ASSERT_TRUE(sim.Start(0));

    TLinkBench b;
    b.Folder.WriteScheme(QString::number(sim.Port()));
    b.Make();
    b.Env.Probe = nullptr; // the real probe: a TCP connection to the simulator
    b.Ctx->Env().Probe = nullptr;
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLinks* panels = b.Ctx->DeviceItemLinks();
    TServItemLinks* items = b.Ctx->ServItemLinks();
    TDeviceItemLink* link = panels->GetItem(0);
    auto panelNode = std::make_shared<TCountingNode>();
    link->AddTreeNodeItem(panelNode);

    QList<TSeen> seen;
    items->SetOnValueChanged(TServItemLinkEvent::Make(
        &seen, "main-window",
        [&seen](TServItemLink* S, const QString& Tag, const QString& P, const QString& V, const QString& St,
                bool C) {
            seen.append({S->ServeItem() ? S->ServeItem()->ItemName() : QString(), Tag, P, V, St, C});
        }));
    QStringList panelValues;
    panels->SetOnValueChanged(TDeviceItemLinkEvent::Make(
        &panelValues, "main-window",
        [&panelValues](TDeviceItemLink*, const QString& P, const QString& V, const QString& St, bool) {
            panelValues << P + u'=' + V + u'/' + St;
        }));

    ASSERT_TRUE(
        WaitUntil([&] { return b.Recorder.Lines().contains(QStringLiteral("PANEL/NORMAL/ONLINE")); }));
    TDeviceItem* panel = main->DeviceItems()->GetDevice(0);
    EXPECT_EQ(panel->State(), ssNormal);

    ASSERT_TRUE(panels->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return !link->ReadThreadRunning(); }));
    EXPECT_EQ(sim.ReadCount(), 4);

    TZoneItem* hall = main->MainZone()->Zones().at(0);
    TZoneItem* store = main->MainZone()->Zones().at(1);
    TServeItem* detector1 = hall->Sensors().at(0);
    TServeItem* detector2 = hall->Sensors().at(1);
    TServeItem* detector3 = store->Sensors().at(0);
    EXPECT_EQ(detector2->ItemState(), ssAlarm);
    EXPECT_EQ(detector2->DeviceName, QStringLiteral("2"));
    EXPECT_EQ(detector3->ItemState(), ssNormal);
    // Detector 1 itself is normal; its dust sub-item is dirty.
    EXPECT_EQ(detector1->ItemDirectState(), ssNormal);
    EXPECT_EQ(detector1->ItemState(), ssWarning);
    EXPECT_TRUE(hall->AlarmEvt());
    EXPECT_FALSE(store->AlarmEvt());
    EXPECT_TRUE(panel->AlarmFlags().contains(QStringLiteral("PANEL:  1_ALARM")));
    EXPECT_EQ(panel->State(), ssAlarm);
    EXPECT_TRUE(panelValues.contains(QStringLiteral("ALARM=On/ALARM")))
        << panelValues.join(u' ').toStdString();

    bool fire = false, dust = false;
    for (const TSeen& s : seen) {
        if (s.Item == QLatin1String("Detector 2") && s.Parameter == QLatin1String("STATE")) {
            fire = true;
            EXPECT_EQ(s.Value, QStringLiteral("Fire"));
            EXPECT_EQ(s.State, QStringLiteral("ALARM"));
            EXPECT_TRUE(s.Confirm);
            EXPECT_TRUE(s.Tag.isEmpty());
        }
        if (s.Parameter == QLatin1String("LEVEL") && s.Value == QLatin1String("Dirty")) {
            dust = true;
            EXPECT_EQ(s.Tag, QStringLiteral("POLLUTION"));
            EXPECT_EQ(s.State, QStringLiteral("WARNING"));
        }
    }
    EXPECT_TRUE(fire);
    EXPECT_TRUE(dust);
    // Connection events only: values are recorded by the main window, not by the links.
    EXPECT_EQ(b.Recorder.Lines(), (QStringList{QStringLiteral("APPLICATION/SYSTEM/STARTUP"),
                                               QStringLiteral("PANEL/NORMAL/ONLINE")}));

    // The fire is over and the panel's alarm flag is off: the next pass clears it all.
    sim.SetMemory(0x304, QByteArray("\x00", 1));
    sim.SetMemory(0x200, QByteArray("\x00", 1));
    ASSERT_TRUE(panels->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return !link->ReadThreadRunning(); }));
    EXPECT_EQ(detector2->ItemState(), ssNormal);
    EXPECT_FALSE(hall->AlarmEvt());
    EXPECT_TRUE(panel->AlarmFlags().isEmpty());
    EXPECT_EQ(panel->State(), ssNormal);

    b.Ctx->CloseSchema();
    EXPECT_EQ(b.Recorder.Lines().last(), QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN"));
    sim.Stop();
}
