#include "TMBValueType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "uUtils.h"

#include <exception>
#include <vector>

namespace {
QString LengthError() {
    return QStringLiteral("Value length less then needed");
}

bool ConfirmationOf(const pugi::xml_node& Node) {
    if (!HasAttr(Node, "CONFIRMATION"))
        return true;
    const QString text = Attr(Node, "CONFIRMATION");
    if (text.trimmed().isEmpty())
        return true;
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}
} // namespace

TDefineValue ReadDefineValue(const pugi::xml_node& Node, const QString& ValueType) {
    TDefineValue v;
    v.Value = DescStrToInt(NodeText(Node));
    v.Display = Attr(Node, "NAME");
    v.State = Attr(Node, "TYPE");
    if (v.State.isEmpty())
        v.State = QStringLiteral("NONE");
    v.NeedConfirmation = ConfirmationOf(Node);
    v.ValueType = ValueType;
    return v;
}

TMBValueType::TMBValueType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env)) {
    if (FType != bttValue)
        throw EWrongBaseType(ClassName());
    if (!HasAttr(CfgNode, "BYTESIZE"))
        throw EMissingAttribute(QStringLiteral("BYTESIZE"));
    const qint32 size = DescStrToInt(Attr(CfgNode, "BYTESIZE"));
    if (size < 1 || size > MaxByteSize)
        throw EWrongAttributeValue(
            QStringLiteral("%1.BYTESIZE = %2 (1..%3)").arg(FTypeName).arg(size).arg(MaxByteSize));
    FByteSize = size;
    if (HasAttr(CfgNode, "DISPTYPE"))
        FDispType = Attr(CfgNode, "DISPTYPE");
    const TDeviceModelProfile& profile = FEnv->Profile();
    if (profile.ValueMask && HasAttr(CfgNode, "MASK"))
        FMask = Attr(CfgNode, "MASK");
    if (profile.ValuePrefixSuffix) {
        FSuffix = Attr(CfgNode, "SUFFIX");
        FPrefix = Attr(CfgNode, "PREFIX");
    }
    FValueType = Attr(CfgNode, "TYPE");
    FBytes = QByteArray(FByteSize, '\0');
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            FDefinedList.append(ReadDefineValue(c, FValueType));
    Clear();
}

quint32 TMBValueType::MaskNumber() const {
    return static_cast<quint32>(DescStrToInt(FMask));
}

void TMBValueType::SetDataInPacket(TByteStream& buff) {
    buff.Write(BytesCopy());
}

void TMBValueType::GetDataFromPacket(TByteStream& buff) {
    QByteArray bytes = buff.Read(FByteSize);
    if (bytes.size() < FByteSize) {
        if (FEnv->Profile().ShortPacketStoresNothing)
            return;
        bytes.append(QByteArray(FByteSize - bytes.size(), '\0'));
    }
    SetData(bytes);
}

void TMBValueType::SetData(const QByteArray& Values) {
    if (Values.size() < FByteSize)
        throw EPlainError(LengthError());
    QByteArray work = Values;
    if (!FMask.isEmpty())
        work = NumberToBytes(BytesToNumber(work) & MaskNumber(), static_cast<int>(work.size()));
    bool changed;
    {
        std::lock_guard<std::mutex> lock(FBytesLock);
        const QByteArray stored = work.left(FByteSize);
        changed = stored != FBytes;
        FBytes = stored;
    }
    if (FByteSize > 0 && (changed || FNotifyEachScan))
        NotifyValue();
}

void TMBValueType::Clear() {
    std::lock_guard<std::mutex> lock(FBytesLock);
    FBytes.fill('\xFF');
}

QString TMBValueType::GetItemName(int Index) const {
    if (Index < 0 || Index >= FDefinedList.size())
        return {};
    return FDefinedList.at(Index).Display;
}

void TMBValueType::NotifyValue() {
    if (!OnNotify().Assigned())
        return;
    if (FDefinedList.isEmpty()) {
        // Errors of the display conversion go to the caller.
        DoNotify(FName, FPrefix + GetValue() + FSuffix, FEnv->Profile().PlainValueState, false,
                 QStringLiteral("VALUE"));
        return;
    }
    try {
        quint32 n = BytesToNumber(BytesCopy());
        if (!FMask.isEmpty())
            n &= MaskNumber();
        for (const TDefineValue& d : FDefinedList)
            if (d.Value >= 0 && static_cast<quint32>(d.Value) == n)
                DoNotify(FName, d.Display, d.State, d.NeedConfirmation, d.ValueType);
    } catch (const std::exception& e) {
        WriteErrorLog(QString::fromUtf8(e.what()));
    }
}

void TMBValueType::SetValue(const QString& Value) {
    if (FDefinedList.isEmpty()) {
        TMBTypeClass::SetValue(Value);
        return;
    }
    for (const TDefineValue& d : FDefinedList) {
        if (d.Display.compare(Value, Qt::CaseInsensitive) != 0)
            continue;
        quint32 number = static_cast<quint32>(d.Value);
        if (!FMask.isEmpty()) {
            const quint32 mask = MaskNumber();
            number = (BytesToNumber(BytesCopy()) & ~mask) | (number & mask);
        }
        SetData(NumberToBytes(number, FByteSize));
        return;
    }
}
