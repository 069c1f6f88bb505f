#pragma once
// One read pass of a panel's device model in a thread of its own. The panel link starts it and
// keeps it; the thread marks itself finished as its last step, so the link can start the next
// pass. The link waits for it (WaitFor) before it frees anything the pass uses.

#include <atomic>
#include <thread>

class TDeviceItemLink;

class TDevItemReadThread {
public:
    // Starts the pass at once. Throws std::system_error when the thread cannot be created.
    explicit TDevItemReadThread(TDeviceItemLink* Owner);
    // Waits for the pass to end.
    ~TDevItemReadThread();
    TDevItemReadThread(const TDevItemReadThread&) = delete;
    TDevItemReadThread& operator=(const TDevItemReadThread&) = delete;

    // The pass has ended (set by the thread as its last step).
    bool Finished() const { return FFinished.load(); }
    void WaitFor();

private:
    void Execute();

    TDeviceItemLink* FOwner;
    // Set before the thread starts: a pass that ends at once still leaves a finished marker,
    // never a running one.
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
