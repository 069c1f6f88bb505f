/*
 * Parses an XML exchange description into a TPanelSimExchange and simulates a panel over TCP on
 * 127.0.0.1. AcceptLoop runs on its own thread, owns the listener and starts one worker thread per
 * accepted connection, up to a limit. Each worker (Serve) takes one request: a complete read is
 * answered from the byte memory, shaped by the current fault; any other bytes, taken once the
 * client closes or goes idle, are recorded as a write and may also be stored in memory. Memory,
 * the request list, the hold flag and the handlers are guarded by FLock, and changes are signalled
 * on FChanged, which WaitFor and held reads wait on. Start must come before any connection is
 * served, and Stop (also run by the destructor) joins every thread.
 */
#include "TPanelSimulator.h"
#include "XmlElements.h"

#include <QFile>
#include <QStringList>

#include <pugixml.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Each poll in a worker lasts at most this long, so Stopping() and the time limits are checked at
// least every 20 ms.
constexpr int PollStepMs = 20;
constexpr int IdleLimitMs = 10000;       // a connection that sends nothing for this long is closed
constexpr int ConnectionLimitMs = 30000; // longest a client may take to send its request
constexpr int HoldLimitMs = 60000;       // longest wait for a client to close after a fault
constexpr int SendLimitMs = 5000;        // longest wait for a client to take an answer
// Memory starts as this many zero bytes; SetMemory grows it on demand up to MemoryLimit.
constexpr int InitialMemorySize = 0x10000;
constexpr int MaxFieldDigits = 8; // address and count fields carry 32-bit numbers
// A READ DATAOFFSET larger than the biggest allowed read is rejected by FromDescriptionText.
constexpr int MaxDataOffset = TPanelSimulator::MaxReadCount;

// Numbers as descriptions write them: decimal, or hexadecimal after "$", "x" or "0x". Nothing
// wider than 32 bits.
bool parseNumber(QString Text, qint64& Value) {
    // The sign is stripped before the prefix is read, and the magnitude is checked before the sign
    // is applied: "$1F" gives 31, "-0x10" gives -16, and a lone "x" fails because the empty rest
    // does not convert.
    Text = Text.trimmed();
    bool neg = false;
    if (Text.startsWith(u'-') || Text.startsWith(u'+')) {
        neg = Text.startsWith(u'-');
        Text.remove(0, 1);
    }
    bool ok = false;
    qint64 v = 0;
    if (Text.startsWith(u'$') || Text.startsWith(u'x', Qt::CaseInsensitive))
        v = Text.mid(1).toLongLong(&ok, 16);
    else if (Text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = Text.mid(2).toLongLong(&ok, 16);
    else
        v = Text.toLongLong(&ok, 10);
    // v < 0 catches a second sign: "--5" leaves "-5" after the first strip, which converts to -5
    // and is rejected.
    if (!ok || v < 0 || v > 0xFFFFFFFFll)
        return false;
    Value = neg ? -v : v;
    return true;
}

// For example 255 gives "$FF"; upper-casing runs after formatting, and the "$" is unaffected.
QString hexAddress(qint64 Address) {
    return QStringLiteral("$%1").arg(Address, 0, 16).toUpper();
}

// Every "$" is removed, then the text is read two hex digits at a time. An odd length leaves a
// one-digit last chunk that becomes its own byte ("ABC" gives AB 0C). Empty text gives no bytes
// and succeeds.
bool hexBytes(QString Text, QByteArray& Bytes) {
    Text.remove(u'$');
    Bytes.clear();
    for (qsizetype i = 0; i < Text.size(); i += 2) {
        bool ok = false;
        const int v = Text.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return false;
        Bytes.append(static_cast<char>(v));
    }
    return true;
}

// The attribute gives a digit count from 1 to 8, which is turned into a byte count rounded up: 1
// digit gives 1 byte, 3 or 4 digits give 2, 8 give 4. A missing attribute reads as empty, fails to
// parse and sets the error.
bool widthAttr(const pugi::xml_node& Node, const char* Element, const char* Name, int& Bytes,
               QString* Error) {
    qint64 digits = 0;
    if (!parseNumber(QString::fromUtf8(Node.attribute(Name).value()), digits) || digits < 1 ||
        digits > MaxFieldDigits) {
        if (Error)
            *Error = QStringLiteral("EXCHANGE %1 %2 must be a fixed number of digits from 1 to %3")
                         .arg(QString::fromLatin1(Element), QString::fromLatin1(Name))
                         .arg(MaxFieldDigits);
        return false;
    }
    Bytes = static_cast<int>((digits + 1) / 2);
    return true;
}

// Reads Count bytes from From, most significant first, and stops at the end of Bytes, so a short
// buffer contributes fewer bytes. Bytes 12 34 with Count 2 give 0x1234. A 4-byte value above
// 0x7FFFFFFF comes back negative through the int cast.
int bigEndian(const QByteArray& Bytes, int From, int Count) {
    quint32 v = 0;
    for (int i = 0; i < Count && From + i < Bytes.size(); ++i)
        v = (v << 8) | static_cast<unsigned char>(Bytes[From + i]);
    return static_cast<int>(v);
}

} // namespace

// Error is set only when the caller passes one; the whole file is parsed by FromDescriptionText.
bool TPanelSimExchange::FromDescriptionFile(const QString& Path, TPanelSimExchange& Exchange,
                                            QString* Error) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = QStringLiteral("cannot read %1").arg(Path);
        return false;
    }
    return FromDescriptionText(file.readAll(), Exchange, Error);
}

// Exchange is assigned only at the very end, so on any failure the caller's object keeps its old
// contents.
bool TPanelSimExchange::FromDescriptionText(const QByteArray& Xml, TPanelSimExchange& Exchange,
                                            QString* Error) {
    pugi::xml_document doc;
    if (!doc.load_buffer(Xml.constData(), static_cast<size_t>(Xml.size()))) {
        if (Error)
            *Error = QStringLiteral("the description is not well-formed XML");
        return false;
    }
    const pugi::xml_node ex = TavoXml::FirstElementChild(doc.document_element(), "EXCHANGE");
    if (!ex) {
        if (Error)
            *Error = QStringLiteral("the description has no EXCHANGE element");
        return false;
    }
    // TYPE is compared after upper-casing, so "rtu" is accepted too; RTU enables the trailing
    // two-byte CRC on requests and answers.
    const QString type = QString::fromUtf8(ex.attribute("TYPE").value()).toUpper();
    if (type != QLatin1String("RTU") && type != QLatin1String("TAVOCFG")) {
        if (Error)
            *Error = QStringLiteral("EXCHANGE TYPE must be RTU or TAVOCFG");
        return false;
    }
    TPanelSimExchange e;
    e.Rtu = type == QLatin1String("RTU");
    const pugi::xml_node read = TavoXml::FirstElementChild(ex, "READ");
    const pugi::xml_node write = TavoXml::FirstElementChild(ex, "WRITE");
    for (const char* element : {"READ", "WRITE"}) {
        if (!TavoXml::FirstElementChild(ex, element)) {
            if (Error)
                *Error = QStringLiteral("EXCHANGE has no %1 element").arg(QString::fromLatin1(element));
            return false;
        }
    }
    // The READ prefix must not be empty because CompleteReadLength recognises reads by it; an
    // empty WRITE prefix is accepted.
    if (!hexBytes(QString::fromUtf8(read.text().get()), e.ReadPrefix) ||
        !hexBytes(QString::fromUtf8(write.text().get()), e.WritePrefix) || e.ReadPrefix.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("EXCHANGE READ and WRITE must be hexadecimal prefixes");
        return false;
    }
    // Each width check writes its own message, naming the element and attribute that failed.
    if (!widthAttr(read, "READ", "ADDRLEN", e.ReadAddrBytes, Error) ||
        !widthAttr(read, "READ", "COUNTLEN", e.ReadCountBytes, Error) ||
        !widthAttr(write, "WRITE", "ADDRLEN", e.WriteAddrBytes, Error) ||
        !widthAttr(write, "WRITE", "COUNTLEN", e.WriteCountBytes, Error))
        return false;
    e.ReadDataOffset = 0;
    qint64 offset = 0;
    // Without the attribute, offset stays 0.
    if (read.attribute("DATAOFFSET") &&
        (!parseNumber(QString::fromUtf8(read.attribute("DATAOFFSET").value()), offset) || offset < 0 ||
         offset > MaxDataOffset)) {
        if (Error)
            *Error =
                QStringLiteral("EXCHANGE READ DATAOFFSET must be a number from 0 to %1").arg(MaxDataOffset);
        return false;
    }
    e.ReadDataOffset = static_cast<int>(offset);
    Exchange = e;
    return true;
}

// Names match case-insensitively; an unknown name returns false and leaves Fault unchanged.
bool ParsePanelSimFault(const QString& Text, TPanelSimFault& Fault) {
    static const struct {
        const char* Name;
        TPanelSimFault Fault;
    } names[] = {{"none", TPanelSimFault::None},
                 {"wrong-first-byte", TPanelSimFault::WrongFirstByte},
                 {"bad-crc", TPanelSimFault::BadCrc},
                 {"short", TPanelSimFault::ShortAnswer},
                 {"short-data", TPanelSimFault::ShortData},
                 {"silence", TPanelSimFault::Silence},
                 {"slow", TPanelSimFault::Slow},
                 {"refuse", TPanelSimFault::Refuse}};
    for (const auto& n : names) {
        if (Text.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
            Fault = n.Fault;
            return true;
        }
    }
    return false;
}

// Gives the same names ParsePanelSimFault accepts, and an empty string for a value outside the
// enum.
QString PanelSimFaultName(TPanelSimFault Fault) {
    switch (Fault) {
    case TPanelSimFault::None:
        return QStringLiteral("none");
    case TPanelSimFault::WrongFirstByte:
        return QStringLiteral("wrong-first-byte");
    case TPanelSimFault::BadCrc:
        return QStringLiteral("bad-crc");
    case TPanelSimFault::ShortAnswer:
        return QStringLiteral("short");
    case TPanelSimFault::ShortData:
        return QStringLiteral("short-data");
    case TPanelSimFault::Silence:
        return QStringLiteral("silence");
    case TPanelSimFault::Slow:
        return QStringLiteral("slow");
    case TPanelSimFault::Refuse:
        return QStringLiteral("refuse");
    }
    return {};
}

// The simulator does not listen until Start is called.
TPanelSimulator::TPanelSimulator(const TPanelSimExchange& Exchange)
    : FExchange(Exchange), FMemory(InitialMemorySize, '\0') {}

// Stopping here joins the accept and worker threads before the members they use are destroyed.
TPanelSimulator::~TPanelSimulator() {
    Stop();
}

// The low byte of the result goes first on the wire, as Answer and CrcMatches both expect.
quint16 TPanelSimulator::Crc16(const QByteArray& Data) {
    // Table-free, byte-wise form of CRC-16/MODBUS.
    quint16 crc = 0xFFFF;
    for (char c : Data) {
        crc ^= static_cast<unsigned char>(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

// Port 0 lets the system choose; getsockname reads the real port back into FPort, and AcceptLoop
// reopens on FPort after a Refuse, so the port stays the same. SO_REUSEADDR allows that rebind
// while earlier connections on the port linger in TIME_WAIT.
bool TPanelSimulator::OpenListener(quint16 Port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return false;
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, SOMAXCONN) != 0) {
        ::close(s);
        return false;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FListener = s;
    FListening = true;
    return true;
}

// FListening drops to false even when the listener was already closed; SetFault waits on this
// flag.
void TPanelSimulator::CloseListener() {
    if (FListener >= 0) {
        ::close(FListener);
        FListener = -1;
    }
    FListening = false;
}

// A second Start while the accept thread runs returns false. The wake pipe is created before the
// listener, and both are undone if the listener cannot open.
bool TPanelSimulator::Start(quint16 Port) {
    if (FAcceptThread.joinable())
        return false;
    if (::pipe2(FWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (!OpenListener(Port)) {
        ::close(FWakePipe[0]);
        ::close(FWakePipe[1]);
        FWakePipe[0] = FWakePipe[1] = -1;
        return false;
    }
    // A simulator started with Refuse has a port number but no listener; AcceptLoop opens one on
    // FPort once the fault changes.
    if (FFault.load() == TPanelSimFault::Refuse)
        CloseListener();
    FStop = false;
    FAcceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// Taking and releasing FLock after setting FStop means a waiter that checked its predicate under
// the lock is either already waiting or will see the flag, so the notify cannot be missed. The
// pipe byte ends the accept loop's poll at once rather than after up to 200 ms. Workers are joined
// only after the accept thread, which is the other user of FWorkers.
void TPanelSimulator::Stop() {
    if (!FAcceptThread.joinable())
        return;
    FStop = true;
    { std::lock_guard<std::mutex> lock(FLock); }
    FChanged.notify_all();
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(FWakePipe[1], &c, 1);
    FAcceptThread.join();
    ReapWorkers(true);
    CloseListener();
    ::close(FWakePipe[0]);
    ::close(FWakePipe[1]);
    FWakePipe[0] = FWakePipe[1] = -1;
}

// When running, the pipe byte wakes AcceptLoop so it closes or reopens the listener, and this call
// waits up to 5000 ms for that. The new fault governs every answer sent after it is stored.
void TPanelSimulator::SetFault(TPanelSimFault Fault) {
    FFault = Fault;
    if (!FAcceptThread.joinable())
        return;
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(FWakePipe[1], &c, 1);
    // Refusing takes effect before this returns, and so does listening again.
    const bool listen = Fault != TPanelSimFault::Refuse;
    WaitFor([this, listen] { return FListening.load() == listen; }, 5000);
}

// Clearing Hold releases every read held in Serve, because the notify wakes their waits.
void TPanelSimulator::HoldAnswers(bool Hold) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHold = Hold;
    }
    FChanged.notify_all();
}

// Joins workers whose Done flag is set, or all of them when All is set. It runs only on the accept
// thread or in Stop after that thread is joined, so FWorkers is never used by two threads at once.
void TPanelSimulator::ReapWorkers(bool All) {
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (All || it->Done->load()) {
            it->Thread.join();
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void TPanelSimulator::AcceptLoop() {
    while (!Stopping()) {
        // Each turn first brings the listener in line with the fault, then notifies so SetFault's
        // WaitFor sees the new FListening, then joins finished workers.
        const bool refuse = FFault.load() == TPanelSimFault::Refuse;
        if (refuse && FListener >= 0)
            CloseListener();
        else if (!refuse && FListener < 0)
            OpenListener(FPort);
        FChanged.notify_all();
        ReapWorkers(false);

        // With no listener only the wake pipe is polled, which the count of 1 selects.
        pollfd fds[2] = {{FWakePipe[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        const int rc = ::poll(fds, FListener >= 0 ? 2 : 1, 200);
        if (rc <= 0)
            continue;
        // The pipe is drained fully so leftover bytes do not keep waking poll.
        if (fds[0].revents & POLLIN) {
            char buffer[16];
            while (::read(FWakePipe[0], buffer, sizeof(buffer)) > 0) {
            }
        }
        if (FListener >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            // FConnections counts every accepted connection, including those rejected below.
            ++FConnections;
            // A connection its client has seen closed has ended its worker (see below): it does
            // not count against the limit.
            ReapWorkers(false);
            // With a limit of 2 and two workers still running, a third connection is closed at
            // once and counted in FRejected.
            if (static_cast<int>(FWorkers.size()) >= FConnectionLimit.load()) {
                // One thread per connection, and no more of them than the limit.
                ++FRejected;
                ::close(client);
                FChanged.notify_all();
                continue;
            }
            // The flag is shared between the worker and its list entry, so it stays alive for
            // both, whichever finishes first.
            auto done = std::make_shared<std::atomic<bool>>(false);
            FWorkers.push_back({std::thread([this, client, done] {
                                    Serve(client);
                                    // Done before the close: a client that has seen its
                                    // connection end never finds its slot still taken.
                                    *done = true;
                                    ::close(client);
                                }),
                                done});
        }
    }
}

// A read is complete at prefix + address bytes + count bytes, plus 2 CRC bytes for RTU: with a
// 2-byte prefix, 2-byte address and 2-byte count that is 8 bytes. A buffer not starting with the
// whole prefix gives 0, so such bytes are kept until the connection ends and are then handled as a
// write.
int TPanelSimulator::CompleteReadLength(const QByteArray& Buffer) const {
    if (!Buffer.startsWith(FExchange.ReadPrefix))
        return 0;
    const int length = static_cast<int>(FExchange.ReadPrefix.size()) + FExchange.ReadAddrBytes +
                       FExchange.ReadCountBytes + (FExchange.Rtu ? 2 : 0);
    return Buffer.size() >= length ? length : 0;
}

// RTU answers are 01, the request's second byte (03 when the request is shorter), the data length
// in its low eight bits, the data, then the CRC low byte first: a 4-byte read gives 9 bytes. Other
// answers copy the first ReadDataOffset request bytes, padded with zeros when the request is
// shorter, before the data.
QByteArray TPanelSimulator::Answer(const QByteArray& Request, int Address, int Count) const {
    const QByteArray data = Memory(Address, Count);
    QByteArray answer;
    if (FExchange.Rtu) {
        answer.append('\x01');
        answer.append(Request.size() > 1 ? Request[1] : '\x03');
        answer.append(static_cast<char>(data.size() & 0xFF));
        answer.append(data);
        const quint16 crc = Crc16(answer);
        answer.append(static_cast<char>(crc & 0xFF));
        answer.append(static_cast<char>(crc >> 8));
    } else {
        QByteArray header = Request.left(FExchange.ReadDataOffset);
        header.append(QByteArray(FExchange.ReadDataOffset - header.size(), '\0'));
        answer = header + data;
    }
    return answer;
}

// One request per connection: a complete read is answered and ends the worker. Otherwise bytes
// collect until the client closes, 10 s pass without a byte or 30 s pass in all, and what arrived
// is then handled as a write, or counted as a probe when nothing came.
void TPanelSimulator::Serve(int Socket) {
    QByteArray buffer;
    const auto since = Clock::now();
    auto lastByte = since;
    bool closed = false;
    while (!Stopping()) {
        pollfd p{Socket, POLLIN, 0};
        const int rc = ::poll(&p, 1, PollStepMs);
        if (rc > 0) {
            char chunk[4096];
            const ssize_t n = ::recv(Socket, chunk, sizeof(chunk), 0);
            // The socket is nonblocking, so recv can still report no data after poll; the loop
            // simply polls again.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0) {
                closed = true;
                break;
            }
            buffer.append(chunk, n);
            lastByte = Clock::now();
            // An oversized buffer is recorded as ignored with just its first 64 bytes, and the
            // connection closes without an answer.
            if (buffer.size() > MaxRequestBytes) {
                Ignore(buffer.left(64), QStringLiteral("request longer than %1 bytes").arg(MaxRequestBytes));
                return;
            }
            const int length = CompleteReadLength(buffer);
            if (length > 0) {
                const QByteArray request = buffer.left(length);
                if (FExchange.Rtu && !CrcMatches(request)) {
                    Ignore(request, QStringLiteral("bad CRC"));
                    return;
                }
                const int p0 = static_cast<int>(FExchange.ReadPrefix.size());
                TPanelSimRequest r;
                r.Type = TPanelSimRequest::Read;
                r.Raw = request;
                r.Address = bigEndian(request, p0, FExchange.ReadAddrBytes);
                r.Count = bigEndian(request, p0 + FExchange.ReadAddrBytes, FExchange.ReadCountBytes);
                // Read through quint32, a 4-byte field above 0x7FFFFFFF counts as large rather
                // than negative: a count of FFFFFFFF becomes 4294967295, exceeds MaxReadCount and
                // is ignored.
                const qint64 address = static_cast<quint32>(r.Address);
                const qint64 count = static_cast<quint32>(r.Count);
                if (count > MaxReadCount || address + count > MemoryLimit) {
                    Ignore(request,
                           QStringLiteral(
                               "read of %1 bytes at %2 beyond the memory (%3 bytes, at most %4 a read)")
                               .arg(count)
                               .arg(hexAddress(address))
                               .arg(MemoryLimit)
                               .arg(MaxReadCount),
                           r.Address, r.Count);
                    return;
                }
                // The read is recorded before any hold, so a test can see it while the answer is
                // held.
                Record(r);
                // FHeldReads lets a test wait until reads are parked; the wait ends when the hold
                // is lifted or the simulator stops.
                if (FHold.load()) {
                    ++FHeldReads;
                    FChanged.notify_all();
                    std::unique_lock<std::mutex> lock(FLock);
                    FChanged.wait(lock, [this] { return !FHold.load() || Stopping(); });
                    --FHeldReads;
                }
                SendAnswer(Socket, Answer(request, r.Address, r.Count), r.Count);
                return;
            }
        } else if (rc < 0 && errno != EINTR) {
            closed = true;
            break;
        }
        const auto now = Clock::now();
        if (now - lastByte > std::chrono::milliseconds(IdleLimitMs) ||
            now - since > std::chrono::milliseconds(ConnectionLimitMs))
            break;
    }
    // On stop with nothing received from a client that has not closed, nothing is recorded.
    if (Stopping() && !closed && buffer.isEmpty())
        return;
    // A connection that closed or timed out without a byte, such as a plain port check, is only
    // counted.
    if (buffer.isEmpty()) {
        ++FProbes;
        FChanged.notify_all();
        return;
    }
    // For RTU the CRC covers the whole buffer, so a write must end with a valid CRC.
    if (FExchange.Rtu && !CrcMatches(buffer)) {
        Ignore(buffer, QStringLiteral("bad CRC"));
        return;
    }
    TPanelSimRequest w;
    w.Type = TPanelSimRequest::Write;
    w.Raw = buffer;
    // A parameter write (prefix, address, count, that many bytes) also lands in the memory.
    const int p0 = static_cast<int>(FExchange.WritePrefix.size());
    // For RTU the last two CRC bytes are left out of the body.
    const QByteArray body = FExchange.Rtu ? buffer.left(buffer.size() - 2) : buffer;
    if (body.startsWith(FExchange.WritePrefix) &&
        body.size() >= p0 + FExchange.WriteAddrBytes + FExchange.WriteCountBytes) {
        w.Address = bigEndian(body, p0, FExchange.WriteAddrBytes);
        w.Count = bigEndian(body, p0 + FExchange.WriteAddrBytes, FExchange.WriteCountBytes);
        const int dataAt = p0 + FExchange.WriteAddrBytes + FExchange.WriteCountBytes;
        // Memory is written only when the data after the header is exactly Count bytes and Count
        // is positive; with a 1-byte prefix, 2-byte address and 1-byte count of 3, the body must
        // be 7 bytes. A write that does not fit this form is still recorded, memory unchanged; one
        // that fits but lies outside memory is recorded as ignored instead.
        if (body.size() - dataAt == w.Count && w.Count > 0 && !SetMemory(w.Address, body.mid(dataAt))) {
            Ignore(buffer,
                   QStringLiteral("write of %1 bytes at %2 beyond the memory (%3 bytes)")
                       .arg(w.Count)
                       .arg(hexAddress(static_cast<quint32>(w.Address)))
                       .arg(MemoryLimit),
                   w.Address, w.Count);
            return;
        }
    }
    Record(w);
}

// Frames shorter than 3 bytes never match; the stored CRC is checked low byte first.
bool TPanelSimulator::CrcMatches(const QByteArray& Frame) {
    if (Frame.size() < 3)
        return false;
    const quint16 crc = Crc16(Frame.left(Frame.size() - 2));
    return static_cast<quint8>(Frame[Frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<quint8>(Frame[Frame.size() - 1]) == (crc >> 8);
}

void TPanelSimulator::Ignore(const QByteArray& Raw, const QString& Reason, int Address, int Count) {
    TPanelSimRequest r;
    r.Type = TPanelSimRequest::Ignored;
    r.Raw = Raw;
    r.Address = Address;
    r.Count = Count;
    r.Reason = Reason;
    Record(r);
}

// Partial sends continue from where they stopped; on a full buffer it waits up to 20 ms for room.
// It gives up on stop or after 5000 ms in all, and MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE.
bool TPanelSimulator::SendBytes(int Socket, const char* Data, qsizetype Size) {
    const auto until = Clock::now() + std::chrono::milliseconds(SendLimitMs);
    while (Size > 0) {
        if (Stopping() || Clock::now() > until)
            return false;
        const ssize_t n = ::send(Socket, Data, static_cast<size_t>(Size), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{Socket, POLLOUT, 0};
            ::poll(&p, 1, PollStepMs);
            continue;
        }
        if (n <= 0)
            return false;
        Data += n;
        Size -= n;
    }
    return true;
}

// Sleeps up to Ms, but wakes early when a notify finds the simulator stopping.
void TPanelSimulator::Nap(int Ms) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return Stopping(); });
}

// Keeps the connection open for up to 60 s, discarding anything received, until the client closes
// or errors or the simulator stops, so a faulty answer is not followed by the server's own close.
void TPanelSimulator::WaitUntilClosed(int Socket) {
    const auto until = Clock::now() + std::chrono::milliseconds(HoldLimitMs);
    while (!Stopping() && Clock::now() < until) {
        pollfd p{Socket, POLLIN, 0};
        const int rc = ::poll(&p, 1, PollStepMs);
        if (rc > 0) {
            char chunk[256];
            const ssize_t n = ::recv(Socket, chunk, sizeof(chunk), 0);
            if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
                return;
        }
    }
}

// Refuse answers normally because it acts on the listener. WrongFirstByte sets the first byte to
// 02; BadCrc flips bits of the last byte only for RTU, so other answers go out intact. Silence
// sends nothing, and Slow sends one byte at a time with a nap of FSlowDelayMs between.
void TPanelSimulator::SendAnswer(int Socket, QByteArray Answer, int Count) {
    switch (FFault.load()) {
    case TPanelSimFault::None:
    case TPanelSimFault::Refuse:
        SendBytes(Socket, Answer.constData(), Answer.size());
        break;
    case TPanelSimFault::WrongFirstByte:
        if (!Answer.isEmpty()) // an answer of no bytes has no first byte to spoil
            Answer[0] = '\x02';
        SendBytes(Socket, Answer.constData(), Answer.size());
        WaitUntilClosed(Socket);
        break;
    case TPanelSimFault::BadCrc:
        if (FExchange.Rtu)
            Answer[Answer.size() - 1] = static_cast<char>(Answer[Answer.size() - 1] ^ 0x5A);
        SendBytes(Socket, Answer.constData(), Answer.size());
        break;
    case TPanelSimFault::ShortData:
        // For RTU this sends a frame that is valid but one byte short: a 4-byte read goes out with
        // count byte 3, three data bytes and a fresh CRC. Otherwise it falls through to
        // ShortAnswer, which drops the last byte.
        if (FExchange.Rtu && Count > 0) {
            // left(3) is the address, function and count bytes; mid(3, Count - 1) keeps all data
            // bytes but the last.
            QByteArray shorter = Answer.left(3) + Answer.mid(3, Count - 1);
            shorter[2] = static_cast<char>((Count - 1) & 0xFF);
            const quint16 crc = Crc16(shorter);
            shorter.append(static_cast<char>(crc & 0xFF));
            shorter.append(static_cast<char>(crc >> 8));
            SendBytes(Socket, shorter.constData(), shorter.size());
            break;
        }
        [[fallthrough]];
    case TPanelSimFault::ShortAnswer:
        if (!Answer.isEmpty())
            SendBytes(Socket, Answer.constData(), Answer.size() - 1);
        WaitUntilClosed(Socket);
        break;
    case TPanelSimFault::Silence:
        WaitUntilClosed(Socket);
        break;
    case TPanelSimFault::Slow:
        for (qsizetype i = 0; i < Answer.size() && !Stopping(); ++i) {
            if (!SendBytes(Socket, Answer.constData() + i, 1))
                break;
            Nap(FSlowDelayMs.load());
        }
        break;
    }
}

// The handler is copied under FLock and called after it is released, on the worker thread, so a
// handler can call getters such as Requests() without deadlocking on the non-recursive mutex.
void TPanelSimulator::Record(const TPanelSimRequest& Request) {
    std::function<void(const QByteArray&)> onWrite;
    std::function<void(const TPanelSimRequest&)> onIgnored;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.append(Request);
        if (Request.Type == TPanelSimRequest::Write)
            onWrite = FOnWrite;
        else if (Request.Type == TPanelSimRequest::Ignored)
            onIgnored = FOnIgnored;
    }
    FChanged.notify_all();
    if (onWrite)
        onWrite(Request.Raw);
    if (onIgnored)
        onIgnored(Request);
}

// Rejects a negative address or an end beyond MemoryLimit, and grows memory with zeros up to the
// end: 4 bytes at 0x10000 grow a 0x10000-byte memory to 0x10004.
bool TPanelSimulator::SetMemory(int Address, const QByteArray& Bytes) {
    const qint64 end = static_cast<qint64>(Address) + Bytes.size();
    if (Address < 0 || end > MemoryLimit)
        return false;
    std::lock_guard<std::mutex> lock(FLock);
    if (FMemory.size() < end)
        FMemory.append(QByteArray(end - FMemory.size(), '\0'));
    FMemory.replace(Address, Bytes.size(), Bytes);
    return true;
}

// Addresses that are negative or past the current memory read as zero; a negative Count gives an
// empty result.
QByteArray TPanelSimulator::Memory(int Address, int Count) const {
    QByteArray out(Count < 0 ? 0 : Count, '\0');
    std::lock_guard<std::mutex> lock(FLock);
    for (int i = 0; i < out.size(); ++i) {
        const qint64 a = static_cast<qint64>(Address) + i;
        if (a >= 0 && a < FMemory.size())
            out[i] = FMemory[a];
    }
    return out;
}

namespace {
// The size is checked before reading, so an oversized file is never loaded into memory.
bool readMemoryFile(const QString& Path, qint64 Largest, QString& Text, QString* Error) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (Error)
            *Error = QStringLiteral("cannot read %1").arg(Path);
        return false;
    }
    if (file.size() > Largest) {
        if (Error)
            *Error =
                QStringLiteral("%1 is larger than a memory file can be (%2 bytes)").arg(Path).arg(Largest);
        return false;
    }
    Text = QString::fromUtf8(file.readAll());
    return true;
}
} // namespace

// Three characters a byte fill the whole memory; a longer file is no memory file.
bool TPanelSimulator::LoadMemoryFile(const QString& Path, QString* Error) {
    QString text;
    // The limit passed is four bytes of file per byte of memory.
    return readMemoryFile(Path, 4ll * MemoryLimit, text, Error) && LoadMemoryText(text, Error);
}

// Lines read "ADDRESS: HH HH ..."; blank lines and lines starting with # are skipped, and each
// byte must be exactly two hex digits. "$100: 01 FF" gives 01 FF at 256, and a line with no bytes
// after the colon is accepted. Error line numbers count from 1 and include skipped lines.
bool TPanelSimulator::ParseMemoryText(const QString& Text, QList<QPair<int, QByteArray>>& Lines,
                                      QString* Error) {
    Lines.clear();
    const QStringList lines = Text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype colon = line.indexOf(u':');
        qint64 address = 0;
        // colon > 0 requires an address before the colon; a negative address is rejected here.
        bool ok = colon > 0 && parseNumber(line.left(colon), address) && address >= 0;
        QByteArray bytes;
        if (ok) {
            const QStringList pairs = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
            for (const QString& pair : pairs) {
                bool pairOk = false;
                const int v = pair.toInt(&pairOk, 16);
                if (!pairOk || pair.size() != 2) {
                    ok = false;
                    break;
                }
                bytes.append(static_cast<char>(v));
            }
        }
        if (!ok) {
            if (Error)
                *Error = QStringLiteral("memory line %1 is not \"ADDRESS: HEX BYTES\" (addresses of 32 bits "
                                        "at most)")
                             .arg(i + 1);
            return false;
        }
        // Two bytes at MemoryLimit - 1 are rejected because their end passes MemoryLimit.
        if (address + bytes.size() > MemoryLimit) {
            if (Error)
                *Error = QStringLiteral("memory line %1: %2 bytes at %3 lie beyond the simulated memory "
                                        "(addresses $0 to %4)")
                             .arg(i + 1)
                             .arg(bytes.size())
                             .arg(hexAddress(address), hexAddress(MemoryLimit - 1));
            return false;
        }
        Lines.append({static_cast<int>(address), bytes});
    }
    return true;
}

bool TPanelSimulator::LoadMemoryText(const QString& Text, QString* Error) {
    // Every line is checked before any is written: a bad line changes nothing.
    QList<QPair<int, QByteArray>> lines;
    if (!ParseMemoryText(Text, lines, Error))
        return false;
    // Lines are applied in order, so a later line overwrites bytes an earlier one set; bytes no
    // line names keep their values.
    for (const auto& [address, bytes] : lines)
        SetMemory(address, bytes);
    return true;
}

// A fresh zeroed memory is built from the lines without the lock and swapped in at once under it,
// so readers never see a half-replaced memory; every byte the text does not name becomes zero.
bool TPanelSimulator::ReplaceMemory(const QString& Text, QString* Error) {
    QList<QPair<int, QByteArray>> lines;
    if (!ParseMemoryText(Text, lines, Error))
        return false;
    QByteArray memory(InitialMemorySize, '\0');
    for (const auto& [address, bytes] : lines) {
        if (memory.size() < address + bytes.size())
            memory.append(QByteArray(address + bytes.size() - memory.size(), '\0'));
        memory.replace(address, bytes.size(), bytes);
    }
    std::lock_guard<std::mutex> lock(FLock);
    FMemory = std::move(memory);
    return true;
}

bool TPanelSimulator::ReplaceMemoryFromFile(const QString& Path, QString* Error) {
    QString text;
    return readMemoryFile(Path, 4ll * MemoryLimit, text, Error) && ReplaceMemory(text, Error);
}

// A copy of every recorded request, in the order recorded.
QList<TPanelSimRequest> TPanelSimulator::Requests() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

QList<QByteArray> TPanelSimulator::Writes() const {
    QList<QByteArray> writes;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        if (r.Type == TPanelSimRequest::Write)
            writes.append(r.Raw);
    return writes;
}

QList<TPanelSimRequest> TPanelSimulator::Ignored() const {
    QList<TPanelSimRequest> ignored;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        if (r.Type == TPanelSimRequest::Ignored)
            ignored.append(r);
    return ignored;
}

int TPanelSimulator::ReadCount() const {
    int reads = 0;
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& r : FRequests)
        if (r.Type == TPanelSimRequest::Read)
            ++reads;
    return reads;
}

// The predicate runs without FLock, so it may call the locking getters; between checks this waits
// up to 10 ms for a notify, so changes that send none are still seen soon. With a timeout of 0 the
// predicate is checked once.
bool TPanelSimulator::WaitFor(const std::function<bool()>& Predicate, int TimeoutMs) const {
    const auto until = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Predicate()) {
        if (Clock::now() >= until)
            return false;
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// Record reads the handler under the same lock, so each record uses whichever handler is set at
// that moment.
void TPanelSimulator::SetOnWrite(std::function<void(const QByteArray&)> Handler) {
    std::lock_guard<std::mutex> lock(FLock);
    FOnWrite = std::move(Handler);
}

void TPanelSimulator::SetOnIgnored(std::function<void(const TPanelSimRequest&)> Handler) {
    std::lock_guard<std::mutex> lock(FLock);
    FOnIgnored = std::move(Handler);
}
