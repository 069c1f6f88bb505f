// Loading and closing the scheme: the model, one panel link per panel with the description and
// port DesignMode chooses, the transport EXCHANGE TYPE chooses, item links for zones and sensors,
// the start and shutdown events, and what happens to schemes and descriptions that are missing,
// malformed or faulty.

#include <gtest/gtest.h>

#include "SchemeFormat.h"
#include "SiteLinksTestSupport.h"
#include "TDescriptionDocuments.h"
#include "TDeviceClass.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntity.h"
#include "TMBRTUIPRWClass.h"
#include "TMBTAVOIPRWClass.h"
#include "TMainComponent.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {
const QString Startup = QStringLiteral("APPLICATION/SYSTEM/STARTUP");
const QString Shutdown = QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN");
} // namespace

TEST(SchemeLoad, MissingSchemeRecordsOnlyTheStartAndCloseOnlyTheShutdown) {
    TLinkBench b;
    b.Make();
    EXPECT_EQ(b.Ctx->LoadSchemaFile(), nullptr);
    EXPECT_EQ(b.Ctx->MainComponent(), nullptr);
    EXPECT_EQ(b.Ctx->DeviceItemLinks(), nullptr);
    EXPECT_EQ(b.Ctx->ServItemLinks(), nullptr);
    EXPECT_EQ(b.Recorder.Lines(), QStringList{Startup});
    b.Ctx->CloseSchema();
    EXPECT_EQ(b.Recorder.Lines(), (QStringList{Startup, Shutdown}));
}

TEST(SchemeLoad, BuildsModelPanelLinksAndItemLinksAndFreesThemOnClose) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    TDeviceItemLinks* panels = b.Ctx->DeviceItemLinks();
    ASSERT_NE(panels, nullptr);
    ASSERT_EQ(panels->Count(), 1);
    // Panel links are keyed by the lower-cased panel key, so the lookup passes PanelKey.toLower()
    // and expects the first and only slot.
    EXPECT_EQ(panels->IndexOf(PanelKey.toLower()), 0);
    TDeviceItemLink* link = panels->GetItem(0);
    ASSERT_NE(link->Device(), nullptr);
    EXPECT_EQ(link->DeviceItem(), main->DeviceItems()->GetDevice(0));
    // The link and the model's device item point at each other, so either one can reach the other
    // after loading.
    EXPECT_EQ(link->DeviceItem()->DeviceItemLink(), link);
    EXPECT_EQ(link->ConfigFile(), QStringLiteral("panel.xml"));
    EXPECT_EQ(link->PortText(), QStringLiteral("1"));

    // Two zones, three sensors and the extension sub-item of the SMOKE sensor; the main zone
    // names no entity.
    TServItemLinks* items = b.Ctx->ServItemLinks();
    ASSERT_NE(items, nullptr);
    QStringList keys;
    // Keys come out in the order ServItemLinks holds them: a zone, then its sensors, with the POLL
    // sub-item straight after the sensor it extends, then the next zone.
    for (int i = 0; i < items->Count(); ++i)
        keys << items->Key(i);
    EXPECT_EQ(keys, (QStringList{PanelKey + ":ZONE:0", PanelKey + ":LOOP1.SENSOR:0",
                                 PanelKey + ":LOOP1.POLL:0", PanelKey + ":LOOP1.SENSOR:1",
                                 PanelKey + ":ZONE:1", PanelKey + ":LOOP1.SENSOR:2"}));

    // Closing must reset all four context pointers, and the recorder must still begin with the
    // start event and end with the shutdown, whatever panel events came between.
    b.Ctx->CloseSchema();
    EXPECT_EQ(b.Ctx->MainComponent(), nullptr);
    EXPECT_EQ(b.Ctx->DeviceItemLinks(), nullptr);
    EXPECT_EQ(b.Ctx->ServItemLinks(), nullptr);
    EXPECT_EQ(b.Ctx->SchemeDocument(), nullptr);
    ASSERT_FALSE(b.Recorder.Lines().isEmpty());
    EXPECT_EQ(b.Recorder.Lines().first(), Startup);
    EXPECT_EQ(b.Recorder.Lines().last(), Shutdown);
}

// DesignFile has three states: null writes no design file, an empty string writes an empty file,
// and any other text writes a real design description; the text itself is never used.
struct TDescriptionChoice {
    const char* Name;
    int DesignMode;
    const char* DesignFile; // content of config/panel_design.xml; null: no such file
    const char* ExpectedFile;
    const char* ExpectedPort;
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's raw bytes.
void PrintTo(const TDescriptionChoice& C, std::ostream* Out) {
    *Out << C.Name;
}

class DescriptionChoice : public ::testing::TestWithParam<TDescriptionChoice> {};

TEST_P(DescriptionChoice, PicksDescriptionAndPortByDesignMode) {
    const TDescriptionChoice c = GetParam();
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1001"), QStringLiteral("2002"));
    // This branches on the three DesignFile states; only a non-empty value calls WriteDescription,
    // so only that case leaves a readable design description.
    if (c.DesignFile) {
        if (*c.DesignFile)
            b.Folder.WriteDescription(QStringLiteral("panel_design.xml"));
        else
            b.Folder.WriteFile(QStringLiteral("config/panel_design.xml"), QByteArray());
    }
    // The design mode is handed to the context here, before loading, because the description and
    // port are chosen while the scheme is loaded.
    b.Make(c.DesignMode);
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLink* link = b.Ctx->DeviceItemLinks()->GetItem(0);
    ASSERT_NE(link->Device(), nullptr);
    EXPECT_EQ(link->ConfigFile(), QLatin1String(c.ExpectedFile));
    EXPECT_EQ(link->PortText(), QLatin1String(c.ExpectedPort));
    ASSERT_NE(link->Transport(), nullptr);
    // The transport's IP port must match the port chosen with the description, so the transport is
    // built from the same pair and not from the scheme's other port.
    EXPECT_EQ(link->Transport()->IpPort(), QLatin1String(c.ExpectedPort));
}

// Mode 0 keeps panel.xml and 1001 even when a design file exists; mode 1 falls back to that pair
// when the design file is missing or empty, and switches to panel_design.xml and 2002 only when it
// holds a description.
INSTANTIATE_TEST_SUITE_P(
    SchemeLoad, DescriptionChoice,
    ::testing::Values(TDescriptionChoice{"MonitoringNeverLooksAtDesign", 0, "x", "panel.xml", "1001"},
                      TDescriptionChoice{"DesignMissing", 1, nullptr, "panel.xml", "1001"},
                      TDescriptionChoice{"DesignEmpty", 1, "", "panel.xml", "1001"},
                      TDescriptionChoice{"DesignPresent", 1, "x", "panel_design.xml", "2002"}),
    [](const ::testing::TestParamInfo<TDescriptionChoice>& Info) {
        // The Name field becomes each instance's test-name suffix, so every case needs a distinct
        // name made of letters, digits and underscores.
        return std::string(Info.param.Name);
    }); // present: design pair

TEST(SchemeLoad, ExchangeTypeChoosesTheTransportWithoutRegardToCase) {
    struct Case {
        const char* Type;
        int Expected; // 0 none, 1 RTU, 2 own framing
    } cases[] = {{"rtu", 1}, {"RTU", 1}, {"TavoCfg", 2}, {"MODBUS", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TLinkBench b;
        b.Folder.WriteScheme(QStringLiteral("1"));
        // The replacement pair rewrites the TYPE attribute of the written description, so each
        // case changes only the exchange type.
        b.Folder.WriteDescription(QStringLiteral("panel.xml"),
                                  {{"TYPE=\"RTU\"", QByteArray("TYPE=\"") + c.Type + "\""}});
        b.Make();
        ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
        // Expected 0 means no transport at all; 1 and 2 are told apart by dynamic_cast on the
        // concrete class behind the shared pointer.
        const std::shared_ptr<TMBRWClass> transport = b.Ctx->DeviceItemLinks()->GetItem(0)->Transport();
        switch (c.Expected) {
        case 0:
            EXPECT_EQ(transport, nullptr);
            // Never probed, so never a connection event.
            EXPECT_EQ(b.Probe->Calls(), 0);
            break;
        case 1:
            EXPECT_NE(dynamic_cast<TMBRTUIPRWClass*>(transport.get()), nullptr);
            break;
        case 2:
            EXPECT_NE(dynamic_cast<TMBTAVOIPRWClass*>(transport.get()), nullptr);
            break;
        }
    }
}

TEST(SchemeLoad, PanelWithoutDescriptionHasNoModelAndLinksNothing) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    // The description that WriteScheme wrote is deleted, so the scheme still names panel.xml but
    // the file cannot be read.
    QFile::remove(b.Folder.File(QStringLiteral("config/panel.xml")));
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* panels = b.Ctx->DeviceItemLinks();
    // The panel still gets its link, so the count stays 1, but it has no device, no transport and
    // no item links; every later call on it must return quietly without reading.
    ASSERT_EQ(panels->Count(), 1);
    TDeviceItemLink* link = panels->GetItem(0);
    EXPECT_EQ(link->Device(), nullptr);
    EXPECT_EQ(link->Transport(), nullptr);
    EXPECT_EQ(panels->GetEntityByPath(PanelKey + ":ZONE:0"), nullptr);
    EXPECT_EQ(b.Ctx->ServItemLinks()->Count(), 0);
    // With nothing to read, ReadDevicesLinksEntities still reports success, and no read thread is
    // started.
    EXPECT_TRUE(panels->ReadDevicesLinksEntities());
    EXPECT_FALSE(link->ReadThreadRunning());
    // inProgress starts true so the next check proves that ManualRequestEnabled actually wrote
    // false into it.
    bool inProgress = true;
    EXPECT_FALSE(panels->ManualRequestEnabled(QStringLiteral("POLLUTION"), inProgress));
    EXPECT_FALSE(inProgress);
    panels->ManualRequest(QStringLiteral("POLLUTION"));
    b.Ctx->CloseSchema();
    EXPECT_EQ(b.Recorder.Lines().last(), Shutdown);
}

// A panel that is not read because its description cannot be read is named in the error log with
// the files tried: the workstation would otherwise show it as if it were monitored.
TEST(SchemeLoad, APanelWhoseDescriptionCannotBeReadIsNamedInTheErrorLog) {
    struct Case {
        const char* Name;
        int DesignMode;
        const char* Line;
    };
    const Case cases[] = {
        {"workstation", 0,
         "Panel \"Panel A\": its device description \"panel.xml\" cannot be read in the CONFIG "
         "folder \""},
        {"editor", 1,
         "Panel \"Panel A\": neither its design description \"panel_design.xml\" nor its device "
         "description \"panel.xml\" can be read in the CONFIG folder \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TLinkBench b;
        b.Folder.WriteScheme(QStringLiteral("1"));
        QFile::remove(b.Folder.File(QStringLiteral("config/panel.xml")));
        b.Make(c.DesignMode);
        ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
        EXPECT_EQ(b.Ctx->DeviceItemLinks()->GetItem(0)->Device(), nullptr);
        const QString log = b.Folder.ErrorLog();
        // A count of exactly 1 also catches the message being logged more than once for the same
        // panel.
        EXPECT_EQ(log.count(QLatin1String(c.Line)), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(b.Folder.File(QStringLiteral("config/")) +
                                 QStringLiteral("\": the panel is not read")))
            << log.toStdString();
    }
}

// The description is written at the outside path, so the null Device comes from the name being
// refused, not from a missing file.
TEST(SchemeLoad, DescriptionNameThatLeavesTheConfigFolderIsRefused) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Folder.WriteDescription(QStringLiteral("../panel_outside.xml"));
    QByteArray xml = b.Folder.ReadFile(QStringLiteral("scheme/mapobjects.xml"));
    // The scheme text is patched so the panel's spyconfig names the outside file, and the scheme
    // is written back before Make.
    xml.replace("spyconfig=\"panel.xml\"", "spyconfig=\"../panel_outside.xml\"");
    b.Folder.WriteSchemeText(xml);
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    EXPECT_EQ(b.Ctx->DeviceItemLinks()->GetItem(0)->Device(), nullptr);
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("../panel_outside.xml")));
}

TEST(SchemeLoad, MalformedSchemesAreRefusedWithAReason) {
    // One case per way a scheme can be malformed: text that is not well-formed, a file with no
    // element at all, and a zone whose attached_text size is not hexadecimal.
    const QByteArray texts[] = {
        "<site><devices></site>",                                            // not well-formed
        "",                                                                  // nothing at all
        "<site><zone name=\"A\"><attached_text size=\"zz\"/></zone></site>", // size not hexadecimal
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        TLinkBench b;
        // The empty case is written as a single space, so the file exists but holds no element.
        b.Folder.WriteSchemeText(text.isEmpty() ? QByteArray(" ") : text);
        b.Make();
        EXPECT_EQ(b.Ctx->LoadSchemaFile(), nullptr);
        EXPECT_EQ(b.Ctx->SchemeDocument(), nullptr);
        EXPECT_EQ(b.Ctx->DeviceItemLinks(), nullptr);
        EXPECT_FALSE(b.Ctx->LastError().isEmpty());
        EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("mapobjects.xml")));
        // A refused scheme records only the start event; no panel or shutdown event follows until
        // CloseSchema is called.
        EXPECT_EQ(b.Recorder.Lines(), QStringList{Startup});
    }
}

TEST(SchemeLoad, FaultyDescriptionLeavesTheLoaderWithNothingHalfBuilt) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Folder.WriteDescription(QStringLiteral("panel.xml"), {{"<ZONE BASE=\"$100\" ", "<ZONE "}});
    b.Make();
    EXPECT_ANY_THROW(b.Ctx->LoadSchemaFile());
    EXPECT_EQ(b.Ctx->MainComponent(), nullptr);
    EXPECT_EQ(b.Ctx->DeviceItemLinks(), nullptr);
    EXPECT_EQ(b.Ctx->ServItemLinks(), nullptr);
    EXPECT_EQ(b.Ctx->SchemeDocument(), nullptr);
    // The same context loads again once the description is mended.
    b.Folder.WriteDescription(QStringLiteral("panel.xml"));
    EXPECT_NE(b.Ctx->LoadSchemaFile(), nullptr);
}

TEST(SchemeLoad, SchemeInAnEightBitEncodingIsReadWithItsNames) {
    TLinkBench b;
    // The declaration names an 8-bit encoding, and the zone and sensor names are written in it;
    // the assertions below expect them decoded to the Unicode names shown.
    b.Folder.WriteSchemeText(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<site><zone name=\"\xC7\xE0\xEB\"><sensors><sensor name=\"\xC4\xE0\xF2\xF7\xE8\xEA\"/>"
        "</sensors></zone></site>");
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->MainZone()->ItemName(), QStringLiteral(u"Зал"));
    EXPECT_EQ(main->MainZone()->Sensors().at(0)->ItemName(), QStringLiteral(u"Датчик"));
    // The document says what it now holds, so writing it back keeps the names.
    EXPECT_STREQ(b.Ctx->SchemeDocument()->first_child().attribute("encoding").value(), "UTF-8");
    b.Ctx->CloseSchema();
}

namespace {
// A scheme whose zones are nested Levels deep, each with a sensor bound to the panel.
QByteArray NestedZones(int Levels) {
    // For Levels 2 this builds a zone Z0 holding its sensor and a zones element with Z1 inside.
    // The second loop emits a bare closing zone tag for the innermost zone, then a closing zones
    // tag plus a closing zone tag for each outer one.
    QByteArray Xml = "<site><devices/>";
    for (int i = 0; i < Levels; ++i)
        Xml += "<zone name=\"Z" + QByteArray::number(i) + "\"><sensors><sensor/></sensors>" +
               (i + 1 < Levels ? "<zones>" : "");
    for (int i = 0; i < Levels; ++i)
        Xml += QByteArray(i > 0 ? "</zones>" : "") + "</zone>";
    return Xml + "</site>";
}
} // namespace

TEST(SchemeLoad, ZonesNestedDeeperThanTheBoundAreRefusedWithAReason) {
    // 10,000 levels (about 280 KB) used to overflow the stack while checking, building and linking.
    for (const int Levels : {10000, MaxSchemeZoneDepth + 1}) {
        SCOPED_TRACE(Levels);
        TLinkBench b;
        b.Folder.WriteSchemeText(NestedZones(Levels));
        b.Make();
        EXPECT_EQ(b.Ctx->LoadSchemaFile(), nullptr);
        EXPECT_EQ(b.Ctx->SchemeDocument(), nullptr);
        EXPECT_TRUE(b.Ctx->LastError().contains(
            QStringLiteral("zones nested deeper than %1 levels").arg(MaxSchemeZoneDepth)))
            << b.Ctx->LastError().toStdString();
        EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("nested deeper")));
    }
    // As deep as allowed: built and linked whole.
    TLinkBench b;
    b.Folder.WriteSchemeText(NestedZones(MaxSchemeZoneDepth));
    b.Make();
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr);
    // The main zone is Z0 at depth 0, so following the first child down MaxSchemeZoneDepth levels
    // ends at depth MaxSchemeZoneDepth - 1, named with that number.
    TZoneItem* deepest = main->MainZone();
    while (!deepest->Zones().isEmpty())
        deepest = deepest->Zones().first();
    EXPECT_EQ(deepest->Depth(), MaxSchemeZoneDepth - 1);
    EXPECT_EQ(deepest->ItemName(), QStringLiteral("Z%1").arg(MaxSchemeZoneDepth - 1));
    b.Ctx->CloseSchema();

    // A model built without the check is cut at the bound, with a log line.
    pugi::xml_document doc;
    const QByteArray deep = NestedZones(MaxSchemeZoneDepth + 5);
    ASSERT_TRUE(doc.load_buffer(deep.constData(), static_cast<size_t>(deep.size())));
    // Building TMainComponent straight from a pugi document skips the loader's depth check. With 5
    // levels past the bound, the model itself must stop at depth MaxSchemeZoneDepth - 1 and log
    // the zones it drops.
    TMainComponent model(doc.document_element(), std::make_unique<TSilentSound>());
    deepest = model.MainZone();
    while (!deepest->Zones().isEmpty())
        deepest = deepest->Zones().first();
    EXPECT_EQ(deepest->Depth(), MaxSchemeZoneDepth - 1);
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("not read: nested deeper than")));
}

TEST(SchemeLoad, PanelsWhoseDescriptionFilesHoldTheSameBytesShareOneParsedDocument) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    // Panels B and C beside A: B reads A's file, C a file of other bytes.
    b.Folder.WriteDescription(QStringLiteral("other.xml"), {{"TYPE=\"RTU\"", "TYPE=\"rtu\""}});
    QByteArray scheme = b.Folder.ReadFile(QStringLiteral("scheme/mapobjects.xml"));
    // Asserting that panel A's device tag is present ensures the patch below extends the scheme
    // WriteScheme produced, with A staying the first panel.
    const QByteArray a = "<device path=\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\"";
    ASSERT_TRUE(scheme.contains(a));
    scheme.replace("</devices>", "<device path=\"B\" name=\"Panel B\" ipaddr=\"127.0.0.1\" spyport=\"1\" "
                                 "spyconfig=\"panel.xml\"/><device path=\"C\" name=\"Panel C\" "
                                 "ipaddr=\"127.0.0.1\" spyport=\"1\" spyconfig=\"other.xml\"/></devices>");
    b.Folder.WriteSchemeText(scheme);
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* panels = b.Ctx->DeviceItemLinks();
    ASSERT_EQ(panels->Count(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(panels->GetItem(i)->Device(), nullptr) << i;
    const auto root = [&](int i) { return panels->GetItem(i)->Device()->CfgNode(); };
    // A and B share one parsed root because their files hold the same bytes; C's differing bytes
    // give it its own root.
    EXPECT_EQ(root(0), root(1));
    EXPECT_NE(root(0), root(2));
    // Each model is its own all the same: its keys, its values.
    EXPECT_EQ(panels->GetEntityByPath(QStringLiteral("B:ZONE:0"))->Key(), QStringLiteral("B:ZONE:0"));
    // Sharing the parsed document does not share the models: each panel keeps its own entities and
    // keys under its own path.
    EXPECT_NE(panels->GetItem(0)->Device()->Entities(), panels->GetItem(1)->Device()->Entities());
    // The test holds its own shared pointer to the document store so it can still count it after
    // CloseSchema: 2 while loaded (panel.xml and other.xml), 0 once the last panel holding them is
    // gone.
    const std::shared_ptr<TDescriptionDocuments> documents = panels->Env().Descriptions;
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(documents->Count(), 2);
    b.Ctx->CloseSchema();
    // The documents go with the last panel that held them.
    EXPECT_EQ(documents->Count(), 0);
}
