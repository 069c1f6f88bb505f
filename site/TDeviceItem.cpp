/*
 * Keeps a panel's record fields in step with its "device" element and derives its display state:
 * ssAlarm while any panel flag or map item is in alarm, otherwise ssNormal. Flag and item
 * notifications update the two alarm lists, request sounds and pass the result through setState,
 * which consults OnDeviceStateChanged.
 */
#include "TDeviceItem.h"

#include "SchemeFormat.h"
#include "TServeItem.h"
#include "TSiteProfile.h"

TDeviceItem::TDeviceItem(pugi::xml_node Cfg, const TSiteProfile* Profile)
    : FProfile(Profile ? *Profile : TSiteProfile::Default()), FXmlCfg(Cfg), FState(FProfile.FirstPanelState) {
    // A null Cfg leaves every text field empty.
    if (Cfg) {
        FKey = AttrText(Cfg, "path");
        FName = AttrText(Cfg, "name");
        FIpAddr = AttrText(Cfg, "ipaddr");
        FSpyPort = AttrText(Cfg, "spyport");
        FSpyConfig = AttrText(Cfg, "spyconfig");
        FDevPort = AttrText(Cfg, "devport");
        FDevConfig = AttrText(Cfg, "devconfig");
    }
}

TDeviceItem::~TDeviceItem() = default;

void TDeviceItem::EditDevice(const QString& Name, const QString& IpAddr, const QString& SpyPort,
                             const QString& SpyConfig, const QString& DevPort, const QString& DevConfig) {
    // Without an element only the fields change, so the edit never reaches the scheme.
    if (FXmlCfg) {
        SetAttrText(FXmlCfg, "name", Name);
        SetAttrText(FXmlCfg, "ipaddr", IpAddr);
        SetAttrText(FXmlCfg, "spyport", SpyPort);
        SetAttrText(FXmlCfg, "spyconfig", SpyConfig);
        SetAttrText(FXmlCfg, "devport", DevPort);
        SetAttrText(FXmlCfg, "devconfig", DevConfig);
    }
    FName = Name;
    FIpAddr = IpAddr;
    FSpyPort = SpyPort;
    FSpyConfig = SpyConfig;
    FDevPort = DevPort;
    FDevConfig = DevConfig;
}

void TDeviceItem::DeviceFlagStateChanged(const QString& PanelFlag, const QString& State) {
    // Any state other than "ALARM" clears the flag, and only an alarm requests a sound; the
    // contains check keeps duplicates out of the list.
    if (State != QLatin1String("ALARM")) {
        FAlarmFlags.removeAll(PanelFlag);
    } else {
        RequestSound(ssAlarm);
        if (!FAlarmFlags.contains(PanelFlag))
            FAlarmFlags.append(PanelFlag);
    }
    setState(!FAlarmFlags.isEmpty() || !FAlarmItems.isEmpty() ? ssAlarm : ssNormal);
}

void TDeviceItem::ItemStateChanged(TServeItem* Item) {
    // The profile decides how the item counts; a non-alarm state asks for its own sound, which
    // RequestSound drops for ssInit and ssNone.
    const TServState state = FProfile.ItemStates->CountedState(*Item);
    if (state == ssAlarm) {
        RequestSound(ssAlarm);
        if (!FAlarmItems.contains(Item))
            FAlarmItems.append(Item);
    } else {
        FAlarmItems.removeAll(Item);
        RequestSound(state);
    }
    setState(!FAlarmFlags.isEmpty() || !FAlarmItems.isEmpty() ? ssAlarm : ssNormal);
}

void TDeviceItem::setState(TServState Value) {
    // A reconnect is resolved against the alarm lists, so a panel that reconnects with an active
    // flag shows ssAlarm, not ssNormal.
    if (Value == ssConnected)
        Value = !FAlarmFlags.isEmpty() || !FAlarmItems.isEmpty() ? ssAlarm : ssNormal;
    // With this profile the state is taken unconditionally, and the handler's result is ignored.
    if (!FProfile.PanelStateNeedsHandler) {
        if (Value == FState)
            return;
        FState = Value;
        if (OnDeviceStateChanged)
            OnDeviceStateChanged(this);
        return;
    }
    if (Value != FState && OnDeviceStateChanged) {
        const TServState Old = FState;
        // A rejecting handler rolls the state back; without any handler the state never changes in
        // this branch.
        FState = Value; // the handler repaints from the new state
        if (!OnDeviceStateChanged(this))
            FState = Old;
    }
}

void TDeviceItem::RequestSound(TServState State) {
    if (State == ssInit || State == ssNone || !OnNeedPlaySound || !FProfile.Sounds->PanelsAsk())
        return;
    OnNeedPlaySound(State);
}

void TDeviceItem::ForgetItem(TServeItem* Item) {
    FAlarmItems.removeAll(Item);
}
