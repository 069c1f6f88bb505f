#pragma once
// The request framing of a panel kind, from the EXCHANGE element of its description: read and
// write command prefixes, address and count widths, answer offset. Turns reads, parameter writes
// and command texts into request bytes, hands them to the panel's transport and cuts the data out
// of the answer. Read-only after construction; usable from any thread.

#include <QByteArray>
#include <QString>

#include "TWriteResult.h"

#include <memory>

#include <pugixml.hpp>

class TByteStream;
class TMBRWClass;
struct TCommandBounds;
class TMBTypeClass;

class TDataLevelExchage {
public:
    // Widest address or count field (hexadecimal digits of a 32-bit number).
    static constexpr int MaxFieldDigits = 8;
    // Largest answer a read may ask for (READ DATAOFFSET included).
    static constexpr int MaxAnswerSize = 1 << 20;

    // CfgNode is the EXCHANGE element. Raises EConvertError for a DATAOFFSET, ADDRLEN or COUNTLEN
    // that is not a number, EWrongAttributeValue for an ADDRLEN or COUNTLEN outside
    // 0..MaxFieldDigits or a READ DATAOFFSET outside 0..MaxAnswerSize.
    explicit TDataLevelExchage(const pugi::xml_node& CfgNode);

    const QString& ExType() const { return FType; }
    const QString& ReadCmd() const { return FReadCmd; }
    const QString& WriteCmd() const { return FWriteCmd; }
    int ReadAddrLen() const { return FReadAddrLen; }
    int WriteAddrLen() const { return FWriteAddrLen; }
    int ReadDataOffset() const { return FReadDataOffset; }
    int WriteDataOffset() const { return FWriteDataOffset; }
    int ReadCntLen() const { return FReadCntLen; }
    int WriteCntLen() const { return FWriteCntLen; }
    // The bytes of the READ and WRITE texts ("$" removed, two digits a byte), made once; empty
    // and not valid when the text is not hexadecimal.
    const QByteArray& ReadPrefix() const { return FReadPrefix; }
    const QByteArray& WritePrefix() const { return FWritePrefix; }
    bool ReadPrefixValid() const { return FReadPrefixValid; }
    bool WritePrefixValid() const { return FWritePrefixValid; }

    // Reads DataLength bytes at BaseAddr; on success mem holds the data, positioned at 0; on
    // failure mem is left as it was. An answer whose data (without the framing's trailer) are
    // shorter than DataLength fails; a read whose answer would exceed MaxAnswerSize is not sent.
    bool ReadData(TMBRWClass* ExTr, int BaseAddr, int DataLength, TByteStream* mem) const;
    // Reads one parameter at its address and length and hands it the answer.
    bool ReadData(TMBRWClass* ExTr, TMBTypeClass* item) const;
    // Writes one parameter's bytes at its address. No answer is read.
    bool WriteData(TMBRWClass* ExTr, TMBTypeClass* item) const;
    // Sends a command text: the write prefix, then the text's hexadecimal digits as bytes; within
    // Bounds when given (TMBRWClass::WriteCommand). Answers the transport's outcome (NoTransport
    // without one).
    TWriteResult CmdWrite(TMBRWClass* ExTr, const QString& data,
                          const TCommandBounds* Bounds = nullptr) const;

    // The request bytes, as sent before the transport adds its framing.
    QByteArray BuildReadRequest(int BaseAddr, int DataLength) const;
    QByteArray BuildWriteRequest(int BaseAddr, const QByteArray& Bytes) const;
    QByteArray BuildCommandRequest(const QString& data) const;

private:
    QString FType;
    QString FReadCmd;
    QString FWriteCmd;
    qint32 FReadAddrLen = 0;
    qint32 FWriteAddrLen = 0;
    qint32 FReadDataOffset = 0;
    qint32 FWriteDataOffset = 0;
    qint32 FReadCntLen = 0;
    qint32 FWriteCntLen = 0;
    QByteArray FReadPrefix;
    QByteArray FWritePrefix;
    bool FReadPrefixValid = false;
    bool FWritePrefixValid = false;
};

// The value of one hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(QChar C);
// Hexadecimal text to bytes: every "$" removed, then two characters a byte (an odd last character
// forms a byte alone), each piece converted as hexadecimal and its low 8 bits kept. Blanks are
// not skipped. Raises EConvertError for a piece that is not hexadecimal.
QByteArray HexTextToBytes(const QString& Text);
// Number as upper-case hexadecimal with at least Width digits (negative: eight-digit two's
// complement), turned into bytes by HexTextToBytes.
QByteArray NumberFieldBytes(qint32 Number, int Width);
