#pragma once
// Typed parameters: the abstract base of the four parameter classes, the factory that picks the
// class from a type definition's "TYPE", and the value notification with its hand-over to the
// main thread.
//
// Threads: a read thread writes a parameter's bytes (GetDataFromPacket, SetData) while the main
// thread may read them (GetValue, GetData); the bytes are guarded by the device model's bytes
// lock, which is never held while a report is handed to the main thread. A report made on a worker
// thread waits until the handler has run on the main thread (or the panel's abort flag is set);
// within an exchange of a read pass (TReportBatch) the reports are kept and handed over together
// when the exchange is done, and the read thread waits for them all.

#include "TBuildArena.h"
#include "TByteStream.h"
#include "TDeviceModelEvents.h"
#include "TDeviceModelProfile.h"
#include "TParamBytes.h"
#include "TTypeShared.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <pugixml.hpp>

class TDisplayProcessor;
class TMBTypeClass;

// The sub-items a composite owns, in order (its flags, alternatives or parts): their number is
// fixed while the composite is built, and they go with it, the last first. The array and the
// items come from the device model's block of memory while it is built.
class TSubItemArray {
public:
    TSubItemArray() = default;
    ~TSubItemArray();
    TSubItemArray(const TSubItemArray&) = delete;
    TSubItemArray& operator=(const TSubItemArray&) = delete;

    // Room for Count items; only while the array is empty.
    void Reserve(size_t Count);
    // Takes one more item, within the room reserved.
    void Append(std::unique_ptr<TMBTypeClass> Item);

    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    TMBTypeClass* operator[](size_t Index) const { return FItems[Index]; }
    TMBTypeClass* const* begin() const { return FItems; }
    TMBTypeClass* const* end() const { return FItems + FCount; }

private:
    TMBTypeClass** FItems = nullptr;
    quint32 FCount = 0;
    quint32 FCapacity = 0;
};

// bttList: the LIST base type of the builds whose profile knows it.
enum TBaseTypeType { bttValue, bttFlag, bttEnum, bttComponent, bttList };

class TMBTypeClass {
public:
    // A device model's parameters share one block of memory while its lists are built.
    TAVO_BUILD_ARENA_ALLOCATED
    // Shared: the definition's shared data when the caller has it already (else looked up).
    TMBTypeClass(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env, TTypeSharedPtr Shared = {});
    virtual ~TMBTypeClass();
    TMBTypeClass(const TMBTypeClass&) = delete;
    TMBTypeClass& operator=(const TMBTypeClass&) = delete;

    // "TMBValueType", "TMBFlagsType", "TMBEnumType", "TMBComponent", "TMBListType".
    virtual QString ClassName() const = 0;

    // Appends the parameter's bytes to a packet.
    virtual void SetDataInPacket(TByteStream& buff) = 0;
    // Takes the parameter's bytes from a packet and stores them with SetData.
    virtual void GetDataFromPacket(TByteStream& buff) = 0;
    virtual QByteArray GetData() const = 0;
    // Stores new bytes and reports when due. Raises "Value length less then needed".
    virtual void SetData(const QByteArray& Values) = 0;
    // Resets the bytes so that the next read counts as a change.
    virtual void Clear() = 0;
    // Stores a new handler when it differs (object or method) from the stored one; a new assigned
    // handler learns the current value at once.
    virtual void SetOnNotify(const TMBClassEvent& Handler);
    // Stores the handler without the report a new handler gets: used while an owner that has no
    // listener yet builds its parts (the report could go nowhere).
    void AttachNotify(const TMBClassEvent& Handler);
    virtual void NotifyValue() = 0;
    virtual void SetBaseAddr(int Address) = 0;
    virtual int GetItemsCount() const { return 0; }
    virtual QString GetItemName(int Index) const;
    virtual TMBTypeClass* FindSubItem(const QString& AName) const;
    // Text to bytes (display processor, else two hexadecimal digits per byte), stored as
    // StoreDisplayBytes does.
    virtual void SetValue(const QString& Value);
    virtual bool HasParam(const QString& AName) const { return FindSubItem(AName) != nullptr; }

    // The value as text: the display processor's, else two upper-case hex digits per byte.
    QString GetValue() const;
    // Bytes made from a text: with the profile's DisplayWritesReport through SetData (length
    // check, report); otherwise put straight into the parameter's own bytes (PutBytes).
    void StoreDisplayBytes(const QByteArray& Bytes);
    // Puts Bytes into the parameter's own bytes from the first on, as many as it holds; the
    // others keep their values. The byte count never changes and nothing is reported.
    void PutBytes(const QByteArray& Bytes);
    // Number of bytes the parameter holds (what addresses and block reads count): the length of
    // GetData.
    virtual int DataLength() const { return static_cast<int>(GetData().size()); }

    void DoNotify(const QString& ParameterName, const QString& Value, const QString& State,
                  bool NeedConfirmation, const QString& ClassType);
    // The handler composite types give their sub-types: passes their reports on unchanged.
    void SubItemNotify(TMBTypeClass* Sender, const QString& ParameterName, const QString& Value,
                       const QString& State, bool NeedConfirmation, const QString& ClassType);

    const QString& TypeName() const { return FShared->TypeName; }
    const QString& Name() const { return FShared->NameAt(FName); }
    int BaseAddr() const { return FBaseAddr; }
    TMBClassEvent OnNotify() const;
    int ItemsCount() const { return GetItemsCount(); }
    TBaseTypeType Type() const { return static_cast<TBaseTypeType>(FType); }
    // The "DISPTYPE" text of the definition, "NONE" when it has none (components: always "NONE").
    QString DispType() const;
    // The "MASK" text of a VALUE type, empty otherwise.
    const QString& Mask() const;
    int Idx() const { return FIdx; }
    bool NotifyEachScan() const { return FNotifyEachScan; }
    // The display processor of a VALUE parameter with a known "DISPTYPE" (nullptr otherwise):
    // made when first asked for, it lives as long as the parameter.
    TDisplayProcessor* DisplayProcessor() const;
    const TDeviceModelEnvPtr& Env() const { return FShared->Env; }
    // The definition's shared data (what a parameter of the definition is made again from).
    const TTypeSharedPtr& Shared() const { return FShared; }

protected:
    // A copy of the bytes, taken under the lock.
    QByteArray BytesCopy() const;
    TMBClassEvent SubItemHandler();

    // Builds the sub-items of a composite (FLAGS, ENUM, component) into Items, each reporting
    // through this one. The first parameter built from a definition reads its child elements with
    // Read (which checks one child element and answers its name, number and type definition) and
    // records them in the shared data; later ones build from that record. Either way the shared
    // data's SubItems describe the items, one for one, once this returns.
    template <class TRead>
    void BuildSubItems(const pugi::xml_node& CfgNode, TSubItemArray& Items, TRead Read);
    // The number the shared record gives sub-item Index ("BIT" of a flag, "OFFSET" of a part).
    int SubItemNumber(size_t Index) const { return FShared->SubItems[Index].Number; }

    // Sets up the parameter's bytes (once, while it is built), all Fill.
    void AllocateBytes(int Size, char Fill);
    int ByteCount() const { return FByteCount; }
    TDeviceModelEnv* FEnv() const { return FShared->Env.get(); }

    // Fields in an order that keeps the object small: a device model holds many thousands.
    TTypeSharedPtr FShared; // also holds the environment, the names and the display

private:
    // The handler, guarded by the environment's handler lock: none, the composite that owns this
    // sub-item (its SubItemNotify), the entity that owns this component (its ComponentNotify), or
    // any other handler held on the heap.
    enum THandlerKind : quint8 { hkNone, hkOwner, hkEntity, hkOther };
    void* FHandler = nullptr;
    TMBClassEvent OnNotifyLocked() const;
    void StoreHandler(const TMBClassEvent& Handler);
    void SetOwnerHandler(TMBTypeClass* Owner);

protected:
    TParamBytes FBytes; // guarded by the environment's bytes lock; FByteCount of them

private:
    quint32 FName; // its number among the shared data's names

protected:
    int FIdx;
    int FBaseAddr = 0;

private:
    quint16 FByteCount = 0;

protected:
    // Set while the parameter is built, read only afterwards.
    quint8 FType : 4 = bttValue;
    bool FNotifyEachScan : 1;

private:
    quint8 : 0; // the handler's bits below are apart from these: they change while others read
    // Guarded by the environment's handler lock.
    THandlerKind FHandlerKind : 2 = hkNone;
    mutable bool FHasProcessor : 1 = false; // DisplayProcessor() made one
};
TAVO_ASSERT_ARENA_ALIGNMENT(TMBTypeClass);

// While one is alive on a thread, the parameters made there are made again from what a
// description already gave (an entity's parameters made once more from the bytes it read): they
// are not counted against the profile's bound again, write no error-log line again, and report
// nothing while their bytes are put back (SetData).
class TRemakeScope {
public:
    TRemakeScope();
    ~TRemakeScope();
    TRemakeScope(const TRemakeScope&) = delete;
    TRemakeScope& operator=(const TRemakeScope&) = delete;
    static bool Active();
};

// While one is alive on a thread, the error-log lines that building parameters writes there are
// also kept in Lines (an entity list writes them again for each entity it makes without objects).
class TBuildLogCapture {
public:
    explicit TBuildLogCapture(QStringList& Lines);
    ~TBuildLogCapture();
    TBuildLogCapture(const TBuildLogCapture&) = delete;
    TBuildLogCapture& operator=(const TBuildLogCapture&) = delete;
    // Writes a line of the build to the error log (and to the capture, when there is one).
    static void Write(const QString& Line);

private:
    QStringList* FPrevious;
};

// Deepest chain of type definitions that refer to one another (a FLAG or ENUM to its type).
constexpr int MaxTypeDepth = 32;

// Builds the parameter for one type definition element under the name AName. Raises
// EMissingAttribute "TYPE" or EUnknownBaseType; refuses definitions that refer to themselves
// (ERecursiveTypeDefinition) and chains deeper than MaxTypeDepth (ETooDeepTypeDefinition).
std::unique_ptr<TMBTypeClass> CreateTypeClass(const QString& AName, bool NotifyEachScan, int idx,
                                              const pugi::xml_node& CfgNode, const TDeviceModelEnvPtr& Env);

// A sub-item from what an earlier parameter of the same definition recorded.
std::unique_ptr<TMBTypeClass> CreateSubItem(const TSubItemDefinition& Definition, bool NotifyEachScan,
                                            int idx, const TDeviceModelEnvPtr& Env);

template <class TRead>
void TMBTypeClass::BuildSubItems(const pugi::xml_node& CfgNode, TSubItemArray& Items, TRead Read) {
    TTypeShared& def = *FShared;
    if (def.SubItemsReady) {
        Items.Reserve(def.SubItems.size());
        for (const TSubItemDefinition& d : def.SubItems) {
            std::unique_ptr<TMBTypeClass> sub = CreateSubItem(d, FNotifyEachScan, FIdx, FShared->Env);
            sub->SetOwnerHandler(this); // not shared with another thread yet
            Items.Append(std::move(sub));
        }
        return;
    }
    size_t count = 0;
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling())
        count += c.type() == pugi::node_element ? 1 : 0;
    Items.Reserve(count);
    std::vector<TSubItemDefinition> found;
    found.reserve(count);
    for (pugi::xml_node c = CfgNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        TSubItemDefinition d = Read(c);
        std::unique_ptr<TMBTypeClass> sub =
            CreateTypeClass(d.Name, FNotifyEachScan, FIdx, d.Definition, FShared->Env);
        sub->SetOwnerHandler(this); // this composite has no listener yet
        d.Shared = sub->FShared;
        Items.Append(std::move(sub));
        found.push_back(std::move(d));
    }
    def.SubItems = std::move(found);
    def.SubItemsReady = true;
}

// Number of bytes as a big-endian number kept to 32 bits (only the last four bytes count).
quint32 BytesToNumber(const QByteArray& Bytes);
// Writes a number big-endian into the last four of Count bytes, 0 into the bytes before them.
QByteArray NumberToBytes(quint32 Number, int Count);
