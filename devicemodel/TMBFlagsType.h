#pragma once
// A FLAGS parameter: one byte split into single-bit flags, each a parameter of its own.

#include "TMBTypeClass.h"

// One flag as FlagItems() shows it.
struct TFlagItem {
    quint8 Shift = 0; // its "BIT"
    TMBTypeClass* SubItem = nullptr;
};

class TMBFlagsType : public TMBTypeClass {
public:
    TMBFlagsType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});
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

    // The flags in order, each with its bit.
    class TFlags {
    public:
        explicit TFlags(const TMBFlagsType& Owner) : FOwner(Owner) {}
        size_t size() const { return FOwner.FFlagItems.size(); }
        TFlagItem operator[](size_t Index) const { return {FOwner.Shift(Index), FOwner.FFlagItems[Index]}; }

    private:
        const TMBFlagsType& FOwner;
    };
    TFlags FlagItems() const { return TFlags(*this); }

private:
    quint8 Shift(size_t Index) const { return static_cast<quint8>(SubItemNumber(Index)); }

    TSubItemArray FFlagItems;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBFlagsType);
