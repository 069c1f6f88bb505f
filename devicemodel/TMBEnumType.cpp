#include "TMBEnumType.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBValueType.h"

#include <cstring>

TMBEnumType::TMBEnumType(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                         TDeviceModelEnvPtr Env)
    : TMBTypeClass(AName, NotifyEachScan, idx, CfgNode, std::move(Env)) {
    if (FType != bttEnum)
        throw EWrongBaseType(ClassName());
    TTypeShared& def = *FShared;
    if (!def.Ready) {
        if (!HasAttr(CfgNode, "BYTESIZE"))
            throw EMissingAttribute(QStringLiteral("BYTESIZE"));
        const qint32 size = DescStrToInt(Attr(CfgNode, "BYTESIZE"));
        if (size < 1 || size > TMBValueType::MaxByteSize)
            throw EWrongAttributeValue(QStringLiteral("%1.BYTESIZE = %2 (1..%3)")
                                           .arg(def.TypeName)
                                           .arg(size)
                                           .arg(TMBValueType::MaxByteSize));
        def.ByteSize = size;
        def.Ready = true;
    }
    FByteSize = def.ByteSize;
    // An ENUM type's own bytes never change.
    FBytes.Resize(FByteSize, '\0');
    size_t children = 0;
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
        children += c.type() == pugi::node_element ? 1 : 0;
    FSubItems.reserve(children);
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        for (const char* attr : {"TYPE", "NAME"})
            if (!HasAttr(c, attr))
                throw EMissingAttribute(QString::fromLatin1(attr));
        if (std::strcmp(c.name(), "ENUM") != 0)
            throw EPlainError(QStringLiteral("Node name not \"ENUM\""));
        const pugi::xml_node definition = FindTypeDefinition(c, c.attribute("TYPE").value(), false);
        auto sub =
            CreateTypeClass(InternText(c.attribute("NAME").value()), NotifyEachScan, idx, definition, FEnv);
        sub->AttachNotify(SubItemHandler()); // this composite has no listener yet
        FSubItems.push_back(std::move(sub));
    }
    Clear();
}

TMBEnumType::~TMBEnumType() {
    while (!FSubItems.empty())
        FSubItems.pop_back();
}

void TMBEnumType::SetDataInPacket(TByteStream&) {}

void TMBEnumType::GetDataFromPacket(TByteStream& buff) {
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
