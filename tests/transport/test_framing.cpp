// Request framing and the two wire framings, on fake streams and a fake transport.

#include "ModbusCrc.h"
#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDeviceModelErrors.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const char* RtuExchange =
    R"(<EXCHANGE TYPE="RTU"><READ DATAOFFSET="3" ADDRLEN="4" COUNTLEN="4">$0103</READ><WRITE ADDRLEN="4" COUNTLEN="2" DATAOFFSET="7">$0110</WRITE></EXCHANGE>)";

} // namespace

TEST(ModbusCrc, MatchesTheStandardCheckValueAndGoesLowByteFirst) {
    EXPECT_EQ(ModbusCrc16(QByteArray("123456789")), 0x4B37);
    // A read request of the Modbus documentation: 01 03 00 00 00 0A -> CRC C5 CD on the wire.
    QByteArray frame = Hex("01 03 00 00 00 0A");
    AppendModbusCrc(frame);
    EXPECT_EQ(HexText(frame), "01 03 00 00 00 0A C5 CD");
    EXPECT_TRUE(CheckModbusCrc(frame));
    frame[6] = static_cast<char>(0xCD); // bytes swapped
    frame[7] = static_cast<char>(0xC5);
    EXPECT_FALSE(CheckModbusCrc(frame));
    EXPECT_FALSE(CheckModbusCrc(Hex("FF FF"))); // fewer than 3 bytes
}

TEST(HexText, TurnsTextIntoBytesTwoCharactersAtATime) {
    struct Case {
        const char* Text;
        const char* Bytes;
    } cases[] = {
        {"0103", "01 03"},  {"$01$03", "01 03"}, // "$" before every pair changes nothing
        {"$0103", "01 03"}, {"ABC", "AB 0C"},    // an odd last character forms a byte alone
        {"ff", "FF"},       {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexText(HexTextToBytes(QString::fromLatin1(c.Text))), QString::fromLatin1(c.Bytes))
            << c.Text;
    // Blanks are not skipped, and a piece that is not hexadecimal is the conversion error.
    EXPECT_THROW(HexTextToBytes(QStringLiteral("01 03")), EConvertError);
    EXPECT_THROW(HexTextToBytes(QStringLiteral("0G")), EConvertError);
    EXPECT_THROW(HexTextToBytes(QStringLiteral("0x01")), EConvertError);
}

TEST(HexText, NumberFieldsHaveAtLeastTheirWidth) {
    struct Case {
        qint32 Number;
        int Width;
        const char* Bytes;
    } cases[] = {
        {16, 4, "00 10"},
        {20, 4, "00 14"},
        {0x12345, 4, "12 34 05"}, // more digits than the width: the field grows, pairs from the left
        {5, 0, "05"},             // width 0: as few digits as needed
        {0x123, 0, "12 03"},      // three digits: the last one forms a byte alone
        {0, 0, "00"},
        {-1, 4, "FF FF FF FF"}, // negative: eight-digit two's complement
        {0x0100, 2, "10 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexText(NumberFieldBytes(c.Number, c.Width)), QString::fromLatin1(c.Bytes))
            << c.Number << " width " << c.Width;
}

TEST(RequestFraming, ReadsTheExchangeElement) {
    pugi::xml_document doc;
    const TDataLevelExchage ex(ParseElement(doc, RtuExchange));
    EXPECT_EQ(ex.ExType(), "RTU");
    EXPECT_EQ(ex.ReadCmd(), "$0103");
    EXPECT_EQ(ex.WriteCmd(), "$0110");
    EXPECT_EQ(ex.ReadDataOffset(), 3);
    EXPECT_EQ(ex.ReadAddrLen(), 4);
    EXPECT_EQ(ex.ReadCntLen(), 4);
    EXPECT_EQ(ex.WriteAddrLen(), 4);
    EXPECT_EQ(ex.WriteCntLen(), 2);
    EXPECT_EQ(ex.WriteDataOffset(), 7);

    pugi::xml_document hexDoc;
    const TDataLevelExchage hexNumbers(
        ParseElement(hexDoc, R"(<EXCHANGE><READ DATAOFFSET="$A">01</READ></EXCHANGE>)"));
    EXPECT_EQ(hexNumbers.ReadDataOffset(), 10);
    EXPECT_EQ(hexNumbers.ExType(), "");
    EXPECT_EQ(hexNumbers.WriteCmd(), "");

    pugi::xml_document bad;
    EXPECT_THROW(TDataLevelExchage(ParseElement(bad, R"(<EXCHANGE><READ ADDRLEN="4x">01</READ></EXCHANGE>)")),
                 EConvertError);
}

TEST(RequestFraming, FieldsAndAnswersHaveBounds) {
    // Address and count fields carry 32-bit numbers: more than 8 digits would only pad them. An
    // answer header beyond the largest answer overflowed the expected size.
    struct Case {
        const char* Xml;
        const char* Message;
    } refused[] = {
        {R"(<EXCHANGE><READ ADDRLEN="200000000">01</READ></EXCHANGE>)",
         "EXCHANGE.READ.ADDRLEN = 200000000 (0..8)"},
        {R"(<EXCHANGE><READ COUNTLEN="9">01</READ></EXCHANGE>)", "EXCHANGE.READ.COUNTLEN = 9 (0..8)"},
        {R"(<EXCHANGE><WRITE ADDRLEN="-1">01</WRITE></EXCHANGE>)", "EXCHANGE.WRITE.ADDRLEN = -1 (0..8)"},
        {R"(<EXCHANGE><READ DATAOFFSET="$7FFFFFFF">01</READ></EXCHANGE>)",
         "EXCHANGE.READ.DATAOFFSET = 2147483647 (0..1048576)"},
        {R"(<EXCHANGE><READ DATAOFFSET="-3">01</READ></EXCHANGE>)",
         "EXCHANGE.READ.DATAOFFSET = -3 (0..1048576)"},
    };
    for (const Case& c : refused) {
        pugi::xml_document doc;
        try {
            TDataLevelExchage ex(ParseElement(doc, c.Xml));
            ADD_FAILURE() << c.Xml;
        } catch (const EWrongAttributeValue& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
        }
    }
    pugi::xml_document widest;
    EXPECT_EQ(TDataLevelExchage(
                  ParseElement(widest, R"(<EXCHANGE><READ ADDRLEN="8" COUNTLEN="8">52</READ></EXCHANGE>)"))
                  .BuildReadRequest(1, 2)
                  .size(),
              9);

    // A read whose answer would be larger than the largest answer is never sent.
    pugi::xml_document doc;
    const TDataLevelExchage ex(
        ParseElement(doc, R"(<EXCHANGE TYPE="TAVOCFG"><READ DATAOFFSET="2">52</READ></EXCHANGE>)"));
    TFakeTransport own(std::make_unique<TTavoFraming>());
    own.Answer = QByteArray(TDataLevelExchage::MaxAnswerSize, '\0');
    TByteStream mem;
    EXPECT_FALSE(ex.ReadData(&own, 0, TDataLevelExchage::MaxAnswerSize - 1, &mem));
    EXPECT_FALSE(ex.ReadData(&own, 0, std::numeric_limits<int>::max(), &mem));
    EXPECT_FALSE(ex.ReadData(&own, 0, -1, &mem));
    EXPECT_TRUE(own.Requests.isEmpty());
    EXPECT_TRUE(ex.ReadData(&own, 0, TDataLevelExchage::MaxAnswerSize - 2, &mem));
    EXPECT_EQ(own.AnswerSizes.value(0), TDataLevelExchage::MaxAnswerSize);
}

TEST(RequestFraming, BuildsRequestsAsWritten) {
    pugi::xml_document doc;
    const TDataLevelExchage ex(ParseElement(doc, RtuExchange));
    EXPECT_EQ(HexText(ex.BuildReadRequest(16, 20)), "01 03 00 10 00 14");
    // An address wider than ADDRLEN pushes the count back.
    EXPECT_EQ(HexText(ex.BuildReadRequest(0x12345, 20)), "01 03 12 34 05 00 14");
    // A parameter write: prefix, address (4 digits), byte count (2 digits), the bytes as they are.
    EXPECT_EQ(HexText(ex.BuildWriteRequest(0x0100, Hex("DE AD BE EF"))), "01 10 01 00 04 DE AD BE EF");
    // A command: prefix, then the command text's digits.
    EXPECT_EQ(HexText(ex.BuildCommandRequest(QStringLiteral("05000001"))), "01 10 05 00 00 01");

    pugi::xml_document plainDoc;
    const TDataLevelExchage plain(
        ParseElement(plainDoc, R"(<EXCHANGE TYPE="TAVOCFG"><READ>52</READ><WRITE>57</WRITE></EXCHANGE>)"));
    // No widths: as few digits as the numbers need.
    EXPECT_EQ(HexText(plain.BuildReadRequest(0x1234, 7)), "52 12 34 07");
}

TEST(RequestFraming, ReadCutsTheDataOutOfTheAnswer) {
    pugi::xml_document doc;
    const TDataLevelExchage ex(ParseElement(doc, RtuExchange));
    TFakeTransport rtu(std::make_unique<TRtuFraming>());
    QByteArray answer = Hex("01 03 04 11 22 33 44");
    AppendModbusCrc(answer);
    rtu.Answer = answer;

    TByteStream mem;
    ASSERT_TRUE(ex.ReadData(&rtu, 16, 4, &mem));
    EXPECT_EQ(HexText(rtu.Requests.value(0)), "01 03 00 10 00 04");
    EXPECT_EQ(rtu.AnswerSizes.value(0), 4 + 3);
    // From DATAOFFSET to the end: the data, then the CRC, which the parameters never reach.
    EXPECT_EQ(mem.Data(), answer.mid(3));
    EXPECT_EQ(mem.Position(), 0);

    // Fewer data bytes than asked for: the read fails, the CRC never becomes data, mem unchanged.
    TByteStream kept(Hex("AA"));
    EXPECT_FALSE(ex.ReadData(&rtu, 16, 5, &kept));
    EXPECT_EQ(HexText(kept.Data()), "AA");

    // A failed exchange leaves mem as it was.
    rtu.Succeed = false;
    EXPECT_FALSE(ex.ReadData(&rtu, 16, 4, &kept));
    EXPECT_EQ(HexText(kept.Data()), "AA");

    // No transport, no stream: nothing is sent.
    EXPECT_FALSE(ex.ReadData(nullptr, 16, 4, &mem));
    EXPECT_FALSE(ex.ReadData(&rtu, 16, 4, nullptr));
    EXPECT_EQ(ex.CmdWrite(nullptr, QStringLiteral("01")), TWriteResult::NoTransport);
    EXPECT_EQ(rtu.Requests.size(), 3);
}

TEST(RequestFraming, AnswerOfOnlyTheOffsetGivesEmptyData) {
    pugi::xml_document doc;
    const TDataLevelExchage ex(ParseElement(
        doc,
        R"(<EXCHANGE TYPE="TAVOCFG"><READ DATAOFFSET="2" ADDRLEN="4" COUNTLEN="2">52</READ></EXCHANGE>)"));
    TFakeTransport own(std::make_unique<TTavoFraming>());
    own.Answer = Hex("52 00");
    TByteStream mem(Hex("99 99"));
    EXPECT_TRUE(ex.ReadData(&own, 0, 0, &mem));
    EXPECT_EQ(mem.Size(), 0);

    // Without DATAOFFSET the whole answer is data.
    pugi::xml_document doc2;
    const TDataLevelExchage whole(
        ParseElement(doc2, R"(<EXCHANGE TYPE="TAVOCFG"><READ>52</READ></EXCHANGE>)"));
    own.Answer = Hex("01 02 03");
    EXPECT_TRUE(whole.ReadData(&own, 0, 3, &mem));
    EXPECT_EQ(HexText(mem.Data()), "01 02 03");
    EXPECT_EQ(own.AnswerSizes.last(), 3);
}

TEST(RequestFraming, BadPrefixIsAConversionErrorAndSendsNothing) {
    pugi::xml_document doc;
    const TDataLevelExchage ex(
        ParseElement(doc, R"(<EXCHANGE TYPE="RTU"><READ>01 03</READ><WRITE>0Z</WRITE></EXCHANGE>)"));
    TFakeTransport rtu(std::make_unique<TRtuFraming>());
    TByteStream mem;
    EXPECT_THROW(ex.ReadData(&rtu, 0, 2, &mem), EConvertError);
    EXPECT_THROW(ex.CmdWrite(&rtu, QStringLiteral("0500")), EConvertError);
    EXPECT_TRUE(rtu.Requests.isEmpty());
}

TEST(RtuFraming, AcceptsAWholeAnswerWithItsCrc) {
    QByteArray answer = Hex("01 03 02 12 34");
    AppendModbusCrc(answer);
    TFakeStream stream(answer + Hex("99")); // a byte after the answer is not read
    TFramingWaits waits{5000, 1500};
    QByteArray got;
    EXPECT_EQ(TRtuFraming().ReceiveAnswer(stream, 0, waits, got), TAnswerResult::Accepted);
    EXPECT_EQ(got, answer); // 5 + N bytes
    EXPECT_EQ(stream.Consumed, answer.size());
    // The first byte waits longest, every later wait is the shorter one.
    EXPECT_EQ(stream.Waits.first(), 5000);
    EXPECT_EQ(stream.Waits.mid(1), QList<int>(stream.Waits.size() - 1, 1500));
    EXPECT_EQ(HexText(TRtuFraming().Frame(Hex("01 03 00 00 00 0A"))), "01 03 00 00 00 0A C5 CD");
}

TEST(RtuFraming, RefusesWrongFirstByteAndWrongCrcAndStopsOnMissingBytes) {
    TFramingWaits waits;
    QByteArray got;
    {
        TFakeStream stream(Hex("02 03 02 12 34 00 00"));
        EXPECT_EQ(TRtuFraming().ReceiveAnswer(stream, 0, waits, got), TAnswerResult::Refused);
        EXPECT_EQ(stream.Consumed, 1); // nothing after the first byte is read
    }
    {
        QByteArray answer = Hex("01 03 02 12 34");
        AppendModbusCrc(answer);
        answer[answer.size() - 1] = static_cast<char>(answer.back() ^ 1);
        TFakeStream stream(answer);
        EXPECT_EQ(TRtuFraming().ReceiveAnswer(stream, 0, waits, got), TAnswerResult::Refused);
    }
    {
        // An exception answer: 83 is read as the function, the code 02 as a count of two bytes,
        // the CRC as those two data bytes, and then the CRC never comes.
        QByteArray exception = Hex("01 83 02");
        AppendModbusCrc(exception);
        TFakeStream stream(exception);
        EXPECT_EQ(TRtuFraming().ReceiveAnswer(stream, 0, waits, got), TAnswerResult::Incomplete);
        EXPECT_EQ(got, exception); // what had arrived stays
    }
    {
        TFakeStream stream;
        EXPECT_EQ(TRtuFraming().ReceiveAnswer(stream, 0, waits, got), TAnswerResult::Incomplete);
    }
}

TEST(OwnFraming, TakesExactlyTheAnswerSize) {
    TFramingWaits waits{1000, 1000};
    QByteArray got;
    TFakeStream exact(Hex("AA BB CC DD"));
    EXPECT_EQ(TTavoFraming().ReceiveAnswer(exact, 3, waits, got), TAnswerResult::Accepted);
    EXPECT_EQ(HexText(got), "AA BB CC"); // bytes beyond the size are not read
    EXPECT_EQ(exact.Consumed, 3);

    TFakeStream oneShort(Hex("AA BB"));
    EXPECT_EQ(TTavoFraming().ReceiveAnswer(oneShort, 3, waits, got), TAnswerResult::Incomplete);
    EXPECT_EQ(HexText(TTavoFraming().Frame(Hex("52 00 10"))), "52 00 10"); // no checksum
}

TEST(Framings, AreChosenByTypeInAnyCase) {
    EXPECT_EQ(CreatePanelFraming(QStringLiteral("rtu"))->Name(), "RTU");
    EXPECT_EQ(CreatePanelFraming(QStringLiteral("TavoCfg"))->Name(), "TAVOCFG");
    EXPECT_EQ(CreatePanelFraming(QStringLiteral("MODBUS")), nullptr);
    EXPECT_EQ(CreatePanelFraming(QString()), nullptr);
}
