#pragma once
// The listener of one shared panel: listens on the panel's share port and serves each accepted
// connection (one request, in the panel's own protocol) from the panel's device model.
//
// A few threads, the port's loops (two), wait on the sockets of the port (epoll, non-blocking
// sockets). The first loop accepts connections as they come: a lone one it serves itself, a
// batch that came at once it shares out over the loops. A loop reads each request as its bytes
// arrive, under the request's deadlines, and answers a complete read at once from the model
// (microseconds); the reply goes out at once or, when the client does not take it, as the client
// takes it, under the deadline. A complete command goes to the port's command worker, which
// passes it on to the panel (commands to one panel go out one at a time anyway), so a panel that
// is slow to take a command never holds a loop. No thread ever waits for a client.
//
// Bounds: the connections the loops hold on one port (each loop its share), and those of one peer
// address (beyond them the loop's oldest connection whose request is incomplete is dropped, or
// the new one when it has none); the commands waiting for the worker; one request of at most
// Limits.MaxRequestBytes a connection; every connection ends at ConnectionDeadlineMs from its acceptance.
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
#include <functional>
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
    // bound writes " Can't create socket : " and the reason to the server log (level 2) and keeps
    // it as StatusMessage; the object stays, without a thread.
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
    // Why the port does not listen (empty while it listens).
    const QString& StatusMessage() const { return FMessage; }
    // Connections ended (served, refused or dropped) and requests that got a reply (tests and the
    // benchmark).
    int Served() const { return FServed.load(); }
    int Replied() const { return FReplied.load(); }
    // Connections the loops hold now (requests arriving, replies leaving).
    int OpenConnections() const { return FOpen.load(); }
    // Threads of the port running now: its loops and its command worker.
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
    struct TPeers;
    struct TInbox;
    void RunLoop(int Index);
    // Connections of the peer address Key (a TPeerKey) over all loops, after adding Change.
    int PeerConnections(const void* Key, int Change);
    // The reply to a complete request (empty: none is sent), problems logged naming Peer.
    QByteArray Reply(const QByteArray& Request, const std::function<QString()>& Peer);
    // Worker side: answers a complete command on its socket.
    void Answer(TJob& Job);
    // Ends a connection. After a reply (Drain), what the client sent beyond its request and has
    // arrived is dropped first (up to 32 KiB), so that the close does not reset the connection
    // before the client has read the reply; a connection without a reply is closed at once.
    void CloseConnection(int Socket, bool Drain);

    TDeviceClass* fDevice;
    TShareServiceProfile FProfile;
    QString FMessage;
    TTcpListener FListener;
    bool FListening = false;
    std::atomic<bool> FStop{false};
    int FWake = -1; // eventfd: stop, replies handed back
    TRateLimitedLog FLog;
    TRateLimitedLog FCommandLog; // commands refused to peers, apart from the noise of the rest
    std::unique_ptr<TShareWorkers> FCommands;
    std::unique_ptr<TPeers> FPeers;
    std::vector<std::unique_ptr<TInbox>> FInboxes; // one a loop
    std::vector<std::thread> FThreads;             // the loops
    int FLoopCount = 1;
    std::atomic<int> FLoopsRunning{0};
    std::mutex FJoinLock;

    // Replies the workers could not send at once, for the loop.
    std::mutex FHandBackLock;
    std::vector<THandBack> FHandBack;

    std::atomic<int> FServed{0};
    std::atomic<int> FReplied{0};
    std::atomic<int> FOpen{0};
};
