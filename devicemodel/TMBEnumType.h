#pragma once
// An ENUM parameter: the same bytes read in several ways at once, one alternative each; or, in
// the sharing server's build, its alternatives' bytes one after another.

#include "TMBTypeClass.h"

#include <vector>

class TMBEnumType : public TMBTypeClass {
public:
    TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared = nullptr);
    ~TMBEnumType() override;

    QString ClassName() const override { return QStringLiteral("TMBEnumType"); }
    // Writes nothing (per alternative: each alternative's bytes in order).
    void SetDataInPacket(TByteStream& buff) override;
    // Reads "BYTESIZE" bytes (a missing byte reads as 0) and gives them to every alternative (per
    // alternative: each alternative takes its own next bytes).
    void GetDataFromPacket(TByteStream& buff) override;
    // The alternatives' data joined in order.
    QByteArray GetData() const override;
    void SetData(const QByteArray& Values) override;
    int DataLength() const override;
    void Clear() override;
    void NotifyValue() override;
    void SetBaseAddr(int Address) override;
    int GetItemsCount() const override { return static_cast<int>(FSubItems.size()); }
    QString GetItemName(int Index) const override;
    TMBTypeClass* FindSubItem(const QString& AName) const override;
    // Changes nothing.
    void SetValue(const QString&) override {}

    const std::vector<std::unique_ptr<TMBTypeClass>>& SubItems() const { return FSubItems; }
    int ByteSize() const { return FByteSize; }

private:
    std::vector<std::unique_ptr<TMBTypeClass>> FSubItems;
    int FByteSize = 0;
    bool FPerAlternative = false;
};
