#pragma once
// All item links of the site, named by the item key (looked up without regard to case); the
// list owns them. Every link reports to the list's DoValueChanged, which raises OnValueChanged.

#include <QString>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "TServItemLink.h"

class TDeviceItemLinks;
class TServeItem;

class TServItemLinks {
public:
    // DeviceLinks: the panel links the items are bound through (none: nothing gets linked).
    explicit TServItemLinks(TDeviceItemLinks* DeviceLinks = nullptr);
    ~TServItemLinks();
    TServItemLinks(const TServItemLinks&) = delete;
    TServItemLinks& operator=(const TServItemLinks&) = delete;

    // Binds a map item to the entity its key names; the new link, or null when nothing was bound.
    TServItemLink* AddItemLink(TServeItem* servItem);
    // Takes a ready link into the list (the list owns it from then on); false when it was not
    // taken (the caller keeps it).
    bool AddItemLink(TServItemLink* servItemLink);
    // Removes the link's entry and frees the link.
    void DeleteItemLink(TServItemLink* servItemLink);

    int Count() const { return static_cast<int>(FList.size()); }
    int IndexOf(const QString& Path) const;
    TServItemLink* GetItem(int Index) const;
    const QString& Key(int Index) const { return FList.at(Index).first; }

    void DoValueChanged(TServItemLink* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                        const QString& Value, const QString& State, bool NeedConfirmation);
    const TServItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TServItemLinkEvent& Handler);

    TDeviceItemLinks* DeviceLinks() const { return FDeviceLinks; }
    void SetDeviceLinks(TDeviceItemLinks* DeviceLinks) { FDeviceLinks = DeviceLinks; }

    // Frees a link that its item or entity display link gives up: through its list when it has
    // one, otherwise directly.
    static void Release(TServItemLink* Link);

private:
    TDeviceItemLinks* FDeviceLinks;
    // A deque: the site model frees its items (and so their links) in the order they were linked,
    // each removal taking the first entry, which must not move all the others.
    std::deque<std::pair<QString, std::unique_ptr<TServItemLink>>> FList;
    TServItemLinkEvent FNotify;
};
