// Panel links at run time: connection changes as panel states and events, read passes in their
// own thread (one at a time per panel, the marker never stuck), manual requests, and closing the
// scheme while a pass or a connection report still waits for the main thread.

#include <gtest/gtest.h>

#include <QThread>

#include "SiteLinksTestSupport.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {

const QString Offline = QStringLiteral("PANEL/ERROR/OFFLINE");
const QString Online = QStringLiteral("PANEL/NORMAL/ONLINE");

// A simulator serving the fixture description, with an alarm on Detector 2.
std::unique_ptr<TPanelSimulator> StartSimulator() {
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(SiteLinksData(QStringLiteral("panel.xml")), exchange, &error))
        return nullptr;
    auto sim = std::make_unique<TPanelSimulator>(exchange);
    sim->SetMemory(0x100, QByteArray("\x00\x00\x00\x00", 4));
    sim->SetMemory(0x200, QByteArray("\x01", 1));
    sim->SetMemory(0x300, QByteArray("\x01\x00\x01\x02\x01\x01\x02\x00\x02\x00\x00\x00", 12));
    sim->SetMemory(0x400, QByteArray("\x01\x00\x00\x00", 4));
    if (!sim->Start(0))
        return nullptr;
    return sim;
}

bool Has(const TRecordingRecorder& R, const QString& Line) {
    return R.Lines().contains(Line);
}

// Sleeps without handling events: whatever is handed to the main thread stays pending.
bool WaitWithoutEvents(const std::function<bool()>& Predicate, int TimeoutMs = 10000) {
    for (int waited = 0; !Predicate(); waited += 2) {
        if (waited > TimeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

TEST(PanelLinks, ConnectionChangesBecomePanelStatesAndEvents) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLink* link = b.Ctx->DeviceItemLinks()->GetItem(0);
    // The panel tree shows the panel, so its state changes are taken.
    auto node = std::make_shared<TCountingNode>();
    link->AddTreeNodeItem(node);
    TDeviceItem* panel = main->DeviceItems()->GetDevice(0);

    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Offline); }));
    EXPECT_EQ(panel->State(), ssDisconnect);
    EXPECT_EQ(b.Recorder.Events.last().Device, QStringLiteral("Panel A"));
    b.Probe->Set({true});
    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Online); }));
    EXPECT_EQ(panel->State(), ssNormal);
    EXPECT_EQ(b.Recorder.Lines(),
              (QStringList{QStringLiteral("APPLICATION/SYSTEM/STARTUP"), Offline, Online}));
    EXPECT_GE(node->Refreshed, 2);
}

TEST(PanelLinks, EachConnectionStatusHasItsPanelStateAndEvent) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLink* link = b.Ctx->DeviceItemLinks()->GetItem(0);
    link->AddTreeNodeItem(std::make_shared<TCountingNode>());
    TDeviceItem* panel = main->DeviceItems()->GetDevice(0);
    struct Case {
        TConnectionStatus Status;
        TServState State;
        const char* Line;
    } cases[] = {{csConnected, ssNormal, "PANEL/NORMAL/ONLINE"},
                 {csDisconnected, ssDisconnect, "PANEL/ERROR/OFFLINE"},
                 {csUnknown, ssNone, "PANEL/WARNING/UNKNOWN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        link->DeviceConnectionStatusChanged(c.Status);
        EXPECT_EQ(panel->State(), c.State);
        EXPECT_EQ(b.Recorder.Lines().last(), QLatin1String(c.Line));
        EXPECT_EQ(b.Recorder.Events.last().Device, QStringLiteral("Panel A"));
    }
}

TEST(PanelLinks, ReportThatArrivesAfterCloseReachesNothing) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    // The first probe has failed and its report waits for the main thread, which does not look.
    ASSERT_TRUE(WaitWithoutEvents([&] { return b.Probe->Calls() >= 1; }));
    b.Ctx->CloseSchema();
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(b.Recorder.Lines(), (QStringList{QStringLiteral("APPLICATION/SYSTEM/STARTUP"),
                                               QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN")}));
}

TEST(PanelLinks, OnePassAtATimeAndTheNextStartsWhenItHasEnded) {
    auto sim = StartSimulator();
    ASSERT_NE(sim, nullptr);
    TLinkBench b;
    b.Folder.WriteScheme(QString::number(sim->Port()));
    b.Probe->Set({true});
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();
    TDeviceItemLink* link = links->GetItem(0);
    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Online); }));

    sim->HoldAnswers(true);
    EXPECT_TRUE(links->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return sim->HeldReads() == 1; }));
    EXPECT_TRUE(link->ReadThreadRunning());
    // The timer fires again while the pass still runs: nothing new starts.
    EXPECT_TRUE(links->ReadDevicesLinksEntities());
    EXPECT_TRUE(link->StartReadThread());
    EXPECT_EQ(sim->ReadCount(), 1);

    sim->HoldAnswers(false);
    ASSERT_TRUE(WaitUntil([&] { return !link->ReadThreadRunning(); }));
    const int reads = sim->ReadCount();
    EXPECT_EQ(reads, 4); // one block per list
    EXPECT_TRUE(links->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return !link->ReadThreadRunning(); }));
    EXPECT_EQ(sim->ReadCount(), reads + 3); // the list scanned once is not due again
}

TEST(PanelLinks, PassThatEndsAtOnceNeverLeavesThePanelMarkedAsReading) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLink* link = b.Ctx->DeviceItemLinks()->GetItem(0);
    // Not connected: every pass ends without an exchange, often before the start has returned.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(link->StartReadThread());
        link->WaitReadThread();
        ASSERT_FALSE(link->ReadThreadRunning()) << "pass " << i;
    }
}

TEST(PanelLinks, ManualRequestsGoToThePanelsOnlyWhileConnected) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();
    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Offline); }));
    bool inProgress = false;
    // An unreachable panel counts as a request still in progress.
    EXPECT_TRUE(links->ManualRequestEnabled(QStringLiteral("pollution"), inProgress));
    EXPECT_TRUE(inProgress);
    EXPECT_FALSE(links->ManualRequestEnabled(QStringLiteral("NOSUCHTAG"), inProgress));
    EXPECT_FALSE(inProgress);

    EXPECT_EQ(links->ManualRequest(QStringLiteral("POLLUTION")), 0) << "no panel to ask";
    EXPECT_FALSE(links->ManualRequestStatus(QStringLiteral("POLLUTION")).Waiting);

    b.Probe->Set({true});
    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Online); }));
    EXPECT_TRUE(links->ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    EXPECT_FALSE(inProgress);
    EXPECT_EQ(links->ManualRequest(QStringLiteral("POLLUTION")), 1);
    EXPECT_TRUE(links->ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    EXPECT_TRUE(inProgress);
    TManualRequestStatus status = links->ManualRequestStatus(QStringLiteral("POLLUTION"));
    EXPECT_TRUE(status.Enabled && status.InProgress && status.Waiting);

    // The panel drops before its request is read: the request counts as finished (nobody waits
    // for its values), the panel still counts as busy.
    b.Probe->Set({false});
    ASSERT_TRUE(WaitUntil([&] { return !links->ManualRequestStatus(QStringLiteral("POLLUTION")).Waiting; }));
    status = links->ManualRequestStatus(QStringLiteral("POLLUTION"));
    EXPECT_TRUE(status.Enabled);
    EXPECT_TRUE(status.InProgress);
}

TEST(PanelLinks, ClosingWhileAPassWaitsForTheMainThreadFreesNothingInUse) {
    auto sim = StartSimulator();
    ASSERT_NE(sim, nullptr);
    TManualDispatcher manual;
    TLinkBench b;
    b.Folder.WriteScheme(QString::number(sim->Port()));
    b.Probe->Set({true});
    b.Make(0, &manual);
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    ASSERT_TRUE(WaitWithoutEvents([&] {
        manual.Pump();
        return Has(b.Recorder, Online);
    }));
    TServItemLinks* items = b.Ctx->ServItemLinks();
    int values = 0;
    items->SetOnValueChanged(
        TServItemLinkEvent::Make(&values, "count",
                                 [&values](TServItemLink*, const QString&, const QString&, const QString&,
                                           const QString&, bool) { ++values; }));

    ASSERT_TRUE(b.Ctx->DeviceItemLinks()->ReadDevicesLinksEntities());
    // The pass has read a list and waits for the main thread to take its first value.
    ASSERT_TRUE(WaitWithoutEvents([&] { return manual.Pending() > 0; }));
    b.Ctx->CloseSchema();
    EXPECT_EQ(b.Ctx->MainComponent(), nullptr);
    // What was handed over before the close runs nothing now.
    manual.Pump();
    EXPECT_EQ(values, 0);
    EXPECT_EQ(b.Recorder.Lines().last(), QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN"));
}

TEST(PanelLinks, RemovingAPanelLinkWaitsForItsPassBeforeFreeingIt) {
    auto sim = StartSimulator();
    ASSERT_NE(sim, nullptr);
    TLinkBench b;
    b.Folder.WriteScheme(QString::number(sim->Port()));
    b.Probe->Set({true});
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();
    ASSERT_TRUE(WaitUntil([&] { return Has(b.Recorder, Online); }));
    sim->HoldAnswers(true);
    ASSERT_TRUE(links->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return sim->HeldReads() == 1; }));
    // The pass waits for an answer that does not come; the link goes anyway, after the pass.
    links->RemoveDevice(links->GetItem(0));
    EXPECT_EQ(links->Count(), 0);
    EXPECT_EQ(b.Ctx->ServItemLinks()->Count(), 0);
    EXPECT_EQ(main->DeviceItems()->GetDevice(0)->DeviceItemLink(), nullptr);
    sim->HoldAnswers(false);
    b.Ctx->CloseSchema();
}

// Closing a site whose panels all have a pass waiting for an answer: every transport and every
// pass is told to stop before any is waited for, all of them have ended before anything is freed
// (the transports kept here outlive the links and show it), and freeing afterwards touches nothing
// a thread still uses (the sanitizers' build checks that).
TEST(PanelLinks, ClosingStopsEveryPanelsThreadsBeforeFreeingAny) {
    constexpr int Panels = 12;
    auto sim = StartSimulator();
    ASSERT_NE(sim, nullptr);
    sim->HoldAnswers(true);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<site>\n  <devices>\n";
    for (int i = 0; i < Panels; ++i)
        xml += "    <device path=\"{6F9619FF-8B86-D011-B42D-0000000000" + QByteArray::number(10 + i) +
               "}\" name=\"Panel " + QByteArray::number(i) + "\" ipaddr=\"127.0.0.1\" spyport=\"" +
               QByteArray::number(sim->Port()) +
               "\" spyconfig=\"panel.xml\" devport=\"1\" devconfig=\"\"/>\n";
    xml += "  </devices>\n</site>\n";
    TLinkBench b;
    b.Folder.WriteSchemeText(xml);
    b.Probe->Set({true});
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();
    ASSERT_EQ(links->Count(), Panels);
    ASSERT_TRUE(WaitUntil([&] { return b.Recorder.Lines().count(Online) == Panels; }));
    ASSERT_TRUE(links->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return sim->HeldReads() == Panels; }));
    std::vector<std::shared_ptr<TMBRWClass>> transports;
    for (int i = 0; i < Panels; ++i) {
        EXPECT_TRUE(links->GetItem(i)->ReadThreadRunning());
        transports.push_back(links->GetItem(i)->Transport());
        ASSERT_TRUE(transports.back() && transports.back()->WatchdogRunning());
    }

    links->StopThreads();
    // Nothing is freed yet, and no thread of any panel runs.
    ASSERT_EQ(links->Count(), Panels);
    for (int i = 0; i < Panels; ++i) {
        EXPECT_FALSE(links->GetItem(i)->ReadThreadRunning()) << i;
        EXPECT_TRUE(transports[static_cast<size_t>(i)]->Terminated()) << i;
        EXPECT_FALSE(transports[static_cast<size_t>(i)]->WatchdogRunning()) << i;
        // A stopped link starts no new pass.
        EXPECT_FALSE(links->GetItem(i)->StartReadThread()) << i;
    }
    EXPECT_TRUE(b.Ctx->CloseSchema());
    EXPECT_EQ(b.Ctx->DeviceItemLinks(), nullptr);
    for (const auto& t : transports)
        EXPECT_FALSE(t->WatchdogRunning());
    EXPECT_EQ(b.Recorder.Lines().last(), QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN"));
}
