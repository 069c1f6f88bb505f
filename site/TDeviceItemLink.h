#pragma once
// The link of one panel of the site to its device model: loads the panel's device description,
// builds the device model and its transport, turns connection changes into panel states and
// events, forwards the values of panel-level entities, and runs read passes in a thread of
// their own (at most one at a time).
//
// Lifetime: the link owns the description, the device model and the transport. Before anything
// is freed, StopThreads() tells pending hand-overs to give up, stops the transport and waits for
// the read pass and the transport's thread; calls handed over afterwards find a dead token.

#include <QPointer>
#include <QString>

#include <memory>

#include <pugixml.hpp>

#include "TDeviceItem.h"
#include "TDeviceModelEvents.h"
#include "TDeviceModelProfile.h"
#include "TItemDisplayLinks.h"
#include "TLinkEnv.h"
#include "TManualRequestStatus.h"
#include "TMethodEvent.h"
#include "TServState.h"

class TDeviceClass;
class TDeviceItem;
class TDeviceItemLink;
class TDeviceItemLinks;
class TDevItemReadThread;
class TMBRWClass;

// (Sender, ParameterName, Value, State, NeedConfirmation)
using TDeviceItemLinkEvent =
    TMethodEvent<TDeviceItemLink*, const QString&, const QString&, const QString&, bool>;

class TDeviceItemLink : public TItemDisplayLinks {
public:
    // Own may be null (a link outside a list); Env is then taken as given.
    TDeviceItemLink(TDeviceItemLinks* Own, TDeviceItem* DeviceItem, const TLinkEnv& Env);
    ~TDeviceItemLink() override;

    TDeviceItem* DeviceItem() const { return FDeviceItem.data(); }
    // The device model; null when no description could be read.
    TDeviceClass* Device() const { return FDevice.get(); }
    TDeviceItemLinks* Owner() const { return FOwner; }
    // The description file and port text the link was built with (empty without a description).
    const QString& ConfigFile() const { return FConfigFile; }
    const QString& PortText() const { return FPortText; }
    std::shared_ptr<TMBRWClass> Transport() const;
    const TLinkEnv& Env() const { return FEnv; }

    const TDeviceItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TDeviceItemLinkEvent& Handler);

    void ShowItem();
    bool ManualRequestEnabled(const QString& EventTag, bool& InProgress);
    TManualRequestStatus ManualRequestStatus(const QString& EventTag);
    // The number of the panel's lists that took the request.
    int ManualRequest(const QString& EventTag);

    // One read pass on the calling thread (the editor reads a panel when asked): false without
    // a device model or when the pass failed, and then the panel's state becomes ssDisconnect
    // and Reason (when given) says why: the description, or the address and port with the
    // connection test's reason ("Connection refused"), or lists that could not be read. When the
    // panel's record was edited since the link was built, Reason adds that the link still uses
    // the values it was built with, until the scheme is loaded again.
    bool ReadEntities(QString* Reason = nullptr);
    // Whether the panel's record now names another address, or another port or description of
    // those the link was built from, than when the link was built. The link, its model and its
    // transport keep what they were built with until the scheme is loaded again.
    bool DiffersFromRecord() const;
    // The address, port and description the link was built with: "127.0.0.1 port 7000,
    // "tavo_cfg.xml"" ("ADDRESS, no description" without one).
    QString LoadedValuesText() const;
    // Starts a read pass unless one is running (true then too); false when the thread could not
    // be created or the link is stopping.
    bool StartReadThread();
    bool ReadThreadRunning() const;
    // Waits for the pass in progress, if any (tests and teardown).
    void WaitReadThread();
    // Pending hand-overs give up, the transport stops, the read pass and the transport's thread
    // are waited for. No pass starts afterwards. Safe to call more than once.
    void StopThreads();

    // Handlers the link installs.
    void DeviceValueChanged(TDeviceClass* Sender, const QString& ChangeEventTag, const QString& ComponentName,
                            const QString& ParameterName, const QString& Value, const QString& State,
                            bool NeedConfirmation);
    void DeviceConnectionStatusChanged(TConnectionStatus Status);
    bool DeviceStateRepaint(TDeviceItem* Sender);

private:
    TDeviceItemLinks* FOwner;
    QPointer<TDeviceItem> FDeviceItem;
    TLinkEnv FEnv;
    std::shared_ptr<pugi::xml_document> FCfg;
    TDeviceModelEnvPtr FModelEnv;
    std::unique_ptr<TDeviceClass> FDevice;
    std::unique_ptr<TDevItemReadThread> FReadThread;
    TDeviceItemLinkEvent FNotify;
    QString FConfigFile;
    QString FPortText;
    // The panel's record as the link was built from it.
    struct TLoaded {
        QString IpAddr, SpyPort, SpyConfig, DevPort, DevConfig;
        bool DesignTried = false; // the design description was tried first
        enum TFrom { None, Design, Spy } From = None;
    } FLoaded;
    bool FStopped = false;
    // Calls handed to the main thread check it before they touch the link.
    std::shared_ptr<int> FAlive;
};
