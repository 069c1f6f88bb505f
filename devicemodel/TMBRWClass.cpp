#include "TMBRWClass.h"

#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TTcpStream.h"
#include "uUtils.h"

#include <algorithm>
#include <chrono>

bool TTcpConnectionProbe::Probe(const QString& Host, const QString& Port, int TimeoutMs,
                                const std::atomic<bool>& Stop) {
    QString reason;
    return Test(Host, Port, TimeoutMs, Stop, reason) == TProbeResult::Reached;
}

TProbeResult TTcpConnectionProbe::Test(const QString& Host, const QString& Port, int TimeoutMs,
                                       const std::atomic<bool>& Stop, QString& Reason) {
    TTcpStream socket;
    const bool reached = socket.Connect(Host, Port, TimeoutMs, &Stop);
    Reason = socket.ConnectError();
    socket.Close();
    if (reached)
        return TProbeResult::Reached;
    return socket.ConnectFailedHere() ? TProbeResult::NotMade : TProbeResult::NotReached;
}

bool TConnectionWatchdog::ProbeDone(bool Reached) {
    if (Reached) {
        FInternal = csConnected;
        FCounter = FLimit;
    } else {
        FCounter = FInternal == csUnknown ? 0 : FCounter - 1;
        FInternal = csDisconnected;
    }
    return FInternal == csConnected || FCounter < 1;
}

bool TAnswerWatchdog::ReadDone(bool Answered, Clock::time_point Started, Clock::time_point Ended) {
    if (Answered) {
        FFailedInRow = 0;
        FHaveSince = true;
        FSince = Ended;
        const bool changed = !FAnswers;
        FAnswers = true;
        return changed;
    }
    if (!FHaveSince) {
        FHaveSince = true;
        FSince = Started;
    }
    if (FFailedInRow < FLimit)
        ++FFailedInRow;
    if (FLimit > 0 && FAnswers && FFailedInRow >= FLimit && Ended - FSince >= FLostAfter) {
        FAnswers = false;
        return true;
    }
    return false;
}

TMBRWClass::TMBRWClass(const QString& IP, const QString& Port, const TTransportProfile& Profile,
                       IMainThreadDispatcher* Dispatcher, std::shared_ptr<IConnectionProbe> Probe)
    : FIpAddr(IP), FIpPort(Port), FAnswerWatchdog(Profile.FailedReadsUntilLost, Profile.NoAnswerLostAfterMs),
      FProfile(Profile), FDispatcher(Dispatcher),
      FProbe(Probe ? std::move(Probe) : std::make_shared<TTcpConnectionProbe>()),
      FWatchdog(Profile.FailedProbesUntilLost) {}

TMBRWClass::~TMBRWClass() {
    Terminate();
    WaitFor();
}

void TMBRWClass::Start() {
    // A transport without a watchdog is a plain object: its connection is tested on demand.
    if (!FProfile.Watchdog)
        return;
    if (!FThread.joinable() && !FStop.load())
        FThread = std::thread([this] { Execute(); });
}

void TMBRWClass::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FSleepLock);
        FStop.store(true);
    }
    FSleep.notify_all();
}

void TMBRWClass::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

TConnectionStatusChanged TMBRWClass::OnConnectionStatusChanged() const {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    return FOnConnectionStatusChanged;
}

void TMBRWClass::SetOnConnectionStatusChanged(TConnectionStatusChanged Handler) {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    FOnConnectionStatusChanged = std::move(Handler);
}

void TMBRWClass::Pause(int Ms) {
    if (Ms <= 0)
        return;
    std::unique_lock<std::mutex> lock(FSleepLock);
    FSleep.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStop.load(); });
}

bool TMBRWClass::LockUnlessStopped(const TCommandBounds* Bounds) {
    // An exchange may hold the lock for seconds; keep an eye on a stop request meanwhile.
    while (!FStop.load() && !(Bounds && Bounds->Over())) {
        if (!FCrs.try_lock_for(std::chrono::milliseconds(20)))
            continue;
        if (!FStop.load() && !(Bounds && Bounds->Over()))
            return true;
        FCrs.unlock(); // told to stop meanwhile: the lock is for a command still in progress
        break;
    }
    return false;
}

void TMBRWClass::Execute() {
    while (!FStop.load()) {
        if (!LockUnlessStopped())
            break;
        bool reached = false;
        try {
            reached = FProbe->Probe(FIpAddr, FIpPort, FProfile.ProbeConnectTimeoutMs, FStop);
        } catch (...) {
            reached = false;
        }
        if (FStop.load()) {
            // A probe cut short by the stop says nothing of the panel: a command still in progress
            // must not find it lost.
            FCrs.unlock();
            break;
        }
        ++FProbeCount;
        const bool handOver = FWatchdog.ProbeDone(reached);
        FProbeState.store(FWatchdog.Internal());
        FCrs.unlock();
        if (FStop.load())
            break;
        if (handOver)
            HandOver();
        Pause(FProfile.ProbeIntervalMs);
    }
}

TConnectionStatus TMBRWClass::InternalConnectionState() const {
    const TConnectionStatus probe = FProbeState.load();
    return probe == csConnected && !FAnswers.load() ? csDisconnected : probe;
}

QString TMBRWClass::LastReadFailure() const {
    std::lock_guard<std::mutex> lock(FAnswerLock);
    return FLastReadFailure;
}

void TMBRWClass::HandOver() {
    // The hand-over changes something only when the main thread's state is another: a probe that
    // finds the panel as the main thread already knows it costs no hand-over. Hand-overs run one
    // at a time and each waits for the main thread, so FIsOnline is current here.
    std::lock_guard<std::mutex> lock(FSyncLock);
    if (FStop.load() || InternalConnectionState() == FIsOnline.load())
        return;
    if (FDispatcher)
        FDispatcher->Send([this] { SyncConnectionStatus(); }, &FStop);
    else
        SyncConnectionStatus();
}

void TMBRWClass::ReadDone(bool Answered, TAnswerWatchdog::Clock::time_point Started, const char* Failure) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(FAnswerLock);
        if (!Answered)
            FLastReadFailure = QString::fromLatin1(Failure);
        ++(Answered ? FReadsAnswered : FReadsFailed);
        changed = FAnswerWatchdog.ReadDone(Answered, Started, TAnswerWatchdog::Clock::now());
        FAnswers.store(FAnswerWatchdog.Answers());
    }
    // Only a change of the answering state is handed over from here: the probe's own count of
    // failed probes decides when an unreachable panel is lost.
    if (changed)
        HandOver();
}

void TMBRWClass::SyncConnectionStatus() {
    const TConnectionStatus internal = InternalConnectionState();
    if (internal == FIsOnline.load())
        return;
    FIsOnline.store(internal);
    const TConnectionStatusChanged handler = OnConnectionStatusChanged();
    if (handler)
        handler(internal);
}

TConnectionStatus TMBRWClass::TestConnection() {
    bool reached = false;
    QString reason;
    try {
        reached =
            FProbe->Test(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs, FStop, reason) == TProbeResult::Reached;
    } catch (const std::exception& e) {
        reached = false;
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reached = false;
    }
    {
        std::lock_guard<std::mutex> lock(FTestErrorLock);
        FTestError = reached ? QString() : reason.isEmpty() ? QStringLiteral("no connection") : reason;
    }
    ++FProbeCount;
    FProbeState.store(reached ? csConnected : csDisconnected);
    const TConnectionStatus status = InternalConnectionState();
    if (status != FIsOnline.load()) {
        const TConnectionStatusChanged handler = OnConnectionStatusChanged();
        if (handler)
            handler(status);
        FIsOnline.store(status);
    }
    return status;
}

QString TMBRWClass::LastTestError() const {
    std::lock_guard<std::mutex> lock(FTestErrorLock);
    return FTestError;
}

bool TMBRWClass::DoReadData(const TFramingWaits& Waits, QByteArray& Data, int AnswerSize) {
    // Reads are tried while the panel accepts connections, also while it does not answer: its
    // first answer brings it back.
    if (FProfile.ExchangesNeedConnection && FProbeState.load() != csConnected)
        return false;
    TAnswerResult result = TAnswerResult::Incomplete;
    bool pause = true;
    const char* failure = "no answer in time";
    bool notTried = false;
    const TAnswerWatchdog::Clock::time_point started = TAnswerWatchdog::Clock::now();
    {
        if (!LockUnlessStopped())
            return false;
        std::lock_guard<std::timed_mutex> lock(FCrs, std::adopt_lock);
        TTcpStream socket;
        if (!socket.Connect(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs, &FStop)) {
            result = TAnswerResult::Refused; // connect failed: pause below
            failure = "no connection";
            notTried = socket.ConnectFailedHere();
        } else {
            // However a panel drips its answer, the exchange ends by its overall deadline, and a
            // stop request ends it at once: the lock is never held for long.
            socket.SetDeadline(std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(ExchangeDeadlineMs(Waits)));
            socket.SetAbort(&FStop);
            Data = Framing().Frame(Data);
            if (!socket.SendAll(Data)) {
                pause = false;
                failure = "request not sent";
            } else {
                QByteArray answer;
                result = Framing().ReceiveAnswer(socket, AnswerSize, Waits, answer);
                Data = answer;
                pause = result != TAnswerResult::Incomplete;
                if (result == TAnswerResult::Refused)
                    failure = "answer refused by the framing";
                else if (!answer.isEmpty())
                    failure = "answer incomplete";
            }
        }
    }
    // A read cut short by a stop request says nothing of the panel, nor does one that found no
    // descriptor for its socket.
    if (!FStop.load() && !notTried)
        ReadDone(result == TAnswerResult::Accepted, started, failure);
    // The lock is free already: probes and writes may go on while the reader waits.
    if (pause || FProfile.PauseAfterEveryRead)
        Pause(FProfile.PauseAfterExchangeMs);
    return result == TAnswerResult::Accepted;
}

TWriteResult TMBRWClass::WriteCommand(QByteArray& Data, const TCommandBounds& Bounds) {
    if (Bounds.Over() || FStop.load())
        return TWriteResult::GivenUp;
    return WriteData(Data);
}

TWriteResult TMBRWClass::DoWriteData(QByteArray& Data, const TCommandBounds* Bounds) {
    // A write may run on the main thread and handle window messages below; whatever the user does
    // meanwhile, this transport stays alive until the write has returned.
    const std::shared_ptr<TMBRWClass> keepAlive = weak_from_this().lock();
    // Other exchanges hold the lock for a bounded time each; a write that still finds it taken
    // after its own wait gives up and says so.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, FProfile.WriteLockWaitMs));
    if (Bounds) {
        // A client waits for this command: no wait outlasts its bounds or a stop.
        if (!LockUnlessStopped(Bounds))
            return TWriteResult::GivenUp;
    } else if (FProfile.WriteLockHandlesMessages) {
        while (!FCrs.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return TWriteResult::LockTimeout;
            ProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(FProfile.WriteLockPollMs));
        }
    } else if (!FCrs.try_lock_until(deadline)) {
        return TWriteResult::LockTimeout;
    }
    std::lock_guard<std::timed_mutex> lock(FCrs, std::adopt_lock);
    if (FProfile.ExchangesNeedConnection && InternalConnectionState() != csConnected)
        return TWriteResult::Offline;
    TTcpStream socket;
    if (!Bounds) {
        // A command is not given up when the transport is being stopped meanwhile.
        if (!socket.Connect(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs))
            return TWriteResult::ConnectFailed;
    } else {
        qint64 waitMs = FProfile.ConnectTimeoutMs;
        if (Bounds->Deadline != std::chrono::steady_clock::time_point::max())
            waitMs = std::min<qint64>(waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  Bounds->Deadline - std::chrono::steady_clock::now())
                                                  .count());
        if (waitMs <= 0)
            return TWriteResult::GivenUp;
        if (!socket.Connect(FIpAddr, FIpPort, static_cast<int>(waitMs),
                            Bounds->Abort ? Bounds->Abort : &FStop))
            return Bounds->Over() || FStop.load() ? TWriteResult::GivenUp : TWriteResult::ConnectFailed;
        // Given up meanwhile: not sent any more.
        if (Bounds->Over() || FStop.load())
            return TWriteResult::GivenUp;
    }
    const QByteArray frame = Framing().Frame(Data);
    if (!socket.SendAll(frame))
        return TWriteResult::SendFailed;
    Data.clear();
    return TWriteResult::Sent;
}

std::shared_ptr<TMBRWClass> CreatePanelTransport(const QString& ExType, const QString& IP,
                                                 const QString& Port, const TTransportProfile& Profile,
                                                 IMainThreadDispatcher* Dispatcher,
                                                 std::shared_ptr<IConnectionProbe> Probe) {
    std::shared_ptr<TMBRWClass> transport;
    const QString type = ExType.toUpper();
    if (type == QLatin1String("RTU"))
        transport = std::make_shared<TMBRTUIPRWClass>(IP, Port, Profile, Dispatcher, std::move(Probe));
    else if (type == QLatin1String("TAVOCFG"))
        transport = std::make_shared<TMBTAVOIPRWClass>(IP, Port, Profile, Dispatcher, std::move(Probe));
    if (transport)
        transport->Start();
    return transport;
}
