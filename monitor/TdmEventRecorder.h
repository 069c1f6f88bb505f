#pragma once
// The event recorder (site library interface) on the workstation's store.

#include "IEventRecorder.h"

class Tdm;

class TdmEventRecorder : public IEventRecorder {
public:
    explicit TdmEventRecorder(Tdm& Store) : FStore(Store) {}
    int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId, const QString& ItemType,
                  int ItemId, const QString& Item, const QString& ItemKey, const QString& StateType,
                  const QString& State) override;

private:
    Tdm& FStore;
};
