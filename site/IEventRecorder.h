#pragma once
// Where the scheme loader and the panel links record their events (start, shutdown, connection
// changes). The workstation connects it to its event store; the editor and tests hand in none or a
// recording fake. The site library knows nothing of the store itself.

#include <QString>

class IEventRecorder {
public:
    virtual ~IEventRecorder() = default;
    // Records one event; its id, or -1 when it was not recorded.
    virtual int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId,
                          const QString& ItemType, int ItemId, const QString& Item, const QString& ItemKey,
                          const QString& StateType, const QString& State) = 0;
};
