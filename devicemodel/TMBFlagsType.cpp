/*
 * Maps one byte onto flag sub-items built from the FLAG children of the config, each bound to a
 * bit 0..7. GetData composes the byte from the flags, SetData spreads a byte back as 0 or 1 per
 * flag, and the packet methods move that single byte; Clear and NotifyValue pass on to every flag.
 */
#include "TMBFlagsType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

#include <cstring>

TMBFlagsType::TMBFlagsType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    if (FType != bttFlag)
        throw EWrongBaseType(ClassName());
    // Every FLAG child needs BIT, TYPE and NAME; a missing attribute is reported before a wrong
    // node name.
    BuildSubItems(CfgNode, FFlagItems, [this](const pugi::xml_node& c) {
        for (const char* attr : {"BIT", "TYPE", "NAME"})
            if (!HasAttr(c, attr))
                throw EMissingAttribute(QString::fromLatin1(attr));
        if (std::strcmp(c.name(), "FLAG") != 0)
            throw EPlainError(QStringLiteral("Node name not \"FLAG\""));
        TSubItemDefinition d;
        d.Definition = FindTypeDefinition(c, c.attribute("TYPE").value(), true);
        d.Number = DescStrToInt(c.attribute("BIT").value());
        // A byte has bits 0..7 only: BIT 9 on a type named X throws "X.FLAG.BIT = 9 (0..7)".
        if (d.Number < 0 || d.Number > 7)
            throw EWrongAttributeValue(
                QStringLiteral("%1.FLAG.BIT = %2 (0..7)").arg(FShared->TypeName).arg(d.Number));
        d.Name = InternText(c.attribute("NAME").value());
        return d;
    });
    // The flags are cleared by their own constructors.
}

int TMBFlagsType::DataLength() const {
    return 1;
}

TMBFlagsType::~TMBFlagsType() = default;

void TMBFlagsType::SetDataInPacket(TByteStream& buff) {
    buff.Write(GetData());
}

void TMBFlagsType::GetDataFromPacket(TByteStream& buff) {
    quint8 b = 0;
    // On a short stream with ShortPacketStoresNothing the flags keep their values; otherwise b
    // stays 0 and every flag becomes 0.
    if (!buff.ReadByte(b) && FEnv()->Profile().ShortPacketStoresNothing)
        return;
    SetData(QByteArray(1, static_cast<char>(b)));
}

QByteArray TMBFlagsType::GetData() const {
    unsigned sum = 0;
    for (size_t i = 0; i < FFlagItems.size(); ++i) {
        const QByteArray d = FFlagItems[i]->GetData();
        const unsigned first = d.isEmpty() ? 0u : static_cast<quint8>(d.at(0));
        // Flags at bits 0 and 3 holding 1 each give 1 + 8 = 9, the byte 0x09; a flag without data
        // counts as 0.
        sum += first << Shift(i);
    }
    return QByteArray(1, static_cast<char>(sum & 0xFF));
}

void TMBFlagsType::SetData(const QByteArray& Values) {
    if (Values.isEmpty())
        throw EPlainError(QStringLiteral("Value length less then needed"));
    const quint8 b = static_cast<quint8>(Values.at(0));
    for (size_t i = FFlagItems.size(); i-- > 0;)
        FFlagItems[i]->SetData(QByteArray(1, static_cast<char>((b >> Shift(i)) & 1)));
}

void TMBFlagsType::Clear() {
    for (TMBTypeClass* f : FFlagItems)
        f->Clear();
}

void TMBFlagsType::NotifyValue() {
    for (TMBTypeClass* f : FFlagItems)
        f->NotifyValue();
}

QString TMBFlagsType::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FFlagItems.size()))
        return {};
    return FFlagItems[Index]->Name();
}

TMBTypeClass* TMBFlagsType::FindSubItem(const QString& AName) const {
    for (TMBTypeClass* f : FFlagItems)
        if (f->Name() == AName)
            return f;
    return nullptr;
}

void TMBFlagsType::SetValue(const QString& Value) {
    if (!FEnv()->Profile().TypedSetValue) {
        TMBTypeClass::SetValue(Value);
        return;
    }
    for (TMBTypeClass* f : FFlagItems) {
        // Only flags whose name matches ignoring case are toggled, 0 to 1 and anything else to 0;
        // with no match nothing changes.
        if (f->Name().compare(Value, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray d = f->GetData();
        const quint8 was = d.isEmpty() ? 0 : static_cast<quint8>(d.at(0));
        f->SetData(QByteArray(1, static_cast<char>(was == 0 ? 1 : 0)));
    }
}
