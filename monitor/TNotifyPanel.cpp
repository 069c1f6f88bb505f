/*
 * Builds one event panel from a TValueEvent, and a scrolling column that keeps its panels as
 * entries with the newest first. A panel's widgets are made only when its entry first comes into
 * sight. AddPanel frees the confirmed entries, puts the new entry at the top with a height
 * measured once per kind, and asks for one queued Arrange. Arrange stacks the unconfirmed entries
 * from the top down, shows those inside the viewport and hides the rest. A click on a panel or on
 * any of its labels runs ConfirmClick, which asks the operator and then defers to the column's
 * OnConfirmation.
 */
#include "TNotifyPanel.h"

#include "MLWindowLanguage.h"
#include "MLfmt.h"
#include "TElidedLabel.h"
#include "TMonitorColours.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "TValueEvents.h"

#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

// The name is upper-cased first, so "alarm" and "Alarm" are both red; any other name, empty
// included, gives black.
QColor NotifyPanelColour(const QString& StateName) {
    const QString s = StateName.toUpper();
    if (s == QLatin1String("ALARM"))
        return MonitorColour::Red();
    if (s == QLatin1String("ERROR"))
        return MonitorColour::Maroon();
    if (s == QLatin1String("WARNING"))
        return MonitorColour::Olive();
    if (s == QLatin1String("INFO"))
        return MonitorColour::Blue();
    if (s == QLatin1String("NORMAL"))
        return MonitorColour::Green();
    return MonitorColour::Black();
}

TNotifyPanel::TNotifyPanel(const TValueEvent& Event, int EventId, QWidget* Parent)
    : QFrame(Parent), FEventId(EventId), FItem(Event.Item), FColour(NotifyPanelColour(Event.StateName)) {
    setObjectName(QStringLiteral("NotifyPanel"));
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Read from the top: time, panel line, sensor line, state line.
    FlbDateTime = AddLabel(Event.Texts.DateTime, 7, false);
    // A panel-level event has no separate panel label: its panel line goes into the item label, so
    // it has three labels where a map item has four. HeightOf measures one height per kind on this
    // basis.
    FlbPanelName = Event.PanelLevel ? nullptr : AddLabel(Event.Texts.PanelLine, 10, false);
    FlbItemName = AddLabel(Event.PanelLevel ? Event.Texts.PanelLine : Event.Texts.ItemLine, 10, false);
    FlbStatus = AddLabel(Event.Texts.Status, 10, true);
}

// Each label takes the state colour as its text colour and is filtered by the panel, so a click on
// a label confirms just as a click on the frame does.
QLabel* TNotifyPanel::AddLabel(const QString& Text, int PointSize, bool Bold) {
    // Names and states come from the panels: cut to the panel's width, whole in the tip.
    auto* label = new TElidedLabel(this);
    label->setText(Text);
    label->setContentsMargins(3, 1, 3, 1);
    QFont font = label->font();
    font.setPointSize(PointSize);
    font.setBold(Bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FColour);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    layout()->addWidget(label);
    return label;
}

// The release must fall inside the frame: pressing, dragging off and releasing elsewhere confirms
// nothing.
void TNotifyPanel::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        ConfirmClick();
    else
        QFrame::mouseReleaseEvent(Event);
}

// A left release inside a label's own rectangle is consumed here, so the label does not handle it
// a second time.
bool TNotifyPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease) {
        auto* w = qobject_cast<QWidget*>(Watched);
        auto* mouse = static_cast<QMouseEvent*>(Event);
        if (w && mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint())) {
            ConfirmClick();
            return true;
        }
    }
    return QFrame::eventFilter(Watched, Event);
}

void TNotifyPanel::ConfirmClick() {
    if (FItem)
        if (auto* link = dynamic_cast<TServItemLink*>(FItem->ServItemLink()))
            link->ShowItem();
    QMessageBox box(QMessageBox::Question, QString(),
                    GetLocalizedMessage(QStringLiteral("Confirm Event?"), QStringLiteral("MESSAGES")),
                    QMessageBox::Yes | QMessageBox::No, window());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.move(QCursor::pos());
    // The panel may be deleted while the box's nested event loop runs, or inside OnConfirmation.
    // The guarded pointer is checked after each, before any member is touched.
    QPointer<TNotifyPanel> self(this);
    const bool yes = box.exec() == QMessageBox::Yes;
    if (!self || !yes)
        return;
    // A confirmation that was not recorded leaves the panel as it was.
    const bool confirmed = !OnConfirmation || OnConfirmation(FEventId);
    if (!self || !confirmed)
        return;
    // The flag must be set before OnHidden runs: the column's Arrange skips confirmed entries, and
    // without the flag it would place and show this panel again.
    FConfirmed = true;
    hide();
    if (OnHidden)
        OnHidden();
}

// The entry keeps a copy of the event so that its panel can be made later. Panel stays null until
// Make runs and turns null again if the widget is deleted. While it is null, Confirmed() is false.
struct TNotifyPanelColumn::TEntry {
    TValueEvent Event;
    int EventId = 0;
    int Height = 0;
    QPointer<TNotifyPanel> Panel;
    bool Confirmed() const { return Panel && Panel->Confirmed(); }
};

// The contents are not resized with the viewport: Arrange sets their height to the sum of the
// unconfirmed entries' heights and their width to the viewport's.
TNotifyPanelColumn::TNotifyPanelColumn(QWidget* Parent) : QScrollArea(Parent), FContents(new QWidget) {
    setObjectName(QStringLiteral("sbxEvents"));
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(FContents);
}

TNotifyPanelColumn::~TNotifyPanelColumn() = default;

// A -1 means the kind has not been measured yet. The sample panel is built on FContents and
// destroyed at the end of the block.
int TNotifyPanelColumn::HeightOf(const TValueEvent& Event) {
    // Every panel of a kind is as high as the others (one line per label): measured once.
    int& height = Event.PanelLevel ? FPanelHeight : FItemHeight;
    if (height < 0) {
        TNotifyPanel sample(Event, 0, FContents);
        height = sample.sizeHint().height();
    }
    return height;
}

// Each erase returns the element after the one removed, and the next decrement moves back to the
// one before it, so no entry is skipped. The widget is deleted explicitly because the entry holds
// only a guarded pointer to it.
void TNotifyPanelColumn::AddPanel(const TValueEvent& Event, int EventId) {
    // Confirmed panels are only hidden; they go when the next panel comes (last first).
    for (auto it = FEntries.end(); it != FEntries.begin();) {
        --it;
        if ((*it)->Confirmed()) {
            delete (*it)->Panel.data();
            it = FEntries.erase(it);
        }
    }
    auto entry = std::make_unique<TEntry>();
    entry->Event = Event;
    entry->EventId = EventId;
    entry->Height = HeightOf(Event);
    FEntries.insert(FEntries.begin(), std::move(entry));
    ArrangeLater();
}

// The flag merges requests. For example, 200 alarms added before the event loop runs post a single
// queued call, so there is a single Arrange.
void TNotifyPanelColumn::ArrangeLater() {
    if (FArrangePending)
        return;
    FArrangePending = true;
    QMetaObject::invokeMethod(this, &TNotifyPanelColumn::ArrangeIfPending, Qt::QueuedConnection);
}

// A queued call that comes after Arrange has already run (after a resize, a scroll, a hidden panel
// or PanelAt) finds the flag cleared and does nothing.
void TNotifyPanelColumn::ArrangeIfPending() {
    if (FArrangePending)
        Arrange();
}

// The panel is made hidden, and Arrange shows it when it is in sight. The column's OnConfirmation
// is read at click time, so a handler set after the panels exist still applies.
TNotifyPanel* TNotifyPanelColumn::Make(TEntry& Entry) {
    if (Entry.Panel)
        return Entry.Panel;
    auto* panel = new TNotifyPanel(Entry.Event, Entry.EventId, FContents);
    panel->hide();
    panel->OnConfirmation = [this](int Id) { return !OnConfirmation || OnConfirmation(Id); };
    panel->OnHidden = [this] { Arrange(); };
    Entry.Panel = panel;
    return panel;
}

// Index counts the confirmed entries as well. A pending arrangement is done first, so the returned
// panel is already placed.
TNotifyPanel* TNotifyPanelColumn::PanelAt(int Index) {
    ArrangeIfPending();
    if (Index < 0 || Index >= Count())
        return nullptr;
    return Make(*FEntries[static_cast<size_t>(Index)]);
}

QList<TNotifyPanel*> TNotifyPanelColumn::Panels() {
    QList<TNotifyPanel*> panels;
    for (int i = 0; i < Count(); ++i)
        panels << PanelAt(i);
    return panels;
}

// Ids maps a waiting number to the id it was written with; entries not listed keep their id. An
// entry without a panel keeps the new id for when its panel is made.
void TNotifyPanelColumn::EventsWritten(const QHash<int, int>& Ids) {
    for (const std::unique_ptr<TEntry>& e : FEntries) {
        const auto written = Ids.constFind(e->EventId);
        if (written == Ids.constEnd())
            continue;
        e->EventId = *written;
        if (e->Panel)
            e->Panel->SetEventId(*written);
    }
}

// An entry is in sight when it overlaps the visible band. With a 300-pixel viewport scrolled to
// 100, an entry at y 80 of height 40 is shown (80 < 400 and 120 > 100), while one at y 400 is not.
// Geometry and visibility change only when they differ, which saves needless layout and paint
// work.
void TNotifyPanelColumn::Arrange() {
    FArrangePending = false;
    const int width = viewport()->width();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    int y = 0;
    for (const std::unique_ptr<TEntry>& e : FEntries) {
        if (e->Confirmed())
            continue;
        if (y < bottom && y + e->Height > top) {
            TNotifyPanel* p = Make(*e);
            if (p->geometry() != QRect(0, y, width, e->Height))
                p->setGeometry(0, y, width, e->Height);
            if (p->isHidden())
                p->show();
        } else if (e->Panel && !e->Panel->isHidden()) {
            e->Panel->hide();
        }
        y += e->Height;
    }
    FContents->resize(width, y);
}

// The viewport width has changed, so panel widths and the band in sight must be worked out again
// at once.
void TNotifyPanelColumn::resizeEvent(QResizeEvent* Event) {
    QScrollArea::resizeEvent(Event);
    Arrange();
}

// Scrolling moves the visible band: panels that come into sight are made and shown, and those that
// leave are hidden.
void TNotifyPanelColumn::scrollContentsBy(int Dx, int Dy) {
    QScrollArea::scrollContentsBy(Dx, Dy);
    Arrange();
}
