/*
 * Writes at most one line per interval under FLock, counts the lines dropped meanwhile and appends
 * that count to the next written line; the sink runs outside the lock.
 */
#include "TRateLimitedLog.h"

#include "uUtils.h"

TRateLimitedLog::TRateLimitedLog(int IntervalMs, TSink Sink)
    : FInterval(IntervalMs),
      FSink(Sink ? std::move(Sink) : TSink([](const QString& T) { WriteErrorLog(T); })) {}

TRateLimitedLog::~TRateLimitedLog() {
    if (FLeftOut > 0)
        FSink(QStringLiteral("(%1 similar lines left out after \"%2\")").arg(FLeftOut).arg(FLastLine));
}

void TRateLimitedLog::Write(const QString& Text) {
    Write(std::function<QString()>([&Text] { return Text; }));
}

void TRateLimitedLog::Write(const std::function<QString()>& Text) {
    QString line;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const Clock::time_point now = Clock::now();
        if (FWritten && now - FLast < FInterval) {
            ++FLeftOut;
            return;
        }
        line = Text();
        FLastLine = line;
        if (FLeftOut > 0)
            line += QStringLiteral(" (%1 similar lines left out before)").arg(FLeftOut);
        FWritten = true;
        FLast = now;
        FLeftOut = 0;
    }
    FSink(line);
}

int TRateLimitedLog::LeftOut() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLeftOut;
}
