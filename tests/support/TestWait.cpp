/*
 * Polls instead of sleeping for a fixed time: WaitUntil checks a predicate again every few
 * milliseconds while handling the thread's events, and WaitForProcessLine runs on top of it with a
 * predicate that reads the process's output lines as they arrive.
 */
#include "TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

bool WaitUntil(const std::function<bool()>& Predicate, int TimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!Predicate()) {
        if (timer.elapsed() > TimeoutMs)
            return false;
        // Events are handled for up to 5 ms, then a 1 ms sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QString WaitForProcessLine(QProcess& Process, const QString& Prefix, int TimeoutMs) {
    QString found;
    WaitUntil(
        [&] {
            while (Process.canReadLine()) {
                // Lines that do not start with Prefix are read and thrown away.
                const QString line = QString::fromUtf8(Process.readLine()).trimmed();
                if (line.startsWith(Prefix)) {
                    found = line.mid(Prefix.size());
                    return true;
                }
            }
            Process.waitForReadyRead(5);
            // Stops once the process has ended and no whole line is left; found stays null.
            return Process.state() == QProcess::NotRunning && !Process.canReadLine();
        },
        TimeoutMs);
    return found;
}
