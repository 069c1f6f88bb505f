/*
 * Keeps the site's item links in a deque of key and owned-link pairs and passes their
 * notifications on. AddItemLink either builds a link for a map item by finding the entity its key
 * names through the panel links, or takes in a link that is already made. Both forms set the
 * owner, the display profile and DoValueChanged as the link's handler, and DoValueChanged forwards
 * to the list's own handler. Removal matches the link pointer, not the key. Release sends a link
 * to its owning list, or deletes it when it has none.
 */
#include "TServItemLinks.h"

#include "TDevEntityItem.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TMBEntity.h"
#include "TServeItem.h"

TServItemLinks::TServItemLinks(TDeviceItemLinks* DeviceLinks) : FDeviceLinks(DeviceLinks) {}

TServItemLinks::~TServItemLinks() {
    // Each link is moved out and its entry popped before the link is freed, so the deque no longer
    // holds the link while its destructor runs.
    while (!FList.empty()) {
        std::unique_ptr<TServItemLink> link = std::move(FList.front().second);
        FList.pop_front();
        link.reset();
    }
}

void TServItemLinks::Release(TServItemLink* Link) {
    if (!Link)
        return;
    if (TServItemLinks* owner = Link->Owner())
        owner->DeleteItemLink(Link);
    else
        delete Link;
}

TServItemLink* TServItemLinks::AddItemLink(TServeItem* servItem) {
    if (!FDeviceLinks || !servItem)
        return nullptr;
    // The panel link is optional: an item with no panel, or whose panel link is not a
    // TDeviceItemLink, is still linked with a null panel link.
    TDeviceItemLink* panelLink = nullptr;
    if (TDeviceItem* panel = servItem->DeviceItem())
        panelLink = dynamic_cast<TDeviceItemLink*>(panel->DeviceItemLink());
    TMBEntity* entity = FDeviceLinks->GetEntityByPath(servItem->ItemKey());
    // The entity is required: a key that names no entity gives null, and nothing is added.
    if (!entity)
        return nullptr;
    const TLinkProfile& profile = FDeviceLinks->Env().Profile;
    auto link = std::make_unique<TServItemLink>(entity->DevEntityItem(), panelLink, servItem,
                                                profile.ExtensionSubItems);
    link->SetDisplayProfile(profile.DisplayLinks);
    link->SetOwner(this);
    TServItemLink* result = link.get();
    // The key as the construction left it: the entity's key.
    FList.emplace_back(servItem->ItemKey(), std::move(link));
    // The handler is bound last, once the link already sits in the list that DoValueChanged
    // belongs to.
    result->SetOnValueChanged(TServItemLinkEvent::Bind(this, &TServItemLinks::DoValueChanged));
    return result;
}

bool TServItemLinks::AddItemLink(TServItemLink* servItemLink) {
    if (!FDeviceLinks || !servItemLink)
        return false;
    TServeItem* item = servItemLink->ServeItem();
    TDeviceItem* panel = item ? item->DeviceItem() : nullptr;
    // No entity lookup here, but the link's item must still exist and have a panel. Otherwise the
    // list takes nothing and the caller keeps ownership.
    if (!panel)
        return false;
    // When the panel's link is not a TDeviceItemLink, the link keeps the panel link it already
    // had.
    if (auto* panelLink = dynamic_cast<TDeviceItemLink*>(panel->DeviceItemLink()))
        servItemLink->SetDeviceItemLink(panelLink);
    // A link made by a window follows this list's build.
    servItemLink->SetRules(FDeviceLinks->Env().Profile.ItemLinks);
    servItemLink->SetDisplayProfile(FDeviceLinks->Env().Profile.DisplayLinks);
    servItemLink->SetOwner(this);
    FList.emplace_back(item->ItemKey(), std::unique_ptr<TServItemLink>(servItemLink));
    servItemLink->SetOnValueChanged(TServItemLinkEvent::Bind(this, &TServItemLinks::DoValueChanged));
    return true;
}

void TServItemLinks::DeleteItemLink(TServItemLink* servItemLink) {
    if (!servItemLink)
        return;
    // The entry that carries this very link (two items may share a key).
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if (it->second.get() == servItemLink) {
            // The link is moved out and erased before it is freed, as in the destructor.
            std::unique_ptr<TServItemLink> link = std::move(it->second);
            FList.erase(it);
            link.reset();
            return;
        }
    }
    // Not found here: a link owned by another list is handed to that list, and one with no owner,
    // or owned by this list but absent from it, is deleted.
    if (servItemLink->Owner() && servItemLink->Owner() != this) {
        servItemLink->Owner()->DeleteItemLink(servItemLink);
        return;
    }
    delete servItemLink;
}

// Linear, case-insensitive and first match wins, so "Panel1/Zone" finds an entry keyed
// "panel1/zone". The result is -1 when no key matches.
int TServItemLinks::IndexOf(const QString& Path) const {
    for (int i = 0; i < Count(); ++i)
        if (FList[i].first.compare(Path, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TServItemLink* TServItemLinks::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[Index].second.get();
}

void TServItemLinks::DoValueChanged(TServItemLink* Sender, const QString& ChangeEventTag,
                                    const QString& ParameterName, const QString& Value, const QString& State,
                                    bool NeedConfirmation) {
    if (!FNotify.Assigned())
        return;
    // The call runs on a copy, so a handler that calls SetOnValueChanged while it runs does not
    // replace the object being invoked.
    const TServItemLinkEvent handler = FNotify;
    handler(Sender, ChangeEventTag, ParameterName, Value, State, NeedConfirmation);
}

void TServItemLinks::SetOnValueChanged(const TServItemLinkEvent& Handler) {
    // The handler is assigned only when it differs from the current one.
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}
