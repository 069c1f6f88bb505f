#include "TNotifyPanel.h"

#include "MLWindowLanguage.h"
#include "MLfmt.h"
#include "TMonitorColours.h"
#include "TServItemLink.h"
#include "TServeItem.h"
#include "TValueEvents.h"

#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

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
    FlbPanelName = Event.PanelLevel ? nullptr : AddLabel(Event.Texts.PanelLine, 10, false);
    FlbItemName = AddLabel(Event.PanelLevel ? Event.Texts.PanelLine : Event.Texts.ItemLine, 10, false);
    FlbStatus = AddLabel(Event.Texts.Status, 10, true);
}

QLabel* TNotifyPanel::AddLabel(const QString& Text, int PointSize, bool Bold) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(Text);
    label->setToolTip(PlainTextToolTip(Text));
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

void TNotifyPanel::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        ConfirmClick();
    else
        QFrame::mouseReleaseEvent(Event);
}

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
    QPointer<TNotifyPanel> self(this);
    const bool yes = box.exec() == QMessageBox::Yes;
    if (!self || !yes)
        return;
    if (OnConfirmation)
        OnConfirmation(FEventId);
    if (self) {
        FConfirmed = true;
        hide();
    }
}

TNotifyPanelColumn::TNotifyPanelColumn(QWidget* Parent) : QScrollArea(Parent), FContents(new QWidget) {
    setObjectName(QStringLiteral("sbxEvents"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FLayout = new QVBoxLayout(FContents);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FLayout->addStretch(1);
    setWidget(FContents);
}

TNotifyPanel* TNotifyPanelColumn::AddPanel(const TValueEvent& Event, int EventId) {
    // Confirmed panels are only hidden; they go when the next panel comes (last first). A panel
    // just made also counts as hidden until the event loop shows it: the flag tells them apart.
    const QList<TNotifyPanel*> panels = Panels();
    for (auto it = panels.crbegin(); it != panels.crend(); ++it)
        if ((*it)->Confirmed())
            delete *it;
    auto* panel = new TNotifyPanel(Event, EventId, FContents);
    panel->OnConfirmation = [this](int Id) {
        if (OnConfirmation)
            OnConfirmation(Id);
    };
    FLayout->insertWidget(0, panel);
    return panel;
}

QList<TNotifyPanel*> TNotifyPanelColumn::Panels() const {
    QList<TNotifyPanel*> panels;
    for (int i = 0; i < FLayout->count(); ++i)
        if (auto* p = qobject_cast<TNotifyPanel*>(FLayout->itemAt(i)->widget()))
            panels << p;
    return panels;
}
