#pragma once
// The serving side of TCP on POSIX sockets: a listening socket whose wait for a connection
// another thread can cut short, and the stream of one accepted connection, whose waits are
// bounded by an overall deadline and a stop flag. Errors are reported by result, never by
// exception; sends never raise SIGPIPE.

#include "IByteStream.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

struct sockaddr_storage;

// "host:port" of a socket address (IPv4 or IPv6); "?" for any other family.
QString SocketAddressText(const sockaddr_storage& Addr);

class TTcpListener {
public:
    TTcpListener();
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Binds Address:Port (port 0: a free one) and listens, with Backlog connections waiting to be
    // taken at most. Blocking: for AcceptBlocking (else for Accept). False with the reason in
    // Error.
    bool Listen(const QString& Address, quint16 Port, QString* Error, int Backlog = 128,
                bool Blocking = false);
    // The port actually bound.
    quint16 Port() const { return FPort; }
    bool IsListening() const { return FSocket >= 0; }
    // The listening socket, for a caller that waits on it together with others (-1: none).
    int Handle() const { return FSocket; }
    // Waits at most WaitMs for a connection and accepts it: its socket, or -1 when none came in
    // time, Wake() was called, or accepting failed (then with the reason in Error).
    int Accept(int WaitMs, QString* Error);
    // Cuts the current (or next) wait of Accept short; safe from any thread.
    void Wake();
    // Waits for a connection without a time limit (the socket listens blocking); the kernel hands
    // each connection to one waiting thread. -1 when accepting failed (with the reason in Error)
    // or Shutdown was called.
    int AcceptBlocking(QString* Error);
    // Ends every wait of AcceptBlocking, now and later; safe from any thread.
    void Shutdown();
    // Whether a connection waits to be accepted (does not wait).
    bool Pending() const;
    // A connection is handed to AcceptBlocking only once its first bytes have arrived (or the
    // client closed it), or after about Seconds without them; 0: at once.
    void SetDeferAccept(int Seconds);
    // AcceptBlocking gives up after Ms without a connection (returns -1 with no error); 0: never.
    void SetAcceptTimeout(int Ms);
    void Close();

private:
    int FSocket = -1;
    int FWake[2] = {-1, -1};
    quint16 FPort = 0;
};

class TAcceptedStream : public IByteStream {
public:
    using Clock = std::chrono::steady_clock;

    // Takes over the socket of an accepted connection.
    explicit TAcceptedStream(int Socket);
    // Closes the connection (after dropping what the client sent beyond its request and has
    // arrived, so that the reply is delivered in full).
    ~TAcceptedStream() override;
    // Called once, before the stream first waits for the client (the bytes were not there yet).
    void SetBeforeFirstWait(std::function<void()> Fn) { FBeforeFirstWait = std::move(Fn); }
    TAcceptedStream(const TAcceptedStream&) = delete;
    TAcceptedStream& operator=(const TAcceptedStream&) = delete;

    // No wait of this stream lasts beyond Deadline, and none beyond Stop becoming true.
    void SetDeadline(Clock::time_point Deadline) { FDeadline = Deadline; }
    void SetStop(const std::atomic<bool>* Stop) { FStop = Stop; }
    // "address:port" of the client.
    QString PeerName() const;

    bool SendAll(const QByteArray& Data) override;
    // Appends Count bytes to Into; a receive may take more of what has arrived (up to 512 bytes),
    // which the next calls hand out first.
    bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) override;

private:
    int Wait(short Events, Clock::time_point Until) const;

    int FSocket;
    // Bytes received beyond what a caller asked for, handed out by the next calls.
    char FBuffer[512];
    int FPendingAt = 0;
    int FPending = 0;
    Clock::time_point FDeadline = Clock::time_point::max();
    const std::atomic<bool>* FStop = nullptr;
    mutable std::function<void()> FBeforeFirstWait;
};
