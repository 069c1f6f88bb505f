#include "TMBComponent.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

TMBComponent::TMBComponent(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env)) {
    FType = bttComponent;
    size_t children = 0;
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
        children += c.type() == pugi::node_element ? 1 : 0;
    FSubItems.reserve(children);
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        TComponentSubItem part;
        if (!HasAttr(c, "TYPE"))
            throw EMissingAttribute(QStringLiteral("TYPE"));
        if (HasAttr(c, "OFFSET"))
            part.Offset = DescStrToInt(c.attribute("OFFSET").value());
        const pugi::xml_node def = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
        part.SubItem = CreateTypeClass(InternText(c.name()), NotifyEachScan, idx, def, FEnv);
        part.SubItem->AttachNotify(SubItemHandler()); // this composite has no listener yet
        FSubItems.push_back(std::move(part));
    }
    Clear();
}

TMBComponent::~TMBComponent() {
    while (!FSubItems.empty())
        FSubItems.pop_back();
}

void TMBComponent::SetDataInPacket(TByteStream& buff) {
    for (auto& p : FSubItems)
        p.SubItem->SetDataInPacket(buff);
}

void TMBComponent::GetDataFromPacket(TByteStream& buff) {
    for (auto& p : FSubItems)
        p.SubItem->GetDataFromPacket(buff);
}

QByteArray TMBComponent::GetData() const {
    QByteArray out;
    for (const auto& p : FSubItems)
        out += p.SubItem->GetData();
    return out;
}

void TMBComponent::SetData(const QByteArray& Values) {
    qsizetype pos = 0;
    for (auto& p : FSubItems) {
        const qsizetype need = p.SubItem->DataLength();
        if (Values.size() - pos < need)
            throw EPlainError(QStringLiteral("Value length less then needed"));
        p.SubItem->SetData(Values.mid(pos, need));
        pos += need;
    }
}

void TMBComponent::Clear() {
    for (auto& p : FSubItems)
        p.SubItem->Clear();
}

void TMBComponent::NotifyValue() {
    for (auto& p : FSubItems)
        p.SubItem->NotifyValue();
}

void TMBComponent::SetBaseAddr(int Address) {
    FBaseAddr = Address;
    qint64 a = Address;
    for (auto& p : FSubItems) {
        p.SubItem->SetBaseAddr(static_cast<int>(a));
        a += p.SubItem->DataLength();
    }
}

QString TMBComponent::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FSubItems.size()))
        throw EPlainError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FSubItems[Index].SubItem->Name();
}

TMBTypeClass* TMBComponent::FindSubItem(const QString& AName) const {
    for (const auto& p : FSubItems)
        if (p.SubItem->Name() == AName)
            return p.SubItem.get();
    return nullptr;
}
