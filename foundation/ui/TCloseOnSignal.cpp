#include "TCloseOnSignal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>

namespace {

constexpr int RetryMs = 50;
// Modal windows left in one step (a window that will not close stops the loop earlier).
constexpr int MostModalWindows = 32;

// Leaves a modal window the way that changes nothing: Cancel, else No, else Escape's way.
void dismiss(QWidget* Window) {
    if (auto* box = qobject_cast<QMessageBox*>(Window)) {
        for (const QMessageBox::StandardButton safe :
             {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Close,
              QMessageBox::Ok}) {
            if (QAbstractButton* button = box->button(safe)) {
                button->click();
                return;
            }
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(Window)) {
        dialog->reject();
        return;
    }
    Window->close();
}

} // namespace

TCloseOnSignal::TCloseOnSignal(QObject* Parent) : QObject(Parent), FSignals([this](int) { step(); }, this) {
    FRetry.setSingleShot(true);
    FRetry.setInterval(RetryMs);
    connect(&FRetry, &QTimer::timeout, this, [this] { step(); });
}

void TCloseOnSignal::SetWindow(QWidget* Window) {
    FWindow = Window;
    if (Requested() && Window)
        FRetry.start();
}

QString TCloseOnSignal::Reason() const {
    return Requested() ? TTerminationSignals::SignalName(FSignals.Received()) + QStringLiteral(" received")
                       : QString();
}

bool TCloseOnSignal::dismissModalWindows() {
    bool dismissed = false;
    for (int i = 0; i < MostModalWindows; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        dismiss(modal);
        dismissed = true;
        if (QApplication::activeModalWidget() == modal)
            break; // it would not go: asked again at the next step
    }
    return dismissed;
}

void TCloseOnSignal::step() {
    // A dialog just left still has its loop on the stack (it ends when this call returns), a
    // window would not go, or a dialog's loop runs: the main window is closed from the main loop
    // only, once the work that opened the dialogs has ended.
    const bool dismissed = dismissModalWindows();
    if (dismissed || QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1) {
        FRetry.start();
        return;
    }
    QWidget* window = FWindow.data();
    if (!window)
        return; // none yet (SetWindow goes on), or gone already
    if (!FPrepared) {
        FPrepared = true;
        if (BeforeClose)
            BeforeClose(Reason());
    }
    if (window->isVisible())
        window->close();
    if (FWindow && FWindow->isVisible()) {
        FRetry.start(); // the window finishes work in hand first
        return;
    }
    QCoreApplication::quit();
}
