#pragma once
// The poll thread of one started panel: every period it tests whether the panel accepts
// connections and, when it does, reads all entity lists of the panel's device model; it reports
// the connection status and the read status to the panel's link on the main thread. A panel that
// accepts connections but that the transport's answer watchdog finds not answering counts as
// disconnected (PanelAnswers() false); it is still read every cycle, and the first pass that gets
// answers makes it connected again, before that pass's read status. A connection test this host
// cannot make (no descriptor left for its socket) says nothing of the panel: it reports nothing,
// the panel keeps its state, and the error log says so once.
//
// The schedule runs on a steady clock from the end of one cycle to the start of the next, so a
// wall clock set back does not hold polling up. Between cycles the thread sleeps in short steps;
// Terminate wakes it at once. Stopping: Terminate (the thread's calls to the main thread that
// have not run yet are given up), then WaitFor, then free it.

#include "TServState.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class IConnectionProbe;
class IMainThreadDispatcher;
class TDeviceClass;
class TMBRWClass;

enum TReadDataStatus { rdUnknown, rdFailed, rdReady };

using TReadDataStatusChanged = std::function<void(TReadDataStatus)>;
using TConnectionStatusHandler = std::function<void(TConnectionStatus)>;

struct TPollSchedule {
    int PeriodMs = 15000;       // from the end of one cycle to the start of the next
    int ConnectionTestMs = 500; // wait of the connection test
    int IdleStepMs = 100;       // sleep steps while no cycle is due or no transport exists
    // A connection test this host could not make (no descriptor for its socket) is tried again
    // after this long (or the period, when shorter).
    int RetryNotMadeMs = 1000;
};

class TReadPanelStateServer {
public:
    // Device is not owned and must outlive the thread. Dispatcher: none runs the reports on the
    // poll thread itself (tests). The thread runs from Start() on (set the handlers before).
    TReadPanelStateServer(const TPollSchedule& Schedule, TDeviceClass* Device,
                          IMainThreadDispatcher* Dispatcher,
                          std::shared_ptr<IConnectionProbe> Probe = nullptr);
    ~TReadPanelStateServer();
    TReadPanelStateServer(const TReadPanelStateServer&) = delete;
    TReadPanelStateServer& operator=(const TReadPanelStateServer&) = delete;

    void Start();
    void Terminate();
    void WaitFor();

    // As published on the main thread.
    TConnectionStatus IsOnline() const { return FIsOnline; }
    TReadDataStatus ReadDataState() const { return FReadDataState; }
    // As published with the connection status: false while the panel accepts connections but
    // gives no usable answer (the status is then csDisconnected).
    bool PanelAnswers() const { return FPanelAnswers; }
    // Set on the main thread before the first report can arrive, or detached before stopping.
    void SetOnConnectionStatusChanged(TConnectionStatusHandler Handler);
    void SetOnReadDataStatusChanged(TReadDataStatusChanged Handler);
    // Cycles begun so far, and connection tests this host could not make (tests).
    int Cycles() const { return FCycles.load(); }
    int TestsNotMade() const { return FTestsNotMade.load(); }

private:
    void Execute();
    bool Sleep(int Ms);
    void RunOnMain(const std::function<void()>& Fn);
    void syncConnectionStatus();
    void syncReadDataStatus();
    // A connection test could not be made (Reason: why), or could be made again: one error-log
    // line when a run of tests not made begins and one when it ends.
    void TestNotMade(const TMBRWClass& Transport, const QString& Reason);
    void TestMade(const TMBRWClass& Transport);
    QString PanelText(const TMBRWClass& Transport) const;
    TConnectionStatusHandler connectionHandler() const;
    TReadDataStatusChanged readDataHandler() const;

    TPollSchedule FSchedule;
    TDeviceClass* fDevice;
    IMainThreadDispatcher* FDispatcher;
    std::shared_ptr<IConnectionProbe> FProbe;
    TConnectionStatus FIsOnline = csUnknown;
    std::atomic<TConnectionStatus> FIsOnlineInternal{csUnknown};
    bool FPanelAnswers = true;
    std::atomic<bool> FPanelAnswersInternal{true};
    TReadDataStatus FReadDataState = rdUnknown;
    std::atomic<TReadDataStatus> FReadDataStateInternal{rdUnknown};
    mutable std::mutex FHandlerLock;
    TConnectionStatusHandler FOnConnectionStatusChanged;
    TReadDataStatusChanged FOnReadDataStatusChanged;
    std::atomic<int> FCycles{0};
    std::atomic<int> FTestsNotMade{0};
    int FNotMadeInRow = 0; // poll thread only
    QString FNotMadeReason;
    std::atomic<bool> FStop{false};
    std::mutex FSleepLock;
    std::condition_variable FSleep;
    std::thread FThread;
};
