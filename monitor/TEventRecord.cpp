/*
 * Composes event rows for the store. AddEvent passes a record's columns to Tdm::add_event.
 * SetItemPlace fills a record's place columns from a map item and its link, taking the zone number
 * from the entity of the zone's link.
 */
#include "TEventRecord.h"

#include "TDevEntityItem.h"
#include "TMBEntity.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "TZoneItem.h"
#include "Tdm.h"

int TEventRecord::AddEvent(Tdm& Store) const {
    return Store.add_event(Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey, StateType, State);
}

int EntityNumber(const TServItemLink* Link) {
    // Any missing step in the link, its device entity item or that item's entity gives -1.
    if (!Link || !Link->DevEntityItem() || !Link->DevEntityItem()->MBEntity())
        return -1;
    return Link->DevEntityItem()->MBEntity()->ItemIndex();
}

void SetItemPlace(TEventRecord& Record, const TServeItem& Item, const TServItemLink* Link) {
    if (Item.IsZone()) {
        // The zone's own link gives the number, and Item is cleared so a zone row names no item.
        Record.ZoneId = EntityNumber(Link);
        Record.Zone = Item.ItemName();
        Record.Item.clear();
        return;
    }
    Record.Item = Item.ItemName();
    // Reset first, so an item without a parent zone, or whose zone has no TServItemLink, keeps
    // ZONEID -1 and an empty ZONE.
    Record.ZoneId = -1;
    Record.Zone.clear();
    if (TZoneItem* zone = Item.ParentZone()) {
        Record.Zone = zone->ItemName();
        if (auto* zoneLink = dynamic_cast<const TServItemLink*>(zone->ServItemLink()))
            Record.ZoneId = EntityNumber(zoneLink);
    }
}
