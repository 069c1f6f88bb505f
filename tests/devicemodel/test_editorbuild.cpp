// The editor's build of the device model: the same classes with the editor's profile values. The
// LIST base type, the little-endian INT display, texts written straight into a parameter's bytes,
// short packets, the plain value state, the lists' configuration type and the component error.

#include "FakeDevice.h"
#include "TByteStream.h"
#include "TDeviceModelErrors.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBListType.h"
#include "TypeTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Environment built from the editor's profile; every type and list in this file is built with it,
// so that they get the editor's behaviour rather than the workstation's.
TDeviceModelEnvPtr EditorEnv() {
    return MakeDeviceModelEnv(TDeviceModelProfile::Editor());
}

// Builds the type called Name out of the Types fragment in the editor's environment and returns it
// together with whatever BuildType keeps alive for it.
TBuiltType EditorType(const char* Types, const char* Name) {
    return BuildType(Types, Name, false, EditorEnv());
}

// Turns the outcome of Fn into one comparable text: a missing attribute becomes "EMissingAttribute
// " plus its message, another EPlainError becomes its bare message, and no exception gives "<no
// error>". Exceptions of any other type are not caught and reach the test.
QString ErrorOf(const std::function<void()>& Fn) {
    try {
        Fn();
    } catch (const EMissingAttribute& e) {
        return QStringLiteral("EMissingAttribute ") + e.Message();
    } catch (const EPlainError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// A NAME of two bytes and a STATE of one byte as one LIST item, then a BYTE part.
const char* ListTypes = R"(<ROW TYPE="LIST" DISPTYPE="INT">
      <LIST TYPE="W" NAME="NAME"/><LIST TYPE="B" NAME="STATE"/>
    </ROW><W TYPE="VALUE" BYTESIZE="2"/><B TYPE="VALUE" BYTESIZE="1"/>)";

} // namespace

TEST(EditorListType, ItemsTakeConsecutiveBytesAndTheNextPartLiesBehindThem) {
    const QByteArray xml = QByteArray("<D><TYPES>") + ListTypes +
                           "</TYPES><COMPONENTS><C><R TYPE=\"ROW\"/><AFTER TYPE=\"B\"/></C></COMPONENTS></D>";
    auto doc = ParseDeviceDescription(xml);
    TMBComponent c(QStringLiteral("C"), false, 0, doc->first_child().child("COMPONENTS").child("C"),
                   EditorEnv());
    // The base address is set before any part's address is read: R starts at 0x100, and the parts
    // after it are placed from there.
    c.SetBaseAddr(0x100);
    auto* row = dynamic_cast<TMBListType*>(c.FindSubItem(QStringLiteral("R")));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ClassName(), QStringLiteral("TMBListType"));
    EXPECT_EQ(row->Type(), bttList);
    // The INT display type is only stored. NAME below still shows as hexadecimal digits ("0A1F")
    // and not as a number.
    EXPECT_EQ(row->DispType(), QStringLiteral("INT")); // read, without effect
    // Two bytes for NAME plus one for STATE give 3, so STATE lies at 0x102 and AFTER at 0x100 + 3
    // = 0x103.
    EXPECT_EQ(row->DataLength(), 3);
    EXPECT_EQ(c.FindSubItem(QStringLiteral("AFTER"))->BaseAddr(), 0x103);
    EXPECT_EQ(row->FindSubItem(QStringLiteral("STATE"))->BaseAddr(), 0x102);

    // The recorder collects one line per report, as name=value/state/flag, in the order the parts
    // read their bytes.
    TReportRecorder rec;
    rec.Attach(&c);
    TByteStream packet(Hex("0a1f0207"));
    // Of the four bytes, 0a1f02 go to the list (NAME 0a1f, STATE 02) and 07 goes to AFTER.
    c.GetDataFromPacket(packet);
    EXPECT_EQ(row->GetData(), Hex("0a1f02"));
    EXPECT_EQ(row->FindSubItem(QStringLiteral("NAME"))->GetValue(), QStringLiteral("0A1F"));
    EXPECT_EQ(rec.Lines, QStringList({"NAME=0A1F/NONE/0", "STATE=02/NONE/0", "AFTER=07/NONE/0"}));
    TByteStream out;
    // Writing the component back gives the same four bytes, so reading and writing a LIST
    // round-trip.
    c.SetDataInPacket(out);
    EXPECT_EQ(out.Data(), Hex("0a1f0207"));

    // SetData hands the same bytes to every item, as ENUM does.
    row->SetData(Hex("1122"));
    // Each item gets 1122 from its own start: NAME keeps 1122 and STATE, being one byte, keeps 11,
    // giving 112211.
    EXPECT_EQ(row->GetData(), Hex("112211"));
}

// Each case compares the whole error text. "NONE" names an item type that is not defined, and "T
// -> T" is a list that contains itself.
TEST(EditorListType, DescriptionErrorsAndOnlyTheEditorKnowsTheType) {
    struct Case {
        const char* Types;
        const char* Error;
    };
    const Case cases[] = {
        {R"(<T TYPE="LIST"><LIST NAME="A"/></T>)", "EMissingAttribute TYPE"},
        {R"(<T TYPE="LIST"><LIST TYPE="B"/></T><B TYPE="VALUE" BYTESIZE="1"/>)", "EMissingAttribute NAME"},
        {R"(<T TYPE="LIST"><ITEM TYPE="B" NAME="A"/></T><B TYPE="VALUE" BYTESIZE="1"/>)",
         "Node name not \"LIST\""},
        {R"(<T TYPE="LIST"><LIST TYPE="NONE" NAME="A"/></T>)", "NONE"},
        {R"(<T TYPE="LIST"><LIST TYPE="T" NAME="A"/></T>)", "T -> T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { EditorType(c.Types, "T"); }), QString::fromLatin1(c.Error)) << c.Types;

    // Without the editor's environment, LIST is not a known base type, and a TMBListType built on
    // a VALUE definition is refused.
    EXPECT_THROW(BuildType(R"(<T TYPE="LIST"/>)", "T"), EUnknownBaseType);
    auto doc = ParseDeviceDescription("<D><TYPES><V TYPE=\"VALUE\" BYTESIZE=\"1\"/></TYPES></D>");
    EXPECT_THROW(
        TMBListType(QStringLiteral("P"), false, 0, doc->first_child().child("TYPES").child("V"), EditorEnv()),
        EWrongBaseType);
}

TEST(EditorValues, ShortPacketsPlainStateAndDefinedValues) {
    TBuiltType four = EditorType(R"(<T TYPE="VALUE" BYTESIZE="4" PREFIX="#" MASK="$FF"/>)", "T");
    TReportRecorder rec;
    rec.Attach(four.Type.get());
    TByteStream shortPacket(Hex("0102"));
    // The packet holds only two of the four bytes, and the rest are filled with zeros. The report
    // shows the raw bytes without the PREFIX and without the MASK.
    four->GetDataFromPacket(shortPacket);
    EXPECT_EQ(four->GetData(), Hex("01020000"));
    EXPECT_EQ(rec.Lines, QStringList({"T=01020000/NONE/0"})); // no prefix, no mask

    TBuiltType defined = EditorType(R"(<T TYPE="VALUE" BYTESIZE="2">
        <A NAME="Two five eight" TYPE="ALARM">258</A><B NAME="Five one three">513</B></T>)",
                                    "T");
    rec.Attach(defined.Type.get());
    // The bytes 0102 select the defined value 258, which is reported under its NAME, with its TYPE
    // as the state and 1 as the flag.
    defined->SetData(Hex("0102"));
    EXPECT_EQ(rec.Lines, QStringList({"T=Two five eight/ALARM/1"}));

    TBuiltType flags = EditorType(R"(<F TYPE="FLAGS"><FLAG BIT="0" TYPE="B" NAME="ON"/></F>
        <B TYPE="VALUE" BYTESIZE="1"/>)",
                                  "F");
    rec.Attach(flags.Type.get());
    TByteStream empty{QByteArray()};
    // An empty stream is read as 0: the flag is stored and reported as 00.
    flags->GetDataFromPacket(empty);
    EXPECT_EQ(rec.Lines, QStringList({"ON=00/NONE/0"})); // an empty stream reads as 0, stored
}

TEST(EditorDisplay, IntegersAreLittleEndianAndTextsGoStraightIntoTheBytes) {
    struct Case {
        const char* Types;
        const char* Before;
        const char* Text;  // written with SetValue
        const char* After; // bytes afterwards (unchanged when the text is refused)
        const char* Error;
    };
    // Worked cases: 300 is 0x012C and is stored low byte first as 2c01. "-$1" is hexadecimal -1,
    // which is ffff in two bytes. "$10" is 16, stored as 10 followed by five zero bytes. The IP
    // address goes in byte by byte. "Low" writes its value 513 (0x0201) as 0102. The UTF text is
    // cut to three units of two bytes each. TIME writes 08 05 and keeps the third byte.
    const Case cases[] = {
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "0000", "300", "2c01", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT"/>)", "00", "300", "00",
         "Integer Value \"300\" more then available \"256\" "},
        // 256 does not fit one byte either (it would be stored as 0).
        {R"(<T TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT"/>)", "00", "256", "00",
         "Integer Value \"256\" more then available \"256\" "},
        {R"(<T TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT"/>)", "00", "255", "ff", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "0000", "-$1", "ffff", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="6" DISPTYPE="INT"/>)", "ffffffffffff", "$10", "100000000000", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "0000", "x1", "0000",
         "Invalid Integer string \"x1\""},
        {R"(<T TYPE="VALUE" BYTESIZE="4" DISPTYPE="IPADDR"/>)", "00000000", "192.168.1.20", "c0a80114",
         nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="LIST"><A NAME="Low">513</A></T>)", "0000", "Low", "0102",
         nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="6" DISPTYPE="UTF"/>)", "ffffffffffff", "ABCD", "410042004300", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="TIME"/>)", "ffffff", "8:5", "0805ff", nullptr},
        // Without a display processor: hexadecimal digits, the byte count kept.
        {R"(<T TYPE="VALUE" BYTESIZE="3"/>)", "ffffff", "0A1F", "0a1fff", nullptr},
        {R"(<T TYPE="VALUE" BYTESIZE="1"><A NAME="One">1</A></T>)", "00", "One", "00", "not binary data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 <- %2").arg(QLatin1String(c.Types), QLatin1String(c.Text)).toStdString());
        TBuiltType t = EditorType(c.Types, "T");
        // The Before bytes are set first, so that bytes which SetValue leaves alone, or which stay
        // unchanged when the text is refused, show up in After.
        t->SetData(Hex(c.Before));
        TReportRecorder rec;
        // The recorder is attached only after SetData, so only reports caused by SetValue would be
        // caught.
        rec.Attach(t.Type.get());
        EXPECT_EQ(ErrorOf([&] { t->SetValue(QString::fromLatin1(c.Text)); }),
                  c.Error ? QString::fromLatin1(c.Error) : QStringLiteral("<no error>"));
        EXPECT_EQ(t->GetData(), Hex(c.After));
        EXPECT_TRUE(rec.Lines.isEmpty()) << "a text written back is not reported";
    }

    // Display types that cannot show their parameter are refused when the description loads, as
    // in every build.
    for (const char* types : {R"(<T TYPE="VALUE" BYTESIZE="3" DISPTYPE="IPADDR"/>)",
                              R"(<T TYPE="VALUE" BYTESIZE="1" DISPTYPE="TIME"/>)"})
        EXPECT_THROW(EditorType(types, "T"), EWrongAttributeValue) << types;

    // Shown: INT little-endian, LIST texts with their blanks.
    TBuiltType i = EditorType(R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)", "T");
    i->SetData(Hex("0100"));
    // The bytes 0100 read low byte first are 1.
    EXPECT_EQ(i->GetValue(), QStringLiteral("1"));
    TBuiltType l =
        EditorType(R"(<T TYPE="VALUE" BYTESIZE="1" DISPTYPE="LIST"><A NAME=" Low ">2</A></T>)", "T");
    l->SetData(Hex("02"));
    EXPECT_EQ(l->GetValue(), QStringLiteral(" Low "));
}

// CONFIG " spy " comes back trimmed and in capitals, and a list without CONFIG has an empty
// ConfigType. SCAN and CHANGEEVENTTAG are read but have no effect here, and the SPY command group
// gives the entity no commands.
TEST(EditorLists, ConfigTypeAndTheComponentErrorNamesTheList) {
    const QByteArray tail = R"(<TYPES><B TYPE="VALUE" BYTESIZE="1"/></TYPES>
        <COMPONENTS><C><A TYPE="B"/></C></COMPONENTS>
        <COMMANDS><SPY BASE="01" LENGTH="2" ITEMSHIFT="1"><RESET>1</RESET></SPY></COMMANDS>)";
    auto doc = ParseDeviceDescription(
        "<D><ENTITIES><SPY BASE=\"0\" COMPONENT=\"C\" CONFIG=\" spy \" SCAN=\"DAILY\" CHANGEEVENTTAG=\"T\"/>"
        "<OTHER BASE=\"8\" COMPONENT=\"C\"/></ENTITIES>" +
        tail + "</D>");
    TFakeDevice device;
    TMBEntities lists(&device, doc->first_child().child("ENTITIES"), EditorEnv());
    EXPECT_EQ(lists.GetItem(0)->ConfigType(), QStringLiteral("SPY"));
    EXPECT_EQ(lists.GetItem(1)->ConfigType(), QString());
    // No scan schedule, no change tag and no entity commands in this build.
    EXPECT_TRUE(lists.GetItem(0)->Continuously());
    EXPECT_TRUE(lists.GetItem(0)->ChangeEventTag().isEmpty());
    EXPECT_EQ(lists.GetItem(0)->GetItem(0)->CommandList().Count(), 0);
    EXPECT_NE(lists.GetItem(0)->GetItem(0)->DevEntityItem(), nullptr);

    auto bad = ParseDeviceDescription("<D><ENTITIES><LOOP BASE=\"0\" COMPONENT=\"NOPE\"/></ENTITIES>" + tail +
                                      "</D>");
    const auto build = [&](const TDeviceModelProfile& Profile) {
        return ErrorOf(
            [&] { TMBEntities(&device, bad->first_child().child("ENTITIES"), MakeDeviceModelEnv(Profile)); });
    };
    // For the unknown component, the editor's error names the list (LOOP) while the workstation's
    // names the component (NOPE).
    EXPECT_EQ(build(TDeviceModelProfile::Editor()), QStringLiteral("LOOP"));
    EXPECT_EQ(build(TDeviceModelProfile::Workstation()), QStringLiteral("NOPE"));
}
