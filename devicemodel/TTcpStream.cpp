/*
 * Provides one client TCP connection and the two socket helpers that TAcceptedStream also uses.
 * WaitForSocket is the only place that blocks, and SendAllOnSocket, Connect and ReceiveExact all
 * wait through it. Connect resolves the host, then tries each address with a non-blocking socket,
 * and all of them share one deadline. Once connected, every send and receive is bounded by both
 * its own wait and the deadline and abort flag set beforehand. Until picks the earlier of the two.
 */
#include "TTcpStream.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Errors of this host's own resources: no descriptor or memory for one more socket.
bool lackOfResources(int Error) {
    // These errors set ConnectFailedHere, which separates a local shortage from a peer that
    // refused or stayed silent.
    return Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM;
}

int msLeft(Clock::time_point Deadline) {
    // A deadline already passed gives 0, not a negative count, because poll treats a negative
    // time-out as waiting forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

int WaitForSocket(int Socket, short Events, std::chrono::steady_clock::time_point Deadline,
                  const std::atomic<bool>* Abort) {
    for (;;) {
        if (Abort && Abort->load())
            return 0;
        const int left = msLeft(Deadline);
        // With Abort, poll runs in steps of at most 50 ms so the flag is checked between them. For
        // example, 180 ms left gives polls of 50, 50, 50 and 30. Without Abort, one poll covers
        // the whole remainder.
        const int step = Abort && left > 50 ? 50 : left;
        pollfd p{Socket, Events, 0};
        const int rc = ::poll(&p, 1, step);
        if (rc > 0)
            return p.revents;
        // EINTR loops again, and the time left is recomputed on each pass.
        if (rc < 0 && errno != EINTR)
            return -1;
        // The deadline is checked after the poll, so a deadline already reached still gets one
        // zero-length poll that can report readiness.
        if (Clock::now() >= Deadline)
            return 0;
    }
}

bool SendAllOnSocket(int Socket, const QByteArray& Data, std::chrono::steady_clock::time_point Deadline,
                     const std::atomic<bool>* Abort) {
    if (Socket < 0)
        return false;
    qsizetype sent = 0;
    while (sent < Data.size()) {
        const ssize_t n =
            ::send(Socket, Data.constData() + sent, static_cast<size_t>(Data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ev = WaitForSocket(Socket, POLLOUT, Deadline, Abort);
            // POLLERR or POLLHUP means the peer is gone even if room is reported, so the send
            // fails.
            if (ev > 0 && (ev & POLLOUT) && !(ev & (POLLERR | POLLHUP)))
                continue;
        }
        return false;
    }
    return true;
}

TTcpStream::~TTcpStream() {
    Close();
}

void TTcpStream::Close() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

bool TTcpStream::Connect(const QString& Host, const QString& Port, int TimeoutMs,
                         const std::atomic<bool>* Abort) {
    Close();
    FConnectError.clear();
    FFailedHere = false;
    // A single deadline covers every resolved address. A slow first address leaves less time for
    // the later ones.
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = Host.trimmed().toUtf8();
    const QByteArray port = Port.trimmed().toUtf8();
    if (host.isEmpty() || port.isEmpty()) {
        FConnectError = QStringLiteral("no address or port");
        return false;
    }
    if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &list); rc != 0) {
        const int err = errno;
        // Only a failure of memory or system resources counts as this host's fault. A name that
        // does not resolve says nothing of the host.
        FFailedHere = rc == EAI_MEMORY || (rc == EAI_SYSTEM && lackOfResources(err));
        FConnectError = rc == EAI_SYSTEM ? QString::fromLocal8Bit(std::strerror(err))
                                         : QString::fromLocal8Bit(::gai_strerror(rc));
        return false;
    }
    const auto systemError = [](int Error) { return QString::fromLocal8Bit(std::strerror(Error)); };
    bool connected = false;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        const int s =
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            const int err = errno;
            FConnectError = systemError(err);
            FFailedHere = lackOfResources(err);
            continue;
        }
        // A socket was created, so an earlier address's shortage no longer describes this attempt.
        FFailedHere = false;
        int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            const int ev = WaitForSocket(s, POLLOUT, deadline, Abort);
            if (ev > 0) {
                int err = 0;
                socklen_t len = sizeof(err);
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                // A zero SO_ERROR without POLLOUT (for example, only POLLHUP) is still a failure
                // and is reported as refused.
                if (err == 0 && (ev & POLLOUT))
                    rc = 0;
                else
                    FConnectError = systemError(err != 0 ? err : ECONNREFUSED);
            } else if (ev < 0) {
                FConnectError = systemError(errno);
            } else {
                FConnectError = Abort && Abort->load()
                                    ? QStringLiteral("stopped")
                                    : QStringLiteral("no answer within %1 ms").arg(TimeoutMs);
            }
        } else if (rc != 0) {
            const int err = errno;
            FConnectError = systemError(err);
            FFailedHere = lackOfResources(err);
        }
        if (rc == 0) {
            const int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            FSocket = s;
            connected = true;
            FConnectError.clear();
        } else {
            ::close(s);
        }
        // Once the deadline has passed, the remaining addresses are not tried. FConnectError keeps
        // the reason of the last attempt.
        if (Clock::now() >= deadline)
            break;
    }
    ::freeaddrinfo(list);
    return connected;
}

Clock::time_point TTcpStream::Until(Clock::time_point Wait) const {
    return Wait < FDeadline ? Wait : FDeadline;
}

bool TTcpStream::SendAll(const QByteArray& Data) {
    // A send may block only as long as the peer does not read; bound that too.
    return SendAllOnSocket(FSocket, Data, Until(Clock::now() + std::chrono::seconds(10)), FAbort);
}

bool TTcpStream::ReceiveExact(QByteArray& Into, int Count, int WaitMs) {
    if (FSocket < 0)
        return false;
    int missing = Count;
    char buffer[4096];
    while (missing > 0) {
        // WaitMs bounds each arrival, not the whole receive, so the deadline is rebuilt on every
        // pass. The overall deadline still caps it.
        const auto deadline = Until(Clock::now() + std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs));
        const int ev = WaitForSocket(FSocket, POLLIN, deadline, FAbort);
        if (ev <= 0)
            return false;
        // Never more than the bytes still missing are asked for, so nothing beyond Count is
        // consumed from the socket.
        const int want =
            missing < static_cast<int>(sizeof(buffer)) ? missing : static_cast<int>(sizeof(buffer));
        const ssize_t n = ::recv(FSocket, buffer, static_cast<size_t>(want), 0);
        if (n > 0) {
            Into.append(buffer, n);
            missing -= static_cast<int>(n);
            continue;
        }
        // EAGAIN after readiness was reported loops back to wait again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // A return of 0 means the peer closed the connection before Count bytes came.
        return false; // closed by the peer or failed
    }
    return true;
}
