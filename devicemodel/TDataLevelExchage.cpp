/*
 * Reads the EXCHANGE element once into command texts, field widths and a read offset. Each request
 * is then built as command bytes followed by fixed-width hexadecimal address and count fields.
 * Reads pass those bytes to TMBRWClass, check that the answer holds enough data and cut it out
 * after the offset. Parameter reads and writes take their address, length and bytes from
 * TMBTypeClass.
 */
#include "TDataLevelExchage.h"
#include "XmlElements.h"

#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBRWClass.h"
#include "TMBTypeClass.h"

namespace {

// The bytes of a command text; empty and false when it is not hexadecimal.
bool prefixBytes(const QString& Text, QByteArray& Bytes);

// A null node or an absent attribute gives 0; a present value that is not a number, such as
// ADDRLEN="abc", raises through DescStrToInt.
qint32 optionalNumber(const pugi::xml_node& Node, const char* Name) {
    if (!Node || !HasAttr(Node, Name))
        return 0;
    return DescStrToInt(Attr(Node, Name));
}

// The same, refused outside Low..High with the element and attribute named.
qint32 boundedNumber(const pugi::xml_node& Node, const char* Name, qint32 Low, qint32 High) {
    const qint32 value = optionalNumber(Node, Name);
    if (value < Low || value > High)
        throw EWrongAttributeValue(QStringLiteral("EXCHANGE.%1.%2 = %3 (%4..%5)")
                                       .arg(NodeName(Node), QString::fromLatin1(Name))
                                       .arg(value)
                                       .arg(Low)
                                       .arg(High));
    return value;
}

} // namespace

int HexDigitValue(QChar C) {
    const ushort u = C.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QByteArray HexTextToBytes(const QString& Text) {
    QString t = Text;
    t.remove(u'$');
    QByteArray bytes;
    bytes.reserve((t.size() + 1) / 2);
    // After the "$" signs are removed the text is read two characters a byte: "$0A1" becomes
    // "0A1", read as "0A" and then the lone "1", giving bytes 0x0A and 0x01.
    for (qsizetype i = 0; i < t.size(); i += 2) {
        const qsizetype n = (i + 1 < t.size()) ? 2 : 1;
        int value = 0;
        for (qsizetype k = 0; k < n; ++k) {
            const int d = HexDigitValue(t[i + k]);
            if (d < 0)
                RaiseConvertError(QStringLiteral("$") + t.mid(i, n));
            value = value * 16 + d;
        }
        bytes.append(static_cast<char>(value & 0xFF));
    }
    return bytes;
}

namespace {
// An EPlainError raised while converting is turned into false with Bytes emptied, so the
// constructor marks the text as invalid instead of failing on it.
bool prefixBytes(const QString& Text, QByteArray& Bytes) {
    try {
        Bytes = HexTextToBytes(Text);
        return true;
    } catch (const EPlainError&) {
        Bytes.clear();
        return false;
    }
}
} // namespace

QByteArray NumberFieldBytes(qint32 Number, int Width) {
    // Width pads but never cuts. 0x100 at width 4 gives "0100", bytes 0x01 0x00; 0x1F at width 3
    // gives "01F", bytes 0x01 and 0x0F; 0 at width 0 gives one byte 0x00.
    QString digits = QString::number(static_cast<quint32>(Number), 16).toUpper();
    if (Width > digits.size())
        digits = QString(Width - digits.size(), u'0') + digits;
    return HexTextToBytes(digits);
}

TDataLevelExchage::TDataLevelExchage(const pugi::xml_node& CfgNode) {
    FType = Attr(CfgNode, "TYPE");
    const pugi::xml_node read = TavoXml::FirstElementChild(CfgNode, "READ");
    const pugi::xml_node write = TavoXml::FirstElementChild(CfgNode, "WRITE");
    FReadCmd = read ? NodeText(read) : QString();
    FWriteCmd = write ? NodeText(write) : QString();
    // Address and count fields carry 32-bit numbers: more digits would only pad them with zeros.
    FReadAddrLen = boundedNumber(read, "ADDRLEN", 0, MaxFieldDigits);
    FWriteAddrLen = boundedNumber(write, "ADDRLEN", 0, MaxFieldDigits);
    FReadDataOffset = boundedNumber(read, "DATAOFFSET", 0, MaxAnswerSize);
    FWriteDataOffset = optionalNumber(write, "DATAOFFSET"); // kept; it changes nothing
    FReadCntLen = boundedNumber(read, "COUNTLEN", 0, MaxFieldDigits);
    FWriteCntLen = boundedNumber(write, "COUNTLEN", 0, MaxFieldDigits);
    // Each prefix is converted once here; a text that is not hexadecimal only clears its flag.
    FReadPrefixValid = prefixBytes(FReadCmd, FReadPrefix);
    FWritePrefixValid = prefixBytes(FWriteCmd, FWritePrefix);
}

QByteArray TDataLevelExchage::BuildReadRequest(int BaseAddr, int DataLength) const {
    // The command text is converted anew on every request, so a READ text that is not hexadecimal
    // raises here. READ "$52", ADDRLEN 4, COUNTLEN 2, BaseAddr 0x100 and DataLength 16 give 52 01
    // 00 10.
    return HexTextToBytes(FReadCmd) + NumberFieldBytes(BaseAddr, FReadAddrLen) +
           NumberFieldBytes(DataLength, FReadCntLen);
}

QByteArray TDataLevelExchage::BuildWriteRequest(int BaseAddr, const QByteArray& Bytes) const {
    return HexTextToBytes(FWriteCmd) + NumberFieldBytes(BaseAddr, FWriteAddrLen) +
           NumberFieldBytes(static_cast<qint32>(Bytes.size()), FWriteCntLen) + Bytes;
}

QByteArray TDataLevelExchage::BuildCommandRequest(const QString& data) const {
    // No address or count fields are added: WRITE "$57" with data "$0102" gives 57 01 02.
    return HexTextToBytes(FWriteCmd) + HexTextToBytes(data);
}

bool TDataLevelExchage::ReadData(TMBRWClass* ExTr, int BaseAddr, int DataLength, TByteStream* mem) const {
    if (!ExTr || !mem)
        return false;
    // No answer may be larger than the bound: such a read is never sent.
    const qint64 answerSize = static_cast<qint64>(DataLength) + FReadDataOffset;
    // The sum is taken in 64 bits, so DataLength plus the offset cannot wrap. DataLength 16 with
    // offset 3 asks the transport for 19 bytes.
    if (DataLength < 0 || answerSize > MaxAnswerSize)
        return false;
    QByteArray exchange = BuildReadRequest(BaseAddr, DataLength);
    if (!ExTr->ReadData(exchange, static_cast<int>(answerSize)))
        return false;
    // The data must be all there: the framing's own trailing bytes never count as data.
    const qsizetype dataBytes = exchange.size() - ExTr->Framing().AnswerTrailerSize() - FReadDataOffset;
    // A 23-byte answer with a 2-byte trailer and offset 3 leaves 18 data bytes, enough for 16.
    if (dataBytes < DataLength)
        return false;
    mem->Clear();
    // mem gets every byte after the offset, the trailer included; when the answer is no longer
    // than the offset, mem stays empty.
    if (exchange.size() > FReadDataOffset)
        mem->SetData(exchange.mid(FReadDataOffset));
    mem->Rewind();
    return true;
}

bool TDataLevelExchage::ReadData(TMBRWClass* ExTr, TMBTypeClass* item) const {
    if (!ExTr || !item)
        return false;
    TByteStream answer;
    if (!ReadData(ExTr, item->BaseAddr(), item->DataLength(), &answer))
        return false;
    answer.Rewind();
    item->GetDataFromPacket(answer);
    return true;
}

bool TDataLevelExchage::WriteData(TMBRWClass* ExTr, TMBTypeClass* item) const {
    if (!ExTr || !item)
        return false;
    QByteArray request = BuildWriteRequest(item->BaseAddr(), item->GetData());
    // Any outcome other than Sent counts as failure.
    return ExTr->WriteData(request) == TWriteResult::Sent;
}

TWriteResult TDataLevelExchage::CmdWrite(TMBRWClass* ExTr, const QString& data,
                                         const TCommandBounds* Bounds) const {
    if (!ExTr)
        return TWriteResult::NoTransport;
    QByteArray request = BuildCommandRequest(data);
    // With Bounds the request goes through WriteCommand; without them it goes through the same
    // WriteData as a parameter write.
    return Bounds ? ExTr->WriteCommand(request, *Bounds) : ExTr->WriteData(request);
}
