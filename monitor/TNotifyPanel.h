#pragma once
// One notification panel of the main window's "Events" column: the time, the panel, the sensor
// (for a map item) and the bold state line, in the colour of the state. A click shows the map
// item and asks "Confirm Event?"; Yes confirms the event and hides the panel, unless the
// confirmation was not recorded (the panel then stays as it was). Hidden panels are freed when the
// next panel is made (TNotifyPanelColumn).

#include "TServeItem.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
struct TValueEvent;

// The font colour of a panel for a state name (compared without regard to case).
QColor NotifyPanelColour(const QString& StateName);

class TNotifyPanel : public QFrame {
    Q_OBJECT
public:
    TNotifyPanel(const TValueEvent& Event, int EventId, QWidget* Parent);

    int EventId() const { return FEventId; }
    // The event's id once an event that waited in memory was written.
    void SetEventId(int Id) { FEventId = Id; }
    // Confirmed (and hidden since): freed when the next panel comes.
    bool Confirmed() const { return FConfirmed; }
    TServeItem* Item() const { return FItem.data(); }
    QColor FontColour() const { return FColour; }

    // Shows the item (when there is one), asks, and on Yes confirms and hides the panel.
    void ConfirmClick();
    // Confirms the event; false when the confirmation was not recorded: the panel then stays.
    std::function<bool(int EventId)> OnConfirmation;
    // After the panel was confirmed and hidden (its column closes the gap).
    std::function<void()> OnHidden;

    QLabel* lbStatus() const { return FlbStatus; }
    QLabel* lbItemName() const { return FlbItemName; }
    QLabel* lbPanelName() const { return FlbPanelName; }
    QLabel* lbDateTime() const { return FlbDateTime; }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLabel* AddLabel(const QString& Text, int PointSize, bool Bold);

    int FEventId;
    QPointer<TServeItem> FItem;
    QColor FColour;
    bool FConfirmed = false;
    QLabel* FlbPanelName = nullptr;
    QLabel* FlbItemName = nullptr;
    QLabel* FlbDateTime = nullptr;
    QLabel* FlbStatus = nullptr;
};

// The scroll box "sbxEvents" with the panels, the newest at the top. Confirmed panels are hidden
// and the others close up. A panel's controls are made when it first comes into sight, and only
// the panels in sight are placed and shown: a storm of alarms leaves hundreds of panels in the
// column, and making and moving the controls of every one of them would keep the main thread busy.
class TNotifyPanelColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit TNotifyPanelColumn(QWidget* Parent = nullptr);
    ~TNotifyPanelColumn() override;

    // Frees the confirmed panels, then adds a panel for Event at the top.
    void AddPanel(const TValueEvent& Event, int EventId);
    // Panels from the top, confirmed ones included (until the next panel comes).
    int Count() const { return static_cast<int>(FEntries.size()); }
    // The panels are placed as they stand now (otherwise when the event loop gets its turn).
    void ArrangeNow() { ArrangeIfPending(); }
    // The panel at Index, its controls made when they were not yet.
    TNotifyPanel* PanelAt(int Index);
    // Every panel from the top (makes them all: for small columns and tests).
    QList<TNotifyPanel*> Panels();
    // Events that waited in memory were written: their panels take their ids (waiting number ->
    // id).
    void EventsWritten(const QHash<int, int>& Ids);

    // As TNotifyPanel::OnConfirmation, for every panel of the column.
    std::function<bool(int EventId)> OnConfirmation;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

private:
    struct TEntry;
    // Places and shows the panels in sight (making their controls), hides the others, sizes the
    // contents. Asked for by every new panel, done once the event loop gets its turn (or when a
    // panel is asked for).
    void Arrange();
    void ArrangeLater();
    void ArrangeIfPending();
    TNotifyPanel* Make(TEntry& Entry);
    int HeightOf(const TValueEvent& Event);

    QWidget* FContents;
    std::vector<std::unique_ptr<TEntry>> FEntries;
    bool FArrangePending = false;
    int FItemHeight = -1;
    int FPanelHeight = -1;
};
