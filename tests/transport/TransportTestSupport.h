#pragma once

#include "TestWait.h"
// Helpers of the transport tests: bytes from hex text, a fake byte stream, a transport with canned
// answers, scripted probes, short time-outs and bounded waits that keep the event loop running.

#include "IByteStream.h"
#include "IConnectionProbe.h"
#include "TMBRWClass.h"
#include "TPanelFraming.h"
#include "TTransportProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include <pugixml.hpp>

class TScriptedProbe;

// "01 03 0A" -> bytes.
QByteArray Hex(const char* Text);
QString HexText(const QByteArray& Bytes);

// A stream that serves scripted bytes and records what is sent and how much is asked for.
class TFakeStream : public IByteStream {
public:
    explicit TFakeStream(QByteArray Incoming = {}) : FIncoming(std::move(Incoming)) {}
    bool SendAll(const QByteArray& Data) override {
        Sent += Data;
        return SendOk;
    }
    bool ReceiveExact(QByteArray& Into, int Count, int WaitMs) override;

    QByteArray Sent;
    bool SendOk = true;
    int Consumed = 0; // bytes handed out
    QList<int> Waits; // the wait of every receive call
private:
    QByteArray FIncoming;
};

// A transport whose exchanges are answered from a script; no thread, no socket.
class TFakeTransport : public TMBRWClass {
public:
    explicit TFakeTransport(std::unique_ptr<TPanelFraming> Framing);
    // Starts the watchdog with a probe that always gives Reached; waits for its first result.
    void StartProbing(bool Reached);
    bool ReadData(QByteArray& Data, int AnswerSize) override;
    TWriteResult WriteData(QByteArray& Data) override;
    const TPanelFraming& Framing() const override { return *FFraming; }

    QByteArray Answer; // handed back by ReadData
    bool Succeed = true;
    QList<QByteArray> Requests;
    QList<int> AnswerSizes;

    ~TFakeTransport() override;

private:
    TFakeTransport(std::unique_ptr<TPanelFraming> Framing, std::shared_ptr<TScriptedProbe> Probe);
    std::unique_ptr<TPanelFraming> FFraming;
    std::shared_ptr<TScriptedProbe> FProbeResult;
};

// Probe results from a list; after its end the last result repeats.
class TScriptedProbe : public IConnectionProbe {
public:
    explicit TScriptedProbe(QList<bool> Results) : FResults(std::move(Results)) {}
    bool Probe(const QString&, const QString&, int, const std::atomic<bool>&) override;
    void Append(const QList<bool>& More);
    int Calls() const;

private:
    mutable std::mutex FLock;
    QList<bool> FResults;
    int FCalls = 0;
};

// Short pauses, and waits for an answer short enough that tests of failures end soon, yet long
// enough for a panel that answers on a busy machine: a simulator thread may not run for some
// hundred milliseconds there.
TTransportProfile FastProfile();

// Absolute path of a fixture under tests/data/transport.
QString TransportData(const QString& Name);

// The first element of a parsed XML text (the document is kept by the caller).
pugi::xml_node ParseElement(pugi::xml_document& Doc, const char* Xml);

// The process's soft limit of open files at Limit while this lives (given back at its end).
class TOpenFileLimit {
public:
    explicit TOpenFileLimit(long Limit);
    ~TOpenFileLimit();
    TOpenFileLimit(const TOpenFileLimit&) = delete;
    TOpenFileLimit& operator=(const TOpenFileLimit&) = delete;

private:
    long FSaved = -1;
};

// No descriptor left to this process while this lives: its soft limit of open files lowered to
// its highest descriptor and every free one below taken; all given back at its end. For a moment
// in which no other thread of the process opens or closes anything (the sanitizers' own checks
// need a descriptor now and then).
class TNoDescriptorsLeft {
public:
    TNoDescriptorsLeft();
    ~TNoDescriptorsLeft();
    TNoDescriptorsLeft(const TNoDescriptorsLeft&) = delete;
    TNoDescriptorsLeft& operator=(const TNoDescriptorsLeft&) = delete;

private:
    TOpenFileLimit FLimit;
    QList<int> FTaken;
};
