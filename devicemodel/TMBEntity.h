#pragma once
// One addressable entity of an entity list: its key, panel address, parameters (a component),
// its commands and one listener for its reports.

#include "TBuildArena.h"
#include "TDevEntityItem.h"
#include "TDeviceModelEvents.h"
#include "TDeviceModelProfile.h"
#include "TNameValueList.h"
#include "TParamBytes.h"
#include "TTypeShared.h"
#include "TWriteResult.h"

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

    // What the first entity of the list found when it made its component, so that the others
    // need not make theirs until they are read or asked for their parameters.
    bool ComponentKnown = false;
    pugi::xml_node ComponentNode;
    TTypeSharedPtr ComponentShared;
    qint64 ParametersPerEntity = 0; // parameters of one component
    QStringList BuildLog;           // error-log lines its build wrote
    // Bytes one component takes from a packet (-1: unknown; entities then keep their objects).
    int PacketLength = -1;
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

    // Sends a command through the device model: Sent, or why it did not go out (NoCommand for
    // an unknown command, Busy while another command of this entity is being sent, the write's
    // own reason when it failed).
    TWriteResult DoCommand(const QString& AName);
    TWriteResult DoCommand(int AIndex);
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
    // The parameters. An entity that nobody asked for them holds only the bytes of its last
    // read and makes its parameters when a read brings other bytes (and gives them up when the
    // read is done); asking for them here keeps them for the entity's life.
    TMBComponent* Component() const;
    // Gives up the parameters made for a read when nobody asked for them meanwhile: the bytes of
    // the read are enough to make them again. The entity list calls it once the reports of the
    // read have been handed over.
    void ReleaseReadObjects();
    // Whether the entity holds its parameters as objects (for tests and benchmarks).
    bool HoldsObjects() const;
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
    // The first entity of a list records what its component is for the others.
    void LearnComponent(const pugi::xml_node& Component);
    // Makes the parameters when the entity has none (from the bytes of its last read); with the
    // entity lock held.
    TMBComponent* MakeComponentLocked() const;
    // Feeds the read's bytes to the parameters when they differ from those of the last read.
    void ReadPacket(TByteStream& buff);
    // What few entities ever need, made when first asked for: the key, the command entries
    // (made from the list's command group), the display link and a listener other than the
    // device model's.
    struct TExtras;
    TExtras& Extras() const;
    void MakeCommands() const;
    const TDeviceModelEnvPtr& FEnv() const { return FCommon->Env; }

    // Fields in an order that keeps the object small: a device model holds thousands.
    TEntityCommonPtr FCommon;
    // The parameters, when the entity holds them (guarded by the entity lock).
    mutable std::unique_ptr<TMBComponent> FComponent;
    mutable std::unique_ptr<TExtras> FExtras;
    // The bytes the last read gave (PacketLength of them) while FRead is set (entity lock).
    TParamBytes FLastRead;
    int FIndex;
    int FBaseAddr = 0;
    int FLenth = 0;
    mutable std::once_flag FExtrasMade;
    bool FBusy = false;
    // Entity lock: FKept: the parameters are kept (somebody asked for them, or the last read
    // cannot be made again from bytes); FRead: FLastRead holds the last read's bytes.
    mutable bool FKept : 1 = false;
    bool FRead : 1 = false;
    // The listener: none, the device model's EntityNotify (what the entity list gives every
    // entity), or any other handler, held with the extras.
    enum TListenerKind : quint8 { lkNone, lkDevice, lkOther };
    TListenerKind FNotifyKind = lkNone;
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBEntity);
