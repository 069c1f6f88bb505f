#include "TMBRWClass.h"

#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "TMainThreadDispatcher.h"
#include "TTcpStream.h"
#include "uUtils.h"

#include <chrono>

bool TTcpConnectionProbe::Probe(const QString& Host, const QString& Port, int TimeoutMs,
                                const std::atomic<bool>& Stop) {
    TTcpStream socket;
    const bool reached = socket.Connect(Host, Port, TimeoutMs, &Stop);
    socket.Close();
    return reached;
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

bool TMBRWClass::LockUnlessStopped() {
    // An exchange may hold the lock for seconds; keep an eye on a stop request meanwhile.
    while (!FStop.load()) {
        if (!FCrs.try_lock_for(std::chrono::milliseconds(20)))
            continue;
        if (!FStop.load())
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
    try {
        reached = FProbe->Probe(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs, FStop);
    } catch (...) {
        reached = false;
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

bool TMBRWClass::DoReadData(const TFramingWaits& Waits, QByteArray& Data, int AnswerSize) {
    // Reads are tried while the panel accepts connections, also while it does not answer: its
    // first answer brings it back.
    if (FProfile.ExchangesNeedConnection && FProbeState.load() != csConnected)
        return false;
    TAnswerResult result = TAnswerResult::Incomplete;
    bool pause = true;
    const char* failure = "no answer in time";
    const TAnswerWatchdog::Clock::time_point started = TAnswerWatchdog::Clock::now();
    {
        if (!LockUnlessStopped())
            return false;
        std::lock_guard<std::timed_mutex> lock(FCrs, std::adopt_lock);
        TTcpStream socket;
        if (!socket.Connect(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs, &FStop)) {
            result = TAnswerResult::Refused; // connect failed: pause below
            failure = "no connection";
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
    // A read cut short by a stop request says nothing of the panel.
    if (!FStop.load())
        ReadDone(result == TAnswerResult::Accepted, started, failure);
    // The lock is free already: probes and writes may go on while the reader waits.
    if (pause || FProfile.PauseAfterEveryRead)
        Pause(FProfile.PauseAfterExchangeMs);
    return result == TAnswerResult::Accepted;
}

bool TMBRWClass::DoWriteData(QByteArray& Data) {
    // A write may run on the main thread and handle window messages below; whatever the user does
    // meanwhile, this transport stays alive until the write has returned.
    const std::shared_ptr<TMBRWClass> keepAlive = weak_from_this().lock();
    if (FProfile.WriteLockHandlesMessages) {
        while (!FCrs.try_lock()) {
            ProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(FProfile.WriteLockPollMs));
        }
    } else {
        FCrs.lock();
    }
    std::lock_guard<std::timed_mutex> lock(FCrs, std::adopt_lock);
    if (FProfile.ExchangesNeedConnection && InternalConnectionState() != csConnected)
        return false;
    // A command is not given up when the transport is being stopped meanwhile.
    TTcpStream socket;
    if (!socket.Connect(FIpAddr, FIpPort, FProfile.ConnectTimeoutMs))
        return false;
    const QByteArray frame = Framing().Frame(Data);
    if (!socket.SendAll(frame))
        return false;
    Data.clear();
    return true;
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
