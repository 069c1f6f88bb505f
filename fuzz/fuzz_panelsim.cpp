// The panel simulator's request parsing, over a real loopback connection as the device model's
// transports talk to it: one connection per input, the input's bytes sent, the sending side
// closed. The first byte chooses the panel's framing (RTU, the own framing, or one with a
// one-byte address and a four-byte count); the rest is the request. Rules:
// - every connection ends with exactly one record (a read, a write or an ignored request), or
//   with a probe when nothing was sent; the simulator answers and closes within bounded time;
// - a read is recorded only for bytes that start with the READ prefix, its address and count are
//   the big-endian fields after it, and the client receives exactly the simulator's answer for
//   them; an ignored request gets no answer;
// - a write is recorded with the bytes as sent;
// - the memory changes only where a recorded write names, and there it holds the write's data.

#include "FuzzSupport.h"

#include "TPanelSimulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

TPanelSimExchange exchanges[3];
constexpr int WaitMs = 5000; // far beyond what one loopback exchange takes

const char* const WideCountPanel = R"(<P><EXCHANGE TYPE="TAVOCFG">
  <READ DATAOFFSET="1" ADDRLEN="2" COUNTLEN="8">$52</READ>
  <WRITE ADDRLEN="2" COUNTLEN="8">$57</WRITE></EXCHANGE></P>)";

// Sends Request to 127.0.0.1:Port, closes the sending side and reads until the simulator closes.
QByteArray exchange(quint16 Port, const QByteArray& Request) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(s >= 0, QStringLiteral("no socket"));
    // libFuzzer's time-out alarm may interrupt the connect; the connection then completes on
    // its own and is waited for.
    int error = 0;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        error = errno;
        if (error == EINTR) {
            pollfd p{s, POLLOUT, 0};
            while (::poll(&p, 1, WaitMs) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof(error);
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error == 0 && !(p.revents & POLLOUT))
                error = ETIMEDOUT;
        }
    }
    FUZZ_CHECK(error == 0, QStringLiteral("the simulator refused a connection: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(error))));
    qsizetype sent = 0;
    while (sent < Request.size()) {
        const ssize_t n =
            ::send(s, Request.constData() + sent, static_cast<size_t>(Request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the simulator may close early (an answered read, a request too long)
        sent += n;
    }
    ::shutdown(s, SHUT_WR);
    QByteArray answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        FUZZ_CHECK(left > 0, QStringLiteral("the simulator kept the connection open for %1 ms").arg(WaitMs));
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(s, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(chunk, n);
    }
    ::close(s);
    return answer;
}

// The address and count fields as the simulator keeps them: the low 32 bits, signed.
qint64 bigEndian(const QByteArray& Bytes, int From, int Count) {
    return static_cast<qint32>(TavoFuzz::BigEndian(Bytes, From, Count));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv);
    QString error;
    const bool ok =
        TPanelSimExchange::FromDescriptionText(
            TavoFuzz::ReadFixture(QStringLiteral("transport/panel_rtu.xml")), exchanges[0], &error) &&
        TPanelSimExchange::FromDescriptionText(
            TavoFuzz::ReadFixture(QStringLiteral("transport/panel_tavo.xml")), exchanges[1], &error) &&
        TPanelSimExchange::FromDescriptionText(WideCountPanel, exchanges[2], &error);
    FUZZ_CHECK(ok, QStringLiteral("panel framing not read: %1").arg(error));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1)
        return 0;
    const TPanelSimExchange& ex = exchanges[Data[0] % 3];
    const QByteArray request(reinterpret_cast<const char*>(Data) + 1, static_cast<qsizetype>(Size) - 1);

    TPanelSimulator sim(ex);
    FUZZ_CHECK(sim.Start(0), QStringLiteral("the simulator did not start"));
    const QByteArray memoryBefore = sim.Memory(0, 0x10000);
    const QByteArray answer = exchange(sim.Port(), request);
    FUZZ_CHECK(sim.WaitFor([&] { return !sim.Requests().isEmpty() || sim.ProbeCount() > 0; }, WaitMs),
               QStringLiteral("the connection left no record"));
    sim.Stop();

    const QList<TPanelSimRequest> records = sim.Requests();
    if (request.isEmpty()) {
        FUZZ_CHECK(records.isEmpty() && sim.ProbeCount() == 1,
                   QStringLiteral("an empty connection is not one probe"));
        return 0;
    }
    FUZZ_CHECK(
        records.size() == 1 && sim.ProbeCount() == 0,
        QStringLiteral("%1 records and %2 probes for one request").arg(records.size()).arg(sim.ProbeCount()));
    const TPanelSimRequest& r = records.first();
    const QString shown = TavoFuzz::Shown(request.toHex(' '));
    QByteArray memoryAfter = sim.Memory(0, 0x10000);
    switch (r.Type) {
    case TPanelSimRequest::Read: {
        const int p0 = static_cast<int>(ex.ReadPrefix.size());
        FUZZ_CHECK(request.startsWith(ex.ReadPrefix) && request.startsWith(r.Raw) &&
                       r.Raw.size() >= p0 + ex.ReadAddrBytes + ex.ReadCountBytes,
                   QStringLiteral("a read recorded for %1").arg(shown));
        FUZZ_CHECK(r.Address == bigEndian(r.Raw, p0, ex.ReadAddrBytes) &&
                       r.Count == bigEndian(r.Raw, p0 + ex.ReadAddrBytes, ex.ReadCountBytes),
                   QStringLiteral("read of %1 at %2 recorded for %3").arg(r.Count).arg(r.Address).arg(shown));
        FUZZ_CHECK(answer == sim.Answer(r.Raw, r.Address, r.Count),
                   QStringLiteral("a read of %1 bytes at %2 answered with %3 bytes")
                       .arg(r.Count)
                       .arg(r.Address)
                       .arg(answer.size()));
        FUZZ_CHECK(memoryAfter == memoryBefore, QStringLiteral("a read changed the memory: %1").arg(shown));
        break;
    }
    case TPanelSimRequest::Write: {
        FUZZ_CHECK(r.Raw == request, QStringLiteral("a write recorded as other bytes than %1").arg(shown));
        FUZZ_CHECK(answer.isEmpty(), QStringLiteral("a write was answered: %1").arg(shown));
        // Only a parameter write lands: prefix, address, count, then exactly that many bytes.
        const int p0 = static_cast<int>(ex.WritePrefix.size());
        const int dataAt = p0 + ex.WriteAddrBytes + ex.WriteCountBytes;
        const QByteArray body = ex.Rtu ? request.left(request.size() - 2) : request;
        const bool parameterWrite =
            body.startsWith(ex.WritePrefix) && body.size() >= dataAt &&
            body.size() - dataAt == bigEndian(body, p0 + ex.WriteAddrBytes, ex.WriteCountBytes) &&
            body.size() > dataAt;
        if (parameterWrite) {
            const qint64 address = bigEndian(body, p0, ex.WriteAddrBytes);
            const QByteArray data = body.mid(dataAt);
            FUZZ_CHECK(r.Address == address && r.Count == data.size(),
                       QStringLiteral("a write of %1 bytes at %2 recorded as %3 at %4: %5")
                           .arg(data.size())
                           .arg(address)
                           .arg(r.Count)
                           .arg(r.Address)
                           .arg(shown));
            FUZZ_CHECK(address < 0 || sim.Memory(r.Address, r.Count) == data,
                       QStringLiteral("a write of %1 bytes at %2 was not stored: %3")
                           .arg(r.Count)
                           .arg(r.Address)
                           .arg(shown));
            const qint64 end = qMin<qint64>(address + data.size(), memoryAfter.size());
            for (qint64 i = qMax<qint64>(address, 0); i < end; ++i)
                memoryAfter[i] = memoryBefore[i];
        }
        FUZZ_CHECK(memoryAfter == memoryBefore,
                   QStringLiteral("a write changed memory it does not name: %1").arg(shown));
        break;
    }
    default:
        // Ignored: bad CRC, too long, beyond the memory. No answer, no memory changed.
        FUZZ_CHECK(answer.isEmpty(), QStringLiteral("an ignored request was answered: %1").arg(shown));
        FUZZ_CHECK(memoryAfter == memoryBefore,
                   QStringLiteral("an ignored request changed the memory: %1").arg(shown));
        break;
    }
    return 0;
}
