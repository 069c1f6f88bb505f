#pragma once
// What differs between the programs' builds of the device model, as values (the profile), and
// what every object of one panel's device model shares at run time (the environment): the
// profile, the dispatcher to the main thread, the abort flag of the hand-over and the clock.

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class IMainThreadDispatcher;

struct TDeviceModelProfile {
    // State text of a report of a parameter without defined values.
    QString PlainValueState = QStringLiteral("DISPLAY");
    // "PREFIX" and "SUFFIX" of VALUE types are read and put around the value.
    bool ValuePrefixSuffix = true;
    // "MASK" of VALUE types is read and applied.
    bool ValueMask = true;
    // A VALUE or FLAGS read from a packet that ends early stores nothing (false: the missing
    // bytes read as 0 and the bytes are always stored).
    bool ShortPacketStoresNothing = true;
    // Entity lists read "SCAN" and "CHANGEEVENTTAG" (scan schedule, manual requests, reports of
    // every value read); without, every list is read on every pass.
    bool ScanSchedule = true;
    // Entities read their command group under "COMMANDS".
    bool EntityCommands = true;
    // Every entity gets a display link (TDevEntityItem).
    bool EntityDisplayLinks = true;
    // A read pass stops at the first list whose read failed (false: every list is read and the
    // pass answers the result of the last one).
    bool StopPassAtFailedList = true;
    // Upper bound of typed parameters one device model may build.
    qint64 MaxParameters = 1'000'000;
    // A read pass is made only while the transport's last probe reached the panel (false: the
    // pass is tried whenever the model has lists and a transport).
    bool ReadPassNeedsConnection = true;
    // Every parameter's bytes are guarded by a lock of their own (false: one lock guards the bytes
    // of all parameters of a device model). The sharing server's connection threads read values
    // while its poll thread stores them.
    bool LockPerParameter = false;
    // An ENUM parameter's packet bytes are its alternatives' bytes one after another, each
    // alternative reading and writing its own, and "BYTESIZE" is neither read nor required
    // (false: every alternative reads the same "BYTESIZE" bytes and nothing is written).
    bool EnumBytesPerAlternative = false;
    // Every element child of "COMMANDS" is a command group whose commands a shared request may
    // pass on (false: the panel's commands are "COMMANDS/DEVICE" only).
    bool EveryCommandsChildAGroup = false;

    // The monitoring workstation's values.
    static TDeviceModelProfile Workstation() { return {}; }
    // The sharing server's values: its build starts from the editor's (plain values reported
    // with "NONE", no prefix, suffix or mask, short packets read with zeros, no scan schedule and
    // every list read on every pass with the last list's result, no entity commands and no
    // display links) and adds per-parameter locks, ENUM bytes per alternative, every COMMANDS
    // child a group and read passes without a connection check.
    static TDeviceModelProfile Server();
};

class TDeviceModelEnv {
public:
    explicit TDeviceModelEnv(const TDeviceModelProfile& Profile = TDeviceModelProfile::Workstation(),
                             IMainThreadDispatcher* Dispatcher = nullptr);

    const TDeviceModelProfile& Profile() const { return FProfile; }

    // Reports made on another thread than the main thread are handed over through it. Without a
    // dispatcher only the main thread may make reports (a worker's report raises EPlainError).
    IMainThreadDispatcher* Dispatcher() const { return FDispatcher; }
    void SetDispatcher(IMainThreadDispatcher* Dispatcher) { FDispatcher = Dispatcher; }

    // The thread that counts as the main thread: the one that created the environment.
    std::thread::id MainThread() const { return FMainThread; }
    void SetMainThread(std::thread::id Id) { FMainThread = Id; }
    bool IsMainThread() const { return std::this_thread::get_id() == FMainThread; }

    // Set by the main thread before it waits for a worker of this panel: pending hand-overs give
    // up and are dropped.
    const std::atomic<bool>* AbortFlag() const { return &FAbort; }
    void SetAbort(bool Abort) { FAbort = Abort; }
    bool Aborted() const { return FAbort; }

    // Local time; tests fix it.
    QDateTime Now() const;
    void SetClock(std::function<QDateTime()> Clock) { FClock = std::move(Clock); }

    // Counts one more parameter; throws ETooManyParameters beyond the profile's bound.
    void CountParameter();

    // Guard the parameters' bytes and handlers of this device model (a read thread writes them,
    // the main thread reads them). Held only for a copy or a store, never across a report, and
    // never two at once. With LockPerParameter each parameter (Owner) has a lock of its own
    // (one of a fixed set of locks chosen by its address, so two parameters share one only by
    // chance); otherwise one lock serves them all.
    std::mutex& BytesLock(const void* Owner) const {
        return FParameterLocks ? FParameterLocks[LockIndex(Owner)] : FBytesLock;
    }
    std::mutex& HandlerLock() const { return FHandlerLock; }

private:
    static constexpr std::size_t ParameterLockCount = 64;
    static std::size_t LockIndex(const void* Owner) {
        const auto a = reinterpret_cast<std::uintptr_t>(Owner);
        return (a >> 4 ^ a >> 10) % ParameterLockCount;
    }

    TDeviceModelProfile FProfile;
    IMainThreadDispatcher* FDispatcher;
    std::thread::id FMainThread;
    std::atomic<bool> FAbort{false};
    std::function<QDateTime()> FClock;
    std::atomic<qint64> FParameters{0};
    mutable std::mutex FBytesLock;
    mutable std::mutex FHandlerLock;
    std::unique_ptr<std::mutex[]> FParameterLocks;
};

using TDeviceModelEnvPtr = std::shared_ptr<TDeviceModelEnv>;

inline TDeviceModelEnvPtr
MakeDeviceModelEnv(const TDeviceModelProfile& Profile = TDeviceModelProfile::Workstation(),
                   IMainThreadDispatcher* Dispatcher = nullptr) {
    return std::make_shared<TDeviceModelEnv>(Profile, Dispatcher);
}
