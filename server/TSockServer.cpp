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
// lock), but Conn, which only the loop that holds the connection touches.
struct TSockServer::TEntry {
    TPeerKey Key;
    int Loop = -1;                                 // the loop that holds it while its request arrives
    bool Counted = true;                           // counted in the port's and its address's connections
    bool Incomplete = false;                       // its request is still arriving: its place may be taken
    bool Taken = false;                            // its place was taken by a newer connection
    std::list<TEntryPtr>::iterator InPort, InPeer; // while Incomplete
    void* Conn = nullptr;                          // the loop's connection, while the loop holds it
};

// The connections of a port over all its loops and its worker, under one small lock: counted per
// port and per peer address, with those whose request is still arriving listed oldest first.
struct TSockServer::TRegister {
    struct TPeer {
        int Count = 0;
        std::list<TEntryPtr> Incomplete;
    };
    std::mutex Lock;
    int Open = 0;
    std::list<TEntryPtr> Incomplete;
    std::unordered_map<TPeerKey, TPeer, TPeerKeyHash> Peers;
};

// What one loop is handed by the others and by the worker; its eventfd wakes it.
struct TSockServer::TInbox {
    std::mutex Lock;
    std::vector<std::pair<int, sockaddr_storage>> Sockets; // accepted by another loop
    std::vector<THandBack> HandBacks;                      // replies the worker could not send at once
    std::vector<TEntryPtr> Taken;                          // connections whose place was taken
    int Wake = -1;                                         // eventfd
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
        int Socket = -1;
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
        QString Peer; // kept for replies handed back
        TEntryPtr Entry;
        std::list<TConn>::iterator Self;
    };
    using TConnIt = std::list<TConn>::iterator;
    TConn& Add();

    void AcceptAll();
    void Admit(int Socket, const sockaddr_storage& Addr);
    // Closes, unanswered, connections of this loop whose place a newer one took.
    void DropTaken(const std::vector<TEntryPtr>& Taken);
    void Drop(TConn& C);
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
    Clock::time_point FLastAcceptError;
    bool FAcceptErrorWritten = false;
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep - Clock::now()).count();
        // A loop without connections has no deadline to watch: it sleeps until something comes.
        const int wait =
            FConns.empty() && FAccepting ? -1 : static_cast<int>(std::clamp<qint64>(left + 1, 0, SweepMs));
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
    // A batch at a time, so that the connections already held are read in between.
    struct TAccepted {
        int Socket;
        sockaddr_storage Addr;
    };
    TAccepted batch[64];
    int count = 0;
    while (count < 64 && FAccepting) {
        TAccepted& a = batch[count];
        a.Addr = {};
        socklen_t len = sizeof(a.Addr);
        a.Socket = ::accept4(S.FListener.Handle(), reinterpret_cast<sockaddr*>(&a.Addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (a.Socket >= 0) {
            ++count;
            continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK)
            break;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO)
            continue; // a client that gave up before it was taken
        // Out of descriptors or memory: the oldest incomplete connection makes room, and the
        // listener rests a moment instead of spinning on the same error.
        const Clock::time_point now = Clock::now();
        if (!FAcceptErrorWritten || now - FLastAcceptError >= std::chrono::milliseconds(P.LogIntervalMs)) {
            WriteLogLine(2, QStringLiteral("Can't accept socket : ") +
                                QString::fromLocal8Bit(std::strerror(err)));
            FAcceptErrorWritten = true;
            FLastAcceptError = now;
        }
        if (const TEntryPtr taken = S.TakeOldest())
            S.TellTaken({taken});
        PauseAccepting(now + std::chrono::milliseconds(50));
        break;
    }
    if (count == 1) {
        // A lone connection: this loop answers it at once.
        Admit(batch[0].Socket, batch[0].Addr);
        return;
    }
    // Clients come at once: the batch is shared out over the loops.
    std::vector<bool> woken(S.FInboxes.size(), false);
    for (int i = 0; i < count; ++i) {
        const int loop = FNext;
        FNext = (FNext + 1) % S.FLoopCount;
        if (loop == FIndex) {
            Admit(batch[i].Socket, batch[i].Addr);
            continue;
        }
        TInbox& inbox = *S.FInboxes[static_cast<size_t>(loop)];
        {
            std::lock_guard<std::mutex> lock(inbox.Lock);
            inbox.Sockets.emplace_back(batch[i].Socket, batch[i].Addr);
        }
        woken[static_cast<size_t>(loop)] = true;
    }
    for (size_t l = 0; l < woken.size(); ++l)
        if (woken[l]) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(S.FInboxes[l]->Wake, &one, sizeof(one));
        }
}

void TSockServer::TLoop::TakeInbox() {
    TInbox& inbox = *S.FInboxes[static_cast<size_t>(FIndex)];
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(inbox.Wake, &count, sizeof(count));
    std::vector<std::pair<int, sockaddr_storage>> sockets;
    std::vector<THandBack> back;
    std::vector<TEntryPtr> taken;
    {
        std::lock_guard<std::mutex> lock(inbox.Lock);
        sockets.swap(inbox.Sockets);
        back.swap(inbox.HandBacks);
        taken.swap(inbox.Taken);
    }
    DropTaken(taken);
    TakeHandBacks(back);
    for (const auto& [socket, addr] : sockets)
        Admit(socket, addr);
}

void TSockServer::TLoop::PauseAccepting(Clock::time_point Until) {
    ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, S.FListener.Handle(), nullptr);
    FAccepting = false;
    FAcceptAgain = Until;
}

void TSockServer::TLoop::Admit(int Socket, const sockaddr_storage& Addr) {
    const TPeerKey key = peerKey(Addr);
    // Beyond the address's bound, or the port's, the new connection takes the place of the
    // oldest incomplete one of that address, or of the port, whichever loop holds it; it is
    // refused when there is none.
    TAdmission admission = S.Admit(&key, FIndex);
    if (!admission.Entry) {
        S.FLog.Write([&] {
            return admission.PortFull
                       ? QStringLiteral("Share port %1: connection from %2 refused: %3 connections are open")
                             .arg(S.Port())
                             .arg(SocketAddressText(Addr))
                             .arg(P.MaxOpenConnections)
                       : QStringLiteral("Share port %1: connection from %2 refused: %3 connections from that "
                                        "address are open")
                             .arg(S.Port())
                             .arg(SocketAddressText(Addr))
                             .arg(admission.PeerCount);
        });
        ++S.FServed;
        ::close(Socket);
        return;
    }
    S.TellTaken(admission.Taken);
    TConn& c = Add();
    c.Socket = Socket;
    c.Addr = Addr;
    c.Key = key;
    c.Entry = std::move(admission.Entry);
    c.Entry->Conn = &c;
    c.Accepted = c.LastArrival = Clock::now();
    c.Deadline = c.Accepted + std::chrono::milliseconds(P.ConnectionDeadlineMs);
    // The request has mostly arrived with the connection: no wait for it then.
    Read(c);
}

void TSockServer::TLoop::DropTaken(const std::vector<TEntryPtr>& Taken) {
    for (const TEntryPtr& e : Taken) {
        // Closed meanwhile (its request came to an end, or failed): nothing left to drop.
        if (!e->Conn)
            continue;
        Drop(*static_cast<TConn*>(e->Conn));
    }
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
    char buffer[512];
    bool final = false;
    for (;;) {
        const ssize_t n = ::recv(C.Socket, buffer, sizeof(buffer), 0);
        if (n > 0) {
            // One request a connection: bytes beyond the longest request are not kept.
            const qsizetype keep = qMin<qsizetype>(n, P.Limits.MaxRequestBytes - C.Received.size());
            if (keep > 0)
                C.Received.append(buffer, keep);
            C.LastArrival = Clock::now();
            if (n < static_cast<ssize_t>(sizeof(buffer)) || C.Received.size() >= P.Limits.MaxRequestBytes)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        final = true; // closed by the client, or failed
        break;
    }
    if (C.Received.isEmpty() && !final) {
        if (!C.Registered)
            SetEvents(C, EPOLLIN);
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
        if (!C.Registered)
            SetEvents(C, EPOLLIN); // more is to come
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
    // A command goes to the command worker: passing it on may wait for the panel.
    if (C.Registered) {
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, C.Socket, nullptr);
        C.Registered = false;
    }
    auto job = std::make_shared<TJob>();
    job->Socket = C.Socket;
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
            server->Release(*job->Entry);
            ++server->FServed;
            server->CloseConnection(job->Socket, false);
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
    C.Socket = -1;
    C.Entry.reset();
    Forget(C);
}

void TSockServer::TLoop::TakeHandBacks(std::vector<THandBack>& Back) {
    for (THandBack& b : Back) {
        TConn& c = Add();
        c.Socket = b.Socket;
        c.State = TState::Writing;
        c.Peer = b.Peer;
        c.Deadline = b.Deadline;
        c.Out = std::move(b.Rest);
        c.Entry = std::move(b.Entry); // still counted: it never left the port
        c.Entry->Conn = &c;
        c.Key = c.Entry->Key;
        socklen_t len = sizeof(c.Addr);
        ::getpeername(c.Socket, reinterpret_cast<sockaddr*>(&c.Addr), &len);
        SetEvents(c, EPOLLOUT);
    }
}

void TSockServer::TLoop::Write(TConn& C) {
    if (!sendSome(C.Socket, C.Out, C.OutAt)) {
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
    if (!FAccepting && Now >= FAcceptAgain) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.ptr = &FListenMark;
        ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, S.FListener.Handle(), &ev);
        FAccepting = true;
    }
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
    if (::epoll_ctl(FEpoll, C.Registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, C.Socket, &ev) == 0) {
        C.Registered = true;
        return;
    }
    const int err = errno;
    S.FLog.Write([&] {
        return QStringLiteral("Share port %1: connection from %2 dropped: epoll: %3")
            .arg(S.Port())
            .arg(Name(C), QString::fromLocal8Bit(std::strerror(err)));
    });
    Close(C);
}

void TSockServer::TLoop::Close(TConn& C, bool Drain) {
    if (C.Socket >= 0) {
        ++S.FServed;
        S.CloseConnection(C.Socket, Drain); // leaves the epoll set with it
        C.Socket = -1;
    }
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
                         const QString& Address)
    : fDevice(Device), FProfile(Profile), FLog(Profile.LogIntervalMs), FCommandLog(Profile.LogIntervalMs) {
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
        WriteLogLine(2, QStringLiteral(" Can't create socket : ") + error);
        return;
    }
    FRegister = std::make_unique<TRegister>();
    FCommands = std::make_unique<TShareWorkers>(FProfile.MaxCommandWorkers, FProfile.MaxWaitingCommands,
                                                FProfile.IdleThreadMs);
    FLoopCount = qBound(1, FProfile.LoopThreads, 64);
    for (int i = 0; i < FLoopCount; ++i) {
        FInboxes.push_back(std::make_unique<TInbox>());
        FInboxes.back()->Wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    FLoopsRunning = FLoopCount;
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
    for (const std::unique_ptr<TInbox>& inbox : FInboxes) {
        std::lock_guard<std::mutex> lock(inbox->Lock);
        for (const auto& socket : inbox->Sockets) {
            ++FServed;
            CloseConnection(socket.first, false);
        }
        inbox->Sockets.clear();
        for (THandBack& b : inbox->HandBacks) {
            Release(*b.Entry);
            ++FServed;
            CloseConnection(b.Socket, false);
        }
        inbox->HandBacks.clear();
        inbox->Taken.clear(); // closed with their loops
    }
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

// Entry no longer counts (under the register's lock): off the lists, one connection fewer for the
// port and its address; the address is forgotten with its last connection, unless it is Keep
// (the address of a connection being admitted, counted just after).
template <typename TRegisterT, typename TEntryT>
void uncount(TRegisterT& R, TEntryT& Entry, const typename TRegisterT::TPeer* Keep = nullptr) {
    typename TRegisterT::TPeer& of = R.Peers[Entry.Key];
    leaveIncomplete(R, of, Entry);
    Entry.Counted = false;
    --of.Count;
    --R.Open;
    if (of.Count == 0 && &of != Keep)
        R.Peers.erase(Entry.Key);
}

} // namespace

TSockServer::TAdmission TSockServer::Admit(const void* Key, int Loop) {
    const TPeerKey& key = *static_cast<const TPeerKey*>(Key);
    TAdmission a;
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    TRegister::TPeer& peer = r.Peers[key];
    // Gives the place of an incomplete connection to the new one.
    const auto take = [&](const TEntryPtr& Victim) {
        const TEntryPtr victim = Victim; // the lists hold it no longer below
        victim->Taken = true;
        // The new connection's own address stays listed (it is counted below).
        uncount(r, *victim, &peer);
        a.Taken.push_back(victim);
    };
    if (peer.Count >= FProfile.MaxConnectionsPerPeer) {
        if (peer.Incomplete.empty()) {
            a.PeerCount = peer.Count;
            if (peer.Count == 0)
                r.Peers.erase(key);
            return a;
        }
        take(peer.Incomplete.front());
    }
    if (r.Open >= FProfile.MaxOpenConnections) {
        if (r.Incomplete.empty()) {
            a.PortFull = true;
            if (peer.Count == 0)
                r.Peers.erase(key);
            FOpen = r.Open;
            return a;
        }
        take(r.Incomplete.front());
    }
    a.Entry = std::make_shared<TEntry>();
    a.Entry->Key = key;
    a.Entry->Loop = Loop;
    a.Entry->Incomplete = true;
    a.Entry->InPort = r.Incomplete.insert(r.Incomplete.end(), a.Entry);
    a.Entry->InPeer = peer.Incomplete.insert(peer.Incomplete.end(), a.Entry);
    ++peer.Count;
    ++r.Open;
    FOpen = r.Open;
    return a;
}

TSockServer::TEntryPtr TSockServer::TakeOldest() {
    std::lock_guard<std::mutex> lock(FRegister->Lock);
    TRegister& r = *FRegister;
    if (r.Incomplete.empty())
        return nullptr;
    const TEntryPtr victim = r.Incomplete.front();
    victim->Taken = true;
    uncount(r, *victim);
    FOpen = r.Open;
    return victim;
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
    FOpen = FRegister->Open;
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
    if (!reply.isEmpty() && !sendSome(Job.Socket, reply, at)) {
        FLog.Write(QStringLiteral("Share port %1: request from %2 not answered: the reply could not be sent")
                       .arg(FListener.Port())
                       .arg(Job.Peer));
    } else if (at < reply.size() && !FStop) {
        // The client does not take it all at once: a loop sends the rest under the deadline.
        const int loop = static_cast<int>(FNextHandBack++ % static_cast<unsigned>(FLoopCount));
        Deliver(loop, [&](TInbox& Inbox) {
            Inbox.HandBacks.push_back({Job.Socket, Job.Entry, reply.mid(at), Job.Peer, Job.Deadline});
        });
        return;
    }
    const bool replied = !reply.isEmpty() && at == reply.size();
    if (replied)
        ++FReplied;
    Release(*Job.Entry);
    ++FServed;
    CloseConnection(Job.Socket, replied);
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
