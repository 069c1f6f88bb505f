#pragma once
// All panel links of the site, one per panel, named by the panel key (looked up without regard
// to case); the list owns them. Starts the read passes of the polling timer, passes manual
// requests on and resolves an entity key to a device entity.

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "TDeviceItemLink.h"
#include "TLinkEnv.h"
#include "TNamedList.h"

class TDeviceList;
class TMBEntity;

class TDeviceItemLinks {
public:
    // One panel link per panel of Devices (none may be given), in order.
    TDeviceItemLinks(TDeviceList* Devices, const TLinkEnv& Env);
    // Stops every link's threads first, then frees the links first to last.
    ~TDeviceItemLinks();
    TDeviceItemLinks(const TDeviceItemLinks&) = delete;
    TDeviceItemLinks& operator=(const TDeviceItemLinks&) = delete;

    TDeviceItemLink* AddDevice(TDeviceItem* DeviceItem);
    // Removes and frees the link; a link not in the list is left alone.
    void RemoveDevice(TDeviceItemLink* DeviceItemLink);

    int Count() const { return static_cast<int>(FList.size()); }
    // Position of the link with this panel key (without regard to case), -1 when none.
    int IndexOf(const QString& Value) const;
    // The link at Index; null when Index is out of range.
    TDeviceItemLink* GetItem(int Index) const;
    const QString& Key(int Index) const { return FList.at(Index).first; }

    // The entity an entity key names ("panel:list:index", index from 0), or null; the reasons
    // that matter are written to the error log.
    TMBEntity* GetEntityByPath(const QString& Path) const;

    bool ManualRequestEnabled(const QString& EventTag, bool& InProgress);
    // The status of every panel together; an error of one link is swallowed.
    TManualRequestStatus ManualRequestStatus(const QString& EventTag);
    // Asks every panel; the number of lists that took the request.
    int ManualRequest(const QString& EventTag);
    // Starts a read pass on every link that has none running; false when one could not start.
    // On a large site the event loop is run every StartSliceMs while the passes start (all of
    // them have started when this returns).
    bool ReadDevicesLinksEntities();
    static constexpr int StartSliceMs = 20;
    // One read pass of every panel on the calling thread (the editor's); a panel whose pass
    // failed becomes ssDisconnect, a successful pass changes no state. True when every pass
    // succeeded.
    bool ReadEntities();
    // Stops the threads of every link (the transports first, all at once, then the waits).
    void StopThreads();

    void DoValueChanged(TDeviceItemLink* Sender, const QString& ParameterName, const QString& Value,
                        const QString& State, bool NeedConfirmation);
    const TDeviceItemLinkEvent& OnValueChanged() const { return FNotify; }
    void SetOnValueChanged(const TDeviceItemLinkEvent& Handler);

    const TLinkEnv& Env() const { return FEnv; }

private:
    TLinkEnv FEnv;
    void reindex();

    std::vector<std::pair<QString, std::unique_ptr<TDeviceItemLink>>> FList;
    TKeyIndex FIndex;
    TDeviceItemLinkEvent FNotify;
    // Checked after the event loop ran inside a call: the list may have gone meanwhile.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
