#pragma once
// The common part of the parameters whose data are held by named items of their own, each built
// from a type definition: ENUM (the same bytes read in several ways at once) and LIST (items of
// different types at consecutive addresses). The parameter's data are its items' data joined in
// order.

#include "TMBTypeClass.h"

class TMBSubItemsType : public TMBTypeClass {
public:
    using TSubItems = TSubItemArray;

    // Frees the items from the last to the first.
    ~TMBSubItemsType() override;

    // The items' data joined in order.
    QByteArray GetData() const override;
    // The same bytes to every item's SetData, in order.
    void SetData(const QByteArray& Values) override;
    int DataLength() const override;
    void Clear() override;
    void NotifyValue() override;
    // Stores the address; item i gets it plus the data lengths of the items before it.
    void SetBaseAddr(int Address) override;
    int GetItemsCount() const override { return static_cast<int>(FSubItems.size()); }
    // Empty for an index out of range.
    QString GetItemName(int Index) const override;
    // The first item of that exact name.
    TMBTypeClass* FindSubItem(const QString& AName) const override;

    const TSubItems& SubItems() const { return FSubItems; }

protected:
    using TMBTypeClass::TMBTypeClass;
    // One item per child element, in document order: "TYPE" and "NAME" are required
    // (EMissingAttribute), the element must be named ElementName (a plain error "Node name not
    // "<ElementName>"") and "TYPE" must name a definition of "TYPES" (EMisingTypeDefinition).
    // Each item is built under its "NAME" and reports through this parameter.
    void BuildItems(const pugi::xml_node& CfgNode, const char* ElementName);

    TSubItems FSubItems;
};
