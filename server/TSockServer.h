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
// Bounds, held in sockets: the client sockets one port holds (requests arriving, commands at the
// worker, replies leaving), and those of one peer address among them, counted over all loops in
// one register under one lock, so that checking and counting are one step. A loop takes a place
// in the register (and in the process's account of client descriptors, when given) before it
// accepts a socket, so no more are accepted than there are places; the socket is counted for its
// address as soon as it is accepted, before it is handed to another loop. Beyond a bound a new
// connection takes the place of the oldest connection whose request its loop found incomplete
// (of the port, or of that address) in whichever loop holds it: that socket is closed there and
// then (under its guard), and its loop forgets it when told through its inbox. A connection on
// its way to its loop keeps its place: a request that arrived with its connection is answered. Beyond the
// address's bound with none of its connections incomplete, the new one is closed at once (refused); with the
// port full and none incomplete, the listener rests a moment and the connection waits in the
// system's queue. Further: the commands waiting for the worker; one request of at most
// Limits.MaxRequestBytes a connection; every connection ends at ConnectionDeadlineMs from its
// acceptance, and a command not passed on by then is not sent.
//
// Out of descriptors: an accept that fails for lack of descriptors or memory makes every loop of
// the port rest AcceptPauseMs before it tries again (a loop in the middle of a batch stops there).
// While such failures go on (the shortage ends after ShortageLogIntervalMs without one), the
// server log gets at most one line a ShortageLogIntervalMs: "Can't accept socket : " when it
// begins, then how many accepts were refused and made since the last line; when it ends (or the
// port stops), the totals.
//
// Lifetime: the device model must outlive the listener. Terminate, then WaitFor: no connection
// is taken any more, a command waiting for the panel is given up, every connection is closed,
// and WaitFor returns once every thread of the port (the loops and the worker) has ended, so the
// model may be freed afterwards. The stop is an event that no loop consumes: every loop sees it.

#include "TClientDescriptors.h"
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
    // bound writes " Can't create socket : " and the reason to the server log (level 2; not when
    // LogBindFailure is false: a bind tried again) and keeps it as StatusMessage; the object
    // stays, without a thread. Descriptors: the process's account of client sockets that the port
    // shares with the other ports (none: only the port's bounds count); the port keeps its own
    // sockets in it while it listens.
    TSockServer(int Port, TDeviceClass* Device, const TShareServiceProfile& Profile,
                const QString& Address = QStringLiteral("0.0.0.0"),
                std::shared_ptr<TClientDescriptors> Descriptors = nullptr, bool LogBindFailure = true);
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
    // A complete request on its way to a worker (its socket is the entry's).
    struct TJob {
        TEntryPtr Entry;
        QByteArray Request;
        QString Peer;
        Clock::time_point Deadline;
    };
    // A reply a worker could not send at once, on its way back to a loop.
    struct THandBack {
        TEntryPtr Entry;
        QByteArray Rest;
        QString Peer;
        Clock::time_point Deadline;
    };
    class TLoop;
    struct TRegister;
    struct TArrival;
    struct TInbox;
    // What the register made of a new connection.
    struct TAdmission {
        TEntryPtr Entry;              // null: refused (its socket is closed)
        std::vector<TEntryPtr> Taken; // connections whose place it took (their sockets are closed)
        int PeerCount = 0;            // at a refusal: the address's connections
    };
    // Why no place is free for one more socket.
    enum class TFull { No, Port, Process };
    void RunLoop(int Index);
    // A place for one more socket in the port's count and the process's account, before it is
    // accepted: TFull::No when one was taken.
    TFull ReservePlace();
    // The port's oldest incomplete connection gives its place to the socket about to be accepted:
    // its socket is closed now, and it goes to Taken (its loop is to be told): Made. Coming: no
    // connection gave its place, since another loop holds a place reserved and is about to accept
    // (the waiting connection may be the one it takes). None: no connection is incomplete.
    enum class TRoom { Made, Coming, None };
    TRoom ReserveByTaking(std::vector<TEntryPtr>& Taken);
    // A place reserved and not used.
    void ReturnPlace();
    // Under the register's lock: one client socket fewer for the port and the process.
    void GivePlace();
    // Counts the socket just accepted on a reserved place, of the peer address Key (a TPeerKey),
    // for the loop Loop, in one step with the check of the address's bound; beyond it, the
    // address's oldest incomplete connection is closed, or Socket is (refused).
    TAdmission Admit(const void* Key, int Loop, int Socket);
    // Its loop (or the loop that accepted it) found the connection's request incomplete: it joins
    // the incomplete connections, whose places newer ones may take.
    void AwaitRest(const TEntryPtr& Entry);
    // Whether the bytes received make a request of which more is to come (Final: none will).
    bool MoreToCome(const QByteArray& Received, bool Final) const;
    // The port's oldest incomplete connection loses its place (its socket is closed now): it, or
    // null. ForAccept: the place is kept for a socket about to be accepted, else given back;
    // *Coming (ForAccept only) is set, and nothing is taken, while another loop holds a place.
    TEntryPtr TakeOldest(bool ForAccept, bool* Coming = nullptr);
    // The connection's request is complete: it can no longer lose its place. False when it lost
    // it already (its loop is told; it must be closed unanswered).
    bool Complete(TEntry& Entry);
    // The connection ends: it no longer counts (nothing when its place was taken). Called once
    // its socket is closed.
    void Release(TEntry& Entry);
    // Closes the connection's socket unless it is closed already (its place was taken); true when
    // this call closed it. Drain: see CloseConnection.
    bool CloseSocket(TEntry& Entry, bool Drain);
    // Under the register's lock: the connection loses its place and its socket is closed now.
    void CloseTaken(TEntry& Entry);
    // Tells the loops holding them to forget connections whose place was taken.
    void TellTaken(const std::vector<TEntryPtr>& Taken);
    // Accepting failed for lack of descriptors or memory (Error): every loop rests, the failure is
    // counted, and the line to write when one is due (else empty), for the caller to write once
    // it has made room. AcceptWorks: a socket was accepted; counted while a shortage lasts, and
    // the shortage ends when no accept failed for an interval.
    QString AcceptFailed(int Error);
    void AcceptWorks();
    // When a shortage of descriptors is over unless an accept fails before.
    std::chrono::steady_clock::time_point ShortageOverAt() const;
    // Ends the shortage with the line of its totals: when it is over, or as the port stops.
    void EndShortage(bool PortStops);
    std::chrono::steady_clock::time_point AcceptPausedUntil() const;
    // Hands Item to the loop Loop (its inbox) and wakes it.
    template <typename F> void Deliver(int Loop, F&& Put);
    // The reply to a complete request (empty: none is sent), problems logged naming Peer. A
    // command is passed on within Bounds.
    QByteArray Reply(const QByteArray& Request, const std::function<QString()>& Peer,
                     const TCommandBounds* Bounds = nullptr);
    // Worker side: answers a complete command on its socket.
    void Answer(TJob& Job);
    // Closes a socket. After a reply (Drain), what the client sent beyond its request and has
    // arrived is dropped first (up to 32 KiB), so that the close does not reset the connection
    // before the client has read the reply; a connection without a reply is closed at once.
    static void CloseConnection(int Socket, bool Drain);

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
    std::shared_ptr<TClientDescriptors> FDescriptors;
    std::mutex FMakingRoom;                    // one loop at a time takes a place for a connection that waits
    TClientDescriptors::TKept FOwnDescriptors; // the port's own sockets, while it listens
    // Accepting rests until then (steady clock ticks) after a failure for lack of descriptors.
    std::atomic<std::chrono::steady_clock::rep> FAcceptPausedUntil{0};
    // A shortage of descriptors: accepts refused for lack of them, with no interval between.
    struct TShortage {
        Clock::time_point Since;  // its first failed accept
        int Refused = 0;          // accepts refused since then
        int Accepted = 0;         // and made
        int RefusedSinceLine = 0; // since the last line written
        int AcceptedSinceLine = 0;
        QString Reason;
        bool LineWritten = false; // LastLine holds the time of the port's last line about it
        Clock::time_point LastLine;
    };
    std::atomic<bool> FShort{false};
    std::atomic<Clock::rep> FLastRefused{0}; // steady clock ticks of the last failed accept
    std::mutex FShortLock;
    TShortage FShortage;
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
