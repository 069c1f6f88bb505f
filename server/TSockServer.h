#pragma once
// The listener of one shared panel: listens on the panel's share port and serves each accepted
// connection (one request, in the panel's own protocol) from the panel's device model.
//
// Connections are served by a bounded set of threads, started as they are needed; a connection
// that finds them all busy waits in a bounded queue, and one that finds the queue full is closed
// at once. Every connection is bounded by a deadline from its acceptance.
//
// Lifetime: the device model must outlive the listener. Terminate, then WaitFor: the listener
// ends, waiting connections are closed, and WaitFor returns once every connection being served
// has ended, so the model may be freed afterwards.

#include "TRateLimitedLog.h"
#include "TServerProfile.h"
#include "TTcpServerSocket.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TDeviceClass;

class TSockServer {
public:
    // Binds Address:Port (0: a free port) at once and starts listening. A port that cannot be
    // bound writes " Can't create socket : " and the reason to the server log (level 2); the
    // object stays, without a thread.
    TSockServer(int Port, TDeviceClass* Device, const TShareServiceProfile& Profile,
                const QString& Address = QStringLiteral("0.0.0.0"));
    ~TSockServer();
    TSockServer(const TSockServer&) = delete;
    TSockServer& operator=(const TSockServer&) = delete;

    void Terminate();
    // Waits for the listener and every connection thread.
    void WaitFor();

    bool Listening() const { return FListening; }
    quint16 Port() const { return FListener.Port(); }
    const QString& StatusMessage() const { return FMessage; }
    // Connections served to their end, requests that got a reply, connections closed unserved
    // because the queue was full (tests and the benchmark).
    int Served() const { return FServed.load(); }
    int Replied() const { return FReplied.load(); }
    int Refused() const { return FRefused.load(); }
    int Threads() const;

private:
    using Clock = std::chrono::steady_clock;
    struct TWaiting {
        int Socket;
        Clock::time_point Accepted;
    };

    void Execute();
    void Enqueue(int Socket);
    void Work();
    void Serve(const TWaiting& Connection);

    TDeviceClass* fDevice;
    TShareServiceProfile FProfile;
    QString FMessage;
    TTcpListener FListener;
    bool FListening = false;
    std::atomic<bool> FStop{false};
    TRateLimitedLog FLog;
    std::thread FThread;

    mutable std::mutex FQueueLock;
    std::condition_variable FQueueReady;
    std::deque<TWaiting> FQueue;
    int FIdle = 0;
    std::vector<std::thread> FWorkers;

    std::atomic<int> FServed{0};
    std::atomic<int> FReplied{0};
    std::atomic<int> FRefused{0};
};
