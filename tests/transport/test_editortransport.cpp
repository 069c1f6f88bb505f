// The editor's transports and read pass against the simulated panel: a plain object without a
// watchdog thread, a connection test made right before every pass and reported on the calling
// thread, every list read on every pass, and nothing beyond the test when the panel is away.

#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TPanelSimulator.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

TEST(EditorReadPass, TestsTheConnectionFirstAndReadsEveryListEachTime) {
    TTestProgramFolder folder(QStringLiteral("TAVOCFG"));
    const QString description = TransportData(QStringLiteral("panel_tavo.xml"));
    TPanelSimExchange exchange;
    QString error;
    ASSERT_TRUE(TPanelSimExchange::FromDescriptionFile(description, exchange, &error)) << qPrintable(error);
    TPanelSimulator sim(exchange);
    ASSERT_TRUE(sim.LoadMemoryFile(TransportData(QStringLiteral("panel_memory.txt")), &error));
    ASSERT_TRUE(sim.Start());
    sim.SetFault(TPanelSimFault::Refuse);

    // No dispatcher: everything runs on this thread, as in the editor.
    TDeviceClass device(QStringLiteral("{PANEL-1}"), LoadDeviceDescriptionFile(description),
                        MakeDeviceModelEnv(TDeviceModelProfile::Editor()));
    QStringList reports;
    device.SetOnValueChanged(TDeviceClassEvent::Make(
        &reports, "reports",
        [&reports](TDeviceClass*, const QString&, const QString&, const QString& Parameter,
                   const QString& Value, const QString& State, bool) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            reports << QStringLiteral("%1=%2/%3").arg(Parameter, Value, State);
        }));
    std::shared_ptr<TMBRWClass> transport =
        CreatePanelTransport(device.DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                             QString::number(sim.Port()), TTransportProfile::Editor(), nullptr);
    ASSERT_NE(transport, nullptr);
    EXPECT_FALSE(transport->WatchdogRunning());
    QList<TConnectionStatus> statuses;
    transport->SetOnConnectionStatusChanged([&](TConnectionStatus s) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        statuses << s;
    });
    device.SetExTransp(transport);

    // An unreachable panel: the test fails, nothing else is tried.
    EXPECT_FALSE(device.ReadEntities());
    EXPECT_FALSE(device.JustReaded());
    EXPECT_EQ(statuses, QList<TConnectionStatus>{csDisconnected});
    EXPECT_EQ(transport->ProbeCount(), 1);
    EXPECT_TRUE(sim.Requests().isEmpty());

    sim.SetFault(TPanelSimFault::None);
    ASSERT_TRUE(device.ReadEntities());
    EXPECT_TRUE(device.JustReaded());
    EXPECT_EQ(statuses, (QList<TConnectionStatus>{csDisconnected, csConnected}));
    const int firstPass = static_cast<int>(sim.Requests().size());
    EXPECT_EQ(firstPass, 6); // the once-scanned list too
    EXPECT_TRUE(reports.contains(QStringLiteral("NUMBER=4/NONE"))) << reports.join(u'\n').toStdString();
    EXPECT_TRUE(reports.contains(QStringLiteral("STATE=Fire/ALARM")));

    // The next pass reads every list again, and the unchanged test reports nothing.
    reports.clear();
    ASSERT_TRUE(device.ReadEntities());
    EXPECT_EQ(sim.Requests().size(), 2 * firstPass);
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_TRUE(reports.isEmpty()) << "unchanged values are not reported again";
    // The simulator counts a test connection once it has seen it closed, which may be after the
    // pass has ended.
    EXPECT_TRUE(sim.WaitFor([&] { return sim.ProbeCount() >= 2; }, 15000));
    EXPECT_EQ(sim.ProbeCount(), 2); // one test connection per pass, no watchdog
}
