#pragma once
// A component: the parameter layout of one entity, a row of parts at consecutive addresses.

#include "TMBTypeClass.h"

// One part of a component as SubItems() shows it.
struct TComponentSubItem {
    int Offset = -1; // its "OFFSET", -1 without one
    TMBTypeClass* SubItem = nullptr;
};

class TMBComponent : public TMBTypeClass {
public:
    // AName is the component's element name, CfgNode the component element.
    TMBComponent(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});
    ~TMBComponent() override;

    QString ClassName() const override { return QStringLiteral("TMBComponent"); }
    void SetDataInPacket(TByteStream& buff) override;
    void GetDataFromPacket(TByteStream& buff) override;
    QByteArray GetData() const override;
    void SetData(const QByteArray& Values) override;
    int DataLength() const override;
    void Clear() override;
    void NotifyValue() override;
    void SetBaseAddr(int Address) override;
    int GetItemsCount() const override { return static_cast<int>(FSubItems.size()); }
    // Index must lie in 0..count-1 (raises EPlainError otherwise).
    QString GetItemName(int Index) const override;
    TMBTypeClass* FindSubItem(const QString& AName) const override;

    // The parts in order, each with its "OFFSET".
    class TParts {
    public:
        explicit TParts(const TMBComponent& Owner) : FOwner(Owner) {}
        size_t size() const { return FOwner.FSubItems.size(); }
        TComponentSubItem operator[](size_t Index) const {
            return {FOwner.SubItemNumber(Index), FOwner.FSubItems[Index]};
        }

    private:
        const TMBComponent& FOwner;
    };
    TParts SubItems() const { return TParts(*this); }

private:
    TSubItemArray FSubItems;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBComponent);
