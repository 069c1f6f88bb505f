#pragma once
// What the sharing server hands down to its panel links: its values (the profile) and the
// objects it owns (the dispatcher to the main thread, connection probes). Nothing here is
// reached as a global.

#include "TCommandPeers.h"
#include "TDeviceModelProfile.h"
#include "TItemDisplayLinks.h"
#include "TShareRequest.h"
#include "TTransportProfile.h"

#include <memory>

class IConnectionProbe;
class IMainThreadDispatcher;
class TClientDescriptors;

struct TShareServiceProfile {
    TShareLimits Limits;
    // No connection is served longer than this from its acceptance.
    int ConnectionDeadlineMs = 3000;
    // Client sockets one share port holds at once (requests arriving, commands at the worker,
    // replies leaving), and those of one peer address among them; beyond them the port's (or the
    // address's) oldest connection whose request is incomplete is closed (without one, a new
    // connection of the address is refused, and one beyond the port's bound waits to be
    // accepted). The share ports of a server share the process's limit of open files, which the
    // server raises at start, less what it keeps for its own work (TClientDescriptors).
    int MaxOpenConnections = 512;
    int MaxConnectionsPerPeer = 64;
    // Accepting that fails for lack of descriptors or memory rests this long on every loop of the
    // port before it is tried again.
    int AcceptPauseMs = 100;
    // While accepts fail for lack of descriptors, the server log gets at most one line this often
    // per port (the first when the shortage begins, then the counts); the shortage is over once
    // this long has passed without a failed accept.
    int ShortageLogIntervalMs = 60000;
    // Connections that have arrived and wait to be accepted (the system caps it at its
    // somaxconn); the loop accepts at once, so this only takes bursts.
    int ListenBacklog = 1024;
    // The system hands a connection to the loop once its first bytes have arrived (or after about
    // this many seconds without them; then the loop's first-byte deadline ends it); 0: at once.
    // Spares the loop a wake-up for every request.
    int DeferAcceptSeconds = 1;
    // Threads that wait on the sockets of one share port, read requests and answer reads. Each
    // accepts (the kernel wakes one loop a connection) and serves a lone client itself; batches of
    // clients that came at once are shared out. Four let sixteen clients get about five times
    // the rate of one; two gave about three times.
    int LoopThreads = 4;
    // Threads that pass commands on to the panel (one exchange with a panel at a time anyway),
    // and commands that may wait for them (beyond: no reply).
    int MaxCommandWorkers = 1;
    int MaxWaitingCommands = 16;
    // A command worker that waited this long without a command ends (the next command starts
    // one again).
    int IdleThreadMs = 10000;
    // Error-log lines about one share port's malformed requests: at most one this often (the
    // next one counts those left out); refused commands have lines of their own at this rate.
    int LogIntervalMs = 1000;
    // The peers whose commands are passed on ([SHARING] COMMANDPEERS of the server's ini file);
    // empty: every peer. Reads are answered for every peer.
    TCommandPeers CommandPeers;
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
    // A share port that could not be listened on (held by another program, or for a moment by an
    // outgoing connection of this host) is tried again this often while its panel is to be shared.
    int ShareRetryMs = 5000;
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
    // The client sockets the share ports may hold together, so that the panels' own connections
    // always find a descriptor; none: the panel links make the process's account when they are
    // made.
    std::shared_ptr<TClientDescriptors> Descriptors;
};
