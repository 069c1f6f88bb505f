#include "TMBEntities.h"

#include "TDescriptionXml.h"
#include "TDeviceAccess.h"
#include "TMBEntityList.h"
#include "TTypeShared.h"
#include "uUtils.h"

#include <exception>

TMBEntities::TMBEntities(TDeviceAccess* Device, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env)
    : FDevice(Device), FEnv(std::move(Env)) {
    if (!FEnv)
        FEnv = MakeDeviceModelEnv();
    // Every definition is read once for all the entities of all lists.
    TDescriptionBuildCache cache;
    // Entities and parameters are carved from one block of memory owned by this object.
    FArena = std::make_unique<TBuildArena>();
    TBuildArena::TScope arena(FArena.get());
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // A list element has a non-empty COMPONENT and no child nodes at all (whitespace counts).
        const bool isList = !Attr(c, "COMPONENT").isEmpty() && !c.first_child();
        if (isList) {
            FList.push_back(std::make_unique<TMBEntityList>(FDevice, NodeName(c), c, FEnv));
            continue;
        }
        for (pugi::xml_node l = c.first_child(); l; l = l.next_sibling())
            if (l.type() == pugi::node_element)
                FList.push_back(
                    std::make_unique<TMBEntityList>(FDevice, NodeName(c) + u'.' + NodeName(l), l, FEnv));
    }
}

TMBEntities::~TMBEntities() {
    // The lists' objects are found in the arena quickly while it is current.
    TBuildArena::TScope arena(FArena.get());
    for (auto& l : FList)
        l.reset();
}

TMBEntityList* TMBEntities::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FList[Index].get();
}

int TMBEntities::IndexOf(const QString& Value) const {
    for (int i = 0; i < Count(); ++i)
        if (FList[i]->Name().compare(Value, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TMBEntityList* TMBEntities::Find(const QString& Name) const {
    return GetItem(IndexOf(Name));
}

void TMBEntities::LogOnce(const QString& Message) {
    {
        std::lock_guard<std::mutex> lock(FLoggedLock);
        if (FLogged.contains(Message))
            return;
        // The oldest message is forgotten first: a pass ends at its first error, so a panel whose
        // messages keep changing writes at most one line a pass.
        if (FLoggedOrder.size() >= MaxRememberedErrors) {
            FLogged.remove(FLoggedOrder.front());
            FLoggedOrder.pop_front();
        }
        FLogged.insert(Message);
        FLoggedOrder.push_back(Message);
    }
    WriteErrorLog(QStringLiteral("%1: %2").arg(FDevice ? FDevice->Key() : QString(), Message));
}

int TMBEntities::RememberedErrors() const {
    std::lock_guard<std::mutex> lock(FLoggedLock);
    return static_cast<int>(FLoggedOrder.size());
}

bool TMBEntities::ReadEntities() {
    bool answer = false;
    for (auto& l : FList) {
        try {
            answer = l->ReadEntities();
        } catch (const std::exception& e) {
            // The pass ends; the read thread swallows the error. Logged once per distinct message.
            LogOnce(QString::fromUtf8(e.what()));
            throw;
        }
        if (!answer && FEnv->Profile().StopPassAtFailedList)
            break;
    }
    return answer;
}

bool TMBEntities::ManualRequestEnabled(const QString& EventTag, bool& InProgress) const {
    InProgress = false;
    bool answer = false;
    for (const auto& l : FList) {
        bool inProgress = false;
        answer = l->ManualRequestEnabled(EventTag, inProgress) || answer;
        InProgress = InProgress || inProgress;
    }
    return answer;
}

int TMBEntities::ManualRequest(const QString& EventTag) {
    int taken = 0;
    for (auto& l : FList)
        if (l->ManualRequest(EventTag))
            ++taken;
    return taken;
}
