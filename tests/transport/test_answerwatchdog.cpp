// The answer watchdog: a panel that accepts connections but gives no usable answer is lost as one
// that cannot be reached. Its rule on its own (a table), the defaults against the bound a silent
// panel must be reported within at the programs' poll periods, and the transport over real
// sockets to the simulated panel in each fault mode that gives no usable answer.

#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "TPanelSimulator.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using Clock = TAnswerWatchdog::Clock;

Clock::time_point at(double Seconds) {
    return Clock::time_point() + std::chrono::milliseconds(static_cast<qint64>(Seconds * 1000));
}

TPanelSimExchange simExchange(bool Rtu) {
    TPanelSimExchange e;
    e.Rtu = Rtu;
    e.ReadPrefix = Rtu ? Hex("01 03") : Hex("52");
    e.WritePrefix = Rtu ? Hex("01 10") : Hex("57");
    e.ReadDataOffset = Rtu ? 3 : 2;
    return e;
}

// A read pass of Reads reads, each taking ReadSeconds, over a panel that fell silent at 0 (the
// last answer ended then). The workstation's polling timer starts a pass every PollSeconds when
// none is running (the first at FirstTick); the pass stops at its failed list (all its reads are
// tried until the watchdog finds the panel not answering, then the rest is given up).
// Answers the time the watchdog found the panel not answering, or -1.
double workstationTrip(const TTransportProfile& P, double FirstTick, double PollSeconds, int Reads,
                       double ReadSeconds, double Horizon = 600) {
    TAnswerWatchdog w(P.FailedReadsUntilLost, P.NoAnswerLostAfterMs);
    w.ReadDone(true, at(-0.1), at(0));
    double passEnd = 0;
    for (double tick = FirstTick; tick < Horizon; tick += PollSeconds) {
        if (tick < passEnd)
            continue; // a pass is still running: the tick starts nothing
        double t = tick;
        for (int r = 0; r < Reads; ++r) {
            const double end = t + ReadSeconds;
            if (w.ReadDone(false, at(t), at(end)))
                return end;
            t = end;
        }
        passEnd = t;
    }
    return -1;
}

// The server's poll thread: a cycle every PeriodSeconds from the end of the last one (which ended
// when the last answer came, at 0), its connection test, then every read of the pass (each list
// is read) until the watchdog finds the panel not answering. Answers when the poll thread reports
// it (the end of that pass), or -1.
double serverTrip(const TTransportProfile& P, double PeriodSeconds, double TestSeconds, int Reads,
                  double ReadSeconds, double Horizon = 600) {
    TAnswerWatchdog w(P.FailedReadsUntilLost, P.NoAnswerLostAfterMs);
    w.ReadDone(true, at(-0.1), at(0));
    for (double cycle = PeriodSeconds; cycle < Horizon;) {
        double t = cycle + TestSeconds;
        for (int r = 0; r < Reads; ++r) {
            const double end = t + ReadSeconds;
            if (w.ReadDone(false, at(t), at(end)))
                return end;
            t = end;
        }
        cycle = t + PeriodSeconds;
    }
    return -1;
}

} // namespace

TEST(AnswerWatchdog, LostOnlyAfterEnoughFailedReadsOverEnoughTimeAndBackAtTheFirstAnswer) {
    struct Read {
        bool Answered;
        double Start, End;
        bool Answers; // the state after it
        bool Changed; // what ReadDone answered
    };
    struct Case {
        const char* What;
        int Reads, LostAfterMs;
        std::vector<Read> Reads_;
    } cases[] = {
        {"three failed reads after 30 s",
         3,
         30000,
         {{true, 0, 1, true, false},
          {false, 16, 21, true, false},
          {false, 31, 36, true, false},
          {false, 46, 51, false, true},
          {false, 61, 66, false, false},
          {true, 76, 77, true, true}}},
        {"three failed reads within 30 s wait for the time",
         3,
         30000,
         {{true, 0, 1, true, false},
          {false, 2, 7, true, false},
          {false, 7, 12, true, false},
          {false, 12, 17, true, false},
          {false, 25, 30, true, false},
          {false, 30, 31, false, true}}},
        {"30 s without an answer but only two failed reads",
         3,
         30000,
         {{true, 0, 1, true, false}, {false, 40, 45, true, false}, {false, 80, 85, true, false}}},
        {"one lost answer among answered ones never counts",
         3,
         30000,
         {{true, 0, 1, true, false},
          {false, 1, 6, true, false},
          {false, 6, 11, true, false},
          {true, 11, 12, true, false},
          {false, 50, 55, true, false},
          {false, 55, 60, true, false},
          {true, 60, 61, true, false}}},
        {"before any answer the time counts from the first read",
         2,
         10000,
         {{false, 3, 8, true, false}, {false, 9, 13, false, true}}},
        {"0 reads: no watchdog",
         0,
         0,
         {{false, 0, 5, true, false}, {false, 5, 10, true, false}, {false, 100, 200, true, false}}},
    };
    for (const Case& c : cases) {
        TAnswerWatchdog w(c.Reads, c.LostAfterMs);
        for (size_t i = 0; i < c.Reads_.size(); ++i) {
            const Read& r = c.Reads_[i];
            EXPECT_EQ(w.ReadDone(r.Answered, at(r.Start), at(r.End)), r.Changed) << c.What << ", read " << i;
            EXPECT_EQ(w.Answers(), r.Answers) << c.What << ", read " << i;
        }
    }
}

// The bound: a panel that falls silent is reported within 100 s at the programs' poll periods,
// whatever the phase of the poll, the number of reads in a pass and how long a failing read takes.
TEST(AnswerWatchdog, DefaultsReportASilentPanelWithin100SecondsAtTheProgramsPollPeriods) {
    const double bound = 100;
    // The workstation: polling timer 15 s (first tick 3 s after the scheme loads), RTU reads that
    // wait 5 s for a first byte (silence), that fail at once and pause (a wrong first byte, a bad
    // CRC), or at their slowest: the lock held by a probe, a connect that takes its whole time-out,
    // the exchange's deadline (a panel that drips bytes) and the pause.
    const TTransportProfile ws = TTransportProfile::Workstation();
    const double rtuSilent = ws.RtuFirstByteWaitMs / 1000.0;
    const double refused = 0.05 + ws.PauseAfterExchangeMs / 1000.0;
    const double rtuSlowest = (ws.ProbeConnectTimeoutMs + ws.ConnectTimeoutMs + ws.RtuFirstByteWaitMs +
                               2 * ws.RtuNextByteWaitMs + ws.PauseAfterExchangeMs) /
                              1000.0;
    double worst = 0;
    for (double read : {rtuSilent, refused, rtuSlowest})
        for (int reads : {1, 2, 3, 5, 12})
            for (double phase = 0.25; phase <= 15; phase += 0.25) {
                const double trip = workstationTrip(ws, phase, 15, reads, read);
                ASSERT_GT(trip, 0) << reads << " reads of " << read << " s, first tick at " << phase;
                worst = std::max(worst, trip);
            }
    EXPECT_LE(worst, 57); // as the README and the notes say
    // Fallen silent while the scheme loads: the first pass 3 s later.
    EXPECT_LE(workstationTrip(ws, 3, 15, 1, rtuSlowest), 57);

    // The server: poll every 15 s from the end of a cycle, a connection test of up to 0.5 s, its
    // shorter waits (and its probe, which holds the lock up to a connect's time-out) and the 100 ms
    // after every read; a panel it stops sharing is lost at a workstation behind it after 15
    // failed probes (each up to 0.5 s, then 1 s apart).
    const TTransportProfile srv = TTransportProfile::Server();
    const double srvSilent = (srv.RtuFirstByteWaitMs + srv.PauseAfterExchangeMs) / 1000.0;
    const double srvSlowest = (srv.ProbeConnectTimeoutMs + srv.ConnectTimeoutMs + srv.RtuFirstByteWaitMs +
                               2 * srv.RtuNextByteWaitMs + srv.PauseAfterExchangeMs) /
                              1000.0;
    const double behind = ws.FailedProbesUntilLost * (ws.ProbeConnectTimeoutMs + ws.ProbeIntervalMs) / 1000.0;
    double serverWorst = 0;
    for (double read : {srvSilent, srvSlowest})
        for (int reads : {1, 2, 3, 5, 12, 40}) {
            const double trip = serverTrip(srv, 15, 0.5, reads, read);
            ASSERT_GT(trip, 0) << reads;
            serverWorst = std::max(serverWorst, trip);
        }
    EXPECT_LE(serverWorst + behind, bound);
    // A panel that accepts connections at once (a hung panel): within a minute.
    EXPECT_LE(serverTrip(srv, 15, 0.5, 1, srvSilent) + behind, 60);
}

TEST(AnswerWatchdog, APassWithOneLostAnswerOrOneFailedPassAmongAnsweredOnesNeverFlaps) {
    const TTransportProfile ws = TTransportProfile::Workstation();
    TAnswerWatchdog w(ws.FailedReadsUntilLost, ws.NoAnswerLostAfterMs);
    double t = 0;
    for (int pass = 0; pass < 200; ++pass, t += 15) {
        // Every pass: reads answered, one lost (at a different place each pass), or, every tenth
        // pass, a whole pass of five reads lost.
        const bool wholePassLost = pass % 10 == 9;
        for (int r = 0; r < 5; ++r) {
            const bool answered = !wholePassLost && r != pass % 5;
            EXPECT_FALSE(w.ReadDone(answered, at(t + r * 2), at(t + r * 2 + 1.5))) << pass << "/" << r;
        }
        if (wholePassLost) {
            EXPECT_FALSE(w.ReadDone(true, at(t + 14), at(t + 14.5)));
        }
    }
    EXPECT_TRUE(w.Answers());
}

// Over real sockets: for every fault mode of the simulated panel that gives no usable answer, the
// transport reports the panel lost after the third failed read in a row (not before), once;
// commands are refused meanwhile, as for a lost connection, but reads are still tried, and the
// first answered read reports it connected again. A write never counts either way.
TEST(AnswerWatchdog, EveryFaultModeWithoutAUsableAnswerLosesThePanelAndItsFirstAnswerBringsItBack) {
    struct Case {
        bool Rtu;
        TPanelSimFault Fault;
    } cases[] = {
        {true, TPanelSimFault::Silence},  {true, TPanelSimFault::WrongFirstByte},
        {true, TPanelSimFault::BadCrc},   {true, TPanelSimFault::ShortAnswer},
        {false, TPanelSimFault::Silence}, {false, TPanelSimFault::ShortAnswer},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::string(c.Rtu ? "RTU " : "own framing ") + PanelSimFaultName(c.Fault).toStdString();
        TPanelSimulator sim(simExchange(c.Rtu));
        ASSERT_TRUE(sim.Start());
        sim.SetMemory(0x10, Hex("0A 0B 0C 0D"));
        TTransportProfile profile = FastProfile();
        profile.NoAnswerLostAfterMs = 0; // the three reads decide here; the time is the rule's table
        std::shared_ptr<TMBRWClass> t;
        if (c.Rtu)
            t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                  profile, nullptr);
        else
            t = std::make_shared<TMBTAVOIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(sim.Port()),
                                                   profile, nullptr);
        std::mutex lock;
        QList<TConnectionStatus> reports;
        t->SetOnConnectionStatusChanged([&](TConnectionStatus S) {
            std::lock_guard<std::mutex> g(lock);
            reports << S;
        });
        auto reported = [&] {
            std::lock_guard<std::mutex> g(lock);
            return reports;
        };
        t->Start();
        ASSERT_TRUE(WaitUntil([&] { return t->IsOnline() == csConnected; })) << what;
        auto read = [&] {
            QByteArray request = c.Rtu ? Hex("01 03 00 10 00 04") : Hex("52 00 10 00 04");
            return t->ReadData(request, c.Rtu ? 0 : 2 + 4);
        };
        ASSERT_TRUE(read()) << what;

        sim.SetFault(c.Fault);
        EXPECT_FALSE(read()) << what;
        EXPECT_FALSE(read()) << what;
        // A command in between neither answers nor counts.
        QByteArray command = c.Rtu ? Hex("01 10 05 00 00 01") : Hex("57 05 00 00 01");
        EXPECT_EQ(t->WriteData(command), TWriteResult::Sent) << what;
        EXPECT_EQ(reported(), QList<TConnectionStatus>{csConnected}) << what;
        EXPECT_FALSE(read()) << what;
        EXPECT_EQ(reported(), (QList<TConnectionStatus>{csConnected, csDisconnected})) << what;
        EXPECT_EQ(t->IsOnline(), csDisconnected) << what;
        EXPECT_EQ(t->InternalConnectionState(), csDisconnected) << what;
        EXPECT_EQ(t->ProbeConnectionState(), csConnected) << what;
        EXPECT_FALSE(t->PanelAnswers()) << what;
        EXPECT_FALSE(t->LastReadFailure().isEmpty()) << what;
        // Commands are refused as for a lost connection; the probes that keep reaching the panel
        // do not bring it back; reads are still tried.
        const int writes = sim.Writes().size();
        QByteArray refused = c.Rtu ? Hex("01 10 05 00 00 02") : Hex("57 05 00 00 02");
        EXPECT_EQ(t->WriteData(refused), TWriteResult::Offline) << what;
        const int probes = t->ProbeCount();
        ASSERT_TRUE(WaitUntil([&] { return t->ProbeCount() >= probes + 5; })) << what;
        // One answered read and three that were not came before this one. The simulator may count
        // a read it leaves unanswered after the transport has given it up.
        EXPECT_FALSE(read()) << what;
        EXPECT_TRUE(sim.WaitFor([&] { return sim.ReadCount() >= 5; }, 15000)) << what;
        EXPECT_EQ(sim.ReadCount(), 5) << what;
        EXPECT_EQ(reported(), (QList<TConnectionStatus>{csConnected, csDisconnected})) << what;

        sim.SetFault(TPanelSimFault::None);
        EXPECT_TRUE(read()) << what;
        EXPECT_EQ(reported(), (QList<TConnectionStatus>{csConnected, csDisconnected, csConnected})) << what;
        EXPECT_EQ(t->InternalConnectionState(), csConnected) << what;
        EXPECT_EQ(t->WriteData(refused), TWriteResult::Sent) << what;
        EXPECT_TRUE(WaitUntil([&] { return sim.Writes().size() > writes; })) << what;
        t->Terminate();
        t->WaitFor();
    }
}
