#pragma once
// A few threads that run the complete requests of one share port. Threads are started as jobs
// come (up to a bound) and end after a while without work, the last one too: a port without
// commands holds no worker. Jobs wait in a queue of bounded length: a job that does not fit is
// refused at once, never queued without end.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TShareWorkers {
public:
    // A job is called once: with true to run it, or with false when the workers stop before it ran
    // (it then only releases what it holds).
    using TJob = std::function<void(bool Run)>;

    TShareWorkers(int MaxThreads, int MaxQueued, int IdleMs);
    // Stops.
    ~TShareWorkers();
    TShareWorkers(const TShareWorkers&) = delete;
    TShareWorkers& operator=(const TShareWorkers&) = delete;

    // False (and Job is not kept) when the queue is full or the workers have stopped.
    bool Post(TJob Job);
    // Takes no more jobs, gives up the queued ones (called with false), waits for the running ones
    // and for every thread.
    void Stop();
    // Threads running now.
    int Threads() const;

private:
    struct TThread {
        std::thread Thread;
        std::shared_ptr<bool> Done; // under FLock
    };
    void Execute(const std::shared_ptr<bool>& Done);

    const int FMaxThreads;
    const int FMaxQueued;
    const int FIdleMs;
    mutable std::mutex FLock;
    std::condition_variable FWork;
    std::deque<TJob> FQueue;
    std::vector<TThread> FThreads;
    int FRunning = 0; // threads not done
    int FIdle = 0;    // threads waiting for a job
    bool FStop = false;
};
