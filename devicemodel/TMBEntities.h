#pragma once
// All entity lists of one panel, in document order: one read pass over them, manual requests.

#include "TBuildArena.h"
#include "TDeviceModelProfile.h"

#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <pugixml.hpp>

class TDeviceAccess;
class TMBEntityList;

class TMBEntities {
public:
    // CfgNode is the "ENTITIES" element.
    TMBEntities(TDeviceAccess* Device, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env);
    ~TMBEntities();
    TMBEntities(const TMBEntities&) = delete;
    TMBEntities& operator=(const TMBEntities&) = delete;

    int Count() const { return static_cast<int>(FList.size()); }
    // nullptr when Index is out of range.
    TMBEntityList* GetItem(int Index) const;
    // Position of the list with that name (ignoring case), -1 when none.
    int IndexOf(const QString& Value) const;
    TMBEntityList* Find(const QString& Name) const;

    // Distinct error messages of read passes remembered (logged once each).
    static constexpr size_t MaxRememberedErrors = 64;

    // One read pass. An error raised while a list is read ends the pass (it reaches the caller);
    // it is written to the error log once per distinct message among the last
    // MaxRememberedErrors.
    bool ReadEntities();
    int RememberedErrors() const;
    bool ManualRequestEnabled(const QString& EventTag, bool& InProgress) const;
    // The number of lists that took the request.
    int ManualRequest(const QString& EventTag);

private:
    void LogOnce(const QString& Message);

    TDeviceAccess* FDevice;
    // Holds the memory of the entities and parameters built here: declared before the lists so
    // that it is given back after them.
    std::unique_ptr<TBuildArena> FArena;
    std::vector<std::unique_ptr<TMBEntityList>> FList;
    TDeviceModelEnvPtr FEnv;
    mutable std::mutex FLoggedLock;
    QSet<QString> FLogged;
    std::deque<QString> FLoggedOrder; // the same messages, oldest first
};
