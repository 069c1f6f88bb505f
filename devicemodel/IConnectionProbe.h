#pragma once
// How the connection watchdog finds out whether a panel can be reached. The real probe opens a
// TCP connection and closes it again; tests hand in scripted probes.

#include <QString>

#include <atomic>

class IConnectionProbe {
public:
    virtual ~IConnectionProbe() = default;
    // True when Host:Port accepts a connection within TimeoutMs. Stop, when it becomes true,
    // may cut the wait short (the answer then does not matter).
    virtual bool Probe(const QString& Host, const QString& Port, int TimeoutMs,
                       const std::atomic<bool>& Stop) = 0;
    // The same, with the reason of a failure in Reason (left empty when the probe knows none).
    virtual bool ProbeWithReason(const QString& Host, const QString& Port, int TimeoutMs,
                                 const std::atomic<bool>& Stop, QString& /*Reason*/) {
        return Probe(Host, Port, TimeoutMs, Stop);
    }
};

class TTcpConnectionProbe : public IConnectionProbe {
public:
    bool Probe(const QString& Host, const QString& Port, int TimeoutMs,
               const std::atomic<bool>& Stop) override;
    bool ProbeWithReason(const QString& Host, const QString& Port, int TimeoutMs,
                         const std::atomic<bool>& Stop, QString& Reason) override;
};
