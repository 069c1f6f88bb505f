/*
 * Turns value notifications from device and item links into event records, optionally with the
 * texts of a notification panel, and queues them for recording. Push gathers events and arms a
 * single-shot timer. RunSlice handles groups until its time is up and rearms the timer if any
 * remain. HandleGroup writes a group through add_events before popping it and showing its panels,
 * so that the stored ids go with them. Flush runs the same groups without the event loop.
 */
#include "TValueEvents.h"

#include "MLfmt.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "Tdm.h"
#include "uUtils.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// These are sections of the localised texts: STATES for values, DEVICESTATES for panel parameter
// names.
const QString States = QStringLiteral("STATES");
const QString DeviceStates = QStringLiteral("DEVICESTATES");

// The time line of a panel made now. The text changes once a second: it is made again only then
// (a storm raises hundreds of panels a second, and the local time is costly to work out).
QString PanelTimeText() {
    // Both statics are shared by every call. Comparing whole UTC seconds lets the calls within one
    // second return the cached text.
    static qint64 second = -1;
    static QString text;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 s = now.toSecsSinceEpoch();
    if (s != second) {
        text = now.toLocalTime().toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
        second = s;
    }
    return text;
}

// A notification panel is due: its state, its time and its panel line.
void RaisePanel(TValueEvent& Event, const QString& State, const QString& Separator,
                const QString& PanelName) {
    Event.RaisePanel = true;
    Event.StateName = State;
    Event.Texts.DateTime = PanelTimeText();
    Event.Texts.PanelLine =
        GetLocalizedMessage(QStringLiteral("PANEL"), QStringLiteral("DEFAULT")) + Separator + PanelName;
}

// Converts an integer text as the panels' integer texts are converted: decimal, or hexadecimal
// after one "$"; false when it does not convert.
bool ConvertInteger(const QString& Text, qint64& Number) {
    QString t = Text.trimmed();
    bool ok = false;
    // After the "$" the rest is read as hexadecimal, so "$1F" gives 31. The range check keeps the
    // later cast to int lossless.
    if (t.startsWith(u'$'))
        Number = t.mid(1).toLongLong(&ok, 16);
    else
        Number = t.toLongLong(&ok, 10);
    return ok && Number >= std::numeric_limits<qint32>::min() && Number <= std::numeric_limits<qint32>::max();
}

} // namespace

QString TaggedValueText(const QString& Value) {
    if (!IsIntegerText(Value))
        return Value;
    qint64 n = 0;
    if (!ConvertInteger(Value, n))
        return Value;
    // The precision pads to two digits and keeps longer numbers whole: 123 stays "123".
    return QString::asprintf("%.2d", static_cast<int>(n));
}

std::optional<TValueEvent> DeviceValueEvent(TDeviceItemLink* Sender, const QString& ParameterName,
                                            const QString& Value, const QString& State,
                                            bool NeedConfirmation) {
    // NONE and STATE are compared in any letter case, while NORMAL below is matched exactly.
    if (State.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0 ||
        ParameterName.compare(QLatin1String("STATE"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    TDeviceItem* panel = Sender ? Sender->DeviceItem() : nullptr;
    const QString panelName = panel ? panel->Name() : QString();
    TValueEvent e;
    e.Record.Device = panelName;
    // A panel-level record has no zone (-1) and no item type.
    e.Record.ZoneId = -1;
    e.Record.ItemType = QString();
    e.Record.Item = GetLocalizedMessage(ParameterName, DeviceStates);
    e.Record.ItemKey = panel ? panel->Key() : QString();
    e.Record.StateType = State;
    e.Record.State = GetLocalizedMessage(Value, States);
    if (State != QLatin1String("NORMAL") && NeedConfirmation) {
        RaisePanel(e, State, QStringLiteral(":"), panelName);
        // PanelLevel makes HandleGroup bring the window forward. The panel's status line is the
        // localised parameter name.
        e.PanelLevel = true;
        e.Texts.Status = e.Record.Item;
    }
    return e;
}

std::optional<TValueEvent> ItemValueEvent(TServItemLink* Sender, const QString& ChangeEventTag,
                                          const QString& ParameterName, const QString& Value,
                                          const QString& State, bool NeedConfirmation) {
    // A blank or whitespace-only tag counts as none. A tagged value is recorded even in the state
    // NONE.
    const bool tagged = !ChangeEventTag.trimmed().isEmpty();
    if (!tagged && State == QLatin1String("NONE"))
        return std::nullopt;
    TServeItem* item = Sender ? Sender->ServeItem() : nullptr;
    if (!item)
        return std::nullopt;

    TValueEvent e;
    TEventRecord& r = e.Record;
    SetItemPlace(r, *item, Sender);
    const QString panelName = item->DeviceItem() ? item->DeviceItem()->Name() : QString();
    r.Device = panelName.trimmed();
    r.ItemType = item->ItemType() + QStringLiteral(" [") + ParameterName.trimmed() + u']';
    r.ItemId = EntityNumber(Sender);
    r.ItemKey = item->ItemKey();
    // A tagged event keeps no state columns; its value is normalised instead.
    if (tagged) {
        e.Tagged = true;
        e.EventTag = ChangeEventTag;
        e.Value = TaggedValueText(Value);
    } else {
        r.StateType = State;
        r.State = GetLocalizedMessage(Value, States);
    }
    if (State != QLatin1String("NORMAL") && NeedConfirmation) {
        RaisePanel(e, State, QStringLiteral(": "), panelName);
        e.Item = item;
        e.Texts.ItemLine = GetLocalizedMessage(QStringLiteral("SENSOR"), QStringLiteral("DEFAULT")) +
                           QStringLiteral(": ") + item->ItemName().trimmed();
        // The notification's own parameter and value: the item may show another one's state.
        e.Texts.Status = ParameterName + QStringLiteral(":") + GetLocalizedMessage(Value, States);
    }
    return e;
}

TValueEventQueue::TValueEventQueue(Tdm& Store, INotifyPanelSink* Sink, int SliceMs, int GatherMs,
                                   int GroupSize, QObject* Parent)
    : QObject(Parent), FStore(Store), FSink(Sink), FSliceMs(SliceMs), FGatherMs(GatherMs),
      FGroupSize(std::max(1, GroupSize)), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TValueEventQueue::RunSlice);
}

TValueEventQueue::~TValueEventQueue() = default;

void TValueEventQueue::Push(TValueEvent Event) {
    FQueue.push_back(std::move(Event));
    // Only the first event of a quiet spell starts the timer, so later pushes do not postpone the
    // slice. With GatherMs 20, events pushed at 0, 5 and 15 ms are all handled at about 20 ms.
    if (!FTimer->isActive())
        FTimer->start(FGatherMs);
}

void TValueEventQueue::Flush() {
    FTimer->stop();
    while (!FQueue.empty())
        HandleGroup();
}

void TValueEventQueue::RunSlice() {
    QElapsedTimer clock;
    clock.start();
    // The time is checked only between groups, so a slice can run one group past SliceMs.
    while (!FQueue.empty() && clock.elapsed() < FSliceMs)
        HandleGroup();
    if (!FQueue.empty())
        FTimer->start(0);
}

void TValueEventQueue::HandleGroup() {
    // The counter is restored on every exit, thrown or not. Nested calls keep Handling() true
    // until the outermost one returns.
    struct TDepth {
        int& Depth;
        explicit TDepth(int& D) : Depth(D) { ++Depth; }
        ~TDepth() { --Depth; }
    } depth(FHandling);
    const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(FQueue.size()), FGroupSize);
    QList<TEventWrite> writes;
    writes.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const TValueEvent& e = FQueue[static_cast<size_t>(i)];
        writes.append(TEventWrite{e.Record, e.Tagged, e.EventTag, e.Value});
    }
    // Every event of the group is on disk before any of its panels can be confirmed.
    const QList<int> ids = FStore.add_events(writes);
    for (qsizetype i = 0; i < count; ++i) {
        const TValueEvent e = std::move(FQueue.front());
        FQueue.pop_front();
        if (!e.RaisePanel || !FSink)
            continue;
        FSink->ShowNotifyPanel(e, ids[i]);
        if (e.PanelLevel)
            FSink->BringForward();
    }
}
