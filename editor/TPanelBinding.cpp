/*
 * Binds map items of the objects tree to entities of a panel's device model, either for a whole
 * panel or for one entity. DropPanel checks that the model was read and builds the zone list once
 * from the panel's "ZONE" list. It then passes each loop list to bindPanelEntityList, which
 * creates or reuses a sub-zone per referenced zone entry, adds one sensor per installed device,
 * and registers every link through bind. DropEntity removes any existing link on either side,
 * registers a new one, and copies the type, the state and, after a yes/no question, the name onto
 * the target. Errors during a panel drop are raised as EBindingError, and DropPanel turns them
 * into a logged Failed result.
 */
#include "TPanelBinding.h"

#include "IEditorPrompts.h"
#include "MLfmt.h"
#include "TDescriptionXml.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBTypeClass.h"
#include "TMainComponent.h"
#include "TServItemLink.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"
#include "uUtils.h"

#include <stdexcept>

namespace {

// The value text of an entity's parameter; Found tells whether the entity has it.
QString valueOf(TMBEntity* Entity, const char* Name, bool* Found = nullptr) {
    // A null Entity gives empty text with Found false, just like an entity without the parameter.
    TMBTypeClass* p = Entity ? Entity->GetParam(QString::fromLatin1(Name)) : nullptr;
    if (Found)
        *Found = p != nullptr;
    return p ? p->GetValue() : QString();
}

class EBindingError : public std::runtime_error {
public:
    // The message travels as UTF-8 through toStdString, and DropPanel decodes it back with
    // fromUtf8 for the log.
    explicit EBindingError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

} // namespace

bool TPanelBinding::CountsAsEmpty(const QString& Text) {
    // Only the first character is tested: "" and a text starting with U+FFFF count as empty, but a
    // U+FFFF later in the text does not.
    return Text.isEmpty() || Text.front() == QChar(0xFFFF);
}

QString TPanelBinding::NumberedName(int Number, const QString& Name) {
    // "%3.3d" pads with zeros to at least three digits without truncating: NumberedName(7, "ZONE")
    // gives "[007] ZONE", and 1000 gives "[1000] ".
    return QString::asprintf("[%3.3d] ", Number) + Name;
}

const QStringList& TPanelBinding::LoopLists() {
    // Built once on first call. This order also decides which device of a panel drop is the first
    // to refer to a zone, and so which device creates that zone's sub-zone.
    static const QStringList lists = {
        QStringLiteral("LOOP1.SENSOR"), QStringLiteral("LOOP1.MODULE"), QStringLiteral("LOOP2.SENSOR"),
        QStringLiteral("LOOP2.MODULE"), QStringLiteral("LOOP3.SENSOR"), QStringLiteral("LOOP3.MODULE"),
        QStringLiteral("LOOP4.SENSOR"), QStringLiteral("LOOP4.MODULE"),
    };
    return lists;
}

QList<TPanelBinding::TZoneEntry> TPanelBinding::ZoneList(TDeviceClass* Model) {
    QList<TZoneEntry> zones;
    TMBEntityList* list =
        Model && Model->Entities() ? Model->Entities()->Find(QStringLiteral("ZONE")) : nullptr;
    if (!list)
        return zones;
    // The entry at index n comes from list item n, which lets bindPanelEntityList use a device's
    // zone number directly as an index.
    for (int i = 0; i < list->Count(); ++i) {
        TMBEntity* entity = list->GetItem(i);
        bool hasName = false;
        QString name = valueOf(entity, "NAME", &hasName);
        // An unset or unprogrammed name falls back to the position: the third entity becomes
        // "[003] " followed by the entity's own name.
        if (!hasName || CountsAsEmpty(name))
            name = NumberedName(i + 1, entity->Name());
        zones.append({name, entity});
    }
    return zones;
}

TPanelBinding::TPanelDrop TPanelBinding::DropPanel(TDeviceItemLink* Panel, TZoneItem* Zone,
                                                   const TNode& ZoneNode) {
    TDeviceClass* model = Panel ? Panel->Device() : nullptr;
    if (!model || !Zone)
        return TPanelDrop::NoModel;
    // A model that was not read is refused before anything is created, so the warning is the only
    // effect.
    if (!model->JustReaded()) {
        FPrompts.Warn(GetLocalizedMessage(QStringLiteral("First Read Panel Devices States"),
                                          QStringLiteral("DEFAULT")));
        return TPanelDrop::NotRead;
    }
    // Items and links created before an exception stay in place; the catch below only logs and
    // reports Failed.
    try {
        const QList<TZoneEntry> zones = ZoneList(model);
        for (const QString& list : LoopLists())
            bindPanelEntityList(Panel, list, Zone, ZoneNode, zones);
    } catch (const std::exception& e) {
        // A panel without a device item is logged with an empty name.
        WriteErrorLog(QStringLiteral("Panel \"%1\" dropped on zone \"%2\": %3")
                          .arg(Panel->DeviceItem() ? Panel->DeviceItem()->Name() : QString(),
                               Zone->ItemName(), QString::fromUtf8(e.what())));
        return TPanelDrop::Failed;
    }
    return TPanelDrop::Done;
}

void TPanelBinding::bindPanelEntityList(TDeviceItemLink* Panel, const QString& ListName, TZoneItem* Zone,
                                        const TNode& ZoneNode, const QList<TZoneEntry>& Zones) {
    // Panel->Device() is non-null here because DropPanel checked it. A panel without this list is
    // skipped silently.
    TMBEntityList* list = Panel->Device()->Entities() ? Panel->Device()->Entities()->Find(ListName) : nullptr;
    if (!list)
        return;
    TMainComponent* main = FLinks.MainComponent();
    // Without a main component no XML for new zones or sensors can be made, so the list is
    // skipped.
    if (!main)
        return;
    for (int i = 0; i < list->Count(); ++i) {
        TMBEntity* entity = list->GetItem(i);
        TDevEntityItem* display = entity->DevEntityItem();
        bool hasState = false;
        const QString state = valueOf(entity, "STATE", &hasState);
        // A device is skipped when it has no STATE, its state is "NONE" in any case, it has no
        // display item, or it is already bound. A second drop of the same panel therefore adds no
        // duplicates for bound devices.
        if (!hasState || state.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0 || !display ||
            display->ServItemLink())
            continue;
        bool hasZone = false;
        const QString zoneText = valueOf(entity, "ZONE", &hasZone);
        // IsIntegerText filters out non-numeric zones quietly. A text that passes it but still
        // fails conversion throws and ends the whole drop.
        if (!hasZone || !IsIntegerText(zoneText))
            continue;
        qint32 n = 0;
        if (!TryDescStrToInt(zoneText.trimmed(), n))
            throw EBindingError(
                QStringLiteral("zone number \"%1\" of %2 does not convert").arg(zoneText, entity->Key()));
        // The zone number is a 0-based index into Zones: 0 is the first "ZONE" entity. Negative
        // numbers and numbers beyond the list are skipped.
        if (n < 0 || n >= Zones.size())
            continue;

        // The device's zone: made once, for the first device that refers to it.
        const TZoneEntry& entry = Zones.at(n);
        TDevEntityItem* zoneDisplay = entry.Entity->DevEntityItem();
        if (!zoneDisplay)
            continue;
        TZoneItem* zone = nullptr;
        TNode zoneNode;
        // If the zone entity is already bound, its map item is reused and must be a zone, or the
        // drop fails. If that link has no tree node, the device is skipped, because its sensor
        // would have no parent node.
        if (TServItemLink* zoneLink = zoneDisplay->ServItemLink()) {
            TServeItem* bound = zoneLink->ServeItem();
            if (!bound || !bound->IsZone())
                throw EBindingError(QStringLiteral("zone entity %1 is bound to a map item that is not a zone")
                                        .arg(entry.Entity->Key()));
            zone = static_cast<TZoneItem*>(bound);
            zoneNode = zoneLink->LastTreeNode();
            if (!zoneNode)
                continue;
        } else {
            // The bind below gives zoneDisplay a link, which sends every later device with the
            // same zone number into the reuse branch above.
            zone = Zone->addSubZone(main->createZoneXml());
            zone->setItemName(entry.Name);
            zoneNode = FTree.AddItemNode(ZoneNode, zone, 0);
            bind(zoneDisplay, Panel, zone, zoneNode);
        }

        // The device's sensor.
        TServeItem* sensor = zone->addZoneSensor(main->createSensorXml());
        // The name falls back the same way as a zone's, numbered by position in this loop list.
        bool hasName = false;
        QString name = valueOf(entity, "NAME", &hasName);
        if (!hasName || CountsAsEmpty(name))
            name = NumberedName(i + 1, entity->Name());
        bool hasType = false;
        QString type = valueOf(entity, "TYPE", &hasType);
        // An unset or unprogrammed TYPE becomes "SENSOR".
        if (!hasType || CountsAsEmpty(type))
            type = QStringLiteral("SENSOR");
        // The state is present and not "NONE" here, but it can still be unprogrammed; it is then
        // shown as "NONE".
        const QString shown = CountsAsEmpty(state) ? QStringLiteral("NONE") : state;
        sensor->setItemName(name);
        sensor->setItemType(type);
        sensor->setState(shown, shown);
        // The sensor's node uses image 1 below the zone's node. If bind fails it throws, and the
        // sensor already added to the zone stays.
        bind(display, Panel, sensor, FTree.AddItemNode(zoneNode, sensor, 1));
    }
}

TServItemLink* TPanelBinding::bind(TDevEntityItem* Entity, TDeviceItemLink* Panel, TServeItem* Item,
                                   const TNode& Node) {
    // The link is allocated before registration and deleted again on failure, so a refused link is
    // not left behind. The item it was made for remains.
    auto* link = new TServItemLink(Entity, Panel, Item);
    TServItemLinks* links = FLinks.ServItemLinks();
    if (!links || !links->AddItemLink(link)) {
        delete link;
        throw EBindingError(
            QStringLiteral("map item \"%1\" could not be bound to %2")
                .arg(Item->ItemName(), Entity->MBEntity() ? Entity->MBEntity()->Key() : QString()));
    }
    // A null node leaves the link without a tree node item.
    if (Node)
        link->AddTreeNodeItem(Node);
    // The tree control is attached once per link, even when the link already carries it.
    if (QObject* control = FTree.Control(); control && !link->HasDisplayItem(control))
        link->AddDisplayItem(control);
    return link;
}

// Without a link collection the link is handed to TServItemLinks::Release directly.
void TPanelBinding::deleteItemLink(TServItemLink* Link) {
    if (TServItemLinks* links = FLinks.ServItemLinks())
        links->DeleteItemLink(Link);
    else
        TServItemLinks::Release(Link);
}

void TPanelBinding::DropEntity(TDevEntityItem* Entity, TServeItem* Target, const TNode& TargetNode) {
    if (!Entity || !Target)
        return;
    TMBEntity* entity = Entity->MBEntity();
    if (!entity)
        return;
    FTree.SelectNode(TargetNode);
    // Binding stays one-to-one: the target's old link goes, and so does the entity's old link. The
    // item that held the entity's old link loses its key.
    if (auto* old = dynamic_cast<TServItemLink*>(Target->ServItemLink()))
        deleteItemLink(old);
    if (TServItemLink* elsewhere = Entity->ServItemLink()) {
        if (TServeItem* other = elsewhere->ServeItem())
            other->setItemKey(QString());
        deleteItemLink(elsewhere);
    }
    TDeviceItemLink* panel = nullptr;
    if (TDeviceItemLinks* panels = FLinks.DeviceItemLinks()) {
        // The panel link is found by the entity's device key. With no device link collection,
        // panel stays null.
        const int at = panels->IndexOf(entity->Device() ? entity->Device()->Key() : QString());
        panel = panels->GetItem(at);
    }
    auto* link = new TServItemLink(Entity, panel, Target);
    TServItemLinks* links = FLinks.ServItemLinks();
    // Unlike a panel drop, a refused registration is only logged. The old links removed above stay
    // removed.
    if (!links || !links->AddItemLink(link)) {
        WriteErrorLog(QStringLiteral("Map item \"%1\" could not be bound to %2")
                          .arg(Target->ItemName(), entity->Key()));
        delete link;
        return;
    }
    // Target is guarded because the modal question can run while it is destroyed; target is
    // checked before each use after it.
    const QPointer<TServeItem> target(Target);

    // Name, after a question.
    if (TMBTypeClass* nameParam = entity->GetParam(QStringLiteral("NAME"))) {
        const QByteArray bytes = nameParam->GetData();
        const QString newName = nameParam->GetValue().trimmed();
        // A raw value whose first byte is 0xFF, an empty name, or a name equal to the current one
        // after trimming causes no question.
        if (!bytes.isEmpty() && static_cast<quint8>(bytes.at(0)) != 0xFF && !newName.isEmpty() &&
            newName != Target->ItemName().trimmed()) {
            const QString text =
                GetLocalizedMessage(QStringLiteral("Do You want change map item name"),
                                    QStringLiteral("DEFAULT")) +
                QStringLiteral(" [") + Target->ItemName() + QStringLiteral("] ") +
                GetLocalizedMessage(QStringLiteral("with device item name"), QStringLiteral("DEFAULT")) +
                QStringLiteral(" [") + newName + QStringLiteral("] ");
            if (FPrompts.AskYesNo(text, GetLocalizedMessage(QStringLiteral("Change item name"),
                                                            QStringLiteral("OBJECTS"))) &&
                target) {
                target->setItemName(newName);
                link->RepaintControls();
            }
        }
    }
    // If the target is gone, the link stays registered but gets no type, state, tree node or
    // display control.
    if (!target)
        return;
    // Type: blanks become "_".
    bool hasType = false;
    const QString type = valueOf(entity, "TYPE", &hasType).trimmed();
    if (hasType && !type.isEmpty() && type != QLatin1String("NONE")) {
        // Blanks become underscores: "SMOKE DETECTOR" is stored as "SMOKE_DETECTOR". An empty type
        // or "NONE" leaves the current type unchanged.
        target->setItemType(QString(type).replace(u' ', u'_'));
        link->RepaintControls();
    }
    // State.
    bool hasState = false;
    const QString state = valueOf(entity, "STATE", &hasState).trimmed();
    // Unlike the type, a missing, empty or "NONE" state is written as "NONE" rather than left
    // unchanged.
    if (hasState && !state.isEmpty() && state != QLatin1String("NONE"))
        target->setState(state, state);
    else
        target->setState(QStringLiteral("NONE"), QStringLiteral("NONE"));
    link->RepaintControls();

    if (TargetNode)
        link->AddTreeNodeItem(TargetNode);
    if (QObject* control = FTree.Control(); control && !link->HasDisplayItem(control))
        link->AddDisplayItem(control);
    // The item is shown only after the tree node and control are attached.
    link->ShowItem();
}
