/*
 * Builds a panel's device model from its description file and wires transport status changes and
 * model value changes back to the panel and to the owning list. The constructor tries the design
 * description first in design mode, then the device ("spy") description, and records the values it
 * started from in FLoaded so later edits can be reported. FAlive is a token: callbacks hold a weak
 * copy and do nothing once the destructor has reset it. The destructor resets the token, stops the
 * threads, detaches the transport, frees the model and then unhooks the panel.
 */
#include "TDeviceItemLink.h"

#include "IEventRecorder.h"
#include "MLfmt.h"
#include "ResourceFiles.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDevItemReadThread.h"
#include "TDeviceClass.h"
#include "TDeviceItem.h"
#include "TDeviceItemLinks.h"
#include "TDeviceModelErrors.h"
#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "uUtils.h"

namespace {

// The transport for an EXCHANGE TYPE, not yet started; none for other types.
std::shared_ptr<TMBRWClass> makeTransport(const QString& ExType, const QString& IP, const QString& Port,
                                          const TLinkEnv& Env) {
    // Upper-casing makes the match case-insensitive ("rtu" works); any other type gives null and
    // the model gets no transport.
    const QString type = ExType.toUpper();
    if (type == QLatin1String("TAVOCFG"))
        return std::make_shared<TMBTAVOIPRWClass>(IP, Port, Env.Profile.Transport, Env.Dispatcher, Env.Probe);
    if (type == QLatin1String("RTU"))
        return std::make_shared<TMBRTUIPRWClass>(IP, Port, Env.Profile.Transport, Env.Dispatcher, Env.Probe);
    return nullptr;
}

} // namespace

TDeviceItemLink::TDeviceItemLink(TDeviceItemLinks* Own, TDeviceItem* DeviceItem, const TLinkEnv& Env)
    : TItemDisplayLinks(Env.Profile.DisplayLinks), FOwner(Own), FDeviceItem(DeviceItem), FEnv(Env),
      FAlive(std::make_shared<int>(0)) {
    if (!DeviceItem)
        return;
    QByteArray stream;
    bool read = false;
    // The record is copied before loading so DiffersFromRecord can later compare the panel's
    // edited values with what was used; DesignTried holds only when DesignMode is exactly 1.
    FLoaded = {DeviceItem->IpAddr(),  DeviceItem->SpyPort(),   DeviceItem->SpyConfig(),
               DeviceItem->DevPort(), DeviceItem->DevConfig(), FEnv.Profile.DesignMode == 1,
               TLoaded::None};
    // In design mode the design pair (DevConfig with DevPort) wins; the spy pair is the fallback,
    // and the only choice otherwise.
    if (FLoaded.DesignTried) {
        read = LoadDescriptionFile(DeviceItem->DevConfig(), &stream);
        if (read) {
            FConfigFile = DeviceItem->DevConfig();
            FPortText = DeviceItem->DevPort();
            FLoaded.From = TLoaded::Design;
        }
    }
    if (!read) {
        read = LoadDescriptionFile(DeviceItem->SpyConfig(), &stream);
        if (read) {
            FConfigFile = DeviceItem->SpyConfig();
            FPortText = DeviceItem->SpyPort();
            FLoaded.From = TLoaded::Spy;
        }
    }
    // Both files are named only when both were tried and differ; in design mode with DevConfig and
    // SpyConfig both "a.xml", the message names "a.xml" once.
    if (!read) {
        // Not read, not monitored: never silently.
        const QString what =
            FLoaded.DesignTried && DeviceItem->DevConfig() != DeviceItem->SpyConfig()
                ? QStringLiteral("neither its design description \"%1\" nor its device "
                                 "description \"%2\" can be read")
                      .arg(DeviceItem->DevConfig(), DeviceItem->SpyConfig())
                : QStringLiteral("its device description \"%1\" cannot be read").arg(DeviceItem->SpyConfig());
        WriteErrorLog(QStringLiteral("Panel \"%1\": %2 in the CONFIG folder \"%3\": the panel is not read")
                          .arg(DeviceItem->Name(), what, ResourceFolder(QStringLiteral("CONFIG"))));
    }
    // Without a readable description Device() stays null, yet the panel handler below is still
    // installed.
    if (read) {
        // A description that does not parse, or that the model refuses, leaves the constructor
        // with the panel and the file named. Panels whose description files hold the same bytes
        // share one parsed document.
        try {
            // With a description cache, panels whose files hold the same bytes share one parsed
            // document; otherwise each link parses its own.
            FCfg = FEnv.Descriptions ? FEnv.Descriptions->Parse(stream) : ParseDeviceDescription(stream);
            FModelEnv = MakeDeviceModelEnv(FEnv.Profile.DeviceModel, FEnv.Dispatcher);
            FDevice = std::make_unique<TDeviceClass>(DeviceItem->Key(), FCfg, FModelEnv);
        } catch (const std::exception& e) {
            // Any std::exception from parsing or from building the model becomes an EPlainError
            // naming the panel and the file.
            throw EPlainError(PanelDescriptionFault(DeviceItem->Name(), FConfigFile, e));
        }
        FDevice->SetPanelName(DeviceItem->Name());
        FDevice->SetOnValueChanged(TDeviceClassEvent::Bind(this, &TDeviceItemLink::DeviceValueChanged));
        // The port given to the transport is the one paired with the description taken
        // (FPortText), which in design mode is DevPort, not SpyPort.
        if (const TDataLevelExchage* dex = FDevice->DataExchange()) {
            std::shared_ptr<TMBRWClass> transport =
                makeTransport(dex->ExType(), DeviceItem->IpAddr(), FPortText, FEnv);
            if (transport) {
                // The callback captures this as a raw pointer, so it checks the token first; a
                // status report that arrives after the destructor has reset FAlive is dropped.
                const std::weak_ptr<int> token = FAlive;
                transport->SetOnConnectionStatusChanged([this, token](TConnectionStatus Status) {
                    if (token.lock())
                        DeviceConnectionStatusChanged(Status);
                });
                FDevice->SetExTransp(transport);
                transport->Start();
            }
        }
    }
    // Installed even without a model, so the panel's state changes still repaint through this
    // link, guarded by the same token.
    const std::weak_ptr<int> token = FAlive;
    DeviceItem->OnDeviceStateChanged = [this, token](TDeviceItem* Sender) {
        return token.lock() ? DeviceStateRepaint(Sender) : false;
    };
    DeviceItem->SetDeviceItemLink(this);
}

TDeviceItemLink::~TDeviceItemLink() {
    // Reset first, so any callback arriving during the rest of teardown finds the token dead.
    FAlive.reset();
    // The read pass and the transport use the model, so both are stopped before the model is freed
    // below.
    StopThreads();
    if (FDevice)
        FDevice->SetExTransp(nullptr);
    // The entities' display links go with the model; their item links are released with them.
    FDevice.reset();
    // FDeviceItem is a QPointer, null once the panel object has been deleted.
    if (TDeviceItem* panel = FDeviceItem.data()) {
        // The panel is unhooked only while it still points at this link; a panel since linked
        // elsewhere keeps that link's handler.
        if (panel->DeviceItemLink() == this) {
            panel->SetDeviceItemLink(nullptr);
            panel->OnDeviceStateChanged = nullptr;
        }
    }
    FDeviceItem = nullptr;
    FCfg.reset();
}

std::shared_ptr<TMBRWClass> TDeviceItemLink::Transport() const {
    return FDevice ? FDevice->ExTransp() : nullptr;
}

void TDeviceItemLink::SetOnValueChanged(const TDeviceItemLinkEvent& Handler) {
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}

void TDeviceItemLink::ShowItem() {
    if (FEnv.Profile.ShowRevealsNodes)
        MakeNodesVisible();
    else
        SelectNodes();
}

bool TDeviceItemLink::ManualRequestEnabled(const QString& EventTag, bool& InProgress) {
    const TManualRequestStatus status = ManualRequestStatus(EventTag);
    InProgress = status.InProgress;
    return status.Enabled;
}

TManualRequestStatus TDeviceItemLink::ManualRequestStatus(const QString& EventTag) {
    // Without a model: a default status here and 0 lists in ManualRequest.
    return FDevice ? FDevice->ManualRequestStatus(EventTag) : TManualRequestStatus();
}

int TDeviceItemLink::ManualRequest(const QString& EventTag) {
    return FDevice ? FDevice->ManualRequest(EventTag) : 0;
}

bool TDeviceItemLink::ReadEntities(QString* Reason) {
    // No model means no pass at all, and read is false.
    const bool read = FDevice && FDevice->ReadEntities();
    if (!read)
        if (TDeviceItem* panel = FDeviceItem.data())
            panel->setState(ssDisconnect);
    if (!read && Reason) {
        const std::shared_ptr<TMBRWClass> transport = Transport();
        const TDeviceClass::TPassFailure failure =
            FDevice ? FDevice->LastPassFailure() : TDeviceClass::TPassFailure::NoLists;
        if (!FDevice)
            *Reason = QStringLiteral("its device description could not be read");
        else if (failure == TDeviceClass::TPassFailure::NoLists)
            *Reason = QStringLiteral("its device description has no entity lists");
        else if (failure == TDeviceClass::TPassFailure::NoTransport || !transport)
            *Reason = QStringLiteral("its device description names no known exchange type");
        else if (failure == TDeviceClass::TPassFailure::Unreachable)
            *Reason = QStringLiteral("%1 port %2 cannot be reached: %3")
                          .arg(transport->IpAddr(), transport->IpPort(), transport->LastTestError());
        else
            *Reason = QStringLiteral("%1 port %2 was reached, but its entity lists could not be read")
                          .arg(transport->IpAddr(), transport->IpPort());
        // The edit note is appended to whichever reason was chosen.
        if (DiffersFromRecord())
            *Reason +=
                QStringLiteral("; the panel was edited, but is read at the address, port and description "
                               "it had when the scheme was loaded (%1): changed values take effect when "
                               "the scheme is loaded again")
                    .arg(LoadedValuesText());
    }
    return read;
}

bool TDeviceItemLink::DiffersFromRecord() const {
    const TDeviceItem* panel = FDeviceItem.data();
    if (!panel)
        return false;
    // The address is always compared; DevConfig only when the design description was tried, since
    // only then did it affect what was loaded.
    if (panel->IpAddr() != FLoaded.IpAddr)
        return true;
    // The descriptions tried when the link was built, and the port of the one taken.
    if (FLoaded.DesignTried && panel->DevConfig() != FLoaded.DevConfig)
        return true;
    // Example: in design mode with "dev.xml" unreadable and the spy pair taken, editing DevConfig
    // returns true (a reload would try the new file), but an edited DevPort does not count. With
    // no description taken there is no port to compare, only SpyConfig.
    switch (FLoaded.From) {
    case TLoaded::Design:
        return panel->DevPort() != FLoaded.DevPort;
    case TLoaded::Spy:
        return panel->SpyConfig() != FLoaded.SpyConfig || panel->SpyPort() != FLoaded.SpyPort;
    case TLoaded::None:
        break;
    }
    return panel->SpyConfig() != FLoaded.SpyConfig;
}

QString TDeviceItemLink::LoadedValuesText() const {
    if (FLoaded.From == TLoaded::None)
        return QStringLiteral("%1, no description").arg(FLoaded.IpAddr);
    return QStringLiteral("%1 port %2, \"%3\"").arg(FLoaded.IpAddr, FPortText, FConfigFile);
}

bool TDeviceItemLink::StartReadThread() {
    // Once StopThreads has run, no new pass starts.
    if (FStopped)
        return false;
    // A running pass counts as success, so passes never overlap.
    if (FReadThread && !FReadThread->Finished())
        return true;
    // The previous pass has ended: its thread is only collected here.
    FReadThread.reset();
    if (!FDevice)
        return true; // nothing to read
    try {
        FReadThread = std::make_unique<TDevItemReadThread>(this);
    } catch (...) {
        FReadThread.reset();
        return false;
    }
    return true;
}

bool TDeviceItemLink::ReadThreadRunning() const {
    return FReadThread && !FReadThread->Finished();
}

void TDeviceItemLink::WaitReadThread() {
    if (FReadThread)
        FReadThread->WaitFor();
}

void TDeviceItemLink::StopThreads() {
    // Set first so StartReadThread refuses new passes during and after the stop.
    FStopped = true;
    // From here on a read pass drops its notifications instead of waiting for this thread.
    if (FModelEnv)
        FModelEnv->SetAbort(true);
    // Terminate is requested before the read pass is joined; the transport's own thread is waited
    // for only after that join.
    const std::shared_ptr<TMBRWClass> transport = Transport();
    if (transport)
        transport->Terminate();
    if (FReadThread) {
        FReadThread->WaitFor();
        FReadThread.reset();
    }
    if (transport)
        transport->WaitFor();
}

void TDeviceItemLink::DeviceValueChanged(TDeviceClass* Sender, const QString& ChangeEventTag,
                                         const QString& ComponentName, const QString& ParameterName,
                                         const QString& Value, const QString& State, bool NeedConfirmation) {
    Q_UNUSED(Sender);
    Q_UNUSED(ChangeEventTag);
    // Taken before the panel call because DeviceFlagStateChanged runs setState and its handler; if
    // that ends the link, the expired token keeps the owner from being told through a dead link.
    const std::weak_ptr<int> token = FAlive;
    if (FEnv.Profile.PanelFlags)
        if (TDeviceItem* panel = FDeviceItem.data())
            panel->DeviceFlagStateChanged(QStringLiteral("%1_%2").arg(ComponentName, ParameterName), State);
    if (token.expired())
        return;
    if (FOwner)
        FOwner->DoValueChanged(this, ParameterName, Value, State, NeedConfirmation);
}

void TDeviceItemLink::DeviceConnectionStatusChanged(TConnectionStatus Status) {
    TServState state = ssNone;
    QString stateType;
    QString name;
    // ssConnected is not final: setState turns it into ssAlarm or ssNormal from the alarm lists.
    switch (Status) {
    case csUnknown:
        state = ssNone;
        stateType = QStringLiteral("WARNING");
        name = QStringLiteral("UNKNOWN");
        break;
    case csDisconnected:
        state = ssDisconnect;
        stateType = QStringLiteral("ERROR");
        name = QStringLiteral("OFFLINE");
        break;
    case csConnected:
        state = ssConnected;
        stateType = QStringLiteral("NORMAL");
        name = QStringLiteral("ONLINE");
        break;
    }
    const QString text = GetLocalizedMessage(name, QStringLiteral("DEVICE_EVENTS"));
    // Profiles without connection states ignore status changes: no panel state, repaint or event.
    if (!FEnv.Profile.ConnectionStates)
        return;
    const std::weak_ptr<int> token = FAlive;
    TDeviceItem* panel = FDeviceItem.data();
    const QString device = panel ? panel->Name() : QString();
    if (panel)
        panel->setState(state);
    // setState ran the panel's handler, which may have ended the link; nothing of the link is
    // touched then.
    if (token.expired())
        return;
    RepaintControls();
    // The event is recorded with source "PANEL", the state type (WARNING, ERROR or NORMAL) and the
    // localized text.
    if (FEnv.Profile.RecordEvents && FEnv.Recorder)
        FEnv.Recorder->add_event(device, 0, QString(), 0, QStringLiteral("PANEL"), 0, QString(), QString(),
                                 stateType, text);
}

bool TDeviceItemLink::DeviceStateRepaint(TDeviceItem* Sender) {
    Q_UNUSED(Sender);
    // Here the new state is accepted whatever the repaint does. With nodes first, the controls are
    // only a fallback, and a false result makes setState restore the old state in profiles whose
    // panel state needs a handler.
    if (!FEnv.Profile.StateRepaintNodesFirst) {
        RepaintControls();
        return true;
    }
    bool repainted = RepaintNodes();
    if (!repainted)
        repainted = RepaintControls();
    return repainted;
}
