#include "TMBEntity.h"

#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDevEntityItem.h"
#include "TDeviceAccess.h"
#include "TDeviceModelErrors.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TTypeShared.h"
#include "uUtils.h"

#include <limits>
#include <optional>

namespace {
bool GroupAttrOk(const pugi::xml_node& Group, const char* Name) {
    return HasAttr(Group, Name) && IsHexText(Attr(Group, Name));
}
} // namespace

TMBEntity::TMBEntity(TDeviceAccess* Device, bool NotifyEachScan, const QString& ChangeEventTag,
                     const QString& AName, int Index, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env)
    : FCfgNode(CfgNode), FNotifyEachScan(NotifyEachScan), FDevice(Device), FName(AName),
      FChangeEventTag(ChangeEventTag), FIndex(Index), FEnv(std::move(Env)) {
    if (!FEnv)
        FEnv = MakeDeviceModelEnv();
    const TListAttributes attributes = FindListAttributes(CfgNode);
    if (!attributes.Base)
        throw EMisingBaseAddrAttr(FName);
    if (!attributes.Component)
        throw EMisingComponentAttr(FName);
    qint64 offset = 0;
    if (Index > 0) {
        if (!attributes.Shift)
            throw EMisingShiftAttr(FName);
        offset = static_cast<qint64>(DescStrToInt(attributes.Shift.value())) * Index;
    }
    const qint64 address = DescStrToInt(attributes.Base.value()) + offset;
    if (address < std::numeric_limits<qint32>::min() || address > std::numeric_limits<qint32>::max())
        throw EWrongAttributeValue(
            QStringLiteral("%1.SHIFT: address of entity %2 out of range").arg(FName).arg(Index));
    FBaseAddr = static_cast<int>(address);
    FLenth = attributes.Length ? DescStrToInt(attributes.Length.value()) : 0;
    const QString componentName = InternText(attributes.Component.value());
    const pugi::xml_node component = FindListSectionChild(CfgNode, "COMPONENTS", componentName);
    if (!component)
        throw EMisingComponentDefinition(FEnv->Profile().MissingComponentNamesComponent ? componentName
                                                                                        : FName);
    SetComponent(component);
    if (FEnv->Profile().EntityCommands) {
        const pugi::xml_node group = FindListSectionChild(CfgNode, "COMMANDS", FName);
        if (group)
            ReadCommandGroup(group);
    }
    // The component's parameters are cleared by their constructors.
}

TMBEntity::~TMBEntity() {
    if (FDevEntityItem) {
        FDevEntityItem->unLinkTreeNodes();
        FDevEntityItem.reset();
    }
    if (FComponent)
        FComponent->SetOnNotify(TMBClassEvent());
    FComponent.reset();
}

TDevEntityItem* TMBEntity::DevEntityItem() const {
    std::call_once(FDevEntityItemMade, [this] {
        if (!FDevEntityItem && FEnv->Profile().EntityDisplayLinks) {
            auto* item =
                new TDevEntityItem(const_cast<TMBEntity*>(this)); // registers itself; owned from here on
            item->SetDisplayProfile(FEnv->Profile().EntityDisplayLinksProfile);
        }
    });
    return FDevEntityItem.get();
}

void TMBEntity::SetDevEntityItem(TDevEntityItem* Item) {
    if (FDevEntityItem.get() == Item)
        return;
    FDevEntityItem.reset(Item);
}

bool TMBEntity::SetComponent(const pugi::xml_node& Component) {
    if (!Component)
        return false;
    // The new component is built whole before it replaces the old one: when building fails (a
    // part's type missing), the entity keeps the component it had.
    std::unique_ptr<TMBComponent> fresh;
    {
        // The list's cache when a list builds this entity, else one of its own for this component.
        std::optional<TDescriptionBuildCache> cache;
        if (!TDescriptionBuildCache::Current())
            cache.emplace();
        fresh = std::make_unique<TMBComponent>(InternText(Component.name()), FNotifyEachScan, FIndex,
                                               Component, FEnv);
    }
    fresh->SetBaseAddr(FBaseAddr);
    if (FComponent)
        FComponent->SetOnNotify(TMBClassEvent());
    FComponent = std::move(fresh);
    // The component reports its current values at once, to the entity's listener if it has one.
    const TMBClassEvent handler = TMBClassEvent::Bind(this, &TMBEntity::ComponentNotify);
    if (FNotifyKind != lkNone)
        FComponent->SetOnNotify(handler);
    else
        FComponent->AttachNotify(handler);
    return true;
}

std::shared_ptr<const TCommandGroup> ReadCommandGroupDefinition(const pugi::xml_node& Group) {
    auto group = std::make_shared<TCommandGroup>();
    if (!GroupAttrOk(Group, "BASE") || !GroupAttrOk(Group, "LENGTH") || !GroupAttrOk(Group, "ITEMSHIFT"))
        return group; // no commands
    group->Base = Attr(Group, "BASE");
    group->Length = DescStrToInt(Attr(Group, "LENGTH"));
    if (!CommandDigitsAccepted(NodeName(Group), group->Length, "the list has no commands"))
        return group; // not valid: no commands, like a group that fails its tests
    group->ItemShift = DescStrToInt(Attr(Group, "ITEMSHIFT"));
    group->InitValue = GroupAttrOk(Group, "INITVALUE") ? DescStrToInt(Attr(Group, "INITVALUE")) : 0;
    for (pugi::xml_node c = Group.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const QString text = NodeText(c);
        if (!IsHexText(text))
            continue;
        TCommandGroup::TCommand cmd;
        cmd.Name = InternText(c.name());
        cmd.Value = DescStrToInt(text);
        cmd.Admin = Attr(c, "ADMIN").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        const QString mask = Attr(c, "MASK");
        cmd.Mask = mask.trimmed().isEmpty() ? QStringLiteral("XXXXXXXX") : mask;
        group->Commands.push_back(std::move(cmd));
    }
    group->Valid = true;
    return group;
}

void TMBEntity::ReadCommandGroup(const pugi::xml_node& Group) {
    // The group is read (and its errors raised) now; the entries when first asked for.
    TDescriptionBuildCache* cache = TDescriptionBuildCache::Current();
    FCommandGroup = cache ? cache->CommandGroup(Group) : ReadCommandGroupDefinition(Group);
}

void TMBEntity::MakeCommands() const {
    std::call_once(FCommandsMade, [this] {
        FCommands = std::make_unique<TCommandEntries>();
        if (!FCommandGroup || !FCommandGroup->Valid)
            return;
        const TCommandGroup& group = *FCommandGroup;
        for (const TCommandGroup::TCommand& c : group.Commands) {
            // 32-bit arithmetic, wrapping as the panel's command values do.
            const quint32 v = static_cast<quint32>(c.Value) +
                              static_cast<quint32>(FIndex + 1) * static_cast<quint32>(group.ItemShift) +
                              static_cast<quint32>(group.InitValue);
            QString data = group.Base + HexDigits(static_cast<qint32>(v), group.Length);
            if (c.Admin)
                data.prepend(QStringLiteral("{ADMIN}"));
            FCommands->Commands.SetValue(c.Name, data);
            FCommands->Masks.SetValue(c.Name, c.Mask);
        }
    });
}

const TNameValueList& TMBEntity::CommandList() const {
    MakeCommands();
    return FCommands->Commands;
}

const TNameValueList& TMBEntity::CommandMasks() const {
    MakeCommands();
    return FCommands->Masks;
}

void TMBEntity::SetDataInPacket(TByteStream& buff) {
    FComponent->SetDataInPacket(buff);
}

void TMBEntity::GetDataFromPacket(TByteStream& buff) {
    FComponent->GetDataFromPacket(buff);
}

QByteArray TMBEntity::GetData() const {
    return FComponent->GetData();
}

void TMBEntity::SetData(const QByteArray& Values) {
    FComponent->SetData(Values);
}

void TMBEntity::Clear() {
    FComponent->Clear();
}

bool TMBEntity::HasParam(const QString& AName) const {
    return FComponent->HasParam(AName);
}

TMBTypeClass* TMBEntity::GetParam(const QString& AName) const {
    return FComponent->FindSubItem(AName);
}

bool TMBEntity::CommandMaskMatches(const QString& Mask) const {
    const QString mask = Mask.toUpper();
    QString bits;
    for (char b : GetData())
        bits += QStringLiteral("%1").arg(static_cast<quint8>(b), 8, 2, QLatin1Char('0'));
    for (qsizetype k = 0; k < mask.size(); ++k) {
        const QChar c = mask[mask.size() - 1 - k];
        if (c == u'X')
            continue;
        // A position beyond the data's bits matches only "X".
        if (k >= bits.size() || c != bits[bits.size() - 1 - k])
            return false;
    }
    return true;
}

QStringList TMBEntity::Commands() {
    MakeCommands();
    const TNameValueList& commands = FCommands->Commands;
    QStringList& current = FCommands->Current;
    current.clear();
    for (int i = 0; i < commands.Count(); ++i) {
        QString line = commands.NameAt(i) + u'=' + commands.ValueAt(i);
        if (CommandMaskMatches(FCommands->Masks.Value(commands.NameAt(i))))
            line += QStringLiteral("visible");
        current << line;
    }
    return current;
}

bool TMBEntity::DoCommand(const QString& AName) {
    if (FBusy)
        return false;
    TBusyGuard busy(FBusy);
    MakeCommands();
    const int i = FCommands->Commands.IndexOfName(AName);
    if (i < 0 || !FDevice)
        return false;
    QString data = FCommands->Commands.ValueAt(i);
    const qsizetype admin = data.indexOf(QLatin1String("{ADMIN}"));
    if (admin >= 0)
        data.remove(admin, 7);
    return FDevice->WriteData(data);
}

bool TMBEntity::DoCommand(int AIndex) {
    MakeCommands();
    if (AIndex < 0 || AIndex >= FCommands->Commands.Count())
        return false;
    return DoCommand(FCommands->Commands.NameAt(AIndex));
}

TMBEntityEvent TMBEntity::OnNotify() const {
    switch (FNotifyKind) {
    case lkDevice:
        return TMBEntityEvent::Bind(FDevice, &TDeviceAccess::EntityNotify);
    case lkOther:
        return *FNotifyProc;
    case lkNone:
        break;
    }
    return {};
}

const QString& TMBEntity::Key() const {
    std::call_once(FKeyMade, [this] {
        const QString deviceKey = FDevice ? FDevice->Key() : QString();
        const QString index = QString::number(FIndex);
        FKey.reserve(deviceKey.size() + FName.size() + index.size() + 2);
        FKey.append(deviceKey).append(u':').append(FName).append(u':').append(index);
    });
    return FKey;
}

void TMBEntity::SetOnNotify(const TMBEntityEvent& Handler) {
    if (OnNotify().SameAs(Handler))
        return;
    FNotifyProc.reset();
    FNotifyKind = lkNone;
    if (!Handler.Assigned())
        return;
    if (FDevice && Handler.SameAs(TMBEntityEvent::Bind(FDevice, &TDeviceAccess::EntityNotify))) {
        FNotifyKind = lkDevice;
        return;
    }
    FNotifyProc = std::make_unique<TMBEntityEvent>(Handler);
    FNotifyKind = lkOther;
}

void TMBEntity::ComponentNotify(TMBTypeClass*, const QString& ParameterName, const QString& Value,
                                const QString& State, bool NeedConfirmation, const QString&) {
    switch (FNotifyKind) {
    case lkDevice:
        FDevice->EntityNotify(this, FChangeEventTag, ParameterName, Value, State, NeedConfirmation);
        break;
    case lkOther: {
        const TMBEntityEvent handler = *FNotifyProc; // the handler may replace itself
        handler(this, FChangeEventTag, ParameterName, Value, State, NeedConfirmation);
        break;
    }
    case lkNone:
        break;
    }
}
