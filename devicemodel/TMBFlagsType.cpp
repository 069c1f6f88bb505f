#include "TMBFlagsType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

#include <cstring>

TMBFlagsType::TMBFlagsType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env)) {
    if (FType != bttFlag)
        throw EWrongBaseType(ClassName());
    size_t children = 0;
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
        children += c.type() == pugi::node_element ? 1 : 0;
    FFlagItems.reserve(children);
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        for (const char* attr : {"BIT", "TYPE", "NAME"})
            if (!HasAttr(c, attr))
                throw EMissingAttribute(QString::fromLatin1(attr));
        if (std::strcmp(c.name(), "FLAG") != 0)
            throw EPlainError(QStringLiteral("Node name not \"FLAG\""));
        const pugi::xml_node def = FindTypeDefinition(c, c.attribute("TYPE").value(), true);
        const qint32 bit = DescStrToInt(c.attribute("BIT").value());
        if (bit < 0 || bit > 7)
            throw EWrongAttributeValue(
                QStringLiteral("%1.FLAG.BIT = %2 (0..7)").arg(FShared->TypeName).arg(bit));
        TFlagItem item;
        item.Shift = static_cast<quint8>(bit);
        item.SubItem =
            CreateTypeClass(InternText(c.attribute("NAME").value()), NotifyEachScan, idx, def, FEnv);
        item.SubItem->AttachNotify(SubItemHandler()); // this composite has no listener yet
        FFlagItems.push_back(std::move(item));
    }
    Clear();
}

TMBFlagsType::~TMBFlagsType() {
    while (!FFlagItems.empty())
        FFlagItems.pop_back();
}

void TMBFlagsType::SetDataInPacket(TByteStream& buff) {
    buff.Write(GetData());
}

void TMBFlagsType::GetDataFromPacket(TByteStream& buff) {
    quint8 b = 0;
    if (!buff.ReadByte(b) && FEnv->Profile().ShortPacketStoresNothing)
        return;
    SetData(QByteArray(1, static_cast<char>(b)));
}

QByteArray TMBFlagsType::GetData() const {
    unsigned sum = 0;
    for (const TFlagItem& f : FFlagItems) {
        const QByteArray d = f.SubItem->GetData();
        const unsigned first = d.isEmpty() ? 0u : static_cast<quint8>(d.at(0));
        sum += first << f.Shift;
    }
    return QByteArray(1, static_cast<char>(sum & 0xFF));
}

void TMBFlagsType::SetData(const QByteArray& Values) {
    if (Values.isEmpty())
        throw EPlainError(QStringLiteral("Value length less then needed"));
    const quint8 b = static_cast<quint8>(Values.at(0));
    for (auto it = FFlagItems.rbegin(); it != FFlagItems.rend(); ++it)
        it->SubItem->SetData(QByteArray(1, static_cast<char>((b >> it->Shift) & 1)));
}

void TMBFlagsType::Clear() {
    for (TFlagItem& f : FFlagItems)
        f.SubItem->Clear();
}

void TMBFlagsType::NotifyValue() {
    for (TFlagItem& f : FFlagItems)
        f.SubItem->NotifyValue();
}

QString TMBFlagsType::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FFlagItems.size()))
        return {};
    return FFlagItems[Index].SubItem->Name();
}

TMBTypeClass* TMBFlagsType::FindSubItem(const QString& AName) const {
    for (const TFlagItem& f : FFlagItems)
        if (f.SubItem->Name() == AName)
            return f.SubItem.get();
    return nullptr;
}

void TMBFlagsType::SetValue(const QString& Value) {
    for (TFlagItem& f : FFlagItems) {
        if (f.SubItem->Name().compare(Value, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray d = f.SubItem->GetData();
        const quint8 was = d.isEmpty() ? 0 : static_cast<quint8>(d.at(0));
        f.SubItem->SetData(QByteArray(1, static_cast<char>(was == 0 ? 1 : 0)));
    }
}
