// Panel answers, in both framings, as a read pass of a panel's device model takes them over a
// byte stream: the framing receives each answer, the request framing cuts the data out of it and
// the entities take their bytes. The first input byte chooses the panel (bit 0: RTU or the own
// framing); the rest is everything the panel sends, answer after answer. Rules:
// - RTU: the first byte must be 01, then the count byte N decides: exactly 5 + N bytes are read,
//   never more; the answer is accepted only whole with a matching CRC, and handed back as sent;
//   a wrong first byte ends the read after that byte;
// - own framing: exactly the answer size the request framing asked for is read, never more, and
//   the answer is accepted only when all of it arrived;
// - every request asks for the bytes its entities need, and the answer size it waits for is that
//   count plus DATAOFFSET;
// - an exchange succeeds when its answer is accepted and holds all the data asked for (an RTU
//   answer's CRC never counts as data);
// - a list's read fails when any of its exchanges failed (its other exchanges are still made)
//   and a pass stops at the first list that failed: so a pass succeeds exactly when every
//   exchange did;
// - an entity covered by a successful exchange holds what its slice of the answer's data gives when
//   fed to the same entity of a twin model directly; any other entity keeps the bytes it had.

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

#include <QList>

#include <memory>

namespace {

QByteArray descriptions[2];

// Everything the panel sends, handed out as the framing asks for it.
class TPanelBytes : public IByteStream {
public:
    explicit TPanelBytes(QByteArray Bytes) : FBytes(std::move(Bytes)) {}
    bool SendAll(const QByteArray&) override { return true; }
    bool ReceiveExact(QByteArray& Into, int Count, int) override {
        FUZZ_CHECK(Count >= 0, QStringLiteral("a receive of %1 bytes").arg(Count));
        const qsizetype take = qMin<qsizetype>(Count, FBytes.size() - FPos);
        Into.append(FBytes.mid(FPos, take));
        FPos += take;
        return take == Count;
    }
    qsizetype Position() const { return FPos; }
    QByteArray Rest() const { return FBytes.mid(FPos); }

private:
    QByteArray FBytes;
    qsizetype FPos = 0;
};

class TAlwaysReached : public IConnectionProbe {
public:
    bool Probe(const QString&, const QString&, int, const std::atomic<bool>&) override { return true; }
};

struct TExchange {
    QByteArray Request;
    int AnswerSize = 0;
    TAnswerResult Result = TAnswerResult::Incomplete;
    QByteArray Answer;
    bool Succeeded = false; // accepted, with all the data asked for
};

// Answers one request after another from the panel's bytes; checks each answer's framing.
class TStreamTransport : public TMBRWClass {
public:
    TStreamTransport(std::unique_ptr<TPanelFraming> Framing, QByteArray Bytes)
        : TMBRWClass(QStringLiteral("fuzz"), QStringLiteral("0"), TTransportProfile(), nullptr,
                     std::make_shared<TAlwaysReached>()),
          FFraming(std::move(Framing)), FStream(std::move(Bytes)) {}
    ~TStreamTransport() override {
        Terminate();
        WaitFor();
    }

    bool ReadData(QByteArray& Data, int AnswerSize) override {
        TExchange exchange;
        exchange.Request = Data;
        exchange.AnswerSize = AnswerSize;
        const QByteArray coming = FStream.Rest();
        const qsizetype from = FStream.Position();
        exchange.Result = FFraming->ReceiveAnswer(FStream, AnswerSize, TFramingWaits(), exchange.Answer);
        const qsizetype read = FStream.Position() - from;
        FUZZ_CHECK(exchange.Answer == coming.left(read),
                   QStringLiteral("the answer is not the %1 bytes received").arg(read));
        checkFraming(coming, AnswerSize, exchange.Result, read);
        Exchanges.append(exchange);
        Data = exchange.Answer;
        return exchange.Result == TAnswerResult::Accepted;
    }
    TWriteResult WriteData(QByteArray&) override {
        FUZZ_CHECK(false, QStringLiteral("a read pass wrote to the panel"));
        return TWriteResult::SendFailed;
    }
    const TPanelFraming& Framing() const override { return *FFraming; }

    QList<TExchange> Exchanges;

private:
    void checkFraming(const QByteArray& Coming, int AnswerSize, TAnswerResult Result, qsizetype Read) const {
        const QString seen = TavoFuzz::Shown(Coming.left(Read + 2).toHex(' '));
        if (FFraming->Name() == QLatin1String("RTU")) {
            if (Coming.isEmpty()) {
                FUZZ_CHECK(Result == TAnswerResult::Incomplete && Read == 0,
                           QStringLiteral("RTU: no bytes, yet %1 read").arg(Read));
                return;
            }
            if (static_cast<uchar>(Coming[0]) != 0x01) {
                FUZZ_CHECK(Result == TAnswerResult::Refused && Read == 1,
                           QStringLiteral("RTU: a wrong first byte read %1 bytes: %2").arg(Read).arg(seen));
                return;
            }
            const qsizetype whole = Coming.size() >= 3 ? 5 + static_cast<uchar>(Coming[2]) : 5;
            if (Coming.size() < whole) {
                FUZZ_CHECK(Result == TAnswerResult::Incomplete && Read == Coming.size(),
                           QStringLiteral("RTU: %1 of %2 bytes read as complete: %3")
                               .arg(Read)
                               .arg(whole)
                               .arg(seen));
                return;
            }
            FUZZ_CHECK(
                Read == whole,
                QStringLiteral("RTU: %1 bytes read for an answer of %2: %3").arg(Read).arg(whole).arg(seen));
            const bool crc = CheckModbusCrc(Coming.left(whole));
            FUZZ_CHECK((Result == TAnswerResult::Accepted) == crc,
                       QStringLiteral("RTU: answer %1 with %2 CRC: %3")
                           .arg(Result == TAnswerResult::Accepted ? QStringLiteral("accepted")
                                                                  : QStringLiteral("refused"),
                                crc ? QStringLiteral("a matching") : QStringLiteral("a wrong"), seen));
            return;
        }
        const qsizetype expected = qMax(0, AnswerSize);
        FUZZ_CHECK(
            Read == qMin(expected, Coming.size()),
            QStringLiteral("own framing: %1 bytes read for an answer of %2").arg(Read).arg(AnswerSize));
        FUZZ_CHECK((Result == TAnswerResult::Accepted) == (AnswerSize >= 0 && Coming.size() >= expected),
                   QStringLiteral("own framing: %1 of %2 bytes, result %3")
                       .arg(Coming.size())
                       .arg(AnswerSize)
                       .arg(int(Result)));
    }

    std::unique_ptr<TPanelFraming> FFraming;
    TPanelBytes FStream;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv);
    descriptions[0] = TavoFuzz::ReadFixture(QStringLiteral("transport/panel_rtu.xml"));
    descriptions[1] = TavoFuzz::ReadFixture(QStringLiteral("transport/panel_tavo.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1)
        return 0;
    const bool own = (Data[0] & 1) != 0;
    const QByteArray panelBytes(reinterpret_cast<const char*>(Data) + 1, static_cast<qsizetype>(Size) - 1);

    TDeviceClass device(QStringLiteral("K"), ParseDeviceDescription(descriptions[own ? 1 : 0]));
    const TDataLevelExchage* dex = device.DataExchange();
    auto transport = std::make_shared<TStreamTransport>(CreatePanelFraming(dex->ExType()), panelBytes);
    FUZZ_CHECK(transport->TestConnection() == csConnected, QStringLiteral("the transport is not connected"));
    device.SetExTransp(transport);

    struct TEntityBytes {
        TMBEntity* Entity;
        QByteArray Before;
    };
    QList<TEntityBytes> entities;
    for (int l = 0; l < device.Entities()->Count(); ++l) {
        TMBEntityList* list = device.Entities()->GetItem(l);
        for (int e = 0; e < list->Count(); ++e)
            entities.append({list->GetItem(e), list->GetItem(e)->GetData()});
    }

    const bool passed = device.ReadDeviceClassEntities();

    // The request layout of both panels: the READ prefix, then address and count of two bytes each.
    const int prefix = static_cast<int>(HexTextToBytes(dex->ReadCmd()).size());
    const int offset = dex->ReadDataOffset();
    const int trailer = transport->Framing().AnswerTrailerSize();
    for (TExchange& x : transport->Exchanges) {
        FUZZ_CHECK(x.Request.size() == prefix + 4,
                   QStringLiteral("a read request of %1 bytes").arg(x.Request.size()));
        const int count = int(TavoFuzz::BigEndian(x.Request, prefix + 2, 2));
        FUZZ_CHECK(x.AnswerSize == count + offset,
                   QStringLiteral("a read of %1 bytes waits for %2").arg(count).arg(x.AnswerSize));
        x.Succeeded = x.Result == TAnswerResult::Accepted && x.Answer.size() - trailer - offset >= count;
    }
    FUZZ_CHECK(!transport->Exchanges.isEmpty(), QStringLiteral("a first pass asked nothing"));
    int failed = 0;
    for (const TExchange& x : transport->Exchanges)
        failed += x.Succeeded ? 0 : 1;
    FUZZ_CHECK(passed == (failed == 0),
               QStringLiteral("the pass %1 after %2 exchanges, %3 of them failed")
                   .arg(passed ? QStringLiteral("succeeded") : QStringLiteral("failed"))
                   .arg(transport->Exchanges.size())
                   .arg(failed));

    TDeviceClass twin(QStringLiteral("K"), ParseDeviceDescription(descriptions[own ? 1 : 0]));
    for (const TEntityBytes& e : entities) {
        const int from = e.Entity->BaseAddr();
        const int length = e.Before.size();
        QByteArray expected = e.Before;
        for (const TExchange& x : transport->Exchanges) {
            const int address = int(TavoFuzz::BigEndian(x.Request, prefix, 2));
            const int count = int(TavoFuzz::BigEndian(x.Request, prefix + 2, 2));
            if (!x.Succeeded || from < address || from + length > address + count)
                continue;
            TMBEntity* same =
                twin.Entities()->Find(e.Entity->Key().section(u':', 1, 1))->GetItem(e.Entity->Index());
            TByteStream slice(x.Answer.mid(offset + (from - address), length));
            same->GetDataFromPacket(slice);
            expected = same->GetData();
        }
        const QByteArray now = e.Entity->GetData();
        FUZZ_CHECK(now == expected,
                   QStringLiteral("entity %1 at %2 holds %3, expected %4")
                       .arg(e.Entity->Key())
                       .arg(from)
                       .arg(QString::fromLatin1(now.toHex(' ')), QString::fromLatin1(expected.toHex(' '))));
    }
    device.SetExTransp(nullptr);
    TavoFuzz::ResetProgramFolder();
    return 0;
}
