#include "TTcpServerSocket.h"

#include "TTcpStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString errnoText(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

bool givenUp(int Error) {
    // A client that gave up before it was taken is no error of the listener.
    return Error == EAGAIN || Error == EWOULDBLOCK || Error == ECONNABORTED || Error == EINTR;
}

} // namespace

TTcpListener::TTcpListener() {
    if (::pipe2(FWake, O_NONBLOCK | O_CLOEXEC) != 0)
        FWake[0] = FWake[1] = -1;
}

TTcpListener::~TTcpListener() {
    Close();
    for (int& fd : FWake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

bool TTcpListener::Listen(const QString& Address, quint16 Port, QString* Error, int Backlog, bool Blocking) {
    Close();
    const auto fail = [&](const QString& What) {
        const int err = errno;
        if (Error)
            *Error = What + QStringLiteral(": ") + errnoText(err);
        Close();
        return false;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    if (::inet_pton(AF_INET, Address.toLatin1().constData(), &addr.sin_addr) != 1) {
        if (Error)
            *Error = QStringLiteral("\"%1\" is not an IPv4 address").arg(Address);
        return false;
    }
    FSocket = ::socket(AF_INET, SOCK_STREAM | (Blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        return fail(QStringLiteral("socket"));
    // Connections the server closed first linger in TIME_WAIT; a listener started again on the
    // same port must not be refused for them.
    const int one = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Small requests and replies go out at once; accepted connections take this over.
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return fail(QStringLiteral("bind to %1:%2").arg(Address).arg(Port));
    if (::listen(FSocket, Backlog > 0 ? Backlog : 1) != 0)
        return fail(QStringLiteral("listen"));
    socklen_t len = sizeof(addr);
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        FPort = ntohs(addr.sin_port);
    return true;
}

int TTcpListener::Accept(int WaitMs, QString* Error) {
    if (Error)
        Error->clear();
    if (FSocket < 0) {
        if (Error)
            *Error = QStringLiteral("not listening");
        return -1;
    }
    pollfd p[2] = {{FSocket, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    const int rc = ::poll(p, FWake[0] >= 0 ? 2 : 1, WaitMs);
    if (rc < 0) {
        if (errno != EINTR && Error)
            *Error = errnoText(errno);
        return -1;
    }
    if (rc == 0)
        return -1;
    if (FWake[0] >= 0 && (p[1].revents & POLLIN)) {
        char drain[16];
        while (::read(FWake[0], drain, sizeof(drain)) > 0) {
        }
        return -1;
    }
    const int s = ::accept4(FSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0)
        return s; // non-blocking; TCP_NODELAY comes from the listening socket
    if (!givenUp(errno) && Error)
        *Error = errnoText(errno);
    return -1;
}

int TTcpListener::AcceptBlocking(QString* Error) {
    if (Error)
        Error->clear();
    if (FSocket < 0)
        return -1;
    const int s = ::accept4(FSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0)
        return s; // non-blocking; TCP_NODELAY comes from the listening socket
    if (!givenUp(errno) && errno != EINVAL && Error)
        *Error = errnoText(errno);
    return -1;
}

bool TTcpListener::Pending() const {
    if (FSocket < 0)
        return false;
    pollfd p{FSocket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void TTcpListener::SetDeferAccept(int Seconds) {
    if (FSocket >= 0)
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_DEFER_ACCEPT, &Seconds, sizeof(Seconds));
}

void TTcpListener::SetAcceptTimeout(int Ms) {
    if (FSocket < 0)
        return;
    const timeval wait{Ms / 1000, (Ms % 1000) * 1000};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

void TTcpListener::Shutdown() {
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

void TTcpListener::Wake() {
    if (FWake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(FWake[1], &c, 1);
    }
}

void TTcpListener::Close() {
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

TAcceptedStream::TAcceptedStream(int Socket) : FSocket(Socket) {}

TAcceptedStream::~TAcceptedStream() {
    if (FSocket < 0)
        return;
    // Bytes the client sent beyond its request would make the close a reset, which may cost the
    // client the reply it has not read yet: when some came with the request, drop what has
    // arrived (without waiting for more). A client that sent its request alone is closed at once.
    if (FPending > 0) {
        char buffer[512];
        for (int budget = 64; budget > 0 && ::recv(FSocket, buffer, sizeof(buffer), 0) > 0; --budget) {
        }
    }
    ::close(FSocket);
}

QString SocketAddressText(const sockaddr_storage& Addr) {
    char host[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (Addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&Addr);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof(host));
        port = ntohs(a->sin_port);
    } else if (Addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&Addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof(host));
        port = ntohs(a->sin6_port);
    } else {
        return QStringLiteral("?");
    }
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(port);
}

QString TAcceptedStream::PeerName() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (FSocket < 0 || ::getpeername(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return QStringLiteral("?");
    return SocketAddressText(addr);
}

// Waits for Events until Until (or the deadline, or Stop): the revents, 0 when the time ran out
// or the stop came, -1 on an error.
int TAcceptedStream::Wait(short Events, Clock::time_point Until) const {
    if (FBeforeFirstWait) {
        const std::function<void()> before = std::move(FBeforeFirstWait);
        FBeforeFirstWait = nullptr;
        before();
    }
    return WaitForSocket(FSocket, Events, Until < FDeadline ? Until : FDeadline, FStop);
}

bool TAcceptedStream::SendAll(const QByteArray& Data) {
    return SendAllOnSocket(FSocket, Data, FDeadline, FStop);
}

bool TAcceptedStream::ReceiveExact(QByteArray& Into, int Count, int WaitMs) {
    if (FSocket < 0)
        return false;
    int missing = Count;
    while (missing > 0) {
        // What an earlier receive brought beyond what was asked for comes first.
        if (FPending > 0) {
            const int take = missing < FPending ? missing : FPending;
            Into.append(FBuffer + FPendingAt, take);
            FPendingAt += take;
            FPending -= take;
            missing -= take;
            continue;
        }
        // Try first: bytes that are there already need no wait. One receive takes what has
        // arrived, up to the buffer's size, so a request that came in one piece is one call.
        const ssize_t n = ::recv(FSocket, FBuffer, sizeof(FBuffer), 0);
        if (n > 0) {
            FPendingAt = 0;
            FPending = static_cast<int>(n);
            continue;
        }
        if (n == 0)
            return false; // the client closed the connection
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const int ev = Wait(POLLIN, Clock::now() + std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs));
        if (ev <= 0)
            return false;
    }
    return true;
}
