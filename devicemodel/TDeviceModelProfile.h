#pragma once
// What differs between the programs' builds of the device model, as values (the profile), and
// what every object of one panel's device model shares at run time (the environment): the
// profile, the dispatcher to the main thread, the abort flag of the hand-over and the clock.

#include <QDateTime>
#include <QString>

#include "TItemDisplayLinks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class IMainThreadDispatcher;

// What a read pass asks of the transport before it reads: the state of the last probe of the
// watchdog thread, a connection test made right then, or nothing (the exchanges find out).
enum class TPassConnectionCheck { LastProbe, FreshTest, None };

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
    // Every entity gets a display link (TDevEntityItem), with these values.
    bool EntityDisplayLinks = true;
    TDisplayLinksProfile EntityDisplayLinksProfile = TDisplayLinksProfile::Monitor();
    // A read pass stops at the first list whose read failed (false: every list is read and the
    // pass answers the result of the last one).
    bool StopPassAtFailedList = true;
    // Upper bound of typed parameters one device model may build.
    qint64 MaxParameters = 1'000'000;
    // "LIST" is a known base type: a row of named items of different types (TMBListType).
    bool ListBaseType = false;
    // The INT display reads and writes its bytes big-endian (false: the first byte lowest).
    bool IntBigEndian = true;
    // A LIST display shows its defined value's name without the blanks around it.
    bool ListDisplayTrimmed = true;
    // A text written back through a display processor (or as hexadecimal) is stored with the
    // parameter's SetData: length check and report. False: the bytes are put straight into the
    // parameter's own bytes; it keeps its byte count and nothing is reported.
    bool DisplayWritesReport = true;
    // VALUE and FLAGS parameters have a SetValue of their own (defined value names, inverting a
    // flag); false: every parameter takes the plain text-to-bytes rule.
    bool TypedSetValue = true;
    // EMisingComponentDefinition names the missing component (false: the entity's list).
    bool MissingComponentNamesComponent = true;
    // What a read pass asks of the transport first.
    TPassConnectionCheck PassConnection = TPassConnectionCheck::LastProbe;
    // A pass in which reads got no usable answer while the panel still counts as answering writes
    // an error-log line naming the panel and the last read that failed: at most one this often
    // per panel (the next one counts those left out).
    int FailedReadLogIntervalMs = 60000;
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
    // The configuration editor's values: the older device model it reads panels with on request.
    static TDeviceModelProfile Editor() {
        TDeviceModelProfile p;
        p.PlainValueState = QStringLiteral("NONE");
        p.ValuePrefixSuffix = false;
        p.ValueMask = false;
        p.ShortPacketStoresNothing = false;
        p.ScanSchedule = false;
        p.EntityCommands = false;
        p.StopPassAtFailedList = false;
        p.ListBaseType = true;
        p.IntBigEndian = false;
        p.ListDisplayTrimmed = false;
        p.DisplayWritesReport = false;
        p.TypedSetValue = false;
        p.MissingComponentNamesComponent = false;
        p.PassConnection = TPassConnectionCheck::FreshTest;
        p.EntityDisplayLinksProfile = TDisplayLinksProfile::Editor();
        return p;
    }
    // The sharing server's values: its build starts from the editor's and differs where it must:
    // no "LIST" base type, no entity display links, no connection check before a read pass (its
    // poll thread tests first), per-parameter locks, ENUM bytes per alternative and every
    // COMMANDS child a command group.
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

    // Counts one more parameter (Count more); throws ETooManyParameters beyond the profile's bound.
    void CountParameter(qint64 Count = 1);
    // Parameters counted so far.
    qint64 Parameters() const { return FParameters; }

    // Guard the parameters' bytes and handlers of this device model (a read thread writes them,
    // the main thread reads them). Held only for a copy or a store, never across a report, and
    // never two at once. With LockPerParameter each parameter (Owner) has a lock of its own
    // (one of a fixed set of locks chosen by its address, so two parameters share one only by
    // chance); otherwise one lock serves them all.
    std::mutex& BytesLock(const void* Owner) const {
        return FParameterLocks ? FParameterLocks[LockIndex(Owner)] : FBytesLock;
    }
    std::mutex& HandlerLock() const { return FHandlerLock; }
    // Guards which entities hold their parameters as objects (TMBEntity): held only while an
    // entity's objects are made, looked at or given up, never across a report or another lock
    // of the model but the bytes locks.
    std::mutex& EntityLock() const { return FEntityLock; }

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
    mutable std::mutex FEntityLock;
    std::unique_ptr<std::mutex[]> FParameterLocks;
};

using TDeviceModelEnvPtr = std::shared_ptr<TDeviceModelEnv>;

inline TDeviceModelEnvPtr
MakeDeviceModelEnv(const TDeviceModelProfile& Profile = TDeviceModelProfile::Workstation(),
                   IMainThreadDispatcher* Dispatcher = nullptr) {
    return std::make_shared<TDeviceModelEnv>(Profile, Dispatcher);
}
