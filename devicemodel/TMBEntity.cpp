/*
 * An entity is one instance of its list's component, placed at BASE plus SHIFT times its index.
 * The entities of one list share a TEntityCommon: the first entity builds the component, records
 * how many parameters it made, its build log lines and the bytes it takes from a packet, then
 * drops it; later entities replay that count and log without building anything. Parameters are
 * made only when needed, under the environment's entity lock, and are refilled from the bytes of
 * the last read. FKept pins them once they are handed out or cannot be rebuilt, and
 * ReleaseReadObjects frees only unpinned ones. Commands, key and display item live in TExtras and
 * are each made once on first use.
 */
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

#include <cstring>
#include <limits>
#include <optional>

namespace {
// True only when the attribute is present and its text is hexadecimal.
bool GroupAttrOk(const pugi::xml_node& Group, const char* Name) {
    return HasAttr(Group, Name) && IsHexText(Attr(Group, Name));
}
} // namespace

// Without an environment a fresh one from MakeDeviceModelEnv is used.
TEntityCommon::TEntityCommon(TDeviceAccess* ADevice, bool ANotifyEachScan, const QString& AChangeEventTag,
                             const QString& AName, const pugi::xml_node& ACfgNode, TDeviceModelEnvPtr AEnv)
    : CfgNode(ACfgNode), Device(ADevice), NotifyEachScan(ANotifyEachScan), Name(AName),
      ChangeEventTag(AChangeEventTag), Env(AEnv ? std::move(AEnv) : MakeDeviceModelEnv()) {}

// Made only on first need by Extras(); each once_flag lets its member be built a single time even
// when several threads ask at once.
struct TMBEntity::TExtras {
    std::once_flag KeyMade;
    QString Key;
    std::once_flag CommandsMade;
    TNameValueList Commands;
    TNameValueList Masks;
    QStringList Current;
    std::once_flag ItemMade;
    std::unique_ptr<TDevEntityItem> Item;
    std::unique_ptr<TMBEntityEvent> Listener; // a listener other than the device model's
};

// A standalone entity gets a TEntityCommon of its own, so it learns its component as a first
// entity does.
TMBEntity::TMBEntity(TDeviceAccess* Device, bool NotifyEachScan, const QString& ChangeEventTag,
                     const QString& AName, int Index, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env)
    : TMBEntity(TEntityCommonPtr(new TEntityCommon(Device, NotifyEachScan, ChangeEventTag, AName, CfgNode,
                                                   std::move(Env))),
                Index) {}

TMBEntity::TMBEntity(TEntityCommonPtr Common, int Index) : FCommon(std::move(Common)), FIndex(Index) {
    const QString& name = FCommon->Name;
    const pugi::xml_node& cfgNode = FCommon->CfgNode;
    const TListAttributes attributes = FindListAttributes(cfgNode);
    if (!attributes.Base)
        throw EMisingBaseAddrAttr(name);
    if (!attributes.Component)
        throw EMisingComponentAttr(name);
    qint64 offset = 0;
    // Entity 0 needs no SHIFT. Example: BASE $1000, SHIFT $20, Index 3 gives $1000 + $60 = $1060;
    // the product is 64-bit so it is checked against the 32-bit range before any narrowing.
    if (Index > 0) {
        if (!attributes.Shift)
            throw EMisingShiftAttr(name);
        offset = static_cast<qint64>(DescStrToInt(attributes.Shift.value())) * Index;
    }
    const qint64 address = DescStrToInt(attributes.Base.value()) + offset;
    if (address < std::numeric_limits<qint32>::min() || address > std::numeric_limits<qint32>::max())
        throw EWrongAttributeValue(
            QStringLiteral("%1.SHIFT: address of entity %2 out of range").arg(name).arg(Index));
    FBaseAddr = static_cast<int>(address);
    // Without LENGTH the entity's length is 0.
    FLenth = attributes.Length ? DescStrToInt(attributes.Length.value()) : 0;
    const QString componentName = InternText(attributes.Component.value());
    const pugi::xml_node component = FindListSectionChild(cfgNode, "COMPONENTS", componentName);
    if (!component)
        throw EMisingComponentDefinition(FEnv()->Profile().MissingComponentNamesComponent ? componentName
                                                                                          : name);
    // The component was learned by an earlier entity of this list from this same node, so only its
    // bookkeeping is repeated here.
    if (FCommon->ComponentKnown && component == FCommon->ComponentNode) {
        // Made as the first entity's was (so counted and logged as that was), when needed.
        FEnv()->CountParameter(FCommon->ParametersPerEntity);
        for (const QString& line : FCommon->BuildLog)
            WriteErrorLog(line);
        // Only a positive measured length gets a last-read buffer; 0 or -1 allocate nothing, and
        // the destructor releases with the same test.
        if (FCommon->PacketLength > 0)
            FLastRead.Allocate(FCommon->PacketLength, '\0');
    } else {
        LearnComponent(component);
    }
    // CommandGroupRead lives in the shared common, so only the first entity of a list reads the
    // group.
    if (FEnv()->Profile().EntityCommands && !FCommon->CommandGroupRead) {
        // The first entity of the list reads the group, for all of them.
        const pugi::xml_node group = FindListSectionChild(cfgNode, "COMMANDS", name);
        if (group)
            ReadCommandGroup(group);
        FCommon->CommandGroupRead = true;
    }
    // The component's parameters are cleared by their constructors.
}

// The component's handler is cleared before the component goes, so nothing reaches this entity
// through it while it is destroyed.
TMBEntity::~TMBEntity() {
    if (FExtras && FExtras->Item) {
        FExtras->Item->unLinkTreeNodes();
        FExtras->Item.reset();
    }
    if (FComponent)
        FComponent->SetOnNotify(TMBClassEvent());
    FComponent.reset();
    if (FCommon->PacketLength > 0)
        FLastRead.Release(FCommon->PacketLength);
}

namespace {
// The bytes a component takes from a packet: fed, without a report, a packet longer than it can
// take. -1 when that cannot tell (feeding raises, or the component takes all it is given). The
// component's values are not its own afterwards.
int MeasurePacketLength(TMBComponent& Component) {
    // Example: DataLength 10 gives 84 zero bytes; a component that takes 10 leaves Position 10,
    // below 84, so 10 is returned; one that takes all 84 gives -1.
    try {
        const TRemakeScope quiet;
        const qsizetype room = 2 * static_cast<qsizetype>(Component.DataLength()) + 64;
        TByteStream packet(QByteArray(room, '\0'));
        Component.GetDataFromPacket(packet);
        return packet.Position() < room ? static_cast<int>(packet.Position()) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}
} // namespace

// Parameters made by SetComponent are counted as the difference of the environment's count before
// and after, and the log lines it writes are captured, so later entities can repeat both.
void TMBEntity::LearnComponent(const pugi::xml_node& Component) {
    const qint64 before = FEnv()->Parameters();
    QStringList log;
    {
        const TBuildLogCapture capture(log);
        SetComponent(Component);
    }
    // ComponentKnown was set by another entity with a different component; SetComponent already
    // pinned this entity's own one.
    if (FCommon->ComponentKnown)
        return; // not the list's component: the entity keeps its own
    TEntityCommon& common = *FCommon;
    common.ComponentNode = Component;
    common.ComponentShared = FComponent->Shared();
    common.ParametersPerEntity = FEnv()->Parameters() - before;
    common.BuildLog = log;
    // Measured on this entity's own parameters, which nobody has seen yet: they are made again,
    // as new, when needed.
    common.PacketLength = MeasurePacketLength(*FComponent);
    common.ComponentKnown = true;
    // The measured component is dropped because feeding the zero packet changed its values;
    // MakeComponentLocked builds a fresh one when needed.
    FComponent.reset();
    if (common.PacketLength > 0)
        FLastRead.Allocate(common.PacketLength, '\0');
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    // Without a packet length the entities keep their parameters, read as they were before.
    FKept = common.PacketLength < 0;
    if (FKept)
        MakeComponentLocked();
}

// The caller holds the entity lock. Returns the existing component, or nullptr while the list's
// component is unknown; otherwise builds one from the shared definition at this entity's address.
TMBComponent* TMBEntity::MakeComponentLocked() const {
    if (FComponent || !FCommon->ComponentKnown)
        return FComponent.get();
    const TEntityCommon& common = *FCommon;
    std::unique_ptr<TMBComponent> made;
    {
        const TRemakeScope remake;
        made = std::make_unique<TMBComponent>(common.ComponentShared->TypeName, common.NotifyEachScan, FIndex,
                                              common.ComponentNode, common.Env, common.ComponentShared);
        made->SetBaseAddr(FBaseAddr);
        // FRead is set only after a full packet was stored in FLastRead, so the replay uses
        // exactly PacketLength valid bytes.
        if (FRead) {
            // The bytes of the last read, put back without a report: the parameters hold what
            // they held when that read was done.
            TByteStream packet(QByteArray(FLastRead.Data(common.PacketLength), common.PacketLength));
            made->GetDataFromPacket(packet);
        }
    }
    // The entity's handler is attached only after the replay, once the component holds its values.
    made->AttachNotify(TMBClassEvent::Bind(const_cast<TMBEntity*>(this), &TMBEntity::ComponentNotify));
    FComponent = std::move(made);
    return FComponent.get();
}

// Any outside use pins the component: the caller may keep the pointer, so ReleaseReadObjects must
// not free it.
TMBComponent* TMBEntity::Component() const {
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    FKept = true;
    return MakeComponentLocked();
}

bool TMBEntity::HoldsObjects() const {
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    return FComponent != nullptr;
}

// Only components that are not pinned are given up; they are rebuilt from the last read when next
// needed.
void TMBEntity::ReleaseReadObjects() {
    std::unique_ptr<TMBComponent> gone;
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    if (FComponent && !FKept)
        gone = std::move(FComponent);
    // Freed after the lock (declared before it).
}

TMBEntity::TExtras& TMBEntity::Extras() const {
    std::call_once(FExtrasMade, [this] { FExtras = std::make_unique<TExtras>(); });
    return *FExtras;
}

// The item is made at most once, and only when the profile asks for display links; the result is
// nullptr when none was set.
TDevEntityItem* TMBEntity::DevEntityItem() const {
    TExtras& extras = Extras();
    std::call_once(extras.ItemMade, [this, &extras] {
        if (!extras.Item && FEnv()->Profile().EntityDisplayLinks) {
            auto* item =
                new TDevEntityItem(const_cast<TMBEntity*>(this)); // registers itself; owned from here on
            item->SetDisplayProfile(FEnv()->Profile().EntityDisplayLinksProfile);
        }
    });
    return extras.Item.get();
}

// The entity takes ownership and deletes the item it held; giving the same pointer again does
// nothing, so the held item is not deleted.
void TMBEntity::SetDevEntityItem(TDevEntityItem* Item) {
    TExtras& extras = Extras();
    if (extras.Item.get() == Item)
        return;
    extras.Item.reset(Item);
}

// Returns false for a null node; on success the new component is pinned, so read passes never drop
// it.
bool TMBEntity::SetComponent(const pugi::xml_node& Component) {
    if (!Component)
        return false;
    // The new component is built whole before it replaces the old one: when building fails (a
    // part's type missing), the entity keeps the component it had.
    std::unique_ptr<TMBComponent> fresh;
    {
        // The list's cache when a list builds this entity, else one of its own for this component.
        std::optional<TDescriptionBuildCache> cache;
        // A local cache is made only when no cache is current, and it ends with the build.
        if (!TDescriptionBuildCache::Current())
            cache.emplace();
        fresh = std::make_unique<TMBComponent>(InternText(Component.name()), FCommon->NotifyEachScan, FIndex,
                                               Component, FEnv());
    }
    fresh->SetBaseAddr(FBaseAddr);
    TMBComponent* component = fresh.get();
    {
        std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
        // The old component's handler is cleared under the lock, so it cannot report to this
        // entity once replaced.
        if (FComponent)
            FComponent->SetOnNotify(TMBClassEvent());
        std::swap(FComponent, fresh);
        FKept = true;
    }
    // The old component is destroyed outside the lock.
    fresh.reset(); // the old component
    // The component reports its current values at once, to the entity's listener if it has one.
    const TMBClassEvent handler = TMBClassEvent::Bind(this, &TMBEntity::ComponentNotify);
    if (FNotifyKind != lkNone)
        component->SetOnNotify(handler);
    else
        component->AttachNotify(handler);
    return true;
}

// A group missing a hexadecimal BASE, LENGTH or ITEMSHIFT, or with LENGTH outside
// 0..MaxCommandDigits, is returned before Valid is set, and MakeCommands then makes no commands
// from it. INITVALUE defaults to 0; children with non-hexadecimal text are skipped; a blank MASK
// becomes eight "X", which CommandMaskMatches treats as matching any data.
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
    // With a build cache the entities of all lists share one read of each group.
    FCommon->CommandGroup = cache ? cache->CommandGroup(Group) : ReadCommandGroupDefinition(Group);
}

// Example: Value $10, ItemShift $100, InitValue 0, FIndex 2 gives $10 + 3 x $100 = $310; with
// LENGTH 4 the entry is BASE followed by "0310". Entity 0 already adds one ItemShift.
void TMBEntity::MakeCommands() const {
    TExtras& extras = Extras();
    std::call_once(extras.CommandsMade, [this, &extras] {
        const std::shared_ptr<const TCommandGroup>& made = FCommon->CommandGroup;
        if (!made || !made->Valid)
            return;
        const TCommandGroup& group = *made;
        for (const TCommandGroup::TCommand& c : group.Commands) {
            // 32-bit arithmetic, wrapping as the panel's command values do.
            const quint32 v = static_cast<quint32>(c.Value) +
                              static_cast<quint32>(FIndex + 1) * static_cast<quint32>(group.ItemShift) +
                              static_cast<quint32>(group.InitValue);
            const std::optional<QString> digits = HexDigits(static_cast<qint32>(v), group.Length);
            if (!digits) {
                WriteErrorLog(QStringLiteral("COMMANDS %1 %2 of entity %3: value $%4 does not fit LENGTH %5: "
                                             "command left out")
                                  .arg(Name(), c.Name, Key(), QString::number(v, 16).toUpper())
                                  .arg(group.Length));
                continue;
            }
            QString data = group.Base + *digits;
            if (c.Admin)
                data.prepend(QStringLiteral("{ADMIN}"));
            extras.Commands.SetValue(c.Name, data);
            extras.Masks.SetValue(c.Name, c.Mask);
        }
    });
}

const TNameValueList& TMBEntity::CommandList() const {
    MakeCommands();
    return Extras().Commands;
}

const TNameValueList& TMBEntity::CommandMasks() const {
    MakeCommands();
    return Extras().Masks;
}

// Component() pins the parameters, since writing from them needs live values.
void TMBEntity::SetDataInPacket(TByteStream& buff) {
    Component()->SetDataInPacket(buff);
}

// One read of this entity from a packet. Unpinned entities with a known length compare the
// incoming bytes with the last read: equal bytes (and no NotifyEachScan) are skipped without
// building parameters. Otherwise the parameters are built, refilled from the last read, and fed
// the packet outside the lock; a full, exactly consumed read is stored as the new last read.
void TMBEntity::GetDataFromPacket(TByteStream& buff) {
    const int length = FCommon->PacketLength;
    TMBComponent* component = nullptr;
    QByteArray bytes; // the bytes this read brings, when the packet holds them all
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
        kept = FKept || length < 0;
        // When fewer than length bytes remain, bytes stays empty and the read below ends in the
        // pinned branch.
        if (!kept && buff.Remaining() >= length) {
            const char* next = buff.Data().constData() + buff.Position();
            // The same bytes as the last read change no parameter: nothing to report.
            if (FRead && !FCommon->NotifyEachScan &&
                std::memcmp(FLastRead.Data(length), next, static_cast<size_t>(length)) == 0) {
                buff.SetPosition(buff.Position() + length);
                return;
            }
            bytes = QByteArray(next, length);
        }
        FKept = kept;
        component = MakeComponentLocked();
    }
    // Pinned parameters are the only record of the values, so nothing is copied or compared.
    if (kept) {
        component->GetDataFromPacket(buff);
        return;
    }
    const qsizetype start = buff.Position();
    try {
        component->GetDataFromPacket(buff);
    } catch (...) {
        // The parameters hold part of the read: only they know it now.
        std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
        FKept = true;
        throw;
    }
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    if (FKept)
        return; // asked for meanwhile: the parameters are kept and hold the read
    if (bytes.size() == length && buff.Position() - start == length) {
        if (length > 0)
            std::memcpy(FLastRead.Data(length), bytes.constData(), static_cast<size_t>(length));
        FRead = true;
    } else {
        // A short packet: what the parameters hold now depends on what they held before.
        FKept = true;
    }
}

QByteArray TMBEntity::GetData() const {
    return Component()->GetData();
}

void TMBEntity::SetData(const QByteArray& Values) {
    Component()->SetData(Values);
}

void TMBEntity::Clear() {
    Component()->Clear();
}

// Without a component the names come from the shared definition, so asking builds no parameters.
bool TMBEntity::HasParam(const QString& AName) const {
    std::lock_guard<std::mutex> lock(FEnv()->EntityLock());
    if (FComponent)
        return FComponent->HasParam(AName);
    // The parts' names as the list's component has them.
    if (FCommon->ComponentKnown)
        for (const TSubItemDefinition& part : FCommon->ComponentShared->SubItems)
            if (part.Name == AName)
                return true;
    return false;
}

TMBTypeClass* TMBEntity::GetParam(const QString& AName) const {
    return Component()->FindSubItem(AName);
}

// Compares the mask against the data's bits from the right. Example: one byte $05 gives
// "00000101"; mask "XXXXX1X1" checks positions 0 and 2, both '1', and matches. Reading the data
// through GetData pins the component.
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

// Each line is "name=value", with "visible" added right after the value when the data matches the
// command's mask; Current is rebuilt on every call.
QStringList TMBEntity::Commands() {
    MakeCommands();
    TExtras& extras = Extras();
    const TNameValueList& commands = extras.Commands;
    QStringList& current = extras.Current;
    current.clear();
    for (int i = 0; i < commands.Count(); ++i) {
        QString line = commands.NameAt(i) + u'=' + commands.ValueAt(i);
        if (CommandMaskMatches(extras.Masks.Value(commands.NameAt(i))))
            line += QStringLiteral("visible");
        current << line;
    }
    return current;
}

// Same path as the panel's commands: Busy while another command of this entity is being sent, the
// "{ADMIN}" prefix removed before WriteData.
TWriteResult TMBEntity::DoCommand(const QString& AName) {
    if (FBusy)
        return TWriteResult::Busy;
    TBusyGuard busy(FBusy);
    MakeCommands();
    const TNameValueList& commands = Extras().Commands;
    const int i = commands.IndexOfName(AName);
    if (i < 0)
        return TWriteResult::NoCommand;
    if (!Device())
        return TWriteResult::NoTransport;
    QString data = commands.ValueAt(i);
    const qsizetype admin = data.indexOf(QLatin1String("{ADMIN}"));
    if (admin >= 0)
        data.remove(admin, 7);
    return Device()->WriteData(data);
}

TWriteResult TMBEntity::DoCommand(int AIndex) {
    MakeCommands();
    const TNameValueList& commands = Extras().Commands;
    if (AIndex < 0 || AIndex >= commands.Count())
        return TWriteResult::NoCommand;
    return DoCommand(commands.NameAt(AIndex));
}

// The device's own handler is bound anew each time; any other handler is returned as stored.
TMBEntityEvent TMBEntity::OnNotify() const {
    switch (FNotifyKind) {
    case lkDevice:
        return TMBEntityEvent::Bind(Device(), &TDeviceAccess::EntityNotify);
    case lkOther:
        return *FExtras->Listener;
    case lkNone:
        break;
    }
    return {};
}

// Built once as "device key:name:index"; later changes of the device do not alter it.
const QString& TMBEntity::Key() const {
    TExtras& extras = Extras();
    std::call_once(extras.KeyMade, [this, &extras] {
        const QString deviceKey = Device() ? Device()->Key() : QString();
        const QString index = QString::number(FIndex);
        const QString& name = Name();
        extras.Key.reserve(deviceKey.size() + name.size() + index.size() + 2);
        extras.Key.append(deviceKey).append(u':').append(name).append(u':').append(index);
    });
    return extras.Key;
}

// The device's EntityNotify is recorded only as a kind, so it needs no Extras; an unassigned
// handler leaves lkNone.
void TMBEntity::SetOnNotify(const TMBEntityEvent& Handler) {
    if (OnNotify().SameAs(Handler))
        return;
    if (FNotifyKind == lkOther)
        FExtras->Listener.reset();
    FNotifyKind = lkNone;
    if (!Handler.Assigned())
        return;
    TDeviceAccess* device = Device();
    if (device && Handler.SameAs(TMBEntityEvent::Bind(device, &TDeviceAccess::EntityNotify))) {
        FNotifyKind = lkDevice;
        return;
    }
    Extras().Listener = std::make_unique<TMBEntityEvent>(Handler);
    FNotifyKind = lkOther;
}

// Forwards with the list's change event tag in place of the component's parameter object and last
// text, which are ignored.
void TMBEntity::ComponentNotify(TMBTypeClass*, const QString& ParameterName, const QString& Value,
                                const QString& State, bool NeedConfirmation, const QString&) {
    switch (FNotifyKind) {
    case lkDevice:
        Device()->EntityNotify(this, FCommon->ChangeEventTag, ParameterName, Value, State, NeedConfirmation);
        break;
    case lkOther: {
        const TMBEntityEvent handler = *FExtras->Listener; // the handler may replace itself
        handler(this, FCommon->ChangeEventTag, ParameterName, Value, State, NeedConfirmation);
        break;
    }
    case lkNone:
        break;
    }
}
