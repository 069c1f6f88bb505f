#include "TMBEnumType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBValueType.h"

#include <cstring>

TMBEnumType::TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                         TDeviceModelEnvPtr Env, std::shared_ptr<TTypeShared> Shared)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env), std::move(Shared)) {
    if (FType != bttEnum)
        throw EWrongBaseType(ClassName());
    FPerAlternative = FEnv()->Profile().EnumBytesPerAlternative;
    TTypeShared& def = *FShared;
    if (!FPerAlternative) {
        if (!def.Ready) {
            def.ByteSize = ReadByteSize(CfgNode, def.TypeName);
            def.Ready = true;
        }
        FByteSize = def.ByteSize;
        // An ENUM type's own bytes never change.
        AllocateBytes(FByteSize, '\0');
    }
    BuildSubItems(
        CfgNode,
        [](const pugi::xml_node& c) {
            for (const char* attr : {"TYPE", "NAME"})
                if (!HasAttr(c, attr))
                    throw EMissingAttribute(QString::fromLatin1(attr));
            if (std::strcmp(c.name(), "ENUM") != 0)
                throw EPlainError(QStringLiteral("Node name not \"ENUM\""));
            TSubItemDefinition d;
            d.Definition = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
            d.Name = InternText(c.attribute("NAME").value());
            return d;
        },
        [this](const TSubItemDefinition&, std::unique_ptr<TMBTypeClass> Sub) {
            FSubItems.push_back(std::move(Sub));
        });
    // The alternatives are cleared by their own constructors.
    if (FPerAlternative)
        FByteSize = DataLength();
}

int TMBEnumType::DataLength() const {
    int n = 0;
    for (const auto& s : FSubItems)
        n += s->DataLength();
    return n;
}

TMBEnumType::~TMBEnumType() {
    while (!FSubItems.empty())
        FSubItems.pop_back();
}

void TMBEnumType::SetDataInPacket(TByteStream& buff) {
    if (!FPerAlternative)
        return;
    for (auto& s : FSubItems)
        s->SetDataInPacket(buff);
}

void TMBEnumType::GetDataFromPacket(TByteStream& buff) {
    if (FPerAlternative) {
        for (auto& s : FSubItems)
            s->GetDataFromPacket(buff);
        return;
    }
    QByteArray bytes = buff.Read(FByteSize);
    if (bytes.size() < FByteSize)
        bytes.append(QByteArray(FByteSize - bytes.size(), '\0'));
    SetData(bytes);
}

QByteArray TMBEnumType::GetData() const {
    QByteArray out;
    for (const auto& s : FSubItems)
        out += s->GetData();
    return out;
}

void TMBEnumType::SetData(const QByteArray& Values) {
    for (auto& s : FSubItems)
        s->SetData(Values);
}

void TMBEnumType::Clear() {
    for (auto& s : FSubItems)
        s->Clear();
}

void TMBEnumType::NotifyValue() {
    for (auto& s : FSubItems)
        s->NotifyValue();
}

void TMBEnumType::SetBaseAddr(int Address) {
    FBaseAddr = Address;
    qint64 a = Address;
    for (auto& s : FSubItems) {
        s->SetBaseAddr(static_cast<int>(a));
        a += s->DataLength();
    }
}

QString TMBEnumType::GetItemName(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FSubItems.size()))
        return {};
    return FSubItems[Index]->Name();
}

TMBTypeClass* TMBEnumType::FindSubItem(const QString& AName) const {
    for (const auto& s : FSubItems)
        if (s->Name() == AName)
            return s.get();
    return nullptr;
}
