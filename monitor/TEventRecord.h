#pragma once
// The columns of one row of EVENTS (or, with a value in place of the state, of TAG_EVENTS) as the
// main window composes them before it records them.

#include <QString>

class Tdm;
class TServItemLink;
class TServeItem;

struct TEventRecord {
    QString Device;
    int ZoneId = 0;
    QString Zone;
    int LoopId = 0;
    QString ItemType;
    int ItemId = 0;
    QString Item;
    QString ItemKey;
    QString StateType;
    QString State;

    bool operator==(const TEventRecord&) const = default;

    // Tdm::add_event with these columns: the new id or -1.
    int AddEvent(Tdm& Store) const;
};

// One write of a group recorded together (Tdm::add_events): an event with Record's columns, or a
// tagged value (Record's place columns with Value, under EventTag).
struct TEventWrite {
    TEventRecord Record;
    bool Tagged = false;
    QString EventTag;
    QString Value;
};

// The number users see for the entity of an item link (its index + 1); -1 without one.
int EntityNumber(const TServItemLink* Link);

// The place columns of a map item: a zone gives ZONEID (the number of its entity) and ZONE (its
// name); another item gives ITEM (its name), ZONE (its zone's name, empty without a zone) and
// ZONEID (the number of the zone's entity, -1 when the zone is not linked). ITEMID and DEVICE
// are left to the caller.
void SetItemPlace(TEventRecord& Record, const TServeItem& Item, const TServItemLink* Link);
