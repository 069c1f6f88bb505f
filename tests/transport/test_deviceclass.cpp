// The device class: what it builds from a description, what it logs, reads and commands through a
// transport, manual requests, value notifications and map-item extensions.

#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceModelErrors.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRTUIPRWClass.h"
#include "TPanelSimulator.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::shared_ptr<pugi::xml_document> fixture(const char* Name) {
    return LoadDeviceDescriptionFile(TransportData(QString::fromLatin1(Name)));
}

std::shared_ptr<pugi::xml_document> parse(const QByteArray& Xml) {
    return ParseDeviceDescription(Xml);
}

QStringList logLines(const TTestProgramFolder& Folder) {
    const QString text = QString::fromUtf8(Folder.ReadFile(QStringLiteral("TAVOMON.err")));
    QStringList lines;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(QStringLiteral(": ")) + 2); // without the time stamp
    return lines;
}

// The simulated panel of panel_rtu.xml on loopback; null, with the reason as a test failure,
// when it cannot start.
std::unique_ptr<TPanelSimulator> startRtuPanel() {
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionFile(TransportData(QStringLiteral("panel_rtu.xml")), exchange,
                                                &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    auto sim = std::make_unique<TPanelSimulator>(exchange);
    if (!sim->Start()) {
        ADD_FAILURE() << "the simulated panel cannot listen";
        return nullptr;
    }
    return sim;
}

// An RTU transport to Sim, started and connected (its probe always succeeds); null, with a test
// failure, when it does not connect.
std::shared_ptr<TMBRTUIPRWClass> connectedTransport(const TPanelSimulator& Sim,
                                                    const TTransportProfile& Profile) {
    auto transport =
        std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), QString::number(Sim.Port()), Profile,
                                          nullptr, std::make_shared<TScriptedProbe>(QList<bool>{true}));
    transport->Start();
    if (!WaitUntil([&] { return transport->InternalConnectionState() == csConnected; })) {
        ADD_FAILURE() << "the transport does not connect";
        transport->Terminate();
        transport->WaitFor();
        return nullptr;
    }
    return transport;
}

const QByteArray SmallParts = R"(
  <TYPES><BYTE TYPE="VALUE" BYTESIZE="1"/><WORD TYPE="VALUE" BYTESIZE="4"/></TYPES>
  <COMPONENTS><ONE><V TYPE="BYTE"/></ONE><FOUR><V TYPE="WORD"/></FOUR></COMPONENTS>)";

struct Notification {
    QString Tag, Component, Parameter, Value, State;
    bool Confirm;
};

} // namespace

TEST(DeviceClass, WithoutExchangeLogsOnceAndNeverTalksToThePanel) {
    TTestProgramFolder folder;
    TDeviceClass device(
        QStringLiteral("K"),
        parse("<P>" + SmallParts + R"(<ENTITIES><L BASE="0" COMPONENT="ONE"/></ENTITIES></P>)"));
    EXPECT_EQ(logLines(folder), QStringList{QStringLiteral("not found \"EXCHANGE\" element")});
    EXPECT_EQ(device.DataExchange(), nullptr);
    auto transport = std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>());
    transport->StartProbing(true);
    device.SetExTransp(transport);
    TByteStream mem;
    EXPECT_FALSE(device.ReadData(0, 1, &mem));
    EXPECT_EQ(device.WriteData(QStringLiteral("01")), TWriteResult::NoTransport);
    EXPECT_FALSE(device.ReadDeviceClassEntities());
    EXPECT_TRUE(transport->Requests.isEmpty());
}

TEST(DeviceClass, WithoutEntitiesLogsAndReadsNothing) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("K"),
                        parse(R"(<P><EXCHANGE TYPE="RTU"><READ>0103</READ></EXCHANGE></P>)"));
    EXPECT_EQ(logLines(folder), QStringList{QStringLiteral("not found \"ENTITIES\" element")});
    EXPECT_EQ(device.Entities(), nullptr);
    auto transport = std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>());
    transport->StartProbing(true);
    device.SetExTransp(transport);
    bool inProgress = true;
    EXPECT_FALSE(device.ReadDeviceClassEntities());
    EXPECT_FALSE(device.ManualRequestEnabled(QString(), inProgress));
    EXPECT_FALSE(inProgress);
}

TEST(DeviceClass, CommandsOnlyFromCommandsDeviceAndNothingLogged) {
    TTestProgramFolder folder;
    const QByteArray head = R"(<P><EXCHANGE TYPE="RTU"><READ>0103</READ><WRITE>0110</WRITE></EXCHANGE>)" +
                            SmallParts + R"(<ENTITIES><L BASE="0" COMPONENT="ONE"/></ENTITIES>)";
    TDeviceClass none(QStringLiteral("K"), parse(head + "</P>"));
    TDeviceClass noDevice(
        QStringLiteral("K"),
        parse(head + R"(<COMMANDS><L BASE="01" LENGTH="2" ITEMSHIFT="1"/></COMMANDS></P>)"));
    EXPECT_EQ(none.Commands(), nullptr);
    EXPECT_EQ(noDevice.Commands(), nullptr);
    EXPECT_TRUE(logLines(folder).isEmpty());

    TDeviceClass withDevice(QStringLiteral("K"),
                            parse(head +
                                  R"(<COMMANDS><DEVICE BASE="01" LENGTH="2"><RESET ADMIN="True">5</RESET>)"
                                  R"(<TEST>10</TEST></DEVICE></COMMANDS></P>)"));
    ASSERT_NE(withDevice.Commands(), nullptr);
    EXPECT_EQ(withDevice.Commands()->CmdList(),
              (QStringList{QStringLiteral("RESET={ADMIN}0105"), QStringLiteral("TEST=010A")}));
    auto transport = std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>());
    withDevice.SetExTransp(transport);
    EXPECT_EQ(withDevice.Commands()->DoCommand(QStringLiteral("reset")), TWriteResult::Sent);
    EXPECT_EQ(HexText(transport->Requests.value(0)), "01 10 01 05"); // WRITE prefix, BASE, value
    EXPECT_EQ(withDevice.Commands()->DoCommand(2), TWriteResult::NoCommand);
}

TEST(DeviceClass, CommandValuesWiderThanTheirGroupAreLeftOutAndLogged) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("K"),
                        parse(R"(<P><EXCHANGE TYPE="RTU"><READ>0103</READ><WRITE>0110</WRITE></EXCHANGE>)" +
                              SmallParts +
                              R"(<ENTITIES><L BASE="0" ITEMS="2" SHIFT="1" COMPONENT="ONE"/></ENTITIES>
<COMMANDS><DEVICE BASE="01" LENGTH="2"><FITS>$FF</FITS><WIDE>$100</WIDE><NEGATIVE>$FFFFFFFF</NEGATIVE>
<ZERO>0</ZERO></DEVICE><L BASE="02" LENGTH="2" ITEMSHIFT="$80"><ON>$7F</ON></L></COMMANDS></P>)"));
    ASSERT_NE(device.Commands(), nullptr);
    EXPECT_EQ(device.Commands()->CmdList(),
              (QStringList{QStringLiteral("FITS=01FF"), QStringLiteral("ZERO=0100")}));
    // Entity commands: 7F + (index + 1) x 80 fits two digits for the first entity only.
    TMBEntityList* list = device.Entities()->Find(QStringLiteral("L"));
    EXPECT_EQ(list->GetItem(0)->CommandList().Lines(), QStringList{QStringLiteral("ON=02FF")});
    EXPECT_TRUE(list->GetItem(1)->CommandList().Lines().isEmpty());
    EXPECT_EQ(
        logLines(folder),
        (QStringList{
            QStringLiteral("COMMANDS DEVICE WIDE = $100 does not fit LENGTH 2: command left out"),
            QStringLiteral("COMMANDS DEVICE NEGATIVE = $FFFFFFFF does not fit LENGTH 2: command left out"),
            QStringLiteral("COMMANDS L ON of entity K:L:1: value $17F does not fit LENGTH 2: "
                           "command left out")}));
}

TEST(DeviceClass, LogsWhatLoadsButCannotWorkOnTheWire) {
    TTestProgramFolder folder;
    // An RTU block read of up to 99 entities of 4 bytes asks for 396 bytes; READ has a blank,
    // a command group BASE has a sign.
    const QByteArray xml = R"(<P><EXCHANGE TYPE="rtu"><READ>01 03</READ><WRITE>$0110</WRITE></EXCHANGE>)" +
                           SmallParts +
                           R"(<ENTITIES><BIG BASE="0" ITEMS="150" LENGTH="4" SHIFT="4" COMPONENT="FOUR"/>)"
                           R"(<SMALL BASE="0" ITEMS="63" LENGTH="4" SHIFT="4" COMPONENT="FOUR"/></ENTITIES>)"
                           R"(<COMMANDS><DEVICE BASE="-5" LENGTH="2"><X>1</X></DEVICE></COMMANDS></P>)";
    TDeviceClass device(QStringLiteral("K"), parse(xml));
    const QStringList lines = logLines(folder);
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("READ text \"01 03\""))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"BIG\"")) && lines[1].contains(QStringLiteral("396")))
        << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].contains(QStringLiteral("DEVICE BASE \"-5\""))) << qPrintable(lines[2]);
    // It loaded as written.
    ASSERT_NE(device.Entities(), nullptr);
    EXPECT_EQ(device.Entities()->Count(), 2);

    // The same lists in the own framing carry no such limit.
    TTestProgramFolder quiet;
    QByteArray own = xml;
    own.replace(R"(TYPE="rtu"><READ>01 03</READ>)", R"(TYPE="TAVOCFG"><READ>52</READ>)");
    own.replace(R"(BASE="-5")", R"(BASE="05")");
    TDeviceClass ownDevice(QStringLiteral("K"), parse(own));
    EXPECT_TRUE(logLines(quiet).isEmpty()) << qPrintable(logLines(quiet).join(u'\n'));
}

TEST(DeviceClass, ErrorsOfTheDescriptionAreNotCaught) {
    EXPECT_THROW(TDeviceClass(QStringLiteral("K"),
                              parse(R"(<P><EXCHANGE><READ DATAOFFSET="three">01</READ></EXCHANGE></P>)")),
                 EConvertError);
    // The framing is built before the lists, so its error comes first.
    EXPECT_THROW(TDeviceClass(QStringLiteral("K"), parse(R"(<P><EXCHANGE><READ ADDRLEN="x"/></EXCHANGE>)"
                                                         R"(<ENTITIES><L COMPONENT="ONE"/></ENTITIES></P>)")),
                 EConvertError);
    EXPECT_THROW(TDeviceClass(QStringLiteral("K"),
                              parse(R"(<P><EXCHANGE/><ENTITIES><L COMPONENT="ONE"/></ENTITIES></P>)")),
                 EMisingBaseAddrAttr);
}

TEST(DeviceClass, ComponentNameIsListColonAndIndexInThreeColumns) {
    EXPECT_EQ(TDeviceClass::ComponentName(QStringLiteral("ZONE"), 1), "ZONE:  1");
    EXPECT_EQ(TDeviceClass::ComponentName(QStringLiteral("ZONE"), 13), "ZONE: 13");
    EXPECT_EQ(TDeviceClass::ComponentName(QStringLiteral("ZONE"), 1000), "ZONE:1000");
}

TEST(DeviceClass, ReportsEntityValuesWithTagAndComponentName) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("PANEL-1"), fixture("panel_rtu.xml"));
    QList<Notification> got;
    device.SetOnValueChanged(TDeviceClassEvent::Make(
        &got, "test",
        [&](TDeviceClass* Sender, const QString& Tag, const QString& Component, const QString& Parameter,
            const QString& Value, const QString& State, bool Confirm) {
            EXPECT_EQ(Sender, &device);
            got.append({Tag, Component, Parameter, Value, State, Confirm});
        }));
    TMBEntityList* zones = device.Entities()->Find(QStringLiteral("ZONE"));
    ASSERT_NE(zones, nullptr);
    zones->GetItem(2)->SetData(Hex("01 07"));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].Component, "ZONE:  3");
    EXPECT_EQ(got[0].Parameter, "STATE");
    EXPECT_EQ(got[0].Value, "Fire");
    EXPECT_EQ(got[0].State, "ALARM");
    EXPECT_TRUE(got[0].Confirm);
    EXPECT_EQ(got[0].Tag, "");
    EXPECT_EQ(got[1].Parameter, "NUMBER");
    EXPECT_EQ(got[1].Value, "7");

    got.clear();
    device.Entities()->Find(QStringLiteral("LOOP1.POLL"))->GetItem(0)->SetData(Hex("33"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].Component, "LOOP1.POLL:  1");
    EXPECT_EQ(got[0].Tag, "POLLUTION");

    // Without a handler nothing happens.
    device.SetOnValueChanged(TDeviceClassEvent());
    got.clear();
    zones->GetItem(0)->SetData(Hex("02 01"));
    EXPECT_TRUE(got.isEmpty());
}

TEST(DeviceClass, ReadPassesAndManualRequestsNeedAConnectedPanel) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("K"), fixture("panel_rtu.xml"));
    bool inProgress = false;
    // No transport yet.
    EXPECT_FALSE(device.ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));

    auto offline = std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>());
    offline->StartProbing(false);
    device.SetExTransp(offline);
    device.SetJustReaded(true);
    EXPECT_FALSE(device.ReadDeviceClassEntities());
    EXPECT_FALSE(device.JustReaded());
    EXPECT_TRUE(offline->Requests.isEmpty());

    EXPECT_FALSE(device.ManualRequestEnabled(QStringLiteral("NO SUCH TAG"), inProgress));
    EXPECT_TRUE(device.ManualRequestEnabled(QStringLiteral("pollution"), inProgress));
    EXPECT_TRUE(inProgress); // an unreachable panel counts as a request in progress
    device.ManualRequest(QStringLiteral("POLLUTION"));
    EXPECT_FALSE(device.Entities()->Find(QStringLiteral("LOOP1.POLL"))->ManualScan());

    auto online = std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>());
    online->StartProbing(true);
    device.SetExTransp(online);
    EXPECT_TRUE(device.ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    EXPECT_FALSE(inProgress);
    device.ManualRequest(QStringLiteral("POLLUTION"));
    EXPECT_TRUE(device.Entities()->Find(QStringLiteral("LOOP1.POLL"))->ManualScan());
    EXPECT_TRUE(device.ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    EXPECT_TRUE(inProgress);
}

TEST(DeviceClass, ExtensionsGiveTheEntityAtTheSameIndexAnotherComponent) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("K"), fixture("panel_rtu.xml"));
    TMBEntity* ext = nullptr;
    ASSERT_TRUE(device.ExtentionExists(QStringLiteral("LOOP1.SENSOR"), QStringLiteral("1"),
                                       QStringLiteral("SMOKE"), ext));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext, device.Entities()->Find(QStringLiteral("LOOP1.POLL"))->GetItem(1));
    EXPECT_EQ(ext->Component()->TypeName(), "SMOKE");

    struct Case {
        const char* Path;
        const char* Index;
        const char* Component;
        const char* Log;
    } cases[] = {
        {"LOOP1.SENSOR", "x", "SMOKE", "ExtentionExists. Entity index \"x\" not a string "},
        {"LOOP1.SENSOR", "3", "SMOKE", "ExtentionExists. Entity index \"3\" not in entity items range "},
        {"LOOP1.SENSOR", "-1", "SMOKE", "ExtentionExists. Entity index \"-1\" not in entity items range "},
        {"LOOP1.SENSOR", "0", "HEAT", nullptr},
        {"ZONE", "0", "SMOKE", nullptr},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.File(QStringLiteral("TAVOMON.err")));
        ext = nullptr;
        EXPECT_FALSE(device.ExtentionExists(QString::fromLatin1(c.Path), QString::fromLatin1(c.Index),
                                            QString::fromLatin1(c.Component), ext))
            << c.Index;
        EXPECT_EQ(logLines(folder), c.Log ? QStringList{QString::fromLatin1(c.Log)} : QStringList{})
            << c.Index;
    }
}

TEST(DeviceClass, TheFirstMatchingExtensionDecidesEvenWhenItsListIsMissing) {
    TTestProgramFolder folder;
    const QByteArray xml =
        R"(<P><EXCHANGE TYPE="RTU"/>)" + SmallParts +
        R"(<ENTITIES><A BASE="0" ITEMS="2" SHIFT="1" COMPONENT="ONE"/>)"
        R"(<B BASE="8" ITEMS="2" SHIFT="1" COMPONENT="ONE"/></ENTITIES>)"
        R"(<COMPONENT_EXTENTIONS>)"
        R"(<E1><COMPONENTS><T><V TYPE="BYTE"/></T></COMPONENTS><ENTITIES><A ENTITY="NOPE"/></ENTITIES></E1>)"
        R"(<E2><COMPONENTS><T><V TYPE="BYTE"/></T></COMPONENTS><ENTITIES><A ENTITY="B"/></ENTITIES></E2>)"
        R"(</COMPONENT_EXTENTIONS></P>)";
    TDeviceClass device(QStringLiteral("K"), parse(xml));
    TMBEntity* ext = nullptr;
    EXPECT_FALSE(device.ExtentionExists(QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("T"), ext));
    EXPECT_EQ(ext, nullptr);
    EXPECT_TRUE(logLines(folder).isEmpty()); // a missing list is not logged

    // An extension whose component cannot be built is passed over; the next one decides.
    QByteArray broken = xml;
    broken.replace(R"(<A ENTITY="NOPE"/>)", R"(<A ENTITY="B"/>)");
    broken.replace(R"(<E1><COMPONENTS><T><V TYPE="BYTE"/>)", R"(<E1><COMPONENTS><T><V TYPE="MISSING"/>)");
    TDeviceClass second(QStringLiteral("K"), parse(broken));
    EXPECT_TRUE(second.ExtentionExists(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("T"), ext));
    EXPECT_EQ(ext, second.Entities()->Find(QStringLiteral("B"))->GetItem(1));
}

TEST(DeviceClass, AnExtensionThatCannotBeBuiltLeavesTheEntityItsOwnComponent) {
    TTestProgramFolder folder;
    TDeviceClass device(QStringLiteral("K"), fixture("extension_part_missing.xml"));
    auto panel = std::make_shared<TFakeTransport>(std::make_unique<TTavoFraming>());
    panel->StartProbing(true);
    panel->Answer = Hex("05 06");
    device.SetExTransp(panel);
    TMBEntity* zone = device.Entities()->Find(QStringLiteral("ZONE"))->GetItem(1);
    TMBEntity* ext = nullptr;
    // The only extension for it names a part type that does not exist: no extension.
    EXPECT_FALSE(device.ExtentionExists(QStringLiteral("SENSOR"), QStringLiteral("1"),
                                        QStringLiteral("DETECTOR"), ext));
    // The entity is whole: its commands are listed and the next read pass reads it.
    ASSERT_NE(zone->Component(), nullptr);
    EXPECT_EQ(zone->Component()->TypeName(), "ZONE_ITEM");
    EXPECT_EQ(zone->Commands(), QStringList({"TEST=0303visible"}));
    EXPECT_TRUE(device.ReadDeviceClassEntities());
    EXPECT_EQ(HexText(zone->GetData()), "06");
}

// While the transport finds the panel not answering, a pass ends at its first failed read: the
// server's build reads every list, and a pass over a silent panel would otherwise wait out every
// read before the poll thread could report it. The first pass that gets an answer reads it all.
TEST(DeviceClass, APassOverAPanelThatDoesNotAnswerEndsAtItsFirstFailedRead) {
    TTestProgramFolder folder;
    const std::unique_ptr<TPanelSimulator> rtuPanel = startRtuPanel();
    ASSERT_NE(rtuPanel, nullptr);
    TPanelSimulator& sim = *rtuPanel;
    TTransportProfile profile = FastProfile();
    profile.FailedReadsUntilLost = 2;
    profile.NoAnswerLostAfterMs = 0;
    const auto transport = connectedTransport(sim, profile);
    ASSERT_NE(transport, nullptr);
    TDeviceClass device(QStringLiteral("K"), fixture("panel_rtu.xml"),
                        MakeDeviceModelEnv(TDeviceModelProfile::Server()));
    device.SetExTransp(transport);
    auto pass = [&](bool Expected, int Reads) {
        const int before = sim.ReadCount();
        EXPECT_EQ(device.ReadDeviceClassEntities(), Expected);
        // The simulator may count a read it leaves unanswered after the pass has given it up.
        EXPECT_TRUE(sim.WaitFor([&] { return sim.ReadCount() - before >= Reads; }, 15000));
        EXPECT_EQ(sim.ReadCount() - before, Reads);
    };
    pass(true, 6); // ZONE, PANEL, LOOP1.SENSOR, LOOP1.POLL in blocks, OUTPUT entity by entity

    sim.SetFault(TPanelSimFault::Silence);
    pass(false, 2); // the second failed read finds it not answering: the rest is given up
    EXPECT_FALSE(transport->PanelAnswers());
    pass(false, 1);
    sim.SetFault(TPanelSimFault::None);
    pass(true, 6);
    EXPECT_TRUE(transport->PanelAnswers());
    transport->Terminate();
    transport->WaitFor();
}

// The simulated RTU panel, a connected transport to it that never finds it silent, and the
// program folder whose error log the failed passes go to.
struct TAnsweringPanel {
    TAnsweringPanel() {
        if (!Sim)
            return;
        TTransportProfile profile = FastProfile();
        profile.FailedReadsUntilLost = 100;
        Transport = connectedTransport(*Sim, profile);
    }
    ~TAnsweringPanel() {
        if (Transport) {
            Transport->Terminate();
            Transport->WaitFor();
        }
    }
    TTestProgramFolder Folder;
    std::unique_ptr<TPanelSimulator> Sim = startRtuPanel();
    std::shared_ptr<TMBRTUIPRWClass> Transport;
};

// Failed reads of a pass are logged while the panel still answers; a pass cut short because the
// transport stops (the site closes, the panel is stopped) says nothing of the panel.
TEST(DeviceClass, APassCutShortByAStopIsNotLoggedAsFailedReads) {
    TAnsweringPanel panel;
    ASSERT_NE(panel.Transport, nullptr);
    TTestProgramFolder& folder = panel.Folder;
    TPanelSimulator& sim = *panel.Sim;
    const auto& transport = panel.Transport;
    TDeviceModelProfile profile = TDeviceModelProfile::Workstation();
    profile.FailedReadLogIntervalMs = 0;
    TDeviceClass device(QStringLiteral("K"), fixture("panel_rtu.xml"), MakeDeviceModelEnv(profile));
    device.SetExTransp(transport);
    const auto failedPassLines = [&] {
        return logLines(folder).filter(QStringLiteral("got no usable answer")).size();
    };

    // A pass whose reads fail while the panel counts as answering is logged.
    sim.SetFault(TPanelSimFault::Silence);
    const int before = sim.ReadCount();
    EXPECT_FALSE(device.ReadDeviceClassEntities());
    EXPECT_EQ(failedPassLines(), 1);

    // A pass that the stop cuts short is not. The failed pass's one read may reach the
    // simulator's count only now: the next pass's read is the one after it.
    const int reads = before + 1;
    ASSERT_TRUE(sim.WaitFor([&] { return sim.ReadCount() >= reads; }, 15000));
    ASSERT_EQ(sim.ReadCount(), reads);
    std::thread pass([&] { device.ReadDeviceClassEntities(); });
    ASSERT_TRUE(WaitUntil([&] { return sim.ReadCount() > reads; }));
    transport->Terminate();
    pass.join();
    transport->WaitFor();
    EXPECT_EQ(failedPassLines(), 1) << logLines(folder).join(u'\n').toStdString();
}

// Failed read passes of a panel beyond one a minute are counted, and the count at the model's end
// names the panel (the line it follows).
TEST(DeviceClass, TheCountOfFailedPassesLeftOutNamesThePanel) {
    TAnsweringPanel panel;
    ASSERT_NE(panel.Transport, nullptr);
    panel.Sim->SetFault(TPanelSimFault::Silence);
    {
        TDeviceModelProfile profile = TDeviceModelProfile::Workstation();
        profile.FailedReadLogIntervalMs = 60000;
        TDeviceClass device(QStringLiteral("K"), fixture("panel_rtu.xml"), MakeDeviceModelEnv(profile));
        device.SetPanelName(QStringLiteral("North"));
        device.SetExTransp(panel.Transport);
        EXPECT_FALSE(device.ReadDeviceClassEntities());
        EXPECT_FALSE(device.ReadDeviceClassEntities());
        device.SetExTransp(nullptr);
    }
    const QStringList lines = logLines(panel.Folder);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Panel \"North\" (127.0.0.1:"))) << lines[0].toStdString();
    EXPECT_TRUE(
        lines[1].startsWith(QStringLiteral("(1 similar lines left out after \"Panel \"North\" (127.0.0.1:")))
        << lines[1].toStdString();
}
