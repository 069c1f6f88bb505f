#include "ToolSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "WholeFileWriter.h"

bool WaitHandlingEvents(const std::function<bool()>& Predicate, int TimeoutMs) {
    // A real event loop, so that calls handed over from other threads wake it at once (no
    // sleeping between looks); the condition is looked at every millisecond.
    if (Predicate())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Predicate())
            loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return Predicate();
}

bool WriteFolderFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    return WriteWholeFile(Path, Data);
}
