/*
 * Implements the two framings. RTU appends and checks a Modbus CRC and reads an answer whose
 * length comes from its byte-count field; the own framing passes requests unchanged and reads
 * exactly the number of bytes the caller expects. CreatePanelFraming picks one by the exchange
 * type name.
 */
#include "TPanelFraming.h"

#include "ModbusCrc.h"

QByteArray TRtuFraming::Frame(const QByteArray& Request) const {
    QByteArray frame = Request;
    AppendModbusCrc(frame);
    return frame;
}

bool TRtuFraming::FrameIntact(const QByteArray& Frame) const {
    return CheckModbusCrc(Frame);
}

TAnswerResult TRtuFraming::ReceiveAnswer(IByteStream& Stream, int /*AnswerSize*/, const TFramingWaits& Waits,
                                         QByteArray& Answer) const {
    Answer.clear();
    // ReceiveExact appends to Answer, so address, function and count end up at positions 0, 1 and
    // 2.
    if (!Stream.ReceiveExact(Answer, 1, Waits.FirstByteMs))
        return TAnswerResult::Incomplete;
    // Panel address: anything but 01 ends the read at once, nothing more is read.
    if (static_cast<unsigned char>(Answer[0]) != 0x01)
        return TAnswerResult::Refused;
    // Function code (not examined), then the data byte count.
    if (!Stream.ReceiveExact(Answer, 1, Waits.NextByteMs) ||
        !Stream.ReceiveExact(Answer, 1, Waits.NextByteMs))
        return TAnswerResult::Incomplete;
    // The third byte counts the data bytes; e.g. 04 makes an answer of 3 + 4 + 2 CRC = 9 bytes.
    const int count = static_cast<unsigned char>(Answer[2]);
    if (!Stream.ReceiveExact(Answer, count, Waits.NextByteMs))
        return TAnswerResult::Incomplete;
    if (!Stream.ReceiveExact(Answer, 1, Waits.NextByteMs) ||
        !Stream.ReceiveExact(Answer, 1, Waits.NextByteMs))
        return TAnswerResult::Incomplete;
    // The CRC is checked over the whole answer, its two trailing bytes included.
    return CheckModbusCrc(Answer) ? TAnswerResult::Accepted : TAnswerResult::Refused;
}

TAnswerResult TTavoFraming::ReceiveAnswer(IByteStream& Stream, int AnswerSize, const TFramingWaits& Waits,
                                          QByteArray& Answer) const {
    Answer.clear();
    // A negative size is refused without reading anything.
    if (AnswerSize < 0)
        return TAnswerResult::Refused;
    // The content is not examined: the answer is complete when AnswerSize bytes arrived.
    return Stream.ReceiveExact(Answer, AnswerSize, Waits.NextByteMs) ? TAnswerResult::Accepted
                                                                     : TAnswerResult::Incomplete;
}

std::unique_ptr<TPanelFraming> CreatePanelFraming(const QString& ExType) {
    // Upper-cased so that "rtu" matches too; any other name gives null.
    const QString t = ExType.toUpper();
    if (t == QLatin1String("RTU"))
        return std::make_unique<TRtuFraming>();
    if (t == QLatin1String("TAVOCFG"))
        return std::make_unique<TTavoFraming>();
    return nullptr;
}
