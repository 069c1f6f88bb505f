/*
 * Builds a panel's device model from its description root: the exchange that frames reads and
 * writes, the entity lists, the DEVICE commands and, when the profile asks, one command group per
 * COMMANDS child. It also logs description faults that will only show on the wire. Every read and
 * write copies the exchange pointer and the transport into locals, the transport under
 * FTransportLock, so a concurrent replacement cannot free them mid-call. During
 * ReadDeviceClassEntities each read reports to PassReadDone, and EndPass logs the failures through
 * a rate-limited log. Requests from a share port are answered from list data (reads) or sent on as
 * command-group commands (writes).
 */
#include "TDeviceClass.h"
#include "XmlElements.h"

#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TPanelFraming.h"
#include "TRateLimitedLog.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace {

// Largest data count one RTU answer can carry (its count field is one byte).
constexpr int MaxRtuAnswerData = 255;

// True when HexTextToBytes accepts the text; only EPlainError is turned into false, so any other
// exception reaches the caller.
bool isHexadecimal(const QString& Text) {
    try {
        HexTextToBytes(Text);
        return true;
    } catch (const EPlainError&) {
        return false;
    }
}

} // namespace

// FDocument stays empty, so the document that holds CfgNode must outlive this object.
TDeviceClass::TDeviceClass(const QString& AKey, const pugi::xml_node& CfgNode, TDeviceModelEnvPtr Env)
    : FCfgNode(CfgNode), FKey(AKey), FEnv(Env ? std::move(Env) : MakeDeviceModelEnv()) {
    FReadLog = std::make_unique<TRateLimitedLog>(FEnv->Profile().FailedReadLogIntervalMs);
    Build();
}

TDeviceClass::TDeviceClass(const QString& AKey, std::shared_ptr<pugi::xml_document> Document,
                           TDeviceModelEnvPtr Env)
    : FDocument(std::move(Document)), FKey(AKey), FEnv(Env ? std::move(Env) : MakeDeviceModelEnv()) {
    FReadLog = std::make_unique<TRateLimitedLog>(FEnv->Profile().FailedReadLogIntervalMs);
    // With a null document, FCfgNode stays empty and Build logs both EXCHANGE and ENTITIES as
    // missing.
    if (FDocument)
        FCfgNode = FDocument->document_element();
    Build();
}

TDeviceClass::~TDeviceClass() {
    {
        // The groups are cleared under their lock because PassCommandOn and CommandGroupAddresses
        // walk them under the same lock.
        std::lock_guard<std::mutex> lock(FCommandGroupsLock);
        FCommandGroups.clear();
    }
    FCommands.reset();
    FEntities.reset();
    FDEx.reset();
    std::lock_guard<std::mutex> lock(FTransportLock);
    FExTransp.reset();
}

void TDeviceClass::Build() {
    FJustReaded = false;
    const pugi::xml_node exchange = TavoXml::FirstElementChild(FCfgNode, "EXCHANGE");
    if (exchange)
        FDEx = std::make_shared<const TDataLevelExchage>(exchange);
    else
        WriteErrorLog(QStringLiteral("not found \"EXCHANGE\" element"));
    const pugi::xml_node entities = TavoXml::FirstElementChild(FCfgNode, "ENTITIES");
    if (entities)
        FEntities = std::make_unique<TMBEntities>(this, entities, FEnv);
    else
        WriteErrorLog(QStringLiteral("not found \"ENTITIES\" element"));
    // DEVICE is looked for only in the first COMMANDS element; its absence is not logged.
    const pugi::xml_node device =
        TavoXml::FirstElementChild(TavoXml::FirstElementChild(FCfgNode, "COMMANDS"), "DEVICE");
    if (device)
        FCommands = std::make_unique<TMBCommands>(this, device);
    // Every element child of COMMANDS becomes a group, DEVICE included, and it is then also built
    // into FCommands above.
    if (FEnv->Profile().EveryCommandsChildAGroup)
        for (pugi::xml_node group = TavoXml::FirstElementChild(FCfgNode, "COMMANDS").first_child(); group;
             group = group.next_sibling())
            if (group.type() == pugi::node_element)
                FCommandGroups.push_back(std::make_unique<TMBCommands>(this, group));
    // CheckDescription only logs; the model is kept as built.
    CheckDescription();
}

// Things a description may hold that load as written but cannot work on the wire: one error-log
// line each.
void TDeviceClass::CheckDescription() const {
    if (FDEx) {
        if (!FDEx->ReadPrefixValid())
            WriteErrorLog(QStringLiteral("EXCHANGE READ text \"%1\" is not hexadecimal: reads will fail")
                              .arg(FDEx->ReadCmd()));
        if (!FDEx->WritePrefixValid())
            WriteErrorLog(
                QStringLiteral("EXCHANGE WRITE text \"%1\" is not hexadecimal: writes and commands will fail")
                    .arg(FDEx->WriteCmd()));
        // Example: with FirstBlockItems at least 40, a block-read list of 40 items of 8 bytes asks
        // for 320 bytes, which is over 255 and logged. A list read item by item is judged only by
        // its first item's component length.
        if (FDEx->ExType().toUpper() == QLatin1String("RTU") && FEntities) {
            for (int i = 0; i < FEntities->Count(); ++i) {
                const TMBEntityList* list = FEntities->GetItem(i);
                qint64 bytes = 0;
                if (list->BlockRead()) {
                    const int items = qMin(list->Count(), TMBEntityList::FirstBlockItems);
                    bytes = static_cast<qint64>(items) * list->ItemSize();
                } else if (list->Count() > 0 && list->GetItem(0)->Component()) {
                    bytes = list->GetItem(0)->Component()->DataLength();
                }
                if (bytes > MaxRtuAnswerData)
                    WriteErrorLog(
                        QStringLiteral("RTU read of list \"%1\" asks for %2 data bytes, more than the %3 "
                                       "an answer can carry: it will fail")
                            .arg(list->Name())
                            .arg(bytes)
                            .arg(MaxRtuAnswerData));
            }
        }
    }
    // The BASE check runs whether or not the profile builds groups, and even without an EXCHANGE
    // element.
    for (pugi::xml_node group = TavoXml::FirstElementChild(FCfgNode, "COMMANDS").first_child(); group;
         group = group.next_sibling()) {
        if (group.type() != pugi::node_element || !HasAttr(group, "BASE"))
            continue;
        const QString base = Attr(group, "BASE");
        if (!isHexadecimal(base))
            WriteErrorLog(QStringLiteral("COMMANDS %1 BASE \"%2\" is not hexadecimal: its commands will fail")
                              .arg(NodeName(group), base));
    }
}

// The caller gets its own reference, so the transport stays alive through its call even if
// SetExTransp replaces it meanwhile.
std::shared_ptr<TMBRWClass> TDeviceClass::ExTransp() const {
    std::lock_guard<std::mutex> lock(FTransportLock);
    return FExTransp;
}

void TDeviceClass::SetExTransp(std::shared_ptr<TMBRWClass> Transport) {
    std::lock_guard<std::mutex> lock(FTransportLock);
    if (Transport != FExTransp)
        FExTransp = std::move(Transport);
}

void TDeviceClass::SetOnValueChanged(const TDeviceClassEvent& Handler) {
    // SameAs keeps the handler unchanged when the same one is set again.
    if (!FNotify.SameAs(Handler))
        FNotify = Handler;
}

QString TDeviceClass::PanelName() const {
    std::lock_guard<std::mutex> lock(FNameLock);
    return FPanelName.isEmpty() ? FKey : FPanelName;
}

void TDeviceClass::SetPanelName(const QString& Name) {
    std::lock_guard<std::mutex> lock(FNameLock);
    FPanelName = Name;
}

// The failure reason is fixed before anything is tried. Example: with lists and a transport, but a
// probe state other than csConnected under LastProbe, no pass runs, the failure is Unreachable and
// the result is false.
bool TDeviceClass::ReadDeviceClassEntities() {
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    bool result = false;
    bool reachable = false;
    TPassFailure failure = !FEntities   ? TPassFailure::NoLists
                           : !transport ? TPassFailure::NoTransport
                                        : TPassFailure::Unreachable;
    if (FEntities && transport) {
        switch (FEnv->Profile().PassConnection) {
        case TPassConnectionCheck::LastProbe:
            // The probe's state, not the answer watchdog's: a panel that does not answer is still
            // read, so that its first answer brings it back.
            reachable = transport->ProbeConnectionState() == csConnected;
            break;
        case TPassConnectionCheck::FreshTest:
            reachable = transport->TestConnection() == csConnected;
            break;
        case TPassConnectionCheck::None:
            reachable = true;
            break;
        }
    }
    if (reachable) {
        // Fresh counters. FPassActive makes every ReadData call of this pass report into them
        // through PassReadDone.
        FPass = TPassReads();
        FPassActive = true;
        try {
            result = FEntities->ReadEntities();
        } catch (...) {
            // The pass is closed before the rethrow. If FPassActive stayed set with GivenUp, every
            // later ReadData would return false.
            EndPass(transport.get());
            FJustReaded = false;
            FPassFailure = TPassFailure::ReadFailed;
            throw;
        }
        failure = result ? TPassFailure::None : TPassFailure::ReadFailed;
        EndPass(transport.get());
    }
    FPassFailure = failure;
    // FJustReaded is true only after a pass that ran and succeeded.
    FJustReaded = result;
    return result;
}

void TDeviceClass::PassReadDone(const TMBRWClass& Transport, bool Read, int BaseAddr, int DataLength,
                                int AnsweredBefore, int FailedBefore) {
    // Reads made outside a pass are not counted.
    if (!FPassActive)
        return;
    if (Read) {
        ++FPass.Answered;
        return;
    }
    ++FPass.Failed;
    FPass.Address = BaseAddr;
    FPass.Length = DataLength;
    // The reason comes from the transport's counters compared with those taken before the read. A
    // changed failure count means the transport's own reason; a changed answer count with a failed
    // read means a short answer; neither means the request was never sent.
    if (Transport.ReadsFailed() != FailedBefore)
        FPass.Reason = Transport.LastReadFailure();
    else if (Transport.ReadsAnswered() != AnsweredBefore)
        FPass.Reason = QStringLiteral("answer shorter than asked for");
    else
        FPass.Reason = QStringLiteral("not sent: the panel cannot be reached");
    // A panel that does not answer is not asked the rest of the pass: its first answer brings it
    // back in a later pass, and a pass over a silent panel does not wait out every read.
    if (!Transport.PanelAnswers())
        FPass.GivenUp = true;
}

void TDeviceClass::EndPass(const TMBRWClass* Transport) {
    FPassActive = false;
    // A panel found not answering is reported as lost (OFFLINE); reads that failed while it
    // still answers would otherwise go unnoticed. A pass cut short because the transport stops
    // (the site closes, the panel is stopped) says nothing of the panel.
    if (FPass.Failed == 0 || !Transport || !Transport->PanelAnswers() || Transport->Terminated())
        return;
    // FPass and the name are copied so the text, built only when the log is not throttled, does
    // not depend on later changes. Example: 3 failed and 17 answered give "3 of 20 reads", and
    // address 4096 shows as "$1000".
    const TPassReads pass = FPass;
    const QString name = PanelName();
    FReadLog->Write([&] {
        return QStringLiteral("Panel \"%1\" (%2:%3): %4 of %5 reads of a read pass got no usable answer, "
                              "the last a read of %6 bytes at address $%7: %8")
            .arg(name, Transport->IpAddr(), Transport->IpPort())
            .arg(pass.Failed)
            .arg(pass.Failed + pass.Answered)
            .arg(pass.Length)
            .arg(QString::number(static_cast<quint32>(pass.Address), 16).toUpper())
            .arg(pass.Reason);
    });
}

// Once the pass has given up, reads return false without touching the transport, so the rest of
// the pass ends at once. The transport's counters are taken before the read for PassReadDone.
bool TDeviceClass::ReadData(int BaseAddr, int DataLength, TByteStream* mem) {
    const std::shared_ptr<const TDataLevelExchage> dex = FDEx;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!dex || !transport || (FPassActive && FPass.GivenUp))
        return false;
    const int answered = transport->ReadsAnswered();
    const int failed = transport->ReadsFailed();
    const bool read = dex->ReadData(transport.get(), BaseAddr, DataLength, mem);
    PassReadDone(*transport, read, BaseAddr, DataLength, answered, failed);
    return read;
}

bool TDeviceClass::ReadData(TMBTypeClass* item) {
    const std::shared_ptr<const TDataLevelExchage> dex = FDEx;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!dex || !transport || (FPassActive && FPass.GivenUp))
        return false;
    const int answered = transport->ReadsAnswered();
    const int failed = transport->ReadsFailed();
    const bool read = dex->ReadData(transport.get(), item);
    // A null item is recorded as address 0, length 0.
    PassReadDone(*transport, read, item ? item->BaseAddr() : 0, item ? item->DataLength() : 0, answered,
                 failed);
    return read;
}

namespace {

// Counts a write in progress for as long as it is in scope.
class TWriteInProgress {
public:
    // Counting by scope brings the counter back down on every return and on exceptions.
    // FreeDeviceClass relies on this count.
    explicit TWriteInProgress(std::atomic<int>& Counter) : FCounter(Counter) { ++FCounter; }
    ~TWriteInProgress() { --FCounter; }
    TWriteInProgress(const TWriteInProgress&) = delete;
    TWriteInProgress& operator=(const TWriteInProgress&) = delete;

private:
    std::atomic<int>& FCounter;
};

} // namespace

bool TDeviceClass::WriteData(TMBTypeClass* item) {
    // The count covers the whole write, including any wait for the panel.
    const TWriteInProgress counted(FWritesInProgress);
    const std::shared_ptr<const TDataLevelExchage> dex = FDEx;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!dex || !transport)
        return false;
    return dex->WriteData(transport.get(), item);
}

// A command with no bounds; the result tells why it did not go out.
TWriteResult TDeviceClass::WriteData(const QString& data) {
    return SendCommand(data, nullptr);
}

TWriteResult TDeviceClass::SendCommand(const QString& data, const TCommandBounds* Bounds) {
    const TWriteInProgress counted(FWritesInProgress);
    // Locals only from here on: the write may handle window messages while it waits for the
    // panel, and nothing done meanwhile may free what it uses.
    const std::shared_ptr<const TDataLevelExchage> dex = FDEx;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!dex || !transport)
        return TWriteResult::NoTransport;
    return dex->CmdWrite(transport.get(), data, Bounds);
}

bool TDeviceClass::ManualRequestEnabled(const QString& EventTag, bool& InProgress) const {
    const TManualRequestStatus status = ManualRequestStatus(EventTag);
    InProgress = status.InProgress;
    return status.Enabled;
}

// Example: enabled, nothing pending, transport not connected gives InProgress true and Waiting
// false. Without lists or a transport, the default status is returned.
TManualRequestStatus TDeviceClass::ManualRequestStatus(const QString& EventTag) const {
    TManualRequestStatus status;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!FEntities || !transport)
        return status;
    bool pending = false;
    status.Enabled = FEntities->ManualRequestEnabled(EventTag, pending);
    const bool connected = transport->InternalConnectionState() == csConnected;
    status.InProgress = pending || (status.Enabled && !connected);
    status.Waiting = pending && connected;
    return status;
}

// Nothing is requested unless the transport's internal state is csConnected; 0 is returned then.
int TDeviceClass::ManualRequest(const QString& EventTag) {
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (FEntities && transport && transport->InternalConnectionState() == csConnected)
        return FEntities->ManualRequest(EventTag);
    return 0;
}

// While writes are in progress and an application exists, the object is released and offered again
// 1 ms later on the event loop, repeating until the count is zero. Without an application it is
// deleted at once.
void FreeDeviceClass(std::unique_ptr<TDeviceClass> Device) {
    if (!Device)
        return;
    if (Device->WritesInProgress() == 0 || !QCoreApplication::instance()) {
        Device.reset();
        return;
    }
    TDeviceClass* pending = Device.release();
    QTimer::singleShot(1, QCoreApplication::instance(),
                       [pending] { FreeDeviceClass(std::unique_ptr<TDeviceClass>(pending)); });
}

// The index is right-aligned to three places with spaces: list "L" and index 7 give "L:  7", while
// 1234 gives "L:1234" unpadded.
QString TDeviceClass::ComponentName(const QString& ListName, int ItemIndex) {
    // Made by hand: one allocation for every report of an entity that no map item shows.
    const QString number = QString::number(ItemIndex);
    QString name;
    name.reserve(ListName.size() + 1 + std::max<qsizetype>(3, number.size()));
    name.append(ListName).append(u':');
    for (qsizetype pad = number.size(); pad < 3; ++pad)
        name.append(u' ');
    return name.append(number);
}

void TDeviceClass::EntityNotify(TMBEntity* Sender, const QString& ChangeEventTag,
                                const QString& ParameterName, const QString& Value, const QString& State,
                                bool NeedConfirmation) {
    // Reports are dropped when no handler is set or the sender is null.
    if (!FNotify.Assigned() || !Sender)
        return;
    const TDeviceClassEvent handler = FNotify; // the handler may replace itself
    handler(this, ChangeEventTag, ComponentName(Sender->Name(), Sender->ItemIndex()), ParameterName, Value,
            State, NeedConfirmation);
}

// The first element child of COMPONENT_EXTENTIONS with both a COMPONENTS child named ComponentName
// and an ENTITIES child named EntityPath decides. Its entry's ENTITY attribute names the list, and
// Index picks the item. ExtEntity is written only when the result is true.
bool TDeviceClass::ExtentionExists(const QString& EntityPath, const QString& Index,
                                   const QString& ComponentName, TMBEntity*& ExtEntity) {
    const pugi::xml_node extensions = TavoXml::FirstElementChild(FCfgNode, "COMPONENT_EXTENTIONS");
    if (!extensions)
        return false;
    for (pugi::xml_node ext = extensions.first_child(); ext; ext = ext.next_sibling()) {
        try {
            if (ext.type() != pugi::node_element)
                continue;
            const pugi::xml_node component =
                ChildElement(ChildElement(ext, QStringLiteral("COMPONENTS")), ComponentName);
            const pugi::xml_node entry =
                ChildElement(ChildElement(ext, QStringLiteral("ENTITIES")), EntityPath);
            if (!component || !entry)
                continue;
            // This extension decides.
            TMBEntityList* list = FEntities ? FEntities->Find(Attr(entry, "ENTITY")) : nullptr;
            if (!list)
                return false;
            // A non-integer or out-of-range index is logged and ends the search with false; later
            // extensions are not tried.
            if (!IsIntegerText(Index)) {
                WriteErrorLog(QStringLiteral("ExtentionExists. Entity index \"") + Index +
                              QStringLiteral("\" not a string "));
                return false;
            }
            const qint32 index = DescStrToInt(Index);
            if (index < 0 || index >= list->Count()) {
                WriteErrorLog(QStringLiteral("ExtentionExists. Entity index \"") + Index +
                              QStringLiteral("\" not in entity items range "));
                return false;
            }
            ExtEntity = list->GetItem(index);
            // The found entity now uses the extension's component element.
            ExtEntity->SetComponent(component);
            return true;
        } catch (const std::exception&) {
            // An extension that cannot be examined is passed over.
        }
    }
    return false;
}

// A copy made under the lock, so the caller walks it without holding the lock.
std::vector<TDeviceClass::TCommandGroupAddress> TDeviceClass::CommandGroupAddresses() const {
    std::lock_guard<std::mutex> lock(FCommandGroupsLock);
    std::vector<TCommandGroupAddress> groups;
    for (const auto& group : FCommandGroups)
        groups.push_back({group->BaseAddr(), group->Length()});
    return groups;
}

// With no exchange or transport, a default outcome is returned. Otherwise ServeShareRequest frames
// the exchange with the transport's framing and calls back into HandleRequest with the same
// bounds.
TShareOutcome TDeviceClass::ExternalRequestProcessing(IByteStream& Client, const TShareLimits& Limits,
                                                      const TCommandBounds* Bounds) {
    const std::shared_ptr<const TDataLevelExchage> dex = FDEx;
    const std::shared_ptr<TMBRWClass> transport = ExTransp();
    if (!dex || !transport)
        return {};
    return ServeShareRequest(
        Client, *dex, transport->Framing(), Limits,
        [this, Bounds](const TShareRequest& Request, QByteArray& Reply, QString& Problem) {
            return HandleRequest(Request, Reply, Problem, Bounds);
        });
}

bool TDeviceClass::HandleRequest(const TShareRequest& Request, QByteArray& Reply, QString& Problem,
                                 const TCommandBounds* Bounds) {
    // Cleared first, so a failed request leaves an empty reply.
    Reply.clear();
    switch (Request.Kind) {
    case TShareRequest::Read:
        if (ReplyFromLists(Request, Reply))
            return true;
        Problem = QStringLiteral("read of %1 units at address %2: no entity list covers it")
                      .arg(Request.Count)
                      .arg(Request.Address);
        return false;
    case TShareRequest::Write:
        return PassCommandOn(Request, Reply, Problem, Bounds);
    // Any other kind fails without setting Problem.
    default:
        return false;
    }
}

// A list covers the request when its span from BaseAddr over Count times the pitch holds the whole
// range. Every covering list adds its own reply block. Example: base 100, 10 items, pitch 4 spans
// 100 to 140. Address 108 with count 8 gives a range ending at 116, which takes the items at 108
// and 112.
bool TDeviceClass::ReplyFromLists(const TShareRequest& Request, QByteArray& Reply) const {
    if (!FEntities)
        return false;
    const qint64 from = Request.Address;
    const qint64 to = from + Request.Count;
    bool covered = false;
    for (int l = 0; l < FEntities->Count(); ++l) {
        const TMBEntityList* list = FEntities->GetItem(l);
        // The pitch is the larger of Shift and ItemSize, so items never overlap in address.
        const qint64 pitch = std::max(list->Shift(), list->ItemSize());
        const qint64 base = list->BaseAddr();
        if (base > from || base + list->Count() * pitch < to)
            continue;
        TByteStream data;
        for (int i = 0; i < list->Count(); ++i) {
            const qint64 address = base + i * pitch;
            if (address >= from && address < to)
                list->GetItem(i)->SetDataInPacket(data);
        }
        Reply += ReadReplyBlock(data.Data());
        covered = true;
    }
    return covered;
}

bool TDeviceClass::PassCommandOn(const TShareRequest& Request, QByteArray& Reply, QString& Problem,
                                 const TCommandBounds* Bounds) {
    // A request with a bad CRC is refused before any group is looked at.
    if (!Request.Intact) {
        Problem = QStringLiteral("command write with a wrong CRC: %1")
                      .arg(QString::fromLatin1(Request.Raw.toHex(' ').toUpper()));
        return false;
    }
    // The lock is held through the send as well, so CommandGroupAddresses and the destructor wait
    // for the command to go out.
    std::lock_guard<std::mutex> lock(FCommandGroupsLock);
    for (const auto& group : FCommandGroups) {
        // The group's commands go out with BASE's digits as address bytes: compare those bytes'
        // number (a BASE such as 0500 is the address 05 00, not five hundred).
        quint32 base = 0;
        try {
            const QByteArray bytes = HexTextToBytes(group->BaseAddr());
            if (bytes.isEmpty())
                continue;
            for (char b : bytes)
                base = (base << 8) | static_cast<quint8>(b);
        } catch (const std::exception&) {
            continue; // a BASE that is not hexadecimal names no address
        }
        // The first group whose BASE matches decides; a later group with the same address is never
        // reached.
        if (static_cast<qint32>(base) != Request.Address)
            continue;
        // The value goes out in the group's LENGTH digits, the command as whole bytes: a value
        // that needs more digits, or a group whose digits cannot be cut into bytes, would reach
        // the panel as another command.
        const std::optional<QString> value = HexDigits(Request.Count, group->Length());
        if (!value) {
            Problem = QStringLiteral("command value $%1 for address %2 does not fit LENGTH %3: not passed on")
                          .arg(QString::number(static_cast<quint32>(Request.Count), 16).toUpper())
                          .arg(Request.Address)
                          .arg(group->Length());
            return false;
        }
        const QString command = group->BaseAddr() + *value;
        // "$" signs are not counted as digits. Example: a four-digit BASE with a three-digit value
        // gives seven digits, which is odd and refused.
        if ((command.size() - command.count(u'$')) % 2 != 0) {
            Problem =
                QStringLiteral("command group BASE \"%1\" with LENGTH %2 gives an odd number of digits: "
                               "command for address %3 not passed on")
                    .arg(group->BaseAddr())
                    .arg(group->Length())
                    .arg(Request.Address);
            return false;
        }
        // SendCommand counts itself as a write in progress, as it also does for plain WriteData.
        const TWriteResult sent = SendCommand(command, Bounds);
        if (sent != TWriteResult::Sent) {
            const std::shared_ptr<TMBRWClass> transport = ExTransp();
            QString why =
                QStringLiteral("could not be passed on to the panel: %1").arg(WriteResultText(sent));
            // The stop of the share port comes first, then the client's deadline, then the
            // transport stopping. The last is checked only when bounds were given; otherwise the
            // write result's text is used.
            if (Bounds && Bounds->Aborted())
                why = QStringLiteral("not passed on: the share port stops");
            else if (Bounds && Bounds->Over())
                why = QStringLiteral("not passed on: its client's connection passed its deadline");
            else if (Bounds && transport && transport->Terminated())
                why = QStringLiteral("not passed on: the panel's transport stops");
            Problem =
                QStringLiteral("command %1 for address %2 %3").arg(*value).arg(Request.Address).arg(why);
            return false;
        }
        // On success the reply repeats the request's body.
        Reply = Request.Body();
        return true;
    }
    // Reached when no group's BASE gives the address, including when there are no groups.
    Problem = QStringLiteral("write to address %1, which is no command group's BASE").arg(Request.Address);
    return false;
}
