#pragma once
// The values a program gives its panel transports: time-outs, pauses and the watchdog's counts.
// The defaults are the workstation's; tests shorten them, other builds hand down their own.

class IMainThreadDispatcher;

struct TTransportProfile {
    // Connection watchdog
    int ProbeConnectTimeoutMs = 500; // a probe succeeds when the connect completes within this
    int ProbeIntervalMs = 1000;      // pause after every probe
    int FailedProbesUntilLost = 15;  // failed probes in a row before a connected panel is lost
    // Exchanges
    int ConnectTimeoutMs = 3000;     // blocking connect of reads and writes
    int RtuFirstByteWaitMs = 5000;   // RTU answer: first byte
    int RtuNextByteWaitMs = 1500;    // RTU answer: every later wait
    int OwnFramingByteWaitMs = 1000; // own framing: every wait for more answer bytes
    int PauseAfterExchangeMs = 500;  // after a read (also after a failed connect); lock already free
    // The pause follows every read, also one whose send or answer failed.
    bool PauseAfterEveryRead = false;
    int WriteLockPollMs = 1; // a write polls the lock in these steps, handling messages
    // Reads and writes are refused unless the last probe reached the panel.
    bool ExchangesNeedConnection = true;
    // A write waiting for the lock handles the calling thread's window messages (false: it blocks).
    bool WriteLockHandlesMessages = true;

    // The monitoring workstation's values.
    static TTransportProfile Workstation() { return {}; }
    // The sharing server's: a probe is a plain connect (with the exchanges' connect time-out),
    // one failed probe reports the panel lost, answers are awaited 1 s for every byte, a read is
    // followed by 100 ms in every case, exchanges are not refused while the panel is reported
    // offline, and a command (sent from a connection thread) simply waits for the lock.
    static TTransportProfile Server() {
        TTransportProfile p;
        p.ProbeConnectTimeoutMs = p.ConnectTimeoutMs;
        p.FailedProbesUntilLost = 1;
        p.RtuFirstByteWaitMs = 1000;
        p.RtuNextByteWaitMs = 1000;
        p.OwnFramingByteWaitMs = 1000;
        p.PauseAfterExchangeMs = 100;
        p.PauseAfterEveryRead = true;
        p.ExchangesNeedConnection = false;
        p.WriteLockHandlesMessages = false;
        return p;
    }
};
