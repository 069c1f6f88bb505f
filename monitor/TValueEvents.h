#pragma once
// What the main window makes of the value notifications of both link lists: which become rows of
// EVENTS or TAG_EVENTS, and which raise a notification panel (with its texts taken at once, as
// the item holds them when it reports).
//
// The rules are plain functions; TValueEventQueue records the events and hands the panels on in
// the order the notifications came, in slices of bounded length, so that a storm of alarms never
// keeps the main thread busy for long. The events queued together are recorded in groups, one
// durable transaction each, and a group's panels are shown only once the group is on disk (while
// the database takes no writes, at once: the events wait in memory, and their panels cannot be
// confirmed before they are written). A slice starts a moment after the first event of a quiet
// spell, so that the events of one read pass are recorded and shown together (the window lays
// out its panels once per slice, not once per event).

#include "TDeviceItem.h"
#include "TEventRecord.h"
#include "TServeItem.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <optional>

class Tdm;
class TDeviceItemLink;
class TServItemLink;
class QTimer;

// The texts of one notification panel, top line first as shown: time, panel line, sensor line
// (item kind only) and the bold state line.
struct TNotifyPanelTexts {
    QString DateTime;
    QString PanelLine;
    QString ItemLine; // empty for a panel-level notification
    QString Status;
};

struct TValueEvent {
    // Untagged: Record goes to EVENTS. Tagged: Record's place columns with Value go to TAG_EVENTS
    // under EventTag, and a panel raised for it confirms no stored event (id 0).
    bool Tagged = false;
    TEventRecord Record;
    QString EventTag;
    QString Value;

    // The notification panel, when one is due.
    bool RaisePanel = false;
    bool PanelLevel = false; // a panel's own state (the window comes forward for it)
    QString StateName;       // colours the panel
    TNotifyPanelTexts Texts;
    QPointer<TServeItem> Item; // the map item a click on the panel shows (item kind)
};

// The value as a tagged event stores it: an integer text with at least two digits ("7" -> "07",
// "-5" -> "-05", "$1F" -> "31"); other texts, and integer texts that do not convert ("12-3",
// "-"), as received.
QString TaggedValueText(const QString& Value);

// A panel-level value (DeviceItemLinks): nothing for the state NONE or the parameter STATE (any
// letter case).
std::optional<TValueEvent> DeviceValueEvent(TDeviceItemLink* Sender, const QString& ParameterName,
                                            const QString& Value, const QString& State,
                                            bool NeedConfirmation);
// A value of a map item's entity (ServItemLinks): nothing for an untagged "NONE" or a link
// without an item.
std::optional<TValueEvent> ItemValueEvent(TServItemLink* Sender, const QString& ChangeEventTag,
                                          const QString& ParameterName, const QString& Value,
                                          const QString& State, bool NeedConfirmation);

// Where the panels go (the main window's events column).
class INotifyPanelSink {
public:
    virtual ~INotifyPanelSink() = default;
    // Shows a notification panel; EventId is what confirming it confirms.
    virtual void ShowNotifyPanel(const TValueEvent& Event, int EventId) = 0;
    // Restores a minimised main window, else brings the application to the front.
    virtual void BringForward() = 0;
};

class TValueEventQueue : public QObject {
    Q_OBJECT
public:
    // SliceMs: how long one slice of recording may run before the event loop gets its turn (a
    // slice ends after the group under way); GatherMs: how long after the first event of a quiet
    // spell the first slice starts; GroupSize: most events recorded in one transaction.
    TValueEventQueue(Tdm& Store, INotifyPanelSink* Sink, int SliceMs = 40, int GatherMs = 20,
                     int GroupSize = 100, QObject* Parent = nullptr);
    ~TValueEventQueue() override;

    // Queues one event; it is recorded from the event loop, after those queued before it.
    void Push(TValueEvent Event);
    // Records everything queued now (tests; before the scheme is closed).
    void Flush();
    int Pending() const { return static_cast<int>(FQueue.size()); }
    // True while an event is being recorded or its panel shown.
    bool Handling() const { return FHandling > 0; }
    // Panels are no longer shown (the window is going); events are still recorded.
    void DropSink() { FSink = nullptr; }

private:
    void RunSlice();
    // Records the first events of the queue (up to the group size) together, then shows their
    // panels in order.
    void HandleGroup();

    Tdm& FStore;
    INotifyPanelSink* FSink;
    int FSliceMs;
    int FGatherMs;
    int FGroupSize;
    std::deque<TValueEvent> FQueue;
    QTimer* FTimer;
    int FHandling = 0;
};
