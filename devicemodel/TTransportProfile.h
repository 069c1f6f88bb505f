#pragma once
// The values a program gives its panel transports: time-outs, pauses and the watchdog's counts.
// The defaults are the workstation's; tests shorten them, other builds hand down their own.

class IMainThreadDispatcher;

struct TTransportProfile {
    // Connection watchdog
    int ProbeConnectTimeoutMs = 500; // a probe succeeds when the connect completes within this
    int ProbeIntervalMs = 1000;      // pause after every probe
    int FailedProbesUntilLost = 15;  // failed probes in a row before a connected panel is lost
    // Answer watchdog (reads only: a write gets no answer and never counts either way). A panel
    // that accepts connections but gives no usable answer is lost as one that cannot be reached,
    // once at least FailedReadsUntilLost reads in a row got none AND no read was answered for at
    // least NoAnswerLostAfterMs; the first answered read brings it back. 0 reads: no such watchdog.
    // With the workstation's 15 s poll a silent panel is reported within 57 s (worst case, see
    // the device model's notes), and one lost answer among answered ones never counts.
    int FailedReadsUntilLost = 3;
    int NoAnswerLostAfterMs = 30000;
    // Exchanges
    int ConnectTimeoutMs = 3000;     // blocking connect of reads and writes
    int RtuFirstByteWaitMs = 5000;   // RTU answer: first byte
    int RtuNextByteWaitMs = 1500;    // RTU answer: every later wait
    int OwnFramingByteWaitMs = 1000; // own framing: every wait for more answer bytes
    int PauseAfterExchangeMs = 500;  // after a read (also after a failed connect); lock already free
    // The pause follows every read, also one whose send or answer failed.
    bool PauseAfterEveryRead = false;
    int WriteLockPollMs = 1; // a write polls the lock in these steps, handling messages
    // Longest wait of a write for the lock; beyond it the write is given up (LockTimeout). Above
    // the longest single exchange (connect 3 s, RTU answer 8 s), so only a panel whose lock other
    // exchanges keep taking makes a command wait that long.
    int WriteLockWaitMs = 15000;
    // Reads and writes are refused unless the last probe reached the panel.
    bool ExchangesNeedConnection = true;
    // A write waiting for the lock handles the calling thread's window messages (false: it blocks).
    bool WriteLockHandlesMessages = true;
    // A thread of the transport probes the panel (false: the transport is a plain object and the
    // connection is tested on demand, TMBRWClass::TestConnection).
    bool Watchdog = true;

    // The monitoring workstation's values.
    static TTransportProfile Workstation() { return {}; }
    // The configuration editor's values: no watchdog thread, a test on demand right before a
    // read pass, exchanges tried whatever the last test said, shorter RTU waits, no pause after
    // an exchange, a write that simply waits for the lock (one thread only). The test and every
    // exchange give up a connect after ConnectTimeoutMs, so the editor's window never waits for
    // the operating system's own time-out.
    static TTransportProfile Editor() {
        TTransportProfile p;
        p.Watchdog = false;
        p.ExchangesNeedConnection = false;
        p.RtuFirstByteWaitMs = 1000;
        p.RtuNextByteWaitMs = 1000;
        p.OwnFramingByteWaitMs = 1000;
        p.PauseAfterExchangeMs = 0;
        p.WriteLockHandlesMessages = false;
        p.FailedReadsUntilLost = 0; // reads on request only: the window says what failed
        return p;
    }

    // The sharing server's: the editor's, but its transports are threads again whose probe is a
    // plain connect (with the exchanges' connect time-out) and one failed probe reports the panel
    // lost, and a read is followed by 100 ms in every case. Its answer watchdog (the poll thread
    // stops sharing a panel that does not answer) takes two failed reads in a row over the same
    // 30 s: a panel of one read a cycle is found by its second cycle, so that a workstation behind
    // the server, which then needs its 15 failed probes, still reports it within 100 s.
    static TTransportProfile Server() {
        TTransportProfile p = Editor();
        p.Watchdog = true;
        p.FailedReadsUntilLost = 2;
        p.NoAnswerLostAfterMs = Workstation().NoAnswerLostAfterMs;
        p.ProbeConnectTimeoutMs = p.ConnectTimeoutMs;
        p.FailedProbesUntilLost = 1;
        p.PauseAfterExchangeMs = 100;
        p.PauseAfterEveryRead = true;
        return p;
    }
};
