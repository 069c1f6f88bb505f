#pragma once
// One addressable entity of an entity list: its key, panel address, parameters (a component),
// its commands and one listener for its reports.

#include "TBuildArena.h"
#include "TDevEntityItem.h"
#include "TDeviceModelEvents.h"
#include "TDeviceModelProfile.h"
#include "TNameValueList.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

#include <pugixml.hpp>

class TByteStream;
class TDeviceAccess;
class TMBComponent;
struct TCommandGroup;
class TMBTypeClass;

// What every entity of one list shares: its list element, name, change tag, device model and
// command group. Set while the list is built, read only afterwards.
struct TEntityCommon : QSharedData {
    TEntityCommon(TDeviceAccess* Device, bool NotifyEachScan, const QString& ChangeEventTag,
                  const QString& AName, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env);
    TEntityCommon(const TEntityCommon&) = delete;
    TEntityCommon& operator=(const TEntityCommon&) = delete;

    pugi::xml_node CfgNode;
    TDeviceAccess* Device;
    bool NotifyEachScan;
    QString Name;
    QString ChangeEventTag;
    TDeviceModelEnvPtr Env;
    // The list's command group, read by its first entity (null without one).
    std::shared_ptr<const TCommandGroup> CommandGroup;
    bool CommandGroupRead = false;
};
using TEntityCommonPtr = QExplicitlySharedDataPointer<TEntityCommon>;

class TMBEntity {
public:
    // A device model's entities share one block of memory while its lists are built.
    TAVO_BUILD_ARENA_ALLOCATED
    // CfgNode is the entity-list element; Index counts from 0.
    TMBEntity(TDeviceAccess* Device, bool NotifyEachScan, const QString& ChangeEventTag, const QString& AName,
              int Index, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env);
    // An entity of a list whose entities share Common.
    TMBEntity(TEntityCommonPtr Common, int Index);
    ~TMBEntity();
    TMBEntity(const TMBEntity&) = delete;
    TMBEntity& operator=(const TMBEntity&) = delete;

    // Builds the entity's component from a component element; false (nothing changed) for none.
    bool SetComponent(const pugi::xml_node& Component);

    void SetDataInPacket(TByteStream& buff);
    void GetDataFromPacket(TByteStream& buff);
    QByteArray GetData() const;
    void SetData(const QByteArray& Values);
    void Clear();
    // Exact, case-sensitive part name.
    bool HasParam(const QString& AName) const;
    // The component's part of that exact name, nullptr when none.
    TMBTypeClass* GetParam(const QString& AName) const;

    // Sends a command through the device model; false for an unknown command, while another
    // command of this entity is being sent, and when the write fails.
    bool DoCommand(const QString& AName);
    bool DoCommand(int AIndex);
    // "name=data" per command, followed directly by "visible" when its mask matches the data.
    QStringList Commands();
    bool CommandMaskMatches(const QString& Mask) const;
    const TNameValueList& CommandList() const;
    const TNameValueList& CommandMasks() const;

    // Stores the handler when it differs (object or method) from the stored one; no report.
    void SetOnNotify(const TMBEntityEvent& Handler);
    TMBEntityEvent OnNotify() const;
    // The handler the entity sets on its component.
    void ComponentNotify(TMBTypeClass* Sender, const QString& ParameterName, const QString& Value,
                         const QString& State, bool NeedConfirmation, const QString& ClassType);

    // Made when first asked for.
    const QString& Key() const;
    const QString& Name() const { return FCommon->Name; }
    int BaseAddr() const { return FBaseAddr; }
    int DataLen() const { return FLenth; }
    TMBComponent* Component() const { return FComponent.get(); }
    int Index() const { return FIndex; }
    // Index + 1: the number shown to users and stored in events.
    int ItemIndex() const { return FIndex + 1; }
    const QString& ChangeEventTag() const { return FCommon->ChangeEventTag; }
    bool NotifyEachScan() const { return FCommon->NotifyEachScan; }
    bool Busy() const { return FBusy; }
    TDeviceAccess* Device() const { return FCommon->Device; }
    const pugi::xml_node& CfgNode() const { return FCommon->CfgNode; }
    // Made when first asked for (when the profile gives entities display links).
    TDevEntityItem* DevEntityItem() const;
    // Takes ownership of the display link (TDevEntityItem's constructor calls it).
    void SetDevEntityItem(TDevEntityItem* Item);

private:
    void ReadCommandGroup(const pugi::xml_node& Group);
    // What few entities ever need, made when first asked for: the key, the command entries
    // (made from the list's command group), the display link and a listener other than the
    // device model's.
    struct TExtras;
    TExtras& Extras() const;
    void MakeCommands() const;
    const TDeviceModelEnvPtr& FEnv() const { return FCommon->Env; }

    // Fields in an order that keeps the object small: a device model holds thousands.
    TEntityCommonPtr FCommon;
    std::unique_ptr<TMBComponent> FComponent;
    mutable std::unique_ptr<TExtras> FExtras;
    int FIndex;
    int FBaseAddr = 0;
    int FLenth = 0;
    mutable std::once_flag FExtrasMade;
    bool FBusy = false;
    // The listener: none, the device model's EntityNotify (what the entity list gives every
    // entity), or any other handler, held with the extras.
    enum TListenerKind : quint8 { lkNone, lkDevice, lkOther };
    TListenerKind FNotifyKind = lkNone;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBEntity);
