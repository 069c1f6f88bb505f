#pragma once
// Ends a program through its normal closing path when the system ends it (SIGTERM, SIGINT,
// SIGHUP; see TTerminationSignals): the end of the run is recorded, positions and language are
// saved, as when the user closes the main window.
//
// Nobody is there to answer a question, so nothing may wait for one:
// - a modal window that is open (a dialog, a message box, the login) is left as with Cancel
//   (a message box through its Cancel, else No, else OK button), so the work that opened it ends
//   without a change;
// - BeforeClose runs once before the main window is closed: the program switches its closing
//   question to its safe answer there (an unsaved scheme or list is not saved, and its error log
//   says so);
// - the main window is closed through its normal close() once no modal window is open and none
//   was left in the same step (never from inside a dialog's loop, whose caller would find its
//   window gone); a window that defers its close (work in hand) is asked again every 50 ms; then
//   the event loop is ended.
// A second signal starts nothing new.
//
//   QApplication app(argc, argv);
//   TCloseOnSignal closer;                 // first: caught before any file is touched
//   ... the window is made and has started its work ...
//   closer.BeforeClose = [&](const QString& Why) { window.SetUnattendedClose(Why); };
//   closer.SetWindow(&window);             // a signal that came earlier closes it now
//   return app.exec();

#include "TTerminationSignals.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class TCloseOnSignal : public QObject {
public:
    explicit TCloseOnSignal(QObject* Parent = nullptr);

    // The main window to close; it may come later (the workstation's comes after the login).
    void SetWindow(QWidget* Window);
    // Runs once, with the reason ("SIGTERM received"), before the main window is closed.
    std::function<void(const QString& Reason)> BeforeClose;

    bool Installed() const { return FSignals.Installed(); }
    // A signal arrived: the program is closing (a program that has not reached its event loop
    // yet ends without entering it).
    bool Requested() const { return FSignals.Received() != 0; }
    QString Reason() const;

private:
    void step();
    // Leaves every modal window open; true when there was one.
    bool dismissModalWindows();

    TTerminationSignals FSignals;
    QPointer<QWidget> FWindow;
    QTimer FRetry;
    bool FPrepared = false;
};
