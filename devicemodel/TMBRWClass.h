#pragma once
// The transport of one panel: a thread of its own that probes the panel once a second and hands
// connection changes to the main thread, plus the exchanges other threads ask of it (a read:
// send a request and receive the answer; a write: send and expect nothing). Every probe and
// every exchange opens its own TCP connection; one lock serialises them per panel. Reads also
// feed an answer watchdog: a panel that accepts connections and gives no usable answer is
// reported lost through the same hand-over (TAnswerWatchdog).
//
// Lifetime: create through CreatePanelTransport (or construct and Start()), keep it in a
// shared_ptr. Stopping: Terminate(), then WaitFor() (never blocks on the main thread: the
// hand-over to it is given up once terminated), then drop the reference. A write in progress on
// the main thread keeps the object alive while it handles window messages.

#include "IConnectionProbe.h"
#include "TPanelFraming.h"
#include "TServState.h"
#include "TTransportProfile.h"
#include "TWriteResult.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class IMainThreadDispatcher;

// The bounds of a command that a client waits for (the sharing server passes its clients'
// commands on): once Deadline has passed or Abort is set, the command is given up unsent, and so
// are its waits for the transport's lock and for the connect. A stop of the transport gives it up
// too.
struct TCommandBounds {
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* Abort = nullptr;
    bool Aborted() const { return Abort && Abort->load(); }
    bool Over() const { return Aborted() || std::chrono::steady_clock::now() >= Deadline; }
};

using TConnectionStatusChanged = std::function<void(TConnectionStatus)>;

// The watchdog's count of failed probes (pure state, no thread).
class TConnectionWatchdog {
public:
    explicit TConnectionWatchdog(int FailedProbesUntilLost = 15)
        : FLimit(FailedProbesUntilLost), FCounter(FailedProbesUntilLost) {}
    // Takes one probe result; answers whether the hand-over step is to run.
    bool ProbeDone(bool Reached);
    TConnectionStatus Internal() const { return FInternal; }
    int Counter() const { return FCounter; }

private:
    int FLimit;
    int FCounter;
    TConnectionStatus FInternal = csUnknown;
};

// The answer watchdog's rule (pure state, no thread): a panel that accepts connections but gives
// no usable answer. It is found "not answering" once at least FailedReadsUntilLost reads in a row
// got no usable answer AND no read was answered for at least LostAfterMs (counted from the end
// of the last answered read, or before any from the start of the first read). The first answered
// read makes it answer again. FailedReadsUntilLost 0: it always answers.
class TAnswerWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    TAnswerWatchdog(int FailedReadsUntilLost, int LostAfterMs)
        : FLimit(FailedReadsUntilLost), FLostAfter(LostAfterMs) {}
    // Takes one read's outcome; answers whether the answering state changed with it.
    bool ReadDone(bool Answered, Clock::time_point Started, Clock::time_point Ended);
    bool Answers() const { return FAnswers; }

private:
    int FLimit;
    std::chrono::milliseconds FLostAfter;
    int FFailedInRow = 0;
    bool FHaveSince = false;
    Clock::time_point FSince;
    bool FAnswers = true;
};

class TMBRWClass : public std::enable_shared_from_this<TMBRWClass> {
public:
    TMBRWClass(const QString& IP, const QString& Port, const TTransportProfile& Profile,
               IMainThreadDispatcher* Dispatcher, std::shared_ptr<IConnectionProbe> Probe = nullptr);
    virtual ~TMBRWClass();
    TMBRWClass(const TMBRWClass&) = delete;
    TMBRWClass& operator=(const TMBRWClass&) = delete;

    // Starts the watchdog thread (once); nothing when the profile has no watchdog.
    void Start();
    void Terminate();
    // Waits until the watchdog thread has ended. Call Terminate first.
    void WaitFor();
    bool Terminated() const { return FStop.load(); }
    // True while the watchdog thread exists (started and not yet waited for).
    bool WatchdogRunning() const { return FThread.joinable(); }

    const QString& IpAddr() const { return FIpAddr; }
    const QString& IpPort() const { return FIpPort; }
    const TTransportProfile& Profile() const { return FProfile; }
    // State last reported to the main thread.
    TConnectionStatus IsOnline() const { return FIsOnline.load(); }
    // The panel's state as this transport finds it: the last probe's, but csDisconnected while
    // the answer watchdog finds a reachable panel not answering. Decides whether manual requests
    // and commands are possible.
    TConnectionStatus InternalConnectionState() const;
    // State of the last probe alone: reads are tried while the panel accepts connections, also
    // while it does not answer, so that its first answer brings it back.
    TConnectionStatus ProbeConnectionState() const { return FProbeState.load(); }
    // False while the answer watchdog finds the panel not answering.
    bool PanelAnswers() const { return FAnswers.load(); }
    // Why the last read that got no usable answer failed ("no answer in time", ...).
    QString LastReadFailure() const;
    // Reads made so far that got an answer the framing accepted, and those that got none.
    int ReadsAnswered() const { return FReadsAnswered.load(); }
    int ReadsFailed() const { return FReadsFailed.load(); }
    TConnectionStatusChanged OnConnectionStatusChanged() const;
    void SetOnConnectionStatusChanged(TConnectionStatusChanged Handler);
    // Number of probes made so far.
    int ProbeCount() const { return FProbeCount.load(); }
    // A connection test on demand, for builds that run no watchdog thread: probes the panel once
    // (without the lock), and when the outcome differs from the reported state calls the handler
    // directly on the calling thread, then stores it. Never answers csUnknown.
    TConnectionStatus TestConnection();
    // Why the last TestConnection failed ("Connection refused", "no answer within 3000 ms");
    // empty after one that reached the panel.
    QString LastTestError() const;

    // Data holds the request; on success it holds the whole answer. AnswerSize is the answer
    // length the own framing waits for. Called from the panel's read thread.
    virtual bool ReadData(QByteArray& Data, int AnswerSize) = 0;
    // Data holds the request; when sent it is emptied. Nothing is read back. Called from the
    // main thread (commands); waits for the lock (at most the profile's WriteLockWaitMs) while
    // handling window messages. Answers why the bytes did not go out: Offline, LockTimeout,
    // ConnectFailed or SendFailed.
    virtual TWriteResult WriteData(QByteArray& Data) = 0;
    // A write within Bounds: GivenUp, and nothing sent, once they are over (see TCommandBounds).
    // This base checks them and calls WriteData; the panel transports also end their waits for
    // the lock and the connect by them. Called from worker threads, never the main thread.
    virtual TWriteResult WriteCommand(QByteArray& Data, const TCommandBounds& Bounds);
    virtual const TPanelFraming& Framing() const = 0;

protected:
    bool DoReadData(const TFramingWaits& Waits, QByteArray& Data, int AnswerSize);
    // Without Bounds, a write is not given up when the transport is stopped meanwhile.
    TWriteResult DoWriteData(QByteArray& Data, const TCommandBounds* Bounds = nullptr);

private:
    void Execute();
    // Hands the state over to the main thread when it differs from the one reported there, and
    // waits for it. Every thread that hands over goes through here, one at a time.
    void HandOver();
    void SyncConnectionStatus();
    // The answer watchdog takes a read's outcome; a change of the panel's state is handed over.
    void ReadDone(bool Answered, TAnswerWatchdog::Clock::time_point Started, const char* Failure);
    void Pause(int Ms);
    // Takes the lock, waiting in short steps; false once the transport is told to stop (or the
    // bounds, when given, are over).
    bool LockUnlessStopped(const TCommandBounds* Bounds = nullptr);

    QString FIpAddr;
    QString FIpPort;
    mutable std::mutex FTestErrorLock;
    QString FTestError;
    std::atomic<TConnectionStatus> FIsOnline{csUnknown};
    std::atomic<TConnectionStatus> FProbeState{csUnknown};
    std::atomic<bool> FAnswers{true};
    std::timed_mutex FCrs;
    std::mutex FSyncLock; // one hand-over at a time (watchdog thread, read thread)
    mutable std::mutex FAnswerLock;
    TAnswerWatchdog FAnswerWatchdog;
    QString FLastReadFailure;
    std::atomic<int> FReadsAnswered{0};
    std::atomic<int> FReadsFailed{0};
    mutable std::mutex FHandlerLock;
    TConnectionStatusChanged FOnConnectionStatusChanged;

    TTransportProfile FProfile;
    IMainThreadDispatcher* FDispatcher;
    std::shared_ptr<IConnectionProbe> FProbe;
    TConnectionWatchdog FWatchdog;
    std::atomic<bool> FStop{false};
    std::atomic<int> FProbeCount{0};
    std::mutex FSleepLock;
    std::condition_variable FSleep;
    std::thread FThread;
};

// The transport for an EXCHANGE TYPE ("RTU" or "TAVOCFG", any case), started; none for others.
std::shared_ptr<TMBRWClass> CreatePanelTransport(const QString& ExType, const QString& IP,
                                                 const QString& Port, const TTransportProfile& Profile,
                                                 IMainThreadDispatcher* Dispatcher,
                                                 std::shared_ptr<IConnectionProbe> Probe = nullptr);
