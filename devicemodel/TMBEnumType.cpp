/*
 * Builds an ENUM parameter in one of two layouts the profile picks. With shared bytes, the byte
 * size is read once per shared type definition and cached there, and a read gives the same bytes
 * to every alternative; per alternative, the size is the alternatives' total length and reads and
 * writes walk them in order.
 */
#include "TMBEnumType.h"

#include "TDeviceModelErrors.h"
#include "TMBValueType.h"

TMBEnumType::TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                         TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : TMBSubItemsType(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    if (FType != bttEnum)
        throw EWrongBaseType(ClassName());
    FPerAlternative = FEnv()->Profile().EnumBytesPerAlternative;
    if (!FPerAlternative) {
        TTypeShared& def = *FShared;
        if (!def.Ready) {
            def.ByteSize = ReadByteSize(CfgNode, def.TypeName);
            def.Ready = true;
        }
        FByteSize = def.ByteSize;
        // An ENUM type's own bytes never change.
        AllocateBytes(FByteSize, '\0');
    }
    BuildItems(CfgNode, "ENUM");
    if (FPerAlternative)
        FByteSize = DataLength();
}

void TMBEnumType::SetDataInPacket(TByteStream& buff) {
    if (!FPerAlternative)
        return;
    for (TMBTypeClass* s : FSubItems)
        s->SetDataInPacket(buff);
}

void TMBEnumType::GetDataFromPacket(TByteStream& buff) {
    if (FPerAlternative) {
        for (TMBTypeClass* s : FSubItems)
            s->GetDataFromPacket(buff);
        return;
    }
    // A short stream is padded with zeros: with BYTESIZE 4 and 2 bytes left, 2 zero bytes are
    // appended.
    QByteArray bytes = buff.Read(FByteSize);
    if (bytes.size() < FByteSize)
        bytes.append(QByteArray(FByteSize - bytes.size(), '\0'));
    SetData(bytes);
}

void TMBEnumType::SetValue(const QString& Value) {
    if (!FEnv()->Profile().TypedSetValue)
        TMBTypeClass::SetValue(Value);
}
