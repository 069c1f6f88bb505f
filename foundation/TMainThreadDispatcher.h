#pragma once
// Hands calls from worker threads to the GUI (main) thread. Values and connection states reach
// the windows only through a dispatcher. Unit tests use TDirectDispatcher (runs at once on the
// calling thread) or TManualDispatcher (queues until Pump()).

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class IMainThreadDispatcher {
public:
    virtual ~IMainThreadDispatcher() = default;
    // Queues Fn for the main thread and returns at once.
    virtual void Post(std::function<void()> Fn) = 0;
    // Runs Fn on the main thread and waits for it. Gives up (returns false, Fn is then never run)
    // when *Abort becomes true while waiting: the main thread sets it before it waits for the
    // worker, so the two never wait for each other.
    virtual bool Send(std::function<void()> Fn, const std::atomic<bool>* Abort = nullptr) = 0;
    // A call is about to be sent soon (a read thread has begun to collect the reports of an
    // exchange): the main thread may wake now, so that the call does not wait for it to wake.
    // Runs nothing; the default does nothing.
    virtual void Prepare() {}
};

// The real one: a QObject living in the thread that creates it (the main thread). Calls from all
// threads, posted or sent, run in the order they were handed in. The event loop is woken once for a
// run of calls; after the last one the main thread stays a moment for the next, and a waiting
// sender looks for its result a moment before it sleeps, so a worker that sends many calls in a
// row (a read pass reporting its values) does not pay two thread wake-ups for each.
class TQtMainThreadDispatcher : public QObject, public IMainThreadDispatcher {
    Q_OBJECT
public:
    explicit TQtMainThreadDispatcher(QObject* Parent = nullptr);
    // Calls still queued are dropped (their senders wait until their abort flag is set).
    ~TQtMainThreadDispatcher() override;
    void Post(std::function<void()> Fn) override;
    bool Send(std::function<void()> Fn, const std::atomic<bool>* Abort = nullptr) override;
    // Wakes the event loop (unless it is taking calls already); it then stays a moment for the
    // call, as after the last call of a run.
    void Prepare() override;

protected:
    bool event(QEvent* Event) override;

private:
    struct TQueue;
    void RunQueued();
    std::shared_ptr<TQueue> FQueue;
};

class TDirectDispatcher : public IMainThreadDispatcher {
public:
    void Post(std::function<void()> Fn) override { Fn(); }
    bool Send(std::function<void()> Fn, const std::atomic<bool>* = nullptr) override {
        Fn();
        return true;
    }
};

// Queues everything; the test's thread runs the queue with Pump(). Send from another thread
// waits until the test pumps (or until Abort).
class TManualDispatcher : public IMainThreadDispatcher {
public:
    void Post(std::function<void()> Fn) override;
    bool Send(std::function<void()> Fn, const std::atomic<bool>* Abort = nullptr) override;
    // Runs every queued call; returns how many ran.
    int Pump();
    // Runs the oldest queued call only (calls queued while it runs wait); false when none was queued.
    bool PumpOne();
    int Pending() const;

private:
    mutable std::mutex FLock;
    std::deque<std::function<void()>> FQueue;
};
