#pragma once
// A FLAGS parameter: one byte split into single-bit flags, each a parameter of its own.

#include "TMBTypeClass.h"

#include <vector>

struct TFlagItem {
    quint8 Shift = 0;
    std::unique_ptr<TMBTypeClass> SubItem;
};

class TMBFlagsType : public TMBTypeClass {
public:
    TMBFlagsType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared = nullptr);
    ~TMBFlagsType() override;

    QString ClassName() const override { return QStringLiteral("TMBFlagsType"); }
    void SetDataInPacket(TByteStream& buff) override;
    void GetDataFromPacket(TByteStream& buff) override;
    QByteArray GetData() const override;
    void SetData(const QByteArray& Values) override;
    int DataLength() const override;
    void Clear() override;
    void NotifyValue() override;
    void SetBaseAddr(int Address) override { FBaseAddr = Address; }
    int GetItemsCount() const override { return static_cast<int>(FFlagItems.size()); }
    QString GetItemName(int Index) const override;
    TMBTypeClass* FindSubItem(const QString& AName) const override;
    // Inverts every flag whose name equals Value ignoring case.
    void SetValue(const QString& Value) override;

    const std::vector<TFlagItem, TBuildArenaAllocator<TFlagItem>>& FlagItems() const { return FFlagItems; }

private:
    std::vector<TFlagItem, TBuildArenaAllocator<TFlagItem>> FFlagItems;
};
