#pragma once
// The "Please wait" window: a small borderless window shown while the main thread does a long
// piece of work. At most one exists; calls do not nest (a second show keeps the first text, the
// first hide removes the window). The server has none: with the wait window switched off (its
// profile) both routines do nothing.

#include <QString>

class QLabel;

#include <QWidget>

class TfrmMaitMsg : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMaitMsg(QWidget* Owner, const QString& Text);
    QString Text() const;

private:
    QLabel* pn1;
};

// Shows the window with Text (unless one is shown), centred on Owner's window (the active
// window, or the screen, when Owner is none), and keeps the main thread's events going for at
// least 100 ms so it is painted before the caller's work starts.
void ShowWaitMessage(QWidget* Owner, const QString& Text);
void HideWaitMessage();
// The window that is shown, nullptr when none is.
TfrmMaitMsg* WaitWindow();
void SetWaitWindowEnabled(bool Enabled);
bool WaitWindowEnabled();
