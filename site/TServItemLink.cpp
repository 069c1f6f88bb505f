/*
 * Joins one display item with a device entity item and its panel link. The constructor registers
 * the link with both sides, binds the entity's notifications to StateChanged and may add an
 * extension sub-item. The destructor unregisters only where this link is still the one registered.
 * StateChanged applies NAME, TYPE and state parameters to the item according to the panel
 * profile's rules, repaints, and forwards to an assigned value handler. ShowItem brings the item
 * into view and selects nodes, in a way the rules also choose.
 */
#include "TServItemLink.h"

#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TMBEntity.h"
#include "TServItemLinks.h"
#include "TServeItem.h"

namespace {
// An entity's display link that goes releases its item link through the link's own list (or
// frees it when the link is in none). Stateless, so one hook serves every list.
void installReleaseHook() {
    // The static's initializer runs once, on the first link made, so the hook is installed a
    // single time.
    static const bool installed = [] {
        TDevEntityItem::SetServItemLinkRelease([](TServItemLink* Link) {
            if (!Link)
                return;
            Link->ClearDevEntityItemRef();
            TServItemLinks::Release(Link);
        });
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

TServItemLink::TServItemLink(TDevEntityItem* DevEntityItem, TDeviceItemLink* DeviceItemLink,
                             TServeItem* ServeItem, bool Extension)
    : FServeItem(ServeItem), FDevEntityItem(DevEntityItem), FDeviceItemLink(DeviceItemLink) {
    installReleaseHook();
    if (DeviceItemLink) {
        const TLinkProfile& profile = DeviceItemLink->Env().Profile;
        // An extension sub-item is added only when the caller asks and the profile allows it.
        Extension = Extension && profile.ExtensionSubItems;
        FRules = profile.ItemLinks;
        SetDisplayProfile(profile.DisplayLinks);
    }
    if (ServeItem) {
        // A sub-item already shows an extension entity: it gets no extension of its own.
        TDeviceClass* device = DeviceItemLink ? DeviceItemLink->Device() : nullptr;
        // Only a top-level item gets one, and only when ExtentionExists succeeds and yields a
        // non-null entity.
        if (Extension && device && !ServeItem->ParentServeItem()) {
            TMBEntity* extension = nullptr;
            if (device->ExtentionExists(ServeItem->EntityPath(), ServeItem->EntityId(), ServeItem->ItemType(),
                                        extension) &&
                extension)
                ServeItem->SubSensors().append(TServeItem::CreateSubitem(ServeItem, extension->Key()));
        }
        // Both sides point back at this link, and the destructor clears them only while they still
        // do.
        ServeItem->SetServItemLink(this);
    }
    if (DevEntityItem) {
        DevEntityItem->SetServItemLink(this);
        if (TMBEntity* entity = DevEntityItem->MBEntity()) {
            entity->SetOnNotify(TMBEntityEvent::Bind(this, &TServItemLink::StateChanged));
            // The item's key is taken from the entity.
            if (ServeItem)
                ServeItem->setItemKey(entity->Key());
        }
    }
}

TServItemLink::~TServItemLink() {
    // The item pointer is guarded, so an item that is already gone is left alone.
    if (TServeItem* item = FServeItem.data())
        if (item->ServItemLink() == this)
            item->SetServItemLink(nullptr);
    if (FDevEntityItem) {
        // With two items on one entity the entity may already report to the other link.
        if (FDevEntityItem->ServItemLink() == this) {
            if (TMBEntity* entity = FDevEntityItem->MBEntity())
                if (entity->OnNotify().Object() == this)
                    entity->SetOnNotify(TMBEntityEvent());
            FDevEntityItem->SetServItemLink(nullptr);
        }
    }
}

void TServItemLink::SetOnValueChanged(const TServItemLinkEvent& Handler) {
    // Assigning the handler that is already set changes nothing.
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}

void TServItemLink::StateChanged(TMBEntity* Sender, const QString& ChangeEventTag,
                                 const QString& ParameterName, const QString& Value, const QString& State,
                                 bool NeedConfirmation) {
    Q_UNUSED(Sender);
    TServeItem* item = FServeItem.data();
    // Names are compared upper-case, so "name" and "Name" both match NAME.
    const QString name = ParameterName.toUpper();
    bool repaint = false;
    if (name == QLatin1String("NAME")) {
        // With BlankNameKept, a blank or whitespace-only value leaves the name unchanged, but the
        // item is still repainted.
        if (item && !(FRules.BlankNameKept && Value.trimmed().isEmpty()))
            item->setItemName(Value);
        repaint = true;
    } else if (name == QLatin1String("TYPE")) {
        if (item) {
            item->DeviceName = Value;
            if (FRules.TypeSetsItemType)
                item->setItemType(Value);
        }
    } else if (FRules.OnlyStateSetsState) {
        if (name == QLatin1String("STATE")) {
            // The item is held through a QPointer across both setState calls.
            const QPointer<TServeItem> alive(item);
            if (item)
                item->setState(State, Value);
            if (FDevEntityItem)
                FDevEntityItem->setState(State, Value);
            repaint = true;
            item = alive.data();
        }
    } else if (item) {
        // Without OnlyStateSetsState, every parameter other than NAME and TYPE goes to setState
        // under its own name, and the result decides whether to repaint.
        repaint = item->setState(ParameterName, State, Value, false);
    }
    if (repaint)
        RepaintControls();
    // With SelectPanelNodes, each notification selects the panel link's nodes, whether or not
    // anything was repainted.
    if (FRules.SelectPanelNodes && FDeviceItemLink)
        FDeviceItemLink->SelectNodes();
    if (FNotify.Assigned()) {
        // The handler is copied before the call, so a reassignment inside it does not affect the
        // running call.
        const TServItemLinkEvent handler = FNotify;
        handler(this, ChangeEventTag, ParameterName, Value, State, NeedConfirmation);
    }
}

void TServItemLink::ShowItem() {
    // With ShowSelectsAllNodes, the item is shown, then this link, the panel link and the entity
    // item each select their nodes.
    if (FRules.ShowSelectsAllNodes) {
        if (TServeItem* item = FServeItem.data())
            item->ShowItem();
        SelectNodes();
        if (FDeviceItemLink)
            FDeviceItemLink->SelectNodes();
        if (FDevEntityItem)
            FDevEntityItem->SelectNodes();
        return;
    }
    if (TServeItem* item = FServeItem.data()) {
        // A sub-item is shown through its parent: through the parent's link when that is a
        // TServItemLink, otherwise through the parent itself.
        if (TServeItem* parent = item->ParentServeItem()) {
            if (auto* parentLink = dynamic_cast<TServItemLink*>(parent->ServItemLink()))
                parentLink->ShowItem();
            else
                parent->ShowItem();
        } else {
            item->ShowItem();
        }
    }
    SelectNodes();
}
