/*
 * Serialises a LIST parameter as its items back to back: the constructor rejects a non-list base
 * type and builds the items from the LIST node, and both packet methods walk them in order.
 */
#include "TMBListType.h"

#include "TDeviceModelErrors.h"

TMBListType::TMBListType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                         TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : TMBSubItemsType(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    if (FType != bttList)
        throw EWrongBaseType(ClassName());
    BuildItems(CfgNode, "LIST");
}

void TMBListType::SetDataInPacket(TByteStream& buff) {
    for (auto& s : FSubItems)
        s->SetDataInPacket(buff);
}

void TMBListType::GetDataFromPacket(TByteStream& buff) {
    for (auto& s : FSubItems)
        s->GetDataFromPacket(buff);
}
