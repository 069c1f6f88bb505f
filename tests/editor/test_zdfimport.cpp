// A ZDF file read into a panel's device model: the network settings of a new panel (the name ends at its
// first NUL), zones and loop devices by their element paths into the entities of the matching lists, elements
// beyond a list left out with one log line, and a faulty file stopping the reading where it is faulty while
// what was stored stays.

#include "EditorTestSupport.h"
#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBTypeClass.h"
#include "TMainComponent.h"
#include "TZdfFile.h"
#include "TZdfImport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds an editor folder and a link context whose schema is loaded in the constructor; the
// optional description is written as config/tavo_cfg.xml before that load, so the loaded device
// model is built from it.
struct TImportBench {
    TEditorFolder Folder;
    std::unique_ptr<TLinkContext> Links;

    explicit TImportBench(const QByteArray& Description = {}) {
        if (!Description.isEmpty())
            Folder.WriteFile(QStringLiteral("config/tavo_cfg.xml"), Description);
        Folder.WriteScheme(EditorScheme(1));
        TLinkEnv env;
        env.Profile = EditorTestProfile();
        Links = std::make_unique<TLinkContext>(env);
        Links->SetSoundFactory([] { return std::make_unique<TQuietSound>(); });
        EXPECT_NE(Links->LoadSchemaFile(), nullptr);
    }
    // The first panel's device model, which every import here fills.
    TDeviceClass* Model() const { return Links->DeviceItemLinks()->GetItem(0)->Device(); }
    // Reads one entity parameter as trimmed text; a missing list or parameter gives "?", so a
    // comparison fails with a readable value.
    QString Value(const char* List, int Index, const char* Parameter) const {
        TMBEntityList* list = Model()->Entities()->Find(QLatin1String(List));
        TMBTypeClass* p = list ? list->GetItem(Index)->GetParam(QLatin1String(Parameter)) : nullptr;
        return p ? p->GetValue().trimmed() : QStringLiteral("?");
    }
};

QByteArray fixture(int Port) {
    QFile f(TestDataPath(QStringLiteral("editor/site.zdf")));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return from the function and so only
    // compile in functions returning void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    // The port goes in as four hex digits with the low byte first: 7000 is 0x1B58, written "581B".
    return xml.replace("@PORT@", QString::asprintf("%02X%02X", Port & 0xFF, (Port >> 8) & 0xFF).toLatin1());
}

} // namespace

TEST(ZdfImport, NetworkSettingsOfANewPanel) {
    TZdfFile file;
    QString error;
    ASSERT_TRUE(file.LoadData(fixture(7000), QStringLiteral("site.zdf"), &error)) << error.toStdString();
    // PanelSettings decodes the network element's name, host address and port into the settings a
    // new panel gets.
    const TZdfPanelSettings s = TZdfImport::PanelSettings(file);
    EXPECT_EQ(s.Name, QStringLiteral("Panel Z")) << "the name ends at its first NUL";
    EXPECT_EQ(s.IpAddr, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.DesignPort, QStringLiteral("7000"));
}

TEST(ZdfImport, ZonesAndLoopDevicesGoToTheirEntities) {
    TImportBench b;
    TZdfFile file;
    ASSERT_TRUE(file.LoadData(fixture(7000), QStringLiteral("site.zdf"), nullptr));
    // Taken before the import, because the fixture gives nothing for this entity and it must keep
    // its value.
    const QString untouched = b.Value("LOOP2.MODULE", 0, "NAME");
    int pumped = 0;
    QString error;
    ASSERT_TRUE(TZdfImport::FillDeviceLists(file, b.Model(), &error, [&] { ++pumped; }))
        << error.toStdString();
    // Ten calls: four stored zones, with the fifth left out, then the three LOOP1 sensors and one
    // each for the LOOP1 module, the LOOP2 sensor and the LOOP3 module in the table below.
    EXPECT_EQ(pumped, 4 + 3 + 1 + 1 + 1) << "once per element stored";
    const struct {
        const char* List;
        int Index;
        const char* Name;
        const char* Type;
        const char* Zone;
        const char* State;
    } rows[] = {
        {"LOOP1.SENSOR", 0, "D1", "SMOKE DETECTOR", "0", "NORMAL"},
        {"LOOP1.SENSOR", 1, "D2", "HEAT", "3", "ALARM"},
        {"LOOP1.SENSOR", 2, "", "NONE", "0", "NONE"},
        {"LOOP1.MODULE", 0, "M1", "MODULE", "1", "ERROR"},
        {"LOOP2.SENSOR", 0, "E1", "HEAT", "3", "NORMAL"},   // the loop's own elements as sensors
        {"LOOP3.MODULE", 0, "X1", "MODULE", "2", "NORMAL"}, // no LOOP3.SENSOR: its modules still go
    };
    // Each row checks the four parameters an element sets; SCOPED_TRACE adds the list and index to
    // any failure.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.List) + ":" + std::to_string(r.Index));
        EXPECT_EQ(b.Value(r.List, r.Index, "NAME"), QLatin1String(r.Name));
        EXPECT_EQ(b.Value(r.List, r.Index, "TYPE"), QLatin1String(r.Type));
        EXPECT_EQ(b.Value(r.List, r.Index, "ZONE"), QLatin1String(r.Zone));
        EXPECT_EQ(b.Value(r.List, r.Index, "STATE"), QLatin1String(r.State));
    }
    EXPECT_EQ(b.Value("ZONE", 0, "NAME"), QStringLiteral("Hall"));
    EXPECT_EQ(b.Value("ZONE", 3, "NAME"), QStringLiteral("Cellar"));
    EXPECT_EQ(b.Value("LOOP2.MODULE", 0, "NAME"), untouched) << "nothing given keeps what it held";
    // The fifth zone has no entity: left out, one line for the import.
    const QStringList log = b.Folder.ErrorLog().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 1) << b.Folder.ErrorLog().toStdString();
    EXPECT_TRUE(log.at(0).contains(QStringLiteral("\"site.zdf\""))) << log.at(0).toStdString();
    EXPECT_TRUE(log.at(0).contains(QStringLiteral("ZONE: 5 of 4"))) << log.at(0).toStdString();
}

TEST(ZdfImport, AFaultyFileStopsWhereItIsFaultyAndKeepsWhatWasStored) {
    struct TCase {
        const char* Name;
        QByteArray From, To;    // the change to the fixture
        QByteArray Description; // empty: the fixture's
        const char* Reason;
        const char* Place;      // where the error says the fault lies
        const char* StoredName; // LOOP1.SENSOR:0 afterwards; LOOP2.SENSOR:0 keeps what it held
    };
    // The panel description is read so that the third case can drop the TYPE parameter from the
    // lists.
    QFile f(TestDataPath(QStringLiteral("editor/panel_design.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray description = f.readAll();
    // Places count from one, so "loop 1, sensor 1" is the first sensor of loop 1; LOOP1.SENSOR:0
    // reads D1 after each of these cases.
    const QList<TCase> cases = {
        {"not hexadecimal",
         "VALUE=\"45003100\"",
         "VALUE=\"4500zz00\"",
         {},
         "property \"NAME\": value \"4500zz00\" is not hexadecimal",
         "loop 2, sensor 1",
         "D1"},
        {"missing property",
         "<PROPERTY ID=\"DEVICESTATE\" VALUE=\"03\"/>",
         "",
         {},
         "element \"M1\" has no property \"DEVICESTATE\"",
         "loop 1, module 1",
         "D1"},
        {"list without TYPE", "", "", QByteArray(description).replace("<TYPE TYPE=\"DEVICETYPE\"/>", ""),
         "no parameter \"TYPE\"", "loop 1, sensor 1", "D1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh bench for each case, so no value stored by an earlier case is seen.
        TImportBench b(c.Description);
        QByteArray xml = fixture(7000);
        if (!c.From.isEmpty()) {
            // Asserted so that a changed fixture fails here instead of running the case on an
            // unaltered file.
            ASSERT_TRUE(xml.contains(c.From));
            xml.replace(c.From, c.To);
        }
        // LOOP2.SENSOR:0 before the import; each fault stops the reading before this entity is
        // stored, so it must still match afterwards.
        const QString later = b.Value("LOOP2.SENSOR", 0, "NAME");
        TZdfFile file;
        ASSERT_TRUE(file.LoadData(xml, QStringLiteral("faulty.zdf"), nullptr));
        QString error;
        EXPECT_FALSE(TZdfImport::FillDeviceLists(file, b.Model(), &error));
        // The message gives the file, then the place, then the reason, each followed by ": ".
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("ZDF file \"faulty.zdf\": %1: ").arg(QLatin1String(c.Place))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.Reason))) << error.toStdString();
        // Zone 0 holds Hall after every case, whatever fault follows.
        EXPECT_EQ(b.Value("ZONE", 0, "NAME"), QStringLiteral("Hall"));
        EXPECT_EQ(b.Value("LOOP1.SENSOR", 0, "NAME"), QLatin1String(c.StoredName));
        EXPECT_EQ(b.Value("LOOP2.SENSOR", 0, "NAME"), later);
    }
}

// A faulty zone name stops the reading at that zone, named by its number counted from one, and the
// whole message is checked.
TEST(ZdfImport, AFaultyZoneIsNamedByItsNumber) {
    TImportBench b;
    QByteArray xml = fixture(7000);
    ASSERT_TRUE(xml.contains("VALUE=\"52006F006F006600\""));
    xml.replace("VALUE=\"52006F006F006600\"", "VALUE=\"52006F00-F006600\"");
    TZdfFile file;
    ASSERT_TRUE(file.LoadData(xml, QStringLiteral("zones.zdf"), nullptr));
    QString error;
    EXPECT_FALSE(TZdfImport::FillDeviceLists(file, b.Model(), &error));
    EXPECT_EQ(error, QStringLiteral("ZDF file \"zones.zdf\": zone 3: property \"ZONENAME\": value "
                                    "\"52006F00-F006600\" is not hexadecimal"));
    // The zone before the faulty one was stored and stays.
    EXPECT_EQ(b.Value("ZONE", 1, "NAME"), QStringLiteral("Store"));
}
