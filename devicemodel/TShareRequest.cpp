/*
 * Serves one request of a client sharing a panel. ReadShareRequest recognises it by the read or
 * write command prefix of the exchange description, receives the address and count fields and the
 * framing's trailer, and decodes them; problems come back as text, not exceptions.
 * ServeShareRequest hands a complete request to the handler and sends its reply framed.
 * ReadReplyBlock builds the block of a read reply.
 */
#include "TShareRequest.h"

#include "IByteStream.h"
#include "TDataLevelExchage.h"
#include "TPanelFraming.h"

namespace {

// A big-endian field of Size bytes at Offset, kept to its low 32 bits.
qint32 field(const QByteArray& Raw, qsizetype Offset, int Size) {
    // Bytes 00 01 02 03 give 0x00010203; a size of 0 gives 0, and more than four bytes keep only
    // the last four.
    quint32 value = 0;
    for (int i = 0; i < Size; ++i)
        value = (value << 8) | static_cast<quint8>(Raw.at(Offset + i));
    return static_cast<qint32>(value);
}

QString hexBytes(const QByteArray& Bytes) {
    // At most 16 bytes are shown, followed by "..." when more arrived.
    return QString::fromLatin1(Bytes.left(16).toHex(' ').toUpper()) +
           (Bytes.size() > 16 ? QStringLiteral(" ...") : QString());
}

} // namespace

TShareRequest ReadShareRequest(IByteStream& Client, const TDataLevelExchage& Exchange,
                               const TPanelFraming& Framing, const TShareLimits& Limits, QString* Problem) {
    TShareRequest r;
    if (Problem)
        Problem->clear();
    // Returns the request as far as it was read, so Kind and Raw still tell what arrived.
    const auto fail = [&](const QString& Text) {
        if (Problem)
            *Problem = Text;
        return r;
    };
    const QByteArray& read = Exchange.ReadPrefix();
    const QByteArray& write = Exchange.WritePrefix();
    const bool readOk = Exchange.ReadPrefixValid();
    const bool writeOk = Exchange.WritePrefixValid();
    // The first bytes: as many as the shorter command prefix has (at least one), so that a
    // request that arrives in one piece is taken in one receive.
    qsizetype first = 1;
    // Prefixes of 3 and 2 bytes ask for 2 first; with no valid prefix, one byte.
    if (readOk && writeOk)
        first = qMax<qsizetype>(1, qMin(read.size(), write.size()));
    else if (readOk || writeOk)
        first = qMax<qsizetype>(1, readOk ? read.size() : write.size());
    first = qMin<qsizetype>(first, Limits.MaxRequestBytes);
    Client.ReceiveExact(r.Raw, static_cast<int>(first), Limits.FirstByteWaitMs);
    if (r.Raw.isEmpty())
        return r; // a connection test, or a client that sent nothing in time
    // Asks only for the missing bytes and tells whether Total were reached; bytes beyond Total
    // stay in Raw.
    const auto receiveUpTo = [&](qsizetype Total) {
        if (r.Raw.size() < Total)
            Client.ReceiveExact(r.Raw, static_cast<int>(Total - r.Raw.size()), Limits.NextByteWaitMs);
        return r.Raw.size() >= Total;
    };

    int addrBytes = 0;
    int countBytes = 0;
    qsizetype prefix = 0;
    // The read prefix is tried first; bytes the read check already pulled in are reused by the
    // write check. The description's lengths are halved, so an address length of 4 gives a 2-byte
    // address.
    if (readOk && read.size() <= Limits.MaxRequestBytes && receiveUpTo(read.size()) &&
        r.Raw.startsWith(read)) {
        r.Kind = TShareRequest::Read;
        prefix = read.size();
        addrBytes = Exchange.ReadAddrLen() / 2;
        countBytes = Exchange.ReadCntLen() / 2;
    } else if (writeOk && write.size() <= Limits.MaxRequestBytes && receiveUpTo(write.size()) &&
               r.Raw.startsWith(write)) {
        r.Kind = TShareRequest::Write;
        prefix = write.size();
        addrBytes = Exchange.WriteAddrLen() / 2;
        countBytes = Exchange.WriteCntLen() / 2;
    } else {
        // Also reached when a prefix is longer than MaxRequestBytes or its bytes stopped coming.
        r.Kind = TShareRequest::Other;
        return fail(QStringLiteral("unknown command bytes %1").arg(hexBytes(r.Raw)));
    }
    r.TrailerSize = Framing.AnswerTrailerSize();
    // E.g. a 2-byte prefix, 2 address, 2 count and the 2 RTU CRC bytes give 8; negative widths
    // count as 0.
    const qint64 total =
        static_cast<qint64>(prefix) + qMax(addrBytes, 0) + qMax(countBytes, 0) + r.TrailerSize;
    if (total > Limits.MaxRequestBytes)
        return fail(QStringLiteral("the description's widths make a request of %1 bytes, more than %2")
                        .arg(total)
                        .arg(Limits.MaxRequestBytes));
    r.Complete = receiveUpTo(total);
    if (!r.Complete)
        return fail(QStringLiteral("incomplete request (%1 of %2 bytes): %3")
                        .arg(r.Raw.size())
                        .arg(total)
                        .arg(hexBytes(r.Raw)));
    // Bytes after the request are dropped before the fields are decoded and the frame is checked.
    r.Raw.truncate(total);
    r.Address = field(r.Raw, prefix, qMax(addrBytes, 0));
    r.Count = field(r.Raw, prefix + qMax(addrBytes, 0), qMax(countBytes, 0));
    // A broken CRC is recorded here, not refused; the request still counts as complete.
    r.Intact = Framing.FrameIntact(r.Raw);
    return r;
}

TShareOutcome ServeShareRequest(IByteStream& Client, const TDataLevelExchage& Exchange,
                                const TPanelFraming& Framing, const TShareLimits& Limits,
                                const TShareHandler& Handler) {
    TShareOutcome outcome;
    const TShareRequest request = ReadShareRequest(Client, Exchange, Framing, Limits, &outcome.Problem);
    // Any received byte sets a Kind, so Arrived tells a silent client from a bad request.
    outcome.Arrived = request.Kind != TShareRequest::None;
    // An incomplete request, or a missing handler, gets no reply.
    if (!request.Complete || !Handler)
        return outcome;
    QByteArray reply;
    // When the handler declines, nothing is sent and Problem keeps what the handler wrote.
    if (!Handler(request, reply, outcome.Problem))
        return outcome;
    outcome.Replied = Client.SendAll(Framing.Frame(reply));
    if (!outcome.Replied)
        outcome.Problem = QStringLiteral("the reply could not be sent");
    return outcome;
}

QByteArray ReadReplyBlock(const QByteArray& Data) {
    QByteArray block;
    block.reserve(3 + Data.size());
    // Address 01, function 03, then the low byte of the data size, e.g. 01 03 04 and four data
    // bytes.
    block.append('\x01').append('\x03').append(static_cast<char>(Data.size() & 0xFF));
    return block.append(Data);
}
