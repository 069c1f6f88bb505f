/*
 * Hands each event the site library records to the workstation's store, all ten fields in order,
 * and returns the store's number unchanged.
 */
#include "TdmEventRecorder.h"

#include "Tdm.h"

int TdmEventRecorder::add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId,
                                const QString& ItemType, int ItemId, const QString& Item,
                                const QString& ItemKey, const QString& StateType, const QString& State) {
    return FStore.add_event(Device, ZoneId, Zone, LoopId, ItemType, ItemId, Item, ItemKey, StateType, State);
}
