// Reading a device description: numbers, whitespace, the list-versus-group rule, the order of
// reading and the named errors, on real files.

#include "FakeDevice.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceModelErrors.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBValueType.h"
#include "TestProgramFolder.h"
#include "TypeTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <typeinfo>

namespace {
using TCheck = std::function<bool(const std::exception&)>;
// Builds a check that an exception is of class E or derives from it, by dynamic_cast on its
// address. This lets a table hold the expected class as a value while one handler catches the
// common base.
template <class E> TCheck Is() {
    return [](const std::exception& e) { return dynamic_cast<const E*>(&e) != nullptr; };
}

// Entities is declared last, so it is destroyed before the fake device and the document it was
// built from.
struct TModel {
    std::shared_ptr<pugi::xml_document> Doc;
    TFakeDevice Device;
    std::unique_ptr<TMBEntities> Entities;
};

// The model lives on the heap so that Device keeps the address handed to the entities. If the
// entities' constructor throws, m is freed and the error reaches the caller; the faulty-file tests
// rely on this.
std::unique_ptr<TModel> Build(std::shared_ptr<pugi::xml_document> Doc) {
    auto m = std::make_unique<TModel>();
    m->Doc = std::move(Doc);
    m->Entities = std::make_unique<TMBEntities>(&m->Device, m->Doc->first_child().child("ENTITIES"),
                                                MakeDeviceModelEnv());
    return m;
}
} // namespace

// Accepted forms are decimal with a sign or leading blanks, and hex after $, x or 0x. Eight hex
// digits wrap into the signed range: "$FFFFFFFF" gives -1 and "$80000000" the minimum. Decimal
// "2147483648", one past the maximum, is refused, as is a ninth hex digit. Trailing blanks, a tab,
// a bare "$", a fraction and hex without a prefix also fail.
TEST(DescriptionNumbers, ReadAsSigned32BitIntegers) {
    struct Case {
        const char* Text;
        bool Ok;
        qint32 Value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"  42", true, 42},
        {"-7", true, -7},
        {"+7", true, 7},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"0x1F", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, std::numeric_limits<qint32>::min()},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<qint32>::min()},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"42 ", false, 0},
        {" 5 ", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"ff", false, 0},
        {"1.5", false, 0},
        {"\t5", false, 0},
    };
    for (const Case& c : cases) {
        qint32 v = 0;
        EXPECT_EQ(TryDescStrToInt(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
        // v is compared only when the conversion is accepted, so a refused text may leave anything
        // in it.
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    // DescStrToInt is the throwing form; its message quotes the text exactly as given.
    try {
        DescStrToInt(QStringLiteral("12a"));
        FAIL() << "expected the conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'12a' is not a valid integer value"));
    }
}

// A malformed file, a missing file, empty input and input holding only a comment all end in the
// same parse error.
TEST(DescriptionFile, RefusesFilesThatAreNotWellFormedOrEmpty) {
    EXPECT_THROW(LoadFixture(QStringLiteral("faulty/not_well_formed.xml")), EDescriptionParseError);
    EXPECT_THROW(LoadFixture(QStringLiteral("no_such_file.xml")), EDescriptionParseError);
    EXPECT_THROW(ParseDeviceDescription(QByteArray()), EDescriptionParseError);
    EXPECT_THROW(ParseDeviceDescription(QByteArray("<!-- only a comment -->")), EDescriptionParseError);
}

// Lists come out in document order. A list inside a group is named by the group and its own name
// joined with a dot. Find and IndexOf match these names without regard to case.
TEST(DescriptionFile, WorkstationDescriptionLoadsEveryListInDocumentOrder) {
    auto m = Build(LoadFixture(QStringLiteral("tavo_spy.xml")));
    QStringList names;
    for (int i = 0; i < m->Entities->Count(); ++i)
        names << m->Entities->GetItem(i)->Name();
    EXPECT_EQ(names, QStringList({"PANEL", "ZONE", "LOOP1.SENSOR", "LOOP1.MODULE", "LOOP2.SENSOR",
                                  "LOOP2.MODULE", "LOOP3.SENSOR", "LOOP3.MODULE", "LOOP4.SENSOR",
                                  "LOOP4.MODULE", "DUST.LOOP1", "DUST.LOOP2", "CLOCK"}));
    // Index 9 is LOOP4.MODULE in the order above. An unknown name gives -1. Index 13, one past the
    // 13 lists, gives null rather than throwing.
    EXPECT_EQ(m->Entities->Find(QStringLiteral("zone"))->Count(), 150);
    EXPECT_EQ(m->Entities->IndexOf(QStringLiteral("loop4.module")), 9);
    EXPECT_EQ(m->Entities->IndexOf(QStringLiteral("LOOP5.MODULE")), -1);
    EXPECT_EQ(m->Entities->GetItem(13), nullptr);

    TMBEntityList* sensors = m->Entities->Find(QStringLiteral("LOOP3.SENSOR"));
    // A list's key is the device key, a colon and the list name; the fake device's default key is
    // PANEL-1.
    EXPECT_EQ(sensors->Key(), QStringLiteral("PANEL-1:LOOP3.SENSOR"));
    // Entity addresses step by the list's shift: entity 126 lies at 0x4000 + 126 * 4 = 0x41F8.
    EXPECT_EQ(sensors->GetItem(126)->BaseAddr(), 0x4000 + 126 * 4);
    EXPECT_EQ(m->Entities->Find(QStringLiteral("DUST.LOOP2"))->ChangeEventTag(), QStringLiteral("POLLUTION"));

    // The parts lie at consecutive addresses; the ENUM state of a module holds two bytes, so the
    // zone number after it lies three bytes on although a packet gives it only one.
    TMBEntity* module = m->Entities->Find(QStringLiteral("LOOP1.MODULE"))->GetItem(1);
    EXPECT_EQ(module->BaseAddr(), 0x2804);
    EXPECT_EQ(module->GetParam(QStringLiteral("ZONE"))->BaseAddr(), 0x2804 + 3);
    EXPECT_EQ(module->GetData().size(), 5);

    // Unreferenced definitions are never read: UNUSED_BROKEN has an unknown TYPE.
    TMBCommands panel(&m->Device, m->Doc->first_child().child("COMMANDS").child("DEVICE"));
    // Each command comes back as one NAME=text string, in the order of the DEVICE group.
    EXPECT_EQ(panel.CmdList(),
              QStringList({"RESET={ADMIN}02000001", "SILENCE=02000002", "EVACUATE={ADMIN}02000003"}));
}

// ZONE holds only whitespace and sits directly under ENTITIES; it is taken as a group with no
// elements and yields nothing. PANEL and PLAIN have no content and are lists. EMPTYCOMP holds an
// element, so it is a group despite its BASE, and its child becomes EMPTYCOMP.INNER. B has
// whitespace but is a grandchild, so it stays a list.
TEST(DescriptionFile, ListElementWithWhitespaceInsideIsAnEmptyGroup) {
    auto m = Build(ParseXml(R"(<D>
  <ENTITIES>
    <ZONE BASE="1" COMPONENT="C">
    </ZONE>
    <PANEL BASE="2" COMPONENT="C"/>
    <PLAIN BASE="3" COMPONENT="C"></PLAIN>
    <EMPTYCOMP BASE="4" COMPONENT="">
      <INNER BASE="5" COMPONENT="C"/>
    </EMPTYCOMP>
    <GROUP>
      <A BASE="6" COMPONENT="C"/>
      <B BASE="7" COMPONENT="C"> </B>
    </GROUP>
  </ENTITIES>
  <COMPONENTS><C><P TYPE="T"/></C></COMPONENTS>
  <TYPES><T TYPE="VALUE" BYTESIZE="1"/></TYPES>
</D>)"));
    QStringList names;
    for (int i = 0; i < m->Entities->Count(); ++i)
        names << m->Entities->GetItem(i)->Name();
    // ZONE is lost; a grandchild is a list whatever it holds.
    EXPECT_EQ(names, QStringList({"PANEL", "PLAIN", "EMPTYCOMP.INNER", "GROUP.A", "GROUP.B"}));
}

TEST(DescriptionFile, SingleEntityNeedsNoShiftAndEntityAddressesFollowTheShift) {
    auto m = Build(ParseXml(
        R"(<D><ENTITIES><PANEL BASE="$10" COMPONENT="C"/><TWO BASE="$20" ITEMS="3" SHIFT="$10" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="T"/></C></COMPONENTS><TYPES><T TYPE="VALUE" BYTESIZE="1"/></TYPES></D>)"));
    // PANEL has no ITEMS and no SHIFT yet still gets one entity. ItemIndex counts from 1, while
    // the key uses the position from 0.
    TMBEntity* panel = m->Entities->GetItem(0)->GetItem(0);
    EXPECT_EQ(panel->BaseAddr(), 0x10);
    EXPECT_EQ(panel->ItemIndex(), 1);
    EXPECT_EQ(panel->Key(), QStringLiteral("PANEL-1:PANEL:0"));
    // Entity 2 of TWO lies at $20 + 2 * $10 = $40.
    EXPECT_EQ(m->Entities->GetItem(1)->GetItem(2)->BaseAddr(), 0x40);
    EXPECT_EQ(m->Entities->GetItem(1)->GetItem(2)->Key(), QStringLiteral("PANEL-1:TWO:2"));
}

TEST(DescriptionFile, SecondTypesSectionIsIgnoredByPartsAndEnumsButFailsFlags) {
    // Parts and ENUM references use the first TYPES element.
    auto m = Build(ParseXml(R"(<D><ENTITIES><L BASE="0" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="E"/></C></COMPONENTS>
<TYPES><E TYPE="ENUM" BYTESIZE="1"><ENUM TYPE="T" NAME="RAW"/></E><T TYPE="VALUE" BYTESIZE="1"/></TYPES>
<TYPES><T TYPE="VALUE" BYTESIZE="2"/></TYPES></D>)"));
    // Only the first section's T, one byte wide, is used; the two-byte T in the second section has
    // no effect.
    EXPECT_EQ(m->Entities->GetItem(0)->GetItem(0)->GetData().size(), 1);
    try {
        Build(LoadFixture(QStringLiteral("faulty/two_types_sections.xml")));
        // FAIL() returns from the test, so the catch block's check runs only when the error is
        // raised.
        FAIL() << "expected EMisingTypeDefinition";
    } catch (const EMisingTypeDefinition& e) {
        // The message is only the name that was looked for.
        EXPECT_EQ(e.Message(), QStringLiteral("B"));
    }
}

// Every faulty file raises its own error first, with the message the file's author needs.
TEST(DescriptionFile, FaultyFilesRaiseTheirNamedError) {
    // Each case gives a fixture, a check for the thrown class, that class's name for the failure
    // text, and the exact message. Range errors follow "ELEMENT.ATTRIBUTE = value (min..max)":
    // ITEMS of 65536 is one past 65535, and BIT 8 is one past 7.
    struct Case {
        const char* File;
        TCheck Class;
        const char* ClassName;
        const char* Message;
    };
    const Case cases[] = {
        {"missing_type_attribute.xml", Is<EMissingAttribute>(), "EMissingAttribute", "TYPE"},
        {"missing_bytesize.xml", Is<EMissingAttribute>(), "EMissingAttribute", "BYTESIZE"},
        {"missing_bit.xml", Is<EMissingAttribute>(), "EMissingAttribute", "BIT"},
        {"missing_flag_name.xml", Is<EMissingAttribute>(), "EMissingAttribute", "NAME"},
        {"unknown_base_type.xml", Is<EUnknownBaseType>(), "EUnknownBaseType", "value"},
        {"missing_type_definition.xml", Is<EMisingTypeDefinition>(), "EMisingTypeDefinition", "NOPE"},
        {"two_types_sections.xml", Is<EMisingTypeDefinition>(), "EMisingTypeDefinition", "B"},
        {"missing_base.xml", Is<EMisingBaseAddrAttr>(), "EMisingBaseAddrAttr", "ZONE"},
        {"missing_shift.xml", Is<EMisingShiftAttr>(), "EMisingShiftAttr", "ZONE"},
        {"missing_component_attribute.xml", Is<EMisingComponentAttr>(), "EMisingComponentAttr",
         "LOOP1.SENSOR"},
        {"missing_component_definition.xml", Is<EMisingComponentDefinition>(), "EMisingComponentDefinition",
         "ZONE_ITEM_V2"},
        {"flag_node_name.xml", Is<EPlainError>(), "EPlainError", "Node name not \"FLAG\""},
        {"enum_node_name.xml", Is<EPlainError>(), "EPlainError", "Node name not \"ENUM\""},
        {"defined_value_blanks.xml", Is<EConvertError>(), "EConvertError",
         "' 5 ' is not a valid integer value"},
        {"bytesize_huge.xml", Is<EWrongAttributeValue>(), "EWrongAttributeValue",
         "ZONE_STATE.BYTESIZE = 2147483647 (0..4096)"},
        {"items_huge.xml", Is<EWrongAttributeValue>(), "EWrongAttributeValue",
         "ZONE.ITEMS = 65536 (0..65535)"},
        {"bit_out_of_range.xml", Is<EWrongAttributeValue>(), "EWrongAttributeValue",
         "ZONE_STATE.FLAG.BIT = 8 (0..7)"},
        {"self_reference.xml", Is<ERecursiveTypeDefinition>(), "ERecursiveTypeDefinition",
         "ZONE_STATE -> ZONE_STATE"},
        {"mutual_reference.xml", Is<ERecursiveTypeDefinition>(), "ERecursiveTypeDefinition",
         "ZONE_STATE -> INNER -> ZONE_STATE"},
        // A display type that cannot show its parameter is refused here, not by every read pass.
        {"ipaddr_three_bytes.xml", Is<EWrongAttributeValue>(), "EWrongAttributeValue",
         "Parameter ADDR: IP3.BYTESIZE = 3 cannot be shown as IPADDR (4 bytes)"},
        {"time_one_byte.xml", Is<EWrongAttributeValue>(), "EWrongAttributeValue",
         "Parameter HOUR: HOUR_ONLY.BYTESIZE = 1 cannot be shown as TIME (2 bytes or more)"},
        // Order of reading: the first entity's component is built before the second entity
        // checks SHIFT; the list checks BASE before any entity is built.
        {"order_component_before_shift.xml", Is<EUnknownBaseType>(), "EUnknownBaseType", "NUMBER"},
        {"order_base_before_component.xml", Is<EMisingBaseAddrAttr>(), "EMisingBaseAddrAttr", "ZONE"},
    };
    // SCOPED_TRACE tags every failure with the file name. ADD_FAILURE, unlike FAIL, lets the loop
    // go on to the other cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        try {
            Build(LoadFixture(QStringLiteral("faulty/") + QString::fromLatin1(c.File)));
            ADD_FAILURE() << "no error raised";
        } catch (const EPlainError& e) {
            // The caught type is polymorphic, so typeid reports the class actually thrown, not
            // EPlainError.
            EXPECT_TRUE(c.Class(e)) << "expected " << c.ClassName << ", got " << typeid(e).name();
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

// A confirmation is needed when CONFIRMATION is absent, empty, all blanks, or "true" in any case.
// Any other text gives false, including "no", "1" and " TRUE" with its leading blank.
TEST(DescriptionFile, ConfirmationAndStateDefaultsOfDefinedValues) {
    auto doc = ParseXml(R"(<D><TYPES><T TYPE="VALUE" BYTESIZE="1">
<A>1</A><B CONFIRMATION="">2</B><C CONFIRMATION="true">3</C><E CONFIRMATION="TRUE">4</E>
<F CONFIRMATION="no">5</F><G CONFIRMATION="1">6</G><H CONFIRMATION=" TRUE">7</H><I CONFIRMATION="  ">8</I>
<J TYPE="">9</J><K TYPE="ALARM" NAME="Fire">10</K></T></TYPES></D>)");
    TMBValueType t(QStringLiteral("P"), false, 0, doc->first_child().child("TYPES").child("T"),
                   MakeDeviceModelEnv());
    const TDefines& d = t.DefinedList();
    ASSERT_EQ(d.size(), 10);
    // The entries follow A, B, C, E, F, G, H, I, J, K in document order.
    const bool expected[] = {true, true, true, true, false, false, false, true, true, true};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d[i].NeedConfirmation, expected[i]) << i;
    // A missing or empty TYPE gives the state NONE. K's TYPE becomes its state, its NAME becomes
    // the display text, and its value type is VALUE, as in T's own TYPE.
    EXPECT_EQ(d[0].State, QStringLiteral("NONE"));
    EXPECT_EQ(d[8].State, QStringLiteral("NONE"));
    EXPECT_EQ(d[9].State, QStringLiteral("ALARM"));
    EXPECT_EQ(d[9].Display, QStringLiteral("Fire"));
    EXPECT_EQ(d[9].ValueType, QStringLiteral("VALUE"));
}

// The log is read back through folder after the type is built.
TEST(DescriptionFile, UnknownDisplayTypeIsLoggedAndShowsHex) {
    TTestProgramFolder folder;
    auto doc = ParseXml(R"(<D><TYPES><T TYPE="VALUE" BYTESIZE="2" DISPTYPE="int"/></TYPES></D>)");
    TMBValueType t(QStringLiteral("P"), false, 0, doc->first_child().child("TYPES").child("T"),
                   MakeDeviceModelEnv());
    // "int" is not known as a display type, so no processor is set, while DispType still keeps the
    // text as written.
    EXPECT_EQ(t.DisplayProcessor(), nullptr);
    EXPECT_EQ(t.DispType(), QStringLiteral("int"));
    t.SetData(Hex("0a1f"));
    // Without a processor the bytes are shown in order as uppercase hex: 0A 1F gives "0A1F".
    EXPECT_EQ(t.GetValue(), QStringLiteral("0A1F"));
    EXPECT_TRUE(folder.ReadFile("TAVOMON.err").contains(": Unknown display processor int"));
}

// Twenty ENUM levels, each with two entries that point to the next level, end in one VALUE. That
// unfolds into 2^20 = 1,048,576 parameters. The profile bound of 10,000 makes building the
// entities throw ETooManyParameters.
TEST(DescriptionFile, ParameterBoundStopsExponentialDefinitions) {
    // Each level refers twice to the next: 2^20 parameters from a few lines.
    QByteArray types;
    for (int i = 0; i < 20; ++i)
        types += QStringLiteral(
                     "<L%1 TYPE=\"ENUM\" BYTESIZE=\"1\"><ENUM TYPE=\"L%2\" NAME=\"A\"/><ENUM TYPE=\"L%2\" "
                     "NAME=\"B\"/></L%1>")
                     .arg(i)
                     .arg(i + 1)
                     .toLatin1();
    types += "<L20 TYPE=\"VALUE\" BYTESIZE=\"1\"/>";
    auto doc =
        ParseDeviceDescription("<D><ENTITIES><L BASE=\"0\" COMPONENT=\"C\"/></ENTITIES><COMPONENTS><C><P "
                               "TYPE=\"L0\"/></C></COMPONENTS><TYPES>" +
                               types + "</TYPES></D>");
    TDeviceModelProfile profile;
    profile.MaxParameters = 10000;
    TFakeDevice device;
    EXPECT_THROW(TMBEntities(&device, doc->first_child().child("ENTITIES"), MakeDeviceModelEnv(profile)),
                 ETooManyParameters);
}

// Descriptions that the device model used to refuse although they have a sound meaning.
TEST(DescriptionFile, TypesOfNoBytesListsWithoutEntitiesAndOverlongCommandGroupsLoad) {
    TTestProgramFolder folder;
    // A type of no bytes takes no room and never reports, not even its defined value 0.
    auto zero = Build(LoadFixture(QStringLiteral("bytesize_zero.xml")));
    // With STATE taking no bytes, entity 1 starts at 0x1004, so the list's shift here is 4.
    TMBEntity* zone = zero->Entities->GetItem(0)->GetItem(1);
    EXPECT_EQ(zone->GetParam(QStringLiteral("STATE"))->DataLength(), 0);
    EXPECT_EQ(zone->GetParam(QStringLiteral("NUMBER"))->BaseAddr(), 0x1004);
    // Bytes 07 and 09 land at 0x1000 and 0x1004, the NUMBER of entities 0 and 1; the three zero
    // bytes between them are not read as any value.
    zero->Device.Poke(0x1000, Hex("0700000009"));
    EXPECT_TRUE(zero->Entities->ReadEntities());
    QStringList reports;
    for (const TEntityReport& r : zero->Device.Reports)
        reports << r.Key + u' ' + r.Parameter + u'=' + r.Value;
    // Only the NUMBER parameters report; STATE never does, even though its defined value is 0.
    EXPECT_EQ(reports, QStringList({"PANEL-1:ZONE:0 NUMBER=7", "PANEL-1:ZONE:1 NUMBER=9"}));
    TReportRecorder listener; // a new listener learns nothing from it either
    // Attaching a handler normally produces one report at once (TReportRecorder::Attach clears
    // it); a type of no bytes produces none.
    zone->GetParam(QStringLiteral("STATE"))->SetOnNotify(listener.Handler());
    EXPECT_TRUE(listener.Lines.isEmpty());

    // ITEMS of 0 or less: a list without entities.
    auto none = Build(LoadFixture(QStringLiteral("items_negative.xml")));
    // The list itself is kept, so Count of lists is 1 while the list holds no entities.
    ASSERT_EQ(none->Entities->Count(), 1);
    EXPECT_EQ(none->Entities->GetItem(0)->Count(), 0);

    // A command group whose LENGTH is beyond the bound gives its list no commands, with a log
    // line; the other lists keep theirs, and so does the panel whose DEVICE group is sound.
    auto doc = LoadFixture(QStringLiteral("command_length_huge.xml"));
    // TDeviceClass builds both the entities and the commands from the document under the given
    // key.
    TDeviceClass device(QStringLiteral("PANEL-1"), doc);
    // Zone entities get an empty command list, while OUTPUT entities keep their own command.
    EXPECT_TRUE(device.Entities()->Find(QStringLiteral("ZONE"))->GetItem(0)->Commands().isEmpty());
    EXPECT_EQ(device.Entities()->Find(QStringLiteral("OUTPUT"))->GetItem(0)->Commands(),
              QStringList({"TEST=0402visible"}));
    // The panel's commands object still exists when its group is refused; only its list is empty,
    // and the DEVICE line below appears in the log.
    ASSERT_NE(device.Commands(), nullptr);
    EXPECT_TRUE(device.Commands()->CmdList().isEmpty());
    const QString log = QString::fromUtf8(folder.ReadFile("TAVOMON.err"));
    // The log's full text is printed when the check fails.
    EXPECT_TRUE(
        log.contains(QStringLiteral("COMMANDS ZONE LENGTH = 2147483647 (0..4096): the list has no commands")))
        << qPrintable(log);
    EXPECT_TRUE(
        log.contains(QStringLiteral("COMMANDS DEVICE LENGTH = 5000 (0..4096): the panel has no commands")));
}

// What would make loading or reading work without bound is refused while the description loads,
// with the element and attribute, or the chain of types, in the message.
TEST(DescriptionBounds, ExchangeFieldsWiderThanA32BitNumberAndHugeAnswerOffsetsAreRefused) {
    TTestProgramFolder folder;
    struct Case {
        const char* File;
        const char* Message;
    };
    // ADDRLEN and COUNTLEN are bounded to 0..8, so COUNTLEN 9 is one past the limit. DATAOFFSET is
    // bounded to 0..1048576.
    const Case cases[] = {
        {"exchange_addrlen_huge.xml", "EXCHANGE.READ.ADDRLEN = 200000000 (0..8)"},
        {"exchange_countlen_huge.xml", "EXCHANGE.WRITE.COUNTLEN = 9 (0..8)"},
        {"exchange_dataoffset_huge.xml", "EXCHANGE.READ.DATAOFFSET = 2147483647 (0..1048576)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        try {
            // The bound is checked while the device class is built, so the error comes out of this
            // constructor. Only EWrongAttributeValue is caught; any other class escapes and fails
            // the test.
            TDeviceClass device(QStringLiteral("K"),
                                LoadFixture(QStringLiteral("faulty/") + QLatin1String(c.File)));
            ADD_FAILURE() << "no error raised";
        } catch (const EWrongAttributeValue& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
        }
    }
}

TEST(DescriptionBounds, ALongChainOfTypesIsRefusedWithTheChainInsteadOfUsingUpTheStack) {
    // Definitions that each read the bytes through the next one: Links of them, then a VALUE.
    const auto chain = [](int Links) {
        QByteArray types;
        for (int i = 0; i < Links; ++i)
            types += "<T" + QByteArray::number(i) + " TYPE=\"ENUM\" BYTESIZE=\"1\"><ENUM TYPE=\"T" +
                     QByteArray::number(i + 1) + "\" NAME=\"N\"/></T" + QByteArray::number(i) + ">";
        types += "<T" + QByteArray::number(Links) + " TYPE=\"VALUE\" BYTESIZE=\"1\"/>";
        return ParseDeviceDescription("<D><ENTITIES><L BASE=\"0\" COMPONENT=\"C\"/></ENTITIES><COMPONENTS><C>"
                                      "<P TYPE=\"T0\"/></C></COMPONENTS><TYPES>" +
                                      types + "</TYPES></D>");
    };
    // Within the bound: loads, and the value reaches the innermost type.
    auto fits = Build(chain(MaxTypeDepth - 1));
    EXPECT_EQ(fits->Entities->GetItem(0)->GetItem(0)->GetData().size(), 1);

    // 20,000 links overflowed the stack while loading.
    TFakeDevice device;
    auto deep = chain(20000);
    try {
        TMBEntities entities(&device, deep->first_child().child("ENTITIES"), MakeDeviceModelEnv());
        FAIL() << "no error raised";
    } catch (const ETooDeepTypeDefinition& e) {
        QStringList names;
        // The message names the types up to the first one past the bound, so there are
        // MaxTypeDepth + 1 names. With a bound of 3 this would be "T0 -> T1 -> T2 -> T3".
        for (int i = 0; i <= MaxTypeDepth; ++i)
            names << QStringLiteral("T%1").arg(i);
        EXPECT_EQ(e.Message(), QStringLiteral("Type definitions nested deeper than %1: %2")
                                   .arg(MaxTypeDepth)
                                   .arg(names.join(QStringLiteral(" -> "))));
    }
}
