#pragma once
// An entity list: like entities at evenly spaced panel addresses with one component, read in
// blocks or one entity at a time on its scan schedule, with its change tag and manual requests.

#include "TDeviceModelProfile.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <pugixml.hpp>

class TDeviceAccess;
class TMBEntity;

class TMBEntityList {
public:
    // Largest "ITEMS" a description may give.
    static constexpr int MaxItems = 65535;
    // Entities per block read: the first block, then every later one.
    static constexpr int FirstBlockItems = 99;
    static constexpr int NextBlockItems = 45;

    TMBEntityList(TDeviceAccess* Device, const QString& AName, const pugi::xml_node& CfgNode,
                  TDeviceModelEnvPtr Env);
    ~TMBEntityList();
    TMBEntityList(const TMBEntityList&) = delete;
    TMBEntityList& operator=(const TMBEntityList&) = delete;

    // One read of the list when it is due; true when not due. A read that ends serves the manual
    // requests made before it started; one made while it runs waits for the next read.
    bool ReadEntities();
    // True when the list took the request (its tag, not read continuously).
    bool ManualRequest(const QString& EventTag);
    bool ManualRequestEnabled(const QString& EventTag, bool& InProgress) const;
    // Whether the list is due in this pass (advances the schedule of a scheduled list).
    bool NeedScan();

    const QString& Name() const { return FName; }
    const QString& Key() const { return FKey; }
    int Count() const { return static_cast<int>(FList.size()); }
    TMBEntity* GetItem(int Index) const { return FList.at(Index).get(); }
    const QString& ChangeEventTag() const { return FChangeEventTag; }
    // The list element's "CONFIG" without the blanks around it, in upper case (empty without
    // one): the editor shows the lists whose type is "SPY".
    const QString& ConfigType() const { return FConfigType; }
    int BaseAddr() const { return FBaseAddr; }
    int ItemSize() const { return FItemsize; }
    int Shift() const { return FShift; }
    bool Continuously() const { return FContinuously; }
    // A manual request waits for the next read.
    bool ManualScan() const { return FManualRequests.load() != FManualServed.load(); }
    QTime ScanTime() const { return FScanTime; }
    QDateTime NextScan() const;
    // True when the list is read in blocks (LENGTH equals SHIFT and is not 0).
    bool BlockRead() const { return FItemsize == FShift && FItemsize != 0; }

private:
    TDeviceAccess* FDevice;
    int FBaseAddr = 0;
    QString FKey;
    QString FChangeEventTag;
    QString FConfigType;
    QString FName;
    int FItemsize = 0;
    int FShift = 0;
    std::vector<std::unique_ptr<TMBEntity>> FList;
    // Manual requests made and served: the main thread counts requests, a read that ends takes
    // the count it saw when it started, so a request made during a read is not lost with it.
    std::atomic<quint32> FManualRequests{0};
    std::atomic<quint32> FManualServed{0};
    bool FContinuously = true;
    QTime FScanTime;
    mutable std::mutex FScheduleLock; // guards FNextScan (read thread and main thread)
    QDateTime FNextScan;
    TDeviceModelEnvPtr FEnv;
};

// Reads a time of day as "H:MM" or "H:MM:SS" (blanks around it allowed); invalid when not.
QTime ParseScanTime(const QString& Text);
