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
    enum Kind { Read, Write } Type = Read;
    QByteArray Raw; // bytes as received (with the CRC in RTU)
    int Address = 0;
    int Count = 0;
};

class TPanelSimulator {
public:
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
    // While held, read answers wait (the client sees a panel that takes its time) until released.
    void HoldAnswers(bool Hold);

    // Memory
    void SetMemory(int Address, const QByteArray& Bytes);
    QByteArray Memory(int Address, int Count) const;
    // Lines "ADDRESS: HEX BYTES" (address decimal or hexadecimal after "$") written over the
    // memory; a text with a bad line changes nothing. False with a reason.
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
    int ReadCount() const;
    int ProbeCount() const { return FProbes.load(); }
    int ConnectionCount() const { return FConnections.load(); }
    // Number of reads that arrived and wait for their answer (HoldAnswers).
    int HeldReads() const { return FHeldReads.load(); }
    // Waits until Predicate holds, at most TimeoutMs; true when it did.
    bool WaitFor(const std::function<bool()>& Predicate, int TimeoutMs) const;
    // Called on the simulator's threads for every write, with the bytes as received.
    void SetOnWrite(std::function<void(const QByteArray&)> Handler);

    // The answer the simulator gives to a read of Count bytes at Address (without faults).
    QByteArray Answer(const QByteArray& Request, int Address, int Count) const;
    static quint16 Crc16(const QByteArray& Data);

private:
    bool OpenListener(quint16 Port);
    void CloseListener();
    void ReapWorkers(bool All);
    void AcceptLoop();
    void Serve(int Socket);
    // Length of a complete read request at the start of Buffer, 0 when it is not (yet) one.
    int CompleteReadLength(const QByteArray& Buffer) const;
    void Record(const TPanelSimRequest& Request);
    void SendAnswer(int Socket, QByteArray Answer, int Count);
    void WaitUntilClosed(int Socket);
    bool Stopping() const { return FStop.load(); }

    TPanelSimExchange FExchange;
    std::atomic<TPanelSimFault> FFault{TPanelSimFault::None};
    std::atomic<int> FSlowDelayMs{200};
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
