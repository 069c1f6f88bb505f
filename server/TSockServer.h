#pragma once
// The listener of one shared panel: listens on the panel's share port and serves each accepted
// connection (one request, in the panel's own protocol) from the panel's device model.
//
// A few threads, the port's loops (four), wait on the sockets of the port (epoll, non-blocking
// sockets). Each accepts connections as they come (the system wakes one loop a connection): a
// lone one it serves itself, a batch that came at once it shares out over the loops. A loop reads each
// request as its bytes arrive, under the request's deadlines, and answers a complete read at once from the
// model (microseconds); the reply goes out at once or, when the client does not take it, as the client takes
// it, under the deadline. A complete command goes to the port's command worker, which passes it on to the
// panel (commands to one panel go out one at a time anyway), so a panel that is slow to take a command never
// holds a loop. No thread ever waits for a client.
//
// Bounds: the connections one port holds (requests arriving, commands at the worker, replies
// leaving), and those of one peer address among them, counted over all loops in one register
// under one lock, so that checking and counting are one step; beyond a bound a new connection
// takes the place of the oldest connection whose request is incomplete (of the port, or of that
// address) in whichever loop holds it, or is refused when there is none. The loop that holds the
// connection closes it, told through its inbox. Further: the commands waiting for the worker;
// one request of at most Limits.MaxRequestBytes a connection; every connection ends at
// ConnectionDeadlineMs from its acceptance, and a command not passed on by then is not sent.
//
// Lifetime: the device model must outlive the listener. Terminate, then WaitFor: no connection
// is taken any more, a command waiting for the panel is given up, every connection is closed,
// and WaitFor returns once every thread of the port (the loops and the worker) has ended, so the
// model may be freed afterwards. The stop is an event that no loop consumes: every loop sees it.

#include "TMBRWClass.h"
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
    // Connections the port holds now (requests arriving, commands at the worker, replies leaving).
    int OpenConnections() const { return FOpen.load(); }
    // Threads of the port running now: its loops and its command worker.
    int Threads() const;

    // Raises the process's soft limit of open files to its hard limit, so that the ports' bounds
    // and not the limit decide how many connections are held. Returns the soft limit now.
    static long RaiseOpenFileLimit();

private:
    using Clock = std::chrono::steady_clock;
    // A connection as the port's register counts it.
    struct TEntry;
    using TEntryPtr = std::shared_ptr<TEntry>;
    // A complete request on its way to a worker.
    struct TJob {
        int Socket = -1;
        TEntryPtr Entry;
        QByteArray Request;
        QString Peer;
        Clock::time_point Deadline;
    };
    // A reply a worker could not send at once, on its way back to a loop.
    struct THandBack {
        int Socket = -1;
        TEntryPtr Entry;
        QByteArray Rest;
        QString Peer;
        Clock::time_point Deadline;
    };
    class TLoop;
    struct TRegister;
    struct TInbox;
    // What the register made of a new connection.
    struct TAdmission {
        TEntryPtr Entry;              // null: refused
        std::vector<TEntryPtr> Taken; // connections whose place it took
        int PeerCount = 0;            // at a refusal: the address's connections
        bool PortFull = false;        // refused for the port's bound (else the address's)
    };
    void RunLoop(int Index);
    // Counts a new connection of the peer address Key (a TPeerKey) held by loop Loop, as
    // incomplete, in one step with the check of both bounds.
    TAdmission Admit(const void* Key, int Loop);
    // Takes the place of the port's oldest incomplete connection (accept failed): it, or null.
    TEntryPtr TakeOldest();
    // The connection's request is complete: it can no longer lose its place. False when it lost
    // it already (its loop is told; it must be closed unanswered).
    bool Complete(TEntry& Entry);
    // The connection ends: it no longer counts (nothing when its place was taken).
    void Release(TEntry& Entry);
    // Tells the loops holding them to drop connections whose place was taken.
    void TellTaken(const std::vector<TEntryPtr>& Taken);
    // Hands Item to the loop Loop (its inbox) and wakes it.
    template <typename F> void Deliver(int Loop, F&& Put);
    // The reply to a complete request (empty: none is sent), problems logged naming Peer. A
    // command is passed on within Bounds.
    QByteArray Reply(const QByteArray& Request, const std::function<QString()>& Peer,
                     const TCommandBounds* Bounds = nullptr);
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
    int FStopEvent = -1; // eventfd, written once at the stop and never read: every loop sees it
    TRateLimitedLog FLog;
    TRateLimitedLog FCommandLog; // commands refused to peers, apart from the noise of the rest
    std::unique_ptr<TShareWorkers> FCommands;
    std::unique_ptr<TRegister> FRegister;
    std::vector<std::unique_ptr<TInbox>> FInboxes; // one a loop
    std::vector<std::thread> FThreads;             // the loops
    int FLoopCount = 1;
    std::atomic<int> FLoopsRunning{0};
    std::atomic<unsigned> FNextHandBack{0};
    std::mutex FJoinLock;

    std::atomic<int> FServed{0};
    std::atomic<int> FReplied{0};
    std::atomic<int> FOpen{0};
};
