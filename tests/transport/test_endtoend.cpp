// A device model read and commanded end to end: a description file, TDeviceClass, a real
// transport and the simulated panel on loopback, in both framings. Read passes run on a worker
// thread; values and connection changes arrive on the main thread through the dispatcher.

#include "ModbusCrc.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

struct Report {
    QString Tag, Component, Parameter, Value, State;
};

class PanelEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const QString description = TransportData(QString::fromLatin1(GetParam()));
        TPanelSimExchange exchange;
        QString error;
        ASSERT_TRUE(TPanelSimExchange::FromDescriptionFile(description, exchange, &error))
            << qPrintable(error);
        Rtu = exchange.Rtu;
        Sim = std::make_unique<TPanelSimulator>(exchange);
        ASSERT_TRUE(Sim->LoadMemoryFile(TransportData(QStringLiteral("panel_memory.txt")), &error));
        ASSERT_TRUE(Sim->Start());

        Env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &Dispatcher);
        Device = std::make_unique<TDeviceClass>(QStringLiteral("{PANEL-1}"),
                                                LoadDeviceDescriptionFile(description), Env);
        Device->SetOnValueChanged(TDeviceClassEvent::Make(
            this, "reports",
            [this](TDeviceClass*, const QString& Tag, const QString& Component, const QString& Parameter,
                   const QString& Value, const QString& State, bool) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                Reports.append({Tag, Component, Parameter, Value, State});
            }));
        Transport = CreatePanelTransport(Device->DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                                         QString::number(Sim->Port()), FastProfile(), &Dispatcher);
        ASSERT_NE(Transport, nullptr);
        Transport->SetOnConnectionStatusChanged([this](TConnectionStatus Status) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            Statuses.append(Status);
        });
        Device->SetExTransp(Transport);
        ASSERT_TRUE(WaitUntil([&] { return !Statuses.isEmpty(); }));
    }

    void TearDown() override {
        Env->SetAbort(true);
        if (Transport) {
            Transport->Terminate();
            Transport->WaitFor();
        }
        Device.reset();
        Transport.reset();
        if (Sim)
            Sim->Stop();
    }

    // One read pass on a worker thread while the main thread serves the hand-overs.
    bool ReadPass() {
        Reports.clear();
        auto pass = std::async(std::launch::async, [this] { return Device->ReadDeviceClassEntities(); });
        EXPECT_TRUE(WaitUntil(
            [&] { return pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return pass.get();
    }

    QStringList Seen() const {
        QStringList lines;
        for (const Report& r : Reports)
            lines << QStringLiteral("%1|%2|%3|%4|%5").arg(r.Tag, r.Component, r.Parameter, r.Value, r.State);
        return lines;
    }

    QByteArray Framed(const QByteArray& Request) const {
        QByteArray f = Request;
        if (Rtu)
            AppendModbusCrc(f);
        return f;
    }

    TQtMainThreadDispatcher Dispatcher;
    TDeviceModelEnvPtr Env;
    TTestProgramFolder Folder;
    std::unique_ptr<TPanelSimulator> Sim;
    std::unique_ptr<TDeviceClass> Device;
    std::shared_ptr<TMBRWClass> Transport;
    QList<Report> Reports;
    QList<TConnectionStatus> Statuses;
    bool Rtu = true;
};

} // namespace

TEST_P(PanelEndToEnd, ReadsEveryListAndReportsChangedValues) {
    EXPECT_EQ(Statuses, QList<TConnectionStatus>{csConnected});
    ASSERT_TRUE(ReadPass());
    EXPECT_TRUE(Device->JustReaded());
    // One block read per list (ZONE, PANEL, LOOP1.SENSOR, LOOP1.POLL), then one read per entity
    // of OUTPUT, whose entities do not lie back to back.
    const auto requests = Sim->Requests();
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[4].Address, 0x500);
    EXPECT_EQ(requests[4].Count, 1);
    EXPECT_EQ(requests[5].Address, 0x504);
    EXPECT_EQ(requests[0].Address, 0x100);
    EXPECT_EQ(requests[0].Count, 8);
    EXPECT_EQ(requests[3].Address, 0x400);
    EXPECT_EQ(requests[3].Count, 3);

    const QStringList first = Seen();
    for (const char* line :
         {"|ZONE:  1|STATE|Normal|NORMAL", "|ZONE:  1|NUMBER|1|DISPLAY", "|ZONE:  2|STATE|Fire|ALARM",
          "|ZONE:  3|STATE|Fault|ERROR", "|ZONE:  4|NUMBER|4|DISPLAY", "|PANEL:  1|ALARM|On|ALARM",
          "|PANEL:  1|FAULT|Off|NORMAL", "|LOOP1.SENSOR:  3|STATE|Fire|ALARM",
          "POLLUTION|LOOP1.POLL:  2|LEVEL|32|DISPLAY"})
        EXPECT_TRUE(first.contains(QString::fromLatin1(line))) << line << "\n"
                                                               << qPrintable(first.join(u'\n'));

    // Only what changed is reported; the once-a-day list is not due again.
    Sim->SetMemory(0x102, Hex("00"));
    ASSERT_TRUE(ReadPass());
    EXPECT_EQ(Seen(), QStringList{QStringLiteral("|ZONE:  2|STATE|Normal|NORMAL")});
    EXPECT_EQ(Sim->ReadCount(), 6 + 5);

    // A manual request for the tag reads that list once more and reports every value with it.
    bool inProgress = false;
    ASSERT_TRUE(Device->ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    Device->ManualRequest(QStringLiteral("POLLUTION"));
    ASSERT_TRUE(ReadPass());
    EXPECT_EQ(Seen(), (QStringList{QStringLiteral("POLLUTION|LOOP1.POLL:  1|LEVEL|16|DISPLAY"),
                                   QStringLiteral("POLLUTION|LOOP1.POLL:  2|LEVEL|32|DISPLAY"),
                                   QStringLiteral("POLLUTION|LOOP1.POLL:  3|LEVEL|48|DISPLAY")}));
}

TEST_P(PanelEndToEnd, SendsPanelAndParameterCommands) {
    const QByteArray prefix = Rtu ? Hex("01 10") : Hex("57 44");
    ASSERT_EQ(Device->Commands()->DoCommand(QStringLiteral("MUTE")), TWriteResult::Sent);
    ASSERT_EQ(Device->Commands()->DoCommand(QStringLiteral("RESET")),
              TWriteResult::Sent); // "{ADMIN}" never goes out
    ASSERT_TRUE(Sim->WaitFor([&] { return Sim->Writes().size() == 2; }, 5000));
    // Each command has a connection of its own, so the panel may see them in either order.
    QList<QByteArray> writes = Sim->Writes();
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(writes,
              (QList<QByteArray>{Framed(prefix + Hex("05 00 00 01")), Framed(prefix + Hex("05 00 00 02"))}));

    // A parameter write lands in the panel's memory.
    TMBEntity* zone = Device->Entities()->Find(QStringLiteral("ZONE"))->GetItem(1);
    zone->SetData(Hex("02 09"));
    ASSERT_TRUE(Device->WriteData(zone->Component()));
    ASSERT_TRUE(Sim->WaitFor([&] { return Sim->Writes().size() == 3; }, 5000));
    EXPECT_EQ(Sim->Writes()[2], Framed(prefix + Hex("01 02 00 02 02 09")));
    EXPECT_EQ(HexText(Sim->Memory(0x102, 2)), "02 09");
}

TEST_P(PanelEndToEnd, AFaultyAnswerEndsThePassAndChangesNothing) {
    Sim->SetFault(Rtu ? TPanelSimFault::BadCrc : TPanelSimFault::ShortAnswer);
    EXPECT_FALSE(ReadPass());
    EXPECT_FALSE(Device->JustReaded());
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_EQ(Sim->ReadCount(), 1); // the pass stops at the first list whose read failed
    Sim->SetFault(TPanelSimFault::None);
    EXPECT_TRUE(ReadPass());
}

TEST_P(PanelEndToEnd, DataShorterThanAskedForFailsTheRead) {
    Sim->SetFault(TPanelSimFault::ShortData);
    EXPECT_FALSE(ReadPass());
    EXPECT_TRUE(Reports.isEmpty()); // no CRC byte became a value
}

TEST_P(PanelEndToEnd, ALostPanelIsReportedAndRefusesReads) {
    Sim->SetFault(TPanelSimFault::Refuse);
    ASSERT_TRUE(WaitUntil([&] { return Statuses.size() == 2; }, 20000));
    EXPECT_EQ(Statuses.last(), csDisconnected);
    EXPECT_FALSE(ReadPass());
    EXPECT_EQ(Device->Commands()->DoCommand(QStringLiteral("MUTE")), TWriteResult::Offline);
    Sim->SetFault(TPanelSimFault::None);
    ASSERT_TRUE(WaitUntil([&] { return Statuses.size() == 3; }, 20000));
    EXPECT_EQ(Statuses.last(), csConnected);
    EXPECT_TRUE(ReadPass());
}

INSTANTIATE_TEST_SUITE_P(BothFramings, PanelEndToEnd, ::testing::Values("panel_rtu.xml", "panel_tavo.xml"),
                         [](const auto& Info) {
                             return std::string(Info.param).find("rtu") != std::string::npos
                                        ? std::string("Rtu")
                                        : std::string("OwnFraming");
                         });

TEST_P(PanelEndToEnd, ClosingTheOwnerWhileACommandWaitsFreesTheModelAfterwards) {
    // A transport whose reads wait long enough for the panel, however slow the machine is.
    TTransportProfile patient = FastProfile();
    patient.RtuFirstByteWaitMs = patient.OwnFramingByteWaitMs = 20000;
    Transport->Terminate();
    Transport->WaitFor();
    Transport = CreatePanelTransport(Device->DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                                     QString::number(Sim->Port()), patient, &Dispatcher);
    Device->SetExTransp(Transport);
    ASSERT_TRUE(WaitUntil([&] { return Transport->InternalConnectionState() == csConnected; }));

    // A read holds the panel (the simulator keeps its answer back).
    Sim->HoldAnswers(true);
    std::thread reader([transport = Transport, rtu = Rtu] {
        QByteArray request = rtu ? Hex("01 03 01 00 00 02") : Hex("52 44 01 00 00 02");
        transport->ReadData(request, 4);
    });
    ASSERT_TRUE(Sim->WaitFor([&] { return Sim->HeldReads() == 1; }, 5000));

    // While the command waits, the window is closed: the owner stops its transport and lets go of
    // everything; then the panel answers the read.
    TMBCommands* commands = Device->Commands();
    QObject timers; // the stop ends the read at once: the test may be done before a timer is due
    QTimer::singleShot(5, &timers, [this] {
        Env->SetAbort(true);
        Transport->Terminate();
        Transport->WaitFor();
        Transport.reset();
        FreeDeviceClass(std::move(Device));
    });
    QTimer::singleShot(30, &timers, [this] { Sim->HoldAnswers(false); });
    EXPECT_EQ(commands->DoCommand(QStringLiteral("MUTE")), TWriteResult::Sent);
    reader.join();
    EXPECT_EQ(Device, nullptr);
    // The model goes once the command has returned; nothing else holds the environment then.
    EXPECT_TRUE(WaitUntil([&] { return Env.use_count() == 1; }));
    ASSERT_TRUE(Sim->WaitFor([&] { return Sim->Writes().size() == 1; }, 5000));
}
