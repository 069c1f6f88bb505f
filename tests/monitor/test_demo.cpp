// The demo site as the README shows it to a newcomer: the workstation on the demo's program folder
// against the simulated panel over a real socket, logged in as the demo's administrator. After a
// read pass the event list holds the states of the site, not raw panel values, the pollution
// levels are tagged values, and a detector's right-click menu lists its commands, which reach
// the panel.

#include "DemoSite.h"
#include "TCommandMenus.h"
#include "TDesktopFoundation.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TMainComponent.h"
#include "TMainFrm.h"
#include "TMonitorColours.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TSiteSoundOutput.h"
#include "TSiteTrees.h"
#include "TValueEvents.h"
#include "TWorkstation.h"
#include "TZoneItem.h"
#include "TestPainted.h"
#include "TestProgramFolder.h"
#include "TestWait.h"

#include <QAction>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Rows of a query on the demo's database, the columns joined by "|".
QStringList Rows(const QString& Database, const QString& Sql) {
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo-check"));
        db.setDatabaseName(Database);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(Sql);
            while (q.next()) {
                QStringList columns;
                for (int c = 0; c < q.record().count(); ++c)
                    columns << q.value(c).toString();
                rows << columns.join(u'|');
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo-check"));
    return rows;
}

// The demo's program folder and event database against the simulated panel with the demo's
// memory; the workstation logs in as the demo's administrator and plays no sound.
struct TDemoBench {
    TTestProgramFolder Folder;
    std::unique_ptr<TPanelSimulator> Sim;
    QTemporaryDir Instances;

    void SetUp() {
        TPanelSimExchange exchange;
        QString error;
        ASSERT_TRUE(TPanelSimExchange::FromDescriptionFile(QStringLiteral(DEMO_SITE_FIXTURES "/panel.xml"),
                                                           exchange, &error))
            << error.toStdString();
        auto sim = std::make_unique<TPanelSimulator>(exchange);
        for (const auto& [address, bytes] : DemoPanelMemory(false))
            sim->SetMemory(address, bytes);
        ASSERT_TRUE(sim->Start(0));
        ASSERT_TRUE(LayOutDemoProgramFolder(Folder.Path(), QStringLiteral(DEMO_SITE_FIXTURES), sim->Port()));
        ASSERT_TRUE(CreateDemoDatabase(Folder.Path(), &error)) << error.toStdString();
        Sim = std::move(sim);
    }
    TWorkstationOptions Options() const {
        TWorkstationOptions options;
        options.StoreUi = [] { return std::make_unique<TDemoLoginUi>(); };
        options.Window.Sound = [] { return std::make_unique<TSilentSoundOutput>(); };
        return options;
    }
    // Runs the workstation and Body on its shown window once the panel is online, then stops the
    // panel.
    void RunOnline(const std::function<void(TMainFrm& Window, TDeviceItemLink* Panel)>& Body) {
        TDesktopFoundation foundation(TFoundationProfile::Monitor(), Instances.path());
        TWorkstationOptions options = Options();
        options.EventLoop = [&](TMainFrm& Window) {
            TDeviceItemLink* panel = ShowWithFirstPanelOnline(Window, "demo test");
            EXPECT_NE(panel, nullptr);
            if (panel)
                Body(Window, panel);
            return 0;
        };
        RunWorkstation(foundation, std::move(options));
        Sim->Stop();
    }
};

bool ReadPass(TMainFrm& Window, TDeviceItemLink* Panel) {
    Window.Polling()->Tick();
    return WaitUntil([&] { return !Panel->ReadThreadRunning() && Window.ValueEvents()->Pending() == 0; },
                     20000);
}

} // namespace

TEST(DemoSite, ShowsTheSitesStatesAndItsDetectorsCommandsReachThePanel) {
    TDemoBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.SetUp());
    TTestProgramFolder& folder = bench.Folder;
    TPanelSimulator& sim = *bench.Sim;
    const QString database = folder.File(QStringLiteral("database/tavomon.db"));

    TDesktopFoundation foundation(TFoundationProfile::Monitor(), bench.Instances.path());
    TWorkstationOptions options = bench.Options();
    QStringList menu;
    int popups = 0;
    options.EventLoop = [&](TMainFrm& Window) {
        TDeviceItemLink* panel = ShowWithFirstPanelOnline(Window, "demo test");
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return 0;
        EXPECT_TRUE(ReadPass(Window, panel));

        // Right click on Detector 2 in the objects tree.
        QMenu* shown = nullptr;
        Window.Menus()->Popup = [&](QMenu* M) {
            ++popups;
            shown = M;
        };
        TServeItem* detector = Window.Links()->MainComponent()->MainZone()->Zones().at(0)->Sensors().at(1);
        TObjectsTree* tree = Window.trvObjects();
        TObjectNode* node = tree->FindNode(detector);
        EXPECT_NE(node, nullptr);
        if (!node)
            return 0;
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(node).center());
        if (!shown)
            return 0;
        QAction* test = nullptr;
        for (QAction* a : shown->actions()) {
            menu << a->text() + u':' + (a->isEnabled() ? u'E' : u'-') + (a->isVisible() ? u'V' : u'-');
            if (a->text() == QLatin1String("TEST"))
                test = a;
        }
        if (test) {
            test->trigger();
            // The panel's thread takes the write: on a busy machine it may take a while.
            EXPECT_TRUE(WaitUntil([&] { return !sim.Writes().isEmpty(); }, 30000));
        }
        return 0;
    };
    RunWorkstation(foundation, std::move(options));
    sim.Stop();

    // An administrator sees both commands of a detector.
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(menu, (QStringList{"DISABLE:EV", "TEST:EV"}));
    // TEST of LOOP1.SENSOR:1 went to the panel: the write prefix, 0600, then 2 + 2 x 16 in four digits.
    ASSERT_EQ(sim.Writes().size(), 1);
    EXPECT_TRUE(sim.Writes().at(0).toHex().toUpper().startsWith("011006000022"))
        << sim.Writes().at(0).toHex().toStdString();

    // The event list: the panel, its flags, the zones and the detectors by their states; no raw
    // values of the panel; the command.
    const QStringList events = Rows(
        database, QStringLiteral("select DEVICE||'/'||ZONE||'/'||ITEM||'/'||STATETYPE||'/'||STATE from "
                                 "EVENTS where ITEMTYPE <> 'APPLICATION' and ITEMTYPE <> 'AUTHORIZATION' "
                                 "order by ID"));
    EXPECT_EQ(events, (QStringList{
                          "Panel A///NORMAL/ONLINE",
                          "Panel A/Hall//NORMAL/Normal",
                          "Panel A/Store//NORMAL/Normal",
                          "Panel A//FAULT/NORMAL/Off",
                          "Panel A//ALARM/NORMAL/Off",
                          "Panel A/Hall/Detector 1/NORMAL/Normal",
                          "Panel A/Hall/Detector 2/NORMAL/Normal",
                          "Panel A/Store/Detector 3/NORMAL/Normal",
                          "Panel A/Hall/Detector 2/COMMAND/TEST",
                      }))
        << events.join(u'\n').toStdString();
    // The pollution levels are the values window's: one tagged value per detector.
    EXPECT_EQ(Rows(database, QStringLiteral(
                                 "select EVENTTAG||'/'||ITEM||'/'||\"VALUE\" from TAG_EVENTS order by ITEM")),
              (QStringList{"POLLUTION/Detector 1/Dirty", "POLLUTION/Detector 2/Clean",
                           "POLLUTION/Detector 3/Clean"}));
}

// Detector 1 of the demo reports a dirty chamber (its pollution sub-item warns). A fire raised
// and ended on it ($301: 01, then 00) shows red, then yellow again, as the panel reports it.
TEST(DemoSite, ADirtyDetectorStaysYellowAfterAFireHasEnded) {
    TDemoBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.SetUp());
    TPanelSimulator& sim = *bench.Sim;

    TDesktopFoundation foundation(TFoundationProfile::Monitor(), bench.Instances.path());
    TWorkstationOptions options = bench.Options();
    QStringList shown; // the detector's state text after each pass
    options.EventLoop = [&](TMainFrm& Window) {
        TDeviceItemLink* panel = ShowWithFirstPanelOnline(Window, "demo test");
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return 0;
        TServeItem* detector = Window.Links()->MainComponent()->MainZone()->Zones().at(0)->Sensors().at(0);
        EXPECT_EQ(detector->ItemName(), QStringLiteral("Detector 1"));
        EXPECT_TRUE(ReadPass(Window, panel));
        shown << detector->ItemStateValueName();
        for (const char fire : {'\x01', '\x00'}) {
            EXPECT_TRUE(sim.SetMemory(0x301, QByteArray(1, fire)));
            EXPECT_TRUE(ReadPass(Window, panel));
            shown << detector->ItemStateValueName();
        }
        EXPECT_EQ(detector->ItemState(), ssWarning);
        return 0;
    };
    RunWorkstation(foundation, std::move(options));
    sim.Stop();
    EXPECT_EQ(shown, (QStringList{"WARNING", "ALARM", "WARNING"}));
}

void PrintTo(const TNodeLook& Look, std::ostream* Out) {
    *Out << Look.Pen.name().toStdString() << " image " << Look.Image;
}

namespace {

// How the objects tree draws Item's node now.
TNodeLook NodeLook(TMainFrm& Window, const TServeItem* Item) {
    TObjectNode* node = Window.trvObjects()->FindNode(Item);
    if (!node)
        return {};
    return {node->data(0, Qt::ForegroundRole).value<QColor>(), node->Image()};
}

// Whether Item's row was last painted red on the screen (its state image and caption), not green.
bool PaintedRed(TMainFrm& Window, const TServeItem* Item) {
    TObjectsTree* tree = Window.trvObjects();
    const QRect row = tree->visualItemRect(tree->FindNode(Item));
    return PaintedCount(tree->viewport(), row, MonitorColour::Red()) > 0 &&
           PaintedCount(tree->viewport(), row, MonitorColour::Green()) == 0;
}

const TNodeLook RedNode{MonitorColour::Red(), siAlarm};
const TNodeLook GreenNode{MonitorColour::Green(), siNormal};

} // namespace

// Detector 2 in fire ($304: 01), then only its zone byte changes ($303: 02, a named value without a
// state of its own): the detector stays red on the map and in the tree, the Hall stays shaded,
// Panel A stays in alarm, and nothing is recorded for the zone byte. When the fire ends, the
// detector is normal again and that is recorded.
TEST(DemoSite, AZoneByteChangeNeverHidesADetectorsFire) {
    TDemoBench bench;
    ASSERT_NO_FATAL_FAILURE(bench.SetUp());
    TPanelSimulator& sim = *bench.Sim;
    const QString database = bench.Folder.File(QStringLiteral("database/tavomon.db"));
    const QString detectorEvents = QStringLiteral(
        "select STATETYPE||'/'||STATE from EVENTS where ITEM = 'Detector 2' and ITEMTYPE like 'SENSOR [%' "
        "order by ID");

    bench.RunOnline([&](TMainFrm& Window, TDeviceItemLink* panel) {
        TZoneItem* hall = Window.Links()->MainComponent()->MainZone()->Zones().at(0);
        TServeItem* detector = hall->Sensors().at(1);
        EXPECT_EQ(detector->ItemName(), QStringLiteral("Detector 2"));
        EXPECT_TRUE(ReadPass(Window, panel));

        EXPECT_TRUE(sim.SetMemory(DemoFireAddress, QByteArray("\x01", 1)));
        EXPECT_TRUE(ReadPass(Window, panel));
        EXPECT_EQ(detector->ItemState(), ssAlarm);
        const QImage onFire = detector->Image();
        EXPECT_EQ(Rows(database, detectorEvents), (QStringList{"NORMAL/Normal", "ALARM/Fire"}));

        EXPECT_TRUE(sim.SetMemory(0x303, QByteArray("\x02", 1)));
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            EXPECT_TRUE(ReadPass(Window, panel));
            EXPECT_EQ(detector->ItemState(), ssAlarm);
            EXPECT_EQ(detector->ItemStateValueName(), QStringLiteral("ALARM"));
            EXPECT_EQ(detector->Image(), onFire);
            EXPECT_EQ(NodeLook(Window, detector), RedNode);
            EXPECT_TRUE(hall->AlarmEvt());
            EXPECT_EQ(panel->DeviceItem()->State(), ssAlarm);
            EXPECT_EQ(Rows(database, detectorEvents), (QStringList{"NORMAL/Normal", "ALARM/Fire"}));
        }

        EXPECT_TRUE(sim.SetMemory(DemoFireAddress, QByteArray("\x00", 1)));
        EXPECT_TRUE(ReadPass(Window, panel));
        EXPECT_EQ(detector->ItemState(), ssNormal);
        EXPECT_EQ(NodeLook(Window, detector), GreenNode);
        EXPECT_FALSE(hall->AlarmEvt());
        EXPECT_EQ(panel->DeviceItem()->State(), ssNormal);
        EXPECT_EQ(Rows(database, detectorEvents),
                  (QStringList{"NORMAL/Normal", "ALARM/Fire", "NORMAL/Normal"}));
    });
}

// A fire that arrives after the first read turns the detector's zone and the site red in the
// objects tree, as the map shades the zone (the Hall's own entity reports Normal all along), and
// back to green when it ends. The same with the fire already there at the first read.
TEST(DemoSite, AZoneAndTheSiteAreRedInTheTreeWhileADetectorInThemIsInFire) {
    for (const bool fireAtFirstRead : {false, true}) {
        SCOPED_TRACE(fireAtFirstRead ? "fire at the first read" : "fire after the first read");
        TDemoBench bench;
        ASSERT_NO_FATAL_FAILURE(bench.SetUp());
        TPanelSimulator& sim = *bench.Sim;
        EXPECT_TRUE(sim.SetMemory(DemoFireAddress, QByteArray(fireAtFirstRead ? "\x01" : "\x00", 1)));

        bench.RunOnline([&](TMainFrm& Window, TDeviceItemLink* panel) {
            TZoneItem* site = Window.Links()->MainComponent()->MainZone();
            TZoneItem* hall = site->Zones().at(0);
            TZoneItem* store = site->Zones().at(1);
            // The Hall as the map shades it, the Hall and the site as the tree draws them and as
            // it painted them on the screen (no mouse passes over the tree).
            const auto expectFire = [&](bool Fire) {
                EXPECT_EQ(hall->AlarmEvt(), Fire);
                EXPECT_EQ(NodeLook(Window, hall), Fire ? RedNode : GreenNode);
                EXPECT_EQ(NodeLook(Window, site), Fire ? RedNode : GreenNode);
                EXPECT_EQ(NodeLook(Window, store), GreenNode);
                for (const TServeItem* item : {hall, site, store}) {
                    const bool red = Fire && item != store;
                    EXPECT_TRUE(WaitUntil([&] { return PaintedRed(Window, item) == red; }))
                        << item->ItemName().toStdString();
                }
            };
            Window.trvObjects()->expandAll();
            EXPECT_TRUE(ReadPass(Window, panel));
            expectFire(fireAtFirstRead);
            if (!fireAtFirstRead) {
                EXPECT_TRUE(sim.SetMemory(DemoFireAddress, QByteArray("\x01", 1)));
                EXPECT_TRUE(ReadPass(Window, panel));
                expectFire(true);
            }
            EXPECT_TRUE(sim.SetMemory(DemoFireAddress, QByteArray("\x00", 1)));
            EXPECT_TRUE(ReadPass(Window, panel));
            expectFire(false);
        });
    }
}
