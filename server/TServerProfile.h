#pragma once
// What the sharing server hands down to its panel links: its values (the profile) and the
// objects it owns (the dispatcher to the main thread, connection probes). Nothing here is
// reached as a global.

#include "TDeviceModelProfile.h"
#include "TItemDisplayLinks.h"
#include "TShareRequest.h"
#include "TTransportProfile.h"

#include <memory>

class IConnectionProbe;
class IMainThreadDispatcher;

struct TShareServiceProfile {
    TShareLimits Limits;
    // No connection is served longer than this from its acceptance.
    int ConnectionDeadlineMs = 3000;
    // Threads that serve connections of one share port, and connections that may wait for one
    // in the listening socket's queue (the system refuses those beyond).
    int MaxConnectionThreads = 16;
    int MaxWaitingConnections = 64;
    // A connection is taken by a thread only once its request has begun to arrive (or after about
    // this many seconds); 0: at once. Clients that connect and send nothing hold no thread.
    int DeferAcceptSeconds = 1;
    // A thread beyond the first that waited this long without a connection ends.
    int IdleThreadMs = 10000;
    // Error-log lines about one share port's malformed requests: at most one this often (the
    // next one counts those left out).
    int LogIntervalMs = 1000;
};

struct TServerProfile {
    TDeviceModelProfile DeviceModel = TDeviceModelProfile::Server();
    TTransportProfile Transport = TTransportProfile::Server();
    TDisplayLinksProfile DisplayLinks = TDisplayLinksProfile::Server();
    // Poll thread: milliseconds from the end of one cycle to the start of the next, and the wait
    // of its connection test.
    int PollPeriodMs = 15000;
    int ConnectionTestMs = 500;
    // Poll thread: steps in which it sleeps between cycles.
    int PollIdleStepMs = 100;
    TShareServiceProfile Share;
    // The share ports listen on this address (all interfaces).
    QString ListenAddress = QStringLiteral("0.0.0.0");
};

struct TServerEnv {
    TServerProfile Profile;
    // Statuses and value reports reach the main thread through it; none: they are delivered on
    // the calling thread (single-threaded use only).
    IMainThreadDispatcher* Dispatcher = nullptr;
    // The transports' probes and the poll thread's connection test; none: a TCP connection.
    std::shared_ptr<IConnectionProbe> Probe;
    std::shared_ptr<IConnectionProbe> PollProbe;
};
