#pragma once
// A component: the parameter layout of one entity, a row of parts at consecutive addresses.

#include "TMBTypeClass.h"

#include <vector>

struct TComponentSubItem {
    int Offset = -1;
    std::unique_ptr<TMBTypeClass> SubItem;
};

class TMBComponent : public TMBTypeClass {
public:
    // AName is the component's element name, CfgNode the component element.
    TMBComponent(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared = nullptr);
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

    const std::vector<TComponentSubItem, TBuildArenaAllocator<TComponentSubItem>>& SubItems() const {
        return FSubItems;
    }

private:
    std::vector<TComponentSubItem, TBuildArenaAllocator<TComponentSubItem>> FSubItems;
};
