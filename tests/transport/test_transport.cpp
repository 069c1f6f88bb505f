// Panel transports: the watchdog's counts and hand-over, and exchanges over real sockets with the
// simulated panel in both framings and its fault modes.

#include "IConnectionProbe.h"
#include "ModbusCrc.h"
#include "ProcessDescriptors.h"
#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TransportTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

namespace {

TPanelSimExchange rtuExchange() {
    TPanelSimExchange e;
    e.Rtu = true;
    e.ReadPrefix = Hex("01 03");
    e.WritePrefix = Hex("01 10");
    e.ReadDataOffset = 3;
    return e;
}

TPanelSimExchange ownExchange() {
    TPanelSimExchange e = rtuExchange();
    e.Rtu = false;
    e.ReadPrefix = Hex("52");
    e.WritePrefix = Hex("57");
    e.ReadDataOffset = 2;
    return e;
}

// A transport whose watchdog always reaches the panel, without touching it.
template <class T>
std::shared_ptr<T> connectedTransport(quint16 Port, const TTransportProfile& Profile = FastProfile()) {
    auto t = std::make_shared<T>(QStringLiteral("127.0.0.1"), QString::number(Port), Profile, nullptr,
                                 std::make_shared<TScriptedProbe>(QList<bool>{true}));
    t->Start();
    EXPECT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csConnected; }));
    return t;
}

QByteArray rtuRead(int Address, int Count) {
    return Hex("01 03") + QByteArray::fromHex(QString::asprintf("%04X%04X", Address, Count).toLatin1());
}

} // namespace

TEST(ConnectionWatchdog, CountsFailedProbesAsStated) {
    // (probe result, internal state after it, counter, hand-over runs)
    struct Step {
        bool Reached;
        TConnectionStatus Internal;
        int Counter;
        bool HandOver;
    };
    const QList<Step> steps = {
        {false, csDisconnected, 0, true}, // the very first probe fails: reported at once
        {false, csDisconnected, -1, true},
        {true, csConnected, 15, true}, // back: reported at once
        {false, csDisconnected, 14, false},
        {true, csConnected, 15, true}, // one success starts the count again
    };
    TConnectionWatchdog w;
    EXPECT_EQ(w.Internal(), csUnknown);
    for (int i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(w.ProbeDone(steps[i].Reached), steps[i].HandOver) << "step " << i;
        EXPECT_EQ(w.Internal(), steps[i].Internal) << "step " << i;
        EXPECT_EQ(w.Counter(), steps[i].Counter) << "step " << i;
    }
    // From connected, 14 failures hand nothing over; the 15th does.
    for (int i = 1; i <= 14; ++i)
        EXPECT_FALSE(w.ProbeDone(false)) << i;
    EXPECT_TRUE(w.ProbeDone(false));
    EXPECT_EQ(w.Counter(), 0);
}

TEST(TransportWatchdog, ReportsOnTheMainThreadOnlyWhenTheReportedStateChanges) {
    TManualDispatcher dispatcher;
    // Connected, then 14 failures, one success, 15 failures.
    QList<bool> script{true};
    for (int i = 0; i < 14; ++i)
        script << false;
    script << true;
    for (int i = 0; i < 15; ++i)
        script << false;
    auto probe = std::make_shared<TScriptedProbe>(script);
    TMBRTUIPRWClass t(QStringLiteral("panel"), QStringLiteral("1"), FastProfile(), &dispatcher, probe);
    QList<TConnectionStatus> reports;
    QList<int> probesAtReport;
    t.SetOnConnectionStatusChanged([&](TConnectionStatus s) {
        reports << s;
        probesAtReport << probe->Calls();
    });
    t.Start();
    ASSERT_TRUE(WaitUntil([&] {
        dispatcher.Pump();
        return reports.size() == 2;
    }));
    t.Terminate();
    t.WaitFor();
    EXPECT_EQ(reports, (QList<TConnectionStatus>{csConnected, csDisconnected}));
    // Lost after the 15th failure in a row, counted from the success in between (probe 16).
    EXPECT_EQ(probesAtReport, (QList<int>{1, 31}));
    EXPECT_EQ(t.IsOnline(), csDisconnected);
}

TEST(TransportWatchdog, FirstProbeDecidesTheFirstReportOverRealSockets) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    TDirectDispatcher direct;
    for (bool refuse : {false, true}) {
        sim.SetFault(refuse ? TPanelSimFault::Refuse : TPanelSimFault::None);
        std::atomic<int> reported{-1};
        auto t = std::make_shared<TMBTAVOIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                    FastProfile(), &direct);
        t->SetOnConnectionStatusChanged([&](TConnectionStatus s) { reported = s; });
        t->Start();
        ASSERT_TRUE(WaitUntil([&] { return reported.load() >= 0; }));
        EXPECT_EQ(reported.load(), refuse ? csDisconnected : csConnected);
        if (!refuse) { // the simulator counts a probe when the client has closed it
            EXPECT_TRUE(WaitUntil([&] { return sim.ProbeCount() >= 1; }));
        }
        t->Terminate();
        t->WaitFor();
    }
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST(TransportWatchdog, StoppingNeverWaitsForTheMainThread) {
    // The watchdog wants to hand a change over while the main thread is busy stopping it.
    TManualDispatcher neverPumped;
    auto probe = std::make_shared<TScriptedProbe>(QList<bool>{true});
    TMBRTUIPRWClass t(QStringLiteral("panel"), QStringLiteral("1"), FastProfile(), &neverPumped, probe);
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return neverPumped.Pending() > 0; }));
    t.Terminate();
    t.WaitFor(); // returns: the pending hand-over is given up
    EXPECT_EQ(t.IsOnline(), csUnknown);
    neverPumped.Pump(); // the dropped call does nothing
    EXPECT_EQ(t.IsOnline(), csUnknown);
}

TEST(TransportWatchdog, AProbeCutShortByAStopDoesNotLoseThePanel) {
    // The first probe reaches the panel; the second is still waiting when the transport is
    // stopped, and gives up. A command in progress must still find the panel connected.
    class TProbeUntilStopped : public IConnectionProbe {
    public:
        bool Probe(const QString&, const QString&, int, const std::atomic<bool>& Stop) override {
            if (++Calls == 1)
                return true;
            while (!Stop.load())
                std::this_thread::yield();
            return false;
        }
        std::atomic<int> Calls{0};
    };
    auto probe = std::make_shared<TProbeUntilStopped>();
    TMBRTUIPRWClass t(QStringLiteral("panel"), QStringLiteral("1"), FastProfile(), nullptr, probe);
    t.Start();
    ASSERT_TRUE(WaitUntil([&] { return probe->Calls.load() == 2; }));
    EXPECT_EQ(t.InternalConnectionState(), csConnected);
    t.Terminate();
    t.WaitFor();
    EXPECT_EQ(t.InternalConnectionState(), csConnected);
    EXPECT_EQ(t.ProbeCount(), 1);
}

TEST(RtuTransport, ReadsAndChecksAnswersFromThePanel) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0x10, Hex("0A 0B 0C 0D"));
    auto t = connectedTransport<TMBRTUIPRWClass>(sim.Port());

    QByteArray data = rtuRead(0x10, 4);
    ASSERT_TRUE(t->ReadData(data, 999)); // the answer size does not matter in this framing
    EXPECT_EQ(HexText(data.left(7)), "01 03 04 0A 0B 0C 0D");
    EXPECT_EQ(data.size(), 5 + 4);
    EXPECT_TRUE(CheckModbusCrc(data));
    // The request went out with its CRC.
    QByteArray sent = rtuRead(0x10, 4);
    AppendModbusCrc(sent);
    EXPECT_EQ(sim.Requests().value(0).Raw, sent);

    struct Case {
        TPanelSimFault Fault;
        bool Ok;
    } cases[] = {
        {TPanelSimFault::WrongFirstByte, false},
        {TPanelSimFault::BadCrc, false},
        {TPanelSimFault::ShortAnswer, false},
        {TPanelSimFault::Silence, false},
        {TPanelSimFault::Slow, true},
        {TPanelSimFault::None, true},
    };
    sim.SetSlowByteDelayMs(20); // well inside the waits
    for (const Case& c : cases) {
        sim.SetFault(c.Fault);
        QByteArray request = rtuRead(0x10, 4);
        EXPECT_EQ(t->ReadData(request, 0), c.Ok) << qPrintable(PanelSimFaultName(c.Fault));
    }
    // Every exchange had a connection of its own.
    EXPECT_EQ(sim.ConnectionCount(), 7);
}

TEST(RtuTransport, SlowBytesFailBeyondTheirWaitAndBeyondTheExchangesDeadline) {
    struct Case {
        const char* What;
        int FirstWaitMs, NextWaitMs, DelayMs, Count;
        int MaxArrived; // of the 5 + Count bytes of the answer
    } cases[] = {
        {"a byte later than its wait", 2000, 50, 300, 2, 1},
        // Each byte well inside its wait, but the 45 bytes of the answer would take 6.75 s.
        {"an answer that drips past the exchange's deadline", 300, 300, 150, 40, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPanelSimulator sim(rtuExchange());
        ASSERT_TRUE(sim.Start());
        TTransportProfile profile = FastProfile();
        profile.RtuFirstByteWaitMs = c.FirstWaitMs;
        profile.RtuNextByteWaitMs = c.NextWaitMs;
        auto t = connectedTransport<TMBRTUIPRWClass>(sim.Port(), profile);
        sim.SetFault(TPanelSimFault::Slow);
        sim.SetSlowByteDelayMs(c.DelayMs);
        QByteArray request = rtuRead(0, c.Count);
        EXPECT_FALSE(t->ReadData(request, 0));
        // What had arrived stays.
        EXPECT_TRUE(request.startsWith('\x01'));
        EXPECT_LE(request.size(), c.MaxArrived);
        // The lock is free again: the next exchange goes through.
        sim.SetFault(TPanelSimFault::None);
        QByteArray next = rtuRead(0, c.Count);
        EXPECT_TRUE(t->ReadData(next, 0));
    }
}

TEST(OwnTransport, ReadsExactlyTheAnswerSize) {
    TPanelSimulator sim(ownExchange());
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0x20, Hex("11 22 33"));
    auto t = connectedTransport<TMBTAVOIPRWClass>(sim.Port());
    QByteArray data = Hex("52 00 20 00 03");
    ASSERT_TRUE(t->ReadData(data, 2 + 3));
    EXPECT_EQ(HexText(data), "52 00 11 22 33");
    EXPECT_EQ(sim.Requests().value(0).Raw, Hex("52 00 20 00 03")); // sent as built, no CRC

    // Asking for fewer bytes than the panel sends: the rest is not read and is lost.
    data = Hex("52 00 20 00 03");
    ASSERT_TRUE(t->ReadData(data, 4));
    EXPECT_EQ(HexText(data), "52 00 11 22");

    sim.SetFault(TPanelSimFault::ShortAnswer);
    data = Hex("52 00 20 00 03");
    EXPECT_FALSE(t->ReadData(data, 5));
}

TEST(Transports, StoppingEndsAReadThatWaitsForASilentPanel) {
    // Long waits for the answer bytes: a stop must not wait them out.
    TTransportProfile profile = FastProfile();
    profile.OwnFramingByteWaitMs = 20000;
    profile.RtuFirstByteWaitMs = 20000;
    for (const bool rtu : {false, true}) {
        SCOPED_TRACE(rtu ? "RTU" : "own framing");
        TPanelSimulator sim(rtu ? rtuExchange() : ownExchange());
        ASSERT_TRUE(sim.Start());
        sim.SetFault(TPanelSimFault::Silence);
        std::shared_ptr<TMBRWClass> t;
        if (rtu)
            t = connectedTransport<TMBRTUIPRWClass>(sim.Port(), profile);
        else
            t = connectedTransport<TMBTAVOIPRWClass>(sim.Port(), profile);
        auto read = std::async(std::launch::async, [&] {
            QByteArray data = rtu ? rtuRead(0x10, 4) : Hex("52 00 20 00 03");
            return t->ReadData(data, 5);
        });
        ASSERT_TRUE(sim.WaitFor([&] { return sim.ReadCount() == 1; }, 5000));
        t->Terminate();
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_FALSE(read.get());
        t->WaitFor();
    }
}

TEST(Transports, RefuseExchangesWhileTheLastProbeFailed) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    for (bool rtu : {true, false}) {
        std::shared_ptr<TMBRWClass> t;
        auto probe = std::make_shared<TScriptedProbe>(QList<bool>{false});
        if (rtu)
            t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                  FastProfile(), nullptr, probe);
        else
            t = std::make_shared<TMBTAVOIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                   FastProfile(), nullptr, probe);
        QByteArray data = rtuRead(0, 2);
        EXPECT_FALSE(t->ReadData(data, 2)); // csUnknown before the first probe
        t->Start();
        ASSERT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csDisconnected; }));
        EXPECT_FALSE(t->ReadData(data, 2));
        EXPECT_EQ(t->WriteData(data), TWriteResult::Offline);
        EXPECT_EQ(HexText(data), HexText(rtuRead(0, 2))); // untouched
    }
    EXPECT_EQ(sim.ConnectionCount(), 0);
}

TEST(Transports, WriteSendsWithoutReadingAndFreesTheLock) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    auto rtu = connectedTransport<TMBRTUIPRWClass>(sim.Port());
    QByteArray command = Hex("01 10 05 00 00 01");
    ASSERT_EQ(rtu->WriteData(command), TWriteResult::Sent);
    EXPECT_TRUE(command.isEmpty());
    QByteArray expected = Hex("01 10 05 00 00 01");
    AppendModbusCrc(expected);
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Writes().size() == 1; }, 5000));
    EXPECT_EQ(sim.Writes().value(0), expected);

    TPanelSimulator ownSim(ownExchange());
    ASSERT_TRUE(ownSim.Start());
    auto own = connectedTransport<TMBTAVOIPRWClass>(ownSim.Port());
    QByteArray plain = Hex("57 00 01");
    ASSERT_EQ(own->WriteData(plain), TWriteResult::Sent);
    ASSERT_TRUE(ownSim.WaitFor([&] { return ownSim.Writes().size() == 1; }, 5000));
    EXPECT_EQ(ownSim.Writes().value(0), Hex("57 00 01"));

    // A write that cannot connect fails; the lock is free for the next exchange.
    sim.SetFault(TPanelSimFault::Refuse);
    QByteArray lost = Hex("01 10 05 00 00 02");
    EXPECT_EQ(rtu->WriteData(lost), TWriteResult::ConnectFailed);
    EXPECT_FALSE(lost.isEmpty());
    sim.SetFault(TPanelSimFault::None);
    QByteArray read = rtuRead(0, 1);
    EXPECT_TRUE(rtu->ReadData(read, 0));
}

TEST(Transports, CommandsOnTheMainThreadWaitForAReadWhileWindowsKeepWorking) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    TTransportProfile patient = FastProfile();
    patient.RtuFirstByteWaitMs = 20000; // the read waits for the panel however slow the machine is
    auto owner = connectedTransport<TMBRTUIPRWClass>(sim.Port(), patient);
    TMBRWClass* transport = owner.get();

    // A read thread holds the panel: the simulator keeps its answer back.
    sim.HoldAnswers(true);
    std::thread reader([reading = owner] {
        QByteArray data = rtuRead(0, 2);
        reading->ReadData(data, 0);
    });
    ASSERT_TRUE(sim.WaitFor([&] { return sim.HeldReads() == 1; }, 5000));

    // Meanwhile the event loop serves timers: one ticks (the windows stay responsive), one sends a
    // second command, one drops the owner's reference (the window is closed) and one lets the
    // panel answer.
    int ticks = 0;
    bool secondSent = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    // (The timers go with the ticker: the stop ends the read at once, so the test may be done
    // before the last of them is due.)
    QTimer::singleShot(5, &ticker, [&] {
        QByteArray second = Hex("01 10 05 00 00 02");
        secondSent = transport->WriteData(second) == TWriteResult::Sent;
    });
    QTimer::singleShot(10, &ticker, [&] {
        owner->Terminate();
        owner->WaitFor();
        owner.reset();
    });
    QTimer::singleShot(60, &ticker, [&] { sim.HoldAnswers(false); });

    QByteArray first = Hex("01 10 05 00 00 01");
    const bool firstSent = transport->WriteData(first) == TWriteResult::Sent;
    reader.join();
    EXPECT_TRUE(firstSent);
    EXPECT_TRUE(secondSent);
    EXPECT_GT(ticks, 0);
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Writes().size() == 2; }, 5000));
    QList<QByteArray> writes = sim.Writes();
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(writes.value(0).left(6), Hex("01 10 05 00 00 01"));
    EXPECT_EQ(writes.value(1).left(6), Hex("01 10 05 00 00 02"));
}

TEST(Transports, AWriteGivesUpWhenTheLockStaysTakenBeyondItsWait) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    // Polling the lock while handling messages (the workstation), and waiting for it plainly.
    for (bool handlesMessages : {true, false}) {
        TTransportProfile profile = FastProfile();
        profile.RtuFirstByteWaitMs = 20000; // the read keeps the lock until the panel answers
        profile.WriteLockWaitMs = 100;
        profile.WriteLockHandlesMessages = handlesMessages;
        auto t = connectedTransport<TMBRTUIPRWClass>(sim.Port(), profile);
        sim.HoldAnswers(true);
        std::thread reader([t] {
            QByteArray data = rtuRead(0, 2);
            t->ReadData(data, 0);
        });
        const bool held = sim.WaitFor([&] { return sim.HeldReads() == 1; }, 5000);
        QByteArray command = Hex("01 10 05 00 00 01");
        const TWriteResult whileHeld = t->WriteData(command);
        sim.HoldAnswers(false);
        reader.join();
        ASSERT_TRUE(held);
        EXPECT_EQ(whileHeld, TWriteResult::LockTimeout) << handlesMessages;
        EXPECT_FALSE(command.isEmpty());
        // Once the read is over the lock is free again: the same command goes out.
        EXPECT_EQ(t->WriteData(command), TWriteResult::Sent) << handlesMessages;
    }
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Writes().size() == 2; }, 5000));
}

TEST(Transports, AreChosenByTheExchangeType) {
    TTransportProfile profile = FastProfile();
    auto probe = std::make_shared<TScriptedProbe>(QList<bool>{false});
    EXPECT_NE(std::dynamic_pointer_cast<TMBRTUIPRWClass>(CreatePanelTransport(
                  QStringLiteral("rtu"), QStringLiteral("h"), QStringLiteral("1"), profile, nullptr, probe)),
              nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<TMBTAVOIPRWClass>(CreatePanelTransport(
            QStringLiteral("TAVOCFG"), QStringLiteral("h"), QStringLiteral("1"), profile, nullptr, probe)),
        nullptr);
    EXPECT_EQ(CreatePanelTransport(QStringLiteral("SERIAL"), QStringLiteral("h"), QStringLiteral("1"),
                                   profile, nullptr, probe),
              nullptr);
}

namespace {

// The values of a build whose transports are plain objects: no probing thread, no pause, reads
// and writes tried whatever the last test said, writes taking the lock plainly.
TTransportProfile plainProfile() {
    TTransportProfile plain = FastProfile();
    plain.ExchangesNeedConnection = false;
    plain.WriteLockHandlesMessages = false;
    return plain;
}

} // namespace

TEST(Transports, WithoutAWatchdogTestTheConnectionOnDemandAndExchangeAnyway) {
    const TTransportProfile plain = plainProfile();
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0, Hex("42 43"));
    TMBRTUIPRWClass t(QStringLiteral("127.0.0.1"), QString::number(sim.Port()), plain, nullptr);
    QList<TConnectionStatus> reports;
    t.SetOnConnectionStatusChanged([&](TConnectionStatus s) { reports << s; });

    QByteArray read = rtuRead(0, 2);
    ASSERT_TRUE(t.ReadData(read, 0)); // never tested: tried all the same
    EXPECT_EQ(HexText(read.left(5)), "01 03 02 42 43");

    EXPECT_EQ(t.TestConnection(), csConnected);
    EXPECT_EQ(t.TestConnection(), csConnected);
    sim.SetFault(TPanelSimFault::Refuse);
    EXPECT_EQ(t.TestConnection(), csDisconnected);
    EXPECT_EQ(reports, (QList<TConnectionStatus>{csConnected, csDisconnected})); // changes only, at once
    EXPECT_EQ(t.IsOnline(), csDisconnected);
    EXPECT_EQ(t.ProbeCount(), 3);

    sim.SetFault(TPanelSimFault::None);
    QByteArray command = Hex("01 10 05 00 00 01");
    EXPECT_EQ(t.WriteData(command), TWriteResult::Sent); // last seen offline, written all the same
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Writes().size() == 1; }, 5000));
}

// A connection test or a read that finds no descriptor for its socket, on a host that has none
// left, says so and says nothing of the panel: the test is one that could not be made (with the
// system's reason), and the read fails without counting as one the panel did not answer.
TEST(Transports, ATestOrReadThatFindsNoDescriptorSaysNothingOfThePanel) {
    TPanelSimulator sim(rtuExchange());
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0, Hex("42 43"));
    const QString port = QString::number(sim.Port());
    TMBRTUIPRWClass t(QStringLiteral("127.0.0.1"), port, plainProfile(), nullptr);
    TTcpConnectionProbe probe;
    const std::atomic<bool> stop{false};
    QString reason;
    const int open = OpenDescriptorCount();
    QByteArray read = rtuRead(0, 2);
    ASSERT_TRUE(t.ReadData(read, 0));
    ASSERT_EQ(probe.Test(QStringLiteral("127.0.0.1"), port, 1000, stop, reason), TProbeResult::Reached);
    // The simulator has accepted both connections and closed its side of them: no descriptor
    // comes free meanwhile. The test's connection may still wait to be accepted when the count
    // is back where it was.
    ASSERT_TRUE(WaitUntil([&] { return sim.ConnectionCount() == 2 && OpenDescriptorCount() == open; }));

    TProbeResult test = TProbeResult::Reached;
    bool readWithout = true;
    {
        const TNoDescriptorsLeft none;
        test = probe.Test(QStringLiteral("127.0.0.1"), port, 1000, stop, reason);
        read = rtuRead(0, 2);
        readWithout = t.ReadData(read, 0);
    }
    EXPECT_EQ(test, TProbeResult::NotMade);
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EMFILE)));
    EXPECT_FALSE(readWithout);
    EXPECT_EQ(t.ReadsAnswered(), 1);
    EXPECT_EQ(t.ReadsFailed(), 0);

    // A panel that is not there is still one not reached.
    EXPECT_EQ(probe.Test(QStringLiteral("127.0.0.1"), port, 1000, stop, reason), TProbeResult::Reached);
    sim.SetFault(TPanelSimFault::Refuse);
    EXPECT_EQ(probe.Test(QStringLiteral("127.0.0.1"), port, 1000, stop, reason), TProbeResult::NotReached);
    read = rtuRead(0, 2);
    EXPECT_FALSE(t.ReadData(read, 0));
    EXPECT_EQ(t.ReadsFailed(), 1);
}
