/*
 * Implements the composite parameter whose value lives in an ordered array of named sub-items.
 * BuildItems reads one child element per item, and every other operation walks FSubItems in order:
 * joining data, summing lengths, passing on SetData, Clear and NotifyValue, and laying out
 * addresses one after another.
 */
#include "TMBSubItemsType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"

#include <cstring>

TMBSubItemsType::~TMBSubItemsType() = default;

void TMBSubItemsType::BuildItems(const pugi::xml_node& CfgNode, const char* ElementName) {
    BuildSubItems(CfgNode, FSubItems, [ElementName](const pugi::xml_node& c) {
        // The checks run in this order: both attributes present, then the element's name, then the
        // type lookup. A child missing "NAME" reports that before a wrong element name.
        for (const char* attr : {"TYPE", "NAME"})
            if (!HasAttr(c, attr))
                throw EMissingAttribute(QString::fromLatin1(attr));
        if (std::strcmp(c.name(), ElementName) != 0)
            throw EPlainError(QStringLiteral("Node name not \"%1\"").arg(QLatin1String(ElementName)));
        TSubItemDefinition d;
        d.Definition = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
        d.Name = InternText(c.attribute("NAME").value());
        return d;
    });
    // The items are cleared by their own constructors.
}

int TMBSubItemsType::DataLength() const {
    int n = 0;
    for (TMBTypeClass* s : FSubItems)
        n += s->DataLength();
    return n;
}

QByteArray TMBSubItemsType::GetData() const {
    QByteArray out;
    for (TMBTypeClass* s : FSubItems)
        out += s->GetData();
    return out;
}

void TMBSubItemsType::SetData(const QByteArray& Values) {
    for (TMBTypeClass* s : FSubItems)
        s->SetData(Values);
}

void TMBSubItemsType::Clear() {
    for (TMBTypeClass* s : FSubItems)
        s->Clear();
}

void TMBSubItemsType::NotifyValue() {
    for (TMBTypeClass* s : FSubItems)
        s->NotifyValue();
}

void TMBSubItemsType::SetBaseAddr(int Address) {
    FBaseAddr = Address;
    // Each item's address starts where the previous item ends: base 100 with items of 2 and 4
    // bytes gives them 100 and 102.
    qint64 a = Address;
    for (TMBTypeClass* s : FSubItems) {
        s->SetBaseAddr(static_cast<int>(a));
        a += s->DataLength();
    }
}

QString TMBSubItemsType::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FSubItems.size()))
        return {};
    return FSubItems[Index]->Name();
}

TMBTypeClass* TMBSubItemsType::FindSubItem(const QString& AName) const {
    for (TMBTypeClass* s : FSubItems)
        if (s->Name() == AName)
            return s;
    return nullptr;
}
