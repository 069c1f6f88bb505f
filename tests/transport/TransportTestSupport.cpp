/*
 * Test helpers for the transport tests: hex text to and from bytes, a byte stream and a transport
 * that answer from fields set by the test, a probe that replays a thread-safe list of results, a
 * profile with short waits, and scope guards that lower the open-file limit or use up every free
 * descriptor. Each fake records what it was asked (requests, answer sizes, waits, probe calls) so
 * tests can check the calls afterwards.
 */
#include "TransportTestSupport.h"

#include "uUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include "ProcessDescriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Spaces are dropped before decoding, so "01 03 0A" gives the three bytes 0x01, 0x03, 0x0A.
QByteArray Hex(const char* Text) {
    return QByteArray::fromHex(QByteArray(Text).replace(' ', ""));
}

QString HexText(const QByteArray& Bytes) {
    return QString::fromLatin1(Bytes.toHex(' ').toUpper());
}

// Hands out at most what is left of the script and reports a short read as failure. With 3 bytes
// left and Count 4, it appends 3, Consumed grows by 3 and the result is false.
bool TFakeStream::ReceiveExact(QByteArray& Into, int Count, int WaitMs) {
    Waits.append(WaitMs);
    const int available = static_cast<int>(FIncoming.size()) - Consumed;
    const int take = Count < available ? Count : available;
    Into.append(FIncoming.mid(Consumed, take));
    Consumed += take;
    return take == Count;
}

TFakeTransport::TFakeTransport(std::unique_ptr<TPanelFraming> Framing)
    : TFakeTransport(std::move(Framing), std::make_shared<TScriptedProbe>(QList<bool>{})) {}

TFakeTransport::TFakeTransport(std::unique_ptr<TPanelFraming> Framing, std::shared_ptr<TScriptedProbe> Probe)
    : TMBRWClass(QStringLiteral("fake"), QStringLiteral("0"), FastProfile(), nullptr, Probe),
      FFraming(std::move(Framing)), FProbeResult(std::move(Probe)) {}

TFakeTransport::~TFakeTransport() {
    // The watchdog thread is stopped and joined before the framing and the probe it may use are
    // destroyed.
    Terminate();
    WaitFor();
}

void TFakeTransport::StartProbing(bool Reached) {
    FProbeResult->Append({Reached});
    Start();
    // Returns only once the first probe result has changed the state from csUnknown.
    WaitUntil([&] { return InternalConnectionState() != csUnknown; });
}

bool TFakeTransport::ReadData(QByteArray& Data, int AnswerSize) {
    // Requests and sizes are recorded even when the exchange then fails.
    Requests.append(Data);
    AnswerSizes.append(AnswerSize);
    if (!Succeed)
        return false;
    Data = Answer;
    return true;
}

TWriteResult TFakeTransport::WriteData(QByteArray& Data) {
    Requests.append(Data);
    if (!Succeed)
        return TWriteResult::SendFailed;
    Data.clear();
    return TWriteResult::Sent;
}

bool TScriptedProbe::Probe(const QString&, const QString&, int, const std::atomic<bool>&) {
    std::lock_guard<std::mutex> lock(FLock);
    // Calls are counted even when the list is empty, which always answers false.
    const int i = FCalls++;
    if (FResults.isEmpty())
        return false;
    return i < FResults.size() ? FResults[i] : FResults.last();
}

void TScriptedProbe::Append(const QList<bool>& More) {
    std::lock_guard<std::mutex> lock(FLock);
    FResults.append(More);
}

int TScriptedProbe::Calls() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
}

TTransportProfile FastProfile() {
    TTransportProfile p;
    p.ProbeConnectTimeoutMs = 300;
    p.ProbeIntervalMs = 5;
    p.ConnectTimeoutMs = 1000;
    p.RtuFirstByteWaitMs = 2000;
    p.RtuNextByteWaitMs = 2000;
    p.OwnFramingByteWaitMs = 2000;
    p.PauseAfterExchangeMs = 0;
    return p;
}

pugi::xml_node ParseElement(pugi::xml_document& Doc, const char* Xml) {
    Doc.load_string(Xml, pugi::parse_default | pugi::parse_ws_pcdata);
    return Doc.document_element();
}

QString TransportData(const QString& Name) {
    return QStringLiteral(TAVO_TEST_DATA_DIR "/transport/") + Name;
}

TOpenFileLimit::TOpenFileLimit(long Limit) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // FSaved stays -1 when the limit cannot be read, so the destructor restores nothing.
    FSaved = static_cast<long>(limit.rlim_cur);
    limit.rlim_cur = static_cast<rlim_t>(Limit);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

TOpenFileLimit::~TOpenFileLimit() {
    rlimit limit{};
    if (FSaved < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = static_cast<rlim_t>(FSaved);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// FLimit is built first and lowers the limit to one past the highest open descriptor. The loop
// then opens until open fails, which takes every free descriptor below it.
TNoDescriptorsLeft::TNoDescriptorsLeft() : FLimit(HighestOpenDescriptor() + 1) {
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        FTaken.append(fd);
    }
}

TNoDescriptorsLeft::~TNoDescriptorsLeft() {
    for (int fd : FTaken)
        ::close(fd);
}
