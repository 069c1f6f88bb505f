#pragma once
// The two panel framings as bytes over any stream, apart from connections and locks:
// "RTU" (Modbus RTU frames with CRC-16/MODBUS) and "TAVOCFG" (the panel's own framing: requests
// as built, answers of a length known in advance, no checksum). The transports use the client
// side; the sharing server's answering side frames its replies with Frame() as well.

#include "IByteStream.h"

#include <QByteArray>
#include <QString>

#include <memory>

// How receiving an answer ended: complete and valid, complete but refused (wrong first byte,
// wrong CRC), or cut short (a wait ran out, the connection closed or failed).
enum class TAnswerResult { Accepted, Refused, Incomplete };

// Longest waits of an answer, in milliseconds.
struct TFramingWaits {
    int FirstByteMs = 5000; // RTU: the first answer byte
    int NextByteMs = 1500;  // RTU: every later wait; own framing: every wait
};

// Longest time one exchange may take from its request to the end of its answer, whatever the
// single waits: the first wait and two more (a panel that drips its answer one byte inside each
// wait would otherwise hold the transport for minutes).
inline int ExchangeDeadlineMs(const TFramingWaits& Waits) {
    return Waits.FirstByteMs + 2 * Waits.NextByteMs;
}

class TPanelFraming {
public:
    virtual ~TPanelFraming() = default;
    // The bytes that go on the wire for a request (or a reply) built by the request framing.
    virtual QByteArray Frame(const QByteArray& Request) const = 0;
    // Receives one answer into Answer (emptied first). AnswerSize is the length the own framing
    // waits for; the RTU framing takes the length from the answer. On failure Answer keeps what
    // had arrived.
    virtual TAnswerResult ReceiveAnswer(IByteStream& Stream, int AnswerSize, const TFramingWaits& Waits,
                                        QByteArray& Answer) const = 0;
    // Bytes at the end of a valid answer that are not data (the RTU CRC); a request carries the
    // same trailer.
    virtual int AnswerTrailerSize() const = 0;
    // Whether a whole received frame (a request, trailer included) is intact: its CRC is right
    // (RTU); always true without a checksum.
    virtual bool FrameIntact(const QByteArray& Frame) const = 0;
    virtual QString Name() const = 0;
};

class TRtuFraming : public TPanelFraming {
public:
    QByteArray Frame(const QByteArray& Request) const override;
    TAnswerResult ReceiveAnswer(IByteStream& Stream, int AnswerSize, const TFramingWaits& Waits,
                                QByteArray& Answer) const override;
    int AnswerTrailerSize() const override { return 2; }
    bool FrameIntact(const QByteArray& Frame) const override;
    QString Name() const override { return QStringLiteral("RTU"); }
};

class TTavoFraming : public TPanelFraming {
public:
    QByteArray Frame(const QByteArray& Request) const override { return Request; }
    TAnswerResult ReceiveAnswer(IByteStream& Stream, int AnswerSize, const TFramingWaits& Waits,
                                QByteArray& Answer) const override;
    int AnswerTrailerSize() const override { return 0; }
    bool FrameIntact(const QByteArray&) const override { return true; }
    QString Name() const override { return QStringLiteral("TAVOCFG"); }
};

// The framing named by an EXCHANGE TYPE ("RTU" or "TAVOCFG", any letter case); none for others.
std::unique_ptr<TPanelFraming> CreatePanelFraming(const QString& ExType);
