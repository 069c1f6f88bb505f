/*
 * Holds the one wait window in a QPointer, which Qt empties when the widget is destroyed, and a
 * global switch that is checked only when showing.
 */
#include "uWaitMsg.h"

#include "uUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QPointer<TfrmMaitMsg> g_waitWindow;
bool g_enabled = true;
} // namespace

TfrmMaitMsg::TfrmMaitMsg(QWidget* Owner, const QString& Text)
    : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmMaitMsg"));
    // Showing without activation leaves keyboard focus with the window the caller is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(413, 91);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pn1 = new QLabel(Text, this);
    pn1->setObjectName(QStringLiteral("pn1"));
    pn1->setTextFormat(Qt::PlainText);
    pn1->setAlignment(Qt::AlignCenter);
    pn1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pn1->setLineWidth(3);
    layout->addWidget(pn1);
}

QString TfrmMaitMsg::Text() const {
    return pn1->text();
}

void ShowWaitMessage(QWidget* Owner, const QString& Text) {
    if (!g_enabled || g_waitWindow)
        return;
    QWidget* anchor = Owner ? Owner->window() : QApplication::activeWindow();
    auto* w = new TfrmMaitMsg(anchor, Text);
    g_waitWindow = w;
    QRect area;
    // A hidden or missing anchor gives no useful geometry, so the primary screen is used; with
    // neither, the window keeps its default position.
    if (anchor && anchor->isVisible())
        area = anchor->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->geometry();
    if (area.isValid())
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    w->show();
    DelayWithMessages(100);
}

void HideWaitMessage() {
    if (!g_waitWindow)
        return;
    TfrmMaitMsg* w = g_waitWindow;
    // The slot is emptied before the delete, so a second HideWaitMessage call, or one made while
    // deleting, finds no window.
    g_waitWindow = nullptr;
    w->hide();
    delete w;
}

TfrmMaitMsg* WaitWindow() {
    return g_waitWindow;
}
void SetWaitWindowEnabled(bool Enabled) {
    g_enabled = Enabled;
}
bool WaitWindowEnabled() {
    return g_enabled;
}
