#pragma once
// An ENUM parameter: the same bytes read in several ways at once, one alternative each; or, in
// the sharing server's build, its alternatives' bytes one after another.

#include "TMBSubItemsType.h"

class TMBEnumType : public TMBSubItemsType {
public:
    TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});

    QString ClassName() const override { return QStringLiteral("TMBEnumType"); }
    // Writes nothing (per alternative: each alternative's bytes in order).
    void SetDataInPacket(TByteStream& buff) override;
    // Reads "BYTESIZE" bytes (a missing byte reads as 0) and gives them to every alternative (per
    // alternative: each alternative takes its own next bytes).
    void GetDataFromPacket(TByteStream& buff) override;
    // Changes nothing (unless the profile gives every parameter the plain text-to-bytes rule).
    void SetValue(const QString& Value) override;

    int ByteSize() const { return FByteSize; }

private:
    int FByteSize = 0;
    bool FPerAlternative = false;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBEnumType);
