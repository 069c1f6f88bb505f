#pragma once
// One TCP client connection on a POSIX socket: connect with a time-out, send without SIGPIPE,
// receive with bounded waits. Errors are reported by result, never by exception.

#include "IByteStream.h"

#include <QString>

#include <atomic>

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
    bool IsConnected() const { return FSocket >= 0; }
    void Close();
    // Waits for answer bytes end early (as a time-out) once *Abort becomes true; none: never.
    void SetReceiveAbort(const std::atomic<bool>* Abort) { FReceiveAbort = Abort; }

    bool SendAll(const QByteArray& Data) override;
    bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) override;

private:
    int FSocket = -1;
    const std::atomic<bool>* FReceiveAbort = nullptr;
};
