#include "TReadPanelStateServer.h"

#include "IConnectionProbe.h"
#include "TDeviceClass.h"
#include "TMBRWClass.h"
#include "TMainThreadDispatcher.h"
#include "uUtils.h"

#include <chrono>

TReadPanelStateServer::TReadPanelStateServer(const TPollSchedule& Schedule, TDeviceClass* Device,
                                             IMainThreadDispatcher* Dispatcher,
                                             std::shared_ptr<IConnectionProbe> Probe)
    : FSchedule(Schedule), fDevice(Device), FDispatcher(Dispatcher),
      FProbe(Probe ? std::move(Probe) : std::make_shared<TTcpConnectionProbe>()) {}

void TReadPanelStateServer::Start() {
    if (!FThread.joinable() && !FStop)
        FThread = std::thread([this] { Execute(); });
}

TReadPanelStateServer::~TReadPanelStateServer() {
    Terminate();
    WaitFor();
}

void TReadPanelStateServer::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FSleepLock);
        FStop = true;
    }
    FSleep.notify_all();
}

void TReadPanelStateServer::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TReadPanelStateServer::SetOnConnectionStatusChanged(TConnectionStatusHandler Handler) {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    FOnConnectionStatusChanged = std::move(Handler);
}

void TReadPanelStateServer::SetOnReadDataStatusChanged(TReadDataStatusChanged Handler) {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    FOnReadDataStatusChanged = std::move(Handler);
}

TConnectionStatusHandler TReadPanelStateServer::connectionHandler() const {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    return FOnConnectionStatusChanged;
}

TReadDataStatusChanged TReadPanelStateServer::readDataHandler() const {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    return FOnReadDataStatusChanged;
}

bool TReadPanelStateServer::Sleep(int Ms) {
    std::unique_lock<std::mutex> lock(FSleepLock);
    return !FSleep.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStop.load(); });
}

void TReadPanelStateServer::RunOnMain(const std::function<void()>& Fn) {
    if (FStop)
        return;
    if (FDispatcher)
        FDispatcher->Send(Fn, &FStop);
    else
        Fn();
}

void TReadPanelStateServer::Execute() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next{}; // the first cycle is due at once
    while (!FStop) {
        if (Clock::now() < next) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            Sleep(static_cast<int>(std::min<qint64>(left + 1, FSchedule.IdleStepMs)));
            continue;
        }
        const std::shared_ptr<TMBRWClass> transport = fDevice ? fDevice->ExTransp() : nullptr;
        if (!transport) {
            Sleep(FSchedule.IdleStepMs); // nothing is tested, read or reported
            continue;
        }
        ++FCycles;
        TProbeResult test = TProbeResult::NotReached;
        QString reason;
        try {
            test = FProbe->Test(transport->IpAddr(), transport->IpPort(), FSchedule.ConnectionTestMs, FStop,
                                reason);
        } catch (...) {
            test = TProbeResult::NotReached;
        }
        if (FStop)
            break;
        // A test this host could not make (no descriptor for its socket) says nothing of the
        // panel: nothing is reported, the panel stays as it was, and the test is tried again soon.
        if (test == TProbeResult::NotMade) {
            TestNotMade(*transport, reason);
            next = Clock::now() +
                   std::chrono::milliseconds(std::min(FSchedule.PeriodMs, FSchedule.RetryNotMadeMs));
            continue;
        }
        TestMade(*transport);
        const bool reached = test == TProbeResult::Reached;
        // A panel that accepts connections but does not answer is reported as disconnected.
        FPanelAnswersInternal = !reached || transport->PanelAnswers();
        FIsOnlineInternal = reached && FPanelAnswersInternal ? csConnected : csDisconnected;
        RunOnMain([this] { syncConnectionStatus(); });
        if (reached) {
            try {
                // Also read while the panel does not answer: its first answer brings it back.
                const bool ok = fDevice->ReadDeviceClassEntities();
                // The answer watchdog may have found it not answering during the pass, or
                // answering again: the connection status follows before the read status.
                const bool answers = transport->PanelAnswers();
                if (answers != FPanelAnswersInternal) {
                    FPanelAnswersInternal = answers;
                    FIsOnlineInternal = answers ? csConnected : csDisconnected;
                    RunOnMain([this] { syncConnectionStatus(); });
                }
                if (answers) {
                    FReadDataStateInternal = ok ? rdReady : rdFailed;
                    RunOnMain([this] { syncReadDataStatus(); });
                }
            } catch (...) {
                // Nothing is reported for this cycle.
            }
        }
        next = Clock::now() + std::chrono::milliseconds(FSchedule.PeriodMs);
    }
}

QString TReadPanelStateServer::PanelText(const TMBRWClass& Transport) const {
    return QStringLiteral("Panel \"%1\" (%2:%3)")
        .arg(fDevice->PanelName(), Transport.IpAddr(), Transport.IpPort());
}

void TReadPanelStateServer::TestNotMade(const TMBRWClass& Transport, const QString& Reason) {
    ++FTestsNotMade;
    if (FNotMadeInRow++ > 0)
        return;
    FNotMadeReason = Reason;
    // Once, when it begins (the line may be lost while the process has no descriptor for the
    // log either; the line at its end says it again).
    WriteErrorLog(QStringLiteral("%1: the connection test could not be made: %2; the panel's state is kept "
                                 "until a test can be made")
                      .arg(PanelText(Transport), Reason));
}

void TReadPanelStateServer::TestMade(const TMBRWClass& Transport) {
    if (FNotMadeInRow == 0)
        return;
    WriteErrorLog(QStringLiteral("%1: the connection test can be made again; %2 could not be made (%3), the "
                                 "panel's state was kept meanwhile")
                      .arg(PanelText(Transport))
                      .arg(FNotMadeInRow)
                      .arg(FNotMadeReason));
    FNotMadeInRow = 0;
}

void TReadPanelStateServer::syncConnectionStatus() {
    FIsOnline = FIsOnlineInternal;
    FPanelAnswers = FPanelAnswersInternal;
    // Reported in every cycle, changed or not.
    if (const TConnectionStatusHandler handler = connectionHandler())
        handler(FIsOnline);
    if (FIsOnline != csConnected) {
        FReadDataStateInternal = rdFailed;
        FReadDataState = rdFailed;
        if (const TReadDataStatusChanged handler = readDataHandler())
            handler(rdFailed);
    }
}

void TReadPanelStateServer::syncReadDataStatus() {
    FReadDataState = FReadDataStateInternal;
    if (const TReadDataStatusChanged handler = readDataHandler())
        handler(FReadDataState);
}
