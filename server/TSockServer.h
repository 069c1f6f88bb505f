#pragma once
// The listener of one shared panel: listens on the panel's share port and serves each accepted
// connection (one request, in the panel's own protocol) from the panel's device model.
//
// One thread, the port's loop, waits on every socket of the port at once (epoll, non-blocking
// sockets): it accepts connections as they come, reads each request as its bytes arrive, under
// the request's deadlines, and hands a complete request to the port's workers: reads to a few
// threads that answer from the model, commands to one thread that passes them on to the panel
// (commands to one panel go out one at a time anyway), so that a panel that is slow to take a
// command never keeps a read waiting. A worker sends its reply at once when the client takes it;
// what the client does not take goes back to the loop, which sends it under the deadline. No
// thread ever waits for a client.
//
// Bounds: the connections the loop holds on one port, and those of one peer address (beyond
// them the oldest connection whose request is incomplete is dropped, or the new one when there is
// none); the requests waiting for workers; one request of at most Limits.MaxRequestBytes a
// connection; every connection ends at ConnectionDeadlineMs from its acceptance.
//
// Lifetime: the device model must outlive the listener. Terminate, then WaitFor: no connection
// is taken any more, every connection is closed, and WaitFor returns once every thread of the
// port (the loop and its workers) has ended, so the model may be freed afterwards.

#include "TRateLimitedLog.h"
#include "TServerProfile.h"
#include "TTcpServerSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDeviceClass;
class TShareWorkers;
struct sockaddr_storage;

class TSockServer {
public:
    // Binds Address:Port (0: a free port) at once and starts listening. A port that cannot be
    // bound writes " Can't create socket : " and the reason to the server log (level 2); the
    // object stays, without a thread.
    TSockServer(int Port, TDeviceClass* Device, const TShareServiceProfile& Profile,
                const QString& Address = QStringLiteral("0.0.0.0"));
    ~TSockServer();
    TSockServer(const TSockServer&) = delete;
    TSockServer& operator=(const TSockServer&) = delete;

    void Terminate();
    // Waits for every thread of the listener.
    void WaitFor();

    bool Listening() const { return FListening; }
    quint16 Port() const { return FListener.Port(); }
    const QString& StatusMessage() const { return FMessage; }
    // Connections ended (served, refused or dropped) and requests that got a reply (tests and the
    // benchmark).
    int Served() const { return FServed.load(); }
    int Replied() const { return FReplied.load(); }
    // Connections the loop holds now (requests arriving, replies leaving).
    int OpenConnections() const { return FOpen.load(); }
    // Threads of the port running now: its loop and its workers.
    int Threads() const;

    // Raises the process's soft limit of open files to its hard limit, so that the ports' bounds
    // and not the limit decide how many connections are held. Returns the soft limit now.
    static long RaiseOpenFileLimit();

private:
    using Clock = std::chrono::steady_clock;
    // A complete request on its way to a worker.
    struct TJob {
        int Socket = -1;
        QByteArray Request;
        QString Peer;
        Clock::time_point Deadline;
    };
    // A reply a worker could not send at once, on its way back to the loop.
    struct THandBack {
        int Socket = -1;
        QByteArray Rest;
        QString Peer;
        Clock::time_point Deadline;
    };
    class TLoop;
    void RunLoop();
    // Worker side: answers a complete request on Socket.
    void Answer(TJob& Job);
    // Ends a connection: what the client sent beyond its request is dropped first, so that the
    // close does not reset the connection before the client has read the reply.
    void CloseConnection(int Socket);

    TDeviceClass* fDevice;
    TShareServiceProfile FProfile;
    QString FMessage;
    TTcpListener FListener;
    bool FListening = false;
    std::atomic<bool> FStop{false};
    int FWake = -1; // eventfd: stop, replies handed back
    TRateLimitedLog FLog;
    TRateLimitedLog FCommandLog; // commands refused to peers, apart from the noise of the rest
    std::unique_ptr<TShareWorkers> FReaders;
    std::unique_ptr<TShareWorkers> FCommands;
    std::thread FThread;
    std::mutex FJoinLock;

    // Replies the workers could not send at once, for the loop.
    std::mutex FHandBackLock;
    std::vector<THandBack> FHandBack;

    std::atomic<int> FServed{0};
    std::atomic<int> FReplied{0};
    std::atomic<int> FOpen{0};
};
