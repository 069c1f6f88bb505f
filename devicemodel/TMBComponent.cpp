#include "TMBComponent.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

TMBComponent::TMBComponent(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    FType = bttComponent;
    if (FShared->SubItemsReady)
        FSubItems.reserve(FShared->SubItems.size());
    BuildSubItems(
        CfgNode,
        [](const pugi::xml_node& c) {
            if (!HasAttr(c, "TYPE"))
                throw EMissingAttribute(QStringLiteral("TYPE"));
            TSubItemDefinition d;
            if (HasAttr(c, "OFFSET"))
                d.Number = DescStrToInt(c.attribute("OFFSET").value());
            d.Definition = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
            d.Name = InternText(c.name());
            return d;
        },
        [this](const TSubItemDefinition& d, std::unique_ptr<TMBTypeClass> Sub) {
            FSubItems.push_back({d.Number, std::move(Sub)});
        });
    // The parts are cleared by their own constructors.
}

int TMBComponent::DataLength() const {
    int n = 0;
    for (const auto& p : FSubItems)
        n += p.SubItem->DataLength();
    return n;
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
