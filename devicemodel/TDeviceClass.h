#pragma once
// The device model of one panel, built from the root element of its description: the request
// framing, all entity lists, the panel's own commands and (set by the panel link) the transport.
// The one way from the rest of the system to the panel: read passes, single reads and writes,
// manual requests by change tag, commands, the value notifications of entities that no map item
// shows, and the lookup of map-item extensions (COMPONENT_EXTENTIONS).
//
// Threads: read passes run in the panel's read thread; commands, manual requests, extension
// lookups and EntityNotify on the main thread. The transport and the framing are held by shared
// pointers that every exchange copies first, so an exchange in progress keeps them alive even
// when the owner drops them meanwhile (a window closed while a command waits for the panel).

#include "TDeviceAccess.h"
#include "TDeviceModelEvents.h"
#include "TDeviceModelProfile.h"
#include "TManualRequestStatus.h"
#include "TShareRequest.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <pugixml.hpp>

class IByteStream;
class TDataLevelExchage;
class TMBCommands;
class TMBEntities;
class TMBEntity;
class TMBRWClass;
struct TCommandBounds;
class TRateLimitedLog;

class TDeviceClass : public TDeviceAccess {
public:
    // CfgNode is the description's root element; the document must outlive the model (the panel
    // link keeps it). Errors of a faulty description are not caught.
    TDeviceClass(const QString& AKey, const pugi::xml_node& CfgNode,
                 TDeviceModelEnvPtr Env = MakeDeviceModelEnv());
    // The same, keeping the document alive with the model.
    TDeviceClass(const QString& AKey, std::shared_ptr<pugi::xml_document> Document,
                 TDeviceModelEnvPtr Env = MakeDeviceModelEnv());
    // Frees the commands, the entity lists and the framing, in this order; not the transport.
    ~TDeviceClass() override;
    TDeviceClass(const TDeviceClass&) = delete;
    TDeviceClass& operator=(const TDeviceClass&) = delete;

    // One read pass: true when the lists and the transport exist, the panel counts as reachable
    // (the profile's PassConnection: the last probe, a connection test made now, or no check)
    // and the pass succeeded (every list due was read, or with the editor's profile: the last
    // list read). Sets JustReaded to the result.
    // While the transport finds the panel not answering, the pass ends at its first read that
    // gets no usable answer (the rest is not sent). Reads that failed while the panel still
    // answers are written to the error log (rate-limited, FailedReadLogIntervalMs).
    bool ReadDeviceClassEntities();
    // The same pass under the name the editor's build gives it.
    bool ReadEntities() { return ReadDeviceClassEntities(); }
    // Why the last read pass failed.
    enum class TPassFailure { None, NoLists, NoTransport, Unreachable, ReadFailed };
    TPassFailure LastPassFailure() const { return FPassFailure.load(); }

    bool ReadData(int BaseAddr, int DataLength, TByteStream* mem) override;
    bool ReadData(TMBTypeClass* item) override;
    bool WriteData(TMBTypeClass* item) override;
    TWriteResult WriteData(const QString& data) override;

    bool ManualRequestEnabled(const QString& EventTag, bool& InProgress) const;
    TManualRequestStatus ManualRequestStatus(const QString& EventTag) const;
    // Passes the request to the lists while the panel is connected; the number of lists that
    // took it (0 when not connected).
    int ManualRequest(const QString& EventTag);

    // Whether a map item of type ComponentName bound to entity Index of list EntityPath gets a
    // sub-item; ExtEntity receives the extension entity (given the extension's component).
    bool ExtentionExists(const QString& EntityPath, const QString& Index, const QString& ComponentName,
                         TMBEntity*& ExtEntity);

    void EntityNotify(TMBEntity* Sender, const QString& ChangeEventTag, const QString& ParameterName,
                      const QString& Value, const QString& State, bool NeedConfirmation) override;

    QString Key() const override { return FKey; }
    // The panel's name in log lines (the panel link sets it); the key until set.
    QString PanelName() const;
    void SetPanelName(const QString& Name);
    const pugi::xml_node& CfgNode() const { return FCfgNode; }
    bool JustReaded() const { return FJustReaded.load(); }
    void SetJustReaded(bool Value) { FJustReaded.store(Value); }
    TMBEntities* Entities() const { return FEntities.get(); }
    TMBCommands* Commands() const { return FCommands.get(); }
    const TDataLevelExchage* DataExchange() const { return FDEx.get(); }
    std::shared_ptr<TMBRWClass> ExTransp() const;
    void SetExTransp(std::shared_ptr<TMBRWClass> Transport);
    const TDeviceClassEvent& OnValueChanged() const { return FNotify; }
    // Stores the handler only when it differs (object or method) from the stored one.
    void SetOnValueChanged(const TDeviceClassEvent& Handler);
    const TDeviceModelEnvPtr& Env() const { return FEnv; }
    // Writes (commands, parameter writes) that have not returned yet; they may be waiting for the
    // panel while the main thread handles window messages.
    int WritesInProgress() const { return FWritesInProgress.load(); }

    // "LIST:NNN": the list name, a colon and the index counted from 1, right-aligned in three.
    static QString ComponentName(const QString& ListName, int ItemIndex);

    // --- the sharing server's request service ---------------------------------------------
    // Command groups whose commands a shared request may pass on (every COMMANDS child, when the
    // profile says so): their BASE texts and LENGTHs in document order.
    struct TCommandGroupAddress {
        QString Base;
        qint32 Length = 0;
    };
    std::vector<TCommandGroupAddress> CommandGroupAddresses() const;
    // Serves one request of a client connection from the values last read: reads it by the
    // EXCHANGE widths, answers a read from the entity lists, passes a command write on to the
    // panel and echoes it. Nothing is served without a transport or an exchange description.
    // Bounds, when given, bound the command's waits for the panel (TMBRWClass::WriteCommand).
    TShareOutcome ExternalRequestProcessing(IByteStream& Client, const TShareLimits& Limits,
                                            const TCommandBounds* Bounds = nullptr);
    // The reply to one parsed request (unframed); false when nothing is to be sent, with the reason
    // in Problem when it is worth a log line:
    // - a READ request: one block 01 03, length mod 256, data per entity list that covers
    //   [Address, Address + Count], with the bytes of each entity starting inside it; never a
    //   command, whatever its address;
    // - a WRITE request whose address is a command group's BASE (and, in RTU, whose CRC is right):
    //   the command BASE + Count in LENGTH digits is passed on to the panel and the request
    //   itself is the reply;
    // - anything else: nothing.
    bool HandleRequest(const TShareRequest& Request, QByteArray& Reply, QString& Problem,
                       const TCommandBounds* Bounds = nullptr);

private:
    void Build();
    // Counts one read of the pass in progress (Before: the transport's counts before it).
    void PassReadDone(const TMBRWClass& Transport, bool Read, int BaseAddr, int DataLength,
                      int AnsweredBefore, int FailedBefore);
    void EndPass(const TMBRWClass* Transport);
    void CheckDescription() const;
    bool ReplyFromLists(const TShareRequest& Request, QByteArray& Reply) const;
    bool PassCommandOn(const TShareRequest& Request, QByteArray& Reply, QString& Problem,
                       const TCommandBounds* Bounds);
    // A command text to the panel (WriteData), within Bounds when given.
    TWriteResult SendCommand(const QString& data, const TCommandBounds* Bounds);

    std::shared_ptr<pugi::xml_document> FDocument; // only when handed in
    pugi::xml_node FCfgNode;
    std::atomic<bool> FJustReaded{false};
    std::atomic<TPassFailure> FPassFailure{TPassFailure::None};
    QString FKey;
    std::unique_ptr<TMBEntities> FEntities;
    std::unique_ptr<TMBCommands> FCommands;
    // Held while a shared request looks for its group and while its command is passed on.
    mutable std::mutex FCommandGroupsLock;
    std::vector<std::unique_ptr<TMBCommands>> FCommandGroups;
    std::shared_ptr<const TDataLevelExchage> FDEx;
    mutable std::mutex FTransportLock;
    std::shared_ptr<TMBRWClass> FExTransp;
    TDeviceClassEvent FNotify;
    TDeviceModelEnvPtr FEnv;
    std::atomic<int> FWritesInProgress{0};
    mutable std::mutex FNameLock;
    QString FPanelName;
    // The read pass in progress (touched by the pass's thread only).
    struct TPassReads {
        int Answered = 0;
        int Failed = 0;
        int Address = 0;
        int Length = 0;
        QString Reason;
        bool GivenUp = false; // the panel does not answer: the rest of the pass is not sent
    };
    std::atomic<bool> FPassActive{false};
    TPassReads FPass;
    std::unique_ptr<TRateLimitedLog> FReadLog;
};

// Frees a device model on the main thread: at once when none of its writes is in progress, else
// from the event loop once they have all returned. An owner that is destroyed from inside a
// command's wait (a window closed meanwhile) frees its model this way, so that the command's
// callers never return into a freed model.
void FreeDeviceClass(std::unique_ptr<TDeviceClass> Device);
