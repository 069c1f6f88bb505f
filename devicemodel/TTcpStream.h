#pragma once
// One TCP client connection on a POSIX socket: connect with a time-out, send without SIGPIPE,
// receive with bounded waits. Errors are reported by result, never by exception.

#include "IByteStream.h"

#include <QString>

#include <atomic>
#include <chrono>

// Waits for Events (poll flags) on a socket until Deadline; polls in small steps so that Abort,
// when given, is seen. The revents, 0 on time-out or abort, -1 on an error.
int WaitForSocket(int Socket, short Events, std::chrono::steady_clock::time_point Deadline,
                  const std::atomic<bool>* Abort);
// Sends all of Data on a non-blocking socket without SIGPIPE, waiting for room until Deadline
// (or Abort). False when the peer has gone, the send failed or the time ran out.
bool SendAllOnSocket(int Socket, const QByteArray& Data, std::chrono::steady_clock::time_point Deadline,
                     const std::atomic<bool>* Abort);

class TTcpStream : public IByteStream {
public:
    TTcpStream() = default;
    ~TTcpStream() override;
    TTcpStream(const TTcpStream&) = delete;
    TTcpStream& operator=(const TTcpStream&) = delete;

    // Connects to Host:Port (a name or a dotted address; the port as text), waiting at most
    // TimeoutMs. Abort, when given, cuts the wait short once it becomes true.
    bool Connect(const QString& Host, const QString& Port, int TimeoutMs,
                 const std::atomic<bool>* Abort = nullptr);
    // Why the last Connect failed ("Connection refused", "no answer within 500 ms", ...); empty
    // after one that succeeded.
    const QString& ConnectError() const { return FConnectError; }
    // The last Connect failed on this host, for lack of descriptors or memory for a socket: it
    // says nothing of the peer.
    bool ConnectFailedHere() const { return FFailedHere; }
    bool IsConnected() const { return FSocket >= 0; }
    void Close();
    // Every later send and receive ends by this time, whatever its own wait (an exchange's
    // overall deadline), and as soon as Abort becomes true (a stop request).
    void SetDeadline(std::chrono::steady_clock::time_point Deadline) { FDeadline = Deadline; }
    void SetAbort(const std::atomic<bool>* Abort) { FAbort = Abort; }

    bool SendAll(const QByteArray& Data) override;
    bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) override;

private:
    // The earlier of Wait and the overall deadline.
    std::chrono::steady_clock::time_point Until(std::chrono::steady_clock::time_point Wait) const;

    int FSocket = -1;
    QString FConnectError;
    bool FFailedHere = false;
    std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* FAbort = nullptr;
};
