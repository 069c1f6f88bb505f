/*
 * Keeps the site's panel links in a vector of key and owned-link pairs, with a key index beside it
 * that maps each panel key to its position; every add and removal must keep the two in step. Links
 * are built from a device list at construction, and GetEntityByPath walks from an entity key
 * through link, device model and entity list to one entity. Manual requests and read passes go to
 * every link in list order, and an exception from one link is swallowed. The destructor expires
 * the alive token before stopping threads, so a start loop still inside a nested event loop
 * returns without touching the list.
 */
#include "TDeviceItemLinks.h"

#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceItem.h"
#include "TDeviceList.h"
#include "TMBEntities.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "uUtils.h"

#include <QElapsedTimer>

TDeviceItemLinks::TDeviceItemLinks(TDeviceList* Devices, const TLinkEnv& Env) : FEnv(Env) {
    if (!Devices)
        return;
    // A device the list hands back as null gets no link.
    for (int i = 0; i < Devices->Count(); ++i)
        if (TDeviceItem* device = Devices->GetDevice(i))
            AddDevice(device);
}

TDeviceItemLinks::~TDeviceItemLinks() {
    // Resetting the only owner expires the weak pointer that ReadDevicesLinksEntities checks after
    // running the event loop, so a start loop re-entered around this destructor stops.
    FAlive.reset();
    // Threads are stopped before any link is freed, so no read pass runs on a freed link.
    StopThreads();
    // Freed first to last; the list is empty meanwhile (no entry is looked up while links go, and
    // taking the entries out one by one would move and index the rest each time).
    std::vector<std::pair<QString, std::unique_ptr<TDeviceItemLink>>> links = std::move(FList);
    // A moved-from vector is only valid, not guaranteed empty; clearing makes it empty while the
    // links are freed.
    FList.clear();
    FIndex.Clear();
    for (auto& entry : links)
        entry.second.reset();
}

TDeviceItemLink* TDeviceItemLinks::AddDevice(TDeviceItem* DeviceItem) {
    if (!DeviceItem)
        return nullptr;
    auto link = std::make_unique<TDeviceItemLink>(this, DeviceItem, FEnv);
    TDeviceItemLink* result = link.get();
    FList.emplace_back(DeviceItem->Key(), std::move(link));
    // After emplace_back the new pair sits at Count() - 1, which is the position the index
    // records.
    FIndex.Add(DeviceItem->Key(), Count() - 1);
    return result;
}

// The search compares pointers, so it is linear in the number of links.
void TDeviceItemLinks::RemoveDevice(TDeviceItemLink* DeviceItemLink) {
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if (it->second.get() == DeviceItemLink) {
            std::unique_ptr<TDeviceItemLink> link = std::move(it->second);
            // Erasing shifts every later pair down by one, so the whole index is rebuilt. The link
            // is freed only after it has left both the list and the index.
            FList.erase(it);
            reindex();
            link.reset();
            return;
        }
    }
}

int TDeviceItemLinks::IndexOf(const QString& Value) const {
    return FIndex.Find(Value, false);
}

// Rebuilds every position from 0 to Count() - 1.
void TDeviceItemLinks::reindex() {
    FIndex.Clear();
    for (int i = 0; i < Count(); ++i)
        FIndex.Add(FList[static_cast<size_t>(i)].first, i);
}

TDeviceItemLink* TDeviceItemLinks::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[Index].second.get();
}

TMBEntity* TDeviceItemLinks::GetEntityByPath(const QString& Path) const {
    // Only the first two colons split the key. For "P1:zones:3", panelKey is "P1", listName
    // "zones" and indexText "3"; anything after the second colon stays in indexText.
    const qsizetype first = Path.indexOf(u':');
    if (first < 0)
        return nullptr;
    const QString panelKey = Path.left(first);
    const QString rest = Path.mid(first + 1);
    const int index = IndexOf(panelKey);
    if (index < 0) {
        WriteErrorLog(QStringLiteral("GetEntityByPath. Missing device \"") + panelKey +
                      QStringLiteral("\" not found "));
        return nullptr;
    }
    const qsizetype second = rest.indexOf(u':');
    if (second < 0) {
        WriteErrorLog(QStringLiteral("GetEntityByPath. Missing entity delimiter \":\""));
        return nullptr;
    }
    const QString listName = rest.left(second);
    const QString indexText = rest.mid(second + 1);
    // A panel without a device model, or without entity lists, has no entities to bind.
    const TDeviceClass* device = GetItem(index)->Device();
    const TMBEntities* entities = device ? device->Entities() : nullptr;
    const TMBEntityList* list = entities ? entities->Find(listName) : nullptr;
    // A missing device model, entity set or list gives null without an entry in the error log,
    // unlike the other failures.
    if (!list)
        return nullptr;
    qint32 entityIndex = 0;
    // A text that passes the integer check but does not convert (such as 1-2) counts as not integer.
    if (!IsIntegerText(indexText) || !TryDescStrToInt(indexText, entityIndex)) {
        WriteErrorLog(QStringLiteral("GetEntityByPath. Entity index \"") + indexText +
                      QStringLiteral("\" not integer"));
        return nullptr;
    }
    // Indices run from 0: a list of 4 entities accepts 0 to 3.
    if (entityIndex < 0 || entityIndex >= list->Count()) {
        WriteErrorLog(QStringLiteral("GetEntityByPath. Entity index \"") + indexText +
                      QStringLiteral("\" not in entity items range "));
        return nullptr;
    }
    return list->GetItem(entityIndex);
}

bool TDeviceItemLinks::ManualRequestEnabled(const QString& EventTag, bool& InProgress) {
    const TManualRequestStatus status = ManualRequestStatus(EventTag);
    InProgress = status.InProgress;
    return status.Enabled;
}

// Each link's status is merged into the default status with |=; a link that throws adds nothing.
TManualRequestStatus TDeviceItemLinks::ManualRequestStatus(const QString& EventTag) {
    TManualRequestStatus status;
    for (int i = 0; i < Count(); ++i) {
        TDeviceItemLink* link = GetItem(i);
        if (!link)
            continue;
        try {
            status |= link->ManualRequestStatus(EventTag);
        } catch (...) {
        }
    }
    return status;
}

// A link that throws counts as 0 lists taken.
int TDeviceItemLinks::ManualRequest(const QString& EventTag) {
    int taken = 0;
    for (int i = 0; i < Count(); ++i) {
        TDeviceItemLink* link = GetItem(i);
        if (!link)
            continue;
        try {
            taken += link->ManualRequest(EventTag);
        } catch (...) {
        }
    }
    return taken;
}

// The weak pointer is copied before the loop, because after ProcessPendingMessages this object may
// be gone and no member can be read.
bool TDeviceItemLinks::ReadDevicesLinksEntities() {
    bool result = true;
    const std::weak_ptr<int> alive = FAlive;
    QElapsedTimer slice;
    slice.start();
    for (int i = 0; i < Count(); ++i) {
        TDeviceItemLink* link = GetItem(i);
        if (!link)
            continue;
        try {
            // Every link gets its start, also after one failed.
            const bool started = link->StartReadThread();
            // A link whose start throws leaves result unchanged, so only a start that returns
            // false makes the answer false.
            result = result && started;
        } catch (...) {
        }
        // Starting the passes of hundreds of panels takes a while: the event loop gets its turn
        // between slices, so the windows and the hand-overs of the passes begun go on.
        if (slice.elapsed() >= StartSliceMs && i + 1 < Count()) {
            ProcessPendingMessages();
            if (alive.expired())
                return result; // the list went meanwhile
            // Restarting the timer gives the next slice its full StartSliceMs.
            slice.start();
        }
    }
    return result;
}

bool TDeviceItemLinks::ReadEntities() {
    bool result = true;
    for (int i = 0; i < Count(); ++i)
        if (TDeviceItemLink* link = GetItem(i))
            result = link->ReadEntities() && result;
    return result;
}

// The abort flags and transport terminations go out to all devices first, so the waits in the
// second loop overlap instead of each link waiting in turn.
void TDeviceItemLinks::StopThreads() {
    // Tell every transport and every pass to stop before waiting for any of them.
    for (auto& entry : FList) {
        // A link without a device model gets no abort in the first loop, but its threads are still
        // stopped in the second.
        if (TDeviceClass* device = entry.second->Device()) {
            device->Env()->SetAbort(true);
            if (const std::shared_ptr<TMBRWClass> transport = device->ExTransp())
                transport->Terminate();
        }
    }
    for (auto& entry : FList)
        entry.second->StopThreads();
}

void TDeviceItemLinks::DoValueChanged(TDeviceItemLink* Sender, const QString& ParameterName,
                                      const QString& Value, const QString& State, bool NeedConfirmation) {
    if (!FNotify.Assigned())
        return;
    // The handler is copied before the call, so a handler that replaces FNotify through
    // SetOnValueChanged keeps running on its own copy.
    const TDeviceItemLinkEvent handler = FNotify;
    handler(Sender, ParameterName, Value, State, NeedConfirmation);
}

void TDeviceItemLinks::SetOnValueChanged(const TDeviceItemLinkEvent& Handler) {
    // Assigns only when SameAs reports a different handler.
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}
