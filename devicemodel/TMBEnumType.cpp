#include "TMBEnumType.h"

#include "TDeviceModelErrors.h"
#include "TMBValueType.h"

TMBEnumType::TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                         TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared)
    : TMBSubItemsType(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    if (FType != bttEnum)
        throw EWrongBaseType(ClassName());
    TTypeShared& def = *FShared;
    if (!def.Ready) {
        def.ByteSize = ReadByteSize(CfgNode, def.TypeName);
        def.Ready = true;
    }
    FByteSize = def.ByteSize;
    // An ENUM type's own bytes never change.
    AllocateBytes(FByteSize, '\0');
    BuildItems(CfgNode, "ENUM");
}

void TMBEnumType::SetDataInPacket(TByteStream&) {}

void TMBEnumType::GetDataFromPacket(TByteStream& buff) {
    QByteArray bytes = buff.Read(FByteSize);
    if (bytes.size() < FByteSize)
        bytes.append(QByteArray(FByteSize - bytes.size(), '\0'));
    SetData(bytes);
}

void TMBEnumType::SetValue(const QString& Value) {
    if (!FEnv()->Profile().TypedSetValue)
        TMBTypeClass::SetValue(Value);
}
