/*
 * Sets up the run-wide services in its constructor and decides in Start whether the program goes
 * on.
 */
#include "TDesktopFoundation.h"

#include "MLfmt.h"
#include "TQtDisplayBackend.h"
#include "WindowFront.h"
#include "uUtils.h"
#include "uWaitMsg.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

TDesktopFoundation::TDesktopFoundation(const TFoundationProfile& Profile, const QString& InstanceFolder)
    : FProfile(Profile), FGuard(QString(), InstanceFolder) {
    // A log-level failure is logged and kept as FStartupError; Start then shows it and ends the
    // program with code 1.
    if (!InitLogLevel(&FStartupError))
        WriteErrorLog(FStartupError);
    FBackend = std::make_unique<TQtDisplayBackend>();
    TDisplayBackend::SetCurrent(FBackend.get());
    FDispatcher = std::make_unique<TQtMainThreadDispatcher>();
    SetWaitWindowEnabled(FProfile.HasWaitWindow);
}

TDesktopFoundation::~TDesktopFoundation() {
    HideWaitMessage();
    // Clears the current backend only while it is still this one.
    if (TDisplayBackend::Current() == FBackend.get())
        TDisplayBackend::SetCurrent(nullptr);
}

bool TDesktopFoundation::Start(const QString& Program, int& ExitCode) {
    // The instance check comes first: a second copy ends with 0 before any startup error is shown.
    if (!IsOnlyInstance()) {
        ActivatePreviousInstance(false);
        ExitCode = 0;
        return false;
    }
    if (!FStartupError.isEmpty()) {
        ShowStartupMessage(Program, FStartupError);
        ExitCode = 1;
        return false;
    }
    SetStartupLanguage();
    return true;
}

void ShowStartupMessage(const QString& Program, const QString& Text) {
    QMessageBox box(QMessageBox::Critical, Program, Text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ActivatePreviousInstance(bool FirstInstance) {
    try {
        if (!FirstInstance)
            return;
        // The active window is preferred; otherwise the first visible top-level window is used.
        QWidget* main = QApplication::activeWindow();
        if (!main)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) {
                    main = w;
                    break;
                }
        if (!main)
            return;
        if (main->isMinimized())
            RestoreMinimizedWindow(main);
        else {
            main->raise();
            main->activateWindow();
        }
    } catch (...) {
    }
}
