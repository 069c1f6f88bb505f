#pragma once
// A VALUE parameter: "BYTESIZE" bytes read as a number or a text, named through its defined
// values, with an optional mask, prefix, suffix and display processor.

#include "TMBTypeClass.h"

#include <QList>

class TMBValueType : public TMBTypeClass {
public:
    // Largest "BYTESIZE" a description may give.
    static constexpr int MaxByteSize = 4096;

    TMBValueType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});

    QString ClassName() const override { return QStringLiteral("TMBValueType"); }
    void SetDataInPacket(TByteStream& buff) override;
    void GetDataFromPacket(TByteStream& buff) override;
    QByteArray GetData() const override { return BytesCopy(); }
    void SetData(const QByteArray& Values) override;
    int DataLength() const override;
    void Clear() override;
    void NotifyValue() override;
    void SetBaseAddr(int Address) override { FBaseAddr = Address; }
    int GetItemsCount() const override { return static_cast<int>(FShared->Defines.size()); }
    QString GetItemName(int Index) const override;
    void SetValue(const QString& Value) override;

    bool IsDefinedList() const { return !FShared->Defines.isEmpty(); }
    // Shared by every parameter of the same definition.
    const TDefines& DefinedList() const { return FShared->Defines; }
    const QString& Prefix() const { return FShared->Prefix; }
    const QString& Suffix() const { return FShared->Suffix; }
    int ByteSize() const { return FShared->ByteSize; }

private:
    quint32 MaskNumber() const;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBValueType);

// Reads "BYTESIZE" of a VALUE or ENUM definition (0 to MaxByteSize).
int ReadByteSize(const pugi::xml_node& CfgNode, const QString& TypeName);
// Reads one defined value element of a VALUE definition.
TDefineValue ReadDefineValue(const pugi::xml_node& Node, const QString& ValueType);
