#pragma once
// The listener of one shared panel: listens on the panel's share port and serves each accepted
// connection (one request, in the panel's own protocol) from the panel's device model.
//
// Connections are served by a bounded set of threads that accept them themselves, so a
// connection is served by the thread that takes it, without a hand-over. A connection is taken
// once its request has begun to arrive, so a thread mostly serves it without waiting. Another
// thread is started (up to the bound) when the last idle one takes a connection while more
// wait, or when its client makes it wait; threads beyond the first end after a while without
// work. While every thread is busy, further connections wait in the listening socket's queue (of
// bounded length; beyond it the system refuses them). Every connection is bounded by a deadline
// from its acceptance.
//
// Lifetime: the device model must outlive the listener. Terminate, then WaitFor: no connection
// is taken any more, the waits of those being served are cut short, and WaitFor returns once
// every thread has ended, so the model may be freed afterwards.

#include "TRateLimitedLog.h"
#include "TServerProfile.h"
#include "TTcpServerSocket.h"

#include <QString>

#include <atomic>
#include <memory>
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
    // Waits for every thread of the listener.
    void WaitFor();

    bool Listening() const { return FListening; }
    quint16 Port() const { return FListener.Port(); }
    const QString& StatusMessage() const { return FMessage; }
    // Connections served to their end and requests that got a reply (tests and the benchmark).
    int Served() const { return FServed.load(); }
    int Replied() const { return FReplied.load(); }
    // Threads started so far, and those of them waiting for a connection.
    int Threads() const;
    int IdleThreads() const;

private:
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    void StartThread(); // with FLock held
    void NeedAnIdleThread();
    void Execute(const std::shared_ptr<std::atomic<bool>>& Done);
    void Serve(int Socket);

    TDeviceClass* fDevice;
    TShareServiceProfile FProfile;
    QString FMessage;
    TTcpListener FListener;
    bool FListening = false;
    std::atomic<bool> FStop{false};
    TRateLimitedLog FLog;

    mutable std::mutex FLock; // the threads' list
    std::vector<TWorker> FThreads;
    std::atomic<int> FIdle{0}; // threads waiting for a connection (or about to)

    std::atomic<int> FServed{0};
    std::atomic<int> FReplied{0};
};
