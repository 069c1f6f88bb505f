/*
 * Runs one read pass of the owner's device model on a thread of its own and marks it finished,
 * even when the pass throws.
 */
#include "TDevItemReadThread.h"

#include "TDeviceClass.h"
#include "TDeviceItemLink.h"

TDevItemReadThread::TDevItemReadThread(TDeviceItemLink* Owner) : FOwner(Owner) {
    FThread = std::thread([this] { Execute(); });
}

TDevItemReadThread::~TDevItemReadThread() {
    WaitFor();
}

void TDevItemReadThread::WaitFor() {
    // A join from the pass's own thread would deadlock, so such a call returns at once.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TDevItemReadThread::Execute() {
    try {
        if (FOwner)
            if (TDeviceClass* device = FOwner->Device())
                device->ReadDeviceClassEntities();
    } catch (...) {
        // A failed pass ends here; the next poll starts a new one.
    }
    FFinished.store(true);
}
