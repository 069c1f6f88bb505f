/*
 * A component is a row of parts built from the child elements of its definition, each needing a
 * TYPE and taking an optional OFFSET. Every data operation walks the parts in order: lengths add
 * up, packets are fed to and filled from each part in turn, and GetData and SetData join or split
 * bytes at the parts' lengths. SetBaseAddr lays the parts out at consecutive addresses.
 */
#include "TMBComponent.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

TMBComponent::TMBComponent(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    FType = bttComponent;
    // A child without TYPE raises EMissingAttribute and no component is built.
    BuildSubItems(CfgNode, FSubItems, [](const pugi::xml_node& c) {
        if (!HasAttr(c, "TYPE"))
            throw EMissingAttribute(QStringLiteral("TYPE"));
        TSubItemDefinition d;
        if (HasAttr(c, "OFFSET"))
            d.Number = DescStrToInt(c.attribute("OFFSET").value());
        d.Definition = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
        d.Name = InternText(c.name());
        return d;
    });
    // The parts are cleared by their own constructors.
}

int TMBComponent::DataLength() const {
    int n = 0;
    for (TMBTypeClass* p : FSubItems)
        n += p->DataLength();
    return n;
}

TMBComponent::~TMBComponent() = default;

void TMBComponent::SetDataInPacket(TByteStream& buff) {
    for (TMBTypeClass* p : FSubItems)
        p->SetDataInPacket(buff);
}

void TMBComponent::GetDataFromPacket(TByteStream& buff) {
    for (TMBTypeClass* p : FSubItems)
        p->GetDataFromPacket(buff);
}

QByteArray TMBComponent::GetData() const {
    QByteArray out;
    for (TMBTypeClass* p : FSubItems)
        out += p->GetData();
    return out;
}

// Example: parts of 2 and 4 bytes given 7 bytes: the first gets bytes 0-1, the second bytes 2-5,
// byte 6 is unused. Given 5 bytes, the second part finds only 3 and the call raises after the
// first part has already taken its bytes.
void TMBComponent::SetData(const QByteArray& Values) {
    qsizetype pos = 0;
    for (TMBTypeClass* p : FSubItems) {
        const qsizetype need = p->DataLength();
        if (Values.size() - pos < need)
            throw EPlainError(QStringLiteral("Value length less then needed"));
        p->SetData(Values.mid(pos, need));
        pos += need;
    }
}

void TMBComponent::Clear() {
    for (TMBTypeClass* p : FSubItems)
        p->Clear();
}

void TMBComponent::NotifyValue() {
    for (TMBTypeClass* p : FSubItems)
        p->NotifyValue();
}

// Example: Address $100 with parts of 2 and 4 bytes puts them at $100 and $102; the running
// address is 64-bit, so the sum does not overflow before each cast.
void TMBComponent::SetBaseAddr(int Address) {
    FBaseAddr = Address;
    qint64 a = Address;
    for (TMBTypeClass* p : FSubItems) {
        p->SetBaseAddr(static_cast<int>(a));
        a += p->DataLength();
    }
}

// The range check raises rather than indexing FSubItems out of bounds.
QString TMBComponent::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FSubItems.size()))
        throw EPlainError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FSubItems[Index]->Name();
}

TMBTypeClass* TMBComponent::FindSubItem(const QString& AName) const {
    for (TMBTypeClass* p : FSubItems)
        if (p->Name() == AName)
            return p;
    return nullptr;
}
