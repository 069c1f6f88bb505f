#pragma once
// The link of one map item (zone, sensor or sub-item) to the device entity its key names, and
// through it to the panel link. From the moment it exists the entity reports to the link instead
// of to the panel's device model: the link sets the item's name, type text or state and passes
// every notification on. It also adds the extension sub-item a COMPONENT_EXTENTIONS entry asks for.
//
// The link owns nothing. The item and the entity's display link refer back to it and clear the
// reference (or release the link) when they go.

#include <QPointer>
#include <QString>

#include "TItemDisplayLinks.h"
#include "TLinkEnv.h"
#include "TMethodEvent.h"
#include "TServeItem.h"

class TDevEntityItem;
class TDeviceItemLink;
class TMBEntity;
class TServeItem;
class TServItemLink;
class TServItemLinks;

// (Sender, ChangeEventTag, ParameterName, Value, State, NeedConfirmation)
using TServItemLinkEvent =
    TMethodEvent<TServItemLink*, const QString&, const QString&, const QString&, const QString&, bool>;

class TServItemLink : public TItemDisplayLinks {
public:
    // Extension: whether the item gets the extension sub-item its entity's description asks for
    // (and the panel link's profile gives items extensions). The rules and the display links'
    // values are the panel link's profile's (the workstation's without a panel link; a list that
    // takes the link in sets its own).
    TServItemLink(TDevEntityItem* DevEntityItem, TDeviceItemLink* DeviceItemLink, TServeItem* ServeItem,
                  bool Extension = true);
    ~TServItemLink() override;

    TServeItem* ServeItem() const { return FServeItem.data(); }
    TDevEntityItem* DevEntityItem() const { return FDevEntityItem; }
    TDeviceItemLink* DeviceItemLink() const { return FDeviceItemLink; }
    void SetDeviceItemLink(TDeviceItemLink* Link) { FDeviceItemLink = Link; }
    // The list that holds the link; null outside a list.
    TServItemLinks* Owner() const { return FOwner; }
    void SetOwner(TServItemLinks* Owner) { FOwner = Owner; }

    // The entity's handler.
    void StateChanged(TMBEntity* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                      const QString& Value, const QString& State, bool NeedConfirmation);
    void ShowItem();

    void ClearServeItemRef() { FServeItem = nullptr; }
    void ClearDevEntityItemRef() { FDevEntityItem = nullptr; }
    void ClearDeviceItemLinkRef() { FDeviceItemLink = nullptr; }

    const TServItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TServItemLinkEvent& Handler);

    const TItemLinkRules& Rules() const { return FRules; }
    void SetRules(const TItemLinkRules& Rules) { FRules = Rules; }

private:
    QPointer<TServeItem> FServeItem;
    TDevEntityItem* FDevEntityItem;
    TDeviceItemLink* FDeviceItemLink;
    TServItemLinkEvent FNotify;
    TServItemLinks* FOwner = nullptr;
    TItemLinkRules FRules;
};
