/*
 * Converts a parameter's bytes to display text and back for the display types INT, IPADDR, UTF,
 * LIST and TIME. Each type is one conversion object, made once in this file. Find picks that
 * object by name, and Create wraps it with the parameter in a new processor, or gives null for an
 * unknown name. ToString reads the bytes through GetData. ToData parses the text, throws
 * EPlainError on text it rejects and hands the new bytes to StoreDisplayBytes. Byte order and some
 * length checks follow the profile of the parameter's environment.
 */
#include "TDisplayProcessor.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBTypeClass.h"
#include "TMBValueType.h"
#include "uUtils.h"

TDisplayProcessor* TDisplayProcessor::Create(const QString& DispType, TMBTypeClass* MB) {
    const TDisplayConversion* conversion = TDisplayConversion::Find(DispType);
    return conversion ? new TDisplayProcessor(MB, *conversion) : nullptr;
}

namespace {

const TDeviceModelProfile& profileOf(const TMBTypeClass& MB) {
    return MB.Env()->Profile();
}

// The number of the first four bytes, the first byte lowest.
quint32 littleEndianNumber(const QByteArray& Bytes) {
    // Fewer than four bytes fill only the low end: bytes 34 12 give 0x1234 (4660). Bytes past the
    // fourth are ignored.
    quint32 n = 0;
    for (qsizetype i = 0; i < Bytes.size() && i < 4; ++i)
        n |= static_cast<quint32>(static_cast<quint8>(Bytes[i])) << (8 * i);
    return n;
}

// Number into Count bytes, the first byte lowest: its 32-bit form in the first four, 0 beyond.
QByteArray littleEndianBytes(quint32 Number, int Count) {
    // For example, 4660 into three bytes gives 34 12 00; into six bytes, the last three stay 0.
    QByteArray bytes(Count, '\0');
    for (int i = 0; i < Count && i < 4; ++i)
        bytes[i] = static_cast<char>((Number >> (8 * i)) & 0xFF);
    return bytes;
}

class TIntConversion : public TDisplayConversion {
public:
    QString ToString(const TMBTypeClass& MB) const override;
    void ToData(TMBTypeClass& MB, const QString& Value) const override;
};

class TIpAddrConversion : public TDisplayConversion {
public:
    QString ToString(const TMBTypeClass& MB) const override;
    void ToData(TMBTypeClass& MB, const QString& Value) const override;
    QString SizeNeeded(int ByteCount) const override;
};

class TListConversion : public TDisplayConversion {
public:
    QString ToString(const TMBTypeClass& MB) const override;
    void ToData(TMBTypeClass& MB, const QString& Value) const override;
};

class TUtfConversion : public TDisplayConversion {
public:
    QString ToString(const TMBTypeClass& MB) const override;
    void ToData(TMBTypeClass& MB, const QString& Value) const override;
};

class TTimeConversion : public TDisplayConversion {
public:
    QString ToString(const TMBTypeClass& MB) const override;
    void ToData(TMBTypeClass& MB, const QString& Value) const override;
    QString SizeNeeded(int ByteCount) const override;
};

const TIntConversion IntConversion;
const TIpAddrConversion IpAddrConversion;
const TListConversion ListConversion;
const TUtfConversion UtfConversion;
const TTimeConversion TimeConversion;

} // namespace

const TDisplayConversion& TDisplayConversion::Int() {
    return IntConversion;
}
const TDisplayConversion& TDisplayConversion::IpAddr() {
    return IpAddrConversion;
}
const TDisplayConversion& TDisplayConversion::List() {
    return ListConversion;
}
const TDisplayConversion& TDisplayConversion::Utf() {
    return UtfConversion;
}
const TDisplayConversion& TDisplayConversion::Time() {
    return TimeConversion;
}

// Names are matched exactly, letter case included.
const TDisplayConversion* TDisplayConversion::Find(const QString& DispType) {
    if (DispType == QLatin1String("INT"))
        return &IntConversion;
    if (DispType == QLatin1String("IPADDR"))
        return &IpAddrConversion;
    if (DispType == QLatin1String("UTF"))
        return &UtfConversion;
    if (DispType == QLatin1String("LIST"))
        return &ListConversion;
    if (DispType == QLatin1String("TIME"))
        return &TimeConversion;
    return nullptr;
}

// INT ------------------------------------------------------------------------------------------

QString TIntConversion::ToString(const TMBTypeClass& MB) const {
    const QByteArray bytes = MB.GetData();
    // In the little-endian form, shorter values are not sign-extended: four FF bytes show -1,
    // while two FF bytes show 65535.
    const quint32 n = profileOf(MB).IntBigEndian ? BytesToNumber(bytes) : littleEndianNumber(bytes);
    return QString::number(static_cast<qint32>(n));
}

void TIntConversion::ToData(TMBTypeClass& MB, const QString& Value) const {
    if (!IsHexText(Value))
        throw EPlainError(QStringLiteral("Invalid Integer string \"%1\"").arg(Value));
    const qint32 n = DescStrToInt(Value);
    const int size = MB.DataLength();
    if (profileOf(MB).IntBigEndian) {
        // The big-endian form stores the number in the parameter's byte count with no range check.
        MB.StoreDisplayBytes(NumberToBytes(static_cast<quint32>(n), size));
        return;
    }
    // The number must fit the parameter: 0 to 2^(8n) - 1, or a negative number down to
    // -2^(8n-1) (stored as its two's complement). A parameter of four bytes or more takes any.
    if (size < 4) {
        // For two bytes, available is 65536, so 65535 and -32768 pass while 65536 and -32769
        // throw. A size of 0 leaves only 0 accepted.
        const qint64 available = qint64(1) << (8 * size);
        if (n >= available || n < -(available / 2))
            throw EPlainError(
                QStringLiteral("Integer Value \"%1\" more then available \"%2\" ").arg(n).arg(available));
    }
    MB.StoreDisplayBytes(littleEndianBytes(static_cast<quint32>(n), size));
}

// IPADDR ---------------------------------------------------------------------------------------

namespace {
QString IpLengthError() {
    return QStringLiteral("Data length not IPADDR type");
}
} // namespace

QString TIpAddrConversion::ToString(const TMBTypeClass& MB) const {
    const QByteArray b = MB.GetData();
    if (b.size() != 4)
        throw EPlainError(IpLengthError());
    return QStringLiteral("%1.%2.%3.%4")
        .arg(static_cast<quint8>(b[0]))
        .arg(static_cast<quint8>(b[1]))
        .arg(static_cast<quint8>(b[2]))
        .arg(static_cast<quint8>(b[3]));
}

// An empty text means the byte count fits; otherwise the text names what the type needs.
QString TIpAddrConversion::SizeNeeded(int ByteCount) const {
    return ByteCount == 4 ? QString() : QStringLiteral("4 bytes");
}

void TIpAddrConversion::ToData(TMBTypeClass& MB, const QString& Value) const {
    const auto addressError = [&Value] {
        return EPlainError(QStringLiteral("Wrong ip address \"%1\"").arg(Value));
    };
    QStringList parts;
    // Splits at the first three dots only. p == from rejects an empty part, as in "10..1.2", and a
    // text with fewer than three dots throws. The fourth part is everything after the third dot.
    qsizetype from = 0;
    for (int k = 0; k < 3; ++k) {
        const qsizetype p = Value.indexOf(u'.', from);
        if (p < 0 || p == from)
            throw addressError();
        parts << Value.mid(from, p - from);
        from = p + 1;
    }
    parts << Value.mid(from);
    QByteArray bytes;
    for (const QString& part : parts) {
        if (!IsIntegerText(part))
            throw addressError();
        // Each converted part keeps only its low eight bits.
        bytes.append(static_cast<char>(DescStrToInt(part) & 0xFF));
    }
    // Without the report the four parts go into the bytes the parameter has (no length check).
    if (profileOf(MB).DisplayWritesReport && MB.DataLength() != 4)
        throw EPlainError(IpLengthError());
    MB.StoreDisplayBytes(bytes);
}

// LIST -----------------------------------------------------------------------------------------

namespace {
// LIST needs a TMBValueType that has defined values; if either is missing, this throws before any
// byte is read or stored.
const TMBValueType& ListOwner(const TMBTypeClass& MB) {
    const auto* v = dynamic_cast<const TMBValueType*>(&MB);
    if (!v)
        throw EPlainError(QStringLiteral("Empty class \"%1\" not \"TMBValueType\"").arg(MB.ClassName()));
    if (!v->IsDefinedList())
        throw EPlainError(QStringLiteral("TMBValueType DefinedList is Empty"));
    return *v;
}
} // namespace

QString TListConversion::ToString(const TMBTypeClass& MB) const {
    const QByteArray b = MB.GetData();
    if (b.isEmpty())
        throw EPlainError(QStringLiteral("Empty Data"));
    const TMBValueType& v = ListOwner(MB);
    // The value is always read little-endian, whatever IntBigEndian says, and is compared with
    // each defined value as an unsigned 32-bit number. When no value matches, the text is empty.
    const quint32 n = littleEndianNumber(b);
    for (const TDefineValue& d : v.DefinedList())
        if (static_cast<quint32>(d.Value) == n)
            return profileOf(MB).ListDisplayTrimmed ? d.Display.trimmed() : d.Display;
    return {};
}

void TListConversion::ToData(TMBTypeClass& MB, const QString& Value) const {
    const TMBValueType& v = ListOwner(MB);
    // The first defined value whose Display equals Value exactly is stored little-endian in the
    // type's ByteSize bytes.
    for (const TDefineValue& d : v.DefinedList()) {
        if (d.Display != Value)
            continue;
        MB.StoreDisplayBytes(littleEndianBytes(static_cast<quint32>(d.Value), v.ByteSize()));
        return;
    }
    throw EPlainError(QStringLiteral("Value \"%1\" not in list").arg(Value));
}

// UTF ------------------------------------------------------------------------------------------

QString TUtfConversion::ToString(const TMBTypeClass& MB) const {
    const QByteArray b = MB.GetData();
    QString text;
    // Bytes are read in pairs as UTF-16 units, first byte lowest. A zero unit ends the text, and
    // an odd last byte is left out: bytes 41 00 42 00 00 00 read "AB".
    for (qsizetype i = 0; i + 1 < b.size(); i += 2) {
        const char16_t unit =
            static_cast<char16_t>(static_cast<quint8>(b[i]) | (static_cast<quint8>(b[i + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

void TUtfConversion::ToData(TMBTypeClass& MB, const QString& Value) const {
    const int size = MB.DataLength();
    // The bytes start zero-filled, so a shorter text ends in zero units. With five bytes, two
    // units fit and the fifth byte stays 0.
    QByteArray bytes(size, '\0');
    // The text's own UTF-16 units; a text longer than the parameter holds is cut.
    for (qsizetype k = 0; k < Value.size() && 2 * k + 1 < size; ++k) {
        const char16_t unit = Value[k].unicode();
        bytes[2 * k] = static_cast<char>(unit & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(unit >> 8);
    }
    MB.StoreDisplayBytes(bytes);
}

// TIME -----------------------------------------------------------------------------------------

namespace {
QString TimeLengthError() {
    return QStringLiteral("Data length less then need for TIME type");
}
} // namespace

QString TTimeConversion::ToString(const TMBTypeClass& MB) const {
    const QByteArray b = MB.GetData();
    if (b.size() < 2)
        throw EPlainError(TimeLengthError());
    // Bytes 7 and 5 show "07:05"; bytes past the second are not shown.
    return QStringLiteral("%1:%2")
        .arg(static_cast<quint8>(b[0]), 2, 10, QLatin1Char('0'))
        .arg(static_cast<quint8>(b[1]), 2, 10, QLatin1Char('0'));
}

// As for IPADDR, an empty text means the byte count is enough.
QString TTimeConversion::SizeNeeded(int ByteCount) const {
    return ByteCount >= 2 ? QString() : QStringLiteral("2 bytes or more");
}

void TTimeConversion::ToData(TMBTypeClass& MB, const QString& Value) const {
    const auto timeError = [&Value] { return EPlainError(QStringLiteral("Wrong Time \"%1\"").arg(Value)); };
    // p < 1 rejects a text without a colon (-1) and one that starts with it (0). Everything after
    // the first colon counts as the minutes.
    const qsizetype p = Value.indexOf(u':');
    if (p < 1)
        throw timeError();
    const QString hours = Value.left(p);
    const QString minutes = Value.mid(p + 1);
    if (!IsIntegerText(hours) || !IsIntegerText(minutes))
        throw timeError();
    QByteArray bytes(2, '\0');
    // Hours and minutes each keep only their low eight bits.
    bytes[0] = static_cast<char>(DescStrToInt(hours) & 0xFF);
    bytes[1] = static_cast<char>(DescStrToInt(minutes) & 0xFF);
    // Without the report the hours and minutes go into the first two bytes and the others stay;
    // a parameter of fewer than two bytes cannot take them.
    if (!profileOf(MB).DisplayWritesReport && MB.DataLength() < 2)
        throw EPlainError(TimeLengthError());
    MB.StoreDisplayBytes(bytes);
}
