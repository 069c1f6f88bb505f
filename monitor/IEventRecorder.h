#pragma once
// How the site model, the panel links and the windows record events without knowing the store:
// the program hands them a recorder.

#include <QString>

class IEventRecorder {
public:
    virtual ~IEventRecorder() = default;
    // Records one event; its id, or -1 when it was not recorded.
    virtual int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId,
                          const QString& ItemType, int ItemId, const QString& Item, const QString& ItemKey,
                          const QString& StateType, const QString& State) = 0;
};
