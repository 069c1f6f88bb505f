#include "TMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <sched.h>

namespace {

// State shared between a waiting sender and the queued call.
struct SendState {
    std::mutex Lock;
    std::condition_variable Done;
    bool Started = false;
    bool Finished = false;
    bool Cancelled = false;
};

std::function<void()> wrapSend(std::function<void()> Fn, const std::shared_ptr<SendState>& State) {
    return [Fn = std::move(Fn), State]() {
        {
            std::lock_guard<std::mutex> lock(State->Lock);
            if (State->Cancelled)
                return;
            State->Started = true;
        }
        try {
            Fn();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> lock(State->Lock);
            State->Finished = true;
        }
        State->Done.notify_all();
    };
}

bool waitSend(const std::shared_ptr<SendState>& State, const std::atomic<bool>* Abort) {
    std::unique_lock<std::mutex> lock(State->Lock);
    for (;;) {
        if (State->Finished)
            return true;
        if (Abort && Abort->load() && !State->Started) {
            State->Cancelled = true;
            return false;
        }
        State->Done.wait_for(lock, std::chrono::milliseconds(10));
    }
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

// How long the main thread stays for the next call after the queue ran empty, and how long a
// sender looks for its result before it sleeps.
constexpr auto MainThreadLinger = std::chrono::microseconds(300);
// How long the main thread stays for a call announced by Prepare().
constexpr auto PreparedLinger = std::chrono::milliseconds(2);
constexpr auto SenderSpin = std::chrono::microseconds(300);
// Longest run of calls before the event loop gets its turn again (windows stay responsive).
constexpr auto LongestRun = std::chrono::milliseconds(20);
// A sleeping sender looks at its abort flag this often.
constexpr auto AbortPoll = std::chrono::milliseconds(10);

// Spinning for the other thread: it is expected within microseconds when it runs on another
// processor. After a short while the processor is offered to others: the two threads may have
// been woken on the same processor, and then only giving way lets the other one go on.
constexpr auto SpinBeforeYield = std::chrono::microseconds(20);

class TSpinner {
public:
    explicit TSpinner(Clock::time_point Since) : FSince(Since) {}
    // One breath of the wait; OtherCpu: the processor the awaited thread last ran on (-1: not
    // known). On the same processor spinning would only hold it up.
    void Pause(int OtherCpu) {
        if (FYield || (OtherCpu >= 0 && OtherCpu == sched_getcpu())) {
            std::this_thread::yield();
            return;
        }
        for (int i = 0; i < 16; ++i)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        if ((++FCount & 15) == 0 && Clock::now() - FSince >= SpinBeforeYield)
            FYield = true;
    }

private:
    Clock::time_point FSince;
    unsigned FCount = 0;
    bool FYield = false;
};

const QEvent::Type RunQueuedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A sent call's waiting sender; lives on the sender's stack until the call has run or has been
// taken out of the queue again.
struct TSendWait {
    std::atomic<int> Phase{0}; // 0 queued, 1 running, 2 done
    std::mutex Lock;
    std::condition_variable Done;
};

} // namespace

struct TQtMainThreadDispatcher::TQueue {
    struct TCall {
        std::function<void()> Fn;
        TSendWait* Wait = nullptr; // none for a posted call
    };
    std::mutex Lock;
    std::deque<TCall> Calls;
    std::atomic<size_t> Count{0};           // Calls.size(), read without the lock while lingering
    std::atomic<int> MainCpu{-1};           // where the main thread last took a call
    std::atomic<int> SenderCpu{-1};         // where the last sender waits
    std::atomic<Clock::rep> ExpectUntil{0}; // Prepare(): a call is expected until then
    bool Running = false;     // the main thread takes calls from the queue and will see new ones
    bool WakePending = false; // an event to run the queue is on its way

    // Under Lock: whether the caller must post the wake-up event.
    bool NeedWake() {
        if (Running || WakePending)
            return false;
        WakePending = true;
        return true;
    }
};

TQtMainThreadDispatcher::TQtMainThreadDispatcher(QObject* Parent)
    : QObject(Parent), FQueue(std::make_shared<TQueue>()) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() {
    std::lock_guard<std::mutex> lock(FQueue->Lock);
    FQueue->Calls.clear();
    FQueue->Count = 0;
}

void TQtMainThreadDispatcher::Post(std::function<void()> Fn) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(FQueue->Lock);
        FQueue->Calls.push_back({std::move(Fn), nullptr});
        FQueue->Count = FQueue->Calls.size();
        wake = FQueue->NeedWake();
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(RunQueuedEvent));
}

void TQtMainThreadDispatcher::Prepare() {
    if (QThread::currentThread() == thread())
        return;
    FQueue->ExpectUntil.store((Clock::now() + PreparedLinger).time_since_epoch().count(),
                              std::memory_order_relaxed);
    bool wake;
    {
        std::lock_guard<std::mutex> lock(FQueue->Lock);
        wake = FQueue->NeedWake();
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(RunQueuedEvent));
}

bool TQtMainThreadDispatcher::Send(std::function<void()> Fn, const std::atomic<bool>* Abort) {
    if (QThread::currentThread() == thread()) {
        Fn();
        return true;
    }
    // The queue outlives the dispatcher while a sender waits.
    const std::shared_ptr<TQueue> queue = FQueue;
    TSendWait wait;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(queue->Lock);
        queue->Calls.push_back({std::move(Fn), &wait});
        queue->Count = queue->Calls.size();
        wake = queue->NeedWake();
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(RunQueuedEvent));

    // Gives up when the call has not started yet: it is taken out of the queue and never runs.
    auto cancelled = [&] {
        if (!Abort || !Abort->load())
            return false;
        std::lock_guard<std::mutex> lock(queue->Lock);
        auto& calls = queue->Calls;
        for (auto it = calls.begin(); it != calls.end(); ++it)
            if (it->Wait == &wait) {
                calls.erase(it);
                queue->Count = calls.size();
                return true;
            }
        // Taken by the main thread: it runs, wait for it. Neither taken nor queued: dropped with
        // the dispatcher.
        return wait.Phase.load(std::memory_order_relaxed) == 0;
    };
    queue->SenderCpu.store(sched_getcpu(), std::memory_order_relaxed);
    const auto spinStart = Clock::now();
    TSpinner spinner(spinStart);
    for (unsigned n = 0; wait.Phase.load(std::memory_order_acquire) != 2; ++n) {
        if ((n & 63) == 63) {
            if (cancelled())
                return false;
            if (Clock::now() - spinStart >= SenderSpin)
                break;
        }
        spinner.Pause(queue->MainCpu.load(std::memory_order_relaxed));
    }
    std::unique_lock<std::mutex> lock(wait.Lock);
    while (wait.Phase.load(std::memory_order_acquire) != 2) {
        lock.unlock();
        if (cancelled())
            return false;
        lock.lock();
        if (wait.Phase.load(std::memory_order_acquire) != 2)
            wait.Done.wait_for(lock, AbortPoll);
    }
    // Holding the lock once more makes sure the main thread has let go of it.
    return true;
}

bool TQtMainThreadDispatcher::event(QEvent* Event) {
    if (Event->type() != RunQueuedEvent)
        return QObject::event(Event);
    {
        std::lock_guard<std::mutex> lock(FQueue->Lock);
        FQueue->WakePending = false;
    }
    RunQueued();
    return true;
}

void TQtMainThreadDispatcher::RunQueued() {
    TQueue& q = *FQueue;
    const auto runStart = Clock::now();
    auto idleSince = runStart;
    for (;;) {
        TQueue::TCall call;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(q.Lock);
            q.Running = true;
            if (!q.Calls.empty()) {
                call = std::move(q.Calls.front());
                q.Calls.pop_front();
                q.Count = q.Calls.size();
                if (call.Wait) {
                    call.Wait->Phase.store(1, std::memory_order_relaxed);
                    q.ExpectUntil.store(0, std::memory_order_relaxed); // the announced call came
                }
                // While it runs (it may open a nested event loop) new calls wake the loop again.
                q.Running = false;
                have = true;
            }
        }
        if (have) {
            q.MainCpu.store(sched_getcpu(), std::memory_order_relaxed);
            try {
                call.Fn();
            } catch (...) {
            }
            call.Fn = nullptr;
            if (call.Wait) {
                std::lock_guard<std::mutex> lock(call.Wait->Lock);
                call.Wait->Phase.store(2, std::memory_order_release);
                call.Wait->Done.notify_one();
            }
            idleSince = Clock::now();
            if (idleSince - runStart >= LongestRun)
                break;
            continue;
        }
        // Empty: stay a moment for the next call of a sender that is about to make it, or for the
        // call announced by Prepare().
        bool more = false;
        TSpinner spinner(idleSince);
        const auto lingerUntil =
            std::max(idleSince + MainThreadLinger,
                     Clock::time_point(Clock::duration(q.ExpectUntil.load(std::memory_order_relaxed))));
        for (unsigned n = 0; !more; ++n) {
            more = q.Count.load(std::memory_order_relaxed) != 0;
            if (!more && (n & 63) == 63 && Clock::now() >= lingerUntil)
                break;
            if (!more)
                spinner.Pause(q.SenderCpu.load(std::memory_order_relaxed));
        }
        if (!more)
            break;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> lock(q.Lock);
        q.Running = false;
        wake = !q.Calls.empty() && q.NeedWake();
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(RunQueuedEvent));
}

void TManualDispatcher::Post(std::function<void()> Fn) {
    std::lock_guard<std::mutex> lock(FLock);
    FQueue.push_back(std::move(Fn));
}

bool TManualDispatcher::Send(std::function<void()> Fn, const std::atomic<bool>* Abort) {
    auto state = std::make_shared<SendState>();
    Post(wrapSend(std::move(Fn), state));
    return waitSend(state, Abort);
}

int TManualDispatcher::Pump() {
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FQueue.empty())
                break;
            fn = std::move(FQueue.front());
            FQueue.pop_front();
        }
        fn();
        ++count;
    }
    return count;
}

bool TManualDispatcher::PumpOne() {
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FQueue.empty())
            return false;
        fn = std::move(FQueue.front());
        FQueue.pop_front();
    }
    fn();
    return true;
}

int TManualDispatcher::Pending() const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FQueue.size());
}
