#pragma once
// One notification panel of the main window's "Events" column: the time, the panel, the sensor
// (for a map item) and the bold state line, in the colour of the state. A click shows the map
// item and asks "Confirm Event?"; Yes confirms the event and hides the panel. Hidden panels are
// freed when the next panel is made (TNotifyPanelColumn).

#include "TServeItem.h"

#include <QFrame>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QLabel;
struct TValueEvent;

// The font colour of a panel for a state name (compared without regard to case).
QColor NotifyPanelColour(const QString& StateName);

class TNotifyPanel : public QFrame {
    Q_OBJECT
public:
    TNotifyPanel(const TValueEvent& Event, int EventId, QWidget* Parent);

    int EventId() const { return FEventId; }
    // Confirmed (and hidden since): freed when the next panel comes.
    bool Confirmed() const { return FConfirmed; }
    TServeItem* Item() const { return FItem.data(); }
    QColor FontColour() const { return FColour; }

    // Shows the item (when there is one), asks, and on Yes confirms and hides the panel.
    void ConfirmClick();
    std::function<void(int EventId)> OnConfirmation;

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

// The scroll box "sbxEvents" with the panels, the newest at the top.
class TNotifyPanelColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit TNotifyPanelColumn(QWidget* Parent = nullptr);

    // Frees the hidden panels, then adds a panel for Event at the top.
    TNotifyPanel* AddPanel(const TValueEvent& Event, int EventId);
    // The panels from the top, hidden ones included.
    QList<TNotifyPanel*> Panels() const;

    std::function<void(int EventId)> OnConfirmation;

private:
    QWidget* FContents;
    class QVBoxLayout* FLayout;
};
