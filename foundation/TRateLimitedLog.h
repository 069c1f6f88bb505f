#pragma once
// Log lines whose cause lies outside the program (a peer's malformed requests): at most one line
// per interval is written; the next line written tells how many were left out meanwhile, and so
// does the log's end, quoting the last line written so that the count names its source (the
// panel or share port the lines are about). No peer can fill the disk this way.

#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

class TRateLimitedLog {
public:
    using TSink = std::function<void(const QString&)>;
    // Sink: where lines go (the error log when none is given).
    explicit TRateLimitedLog(int IntervalMs, TSink Sink = nullptr);
    // Writes how many lines were left out since the last one, if any, with that line:
    // (3 similar lines left out after "Share port 7001: request from ... not answered: ...").
    ~TRateLimitedLog();
    TRateLimitedLog(const TRateLimitedLog&) = delete;
    TRateLimitedLog& operator=(const TRateLimitedLog&) = delete;

    void Write(const QString& Text);
    // The same, with the text made only when the line is written (peers can cause many).
    void Write(const std::function<QString()>& Text);
    int LeftOut() const;

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds FInterval;
    TSink FSink;
    mutable std::mutex FLock;
    bool FWritten = false;
    Clock::time_point FLast;
    int FLeftOut = 0;
    QString FLastLine; // the last line written, without its count
};
