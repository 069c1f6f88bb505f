#include "TSockServer.h"

#include "IByteStream.h"
#include "TDataLevelExchage.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TShareRequest.h"
#include "TShareWorkers.h"
#include "uUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

QString threadId() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return QString::fromStdString(out.str());
}

// The peer's address without its port, as a key (IPv4 in the IPv4-mapped IPv6 form).
struct TPeerKey {
    std::uint64_t High = 0;
    std::uint64_t Low = 0;
    bool operator==(const TPeerKey&) const = default;
};

struct TPeerKeyHash {
    size_t operator()(const TPeerKey& K) const { return std::hash<std::uint64_t>()(K.High * 31 + K.Low); }
};

} // namespace

// A connection of the port as the register counts it. Its fields are the register's (under its
// lock), but Conn, which only the loop that holds the connection touches, and Socket.
struct TSockServer::TEntry {
    TPeerKey Key;
    int Loop = -1;           // the loop that holds it while its request arrives
    bool Counted = true;     // counted in the port's and its address's connections
    bool Incomplete = false; // its loop found its request incomplete: its place may be taken
    bool Taken = false;      // its place was taken by a newer connection
    std::list<TEntryPtr>::iterator InPort, InPeer; // while Incomplete
    void* Conn = nullptr;                          // the loop's connection, while the loop holds it
    bool Listed = false; // found incomplete once (by the loop that holds it, or the one that accepted it)
    // The connection's socket, -1 once closed. While the request is incomplete, a newer connection
    // may close it from another thread when it takes its place: every use holds Guard, and the
    // register's lock is never taken while Guard is held.
    std::mutex Guard;
    int Socket = -1;
    int Epoll = -1; // the epoll set it is in, if any: it leaves it before it is closed
};

// The connections of a port over all its loops and its worker, under one small lock: counted per
// port and per peer address, with those whose request is still arriving listed oldest first.
struct TSockServer::TRegister {
    struct TPeer {
        int Count = 0;
        std::list<TEntryPtr> Incomplete;
    };
    std::mutex Lock;
    int Open = 0;     // the port's client sockets: its connections, and places reserved for accepts
    int Reserved = 0; // of them, places reserved by loops about to accept
    std::list<TEntryPtr> Incomplete;
    std::unordered_map<TPeerKey, TPeer, TPeerKeyHash> Peers;
};

// A connection accepted by one loop for another, with what it had received then.
struct TSockServer::TArrival {
    TEntryPtr Entry;
    sockaddr_storage Addr{};
    QByteArray Received;
    Clock::time_point Accepted;
    bool Final = false; // the client closed, or the bound of a request was reached
};

// What one loop is handed by the others and by the worker; its eventfd wakes it.
struct TSockServer::TInbox {
    std::mutex Lock;
    std::vector<TArrival> Accepted;   // counted already, by another loop
    std::vector<THandBack> HandBacks; // replies the worker could not send at once
    std::vector<TEntryPtr> Taken;     // connections whose place was taken
    int Wake = -1;                    // eventfd
    ~TInbox() {
        if (Wake >= 0)
            ::close(Wake);
    }
};

namespace {

TPeerKey peerKey(const sockaddr_storage& Addr) {
    unsigned char b[16] = {};
    if (Addr.ss_family == AF_INET) {
        b[10] = b[11] = 0xFF;
        std::memcpy(b + 12, &reinterpret_cast<const sockaddr_in*>(&Addr)->sin_addr, 4);
    } else if (Addr.ss_family == AF_INET6) {
        std::memcpy(b, &reinterpret_cast<const sockaddr_in6*>(&Addr)->sin6_addr, 16);
    }
    TPeerKey k;
    std::memcpy(&k.High, b, 8);
    std::memcpy(&k.Low, b + 8, 8);
    return k;
}

// The bytes of a request received so far, as the request reader sees a connection: what is there
// is handed out at once; asking for more than is there marks the request as still arriving. A
// reply "sent" on it is kept for the real send.
class TReceivedBytes : public IByteStream {
public:
    explicit TReceivedBytes(const QByteArray& Bytes) : FBytes(Bytes) {}
    bool SendAll(const QByteArray& Data) override {
        FSent += Data;
        return true;
    }
    bool ReceiveExact(QByteArray& Into, int Count, int) override {
        const qsizetype take = qMin<qsizetype>(Count, FBytes.size() - FAt);
        Into.append(FBytes.constData() + FAt, take);
        FAt += take;
        if (take < Count) {
            FRanDry = true;
            return false;
        }
        return true;
    }
    bool RanDry() const { return FRanDry; }
    const QByteArray& Sent() const { return FSent; }

private:
    const QByteArray& FBytes;
    qsizetype FAt = 0;
    bool FRanDry = false;
    QByteArray FSent;
};

// Non-blocking send of what is left of Data from At on; false on an error (the peer has gone).
// Never raises SIGPIPE.
bool sendSome(int Socket, const QByteArray& Data, qsizetype& At) {
    while (At < Data.size()) {
        const ssize_t n = ::send(Socket, Data.constData() + At, static_cast<size_t>(Data.size() - At),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            At += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Receives what has arrived on a non-blocking socket into Into, keeping at most Max bytes (one
// request); true when no more will come (closed by the client, or failed).
bool receiveArrived(int Socket, QByteArray& Into, qsizetype Max) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(Socket, buffer, sizeof(buffer), 0);
        if (n > 0) {
            // One request a connection: bytes beyond the longest request are not kept.
            const qsizetype keep = qMin<qsizetype>(n, Max - Into.size());
            if (keep > 0)
                Into.append(buffer, keep);
            if (n < static_cast<ssize_t>(sizeof(buffer)) || Into.size() >= Max)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        return true;
    }
}

} // namespace

// The loop of one share port; lives on the loop thread only.
class TSockServer::TLoop {
public:
    TLoop(TSockServer& Owner, int Index) : S(Owner), P(Owner.FProfile), FIndex(Index) {}
    ~TLoop();
    bool Open(QString* Error);
    void Run();

private:
    enum class TState { Reading, Writing, Closed };
    struct TConn {
        TState State = TState::Reading;
        bool Registered = false; // in the epoll set
        sockaddr_storage Addr{};
        TPeerKey Key;
        Clock::time_point Accepted;
        Clock::time_point LastArrival;
        Clock::time_point Deadline; // of the whole connection
        QByteArray Received;
        QByteArray Out;
        qsizetype OutAt = 0;
        QString Peer;    // kept for replies handed back
        TEntryPtr Entry; // its place in the register and its socket
        std::list<TConn>::iterator Self;
    };
    using TConnIt = std::list<TConn>::iterator;
    TConn& Add();

    void AcceptAll();
    // The loop that takes the next connection of a batch.
    int NextLoop();
    // Takes on a connection counted for this loop: reads what has arrived (ReadFirst), or looks
    // at what the accepting loop read.
    void Adopt(TArrival& Arrival, bool ReadFirst);
    void LogRefusal(const sockaddr_storage& Addr, int PeerCount);
    // Forgets, unanswered, connections of this loop whose place a newer one took.
    void DropTaken(const std::vector<TEntryPtr>& Taken);
    void Drop(TConn& C);
    // The request is incomplete: wait for the rest (its place may be taken meanwhile).
    void AwaitRest(TConn& C);
    void Read(TConn& C);
    void Write(TConn& C);
    // Decides what the bytes received make of the request; Final: no more will come.
    void Examine(TConn& C, bool Final);
    void HandOver(TConn& C, TShareRequest::TKind Kind);
    void TakeHandBacks(std::vector<THandBack>& Back);
    void Sweep(Clock::time_point Now);
    // Drain: a reply was sent (see CloseConnection).
    void Close(TConn& C, bool Drain = false);
    void Forget(TConn& C);
    void SetEvents(TConn& C, uint32_t Events);
    void PauseAccepting(Clock::time_point Until);
    void ResumeAccepting();
    QString Name(const TConn& C) const { return C.Peer.isEmpty() ? SocketAddressText(C.Addr) : C.Peer; }

    void TakeInbox();

    TSockServer& S;
    const TShareServiceProfile& P;
    const int FIndex;
    int FNext = 0; // the loop that takes the next connection of a batch
    int FEpoll = -1;
    std::list<TConn> FConns; // in the order they came
    std::vector<TConnIt> FClosed;
    bool FAccepting = true;
    Clock::time_point FAcceptAgain;
    // epoll marks for the sockets that are no connection
    char FListenMark = 0;
    char FStopMark = 0;
    char FInboxMark = 0;
};

TSockServer::TLoop::~TLoop() {
    for (TConn& c : FConns)
        if (c.State != TState::Closed)
            Close(c);
    FConns.clear();
    if (FEpoll >= 0)
        ::close(FEpoll);
}

bool TSockServer::TLoop::Open(QString* Error) {
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (FEpoll < 0) {
        *Error = QStringLiteral("epoll: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Every loop accepts (the kernel wakes one of them a connection), waits for the stop (an event
    // that stays set, level-triggered, so no loop can take it from another) and for its inbox
    // (connections handed to it, replies handed back, connections whose place was taken).
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = &FListenMark;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.ptr = &FStopMark;
    epoll_event inbox{};
    inbox.events = EPOLLIN;
    inbox.data.ptr = &FInboxMark;
    if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.FListener.Handle(), &listen) != 0 ||
        ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.FStopEvent, &stop) != 0 ||
        ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.FInboxes[FIndex]->Wake, &inbox) != 0) {
        *Error = QStringLiteral("epoll: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void TSockServer::TLoop::Run() {
    constexpr int SweepMs = 20;
    epoll_event events[128];
    Clock::time_point nextSweep = Clock::now() + std::chrono::milliseconds(SweepMs);
    while (!S.FStop.load()) {
        const auto until = [](Clock::time_point When) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(When - Clock::now()).count();
            return static_cast<int>(std::clamp<qint64>(left + 1, 0, SweepMs));
        };
        // A loop without connections has no deadline to watch: it sleeps until something comes,
        // or until its listener rests no longer.
        int wait = FConns.empty() ? -1 : until(nextSweep);
        if (!FAccepting)
            wait = wait < 0 ? until(FAcceptAgain) : std::min(wait, until(FAcceptAgain));
        // A shortage of descriptors ends after a quiet interval, whether or not anything comes.
        if (S.FShort.load(std::memory_order_relaxed)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(S.ShortageOverAt() - Clock::now())
                    .count();
            const int quiet = static_cast<int>(std::clamp<qint64>(left + 1, 0, 1000));
            wait = wait < 0 ? quiet : std::min(wait, quiet);
        }
        const int n = ::epoll_wait(FEpoll, events, 128, wait);
        if (n < 0 && errno != EINTR) {
            const int err = errno;
            S.FLog.Write([&] {
                return QStringLiteral("Share port %1: epoll_wait: %2")
                    .arg(S.Port())
                    .arg(QString::fromLocal8Bit(std::strerror(err)));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(SweepMs));
        }
        for (int i = 0; i < n; ++i) {
            void* mark = events[i].data.ptr;
            if (mark == &FListenMark) {
                AcceptAll();
            } else if (mark == &FStopMark) {
                break; // left unread, so that every loop sees it
            } else if (mark == &FInboxMark) {
                TakeInbox();
            } else {
                TConn& c = *static_cast<TConn*>(mark);
                if (c.State == TState::Reading)
                    Read(c);
                else if (c.State == TState::Writing)
                    Write(c);
            }
        }
        const Clock::time_point now = Clock::now();
        if (!FAccepting && now >= FAcceptAgain)
            ResumeAccepting();
        if (S.FShort.load(std::memory_order_relaxed) && now >= S.ShortageOverAt())
            S.EndShortage(false);
        if (now >= nextSweep) {
            Sweep(now);
            nextSweep = now + std::chrono::milliseconds(SweepMs);
        }
        for (const TConnIt& it : FClosed)
            FConns.erase(it);
        FClosed.clear();
    }
}

void TSockServer::TLoop::AcceptAll() {
    constexpr int Batch = 64;      // then the connections already held are read in between
    constexpr int FullRestMs = 10; // the port full and none of its connections incomplete
    const Clock::time_point now = Clock::now();
    // Every loop of the port rests while this host lacks descriptors.
    if (const Clock::time_point until = S.AcceptPausedUntil(); now < until) {
        PauseAccepting(until);
        return;
    }
    std::vector<TEntryPtr> taken;
    std::uint64_t woken = 0; // loops handed connections (at most 64 loops)
    int accepted = 0;
    for (int i = 0; i < Batch && FAccepting; ++i) {
        // Another loop may have found the descriptors run out meanwhile.
        if (i > 0) {
            if (const Clock::time_point until = S.AcceptPausedUntil(); Clock::now() < until) {
                PauseAccepting(until);
                break;
            }
        }
        // A place first: no socket is accepted beyond the port's bound or the process's account.
        std::unique_lock<std::mutex> makingRoom;
        if (const TFull full = S.ReservePlace(); full != TFull::No) {
            // Later in a batch, the listener wakes the loop again while connections wait.
            if (i > 0)
                break;
            // A connection waits: the port's oldest incomplete connection gives it its place;
            // with none, the listener rests a moment and the connection waits in the system's
            // queue. One loop at a time, and only while a connection waits, so that no place is
            // taken for a connection another loop has accepted.
            makingRoom = std::unique_lock<std::mutex>(S.FMakingRoom);
            if (!S.FListener.Pending())
                break;
            const TRoom room = S.ReserveByTaking(taken);
            if (room == TRoom::Coming)
                break;
            if (room == TRoom::None) {
                S.FLog.Write([&] {
                    return full == TFull::Port
                               ? QStringLiteral("Share port %1: connections wait: %2 connections are open, "
                                                "none of them unfinished")
                                     .arg(S.Port())
                                     .arg(P.MaxOpenConnections)
                               : QStringLiteral(
                                     "Share port %1: connections wait: the share ports hold the %2 "
                                     "client connections the limit of open files leaves them")
                                     .arg(S.Port())
                                     .arg(S.FDescriptors ? S.FDescriptors->Places() : 0);
                });
                PauseAccepting(now + std::chrono::milliseconds(FullRestMs));
                break;
            }
        }
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        const int socket = ::accept4(S.FListener.Handle(), reinterpret_cast<sockaddr*>(&addr), &len,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            const int err = errno;
            S.ReturnPlace();
            if (err == EAGAIN || err == EWOULDBLOCK)
                break;
            if (err == EINTR || err == ECONNABORTED || err == EPROTO)
                continue; // a client that gave up before it was taken
            // Out of descriptors or memory: the oldest incomplete connection makes room, and
            // every loop rests a while instead of spinning on the same error. The line, if one is
            // due, is written once that room is made: the log file needs a descriptor too.
            const QString line = S.AcceptFailed(err);
            if (const TEntryPtr oldest = S.TakeOldest(false))
                taken.push_back(oldest);
            PauseAccepting(S.AcceptPausedUntil());
            if (!line.isEmpty())
                WriteLogLine(2, line);
            break;
        }
        S.AcceptWorks();
        // The first of a batch this loop answers itself (a lone connection at once); the rest are
        // shared out over the loops. Each is counted before it is handed over.
        const int loop = accepted++ == 0 ? FIndex : NextLoop();
        const TPeerKey key = peerKey(addr);
        TAdmission admission = S.Admit(&key, loop, socket);
        if (makingRoom.owns_lock())
            makingRoom.unlock();
        taken.insert(taken.end(), admission.Taken.begin(), admission.Taken.end());
        if (!admission.Entry) {
            LogRefusal(addr, admission.PeerCount);
            continue;
        }
        TArrival arrival{std::move(admission.Entry), addr, {}, Clock::now()};
        if (loop == FIndex) {
            Adopt(arrival, true);
            continue;
        }
        // What has arrived is read here, so that a connection whose request is still incomplete
        // may give its place while on its way, and one whose request is there keeps it.
        arrival.Final = receiveArrived(socket, arrival.Received, P.Limits.MaxRequestBytes);
        if (S.MoreToCome(arrival.Received, arrival.Final))
            S.AwaitRest(arrival.Entry);
        TInbox& inbox = *S.FInboxes[static_cast<size_t>(loop)];
        {
            std::lock_guard<std::mutex> lock(inbox.Lock);
            inbox.Accepted.push_back(std::move(arrival));
        }
        woken |= std::uint64_t(1) << loop;
    }
    for (size_t l = 0; l < S.FInboxes.size(); ++l)
        if (woken & (std::uint64_t(1) << l)) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(S.FInboxes[l]->Wake, &one, sizeof(one));
        }
    // Their sockets are closed already; their loops forget them.
    S.TellTaken(taken);
}

int TSockServer::TLoop::NextLoop() {
    const int loop = FNext;
    FNext = (FNext + 1) % S.FLoopCount;
    return loop;
}

void TSockServer::TLoop::LogRefusal(const sockaddr_storage& Addr, int PeerCount) {
    S.FLog.Write([&] {
        return QStringLiteral(
                   "Share port %1: connection from %2 refused: %3 connections from that address are "
                   "open")
            .arg(S.Port())
            .arg(SocketAddressText(Addr))
            .arg(PeerCount);
    });
}

void TSockServer::TLoop::TakeInbox() {
    TInbox& inbox = *S.FInboxes[static_cast<size_t>(FIndex)];
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(inbox.Wake, &count, sizeof(count));
    std::vector<TArrival> accepted;
    std::vector<THandBack> back;
    std::vector<TEntryPtr> taken;
    {
        std::lock_guard<std::mutex> lock(inbox.Lock);
        accepted.swap(inbox.Accepted);
        back.swap(inbox.HandBacks);
        taken.swap(inbox.Taken);
    }
    DropTaken(taken);
    TakeHandBacks(back);
    // One still waiting for the rest of its request reads what came meanwhile.
    for (TArrival& a : accepted)
        Adopt(a, a.Entry->Listed);
}

void TSockServer::TLoop::PauseAccepting(Clock::time_point Until) {
    if (FAccepting)
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, S.FListener.Handle(), nullptr);
    FAccepting = false;
    FAcceptAgain = Until;
}

void TSockServer::TLoop::ResumeAccepting() {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.ptr = &FListenMark;
    ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.FListener.Handle(), &ev);
    FAccepting = true;
}

void TSockServer::TLoop::Adopt(TArrival& Arrival, bool ReadFirst) {
    TConn& c = Add();
    c.Addr = Arrival.Addr;
    c.Key = Arrival.Entry->Key;
    c.Entry = std::move(Arrival.Entry);
    c.Entry->Conn = &c;
    c.Received = std::move(Arrival.Received);
    c.Accepted = c.LastArrival = Arrival.Accepted;
    c.Deadline = c.Accepted + std::chrono::milliseconds(P.ConnectionDeadlineMs);
    // The request has mostly arrived with the connection: no wait for it then. (One whose place
    // was taken meanwhile is found closed and forgotten.)
    if (ReadFirst)
        Read(c);
    else
        Examine(c, Arrival.Final);
}

void TSockServer::TLoop::DropTaken(const std::vector<TEntryPtr>& Taken) {
    for (const TEntryPtr& e : Taken) {
        // Closed meanwhile (its request came to an end, or failed), or not taken on yet (its
        // socket is found closed then): nothing left to drop.
        if (!e->Conn)
            continue;
        Drop(*static_cast<TConn*>(e->Conn));
    }
}

void TSockServer::TLoop::AwaitRest(TConn& C) {
    // From now on a newer connection may take its place (not while it was on its way to this
    // loop: a request that arrived with its connection is answered, however many come after it).
    if (!C.Entry->Listed)
        S.AwaitRest(C.Entry);
    if (!C.Registered)
        SetEvents(C, EPOLLIN);
}

void TSockServer::TLoop::Drop(TConn& C) {
    if (C.State == TState::Closed)
        return;
    if (!C.Received.isEmpty())
        S.FLog.Write([&] {
            return QStringLiteral("Share port %1: request from %2 not answered: dropped unfinished "
                                  "for newer connections")
                .arg(S.Port())
                .arg(Name(C));
        });
    Close(C);
}

void TSockServer::TLoop::Read(TConn& C) {
    std::unique_lock<std::mutex> guard(C.Entry->Guard);
    if (C.Entry->Socket < 0) {
        // A newer connection took its place and closed it.
        guard.unlock();
        Drop(C);
        return;
    }
    const qsizetype had = C.Received.size();
    const bool final = receiveArrived(C.Entry->Socket, C.Received, P.Limits.MaxRequestBytes);
    guard.unlock();
    if (C.Received.size() > had)
        C.LastArrival = Clock::now();
    if (C.Received.isEmpty() && !final) {
        AwaitRest(C);
        return;
    }
    Examine(C, final);
}

void TSockServer::TLoop::Examine(TConn& C, bool Final) {
    const std::shared_ptr<TMBRWClass> transport = S.fDevice->ExTransp();
    const TDataLevelExchage* exchange = S.fDevice->DataExchange();
    if (!transport || !exchange) {
        Close(C); // nothing to answer with
        return;
    }
    if (C.Received.isEmpty()) {
        Close(C); // a connection test, or a client that gave up: no fault of anyone's
        return;
    }
    TReceivedBytes bytes(C.Received);
    QString problem;
    const TShareRequest request =
        ReadShareRequest(bytes, *exchange, transport->Framing(), P.Limits, &problem);
    if (bytes.RanDry() && !Final && C.Received.size() < P.Limits.MaxRequestBytes) {
        AwaitRest(C); // more is to come
        return;
    }
    if (!request.Complete) {
        if (!problem.isEmpty())
            S.FLog.Write([&] {
                return QStringLiteral("Share port %1: request from %2 not answered: %3")
                    .arg(S.Port())
                    .arg(Name(C), problem);
            });
        Close(C);
        return;
    }
    HandOver(C, request.Kind);
}

void TSockServer::TLoop::HandOver(TConn& C, TShareRequest::TKind Kind) {
    // A newer connection took its place while the rest of it arrived: it ends unanswered.
    if (!S.Complete(*C.Entry)) {
        Drop(C);
        return;
    }
    if (Kind != TShareRequest::Write) {
        // A read is answered here at once, from memory in microseconds; the reply goes out now,
        // or when the client takes it, under the deadline.
        const QByteArray reply = S.Reply(C.Received, [&] { return Name(C); });
        if (reply.isEmpty()) {
            Close(C);
            return;
        }
        C.Out = reply;
        C.State = TState::Writing;
        Write(C);
        if (C.State == TState::Writing)
            SetEvents(C, EPOLLOUT);
        return;
    }
    if (!P.CommandPeers.Allows(reinterpret_cast<const sockaddr*>(&C.Addr))) {
        S.FCommandLog.Write([&] {
            return QStringLiteral("Share port %1: command from %2 refused: that address may not send "
                                  "commands")
                .arg(S.Port())
                .arg(Name(C));
        });
        Close(C);
        return;
    }
    // A command goes to the command worker: passing it on may wait for the panel. Complete, its
    // socket is no other thread's to close.
    if (C.Registered) {
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, C.Entry->Socket, nullptr);
        C.Registered = false;
        C.Entry->Epoll = -1;
    }
    auto job = std::make_shared<TJob>();
    job->Entry = C.Entry;
    C.Entry->Conn = nullptr; // the worker may hand it to a loop at once
    job->Request = C.Received;
    job->Peer = Name(C);
    job->Deadline = C.Deadline;
    TSockServer* server = &S;
    const bool taken = S.FCommands->Post([server, job](bool Run) {
        if (Run) {
            server->Answer(*job);
        } else {
            if (server->CloseSocket(*job->Entry, false))
                ++server->FServed;
            server->Release(*job->Entry);
        }
    });
    if (!taken) {
        S.FLog.Write([&] {
            return QStringLiteral("Share port %1: command from %2 not passed on: too many commands wait")
                .arg(S.Port())
                .arg(Name(C));
        });
        Close(C);
        return;
    }
    // The worker owns the socket now, and its place in the register.
    C.Entry.reset();
    Forget(C);
}

void TSockServer::TLoop::TakeHandBacks(std::vector<THandBack>& Back) {
    for (THandBack& b : Back) {
        TConn& c = Add();
        c.State = TState::Writing;
        c.Peer = b.Peer;
        c.Deadline = b.Deadline;
        c.Out = std::move(b.Rest);
        c.Entry = std::move(b.Entry); // still counted: it never left the port
        c.Entry->Conn = &c;
        c.Key = c.Entry->Key;
        socklen_t len = sizeof(c.Addr);
        ::getpeername(c.Entry->Socket, reinterpret_cast<sockaddr*>(&c.Addr), &len);
        SetEvents(c, EPOLLOUT);
    }
}

void TSockServer::TLoop::Write(TConn& C) {
    // A reply goes out only on a complete request: no other thread closes its socket.
    if (!sendSome(C.Entry->Socket, C.Out, C.OutAt)) {
        S.FLog.Write([&] {
            return QStringLiteral("Share port %1: request from %2 not answered: the reply could not be sent")
                .arg(S.Port())
                .arg(Name(C));
        });
        Close(C);
        return;
    }
    if (C.OutAt < C.Out.size())
        return;
    ++S.FReplied;
    Close(C, true);
}

void TSockServer::TLoop::Sweep(Clock::time_point Now) {
    for (TConn& c : FConns) {
        if (c.State == TState::Reading) {
            const Clock::time_point byteDue =
                c.Received.isEmpty() ? c.Accepted + std::chrono::milliseconds(P.Limits.FirstByteWaitMs)
                                     : c.LastArrival + std::chrono::milliseconds(P.Limits.NextByteWaitMs);
            if (Now >= byteDue || Now >= c.Deadline)
                Examine(c, true);
        } else if (c.State == TState::Writing && Now >= c.Deadline) {
            S.FLog.Write([&] {
                return QStringLiteral("Share port %1: request from %2 not answered: the reply could not be "
                                      "sent in time")
                    .arg(S.Port())
                    .arg(Name(c));
            });
            Close(c);
        }
    }
}

void TSockServer::TLoop::SetEvents(TConn& C, uint32_t Events) {
    epoll_event ev{};
    ev.events = Events;
    ev.data.ptr = &C;
    int err = 0;
    {
        std::lock_guard<std::mutex> guard(C.Entry->Guard);
        if (C.Entry->Socket >= 0) {
            if (::epoll_ctl(FEpoll, C.Registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, C.Entry->Socket, &ev) ==
                0) {
                C.Registered = true;
                C.Entry->Epoll = FEpoll;
                return;
            }
            err = errno;
        }
    }
    if (err == 0) {
        Drop(C); // a newer connection took its place and closed it
        return;
    }
    S.FLog.Write([&] {
        return QStringLiteral("Share port %1: connection from %2 dropped: epoll: %3")
            .arg(S.Port())
            .arg(Name(C), QString::fromLocal8Bit(std::strerror(err)));
    });
    Close(C);
}

void TSockServer::TLoop::Close(TConn& C, bool Drain) {
    if (C.Entry && S.CloseSocket(*C.Entry, Drain))
        ++S.FServed;
    Forget(C);
}

void TSockServer::TLoop::Forget(TConn& C) {
    if (C.State == TState::Closed)
        return;
    C.State = TState::Closed;
    if (C.Entry) {
        C.Entry->Conn = nullptr;
        S.Release(*C.Entry);
        C.Entry.reset();
    }
    // Erased after the events at hand: one of them may still name it.
    FClosed.push_back(C.Self);
}

TSockServer::TLoop::TConn& TSockServer::TLoop::Add() {
    FConns.emplace_back();
    FConns.back().Self = std::prev(FConns.end());
    return FConns.back();
}

TSockServer::TSockServer(int Port, TDeviceClass* Device, const TShareServiceProfile& Profile,
                         const QString& Address, std::shared_ptr<TClientDescriptors> Descriptors,
                         bool LogBindFailure)
    : fDevice(Device), FProfile(Profile), FLog(Profile.LogIntervalMs), FCommandLog(Profile.LogIntervalMs),
      FDescriptors(std::move(Descriptors)) {
    QString error;
    if (Port < 0 || Port > 65535)
        error = QStringLiteral("port %1 out of range").arg(Port);
    else if (!FListener.Listen(Address, static_cast<quint16>(Port), &error, FProfile.ListenBacklog, false))
        error = error.isEmpty() ? QStringLiteral("listen failed") : error;
    else if ((FStopEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0)
        error = QStringLiteral("eventfd: ") + QString::fromLocal8Bit(std::strerror(errno));
    else
        FListening = true;
    if (FListening)
        FListener.SetDeferAccept(FProfile.DeferAcceptSeconds);
    if (!FListening) {
        FListener.Close();
        FMessage = error;
        if (LogBindFailure)
            WriteLogLine(2, QStringLiteral(" Can't create socket : ") + error);
        return;
    }
    FRegister = std::make_unique<TRegister>();
    FCommands = std::make_unique<TShareWorkers>(FProfile.MaxCommandWorkers, FProfile.MaxWaitingCommands,
                                                FProfile.IdleThreadMs);
    FLoopCount = qBound(1, FProfile.LoopThreads, 64);
    // The port's own sockets while it listens: the listener, the stop event, a loop's epoll set and
    // inbox event each.
    FOwnDescriptors =
        TClientDescriptors::TKept(FDescriptors, 2 + 2 * FLoopCount, FProfile.MaxOpenConnections);
    if (FDescriptors && FDescriptors->FirstShortfall())
        WriteErrorLog(
            QStringLiteral("The limit of open files (%1) leaves the share ports %2 client connections, "
                           "fewer than their bounds (%3 in all): raise it to at least %4 (the hard "
                           "limit, ulimit -Hn) for every share port to hold its connections")
                .arg(FDescriptors->Limit())
                .arg(FDescriptors->Places())
                .arg(FDescriptors->Bounds())
                .arg(FDescriptors->Limit() + FDescriptors->Bounds() - FDescriptors->Places()));
    for (int i = 0; i < FLoopCount; ++i) {
        FInboxes.push_back(std::make_unique<TInbox>());
        FInboxes.back()->Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    for (int i = 0; i < FLoopCount; ++i)
        FThreads.emplace_back([this, i] { RunLoop(i); });
}

TSockServer::~TSockServer() {
    Terminate();
    WaitFor();
    if (FStopEvent >= 0)
        ::close(FStopEvent);
}

void TSockServer::Terminate() {
    FStop = true;
    if (FStopEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStopEvent, &one, sizeof(one));
    }
}

void TSockServer::WaitFor() {
    std::lock_guard<std::mutex> lock(FJoinLock);
    if (!FStop || !FListening)
        return; // only a terminated listener is waited for
    for (std::thread& t : FThreads)
        if (t.joinable())
            t.join();
    FListener.Close();
    // The command worker gives up a command that waits for the panel (the stop is one of its
    // bounds); the commands still waiting are given up.
    FCommands->Stop();
    // What was handed to a loop that had ended already.
    const auto end = [this](TEntry& Entry) {
        if (CloseSocket(Entry, false))
            ++FServed;
        Release(Entry);
    };
    for (const std::unique_ptr<TInbox>& inbox : FInboxes) {
        std::lock_guard<std::mutex> lock(inbox->Lock);
        for (const TArrival& accepted : inbox->Accepted)
            end(*accepted.Entry);
        inbox->Accepted.clear();
        for (THandBack& b : inbox->HandBacks)
            end(*b.Entry);
        inbox->HandBacks.clear();
        inbox->Taken.clear(); // closed already
    }
    if (FShort)
        EndShortage(true);
}

int TSockServer::Threads() const {
    if (!FListening)
        return 0;
    return FLoopsRunning.load() + FCommands->Threads();
}

namespace {

// Takes Entry off the lists of incomplete connections (under the register's lock).
template <typename TRegisterT, typename TEntryT>
void leaveIncomplete(TRegisterT& R, typename TRegisterT::TPeer& Peer, TEntryT& Entry) {
    if (!Entry.Incomplete)
        return;
    R.Incomplete.erase(Entry.InPort);
    Peer.Incomplete.erase(Entry.InPeer);
    Entry.Incomplete = false;
}

// Entry no longer counts for its address (under the register's lock): off the lists; the address
// is forgotten with its last connection, unless it is Keep (the address of a connection being
// admitted, counted just after). The port's count is the caller's.
template <typename TRegisterT, typename TEntryT>
void uncount(TRegisterT& R, TEntryT& Entry, const typename TRegisterT::TPeer* Keep = nullptr) {
    typename TRegisterT::TPeer& of = R.Peers[Entry.Key];
    leaveIncomplete(R, of, Entry);
    Entry.Counted = false;
    --of.Count;
    if (of.Count == 0 && &of != Keep)
        R.Peers.erase(Entry.Key);
}

} // namespace

TSockServer::TFull TSockServer::ReservePlace() {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    if (r.Open >= FProfile.MaxOpenConnections)
        return TFull::Port;
    if (FDescriptors && !FDescriptors->Take())
        return TFull::Process;
    ++r.Open;
    ++r.Reserved;
    return TFull::No;
}

TSockServer::TRoom TSockServer::ReserveByTaking(std::vector<TEntryPtr>& Taken) {
    bool coming = false;
    const TEntryPtr victim = TakeOldest(true, &coming);
    if (coming)
        return TRoom::Coming;
    if (!victim)
        return TRoom::None;
    Taken.push_back(victim);
    return TRoom::Made;
}

void TSockServer::ReturnPlace() {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    --FRegister->Reserved;
    GivePlace();
}

void TSockServer::GivePlace() {
    --FRegister->Open;
    if (FDescriptors)
        FDescriptors->Give();
    FOpen = FRegister->Open - FRegister->Reserved;
}

void TSockServer::CloseTaken(TEntry& Entry) {
    Entry.Taken = true;
    if (CloseSocket(Entry, false))
        ++FServed;
}

TSockServer::TAdmission TSockServer::Admit(const void* Key, int Loop, int Socket) {
    const TPeerKey& key = *static_cast<const TPeerKey*>(Key);
    TAdmission a;
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    --r.Reserved; // the place is the socket's now
    TRegister::TPeer& peer = r.Peers[key];
    if (peer.Count >= FProfile.MaxConnectionsPerPeer) {
        if (peer.Incomplete.empty()) {
            // Refused: closed in the same step, its place given back.
            a.PeerCount = peer.Count;
            if (peer.Count == 0)
                r.Peers.erase(key);
            ::close(Socket);
            ++FServed;
            GivePlace();
            return a;
        }
        // The address's oldest incomplete connection gives its place: closed in the same step.
        const TEntryPtr victim = peer.Incomplete.front();
        CloseTaken(*victim);
        uncount(r, *victim, &peer); // the new connection's own address stays listed
        GivePlace();
        a.Taken.push_back(victim);
    }
    a.Entry = std::make_shared<TEntry>();
    a.Entry->Key = key;
    a.Entry->Loop = Loop;
    a.Entry->Socket = Socket;
    ++peer.Count;
    FOpen = r.Open - r.Reserved;
    return a;
}

TSockServer::TEntryPtr TSockServer::TakeOldest(bool ForAccept, bool* Coming) {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    // A loop that holds a place accepts next; the connection that waits may be the one it takes,
    // and a place taken for it here would be given back unused, one connection dropped for
    // nothing. What still waits after it wakes a loop again.
    if (ForAccept && r.Reserved > 0) {
        if (Coming)
            *Coming = true;
        return nullptr;
    }
    if (r.Incomplete.empty())
        return nullptr;
    const TEntryPtr victim = r.Incomplete.front();
    CloseTaken(*victim);
    uncount(r, *victim);
    if (ForAccept) {
        // Its place in the port's count and in the process's account is the new socket's.
        ++r.Reserved;
        FOpen = r.Open - r.Reserved;
    } else {
        GivePlace();
    }
    return victim;
}

bool TSockServer::MoreToCome(const QByteArray& Received, bool Final) const {
    if (Received.isEmpty())
        return !Final;
    const std::shared_ptr<TMBRWClass> transport = fDevice->ExTransp();
    const TDataLevelExchage* exchange = fDevice->DataExchange();
    if (Final || !transport || !exchange || Received.size() >= FProfile.Limits.MaxRequestBytes)
        return false;
    TReceivedBytes bytes(Received);
    ReadShareRequest(bytes, *exchange, transport->Framing(), FProfile.Limits, nullptr);
    return bytes.RanDry();
}

void TSockServer::AwaitRest(const TEntryPtr& Entry) {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    Entry->Listed = true;
    if (Entry->Incomplete || Entry->Taken || !Entry->Counted)
        return;
    Entry->Incomplete = true;
    Entry->InPort = r.Incomplete.insert(r.Incomplete.end(), Entry);
    Entry->InPeer = r.Peers[Entry->Key].Incomplete.insert(r.Peers[Entry->Key].Incomplete.end(), Entry);
}

bool TSockServer::Complete(TEntry& Entry) {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    if (Entry.Taken)
        return false;
    if (Entry.Incomplete)
        leaveIncomplete(*FRegister, FRegister->Peers[Entry.Key], Entry);
    return true;
}

void TSockServer::Release(TEntry& Entry) {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    if (!Entry.Counted)
        return;
    uncount(*FRegister, Entry);
    GivePlace();
}

bool TSockServer::CloseSocket(TEntry& Entry, bool Drain) {
    std::lock_guard<std::mutex> guard(Entry.Guard);
    if (Entry.Socket < 0)
        return false;
    // Out of its loop's epoll set first: no event of it is reported once its connection is gone,
    // whoever else may still hold the socket for a moment.
    if (Entry.Epoll >= 0)
        ::epoll_ctl(Entry.Epoll, EPOLL_CTL_DEL, Entry.Socket, nullptr);
    CloseConnection(Entry.Socket, Drain);
    Entry.Socket = -1;
    Entry.Epoll = -1;
    return true;
}

void TSockServer::TellTaken(const std::vector<TEntryPtr>& Taken) {
    for (const TEntryPtr& e : Taken) {
        int loop = -1;
        {
            std::lock_guard<std::mutex> lock(FRegister->Lock);
            loop = e->Loop;
        }
        Deliver(loop, [&](TInbox& Inbox) { Inbox.Taken.push_back(e); });
    }
}

template <typename F> void TSockServer::Deliver(int Loop, F&& Put) {
    TInbox& inbox = *FInboxes[static_cast<size_t>(Loop)];
    {
        std::lock_guard<std::mutex> lock(inbox.Lock);
        Put(inbox);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(inbox.Wake, &one, sizeof(one));
}

Clock::time_point TSockServer::AcceptPausedUntil() const {
    return Clock::time_point(Clock::duration(FAcceptPausedUntil.load()));
}

QString TSockServer::AcceptFailed(int Error) {
    const Clock::time_point now = Clock::now();
    FAcceptPausedUntil = (now + std::chrono::milliseconds(FProfile.AcceptPauseMs)).time_since_epoch().count();
    const QString reason = QString::fromLocal8Bit(std::strerror(Error));
    std::lock_guard<std::mutex> lock(FShortLock);
    // Under the lock, with the count: a shortage that ends meanwhile ends with the failures it
    // counted, and its time ends at its own last one (a loop that took the time earlier and the
    // lock later does not move it back).
    FLastRefused = std::max(FLastRefused.load(), now.time_since_epoch().count());
    TShortage& s = FShortage;
    ++s.Refused;
    ++s.RefusedSinceLine;
    s.Reason = reason;
    const bool due =
        !s.LineWritten || now - s.LastLine >= std::chrono::milliseconds(FProfile.ShortageLogIntervalMs);
    if (!FShort) {
        FShort = true;
        s.Since = now;
        s.Accepted = 0;
        if (!due)
            return {}; // the next line of the port is due later; this shortage's counts go into it
        s.LineWritten = true;
        s.LastLine = now;
        s.RefusedSinceLine = s.AcceptedSinceLine = 0;
        return QStringLiteral("Can't accept socket : ") + reason;
    }
    if (!due)
        return {};
    const qint64 seconds =
        (std::chrono::duration_cast<std::chrono::milliseconds>(now - s.LastLine).count() + 500) / 1000;
    const QString line =
        QStringLiteral("Share port %1: accepts still fail for lack of descriptors: %2 refused and "
                       "%3 made in the last %4 s (%5)")
            .arg(FListener.Port())
            .arg(s.RefusedSinceLine)
            .arg(s.AcceptedSinceLine)
            .arg(seconds)
            .arg(reason);
    s.LineWritten = true;
    s.LastLine = now;
    s.RefusedSinceLine = s.AcceptedSinceLine = 0;
    return line;
}

void TSockServer::AcceptWorks() {
    if (!FShort.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> lock(FShortLock);
        if (FShort) {
            ++FShortage.Accepted;
            ++FShortage.AcceptedSinceLine;
        }
    }
    if (Clock::now() >= ShortageOverAt())
        EndShortage(false);
}

Clock::time_point TSockServer::ShortageOverAt() const {
    return Clock::time_point(Clock::duration(FLastRefused.load())) +
           std::chrono::milliseconds(FProfile.ShortageLogIntervalMs);
}

void TSockServer::EndShortage(bool PortStops) {
    QString line;
    {
        std::lock_guard<std::mutex> lock(FShortLock);
        // An accept may have failed since the caller looked.
        if (!FShort || (!PortStops && Clock::now() < ShortageOverAt()))
            return;
        FShort = false;
        TShortage& s = FShortage;
        const Clock::time_point last{Clock::duration(FLastRefused.load())};
        line = QStringLiteral("Share port %1: %2 accepts refused in %3 ms (%4), %5; %6 made meanwhile")
                   .arg(FListener.Port())
                   .arg(s.Refused)
                   .arg(std::chrono::duration_cast<std::chrono::milliseconds>(last - s.Since).count())
                   .arg(s.Reason, PortStops ? QStringLiteral("until the port stopped")
                                            : QStringLiteral("accepting again"))
                   .arg(s.Accepted);
        s.Refused = s.Accepted = s.RefusedSinceLine = s.AcceptedSinceLine = 0;
        s.LineWritten = true;
        s.LastLine = Clock::now();
    }
    WriteLogLine(2, line);
}

long TSockServer::RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

void TSockServer::RunLoop(int Index) {
    ++FLoopsRunning;
    {
        TLoop loop(*this, Index);
        QString error;
        if (loop.Open(&error))
            loop.Run();
        else
            WriteLogLine(2, QStringLiteral(" Can't create socket : ") + error);
        // Every connection the loop holds is closed with it.
    }
    --FLoopsRunning;
}

QByteArray TSockServer::Reply(const QByteArray& Request, const std::function<QString()>& Peer,
                              const TCommandBounds* Bounds) {
    TReceivedBytes request(Request);
    try {
        const TShareOutcome outcome = fDevice->ExternalRequestProcessing(request, FProfile.Limits, Bounds);
        if (!outcome.Problem.isEmpty())
            FLog.Write([&] {
                return QStringLiteral("Share port %1: request from %2 not answered: %3")
                    .arg(FListener.Port())
                    .arg(Peer(), outcome.Problem);
            });
    } catch (const std::exception& e) {
        FLog.Write(QStringLiteral("*** Error ClientThread(%1) : %2")
                       .arg(threadId(), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        FLog.Write(QStringLiteral("*** Error ClientThread(%1) : unknown error").arg(threadId()));
    }
    return request.Sent();
}

void TSockServer::Answer(TJob& Job) {
    // The command is passed on only while its client waits for it, and not once the port stops.
    TCommandBounds bounds;
    bounds.Deadline = Job.Deadline;
    bounds.Abort = &FStop;
    const QByteArray reply = Reply(
        Job.Request, [&Job] { return Job.Peer; }, &bounds);
    qsizetype at = 0;
    // Complete, the command's socket is no other thread's to close.
    if (!reply.isEmpty() && !sendSome(Job.Entry->Socket, reply, at)) {
        FLog.Write(QStringLiteral("Share port %1: request from %2 not answered: the reply could not be sent")
                       .arg(FListener.Port())
                       .arg(Job.Peer));
    } else if (at < reply.size() && !FStop) {
        // The client does not take it all at once: a loop sends the rest under the deadline.
        const int loop = static_cast<int>(FNextHandBack++ % static_cast<unsigned>(FLoopCount));
        Deliver(loop, [&](TInbox& Inbox) {
            Inbox.HandBacks.push_back({Job.Entry, reply.mid(at), Job.Peer, Job.Deadline});
        });
        return;
    }
    const bool replied = !reply.isEmpty() && at == reply.size();
    if (replied)
        ++FReplied;
    if (CloseSocket(*Job.Entry, replied))
        ++FServed;
    Release(*Job.Entry);
}

void TSockServer::CloseConnection(int Socket, bool Drain) {
    if (Drain) {
        char buffer[4096];
        for (int budget = 8; budget > 0 && ::recv(Socket, buffer, sizeof(buffer), MSG_DONTWAIT) > 0;
             --budget) {
        }
    }
    ::close(Socket);
}
