#pragma once
// An ENUM parameter: the same bytes read in several ways at once, one alternative each.

#include "TMBSubItemsType.h"

class TMBEnumType : public TMBSubItemsType {
public:
    TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared = nullptr);

    QString ClassName() const override { return QStringLiteral("TMBEnumType"); }
    // Writes nothing.
    void SetDataInPacket(TByteStream& buff) override;
    // Reads "BYTESIZE" bytes (a missing byte reads as 0) and gives them to every alternative.
    void GetDataFromPacket(TByteStream& buff) override;
    // Changes nothing (unless the profile gives every parameter the plain text-to-bytes rule).
    void SetValue(const QString& Value) override;

    int ByteSize() const { return FByteSize; }

private:
    int FByteSize = 0;
};
