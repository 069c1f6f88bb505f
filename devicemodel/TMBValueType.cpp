/*
 * Builds and runs a VALUE parameter. The constructor checks the base type, and the first parameter
 * of a definition reads the shared settings into the shared record, which later parameters of that
 * definition reuse: byte size, mask and prefix/suffix as the profile allows, and the defined
 * values. Bytes read from a packet go through SetData, which masks them, stores them under the
 * model's bytes lock and reports through NotifyValue when they changed or a report is asked for
 * every scan. NotifyValue reports either the display text with prefix and suffix, or each defined
 * value whose number matches the bytes. SetValue turns a defined name back into bytes.
 */
#include "TMBValueType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TDisplayProcessor.h"
#include "TReportBatch.h"
#include "uUtils.h"

#include <exception>
#include <vector>

namespace {
QString LengthError() {
    return QStringLiteral("Value length less then needed");
}

// A missing or blank CONFIRMATION counts as true; otherwise only "TRUE" in any letter case does,
// so "no" or "1" give false.
bool ConfirmationOf(const pugi::xml_node& Node) {
    if (!HasAttr(Node, "CONFIRMATION"))
        return true;
    const QString text = Attr(Node, "CONFIRMATION");
    if (text.trimmed().isEmpty())
        return true;
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}
} // namespace

// Throws when the attribute is missing or the number lies outside 0..MaxByteSize, e.g. 4097.
int ReadByteSize(const pugi::xml_node& CfgNode, const QString& TypeName) {
    if (!HasAttr(CfgNode, "BYTESIZE"))
        throw EMissingAttribute(QStringLiteral("BYTESIZE"));
    const qint32 size = DescStrToInt(Attr(CfgNode, "BYTESIZE"));
    // A type of no bytes loads: it holds nothing and never reports.
    if (size < 0 || size > TMBValueType::MaxByteSize)
        throw EWrongAttributeValue(QStringLiteral("%1.BYTESIZE = %2 (0..%3)")
                                       .arg(TypeName)
                                       .arg(size)
                                       .arg(TMBValueType::MaxByteSize));
    return size;
}

TDefineValue ReadDefineValue(const pugi::xml_node& Node, const QString& ValueType) {
    TDefineValue v;
    // The element text is the number, NAME the display text and TYPE the state.
    v.Value = DescStrToInt(NodeText(Node));
    v.Display = InternText(Node.attribute("NAME").value());
    v.State = InternText(Node.attribute("TYPE").value());
    // An element without TYPE, or with an empty one, gets the state NONE.
    if (v.State.isEmpty())
        v.State = InternText("NONE");
    v.NeedConfirmation = ConfirmationOf(Node);
    v.ValueType = ValueType;
    return v;
}

TMBValueType::TMBValueType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    // Only a definition of base type bttValue may build this class; others throw with the class
    // name.
    if (FType != bttValue)
        throw EWrongBaseType(ClassName());
    TTypeShared& def = *FShared;
    if (!def.Ready) {
        // The first parameter of this definition reads it; the others share what it read.
        const int size = ReadByteSize(CfgNode, def.TypeName);
        // The display processor returns a non-empty reason when it cannot show this many bytes; an
        // empty reason accepts the size.
        if (def.Display) {
            const QString needed = def.Display->SizeNeeded(size);
            if (!needed.isEmpty())
                throw EWrongAttributeValue(
                    QStringLiteral("Parameter %1: %2.BYTESIZE = %3 cannot be shown as %4 (%5)")
                        .arg(AName, def.TypeName)
                        .arg(size)
                        .arg(def.DispText, needed));
        }
        const TDeviceModelProfile& profile = FEnv()->Profile();
        // Mask, prefix and suffix are read only when the profile allows them.
        if (profile.ValueMask && HasAttr(CfgNode, "MASK"))
            def.Mask = InternText(CfgNode.attribute("MASK").value());
        if (profile.ValuePrefixSuffix) {
            def.Suffix = InternText(CfgNode.attribute("SUFFIX").value());
            def.Prefix = InternText(CfgNode.attribute("PREFIX").value());
        }
        TDefines defines;
        // Every element child becomes a defined value, in document order; text and comment nodes
        // are skipped.
        for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                defines.append(ReadDefineValue(c, def.TypeText));
        def.Defines = std::move(defines);
        def.ByteSize = size;
        // Ready is set last, so a throw above leaves it false and the next parameter of this
        // definition reads the definition again.
        def.Ready = true;
    }
    // Cleared: the first read counts as a change. Nobody else sees the bytes yet.
    AllocateBytes(def.ByteSize, '\xFF');
}

int TMBValueType::DataLength() const {
    return ByteCount();
}

quint32 TMBValueType::MaskNumber() const {
    return static_cast<quint32>(DescStrToInt(FShared->Mask));
}

void TMBValueType::SetDataInPacket(TByteStream& buff) {
    buff.Write(BytesCopy());
}

void TMBValueType::GetDataFromPacket(TByteStream& buff) {
    // A short packet either stores nothing, as the profile asks, or is padded with zero bytes;
    // e.g. AB CD for a 4-byte type becomes AB CD 00 00.
    QByteArray bytes = buff.Read(FShared->ByteSize);
    if (bytes.size() < FShared->ByteSize) {
        if (FEnv()->Profile().ShortPacketStoresNothing)
            return;
        bytes.append(QByteArray(FShared->ByteSize - bytes.size(), '\0'));
    }
    SetData(bytes);
}

void TMBValueType::SetData(const QByteArray& Values) {
    // Fewer than ByteSize bytes throw; only the first ByteCount bytes are stored.
    if (Values.size() < FShared->ByteSize)
        throw EPlainError(LengthError());
    QByteArray work = Values;
    // With a mask, the bytes are read as one number, ANDed with the mask number and written back
    // at the same length.
    if (!FShared->Mask.isEmpty())
        work = NumberToBytes(BytesToNumber(work) & MaskNumber(), static_cast<int>(work.size()));
    bool changed;
    {
        // NotifyValue and Clear take the same lock on these bytes.
        std::lock_guard<std::mutex> lock(FEnv()->BytesLock(this));
        changed = FBytes.Store(ByteCount(), work.constData());
    }
    // A report needs a non-empty type, a changed byte or NotifyEachScan, and no active
    // TRemakeScope.
    if (FShared->ByteSize > 0 && (changed || FNotifyEachScan) && !TRemakeScope::Active())
        NotifyValue();
}

void TMBValueType::Clear() {
    std::lock_guard<std::mutex> lock(FEnv()->BytesLock(this));
    // Filled with FF as in the constructor, so the next read that differs counts as a change.
    FBytes.Fill(ByteCount(), '\xFF');
}

QString TMBValueType::GetItemName(int Index) const {
    // An index outside the defined values gives an empty name.
    if (Index < 0 || Index >= FShared->Defines.size())
        return {};
    return FShared->Defines.at(Index).Display;
}

void TMBValueType::NotifyValue() {
    // Nothing is reported for a type without bytes or a parameter without a handler.
    if (ByteCount() == 0 || !OnNotify().Assigned())
        return;
    if (FShared->Defines.isEmpty()) {
        // Errors of the display conversion go to the caller.
        DoNotify(Name(), FShared->Prefix + GetValue() + FShared->Suffix, FEnv()->Profile().PlainValueState,
                 false, QStringLiteral("VALUE"));
        return;
    }
    // A handler's error ends this parameter's reports and is logged, also when the reports are
    // handed to the main thread with the rest of their exchange.
    const TReportBatch::TLoggedGroup logged;
    try {
        quint32 n = 0;
        {
            std::lock_guard<std::mutex> lock(FEnv()->BytesLock(this));
            const char* bytes = FBytes.Data(ByteCount());
            // Big-endian into 32 bits: with more than four bytes only the last four remain, e.g.
            // 01 02 03 04 05 gives 0x02030405.
            for (int i = 0; i < ByteCount(); ++i)
                n = (n << 8) | static_cast<quint8>(bytes[i]);
        }
        if (!FShared->Mask.isEmpty())
            n &= MaskNumber();
        // Every defined value equal to the number is reported, so equal values report more than
        // once; a negative value never matches.
        for (const TDefineValue& d : FShared->Defines)
            if (d.Value >= 0 && static_cast<quint32>(d.Value) == n)
                DoNotify(Name(), d.Display, d.State, d.NeedConfirmation, d.ValueType);
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(e.what()));
    }
}

void TMBValueType::SetValue(const QString& Value) {
    // Without defined values, or without the profile's TypedSetValue, the base class sets the
    // value.
    if (FShared->Defines.isEmpty() || !FEnv()->Profile().TypedSetValue) {
        TMBTypeClass::SetValue(Value);
        return;
    }
    for (const TDefineValue& d : FShared->Defines) {
        // Names are compared ignoring case and the first match wins; an unknown name changes
        // nothing.
        if (d.Display.compare(Value, Qt::CaseInsensitive) != 0)
            continue;
        quint32 number = static_cast<quint32>(d.Value);
        if (!FShared->Mask.isEmpty()) {
            const quint32 mask = MaskNumber();
            number = (BytesToNumber(BytesCopy()) & ~mask) | (number & mask);
        }
        // Going through SetData, the bytes are masked, stored under the lock and reported as bytes
        // read from a packet are.
        SetData(NumberToBytes(number, FShared->ByteSize));
        return;
    }
}
