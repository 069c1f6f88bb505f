/*
 * Implements the parameter base class and its helpers. The constructor binds each parameter to a
 * definition's shared data and environment, counts it and sets its base type. CreateTypeClass and
 * CreateSubItem pick the concrete class, and a thread-local stack of definitions being built
 * refuses cycles and chains that are too deep. A notification handler is packed into one pointer
 * plus a two-bit kind, and it is read under the environment's handler lock. DoNotify delivers a
 * report in one of three ways: directly on the main thread, in an exchange's batch, or by a
 * blocking hand-over. Display processors live in a process-wide table keyed by parameter, and
 * thread-local scopes mark remakes and capture build-log lines.
 */
#include "TMBTypeClass.h"

#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TDisplayProcessor.h"
#include "TMBEntity.h"
#include "TMBEnumType.h"
#include "TMBFlagsType.h"
#include "TMBListType.h"
#include "TMBValueType.h"
#include "TMainThreadDispatcher.h"
#include "TReportBatch.h"
#include "uUtils.h"

#include <QStringList>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

TMBTypeClass::TMBTypeClass(const QString& AName, bool NotifyEachScan, int idx, const pugi::xml_node& CfgNode,
                           TDeviceModelEnvPtr Env, TTypeSharedPtr Shared)
    : FShared(Shared ? std::move(Shared) : AcquireTypeShared(CfgNode)), FName(0), FIdx(idx),
      FNotifyEachScan(NotifyEachScan) {
    // Env falls back to the shared data's environment, then to a new one. The first parameter to
    // reach shared data with no environment sets it.
    if (!Env)
        Env = FShared->Env ? FShared->Env : MakeDeviceModelEnv();
    if (!FShared->Env)
        FShared->Env = Env;
    else if (FShared->Env != Env) { // another device model's definition: not shared with it
        // A parameter of a different environment gets fresh shared data, so one device model's
        // names, sub-item records and display are not mixed into another's.
        FShared = NewTypeShared(CfgNode);
        FShared->Env = Env;
    }
    FName = FShared->InternName(AName);
    // A remade parameter is not counted again and does not log the unknown display processor
    // again.
    const bool remade = TRemakeScope::Active();
    if (!remade)
        FEnv()->CountParameter();
    switch (FShared->Kind) {
    case TTypeKind::Value:
        // A DISPTYPE text with no display made from it is logged by each parameter built outside a
        // remake; the type stays bttValue either way.
        if (FShared->HasDispType && !FShared->Display && !remade)
            TBuildLogCapture::Write(QStringLiteral("Unknown display processor ") + FShared->DispText);
        FType = bttValue;
        break;
    case TTypeKind::Flags:
        FType = bttFlag;
        break;
    case TTypeKind::Enum:
        FType = bttEnum;
        break;
    case TTypeKind::List:
        FType = bttList;
        break;
    // Other leaves FType at its default, bttValue.
    case TTypeKind::Other:
        break;
    }
    // The subclass constructors clear their own bytes; the base holds none yet.
}

namespace {
// A counter rather than a flag, so nested TRemakeScope objects keep the scope active until the
// outermost one ends.
thread_local int RemakeDepth = 0;
thread_local QStringList* BuildLog = nullptr;
} // namespace

TRemakeScope::TRemakeScope() {
    ++RemakeDepth;
}

TRemakeScope::~TRemakeScope() {
    --RemakeDepth;
}

bool TRemakeScope::Active() {
    return RemakeDepth > 0;
}

// The previous capture is saved and restored by the destructor, so captures nest and the innermost
// one receives the lines.
TBuildLogCapture::TBuildLogCapture(QStringList& Lines) : FPrevious(BuildLog) {
    BuildLog = &Lines;
}

TBuildLogCapture::~TBuildLogCapture() {
    BuildLog = FPrevious;
}

void TBuildLogCapture::Write(const QString& Line) {
    // The error log always gets the line; the capture only adds a copy.
    WriteErrorLog(Line);
    if (BuildLog)
        BuildLog->append(Line);
}

namespace {
// The display processors asked for (DisplayProcessor()), by parameter: few parameters ever are.
struct TProcessorTable {
    std::mutex Lock;
    // Holds each processor until its parameter is destroyed; the key is used only as an address.
    std::unordered_map<const TMBTypeClass*, std::unique_ptr<TDisplayProcessor>> Made;
};
TProcessorTable& Processors() {
    static TProcessorTable* table = new TProcessorTable; // never destroyed: parameters may outlive statics
    return *table;
}
} // namespace

TMBTypeClass::~TMBTypeClass() {
    FBytes.Release(FByteCount);
    // Only an hkOther handler is owned; owner and entity pointers are borrowed.
    if (FHandlerKind == hkOther)
        delete static_cast<TMBClassEvent*>(FHandler);
    // FHasProcessor spares every parameter that never asked for a processor the table lock when it
    // is destroyed.
    if (FHasProcessor) {
        // The processor is moved out under the lock and destroyed after the lock is released, so
        // its destructor does not run with the table locked.
        std::unique_ptr<TDisplayProcessor> made;
        {
            std::lock_guard<std::mutex> lock(Processors().Lock);
            auto it = Processors().Made.find(this);
            if (it != Processors().Made.end()) {
                made = std::move(it->second);
                Processors().Made.erase(it);
            }
        }
    }
}

TDisplayProcessor* TMBTypeClass::DisplayProcessor() const {
    if (!FShared->Display)
        return nullptr;
    // FHasProcessor shares its byte of bit-fields with FHandlerKind, so it is written under the
    // lock that guards that field. Without it, a concurrent write to one could overwrite the
    // other. The handler lock is taken before the table lock.
    std::lock_guard<std::mutex> handlerLock(FEnv()->HandlerLock()); // guards FHasProcessor
    std::lock_guard<std::mutex> lock(Processors().Lock);
    // The first request creates an empty slot through operator[]; later requests for the same
    // parameter return the processor already made.
    std::unique_ptr<TDisplayProcessor>& slot = Processors().Made[this];
    if (!slot)
        slot = std::make_unique<TDisplayProcessor>(const_cast<TMBTypeClass*>(this), *FShared->Display);
    FHasProcessor = true;
    return slot.get();
}

void TMBTypeClass::AllocateBytes(int Size, char Fill) {
    // Frees any bytes held before, using the count they were allocated with.
    FBytes.Release(FByteCount);
    // A negative Size gives no bytes: Size -3 stores a count of 0.
    FByteCount = static_cast<quint16>(Size > 0 ? Size : 0);
    FBytes.Allocate(FByteCount, Fill);
}

QString TMBTypeClass::GetItemName(int) const {
    return {};
}

TMBTypeClass* TMBTypeClass::FindSubItem(const QString&) const {
    return nullptr;
}

QString TMBTypeClass::DispType() const {
    // A component always answers "NONE", even when its shared data carries a DISPTYPE.
    return FShared->HasDispType && FType != bttComponent ? FShared->DispText : QStringLiteral("NONE");
}

const QString& TMBTypeClass::Mask() const {
    // A static empty string lets a reference be returned for types other than VALUE.
    static const QString none;
    return FType == bttValue ? FShared->Mask : none;
}

QByteArray TMBTypeClass::BytesCopy() const {
    std::lock_guard<std::mutex> lock(FEnv()->BytesLock(this));
    // The copy is made under the lock, so the caller does not see a half-written update from the
    // read thread.
    return FBytes.ToByteArray(FByteCount);
}

TMBClassEvent TMBTypeClass::OnNotify() const {
    std::lock_guard<std::mutex> lock(FEnv()->HandlerLock());
    return OnNotifyLocked();
}

TMBClassEvent TMBTypeClass::OnNotifyLocked() const {
    switch (FHandlerKind) {
    case hkOwner:
        // Owner and entity handlers are rebuilt from the stored pointer each time, since only the
        // object is kept.
        return TMBClassEvent::Bind(static_cast<TMBTypeClass*>(FHandler), &TMBTypeClass::SubItemNotify);
    case hkEntity:
        return TMBClassEvent::Bind(static_cast<TMBEntity*>(FHandler), &TMBEntity::ComponentNotify);
    case hkOther:
        // The heap copy is returned by value, so the caller keeps it after the lock is released.
        return *static_cast<const TMBClassEvent*>(FHandler);
    case hkNone:
        break;
    }
    return {};
}

void TMBTypeClass::StoreHandler(const TMBClassEvent& Handler) {
    // A previous heap handler is freed first; an owner or entity pointer is not owned.
    if (FHandlerKind == hkOther)
        delete static_cast<TMBClassEvent*>(FHandler);
    FHandler = nullptr;
    FHandlerKind = hkNone;
    if (!Handler.Assigned())
        return;
    // The handlers of the owning composite or entity are held as the owner alone.
    void* object = const_cast<void*>(Handler.Object());
    // A handler is stored as the owner kind when it equals a binding of its own object to
    // SubItemNotify. For example, the handler SubItemHandler returns on composite X is stored as X
    // alone, with no heap allocation.
    if (Handler.SameAs(
            TMBClassEvent::Bind(static_cast<TMBTypeClass*>(object), &TMBTypeClass::SubItemNotify))) {
        FHandler = object;
        FHandlerKind = hkOwner;
        return;
    }
    // The same test against ComponentNotify stores an entity as the pointer alone.
    if (Handler.SameAs(TMBClassEvent::Bind(static_cast<TMBEntity*>(object), &TMBEntity::ComponentNotify))) {
        FHandler = object;
        FHandlerKind = hkEntity;
        return;
    }
    // Any other handler is copied to the heap and freed when it is replaced or when the parameter
    // is destroyed.
    FHandler = new TMBClassEvent(Handler);
    FHandlerKind = hkOther;
}

void TMBTypeClass::SetOwnerHandler(TMBTypeClass* Owner) {
    // Takes no lock: BuildSubItems calls it while the sub-item is not yet shared with another
    // thread.
    if (FHandlerKind == hkOther)
        delete static_cast<TMBClassEvent*>(FHandler);
    FHandler = Owner;
    FHandlerKind = hkOwner;
}

TMBClassEvent TMBTypeClass::SubItemHandler() {
    return TMBClassEvent::Bind(this, &TMBTypeClass::SubItemNotify);
}

void TMBTypeClass::SetOnNotify(const TMBClassEvent& Handler) {
    {
        std::lock_guard<std::mutex> lock(FEnv()->HandlerLock());
        // An equal handler (same object and method) changes nothing and triggers no report.
        if (OnNotifyLocked().SameAs(Handler))
            return;
        StoreHandler(Handler);
    }
    // NotifyValue runs after the lock is released because the report path takes the handler lock
    // again through OnNotify, and std::mutex is not recursive.
    if (Handler.Assigned())
        NotifyValue();
}

void TMBTypeClass::AttachNotify(const TMBClassEvent& Handler) {
    std::lock_guard<std::mutex> lock(FEnv()->HandlerLock());
    StoreHandler(Handler);
}

QString TMBTypeClass::GetValue() const {
    // A display processor decides the text when there is one; otherwise bytes 0x0A 0xFF read as
    // "0AFF".
    if (FShared->Display)
        return FShared->Display->ToString(*this);
    const QByteArray bytes = BytesCopy();
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void TMBTypeClass::SetValue(const QString& Value) {
    if (FShared->Display) {
        FShared->Display->ToData(*this, Value);
        return;
    }
    // An odd length such as "ABC" is refused before any byte changes.
    if (Value.size() % 2 != 0)
        throw EPlainError(QStringLiteral("not binary data"));
    QByteArray bytes;
    bytes.reserve(Value.size() / 2);
    for (qsizetype i = 0; i < Value.size(); i += 2)
        bytes.append(static_cast<char>(DescStrToInt(QStringLiteral("$") + Value.mid(i, 2)) & 0xFF));
    StoreDisplayBytes(bytes);
}

void TMBTypeClass::StoreDisplayBytes(const QByteArray& Bytes) {
    if (FEnv()->Profile().DisplayWritesReport)
        SetData(Bytes);
    else
        PutBytes(Bytes);
}

void TMBTypeClass::PutBytes(const QByteArray& Bytes) {
    std::lock_guard<std::mutex> lock(FEnv()->BytesLock(this));
    // Copies at most the held count. With 4 bytes held, a 6-byte input copies 4, and a 2-byte
    // input replaces the first 2 and keeps the other 2.
    const int n = std::min(static_cast<int>(FByteCount), static_cast<int>(Bytes.size()));
    if (n > 0)
        std::memcpy(FBytes.Data(FByteCount), Bytes.constData(), static_cast<size_t>(n));
}

void TMBTypeClass::DoNotify(const QString& ParameterName, const QString& Value, const QString& State,
                            bool NeedConfirmation, const QString& ClassType) {
    const TMBClassEvent handler = OnNotify();
    // Without a handler nothing is reported, on any thread.
    if (!handler.Assigned())
        return;
    // On the main thread the handler runs at once, without a batch or a hand-over.
    if (FEnv()->IsMainThread()) {
        handler(this, ParameterName, Value, State, NeedConfirmation, ClassType);
        return;
    }
    IMainThreadDispatcher* dispatcher = FEnv()->Dispatcher();
    if (!dispatcher) // a handler never runs on a worker thread
        throw EPlainError(
            QStringLiteral("No main-thread dispatcher for a report of \"%1\" from a worker thread")
                .arg(ParameterName));
    // After an abort, a worker drops the report instead of waiting on the main thread.
    if (FEnv()->Aborted())
        return;
    // Within an exchange the reports go to the main thread together, when the exchange is done.
    if (TReportBatch* batch = TReportBatch::Current(FEnv())) {
        batch->Add(this, ParameterName, Value, State, NeedConfirmation, ClassType);
        return;
    }
    // The worker waits until the main thread has run the handler, so the report's values stay on
    // its stack meanwhile. The handler is looked up again there, so a listener that went away
    // meanwhile is not called.
    struct TReport {
        TMBTypeClass* Self;
        const QString& ParameterName;
        const QString& Value;
        const QString& State;
        bool NeedConfirmation;
        const QString& ClassType;
        // Carries the handler's exception back, so it is raised again on the worker after Send
        // returns.
        std::exception_ptr Error;
    } report{this, ParameterName, Value, State, NeedConfirmation, ClassType, {}};
    dispatcher->Send(
        [r = &report] {
            const TMBClassEvent current = r->Self->OnNotify();
            if (!current.Assigned())
                return;
            try {
                current(r->Self, r->ParameterName, r->Value, r->State, r->NeedConfirmation, r->ClassType);
            } catch (...) {
                r->Error = std::current_exception();
            }
        },
        FEnv()->AbortFlag());
    // A failure in the handler reaches the code that made the report, as it would on the main
    // thread.
    if (report.Error)
        std::rethrow_exception(report.Error);
}

// The sender is ignored: the report goes to this composite's own handler with the sub-item's name
// and value as they came.
void TMBTypeClass::SubItemNotify(TMBTypeClass*, const QString& ParameterName, const QString& Value,
                                 const QString& State, bool NeedConfirmation, const QString& ClassType) {
    DoNotify(ParameterName, Value, State, NeedConfirmation, ClassType); // nothing without a handler
}

namespace {
// Type definitions being built on this thread, innermost last: a definition that refers to
// itself (directly or through others) is refused instead of recursing without end.
thread_local std::vector<pugi::xml_node> BuildingDefinitions;

// Builds the text of a chain with the node now being added at its end, as in "A -> B -> C".
QString DefinitionChain(const std::vector<pugi::xml_node>& Chain, const pugi::xml_node& Last) {
    QStringList names;
    for (const pugi::xml_node& m : Chain)
        names << NodeName(m);
    names << NodeName(Last);
    return names.join(QStringLiteral(" -> "));
}

class TDefinitionGuard {
public:
    // The depth check comes before the cycle check, so the 33rd nested definition is refused as
    // too deep even if it repeats one.
    explicit TDefinitionGuard(const pugi::xml_node& Node) {
        // Each level of a chain of definitions that refer to each other is one level of this
        // thread's stack: a long chain is refused before it can use it up.
        if (BuildingDefinitions.size() >= static_cast<size_t>(MaxTypeDepth))
            throw ETooDeepTypeDefinition(QStringLiteral("Type definitions nested deeper than %1: %2")
                                             .arg(MaxTypeDepth)
                                             .arg(DefinitionChain(BuildingDefinitions, Node)));
        // The cycle text starts at the first build of the repeated node. Building X, then A, then
        // B, with B referring to A, gives "A -> B -> A" and leaves X out.
        for (const pugi::xml_node& n : BuildingDefinitions)
            if (n == Node) {
                QStringList chain;
                bool inCycle = false;
                for (const pugi::xml_node& m : BuildingDefinitions) {
                    inCycle = inCycle || m == Node;
                    if (inCycle)
                        chain << NodeName(m);
                }
                chain << NodeName(Node);
                throw ERecursiveTypeDefinition(chain.join(QStringLiteral(" -> ")));
            }
        // Pushed only when both checks pass, so the destructor's pop matches. A constructor that
        // throws pushes nothing and runs no destructor.
        BuildingDefinitions.push_back(Node);
    }
    ~TDefinitionGuard() { BuildingDefinitions.pop_back(); }
    TDefinitionGuard(const TDefinitionGuard&) = delete;
    TDefinitionGuard& operator=(const TDefinitionGuard&) = delete;
};
} // namespace

std::unique_ptr<TMBTypeClass> CreateTypeClass(const QString& AName, bool NotifyEachScan, int idx,
                                              const pugi::xml_node& CfgNode, const TDeviceModelEnvPtr& Env) {
    const pugi::xml_attribute typeAttr = CfgNode.attribute("TYPE");
    // A node without TYPE is refused before any other check.
    if (!typeAttr)
        throw EMissingAttribute(QStringLiteral("TYPE"));
    const char* type = typeAttr.value();
    const bool isValue = std::strcmp(type, "VALUE") == 0;
    const bool isFlags = std::strcmp(type, "FLAGS") == 0;
    const bool isEnum = std::strcmp(type, "ENUM") == 0;
    // LIST counts only when the profile's ListBaseType is set, otherwise it is an unknown base
    // type. Without an environment, a default profile decides.
    const bool isList =
        std::strcmp(type, "LIST") == 0 && (Env ? Env->Profile() : TDeviceModelProfile()).ListBaseType;
    if (!isValue && !isFlags && !isEnum && !isList)
        throw EUnknownBaseType(QString::fromUtf8(type));
    // The guard lives until the chosen constructor returns, so the definitions its sub-items build
    // are checked against this one.
    TDefinitionGuard guard(CfgNode);
    if (isValue)
        return std::make_unique<TMBValueType>(AName, NotifyEachScan, idx, CfgNode, Env);
    if (isFlags)
        return std::make_unique<TMBFlagsType>(AName, NotifyEachScan, idx, CfgNode, Env);
    if (isList)
        return std::make_unique<TMBListType>(AName, NotifyEachScan, idx, CfgNode, Env);
    // Only ENUM remains here.
    return std::make_unique<TMBEnumType>(AName, NotifyEachScan, idx, CfgNode, Env);
}

TSubItemArray::~TSubItemArray() {
    // Items are deleted from the last to the first.
    while (FCount > 0)
        delete FItems[--FCount];
    // The array itself goes back to the build arena.
    TBuildArena::Delete(FItems);
}

void TSubItemArray::Reserve(size_t Count) {
    assert(FCount == 0 && !FItems);
    // Zero leaves the array without storage; any Append would then fail its assertion.
    if (Count == 0)
        return;
    FItems = static_cast<TMBTypeClass**>(TBuildArena::New(Count * sizeof(TMBTypeClass*)));
    FCapacity = static_cast<quint32>(Count);
}

void TSubItemArray::Append(std::unique_ptr<TMBTypeClass> Item) {
    assert(FCount < FCapacity);
    // The array takes ownership from the unique_ptr; the destructor deletes the item.
    FItems[FCount++] = Item.release();
}

std::unique_ptr<TMBTypeClass> CreateSubItem(const TSubItemDefinition& Definition, bool NotifyEachScan,
                                            int idx, const TDeviceModelEnvPtr& Env) {
    // The kind comes from the record's shared data, so no TYPE attribute is read again.
    switch (Definition.Shared->Kind) {
    case TTypeKind::Flags:
        return std::make_unique<TMBFlagsType>(Definition.Name, NotifyEachScan, idx, Definition.Definition,
                                              Env, Definition.Shared);
    case TTypeKind::Enum:
        return std::make_unique<TMBEnumType>(Definition.Name, NotifyEachScan, idx, Definition.Definition, Env,
                                             Definition.Shared);
    case TTypeKind::List:
        return std::make_unique<TMBListType>(Definition.Name, NotifyEachScan, idx, Definition.Definition, Env,
                                             Definition.Shared);
    // Value and Other both give a VALUE parameter.
    default:
        return std::make_unique<TMBValueType>(Definition.Name, NotifyEachScan, idx, Definition.Definition,
                                              Env, Definition.Shared);
    }
}

quint32 BytesToNumber(const QByteArray& Bytes) {
    quint32 n = 0;
    for (char b : Bytes)
        n = (n << 8) | static_cast<quint8>(b);
    return n;
}

QByteArray NumberToBytes(quint32 Number, int Count) {
    QByteArray out(Count, '\0');
    // Count 6 with 0x01020304 gives 00 00 01 02 03 04. Count 2 gives 03 04, and Count 0 gives an
    // empty array.
    for (int k = 0; k < 4 && k < Count; ++k)
        out[Count - 1 - k] = static_cast<char>((Number >> (8 * k)) & 0xFF);
    return out;
}
