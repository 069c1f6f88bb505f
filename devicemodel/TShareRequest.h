#pragma once
// The answering side of the panel protocol, as the sharing server speaks it on a share port: a
// workstation sends the server exactly the request it would send the panel, one request per
// connection, in the panel's framing. A request is read by the lengths the EXCHANGE element
// gives (command prefix, then the address and count fields of the command it names, then the
// framing's trailer), parsed, handed to a handler that builds the reply, and the reply is framed
// and sent back.

#include <QByteArray>
#include <QString>

#include <functional>

class IByteStream;
class TDataLevelExchage;
class TPanelFraming;

// Bounds of one request. The connection's stream bounds the whole of it by a deadline of its own.
struct TShareLimits {
    int FirstByteWaitMs = 1000; // for the request's first byte
    int NextByteWaitMs = 1000;  // for every later arrival
    int MaxRequestBytes = 256;  // a request the widths make longer is refused unread
};

struct TShareRequest {
    enum TKind { None, Read, Write, Other };
    TKind Kind = None;     // None: nothing arrived
    qint32 Address = 0;    // big-endian address field (low 32 bits)
    qint32 Count = 0;      // big-endian count field (low 32 bits)
    bool Complete = false; // every byte the widths give arrived
    bool Intact = false;   // RTU: its CRC is right; own framing: complete
    QByteArray Raw;        // bytes as received, trailer included
    int TrailerSize = 0;   // bytes of Raw that are the framing's trailer

    // The request without the framing's trailer.
    QByteArray Body() const { return Raw.left(Raw.size() - TrailerSize); }
};

// Reads one request from Client. The command is told by comparing the received bytes with the
// bytes of the READ text, then of the WRITE text ("$" removed, two digits a byte); a request that
// names neither is Other and nothing more is read. Problem receives why a request that arrived
// is not usable (empty when it is, or when nothing arrived).
TShareRequest ReadShareRequest(IByteStream& Client, const TDataLevelExchage& Exchange,
                               const TPanelFraming& Framing, const TShareLimits& Limits, QString* Problem);

// Builds the reply to a request into Reply (unframed); false when nothing is to be sent, with the
// reason in Problem when the request deserves a log line.
using TShareHandler = std::function<bool(const TShareRequest& Request, QByteArray& Reply, QString& Problem)>;

struct TShareOutcome {
    bool Arrived = false; // a request (at least one byte) came in
    bool Replied = false;
    QString Problem; // why it got no reply, when that is worth a log line
};

// Serves one request: reads it, hands it to Handler when it is complete and names a command,
// frames the reply and sends it.
TShareOutcome ServeShareRequest(IByteStream& Client, const TDataLevelExchage& Exchange,
                                const TPanelFraming& Framing, const TShareLimits& Limits,
                                const TShareHandler& Handler);

// One block of a read reply: 01 03, the data length mod 256, the data.
QByteArray ReadReplyBlock(const QByteArray& Data);
