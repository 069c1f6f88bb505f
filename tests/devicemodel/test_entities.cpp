// Entities: keys, addresses, reports with the list's change tag, commands with their masks and
// administrator marks, and the display link.

#include "FakeDevice.h"
#include "TDevEntityItem.h"
#include "TDeviceModelErrors.h"
#include "TDisplayProcessor.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Members are initialized in the order they are declared, so Doc and Device exist before Entities
// is built from them.
struct TSpyModel {
    std::shared_ptr<pugi::xml_document> Doc = LoadFixture(QStringLiteral("tavo_spy.xml"));
    TFakeDevice Device;
    TMBEntities Entities{&Device, Doc->first_child().child("ENTITIES"), MakeDeviceModelEnv()};

    // Looks up the list by its name and then takes that list's entity at Index.
    TMBEntity* Entity(const char* List, int Index) const {
        return Entities.Find(QString::fromLatin1(List))->GetItem(Index);
    }
};

// Records each report as key|tag|name=value/state. The last argument is ignored.
struct TEntityListener {
    QStringList Lines;
    void OnEntity(TMBEntity* Sender, const QString& Tag, const QString& Name, const QString& Value,
                  const QString& State, bool) {
        Lines << QStringLiteral("%1|%2|%3=%4/%5").arg(Sender->Key(), Tag, Name, Value, State);
    }
    // Binds OnEntity to this object. The entity compares handlers by object as well as by method,
    // so a second listener replaces the first.
    TMBEntityEvent Handler() { return TMBEntityEvent::Bind(this, &TEntityListener::OnEntity); }
};

// Builds the entity lists of Doc's ENTITIES node against Device, using the default environment.
std::unique_ptr<TMBEntities> BuildEntities(const std::shared_ptr<pugi::xml_document>& Doc,
                                           TFakeDevice& Device) {
    return std::make_unique<TMBEntities>(&Device, Doc->first_child().child("ENTITIES"), MakeDeviceModelEnv());
}
} // namespace

TEST(Entities, ReportsCarryTheListsChangeTagToTheDeviceModel) {
    TSpyModel m;
    TMBEntity* zone = m.Entity("ZONE", 4);
    // Index 4 gives ItemIndex 5, so ItemIndex counts from one. The entity's address lies 16 bytes
    // past 0x1000.
    EXPECT_EQ(zone->Key(), QStringLiteral("PANEL-1:ZONE:4"));
    EXPECT_EQ(zone->ItemIndex(), 5);
    EXPECT_EQ(zone->BaseAddr(), 0x1000 + 16);
    EXPECT_EQ(zone->DataLen(), 4);
    EXPECT_FALSE(zone->NotifyEachScan());
    // Every parameter of the zone is reported to the device with the ZONE list's tag, which is
    // empty. The state is reported as ALARM with confirmation 1.
    zone->SetData(Hex("21000007")); // state 1 under the mask $0F, no flags, zone number 7
    QStringList lines;
    for (const TEntityReport& r : m.Device.Reports)
        lines << QStringLiteral("%1|%2|%3=%4/%5/%6")
                     .arg(r.Key, r.Tag, r.Parameter, r.Value, r.State)
                     .arg(r.NeedConfirmation ? 1 : 0);
    EXPECT_EQ(lines,
              QStringList({"PANEL-1:ZONE:4||STATE=Fire/ALARM/1", "PANEL-1:ZONE:4||DELAY=00/DISPLAY/0",
                           "PANEL-1:ZONE:4||TEST=00/DISPLAY/0", "PANEL-1:ZONE:4||NAME=Zone 7/DISPLAY/0"}));

    // A list with a change tag reports every value read, with the tag.
    m.Device.Reports.clear();
    // This list has a change tag, so both reads of the same byte are reported, each with the
    // POLLUTION tag. The value 0x2a is 42 and is shown with its "%" suffix.
    TMBEntity* dust = m.Entity("DUST.LOOP1", 0);
    EXPECT_TRUE(dust->NotifyEachScan());
    dust->SetData(Hex("2a"));
    dust->SetData(Hex("2a"));
    ASSERT_EQ(m.Device.Reports.size(), 2);
    EXPECT_EQ(m.Device.Reports[1].Tag, QStringLiteral("POLLUTION"));
    EXPECT_EQ(m.Device.Reports[1].Value, QStringLiteral("42%"));
}

TEST(Entities, ReportToTheListenerLinkedLastNeverToBoth) {
    TSpyModel m;
    TMBEntity* zone = m.Entity("ZONE", 0);
    TEntityListener first, second;
    zone->SetOnNotify(first.Handler());
    zone->SetOnNotify(second.Handler()); // same method, another object: replaces the first
    EXPECT_TRUE(first.Lines.isEmpty() && second.Lines.isEmpty()) << "setting a listener reports nothing";
    // Once a listener is linked, reports go to it instead of to the device, which is why
    // Device.Reports stays empty.
    zone->SetData(Hex("02000001"));
    EXPECT_TRUE(first.Lines.isEmpty());
    EXPECT_EQ(second.Lines.first(), QStringLiteral("PANEL-1:ZONE:0||STATE=Fault/ERROR"));
    EXPECT_TRUE(m.Device.Reports.isEmpty());

    // A new component reports its current values at once to the listener.
    second.Lines.clear();
    // The new component reports its parameters straight away and takes the entity's own address.
    ASSERT_TRUE(zone->SetComponent(m.Doc->first_child().child("COMPONENTS").child("POLLUTION_ITEM")));
    EXPECT_EQ(second.Lines, QStringList({"PANEL-1:ZONE:0||POLLUTION=255%/DISPLAY"}));
    EXPECT_EQ(zone->Component()->BaseAddr(), zone->BaseAddr());
    EXPECT_FALSE(zone->SetComponent(pugi::xml_node()));
}

TEST(Entities, CommandsAreAddressedPerEntityWithMasksAndAdminMarks) {
    TSpyModel m;
    // ItemIndex 3 times a step of 16 gives 0x30, so each command's value is its text plus 0x30 (1
    // becomes 0x31).
    TMBEntity* zone = m.Entity("ZONE", 2); // value = text + 3 x 16
    zone->SetData(Hex("00000002"));
    EXPECT_EQ(zone->Commands(), QStringList({"DISABLE={ADMIN}03000031visible", "ENABLE=03000032visible",
                                             "TEST=03000033visible"}));
    // With data 0000000c, the masks of DISABLE and ENABLE no longer match, so these commands lose
    // "visible"; TEST keeps it.
    zone->SetData(Hex("0000000c"));
    EXPECT_EQ(zone->Commands(),
              QStringList({"DISABLE={ADMIN}03000031", "ENABLE=03000032", "TEST=03000033visible"}));

    // Names match whatever their case. Index 2 is TEST, the third command, and only these two
    // writes reach the device.
    EXPECT_EQ(zone->DoCommand(QStringLiteral("disable")), TWriteResult::Sent);
    EXPECT_EQ(zone->DoCommand(2), TWriteResult::Sent);
    EXPECT_EQ(m.Device.Writes, QStringList({"03000031", "03000033"}));
    // Index 3 is one past the last command and -1 is before the first; neither is sent.
    EXPECT_EQ(zone->DoCommand(3), TWriteResult::NoCommand);
    EXPECT_EQ(zone->DoCommand(-1), TWriteResult::NoCommand);
    EXPECT_EQ(zone->DoCommand(QStringLiteral("NOSUCH")), TWriteResult::NoCommand);
    EXPECT_EQ(zone->DoCommand(QStringLiteral("ENABLE")), TWriteResult::Sent)
        << "an unknown name leaves the entity free";
    // A failed write answers the device model's reason.
    m.Device.CommandResult = TWriteResult::Offline;
    EXPECT_EQ(zone->DoCommand(QStringLiteral("ENABLE")), TWriteResult::Offline);

    // A second command of the same entity while the first is being sent is refused.
    m.Device.CommandResult = TWriteResult::Sent;
    TWriteResult inner = TWriteResult::Sent;
    // OnWrite runs during the write, so the inner DoCommand finds the entity still sending and
    // gets Busy. Busy is cleared once the outer command returns.
    m.Device.OnWrite = [&] { inner = zone->DoCommand(QStringLiteral("TEST")); };
    EXPECT_EQ(zone->DoCommand(QStringLiteral("ENABLE")), TWriteResult::Sent);
    EXPECT_EQ(inner, TWriteResult::Busy);
    EXPECT_FALSE(zone->Busy());

    // INITVALUE adds to every value; lists without a group have no commands.
    EXPECT_EQ(m.Entity("LOOP1.SENSOR", 0)->Commands(), QStringList({"DISABLE={ADMIN}04001001visible"}));
    EXPECT_TRUE(m.Entity("LOOP2.SENSOR", 0)->Commands().isEmpty());
}

TEST(Entities, CommandMaskComparesRightAlignedWithTheDataBits) {
    auto doc = ParseXml(R"(<D><ENTITIES><L BASE="0" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="B"/></C></COMPONENTS><TYPES><B TYPE="VALUE" BYTESIZE="1"/></TYPES></D>)");
    TFakeDevice device;
    auto entities = BuildEntities(doc, device);
    TMBEntity* e = entities->GetItem(0)->GetItem(0);
    // 05 is 00000101 in binary. The masks below are compared from the right: X matches any bit, in
    // either case, and a blank matches no bit. The ninth position in "1XXXXXXXX" lies beyond the
    // data's eight bits, reads as 0, and so fails.
    e->SetData(Hex("05"));
    const std::pair<const char*, bool> cases[] = {
        {"XXXXXXXX", true},  {"X1", true},         {"x1", true},       {"1X", false},
        {"", true},          {"101", true},        {"00000101", true}, {"00000100", false},
        {"XXXXXXXXX", true}, {"1XXXXXXXX", false}, {"X 1", false},
    };
    for (const auto& [mask, visible] : cases)
        EXPECT_EQ(e->CommandMaskMatches(QString::fromLatin1(mask)), visible) << mask;
}

TEST(Entities, CommandGroupRules) {
    auto doc =
        ParseXml(R"(<D><ENTITIES><L BASE="0" ITEMS="2" SHIFT="1" COMPONENT="C"/><M BASE="9" COMPONENT="C"/>
<N BASE="9" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="B"/></C></COMPONENTS><TYPES><B TYPE="VALUE" BYTESIZE="1"/></TYPES>
<COMMANDS>
  <L BASE="0100" LENGTH="4" ITEMSHIFT="1" INITVALUE="zz">
    <ON>16</ON><OFF MASK=" ">$20</OFF><BAD>xyz</BAD><ON ADMIN="True">$FFFFFFFF</ON><WIDE>$123456</WIDE>
  </L>
  <M BASE="0100" LENGTH="4"><ON>1</ON></M>
  <N BASE="0100" LENGTH="8" ITEMSHIFT="-$1"><ON>0</ON></N>
</COMMANDS></D>)");
    TFakeDevice device;
    auto entities = BuildEntities(doc, device);
    // Index 1 has ItemIndex 2 and ITEMSHIFT is 1, so 2 is added to each value. $20 becomes 22, and
    // $FFFFFFFF becomes 1_00000001, which keeps only its eight low digits, 00000001.
    TMBEntity* second = entities->GetItem(0)->GetItem(1);
    // Two commands of one name: one line, the later data, in the first one's place; a rejected
    // INITVALUE counts as 0; a text IsHexText rejects is skipped; a value wider than LENGTH is
    // left out.
    EXPECT_EQ(second->CommandList().Lines(), QStringList({"ON={ADMIN}01000001", "OFF=01000022"}));
    // A MASK of a single blank is stored as eight X, one per data bit.
    EXPECT_EQ(second->CommandMasks().Value(QStringLiteral("OFF")), QStringLiteral("XXXXXXXX"));
    EXPECT_TRUE(entities->GetItem(1)->GetItem(0)->Commands().isEmpty()) << "no ITEMSHIFT: no commands";
    // A negative value is its eight-digit form.
    EXPECT_EQ(entities->GetItem(2)->GetItem(0)->CommandList().Lines(), QStringList({"ON=0100FFFFFFFF"}));
}

TEST(Entities, ParametersOfOneDefinitionEachHaveTheirOwnDisplayProcessor) {
    // Every entity of the list and both parts share the definition N; a processor handed out
    // for one of them must still act on that parameter alone.
    auto doc = ParseXml(R"(<D><ENTITIES><L BASE="0" ITEMS="2" SHIFT="2" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="N"/><Q TYPE="N"/><R TYPE="H"/></C></COMPONENTS>
<TYPES><N TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT"/><H TYPE="VALUE" BYTESIZE="1"/></TYPES></D>)");
    TFakeDevice device;
    auto entities = BuildEntities(doc, device);
    std::vector<TMBTypeClass*> shown;
    // Four parameters: P and Q of both entities, all four made from the definition N.
    for (int i = 0; i < 2; ++i)
        for (const char* name : {"P", "Q"})
            shown.push_back(entities->GetItem(0)->GetItem(i)->GetParam(QString::fromLatin1(name)));
    std::vector<TDisplayProcessor*> processors;
    for (TMBTypeClass* p : shown) {
        ASSERT_NE(p, nullptr);
        TDisplayProcessor* processor = p->DisplayProcessor();
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->MB(), p);
        EXPECT_EQ(p->DisplayProcessor(), processor) << "made once";
        processors.push_back(processor);
    }
    // Processor i writes 10 + i. Every parameter written before it must keep its own value, so no
    // processor writes through another's parameter.
    for (size_t i = 0; i < processors.size(); ++i) {
        processors[i]->ToData(QString::number(10 + i));
        for (size_t k = 0; k <= i; ++k)
            EXPECT_EQ(shown[k]->GetValue(), QString::number(10 + k)) << i << " " << k;
    }
    // R's type has no DISPTYPE, so it has no display processor.
    EXPECT_EQ(entities->GetItem(0)->GetItem(1)->GetParam(QStringLiteral("R"))->DisplayProcessor(), nullptr);
}

TEST(PanelCommands, BuiltFromTheDeviceGroup) {
    auto doc = ParseXml(R"(<D><COMMANDS><DEVICE BASE="01" LENGTH="2">
  <RESET ADMIN="True">5</RESET><TEST>10</TEST><reset>6</reset><SKIP>zz</SKIP>
</DEVICE><BADBASE BASE="" LENGTH="2"><A>1</A></BADBASE><BADVALUE BASE="01" LENGTH="2"><A>ff</A></BADVALUE>
</COMMANDS></D>)");
    TFakeDevice device;
    const pugi::xml_node commands = doc->first_child().child("COMMANDS");
    TMBCommands panel(&device, commands.child("DEVICE"));
    // The lower-case "reset" replaces RESET's data (6) in RESET's place, and takes its mark with
    // it. "zz" is not a number, so SKIP is left out. TEST's value 10 becomes 0A.
    EXPECT_EQ(panel.CmdList(), QStringList({"RESET=0106", "TEST=010A"}));
    EXPECT_EQ(panel.DoCommand(QStringLiteral("reset")), TWriteResult::Sent);
    EXPECT_EQ(panel.DoCommand(1), TWriteResult::Sent);
    EXPECT_EQ(panel.DoCommand(2), TWriteResult::NoCommand);
    EXPECT_EQ(panel.DoCommand(QStringLiteral("SKIP")), TWriteResult::NoCommand);
    EXPECT_EQ(device.Writes, QStringList({"0106", "010A"}));
    // The write's reason comes back; a command while another is being sent is refused.
    device.CommandResult = TWriteResult::LockTimeout;
    EXPECT_EQ(panel.DoCommand(1), TWriteResult::LockTimeout);
    device.CommandResult = TWriteResult::Sent;
    TWriteResult inner = TWriteResult::Sent;
    // A command given from inside the write finds the panel still sending and is refused with
    // Busy.
    device.OnWrite = [&] { inner = panel.DoCommand(0); };
    EXPECT_EQ(panel.DoCommand(1), TWriteResult::Sent);
    EXPECT_EQ(inner, TWriteResult::Busy);
    device.OnWrite = nullptr;

    TMBCommands spy(
        &device,
        LoadFixture(QStringLiteral("tavo_spy.xml"))->first_child().child("COMMANDS").child("DEVICE"));
    device.Writes.clear();
    EXPECT_EQ(spy.DoCommand(QStringLiteral("RESET")), TWriteResult::Sent);
    EXPECT_EQ(device.Writes, QStringList({"02000001"})) << "the administrator mark is not sent";

    // An empty BASE gives no commands, while a value such as "ff" ends the build with
    // EConvertError.
    EXPECT_TRUE(TMBCommands(&device, commands.child("BADBASE")).CmdList().isEmpty());
    EXPECT_THROW(TMBCommands(&device, commands.child("BADVALUE")), EConvertError);
}

namespace {
// Empty type whose address only serves to give the link a distinct, comparable pointer.
struct TFakeLink {};
} // namespace

TEST(DevEntityItem, StateAndLinkRelease) {
    TSpyModel m;
    TMBEntity* zone = m.Entity("ZONE", 0);
    TDevEntityItem* item = zone->DevEntityItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->MBEntity(), zone);
    EXPECT_EQ(item->State(), ssInit);
    EXPECT_TRUE(item->StateName().isEmpty());
    // ALARM maps to ssAlarm, and the second text becomes the state's name.
    item->setState(QStringLiteral("ALARM"), QStringLiteral("Fire"));
    EXPECT_EQ(item->State(), ssAlarm);
    EXPECT_EQ(item->StateName(), QStringLiteral("Fire"));
    // With the same name, the call changes nothing, not even the state.
    item->setState(QStringLiteral("NORMAL"), QStringLiteral("Fire")); // same value: nothing
    EXPECT_EQ(item->State(), ssAlarm);
    // The state text is matched case-sensitively: "alarm" gives ssNone.
    item->setState(QStringLiteral("alarm"), QStringLiteral("Other"));
    EXPECT_EQ(item->State(), ssNone);

    TServItemLink* released = nullptr;
    // The release hook is static, so it is set back to null at the end and later tests do not see
    // it.
    TDevEntityItem::SetServItemLinkRelease([&](TServItemLink* Link) { released = Link; });
    TFakeLink link;
    auto* linkPtr = reinterpret_cast<TServItemLink*>(&link);
    item->SetServItemLink(linkPtr);
    {
        TFakeDevice device;
        auto doc = ParseXml(R"(<D><ENTITIES><L BASE="0" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><P TYPE="B"/></C></COMPONENTS><TYPES><B TYPE="VALUE" BYTESIZE="1"/></TYPES></D>)");
        auto entities = BuildEntities(doc, device);
        entities->GetItem(0)->GetItem(0)->DevEntityItem()->SetServItemLink(linkPtr);
    }
    EXPECT_EQ(released, linkPtr);
    // The link is taken back from the fixture's entity before the hook is reset.
    item->SetServItemLink(nullptr);
    TDevEntityItem::SetServItemLinkRelease(nullptr);
}
