#pragma once
// One panel of the site as the scheme's "device" element records it, with its display state:
// the connection state combined with the alarms of its panel flags and of its map items.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <pugixml.hpp>

#include "TServState.h"

struct TSiteProfile;
class TServeItem;
class TItemDisplayLinks;
class TDeviceItem;

// Returns whether the new state is accepted (the panel keeps its old state otherwise).
using TDeviceStateChanged = std::function<bool(TDeviceItem* Sender)>;
using TItemPlaySound = std::function<void(TServState State)>;

class TDeviceItem : public QObject {
    Q_OBJECT
public:
    // Profile: the build of the site model (the workstation's when none is given; it must outlive
    // the panel).
    explicit TDeviceItem(pugi::xml_node Cfg, const TSiteProfile* Profile = nullptr);
    ~TDeviceItem() override;

    // Editor: rewrites the six attributes, then the fields (the key stays).
    void EditDevice(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                    const QString& SpyConfig, const QString& DevPort, const QString& DevConfig);

    // Every value notification of a panel-level parameter; PanelFlag is "component_parameter".
    void DeviceFlagStateChanged(const QString& PanelFlag, const QString& State);
    // Every notification a map item of this panel took.
    virtual void ItemStateChanged(TServeItem* Item);
    // Connection changes (ssNone, ssDisconnect, ssConnected) and the two operations above. A new
    // state is taken when OnDeviceStateChanged accepts it (or, with the editor's profile,
    // always, and the handler is told afterwards).
    void setState(TServState Value);
    // Raises OnNeedPlaySound for states other than ssInit and ssNone, in builds whose panels ask
    // for sounds.
    void RequestSound(TServState State);
    // A map item that goes away is dropped from the alarm list (the state is not recomputed).
    void ForgetItem(TServeItem* Item);

    TServState State() const { return FState; }
    QString Name() const { return FName; }
    QString Key() const { return FKey; }
    QString IpAddr() const { return FIpAddr; }
    QString SpyPort() const { return FSpyPort; }
    QString SpyConfig() const { return FSpyConfig; }
    QString DevPort() const { return FDevPort; }
    QString DevConfig() const { return FDevConfig; }
    pugi::xml_node XmlCfg() const { return FXmlCfg; }
    const QStringList& AlarmFlags() const { return FAlarmFlags; }
    const QList<TServeItem*>& AlarmItems() const { return FAlarmItems; }

    // The panel link (its display links: tree node and controls); not owned.
    TItemDisplayLinks* DeviceItemLink() const { return FServItemLink; }
    void SetDeviceItemLink(TItemDisplayLinks* Link) { FServItemLink = Link; }

    TDeviceStateChanged OnDeviceStateChanged;
    TItemPlaySound OnNeedPlaySound;

private:
    const TSiteProfile& FProfile;
    pugi::xml_node FXmlCfg;
    QString FName, FKey, FIpAddr, FSpyPort, FSpyConfig, FDevPort, FDevConfig;
    TServState FState = ssNone;
    QStringList FAlarmFlags;
    QList<TServeItem*> FAlarmItems;
    TItemDisplayLinks* FServItemLink = nullptr;
};
