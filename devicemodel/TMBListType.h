#pragma once
// A LIST parameter: named items of different types at consecutive addresses. The list holds no
// bytes of its own: its byte count, for block reads and addresses, is the sum of its items'.
// Known only to the builds whose profile has the LIST base type (the editor's).

#include "TMBSubItemsType.h"

class TMBListType : public TMBSubItemsType {
public:
    TMBListType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});

    QString ClassName() const override { return QStringLiteral("TMBListType"); }
    // Each item's own, in order: the items take consecutive bytes of the packet.
    void SetDataInPacket(TByteStream& buff) override;
    void GetDataFromPacket(TByteStream& buff) override;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBListType);
