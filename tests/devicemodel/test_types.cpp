// Display processors and the four parameter types: bytes to value texts and states and back.

#include "TDeviceModelErrors.h"
#include "TDisplayProcessor.h"
#include "TMBComponent.h"
#include "TMBEnumType.h"
#include "TMBFlagsType.h"
#include "TMBValueType.h"
#include "TestProgramFolder.h"
#include "TypeTestHelpers.h"

#include <gtest/gtest.h>

namespace {
// Runs Fn and returns the message of an EPlainError it throws, or the text "<no error>" when it
// returns normally, so tests can compare outcomes as strings. An exception of any other type
// passes on to the test framework.
QString ErrorOf(const std::function<void()>& Fn) {
    try {
        Fn();
    } catch (const EPlainError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Names the kind of exception Fn throws. The EConvertError handler comes first, so catch order
// reports an EConvertError as such even where it would also match EPlainError.
QString TypeOf(const std::function<void()>& Fn) {
    try {
        Fn();
    } catch (const EConvertError&) {
        return QStringLiteral("EConvertError");
    } catch (const EPlainError&) {
        return QStringLiteral("EPlainError");
    }
    return QStringLiteral("<no error>");
}
} // namespace

// Each case loads Bytes through SetData and reads GetValue, and an EPlainError's message stands in
// for the text. Worked readings: the 2-byte INT 0100 is 256, big-endian. The 6-byte INT
// ffff00000102 gives 258, which matches its last four bytes. LIST 0201 is read low byte first as
// 0x0102 = 258, and the defined name comes back trimmed. A value that matches no defined value
// gives an empty text.
TEST(DisplayProcessors, BytesToText) {
    struct Case {
        const char* Types;
        const char* Bytes;
        const char* Text; // or the error message
    };
    // UTF text is UTF-16 low byte first and ends at the first zero character, so 4100420000004300
    // gives AB and the later 43 is ignored. An odd last byte is dropped. TIME prints the first two
    // bytes as a two-digit hour and minute without range checks, so 17ff00 gives 23:255 and the
    // third byte is ignored. With no DISPTYPE the bytes come back as upper-case hex.
    const Case cases[] = {
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "0100", "256"},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="INT"/>)", "ffffffff", "-1"},
        {R"(<T TYPE="VALUE" BYTESIZE="6" DISPTYPE="INT"/>)", "ffff00000102", "258"},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "c0a80114", "192.168.1.20"},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"><A NAME=" Low ">258</A></T>)", "0201", "Low"},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"><A NAME="Low">1</A></T>)", "0201", ""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"/>)", "0201", "TMBValueType DefinedList is Empty"},
        {R"(<T TYPE="VALUE" BYTESIZE="8" DISPTYPE="UTF"/>)", "4100420000004300", "AB"},
        {R"(<T TYPE="VALUE" BYTESIZE="5" DISPTYPE="UTF"/>)", "4100420043", "AB"},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="UTF"/>)", "1a043004", "\xd0\x9a\xd0\xb0"},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", "0805", "08:05"},
        {R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="TIME"/>)", "17ff00", "23:255"},
        {R"(<T TYPE="VALUE" BYTESIZE="2"/>)", "0a1f", "0A1F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Types);
        TBuiltType t = BuildType(c.Types, "T");
        t->SetData(Hex(c.Bytes));
        QString text;
        // GetValue of the empty LIST raises; catching here keeps that case in the table instead of
        // ending the test.
        try {
            text = t->GetValue();
        } catch (const EPlainError& e) {
            text = e.Message();
        }
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
    }
}

// Each case calls SetValue on known filler bytes. It then checks either the written bytes, or the
// error text together with unchanged data. INT takes decimal or $-prefixed hex. A 2-byte INT
// refuses -1, while the 6-byte one writes -$1 as ffffffff after two zero bytes. Hex digits without
// $ get the converter's own message rather than the Integer-string one.
TEST(DisplayProcessors, TextToBytes) {
    struct Case {
        const char* Types;
        const char* Text;
        const char* Bytes; // expected bytes, or nullptr when Error is raised
        const char* Error;
    };
    // IPADDR keeps the low byte of each part, so 300 becomes 0x2c (300 - 256 = 44). Fewer than
    // four parts, an empty part or a non-digit raise "Wrong ip address". UTF pads with zeros to
    // BYTESIZE or keeps only the characters that fit. TIME writes hour and minute bytes unchecked
    // (25:61 gives 19 3d) and needs digits on both sides of a colon. Untyped hex needs an even
    // length, and each pair is read as $ plus two digits, so 0G1F fails on $0G.
    const Case cases[] = {
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "256", "0100", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "$1F", "001f", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="6" DISPTYPE="INT"/>)", "-$1", "0000ffffffff", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "-1", nullptr, "Invalid Integer string \"-1\""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "", nullptr, "Invalid Integer string \"\""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "xyz", nullptr,
         "Invalid Integer string \"xyz\""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "ff", nullptr,
         "'ff' is not a valid integer value"},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "192.168.1.20", "c0a80114", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "10.0.0.300", "0a00002c", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "192.168.1", nullptr,
         "Wrong ip address \"192.168.1\""},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", ".1.2.3", nullptr,
         "Wrong ip address \".1.2.3\""},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "1.a.2.3", nullptr,
         "Wrong ip address \"1.a.2.3\""},
        // A LIST type has defined values, so SetValue takes the defined-value road (big-endian).
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"><A NAME="Low">258</A></T>)", "low", "0102", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"/>)", "Low", nullptr,
         "TMBValueType DefinedList is Empty"},
        {R"(<T TYPE="VALUE" BYTESIZE="6" DISPTYPE="UTF"/>)", "AB", "410042000000", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="UTF"/>)", "ABCD", "41004200", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", "8:5", "0805", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", "25:61", "193d", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", "0805", nullptr, "Wrong Time \"0805\""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", ":05", nullptr, "Wrong Time \":05\""},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="TIME"/>)", "8:x", nullptr, "Wrong Time \"8:x\""},
        {R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="TIME"/>)", "8:5", nullptr,
         "Value length less then needed"},
        {R"(<T TYPE="VALUE" BYTESIZE="2"/>)", "0a1F", "0a1f", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2"/>)", "ABC", nullptr, "not binary data"},
        {R"(<T TYPE="VALUE" BYTESIZE="2"/>)", "0G1F", nullptr, "'$0G' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Types) + " <- " + c.Text);
        TBuiltType t = BuildType(c.Types, "T");
        // The 0x55 filler makes any byte written by a failed SetValue visible. It also proves that
        // zero bytes in an expected result (UTF padding, the 6-byte INT's leading bytes) were
        // really written.
        t->SetData(QByteArray(t->DataLength(), '\x55'));
        // Snapshot taken so an error case can show that a failing conversion leaves the stored
        // bytes as they were.
        const QByteArray before = t->GetData();
        const QString error = ErrorOf([&] { t->SetValue(QString::fromUtf8(c.Text)); });
        if (c.Bytes) {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_EQ(t->GetData().toHex(), QByteArray(c.Bytes));
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.Error));
            EXPECT_EQ(t->GetData(), before) << "nothing changes when the conversion fails";
        }
    }
}

TEST(DisplayProcessors, ParameterOfTheWrongSizeStillRaisesTheProcessorsError) {
    // Descriptions cannot give IPADDR or TIME such a size; a processor handed one anyway says so.
    TBuiltType three = BuildType(R"(<T TYPE="VALUE" BYTESIZE="3"/>)", "T");
    three->SetData(Hex("c0a801"));
    // The processor is built directly on a 3-byte type without DISPTYPE. ToData raises the same
    // length error as ToString, and the stored bytes stay c0a801.
    TIpAddrDisplayProcessor ip(three.Type.get());
    EXPECT_EQ(ErrorOf([&] { ip.ToString(); }), QStringLiteral("Data length not IPADDR type"));
    EXPECT_EQ(ErrorOf([&] { ip.ToData(QStringLiteral("1.2.3.4")); }),
              QStringLiteral("Data length not IPADDR type"));
    EXPECT_EQ(three->GetData().toHex(), QByteArray("c0a801"));
    TBuiltType one = BuildType(R"(<T TYPE="VALUE" BYTESIZE="1"/>)", "T");
    // One byte is too short for TIME's separate hour and minute bytes.
    TTimeDisplayProcessor time(one.Type.get());
    EXPECT_EQ(ErrorOf([&] { time.ToString(); }), QStringLiteral("Data length less then need for TIME type"));
}

// Two defined values share the name Low. ToData writes 258, the first of them, low byte first into
// three bytes: 0x000102 becomes 02 01 00. Unlike SetValue, the processor's ToData compares names
// exactly, untrimmed and case-sensitive. So "low" and "Pad" are refused while " Pad " is taken,
// and ToString then gives the trimmed name.
TEST(DisplayProcessors, ListToDataWritesTheDefinedNumberLittleEndian) {
    TBuiltType t =
        BuildType(R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="LIST"><A NAME="Low">258</A><B NAME="Low">3</B>
        <C NAME=" Pad ">4</C></T>)",
                  "T");
    TDisplayProcessor* list = t->DisplayProcessor();
    ASSERT_NE(list, nullptr);
    list->ToData(QStringLiteral("Low"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("020100"));
    EXPECT_EQ(list->ToString(), QStringLiteral("Low"));
    EXPECT_EQ(ErrorOf([&] { list->ToData(QStringLiteral("low")); }),
              QStringLiteral("Value \"low\" not in list"));
    EXPECT_EQ(ErrorOf([&] { list->ToData(QStringLiteral("Pad")); }),
              QStringLiteral("Value \"Pad\" not in list"));
    // The two refused names left the bytes of the first ToData in place.
    EXPECT_EQ(t->GetData().toHex(), QByteArray("020100"));
    list->ToData(QStringLiteral(" Pad "));
    EXPECT_EQ(list->ToString(), QStringLiteral("Pad"));

    // On a parameter that is not a VALUE type.
    TBuiltType flags = BuildType(R"(<F TYPE="FLAGS"/>)", "F");
    // A list processor over a FLAGS type cannot read it, and its error names both classes.
    TListDisplayProcessor foreign(flags.Type.get());
    EXPECT_EQ(ErrorOf([&] { foreign.ToString(); }),
              QStringLiteral("Empty class \"TMBFlagsType\" not \"TMBValueType\""));
}

// MASK $0F00 keeps only those bits: 0x1234 & 0x0F00 = 0x0200 = 512, which both A and B define. A
// report reads name=defined name/TYPE/confirmation. A, with no CONFIRMATION attribute, shows 1,
// and B's CONFIRMATION="false" shows 0.
TEST(ValueType, MaskAndDefinedValues) {
    TBuiltType t = BuildType(R"(<T TYPE="VALUE" BYTESIZE="2" MASK="$0F00"><A NAME="Two" TYPE="ALARM">512</A>
        <B NAME="Also two" TYPE="INFO" CONFIRMATION="false">512</B><C NAME="Never">-1</C></T>)",
                             "T");
    TReportRecorder r;
    r.Attach(t.Type.get());
    t->SetData(Hex("1234"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0200"));
    // Two defined values of one number give two reports, in document order.
    EXPECT_EQ(r.Lines, QStringList({"T=Two/ALARM/1", "T=Also two/INFO/0"}));
    EXPECT_EQ(r.ClassTypes, QStringList({"VALUE", "VALUE"}));

    // A negative defined value never matches, not even all bits set.
    TBuiltType all = BuildType(R"(<T TYPE="VALUE" BYTESIZE="4"><C NAME="Never">-1</C></T>)", "T");
    r.Attach(all.Type.get());
    // A freshly built type holds ff bytes, so the data is first moved to fffffffe. The next write
    // is then a real change to the bit pattern of -1, and still nothing is reported.
    all->SetData(Hex("fffffffe"));
    all->SetData(Hex("ffffffff"));
    EXPECT_TRUE(r.Lines.isEmpty());
}

// PREFIX and SUFFIX wrap the hex text, and a type without DISPTYPE reports state DISPLAY with
// confirmation 0.
TEST(ValueType, ReportsOnChangeOrOnEveryScan) {
    const char* types = R"(<T TYPE="VALUE" BYTESIZE="1" PREFIX="[" SUFFIX="]"/>)";
    TBuiltType onChange = BuildType(types, "T");
    TReportRecorder r;
    r.Attach(onChange.Type.get());
    onChange->SetData(Hex("ff")); // the cleared bytes: no change
    EXPECT_TRUE(r.Lines.isEmpty());
    onChange->SetData(Hex("07"));
    // Writing the same bytes a second time reports nothing, because this type reports only on
    // change.
    onChange->SetData(Hex("07"));
    EXPECT_EQ(r.Lines, QStringList({"T=[07]/DISPLAY/0"}));

    // Built to report on every SetData, so two identical ff writes give two lines.
    TBuiltType eachScan = BuildType(types, "T", true);
    r.Attach(eachScan.Type.get());
    eachScan->SetData(Hex("ff"));
    eachScan->SetData(Hex("ff"));
    EXPECT_EQ(r.Lines.size(), 2);

    // A new handler learns the current value at once; the same handler again reports nothing.
    r.Clear();
    TReportRecorder other;
    eachScan->SetOnNotify(other.Handler());
    eachScan->SetOnNotify(other.Handler());
    EXPECT_EQ(other.Lines, QStringList({"T=[FF]/DISPLAY/0"}));
}

// A packet shorter than BYTESIZE is still consumed, as Remaining dropping to 0 shows. It stores
// nothing, so the cleared ff bytes stay and no report follows.
TEST(ValueType, ReadsFromPacketsAndShortPacketsStoreNothing) {
    TBuiltType t = BuildType(R"(<T TYPE="VALUE" BYTESIZE="4"/>)", "T");
    TReportRecorder r;
    r.Attach(t.Type.get());
    TByteStream shortPacket(Hex("0102"));
    t->GetDataFromPacket(shortPacket);
    EXPECT_EQ(t->GetData().toHex(), QByteArray("ffffffff"));
    EXPECT_TRUE(r.Lines.isEmpty());
    EXPECT_EQ(shortPacket.Remaining(), 0);

    // Only BYTESIZE bytes are taken from a longer packet, leaving the fifth for the next reader.
    // SetDataInPacket writes the same four bytes out.
    TByteStream packet(Hex("0102030405"));
    t->GetDataFromPacket(packet);
    EXPECT_EQ(t->GetData().toHex(), QByteArray("01020304"));
    EXPECT_EQ(packet.Remaining(), 1);
    TByteStream out;
    t->SetDataInPacket(out);
    EXPECT_EQ(out.Data().toHex(), QByteArray("01020304"));

    // SetData with fewer bytes than BYTESIZE raises and keeps the earlier data.
    EXPECT_EQ(ErrorOf([&] { t->SetData(Hex("010203")); }), QStringLiteral("Value length less then needed"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("01020304"));
}

// With MASK $00F0, 0x1205 & 0x00F0 = 0 is stored. SetValue matches a defined name regardless of
// case and writes its number big-endian through the mask, so Wide's $FFFF becomes 00f0. An unknown
// name raises nothing and changes nothing.
TEST(ValueType, SetValueByDefinedName) {
    TBuiltType t = BuildType(R"(<T TYPE="VALUE" BYTESIZE="2" MASK="$00F0"><A NAME="Armed">$0030</A>
        <B NAME="Wide">$FFFF</B></T>)",
                             "T");
    t->SetData(Hex("1205"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0000")); // the mask keeps only its bits
    t->SetValue(QStringLiteral("armed"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0030"));
    t->SetValue(QStringLiteral("Wide"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("00f0"));
    t->SetValue(QStringLiteral("Unknown"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("00f0"));
}

TEST(ValueType, ErrorsWhileReportingDefinedValuesAreLoggedNotRaised) {
    TTestProgramFolder folder;
    TBuiltType t = BuildType(R"(<T TYPE="VALUE" BYTESIZE="1"><A NAME="One">1</A></T>)", "T");
    t->SetOnNotify(
        TMBClassEvent::Make(nullptr, "throwing",
                            [](TMBTypeClass*, const QString&, const QString&, const QString&, bool,
                               const QString&) { throw EPlainError(QStringLiteral("listener failed")); }));
    // Writing 01 matches One, so a report goes to the throwing listener. Its error must land in
    // TAVOMON.err in the test program folder rather than reach the caller.
    EXPECT_NO_THROW(t->SetData(Hex("01")));
    EXPECT_TRUE(folder.ReadFile("TAVOMON.err").contains(": listener failed"));

    // Without defined values the error reaches the caller.
    TBuiltType plain = BuildType(R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="LIST"/>)", "T");
    TReportRecorder r;
    // A new listener learns the value at once, so it meets the error at once too.
    EXPECT_EQ(ErrorOf([&] { plain->SetOnNotify(r.Handler()); }),
              QStringLiteral("TMBValueType DefinedList is Empty"));
    // The empty LIST raises again when the changed bytes are reported.
    EXPECT_EQ(ErrorOf([&] { plain->SetData(Hex("010203")); }),
              QStringLiteral("TMBValueType DefinedList is Empty"));
}

// The byte 81 has bits 0 and 7 set, so ALARM and MAINS read on and FAULT reads off through type
// B's defined values. Reports come in reverse order of the FLAG elements. GetData composes the
// byte again from the flags.
TEST(FlagsType, SplitsOneByteAndReportsLastFlagFirst) {
    const char* types = R"(<F TYPE="FLAGS">
        <FLAG BIT="0" TYPE="B" NAME="ALARM"/><FLAG BIT="1" TYPE="B" NAME="FAULT"/><FLAG BIT="7" TYPE="B" NAME="MAINS"/>
      </F><B TYPE="VALUE" BYTESIZE="1"><OFF NAME="off">0</OFF><ON NAME="on">1</ON></B>)";
    TBuiltType t = BuildType(types, "F");
    TReportRecorder r;
    r.Attach(t.Type.get());
    t->SetData(Hex("81"));
    EXPECT_EQ(r.Lines, QStringList({"MAINS=on/NONE/1", "FAULT=off/NONE/1", "ALARM=on/NONE/1"}));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("81"));
    EXPECT_EQ(t->GetItemsCount(), 3);
    // Item names are indexed from 0 in FLAG order. An index past the end gives an empty name, not
    // an error.
    EXPECT_EQ(t->GetItemName(2), QStringLiteral("MAINS"));
    EXPECT_EQ(t->GetItemName(3), QString());
    EXPECT_TRUE(t->HasParam(QStringLiteral("FAULT")));
    // HasParam compares names case-sensitively, whereas SetValue below accepts "fault".
    EXPECT_FALSE(t->HasParam(QStringLiteral("fault")));

    r.Clear();
    // Sets FAULT's bit, 0x81 | 0x02 = 0x83, and only the flag that changed reports.
    t->SetValue(QStringLiteral("fault"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("83"));
    EXPECT_EQ(r.Lines, QStringList({"FAULT=on/NONE/1"}));
    // An unknown flag name leaves the byte as it was, with no error.
    t->SetValue(QStringLiteral("NOSUCH"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("83"));

    // After building, the flags hold FF each: the composed byte is no bit pattern.
    TBuiltType fresh = BuildType(types, "F");
    EXPECT_EQ(fresh->GetData().toHex(), QByteArray("7d"));
    // An empty packet stores nothing; a FLAG whose type holds two bytes cannot be fed.
    TByteStream empty;
    fresh->GetDataFromPacket(empty);
    EXPECT_EQ(fresh->GetData().toHex(), QByteArray("7d"));
    TBuiltType wide = BuildType(
        R"(<F TYPE="FLAGS"><FLAG BIT="0" TYPE="W" NAME="X"/></F><W TYPE="VALUE" BYTESIZE="2"/>)", "F");
    // The flag gets one byte of the data, too few for W's two.
    EXPECT_EQ(ErrorOf([&] { wide->SetData(Hex("01")); }), QStringLiteral("Value length less then needed"));
}

// The ENUM reads BYTESIZE bytes and gives the same byte to each alternative through its own mask.
// 0x81 & 0x0F = 1 is Active for INPUT, and 0x81 & 0x80 = 128 is On for OUTPUT. GetData joins the
// alternatives' data while the ENUM's own byte stays 00, and SetDataInPacket writes nothing.
TEST(EnumType, ReadsOneRunOfBytesInSeveralWays) {
    TBuiltType t = BuildType(R"(<E TYPE="ENUM" BYTESIZE="1">
        <ENUM TYPE="LOW" NAME="INPUT"/><ENUM TYPE="HIGH" NAME="OUTPUT"/></E>
      <LOW TYPE="VALUE" BYTESIZE="1" MASK="$0F"><A NAME="Active">1</A></LOW>
      <HIGH TYPE="VALUE" BYTESIZE="1" MASK="$80"><A NAME="On">128</A></HIGH>)",
                             "E");
    TReportRecorder r;
    r.Attach(t.Type.get());
    TByteStream packet(Hex("81aa"));
    t->GetDataFromPacket(packet);
    EXPECT_EQ(packet.Remaining(), 1); // reads BYTESIZE bytes
    EXPECT_EQ(r.Lines, QStringList({"INPUT=Active/NONE/1", "OUTPUT=On/NONE/1"}));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0180")); // holds the alternatives' data
    EXPECT_EQ(t->GetValue(), QStringLiteral("00"));      // its own bytes stay zero
    TByteStream out;
    t->SetDataInPacket(out);
    EXPECT_EQ(out.Size(), 0);
    t->SetBaseAddr(100);
    // The second alternative is placed at the base plus 1.
    EXPECT_EQ(t->FindSubItem(QStringLiteral("OUTPUT"))->BaseAddr(), 101);
    // SetValue on the ENUM leaves the alternatives' data as it was.
    t->SetValue(QStringLiteral("On"));
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0180"));
    // A missing byte reads as 0.
    TByteStream empty;
    t->GetDataFromPacket(empty);
    EXPECT_EQ(t->GetData().toHex(), QByteArray("0000"));
}

// Parts are placed at consecutive addresses from the base, in element order. OFFSET is stored (7)
// but does not move A, and a part without it has -1. A takes 0x100, B's two bytes take 0x101 and
// 0x102, E starts at 0x103 and Z at 0x105.
TEST(ComponentType, PartsAtConsecutiveAddresses) {
    auto doc = ParseXml(
        R"(<D><COMPONENTS><C><A TYPE="ONE" OFFSET="7"/><B TYPE="TWO"/><E TYPE="EN"/><Z TYPE="ONE"/></C></COMPONENTS>
<TYPES><ONE TYPE="VALUE" BYTESIZE="1"/><TWO TYPE="VALUE" BYTESIZE="2"/>
<EN TYPE="ENUM" BYTESIZE="1"><ENUM TYPE="ONE" NAME="X"/><ENUM TYPE="ONE" NAME="Y"/></EN></TYPES></D>)");
    TMBComponent c(QStringLiteral("C"), false, 0, doc->first_child().child("COMPONENTS").child("C"),
                   MakeDeviceModelEnv());
    c.SetBaseAddr(0x100);
    EXPECT_EQ(c.SubItems()[0].Offset, 7);
    EXPECT_EQ(c.SubItems()[1].Offset, -1);
    EXPECT_EQ(c.FindSubItem(QStringLiteral("B"))->BaseAddr(), 0x101);
    EXPECT_EQ(c.FindSubItem(QStringLiteral("E"))->BaseAddr(), 0x103);
    // The ENUM holds two bytes of data although a packet gives it one.
    EXPECT_EQ(c.FindSubItem(QStringLiteral("Z"))->BaseAddr(), 0x105);
    EXPECT_EQ(c.GetItemName(3), QStringLiteral("Z"));
    // An index past the last part raises here, unlike the FLAGS type's empty name.
    EXPECT_THROW(c.GetItemName(4), EPlainError);

    // Fed three bytes, A and B take theirs, then the ENUM finds too few.
    EXPECT_EQ(ErrorOf([&] { c.SetData(Hex("112233")); }), QStringLiteral("Value length less then needed"));
    // The parts filled before the error keep their bytes.
    EXPECT_EQ(c.FindSubItem(QStringLiteral("A"))->GetValue(), QStringLiteral("11"));
    EXPECT_EQ(c.FindSubItem(QStringLiteral("B"))->GetValue(), QStringLiteral("2233"));

    // Hex text spread over the parts.
    c.SetValue(QStringLiteral("0102030405060708"));
    EXPECT_EQ(c.GetData().toHex(), QByteArray("010203040406"));
}

// TYPE must match exactly. Lower-case "value" raises EUnknownBaseType with the given text as its
// message, and a missing TYPE raises EMissingAttribute. A defined value with spaces around its
// number is not trimmed and fails as an EConvertError.
TEST(TypeFactory, PicksTheClassFromTypeExactly) {
    EXPECT_EQ(BuildType(R"(<T TYPE="VALUE" BYTESIZE="1"/>)", "T")->ClassName(),
              QStringLiteral("TMBValueType"));
    EXPECT_EQ(BuildType(R"(<T TYPE="FLAGS"/>)", "T")->ClassName(), QStringLiteral("TMBFlagsType"));
    EXPECT_EQ(BuildType(R"(<T TYPE="ENUM" BYTESIZE="1"/>)", "T")->ClassName(), QStringLiteral("TMBEnumType"));
    EXPECT_EQ(ErrorOf([] { BuildType(R"(<T TYPE="value" BYTESIZE="1"/>)", "T"); }), QStringLiteral("value"));
    EXPECT_THROW(BuildType(R"(<T TYPE="value" BYTESIZE="1"/>)", "T"), EUnknownBaseType);
    EXPECT_THROW(BuildType(R"(<T BYTESIZE="1"/>)", "T"), EMissingAttribute);
    EXPECT_EQ(TypeOf([] { BuildType(R"(<T TYPE="VALUE" BYTESIZE="1"><A> 5 </A></T>)", "T"); }),
              QStringLiteral("EConvertError"));
}

// A constructor given a node of another TYPE raises with its own class name as the message; the
// ENUM refusal is an EWrongBaseType. A VALUE without DISPTYPE has "NONE". TypeName is the element
// name, Name and Idx come from the arguments, and the base address is 0 until set.
TEST(TypeFactory, ClassesRefuseADefinitionOfAnotherKind) {
    auto doc = ParseXml(R"(<D><TYPES><V TYPE="VALUE" BYTESIZE="1"/><F TYPE="FLAGS"/></TYPES></D>)");
    const pugi::xml_node types = doc->first_child().child("TYPES");
    auto env = MakeDeviceModelEnv();
    EXPECT_EQ(ErrorOf([&] { TMBValueType(QStringLiteral("P"), false, 0, types.child("F"), env); }),
              QStringLiteral("TMBValueType"));
    EXPECT_EQ(ErrorOf([&] { TMBFlagsType(QStringLiteral("P"), false, 0, types.child("V"), env); }),
              QStringLiteral("TMBFlagsType"));
    EXPECT_EQ(ErrorOf([&] { TMBEnumType(QStringLiteral("P"), false, 0, types.child("V"), env); }),
              QStringLiteral("TMBEnumType"));
    EXPECT_THROW(TMBEnumType(QStringLiteral("P"), false, 0, types.child("F"), env), EWrongBaseType);
    TMBValueType v(QStringLiteral("P"), false, 7, types.child("V"), env);
    EXPECT_EQ(v.DispType(), QStringLiteral("NONE"));
    EXPECT_EQ(v.TypeName(), QStringLiteral("V"));
    EXPECT_EQ(v.Name(), QStringLiteral("P"));
    EXPECT_EQ(v.Idx(), 7);
    EXPECT_EQ(v.BaseAddr(), 0);
}

// The editor profile turns off prefix, suffix and mask, lets short packets be stored and reports
// plain values as NONE. From 0102 the workstation stores nothing, while the editor pads to
// 01020000. The workstation then masks 01020304 with $FF to 00000004 and prepends "<", written
// &lt; in the XML.
TEST(Profiles, EditorValuesDifferWhereTheBuildsDiffer) {
    TDeviceModelProfile editor;
    editor.PlainValueState = QStringLiteral("NONE");
    editor.ValuePrefixSuffix = false;
    editor.ValueMask = false;
    editor.ShortPacketStoresNothing = false;
    const char* types = R"(<T TYPE="VALUE" BYTESIZE="4" PREFIX="&lt;" MASK="$FF"/>)";
    TBuiltType ws = BuildType(types, "T", false, MakeDeviceModelEnv(TDeviceModelProfile::Workstation()));
    TBuiltType ed = BuildType(types, "T", false, MakeDeviceModelEnv(editor));
    TReportRecorder rw, re;
    rw.Attach(ws.Type.get());
    re.Attach(ed.Type.get());
    TByteStream p1(Hex("0102")), p2(Hex("0102"));
    ws->GetDataFromPacket(p1);
    ed->GetDataFromPacket(p2);
    EXPECT_TRUE(rw.Lines.isEmpty());
    EXPECT_EQ(re.Lines, QStringList({"T=01020000/NONE/0"}));
    ws->SetData(Hex("01020304"));
    EXPECT_EQ(rw.Lines, QStringList({"T=<00000004/DISPLAY/0"}));
}
