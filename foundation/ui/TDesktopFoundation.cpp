#include "TDesktopFoundation.h"

#include "TQtDisplayBackend.h"
#include "uUtils.h"
#include "uWaitMsg.h"

#include <QApplication>
#include <QWidget>

TDesktopFoundation::TDesktopFoundation(const TFoundationProfile& Profile, const QString& InstanceFolder)
    : FProfile(Profile), FGuard(QString(), InstanceFolder) {
    if (!InitLogLevel(&FStartupError))
        WriteErrorLog(FStartupError);
    FBackend = std::make_unique<TQtDisplayBackend>();
    TDisplayBackend::SetCurrent(FBackend.get());
    FDispatcher = std::make_unique<TQtMainThreadDispatcher>();
    SetWaitWindowEnabled(FProfile.HasWaitWindow);
}

TDesktopFoundation::~TDesktopFoundation() {
    HideWaitMessage();
    if (TDisplayBackend::Current() == FBackend.get())
        TDisplayBackend::SetCurrent(nullptr);
}

void ActivatePreviousInstance(bool FirstInstance) {
    try {
        if (!FirstInstance)
            return;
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
            main->showNormal();
        else {
            main->raise();
            main->activateWindow();
        }
    } catch (...) {
    }
}
