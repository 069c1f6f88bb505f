#pragma once
// The serving side of TCP on POSIX sockets: a listening socket whose wait for a connection
// another thread can cut short, and the stream of one accepted connection, whose waits are
// bounded by an overall deadline and a stop flag. Errors are reported by result, never by
// exception; sends never raise SIGPIPE.

#include "IByteStream.h"

#include <QString>

#include <atomic>
#include <chrono>

class TTcpListener {
public:
    TTcpListener();
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Binds Address:Port (port 0: a free one) and listens. False with the reason in Error.
    bool Listen(const QString& Address, quint16 Port, QString* Error);
    // The port actually bound.
    quint16 Port() const { return FPort; }
    bool IsListening() const { return FSocket >= 0; }
    // Waits at most WaitMs for a connection and accepts it: its socket, or -1 when none came in
    // time, Wake() was called, or accepting failed (then with the reason in Error).
    int Accept(int WaitMs, QString* Error);
    // Cuts the current (or next) wait of Accept short; safe from any thread.
    void Wake();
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
    // Closes the connection: the sending side first, so that the reply is delivered in full.
    ~TAcceptedStream() override;
    TAcceptedStream(const TAcceptedStream&) = delete;
    TAcceptedStream& operator=(const TAcceptedStream&) = delete;

    // No wait of this stream lasts beyond Deadline, and none beyond Stop becoming true.
    void SetDeadline(Clock::time_point Deadline) { FDeadline = Deadline; }
    void SetStop(const std::atomic<bool>* Stop) { FStop = Stop; }
    // "address:port" of the client.
    QString PeerName() const;

    bool SendAll(const QByteArray& Data) override;
    bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) override;

private:
    int Wait(short Events, Clock::time_point Until) const;

    int FSocket;
    Clock::time_point FDeadline = Clock::time_point::max();
    const std::atomic<bool>* FStop = nullptr;
};
