#pragma once
// A connected byte stream as the framings see it: send everything, receive with bounded waits.
// Implemented over a TCP socket by TTcpStream; tests may use a fake stream.

#include <QByteArray>

class IByteStream {
public:
    virtual ~IByteStream() = default;
    // Sends all of Data. False when the peer has gone or the send failed.
    virtual bool SendAll(const QByteArray& Data) = 0;
    // Appends up to Count bytes to Into, waiting at most WaitMs for each arrival of more bytes.
    // Never reads beyond Count. True when all Count bytes arrived; false on a wait that ran out,
    // a closed connection or an error (the bytes received so far stay in Into).
    virtual bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) = 0;
};
