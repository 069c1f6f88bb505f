// The request service of a share port as a table: a description, the model's bytes and the
// request's bytes give the reply's bytes and the bytes the panel sees. The client side is a
// scripted stream; commands go through the server's real transport to the panel simulator on
// loopback, which records the bytes as they arrive.

#include "ServerTestSupport.h"
#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TPanelSimulator.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The model's bytes: WORDS entity i holds 1i 2i, BYTES entity i holds i, FIRST entity i holds
// F0+i, SECOND entity i holds E0+i.
void fillModel(TDeviceClass& Device) {
    // Feeds each entity of the named list the bytes Bytes(i) as if from a panel packet, so replies
    // have known contents. Every description variant must define the four lists named here.
    const auto fill = [&](const char* List, auto Bytes) {
        TMBEntityList* list = Device.Entities()->Find(QString::fromLatin1(List));
        for (int i = 0; i < list->Count(); ++i) {
            TByteStream packet(Bytes(i));
            list->GetItem(i)->GetDataFromPacket(packet);
        }
    };
    fill("WORDS", [](int i) { return QByteArray().append(char(0x10 + i)).append(char(0x20 + i)); });
    // The value wraps at 256, so entity 256 holds 00 again; bytes300 below relies on this.
    fill("BYTES", [](int i) { return QByteArray(1, char(i & 0xFF)); });
    fill("FIRST", [](int i) { return QByteArray(1, char(0xF0 + i)); });
    fill("SECOND", [](int i) { return QByteArray(1, char(0xE0 + i)); });
}

// A description variant of share_rtu.xml.
struct TVariant {
    const char* Name;
    // Text replacements applied to share_rtu.xml to make the variant's description.
    QList<QPair<QByteArray, QByteArray>> Replace;
};

struct TCase {
    const char* Name;
    // Names the TVariant whose bench this case runs on.
    const char* Variant;
    QByteArray Request;
    QByteArray Reply; // as sent to the client (framing included)
    QByteArray Panel; // as the panel receives it (framing included); empty: nothing
};

// Counting bytes that wrap at 256: sequence(254, 3) is FE FF 00.
QByteArray sequence(int From, int Count) {
    QByteArray b;
    for (int i = 0; i < Count; ++i)
        b.append(char((From + i) & 0xFF));
    return b;
}

class TShareBench {
public:
    // Builds the model and the panel simulator from the same description text. The simulator's
    // reported port is where the server's transport, of the model's exchange type, connects on
    // 127.0.0.1.
    explicit TShareBench(const QByteArray& Xml) {
        Device = std::make_unique<TDeviceClass>(QStringLiteral("{PANEL}"), ParseDeviceDescription(Xml),
                                                MakeDeviceModelEnv(TDeviceModelProfile::Server()));
        TPanelSimExchange exchange;
        QString error;
        EXPECT_TRUE(TPanelSimExchange::FromDescriptionText(Xml, exchange, &error)) << error.toStdString();
        Sim = std::make_unique<TPanelSimulator>(exchange);
        EXPECT_TRUE(Sim->Start(0));
        TTransportProfile profile = FastServerEnv(nullptr).Profile.Transport;
        Transport = CreatePanelTransport(Device->DataExchange()->ExType(), QStringLiteral("127.0.0.1"),
                                         QString::number(Sim->Port()), profile, nullptr);
        Device->SetExTransp(Transport);
        fillModel(*Device);
    }
    // The transport is stopped and awaited before the device lets go of it and before the
    // simulator stops.
    ~TShareBench() {
        Transport->Terminate();
        Transport->WaitFor();
        Device->SetExTransp(nullptr);
        Sim->Stop();
    }
    // Serves one request; the reply sent and the bytes the panel got from it (awaited when
    // ExpectPanel).
    void Serve(const QByteArray& Request, bool ExpectPanel, QByteArray& Reply, QByteArray& Panel) {
        // Writes recorded before this request are skipped, so Panel holds only what this request
        // caused.
        const int before = static_cast<int>(Sim->Writes().size());
        TFakeStream client(Request);
        const TShareOutcome outcome = Device->ExternalRequestProcessing(client, TShareLimits());
        Reply = client.Sent;
        // A reply counts as given exactly when bytes were sent to the client.
        EXPECT_EQ(outcome.Replied, !Reply.isEmpty());
        // A command sent to the panel is recorded once the panel has seen the connection close.
        Sim->WaitFor([&] { return Sim->Writes().size() > before; }, ExpectPanel ? 5000 : 0);
        const QList<QByteArray> writes = Sim->Writes();
        // Several writes caused by this request are joined into one byte array.
        Panel = writes.size() > before ? writes.mid(before).join() : QByteArray();
    }
    std::unique_ptr<TDeviceClass> Device;
    std::unique_ptr<TPanelSimulator> Sim;
    std::shared_ptr<TMBRWClass> Transport;
};

} // namespace

TEST(ShareProtocol, RequestsGiveRepliesAndPanelBytes) {
    // This reads 4 bytes from 0064. The reply's data, 10 20 11 21, are WORDS entities 0 and 1 as
    // fillModel set them.
    const QByteArray read1 = Bytes("01 03 00 64 00 04");
    const QByteArray block1 = Bytes("01 03 04 10 20 11 21");
    QByteArray badCrc = WithCrc(read1);
    // XORing 0x55 into the last byte spoils the CRC of the read request.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x55);
    const QByteArray command = Bytes("01 06 05 00 00 02");
    QByteArray badCommand = WithCrc(command);
    // XORing 0x01 into the second-last byte spoils the command's CRC.
    badCommand[badCommand.size() - 2] = char(badCommand.at(badCommand.size() - 2) ^ 0x01);
    // These are BYTES entities 0 to 299: 00 to FF, then 00 to 2B.
    const QByteArray bytes300 = sequence(0, 256) + sequence(0, 44);

    // Each variant changes one text in share_rtu.xml. "own" switches the framing type, and its
    // requests and replies carry no CRC. "plain" and "dollars" spell the READ text differently.
    // "longwrite" makes commands start 01 06 10. "odd" gives the 0600 group LENGTH 3.
    const QList<TVariant> variants = {
        {"rtu", {}},
        {"own", {{"TYPE=\"RTU\"", "TYPE=\"TAVOCFG\""}}},
        {"plain", {{">$0103<", ">0103<"}}},
        {"dollars", {{">$0103<", ">$01$03<"}}},
        {"longwrite", {{">$0106<", ">$010610<"}}},
        {"odd", {{"BASE=\"0600\" LENGTH=\"2\"", "BASE=\"0600\" LENGTH=\"3\""}}},
    };
    // Read inside a list: 0068 minus 0064 is 4 bytes, so the data start at WORDS entity 2: 12 22
    // to 17 27. Read of 300: count 012C is 300, and the length byte is 2C, 300 mod 256. With
    // LENGTH 2 at BASE 0600, value 0007 reaches the panel as the one byte 07. Values 0100 and 0500
    // need more digits, so they are refused without a reply.
    const QList<TCase> cases = {
        {"read of two entities", "rtu", WithCrc(read1), WithCrc(block1), {}},
        {"read inside a list",
         "rtu",
         WithCrc(Bytes("01 03 00 68 00 0C")),
         WithCrc(Bytes("01 03 0C 12 22 13 23 14 24 15 25 16 26 17 27")),
         {}},
        {"read past the list's end", "rtu", WithCrc(Bytes("01 03 00 76 00 04")), {}, {}},
        {"two lists cover: two blocks, one CRC",
         "rtu",
         WithCrc(Bytes("01 03 07 D0 00 02")),
         WithCrc(Bytes("01 03 02 F0 F1 01 03 02 E0 E1")),
         {}},
        {"300 bytes: length byte mod 256",
         "rtu",
         WithCrc(Bytes("01 03 0B B8 01 2C")),
         WithCrc(Bytes("01 03 2C") + bytes300),
         {}},
        {"covering list without an entity in range",
         "rtu",
         WithCrc(Bytes("01 03 00 65 00 01")),
         WithCrc(Bytes("01 03 00")),
         {}},
        {"read with a wrong CRC is served", "rtu", badCrc, WithCrc(block1), {}},
        {"read at a command group's BASE is no command", "rtu", WithCrc(Bytes("01 03 05 00 00 02")), {}, {}},
        {"command to BASE $0500", "rtu", WithCrc(command), WithCrc(command), WithCrc(command)},
        {"command to BASE 0600 (no $) with LENGTH 2", "rtu", WithCrc(Bytes("01 06 06 00 00 07")),
         WithCrc(Bytes("01 06 06 00 00 07")), WithCrc(Bytes("01 06 06 00 07"))},
        {"command value as wide as LENGTH 2", "rtu", WithCrc(Bytes("01 06 06 00 00 FF")),
         WithCrc(Bytes("01 06 06 00 00 FF")), WithCrc(Bytes("01 06 06 00 FF"))},
        {"command value wider than LENGTH 2", "rtu", WithCrc(Bytes("01 06 06 00 05 00")), {}, {}},
        {"command value one digit wider than LENGTH 2", "rtu", WithCrc(Bytes("01 06 06 00 01 00")), {}, {}},
        {"own framing: command value wider than LENGTH 2", "own", Bytes("01 06 06 00 05 00"), {}, {}},
        {"group whose BASE and LENGTH make an odd number of digits",
         "odd",
         WithCrc(Bytes("01 06 06 00 00 07")),
         {},
         {}},
        {"command with a wrong CRC", "rtu", badCommand, {}, {}},
        {"write to an address that is no BASE", "rtu", WithCrc(Bytes("01 06 05 01 00 02")), {}, {}},
        {"neither READ nor WRITE", "rtu", WithCrc(Bytes("01 04 00 64 00 04")), {}, {}},
        {"one byte", "rtu", Bytes("01"), {}, {}},
        {"own framing: read", "own", read1, block1, {}},
        {"own framing: command", "own", command, command, command},
        {"READ text without $", "plain", WithCrc(read1), WithCrc(block1), {}},
        {"READ text with $ before each pair", "dollars", WithCrc(read1), WithCrc(block1), {}},
        {"WRITE text longer than READ's", "longwrite", WithCrc(Bytes("01 06 10 05 00 00 02")),
         WithCrc(Bytes("01 06 10 05 00 00 02")), WithCrc(Bytes("01 06 10 05 00 00 02"))},
    };
    // Each variant gets its own bench; its cases run in list order against the same model and
    // simulator.
    for (const TVariant& v : variants) {
        TShareBench bench(ServerFixture(QStringLiteral("share_rtu.xml"), v.Replace));
        QList<QByteArray> expectedWrites;
        for (const TCase& c : cases) {
            if (qstrcmp(c.Variant, v.Name) != 0)
                continue;
            QByteArray reply, panel;
            bench.Serve(c.Request, !c.Panel.isEmpty(), reply, panel);
            EXPECT_EQ(HexText(reply), HexText(c.Reply)) << c.Name;
            EXPECT_EQ(HexText(panel), HexText(c.Panel)) << c.Name;
            if (!c.Panel.isEmpty())
                expectedWrites << c.Panel;
        }
        // A last command: once it has arrived, the panel has seen every write, and no others.
        const QByteArray last = qstrcmp(v.Name, "own") == 0 ? command : WithCrc(command);
        const QByteArray lastRequest =
            qstrcmp(v.Name, "longwrite") == 0 ? WithCrc(Bytes("01 06 10 05 00 00 02")) : last;
        QByteArray reply, panel;
        bench.Serve(lastRequest, true, reply, panel);
        expectedWrites << panel;
        // Comparing all recorded writes shows that no refused case sent anything to the panel.
        EXPECT_EQ(bench.Sim->Writes(), expectedWrites) << v.Name;
    }
}

TEST(ShareProtocol, CommandThatCannotReachThePanelGetsNoReply) {
    TShareBench bench(ServerFixture(QStringLiteral("share_rtu.xml")));
    // The simulator refuses the connection, so the command cannot be forwarded. The client gets no
    // echo, which means the reply depends on reaching the panel.
    bench.Sim->SetFault(TPanelSimFault::Refuse);
    TFakeStream client(WithCrc(Bytes("01 06 05 00 00 02")));
    const TShareOutcome outcome = bench.Device->ExternalRequestProcessing(client, TShareLimits());
    EXPECT_FALSE(outcome.Replied);
    EXPECT_TRUE(client.Sent.isEmpty());
    EXPECT_TRUE(outcome.Problem.contains(QStringLiteral("could not be passed on")))
        << outcome.Problem.toStdString();
}

TEST(ShareProtocol, CommandValueWiderThanItsGroupIsRefusedWithItsReason) {
    TShareBench bench(ServerFixture(QStringLiteral("share_rtu.xml")));
    TFakeStream client(WithCrc(Bytes("01 06 06 00 05 00")));
    const TShareOutcome outcome = bench.Device->ExternalRequestProcessing(client, TShareLimits());
    EXPECT_FALSE(outcome.Replied);
    // The problem names the value as $500 and the LENGTH it exceeds.
    EXPECT_TRUE(outcome.Problem.contains(QStringLiteral("$500")) &&
                outcome.Problem.contains(QStringLiteral("does not fit LENGTH 2")))
        << outcome.Problem.toStdString();
}

TEST(ShareProtocol, RequestIsReadByTheWidthsAndNothingBeyond) {
    TShareBench bench(ServerFixture(QStringLiteral("share_rtu.xml")));
    // Bytes after the request's CRC are not read; a request that stops short is not served.
    TFakeStream client(WithCrc(Bytes("01 03 00 64 00 04")) + Bytes("DE AD BE EF"));
    EXPECT_TRUE(bench.Device->ExternalRequestProcessing(client, TShareLimits()).Replied);
    // The 6 request bytes plus the 2-byte CRC make 8; the four bytes after them stay unread.
    EXPECT_EQ(client.Consumed, 8);
    TFakeStream shortOne(Bytes("01 03 00 64 00"));
    const TShareOutcome outcome = bench.Device->ExternalRequestProcessing(shortOne, TShareLimits());
    EXPECT_FALSE(outcome.Replied);
    // Only 5 of the 8 bytes arrive, so the request is not served and the problem gives both
    // counts.
    EXPECT_TRUE(outcome.Problem.startsWith(QStringLiteral("incomplete request (5 of 8 bytes)")))
        << outcome.Problem.toStdString();
    // The first byte is awaited longer than the later ones.
    TShareLimits limits;
    limits.FirstByteWaitMs = 1000;
    limits.NextByteWaitMs = 200;
    TFakeStream timed(WithCrc(Bytes("01 03 00 64 00 04")));
    bench.Device->ExternalRequestProcessing(timed, limits);
    // Waits records each wait in order: the first byte uses FirstByteWaitMs and the later bytes
    // NextByteWaitMs.
    ASSERT_FALSE(timed.Waits.isEmpty());
    EXPECT_EQ(timed.Waits.first(), 1000);
    EXPECT_EQ(timed.Waits.last(), 200);
    // Widths that make a request longer than the bound are refused before anything more is read.
    TShareLimits small;
    small.MaxRequestBytes = 6;
    TFakeStream huge(WithCrc(Bytes("01 03 00 64 00 04")));
    const TShareOutcome refused = bench.Device->ExternalRequestProcessing(huge, small);
    EXPECT_FALSE(refused.Replied);
    // The first two bytes are enough to know this request needs 8 bytes. Since 8 exceeds the limit
    // of 6, reading stops at 2.
    EXPECT_EQ(huge.Consumed, 2);
    EXPECT_TRUE(refused.Problem.contains(QStringLiteral("more than 6"))) << refused.Problem.toStdString();
}
