#include "TMainThreadDispatcher.h"

#include <QThread>

#include <chrono>
#include <condition_variable>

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

TQtMainThreadDispatcher::TQtMainThreadDispatcher(QObject* Parent) : QObject(Parent) {}

void TQtMainThreadDispatcher::Post(std::function<void()> Fn) {
    QMetaObject::invokeMethod(
        this, [Fn = std::move(Fn)]() { Fn(); }, Qt::QueuedConnection);
}

bool TQtMainThreadDispatcher::Send(std::function<void()> Fn, const std::atomic<bool>* Abort) {
    if (QThread::currentThread() == thread()) {
        Fn();
        return true;
    }
    auto state = std::make_shared<SendState>();
    QMetaObject::invokeMethod(this, wrapSend(std::move(Fn), state), Qt::QueuedConnection);
    return waitSend(state, Abort);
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

int TManualDispatcher::Pending() const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FQueue.size());
}
