#pragma once
// A simulated panel on 127.0.0.1 for tests and by hand: serves reads from a byte memory in the
// framing a device description's EXCHANGE names ("RTU" with CRC-16/MODBUS, or the panel's own
// "TAVOCFG"), records every connection, read and write, and misbehaves on purpose when told to.
// It shares no code with the device model's framing, so that it can catch the model's faults.
//
// One request per connection, as the panels take them: a connection that closes without sending
// anything is a probe; a request that starts with the READ prefix and is complete gets its answer;
// anything else is recorded as a write when the client closes (a parameter write whose length
// fits is also stored into the memory).
//
// Nothing a client sends can knock it over: RTU requests with a wrong CRC are ignored (recorded as
// such, never answered or stored), a request longer than MaxRequestBytes ends its connection,
// reads and writes beyond the memory are ignored with the reason, at most ConnectionLimit()
// connections are served at once (further ones are closed at once), and every wait ends when the
// simulator is stopped.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The request framing the simulator expects, read from a description's EXCHANGE element.
struct TPanelSimExchange {
    bool Rtu = true;
    QByteArray ReadPrefix;
    int ReadAddrBytes = 2;
    int ReadCountBytes = 2;
    int ReadDataOffset = 3;
    QByteArray WritePrefix;
    int WriteAddrBytes = 2;
    int WriteCountBytes = 2;

    // Reads the EXCHANGE element of a description file. False with a reason in Error.
    static bool FromDescriptionFile(const QString& Path, TPanelSimExchange& Exchange, QString* Error);
    static bool FromDescriptionText(const QByteArray& Xml, TPanelSimExchange& Exchange, QString* Error);
};

enum class TPanelSimFault {
    None,
    WrongFirstByte, // answers start with 02 in place of 01
    BadCrc,         // RTU answers carry a wrong CRC
    ShortAnswer,    // the last answer byte is never sent (the connection stays open)
    ShortData,      // RTU: a valid answer with one data byte fewer than asked for
    Silence,        // requests are read, nothing is answered
    Slow,           // answer bytes drip one by one (SlowByteDelayMs apart)
    Refuse,         // connections are refused (nothing listens)
};

// "none", "wrong-first-byte", "bad-crc", "short", "short-data", "silence", "slow", "refuse".
bool ParsePanelSimFault(const QString& Text, TPanelSimFault& Fault);
QString PanelSimFaultName(TPanelSimFault Fault);

struct TPanelSimRequest {
    enum Kind { Read, Write, Ignored } Type = Read;
    QByteArray Raw; // bytes as received (with the CRC in RTU)
    int Address = 0;
    int Count = 0;
    QString Reason; // Ignored: why ("bad CRC", ...)
};

class TPanelSimulator {
public:
    // The simulated memory: addresses 0 to MemoryLimit - 1 (allocated as far as written).
    static constexpr int MemoryLimit = 1 << 24;
    // Most bytes one read request may ask for.
    static constexpr int MaxReadCount = 1 << 16;
    // Longest request a connection may send.
    static constexpr int MaxRequestBytes = MaxReadCount + 64;

    explicit TPanelSimulator(const TPanelSimExchange& Exchange);
    ~TPanelSimulator();
    TPanelSimulator(const TPanelSimulator&) = delete;
    TPanelSimulator& operator=(const TPanelSimulator&) = delete;

    // Listens on 127.0.0.1:Port (0 picks a free port). False when the port cannot be bound.
    bool Start(quint16 Port = 0);
    void Stop();
    quint16 Port() const { return FPort; }

    void SetFault(TPanelSimFault Fault);
    TPanelSimFault Fault() const { return FFault.load(); }
    void SetSlowByteDelayMs(int Ms) { FSlowDelayMs = Ms; }
    // Most connections served at once (default 64); further ones are closed at once.
    void SetConnectionLimit(int Limit) { FConnectionLimit = Limit < 1 ? 1 : Limit; }
    int ConnectionLimit() const { return FConnectionLimit.load(); }
    // Connections closed at once because the limit was reached.
    int RejectedConnections() const { return FRejected.load(); }
    // While held, read answers wait (the client sees a panel that takes its time) until released.
    void HoldAnswers(bool Hold);

    // Memory. SetMemory refuses (false) bytes that do not lie within 0..MemoryLimit - 1.
    bool SetMemory(int Address, const QByteArray& Bytes);
    // Bytes outside the memory read as 0.
    QByteArray Memory(int Address, int Count) const;
    // Lines "ADDRESS: HEX BYTES" (address decimal or hexadecimal after "$") written over the
    // memory. False with a reason, also for an address or a run of bytes beyond the memory; a text
    // with a bad line changes nothing.
    bool LoadMemoryFile(const QString& Path, QString* Error);
    bool LoadMemoryText(const QString& Text, QString* Error);
    // The memory made anew from such lines (zero bytes elsewhere) and swapped in at once, so a
    // read never sees half of it; what was written since is dropped. False (nothing changed)
    // with a reason.
    bool ReplaceMemory(const QString& Text, QString* Error);
    bool ReplaceMemoryFromFile(const QString& Path, QString* Error);
    static bool ParseMemoryText(const QString& Text, QList<QPair<int, QByteArray>>& Lines, QString* Error);

    // What was received
    QList<TPanelSimRequest> Requests() const;
    QList<QByteArray> Writes() const;
    // Requests that were ignored (bad CRC, too long, beyond the memory).
    QList<TPanelSimRequest> Ignored() const;
    int ReadCount() const;
    int ProbeCount() const { return FProbes.load(); }
    int ConnectionCount() const { return FConnections.load(); }
    // Number of reads that arrived and wait for their answer (HoldAnswers).
    int HeldReads() const { return FHeldReads.load(); }
    // Waits until Predicate holds, at most TimeoutMs; true when it did.
    bool WaitFor(const std::function<bool()>& Predicate, int TimeoutMs) const;
    // Called on the simulator's threads for every write, with the bytes as received.
    void SetOnWrite(std::function<void(const QByteArray&)> Handler);
    // Called on the simulator's threads for every ignored request.
    void SetOnIgnored(std::function<void(const TPanelSimRequest&)> Handler);

    // The answer the simulator gives to a read of Count bytes at Address (without faults).
    QByteArray Answer(const QByteArray& Request, int Address, int Count) const;
    static quint16 Crc16(const QByteArray& Data);
    // Whether the last two bytes of Frame are the CRC of the bytes before them (low byte first).
    static bool CrcMatches(const QByteArray& Frame);

private:
    bool OpenListener(quint16 Port);
    void CloseListener();
    void ReapWorkers(bool All);
    void AcceptLoop();
    void Serve(int Socket);
    // Length of a complete read request at the start of Buffer, 0 when it is not (yet) one.
    int CompleteReadLength(const QByteArray& Buffer) const;
    void Record(const TPanelSimRequest& Request);
    void Ignore(const QByteArray& Raw, const QString& Reason, int Address = 0, int Count = 0);
    void SendAnswer(int Socket, QByteArray Answer, int Count);
    bool SendBytes(int Socket, const char* Data, qsizetype Size);
    void WaitUntilClosed(int Socket);
    // Sleeps Ms, or less when the simulator is stopped meanwhile.
    void Nap(int Ms);
    bool Stopping() const { return FStop.load(); }

    TPanelSimExchange FExchange;
    std::atomic<TPanelSimFault> FFault{TPanelSimFault::None};
    std::atomic<int> FSlowDelayMs{200};
    std::atomic<int> FConnectionLimit{64};
    std::atomic<int> FRejected{0};
    std::atomic<bool> FHold{false};
    std::atomic<int> FHeldReads{0};
    std::atomic<bool> FStop{false};
    std::atomic<int> FProbes{0};
    std::atomic<int> FConnections{0};
    quint16 FPort = 0;

    mutable std::mutex FLock; // memory, records, handler, listener
    mutable std::condition_variable FChanged;
    QByteArray FMemory;
    QList<TPanelSimRequest> FRequests;
    std::function<void(const QByteArray&)> FOnWrite;
    std::function<void(const TPanelSimRequest&)> FOnIgnored;
    int FListener = -1;
    int FWakePipe[2] = {-1, -1};
    std::thread FAcceptThread;
    std::atomic<bool> FListening{false};
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TWorker> FWorkers; // touched by the accept thread, and by Stop after it ended
};
