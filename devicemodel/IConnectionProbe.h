#pragma once
// How the connection watchdog finds out whether a panel can be reached. The real probe opens a
// TCP connection and closes it again; tests hand in scripted probes.

#include <QString>

#include <atomic>

// What a connection test found. NotMade: this host could not make the test (no descriptor or
// memory left for a socket), which says nothing of the panel.
enum class TProbeResult { Reached, NotReached, NotMade };

class IConnectionProbe {
public:
    virtual ~IConnectionProbe() = default;
    // True when Host:Port accepts a connection within TimeoutMs. Stop, when it becomes true,
    // may cut the wait short (the answer then does not matter).
    virtual bool Probe(const QString& Host, const QString& Port, int TimeoutMs,
                       const std::atomic<bool>& Stop) = 0;
    // The same, telling a test this host could not make from a panel not reached, with the reason
    // of a failure in Reason (left empty when the probe knows none).
    virtual TProbeResult Test(const QString& Host, const QString& Port, int TimeoutMs,
                              const std::atomic<bool>& Stop, QString& /*Reason*/) {
        return Probe(Host, Port, TimeoutMs, Stop) ? TProbeResult::Reached : TProbeResult::NotReached;
    }
};

class TTcpConnectionProbe : public IConnectionProbe {
public:
    bool Probe(const QString& Host, const QString& Port, int TimeoutMs,
               const std::atomic<bool>& Stop) override;
    TProbeResult Test(const QString& Host, const QString& Port, int TimeoutMs, const std::atomic<bool>& Stop,
                      QString& Reason) override;
};
