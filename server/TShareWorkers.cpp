/*
 * Runs the jobs of a bounded queue on a pool that grows on demand. Post queues a job and either
 * wakes an idle thread or starts a new one. Execute takes jobs from the front and ends after
 * FIdleMs without work, setting Done so that a later Post joins and erases it. FRunning and FIdle,
 * both kept under FLock, drive these choices.
 */
#include "TShareWorkers.h"

#include <chrono>

// Each bound below 1 becomes 1, so the pool can always run one thread and queue one job.
TShareWorkers::TShareWorkers(int MaxThreads, int MaxQueued, int IdleMs)
    : FMaxThreads(MaxThreads > 0 ? MaxThreads : 1), FMaxQueued(MaxQueued > 0 ? MaxQueued : 1),
      FIdleMs(IdleMs > 0 ? IdleMs : 1) {}

TShareWorkers::~TShareWorkers() {
    Stop();
}

bool TShareWorkers::Post(TJob Job) {
    std::unique_lock<std::mutex> lock(FLock);
    if (FStop || static_cast<int>(FQueue.size()) >= FMaxQueued)
        return false;
    FQueue.push_back(std::move(Job));
    // A thread is only woken when the idle threads outnumber the jobs queued before this one. With
    // 2 idle and 2 queued, 2 > 1, so one is woken. With 1 idle and 2 queued, a thread is started
    // instead.
    if (FIdle > static_cast<int>(FQueue.size()) - 1) {
        lock.unlock();
        FWork.notify_one();
        return true;
    }
    // Every thread is busy: another one takes the job, up to the bound. Threads that ended are
    // collected here.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if (*it->Done) {
            it->Thread.join();
            it = FThreads.erase(it);
        } else {
            ++it;
        }
    }
    // At the bound no thread starts, and the job waits for a running thread to take it.
    if (FRunning < FMaxThreads) {
        ++FRunning;
        auto done = std::make_shared<bool>(false);
        FThreads.push_back({std::thread([this, done] { Execute(done); }), done});
    }
    return true;
}

void TShareWorkers::Stop() {
    std::deque<TJob> dropped;
    std::vector<TThread> threads;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
        dropped.swap(FQueue);
    }
    FWork.notify_all();
    for (TJob& job : dropped)
        job(false);
    {
        std::lock_guard<std::mutex> lock(FLock);
        threads.swap(FThreads);
    }
    for (TThread& t : threads)
        t.Thread.join();
}

int TShareWorkers::Threads() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRunning;
}

void TShareWorkers::Execute(const std::shared_ptr<bool>& Done) {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FStop)
            break;
        if (FQueue.empty()) {
            ++FIdle;
            const bool woken = FWork.wait_for(lock, std::chrono::milliseconds(FIdleMs),
                                              [this] { return FStop || !FQueue.empty(); });
            --FIdle;
            // A while without work: the thread ends (the next job starts one again).
            if (!woken)
                break;
            continue;
        }
        TJob job = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        job(true);
        // Frees what the job captured before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
    // Still under the lock, so Post sees FRunning and Done change together.
    --FRunning;
    *Done = true;
}
