/*
 * Carries one shared panel's link through its life: reading its XML record, building and tearing
 * down the device model and transport, running the poll thread and opening the share port. Start
 * builds what is missing and starts polling. The poll thread's reports arrive in
 * ConnectionStatusChanged and ReadDataStatusChanged, which open sharing on rdReady and close it on
 * csDisconnected. A listen that fails arms a timer calling RetrySharing until ListenOnSharePort
 * succeeds or StopSharing stops it. The lambdas handed to the poll thread and the timer hold weak
 * copies of FAlive and do nothing once it is gone.
 */
#include "ServerPanelLink.h"

#include "ResourceFiles.h"
#include "SchemeFormat.h"
#include "ServerPanelLinks.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceModelErrors.h"
#include "TMBRWClass.h"
#include "TSockServer.h"
#include "uUtils.h"

#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace Srv {

// Without an owner the server's default display-link profile is used.
TDeviceItemLink::TDeviceItemLink(TDeviceItemLinks* Own)
    : TItemDisplayLinks(Own ? Own->Env().Profile.DisplayLinks : TDisplayLinksProfile::Server()), FOwner(Own),
      FAlive(std::make_shared<int>(0)) {}

TDeviceItemLink::~TDeviceItemLink() {
    // The token is dropped before Stop, so a callback run during or after the stop sees it expired
    // and leaves the link alone.
    FAlive.reset();
    Stop();
}

void TDeviceItemLink::SetDeviceParameter(const pugi::xml_node& Conf) {
    // A pugi::xml_node is a handle into its document, so the record stays usable only while that
    // document lives.
    FXmlConf = Conf;
    FKey = AttrText(Conf, "path");
    FName = AttrText(Conf, "name");
    FConfigFile = AttrText(Conf, "spyconfig");
    FIpAddr = AttrText(Conf, "ipaddr");
    FSpyPort = AttrText(Conf, "spyport");
    FSharePort = AttrText(Conf, "shareport");
}

void TDeviceItemLink::ChangeDeviceParameter(const QString& Name, const QString& ConfigFile,
                                            const QString& IpAddr, const QString& SpyPort,
                                            const QString& SharePort) {
    FName = Name;
    FConfigFile = ConfigFile;
    FIpAddr = IpAddr;
    FSpyPort = SpyPort;
    FSharePort = SharePort;
    // Without a stored element only the fields change.
    if (!FXmlConf)
        return;
    SetAttrText(FXmlConf, "name", Name);
    SetAttrText(FXmlConf, "spyconfig", ConfigFile);
    SetAttrText(FXmlConf, "ipaddr", IpAddr);
    SetAttrText(FXmlConf, "spyport", SpyPort);
    SetAttrText(FXmlConf, "shareport", SharePort);
}

void TDeviceItemLink::EditDevice(const QString& Name, const QString& ConfigFile, const QString& IpAddr,
                                 const QString& SpyPort, const QString& SharePort) {
    // Checked before anything changes; the third argument is false here and true in Start.
    if (FOwner)
        if (const QString problem = FOwner->SharePortProblem(SharePort, this, false); !problem.isEmpty())
            throw EPlainError(QStringLiteral("Panel \"%1\": %2").arg(Name, problem));
    // What is changed, kept so that a failure puts it back exactly (attributes in their order,
    // none added that the record did not have).
    const QString oldName = FName, oldConfig = FConfigFile, oldIp = FIpAddr, oldSpyPort = FSpyPort,
                  oldSharePort = FSharePort;
    // Names and values are copied into std::string because the pugi attributes they came from are
    // removed below.
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const pugi::xml_attribute& a : FXmlConf.attributes())
        attributes.emplace_back(a.name(), a.value());
    // Applied first because CreateDeviceReader builds from the fields.
    ChangeDeviceParameter(Name, ConfigFile, IpAddr, SpyPort, SharePort);
    try {
        CreateDeviceReader();
    } catch (...) {
        FName = oldName;
        FConfigFile = oldConfig;
        FIpAddr = oldIp;
        FSpyPort = oldSpyPort;
        FSharePort = oldSharePort;
        if (FXmlConf) {
            // Every attribute is removed and the saved ones appended in their saved order, which
            // also drops any that ChangeDeviceParameter added.
            while (const pugi::xml_attribute a = FXmlConf.first_attribute())
                FXmlConf.remove_attribute(a);
            for (const auto& a : attributes)
                FXmlConf.append_attribute(a.first.c_str()).set_value(a.second.c_str());
        }
        // The original exception continues to the caller.
        throw;
    }
}

void TDeviceItemLink::CreateDeviceReader() {
    FIsRunning = false;
    const TServerEnv env = FOwner ? FOwner->Env() : TServerEnv();
    QByteArray stream;
    if (!LoadDescriptionFile(FConfigFile, &stream))
        throw EPlainError(QStringLiteral("Panel \"%1\": its device description \"%2\" cannot be read")
                              .arg(FName, FConfigFile));
    // Built first, kept only when complete: a description the model refuses leaves no half model.
    // Its errors name the panel and the file.
    std::shared_ptr<pugi::xml_document> cfg;
    auto modelEnv = MakeDeviceModelEnv(env.Profile.DeviceModel, env.Dispatcher);
    std::unique_ptr<TDeviceClass> device;
    try {
        cfg = ParseDeviceDescription(stream);
        device = std::make_unique<TDeviceClass>(FKey, cfg, modelEnv);
    } catch (const std::exception& e) {
        throw EPlainError(PanelDescriptionFault(FName, FConfigFile, e));
    }
    device->SetPanelName(FName);
    // A transport is created only when the description has a data exchange.
    if (const TDataLevelExchage* dex = device->DataExchange())
        device->SetExTransp(CreatePanelTransport(dex->ExType(), FIpAddr, FSpyPort, env.Profile.Transport,
                                                 env.Dispatcher, env.Probe));
    device->SetOnValueChanged(TDeviceClassEvent::Bind(this, &TDeviceItemLink::DeviceValueChanged));
    // Reached only when everything new was built, so a throw above leaves FDevice, FCfg and
    // FModelEnv as they were.
    DestroyDeviceReader();
    FCfg = std::move(cfg);
    FModelEnv = std::move(modelEnv);
    FDevice = std::move(device);
}

void TDeviceItemLink::DestroyDeviceReader() {
    if (!FDevice)
        return;
    // Value reports still waiting for the main thread give up.
    if (FModelEnv)
        FModelEnv->SetAbort(true);
    if (const std::shared_ptr<TMBRWClass> transport = FDevice->ExTransp()) {
        transport->Terminate();
        transport->WaitFor();
        // Unhooked only after WaitFor returns, when the transport thread has ended.
        FDevice->SetExTransp(nullptr);
    }
    // The handler is cleared before the device is freed, so its teardown cannot call back into the
    // link.
    FDevice->SetOnValueChanged({});
    FDevice.reset();
    // The model environment and configuration are freed after the device built from them.
    FModelEnv.reset();
    FCfg.reset();
}

void TDeviceItemLink::ShowItem() {
    SelectNodes();
}

void TDeviceItemLink::SetActive(bool Value) {
    // Active means a poll thread exists, so repeated calls with the same value do nothing.
    if (Value == Active())
        return;
    if (Value)
        Start();
    else
        Stop();
}

bool TDeviceItemLink::SharingServerActive() const {
    return FSharingSrv && FSharingSrv->Listening();
}

void TDeviceItemLink::Start() {
    // The share port is checked only when no poll thread runs; Start on a running link skips the
    // check.
    if (!FReadStateSrv && FOwner) {
        // A port the panel cannot have is refused before anything starts.
        if (const QString problem = FOwner->SharePortProblem(FSharePort, this, true); !problem.isEmpty()) {
            // Kept for ShareServiceProblem although the call throws.
            FShareProblem = problem;
            throw EPlainError(QStringLiteral("Panel \"%1\": %2").arg(FName, problem));
        }
        FShareProblem.clear();
    }
    // A model built earlier, for example by EditDevice, is reused.
    if (!FDevice)
        CreateDeviceReader();
    if (!FReadStateSrv) {
        const TServerEnv env = FOwner ? FOwner->Env() : TServerEnv();
        TPollSchedule schedule;
        schedule.PeriodMs = env.Profile.PollPeriodMs;
        schedule.ConnectionTestMs = env.Profile.ConnectionTestMs;
        schedule.IdleStepMs = env.Profile.PollIdleStepMs;
        FReadStateSrv =
            std::make_unique<TReadPanelStateServer>(schedule, FDevice.get(), env.Dispatcher, env.PollProbe);
        const std::weak_ptr<int> token = FAlive;
        FReadStateSrv->SetOnConnectionStatusChanged([this, token](TConnectionStatus Status) {
            if (token.lock())
                ConnectionStatusChanged(Status);
        });
        FReadStateSrv->SetOnReadDataStatusChanged([this, token](TReadDataStatus Status) {
            if (token.lock())
                ReadDataStatusChanged(Status);
        });
        FReadStateSrv->Start();
        // Its connections to the panel, kept from the share ports' clients while it runs.
        FPanelDescriptors = TClientDescriptors::TKept(env.Descriptors, TClientDescriptors::PanelConnections);
        FIsRunning = true;
    }
    // Shares at once only when already connected; otherwise ReadDataStatusChanged opens sharing on
    // the first rdReady.
    if (FState == csConnected)
        StartSharing();
}

void TDeviceItemLink::Stop() {
    // Everything that may wait is told first, so that no wait below outlasts the stop: the poll
    // thread, a read pass in progress (its reports give up, its exchanges end at once) and the
    // transport, for which a command of the share port may be waiting.
    FShareProblem.clear();
    if (FReadStateSrv) {
        // The states are reset and the callbacks detached before Terminate, so no report after
        // this changes them.
        FReadDataState = rdUnknown;
        FState = csUnknown;
        FPanelAnswers = true;
        FReadStateSrv->SetOnConnectionStatusChanged(nullptr);
        FReadStateSrv->SetOnReadDataStatusChanged(nullptr);
        FReadStateSrv->Terminate();
        if (FModelEnv)
            FModelEnv->SetAbort(true);
    }
    // Only told to terminate here; DestroyDeviceReader waits for it at the end.
    if (const std::shared_ptr<TMBRWClass> transport = FDevice ? FDevice->ExTransp() : nullptr)
        transport->Terminate();
    // Then the share port (a command waiting for the panel gives up at once), then the poll thread.
    StopSharing();
    if (FReadStateSrv) {
        FReadStateSrv->WaitFor();
        FReadStateSrv.reset();
    }
    DestroyDeviceReader();
    FPanelDescriptors = TClientDescriptors::TKept();
}

void TDeviceItemLink::StartSharing() {
    if (FSharingSrv || !FDevice)
        return;
    const qint32 port = DescStrToInt(FSharePort.trimmed()); // raises for a port that is no number
    // A port already waited for is tried at once, silently.
    ListenOnSharePort(port, FWantShared);
    // Set even when listening failed, so the retry timer keeps trying.
    FWantShared = true;
}

void TDeviceItemLink::ListenOnSharePort(int Port, bool Retry) {
    const TServerEnv env = FOwner ? FOwner->Env() : TServerEnv();
    auto server = std::make_unique<TSockServer>(Port, FDevice.get(), env.Profile.Share,
                                                env.Profile.ListenAddress, env.Descriptors, !Retry);
    const auto now = std::chrono::steady_clock::now();
    // One for a first attempt, one more per retry: a failure followed by two retries gives 3.
    FShareAttempts = Retry ? FShareAttempts + 1 : 1;
    if (!server->Listening()) {
        // Held by another program, or for a moment by an outgoing connection of this host: the
        // panel is not shared, the window says why, and the port is tried again.
        const int every = std::max(env.Profile.ShareRetryMs, 1);
        FShareProblem =
            QStringLiteral("share port %1 cannot be listened on: %2; tried again every %3")
                .arg(Port)
                .arg(server->StatusMessage(), every % 1000 == 0 ? QStringLiteral("%1 s").arg(every / 1000)
                                                                : QStringLiteral("%1 ms").arg(every));
        // Only the first failure of a wait logs and records when the wait began.
        if (!Retry) {
            FShareWaitSince = now;
            WriteErrorLog(QStringLiteral("Panel \"%1\": %2").arg(FName, FShareProblem));
        }
        // Created once and reused for later waits.
        if (!FShareRetry) {
            FShareRetry = std::make_unique<QTimer>();
            const std::weak_ptr<int> token = FAlive;
            QObject::connect(FShareRetry.get(), &QTimer::timeout, [this, token] {
                if (token.lock())
                    RetrySharing();
            });
        }
        // A running timer is not restarted, so each retry keeps the period of the first failure.
        if (!FShareRetry->isActive())
            FShareRetry->start(every);
        return;
    }
    FSharingSrv = std::move(server);
    // The wait is rounded to the nearest second: 2499 ms logs 2 s, 2500 ms logs 3 s.
    if (Retry)
        WriteErrorLog(
            QStringLiteral("Panel \"%1\": share port %2 listens now; it could not be listened on for %3 s")
                .arg(FName)
                .arg(Port)
                .arg((std::chrono::duration_cast<std::chrono::milliseconds>(now - FShareWaitSince).count() +
                      500) /
                     1000));
    FShareProblem.clear();
    StopRetrying();
}

void TDeviceItemLink::RetrySharing() {
    // Retrying ends once sharing is unwanted, already listening or without a model.
    if (!FWantShared || FSharingSrv || !FDevice) {
        StopRetrying();
        return;
    }
    int port = 0;
    // A share port that is no number ends retrying without a log line.
    if (!SharePortNumber(FSharePort, port)) {
        StopRetrying();
        return;
    }
    ListenOnSharePort(port, true);
    // Repainted only when the listener opened.
    if (FSharingSrv)
        RepaintControls();
}

void TDeviceItemLink::StopRetrying() {
    if (FShareRetry)
        FShareRetry->stop();
}

void TDeviceItemLink::StopSharing() {
    // A port waited for is no longer tried, and no longer a problem: the panel is not to be shared.
    if (FWantShared && !FSharingSrv)
        FShareProblem.clear();
    FWantShared = false;
    StopRetrying();
    std::lock_guard<std::mutex> lock(FLock);
    try {
        if (FSharingSrv) {
            FSharingSrv->Terminate();
            FSharingSrv->WaitFor();
            FSharingSrv.reset();
        }
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("StopSharing Error: ") + QString::fromLocal8Bit(e.what()));
    }
}

void TDeviceItemLink::SetOnValueChanged(const TDeviceItemLinkEvent& Handler) {
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}

void TDeviceItemLink::DeviceValueChanged(TDeviceClass*, const QString&, const QString&,
                                         const QString& ParameterName, const QString& Value,
                                         const QString& State, bool NeedConfirmation) {
    if (FOwner)
        FOwner->DoValueChanged(this, ParameterName, Value, State, NeedConfirmation);
}

void TDeviceItemLink::ConnectionStatusChanged(TConnectionStatus Status) {
    // Without a poll thread the panel counts as answering.
    const bool answers = !FReadStateSrv || FReadStateSrv->PanelAnswers();
    // A change in answering alone still goes through, even with the same status.
    if (Status == FState && answers == FPanelAnswers)
        return;
    // Logged once, on the change from answering to not answering.
    const bool stoppedAnswering = FPanelAnswers && !answers;
    FState = Status;
    FPanelAnswers = answers;
    // Sharing closes here and reopens when a later read pass reports rdReady.
    if (Status == csDisconnected)
        StopSharing();
    if (stoppedAnswering)
        WriteErrorLog(QStringLiteral("Panel \"%1\" (%2:%3) accepts connections but gives no usable answer: "
                                     "share port %4 closed until a read pass gets answers again")
                          .arg(FName, FIpAddr, FSpyPort, FSharePort));
    RepaintControls();
}

void TDeviceItemLink::ReadDataStatusChanged(TReadDataStatus Status) {
    if (Status == FReadDataState)
        return;
    FReadDataState = Status;
    if (Status == rdReady) {
        // Caught so that a share port that is no number is logged instead of escaping the status
        // report.
        try {
            StartSharing();
        } catch (const std::exception& e) {
            WriteErrorLog(QStringLiteral("Panel \"%1\": share port \"%2\" not opened: %3")
                              .arg(FName, FSharePort, QString::fromLocal8Bit(e.what())));
        }
    } else if (Status == rdFailed && FSharingSrv && FState == csConnected) {
        WriteErrorLog(QStringLiteral("Panel \"%1\": a read pass failed; share port %2 keeps serving the "
                                     "values of the last successful one")
                          .arg(FName, FSharePort));
    }
    RepaintControls();
}

} // namespace Srv
