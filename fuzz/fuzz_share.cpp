// The sharing server's request reading and service: the bytes a workstation (or anyone) sends to
// a share port, served by a panel's device model as the server builds it, against a fixture
// panel whose values were read. The first input byte chooses the panel's framing (RTU, the own
// framing, the own framing with a one-byte address and a four-byte count, the own framing with a
// four-byte count and a command group of an odd number of digits); the rest is what the client
// sends. Whatever the model passes on to the panel is recorded. Rules:
// - no more than the request bound is read from the client;
// - a request that begins with the READ prefix never reaches the panel;
// - at most one command reaches the panel, and only for a complete request that begins with the
//   WRITE prefix, is intact (RTU: its CRC is right) and whose address is a command group's BASE;
//   what goes out is the WRITE prefix, that BASE and the request's value in the group's LENGTH
//   digits (so the bytes of the request itself when the fields are as wide as BASE and LENGTH),
//   and the client gets its own request back;
// - a command whose value does not fit its group's LENGTH, or whose group's BASE and LENGTH make
//   an odd number of digits, never reaches the panel, and every other such command does;
// - a request that is neither gets no reply; an RTU reply always carries a right CRC.

#include "FuzzSupport.h"

#include "IByteStream.h"
#include "IConnectionProbe.h"
#include "ModbusCrc.h"
#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TShareRequest.h"

#include <QList>

#include <optional>

#include <memory>

namespace {

QByteArray descriptions[4];

// The client's side of the connection.
class TClient : public IByteStream {
public:
    explicit TClient(QByteArray Bytes) : FBytes(std::move(Bytes)) {}
    bool SendAll(const QByteArray& Data) override {
        Sent += Data;
        return true;
    }
    bool ReceiveExact(QByteArray& Into, int Count, int) override {
        FUZZ_CHECK(Count >= 0, QStringLiteral("a receive of %1 bytes").arg(Count));
        const qsizetype take = qMin<qsizetype>(Count, FBytes.size() - Consumed);
        Into.append(FBytes.mid(Consumed, take));
        Consumed += take;
        return take == Count;
    }
    QByteArray Sent;
    qsizetype Consumed = 0;

private:
    QByteArray FBytes;
};

class TAlwaysReached : public IConnectionProbe {
public:
    bool Probe(const QString&, const QString&, int, const std::atomic<bool>&) override { return true; }
};

// The panel: records what the model passes on to it; reads are not asked for while serving.
class TPanel : public TMBRWClass {
public:
    explicit TPanel(std::unique_ptr<TPanelFraming> Framing)
        : TMBRWClass(QStringLiteral("fuzz"), QStringLiteral("0"), TTransportProfile::Server(), nullptr,
                     std::make_shared<TAlwaysReached>()),
          FFraming(std::move(Framing)) {}
    ~TPanel() override {
        Terminate();
        WaitFor();
    }
    bool ReadData(QByteArray&, int) override {
        FUZZ_CHECK(false, QStringLiteral("a shared request read from the panel"));
        return false;
    }
    TWriteResult WriteData(QByteArray& Data) override {
        Forwarded.append(Data);
        Data.clear();
        return TWriteResult::Sent;
    }
    const TPanelFraming& Framing() const override { return *FFraming; }
    QList<QByteArray> Forwarded;

private:
    std::unique_ptr<TPanelFraming> FFraming;
};

// The fixture panel with another EXCHANGE element.
QByteArray withExchange(const QByteArray& Description, const QByteArray& Exchange) {
    const qsizetype from = Description.indexOf("<EXCHANGE");
    const qsizetype to = Description.indexOf("</EXCHANGE>") + qsizetype(sizeof("</EXCHANGE>") - 1);
    FUZZ_CHECK(from >= 0 && to > from, QStringLiteral("the fixture has no EXCHANGE element"));
    return Description.left(from) + Exchange + Description.mid(to);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv, TavoFuzz::TAppKind::Core, QStringLiteral("TAVOSRV"));
    const QByteArray share = TavoFuzz::ReadFixture(QStringLiteral("server/share_rtu.xml"));
    descriptions[0] = share;
    descriptions[1] = withExchange(share, R"(<EXCHANGE TYPE="TAVOCFG">
    <READ DATAOFFSET="2" ADDRLEN="4" COUNTLEN="4">$5244</READ>
    <WRITE ADDRLEN="4" COUNTLEN="4">$5744</WRITE></EXCHANGE>)");
    descriptions[2] = withExchange(share, R"(<EXCHANGE TYPE="TAVOCFG">
    <READ DATAOFFSET="0" ADDRLEN="2" COUNTLEN="8">52</READ>
    <WRITE ADDRLEN="2" COUNTLEN="8">57</WRITE></EXCHANGE>)");
    descriptions[3] = withExchange(share, R"(<EXCHANGE TYPE="TAVOCFG">
    <READ DATAOFFSET="0" ADDRLEN="4" COUNTLEN="8">52</READ>
    <WRITE ADDRLEN="4" COUNTLEN="8">57</WRITE></EXCHANGE>)");
    const QByteArray zones = R"(BASE="0600" LENGTH="2")";
    FUZZ_CHECK(descriptions[3].contains(zones), QStringLiteral("the fixture has no ZONES group"));
    descriptions[3].replace(zones, R"(BASE="0600" LENGTH="3")");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1)
        return 0;
    const QByteArray request(reinterpret_cast<const char*>(Data) + 1, static_cast<qsizetype>(Size) - 1);

    TDeviceClass device(QStringLiteral("K"), ParseDeviceDescription(descriptions[Data[0] % 4]),
                        MakeDeviceModelEnv(TDeviceModelProfile::Server()));
    const TDataLevelExchage* dex = device.DataExchange();
    auto panel = std::make_shared<TPanel>(CreatePanelFraming(dex->ExType()));
    FUZZ_CHECK(panel->TestConnection() == csConnected, QStringLiteral("the panel is not connected"));
    device.SetExTransp(panel);
    // Values as a read pass leaves them: every entity's bytes from a pattern.
    for (int l = 0; l < device.Entities()->Count(); ++l) {
        TMBEntityList* list = device.Entities()->GetItem(l);
        for (int e = 0; e < list->Count(); ++e) {
            QByteArray bytes;
            for (int i = 0; i < 8; ++i)
                bytes.append(static_cast<char>(l * 64 + e * 8 + i));
            TByteStream packet(bytes);
            list->GetItem(e)->GetDataFromPacket(packet);
        }
    }

    const TShareLimits limits;
    TClient client(request);
    const TShareOutcome outcome = device.ExternalRequestProcessing(client, limits);
    const QString shown = TavoFuzz::Shown(request.left(64).toHex(' '));

    FUZZ_CHECK(client.Consumed <= limits.MaxRequestBytes,
               QStringLiteral("%1 bytes read from the client").arg(client.Consumed));
    FUZZ_CHECK(outcome.Arrived == !request.isEmpty(),
               QStringLiteral("arrival misreported for %1").arg(shown));
    const QByteArray& read = dex->ReadPrefix();
    const QByteArray& write = dex->WritePrefix();
    const bool isRead = dex->ReadPrefixValid() && request.startsWith(read);
    if (isRead)
        FUZZ_CHECK(panel->Forwarded.isEmpty(),
                   QStringLiteral("a read request reached the panel: %1").arg(shown));
    FUZZ_CHECK(panel->Forwarded.size() <= 1,
               QStringLiteral("%1 commands passed on for %2").arg(panel->Forwarded.size()).arg(shown));

    // A complete WRITE with a right CRC to a group's BASE, read independently of the service:
    // the value it names and the command that carries it unaltered, when one can.
    const int addrBytes = dex->WriteAddrLen() / 2;
    const int countBytes = dex->WriteCntLen() / 2;
    const int trailer = panel->Framing().AnswerTrailerSize();
    const qsizetype total = write.size() + addrBytes + countBytes + trailer;
    const bool command = !isRead && dex->WritePrefixValid() && request.startsWith(write) &&
                         request.size() >= total && (trailer == 0 || CheckModbusCrc(request.left(total)));
    const QByteArray whole = request.left(total);
    std::optional<QByteArray> expected; // the bytes the panel must get; none: nothing
    bool named = false;
    if (command) {
        const quint32 address = TavoFuzz::BigEndian(whole, write.size(), addrBytes);
        const quint32 value = TavoFuzz::BigEndian(whole, write.size() + addrBytes, countBytes);
        for (const TDeviceClass::TCommandGroupAddress& group : device.CommandGroupAddresses()) {
            QByteArray baseBytes;
            try {
                baseBytes = HexTextToBytes(group.Base);
            } catch (const std::exception&) {
                continue;
            }
            if (baseBytes.isEmpty() ||
                TavoFuzz::BigEndian(baseBytes, 0, static_cast<int>(baseBytes.size())) != address)
                continue;
            named = true; // the first group of that BASE decides
            const QString digits = QString::number(value, 16).toUpper();
            const QString base = QString(group.Base).remove(u'$');
            if ((value == 0 || digits.size() <= group.Length) && (base.size() + group.Length) % 2 == 0) {
                const QString text =
                    base + (value == 0 ? QString(group.Length, u'0')
                                       : QString(group.Length - digits.size(), u'0') + digits);
                expected = write + QByteArray::fromHex(text.toLatin1());
                // Fields as wide as BASE and LENGTH: the panel gets the request itself.
                if (base.size() == addrBytes * 2 && group.Length == countBytes * 2)
                    FUZZ_CHECK(*expected == whole.left(whole.size() - trailer),
                               QStringLiteral("a command that differs from the request %1").arg(shown));
            }
            break;
        }
    }
    if (expected) {
        FUZZ_CHECK(panel->Forwarded.size() == 1 && panel->Forwarded.first() == *expected,
                   QStringLiteral("%1 passed on for %2 instead of %3")
                       .arg(TavoFuzz::Shown(panel->Forwarded.join(' ').toHex(' ')), shown,
                            TavoFuzz::Shown(expected->toHex(' '))));
        FUZZ_CHECK(client.Sent == whole, QStringLiteral("a command was echoed as %1 for %2")
                                             .arg(TavoFuzz::Shown(client.Sent.toHex(' ')), shown));
        FUZZ_CHECK(outcome.Replied, QStringLiteral("an echoed command is not counted as replied"));
    } else {
        FUZZ_CHECK(panel->Forwarded.isEmpty(),
                   QStringLiteral("%1 passed on for %2, %3")
                       .arg(TavoFuzz::Shown(panel->Forwarded.join(' ').toHex(' ')), shown,
                            QString::fromLatin1(!command ? "which is no complete, intact WRITE"
                                                : !named ? "which names no command group's BASE"
                                                         : "whose value its group cannot carry")));
    }
    if (panel->Forwarded.isEmpty() && !isRead)
        FUZZ_CHECK(client.Sent.isEmpty(),
                   QStringLiteral("a reply to %1, which is no read and passed nothing on").arg(shown));
    if (!client.Sent.isEmpty() && panel->Framing().AnswerTrailerSize() > 0)
        FUZZ_CHECK(
            CheckModbusCrc(client.Sent),
            QStringLiteral("a reply with a wrong CRC: %1").arg(TavoFuzz::Shown(client.Sent.toHex(' '))));
    device.SetExTransp(nullptr);
    TavoFuzz::ResetProgramFolder();
    return 0;
}
