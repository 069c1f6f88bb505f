/*
 * Unit tests for TServeItem, the map item built from a sensor element of a scheme document. Each
 * test builds a TItemFixture: an in-memory XML document with one panel and a zone, small solid
 * pictures whose centre colour tells them apart, a panel list, and a site context through which
 * the zone's sensors find panels and pictures. Tests drive items through setState, sub-items,
 * placement on a fake map view, blinking and mouse handling. They then check the item's state,
 * which picture it drew (by the centre pixel), its layers on the view, and the attributes it wrote
 * back to the XML.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "SiteTestSupport.h"
#include "TDeviceList.h"
#include "TFakeMapView.h"
#include "TItemDisplayLinks.h"
#include "TServeItem.h"
#include "TZoneItem.h"

namespace {

// Fills each picture around its coloured centre; where base and overlay both carry it, the
// composed image reads 0, as the overlay test expects at a corner.
const QRgb kKey = 0xFFFF00FF;

// State pictures made in memory: each a 4x4 picture with a coloured centre on a magenta key.
TPictureList MakePictures(const QStringList& Names) {
    // The i-th name, counted from 1, gets a centre whose red channel is i * 20 at full alpha, so
    // the third name's centre is qRgb(60, 0, 0); the values stay distinct for up to twelve names.
    TPictureList L;
    int i = 1;
    for (const QString& N : Names)
        L.Add(N, SolidPicture(4, 4, kKey, qRgb(i * 20, 0, 0) | 0xFF000000u)), ++i;
    return L;
}

// Each picture has a distinct centre colour, so comparing centre pixels tells which picture an
// item drew on top of its base.
QRgb CentreOf(const QImage& I) {
    return I.pixel(I.width() / 2, I.height() / 2);
}

struct TItemFixture {
    TSiteFolder Folder{false}; // images/map.png is 40 x 30
    TFakeMapView View;         // outlives the zones
    pugi::xml_document Doc;
    TPictureList Pictures;
    std::unique_ptr<TDeviceList> Devices;
    // Ctx holds raw pointers to Pictures and Devices; both are declared before Zone, so they are
    // destroyed after the zone that reads them.
    TSiteContext Ctx;
    std::unique_ptr<TZoneItem> Zone;

    // The default zone has one sensor "S" of type X on panel {P}, placed at 10..20, and only a
    // DEFAULT picture.
    explicit TItemFixture(const char* ZoneXml = "<zone name='Z'><sensors>"
                                                "<sensor name='S' type='X' path='{P}:LOOP1.SENSOR:0'>"
                                                "<place left='10' top='10' right='20' bottom='20'/>"
                                                "</sensor></sensors></zone>",
                          const QStringList& PictureNames = {"DEFAULT"}) {
        // Wraps the zone in an objects root with a device list holding one panel whose path '{P}'
        // the sensor paths refer to.
        const QByteArray Xml = QByteArray("<objects><devices><device path='{P}' name='Panel'/></devices>") +
                               ZoneXml + "</objects>";
        // Root points into Doc, which the fixture owns, so the nodes stay valid for the fixture's
        // lifetime.
        pugi::xml_node Root = LoadXml(Doc, Xml);
        Pictures = MakePictures(PictureNames);
        // Pictures, the panel list and the context are all set up before the zone is built,
        // because its sensors resolve their panel while being constructed (the first test reads
        // DeviceItem right after).
        Devices = std::make_unique<TDeviceList>(Root.child("devices"));
        Ctx.Images = &Pictures;
        Ctx.Devices = Devices.get();
        Zone = std::make_unique<TZoneItem>(nullptr, Root.child("zone"), &Ctx);
    }
    // Sensors are returned in document order; a bad index is not guarded here.
    TServeItem* Sensor(int i = 0) const { return Zone->Sensors().at(i); }
};

} // namespace

TEST(ServeItem, ReadingDefaultsAndPathSplitting) {
    // Five sensors covering a blank name, a blank type, a path with no entity part, an unknown
    // panel, and attached_text with hex and empty attributes.
    TItemFixture F("<zone><sensors>"
                   "<sensor path='{p}:LOOP1.SENSOR:7' name='   '/>"
                   "<sensor path='{P}:LOOP2' name=' Gate ' type='  '/>"
                   "<sensor path='{X}' name='x'><attached_text/></sensor>"
                   "<sensor name='c'><attached_text text='T' color='$FF' size='0B'/></sensor>"
                   "<sensor name='d'><attached_text color='' size='12'/></sensor>"
                   "</sensors></zone>");
    const TServeItem* A = F.Sensor(0);
    // A name made only of spaces falls back to "Sensor", and a missing type to "SENSOR".
    EXPECT_EQ(A->ItemName(), QStringLiteral("Sensor"));
    EXPECT_EQ(A->ItemType(), QStringLiteral("SENSOR"));
    // The path splits at its colons into panel key, entity path and entity id:
    // '{p}:LOOP1.SENSOR:7' gives "{p}", "LOOP1.SENSOR" and "7".
    EXPECT_EQ(A->DevicePath(), QStringLiteral("{p}"));
    EXPECT_EQ(A->EntityPath(), QStringLiteral("LOOP1.SENSOR"));
    EXPECT_EQ(A->EntityId(), QStringLiteral("7"));
    // Panel keys are matched without regard to case.
    EXPECT_EQ(A->DeviceItem(), F.Devices->GetDevice(0));
    // Without an attached_text element the caption is off.
    EXPECT_FALSE(A->AttachedTextEnabled());

    const TServeItem* B = F.Sensor(1);
    // A name that is not blank keeps its surrounding spaces, while a type of only spaces still
    // falls back to "SENSOR".
    EXPECT_EQ(B->ItemName(), QStringLiteral(" Gate "));
    EXPECT_EQ(B->ItemType(), QStringLiteral("SENSOR"));
    EXPECT_EQ(B->DevicePath(), QStringLiteral("{P}"));
    // A path holding only a panel key leaves entity path and id empty but still finds the panel.
    EXPECT_TRUE(B->EntityPath().isEmpty());
    EXPECT_TRUE(B->EntityId().isEmpty());
    EXPECT_NE(B->DeviceItem(), nullptr);

    const TServeItem* C = F.Sensor(2);
    // '{X}' names no panel in the list, so the item has none.
    EXPECT_EQ(C->DeviceItem(), nullptr);
    // An empty attached_text element turns the caption on: the text falls back to the item name,
    // the colour to 0 and the size to 11.
    EXPECT_TRUE(C->AttachedTextEnabled());
    EXPECT_EQ(C->AttachedText(), QStringLiteral("x"));
    EXPECT_EQ(C->AttachedTextColor(), 0);
    EXPECT_EQ(C->AttachedTextSize(), 11);

    EXPECT_EQ(F.Sensor(3)->AttachedText(), QStringLiteral("T"));
    // A leading '$' is accepted before hex digits: '$FF' reads as 255, and size '0B' as 11.
    EXPECT_EQ(F.Sensor(3)->AttachedTextColor(), 0xFF);
    EXPECT_EQ(F.Sensor(3)->AttachedTextSize(), 11);
    // "size" is hexadecimal: a hand-written 12 is 18; an empty colour reads as black.
    EXPECT_EQ(F.Sensor(4)->AttachedTextSize(), 18);
    EXPECT_EQ(F.Sensor(4)->AttachedTextColor(), 0);
}

TEST(ServeItem, StateTextsMapToStatesExactlyAndRepeatsAreIgnored) {
    TItemFixture F;
    TServeItem* S = F.Sensor();
    // A fresh item has no state and shows the name "NONE".
    EXPECT_EQ(S->ItemState(), ssNone);
    EXPECT_EQ(S->ItemDirectStateValueName(), QStringLiteral("NONE"));
    struct {
        const char* Text;
        TServState State;
    } Table[] = {{"NORMAL", ssNormal},     {"INFO", ssInfo},   {"WARNING", ssWarning},
                 {"ERROR", ssError},       {"ALARM", ssAlarm}, {"DISCONNECT", ssDisconnect},
                 {"DISABLED", ssDisabled}, {"alarm", ssNone},  {"SOMETHING", ssNone},
                 {"NONE", ssNone}};
    for (const auto& Row : Table) {
        // The same value "1" is sent each time, so only the state text differs between rows.
        S->setState(QStringLiteral("STATE"), QLatin1String(Row.Text), QStringLiteral("1"), false);
        EXPECT_EQ(S->ItemState(), Row.State) << Row.Text;
        EXPECT_EQ(S->ItemStateValueName(), QLatin1String(Row.Text)) << Row.Text;
    }
    // setState returns true only when something changed: the table ended on NONE, so ALARM is a
    // change, and the identical repeat is not.
    EXPECT_TRUE(S->setState(QStringLiteral("STATE"), QStringLiteral("ALARM"), QStringLiteral("1"), false));
    EXPECT_FALSE(S->setState(QStringLiteral("STATE"), QStringLiteral("ALARM"), QStringLiteral("1"), false));
    // DISPLAY in any letter case is not even stored.
    EXPECT_FALSE(S->setState(QStringLiteral("OTHER"), QStringLiteral("Display"), QStringLiteral("9"), false));
    // The ignored DISPLAY call left the parameter, value and state of the earlier ALARM call in
    // place.
    EXPECT_EQ(S->ParameterName(), QStringLiteral("STATE"));
    EXPECT_EQ(S->ItemStateValue(), QStringLiteral("1"));
    EXPECT_EQ(S->ItemState(), ssAlarm);
}

TEST(ServeItem, SubItemsFeedTheirParent) {
    TItemFixture F;
    TServeItem* P = F.Sensor();
    // A sub-item takes its parent's name and panel, but it must be appended to SubSensors by hand
    // before the parent counts it.
    TServeItem* Sub = TServeItem::CreateSubitem(P, QStringLiteral("{P}:LOOP1.SENSOR:0:1"));
    P->SubSensors().append(Sub);
    EXPECT_EQ(Sub->ItemName(), P->ItemName());
    EXPECT_EQ(Sub->DeviceItem(), P->DeviceItem());
    // The parent gets a state of its own first, so the sub-item's alarm is combined with NORMAL,
    // not with NONE.
    P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QString(), false);

    // A lower-case alarm counts as ALARM in the sub-item's parameter list.
    Sub->setState(QStringLiteral("A"), QStringLiteral("alarm"), QString(), false);
    EXPECT_EQ(Sub->ItemState(), ssAlarm);
    // The sub-item's own direct state stays NONE; only its combined state comes from its parameter
    // list.
    EXPECT_EQ(Sub->ItemDirectState(), ssNone);
    EXPECT_EQ(P->ItemState(), ssAlarm);
    EXPECT_EQ(P->ItemStateValueName(), QStringLiteral("ALARM"));
    // The sub-item keeps the most urgent of its parameters: B turning NORMAL leaves A's alarm
    // standing.
    Sub->setState(QStringLiteral("B"), QStringLiteral("NORMAL"), QString(), false);
    EXPECT_EQ(Sub->ItemState(), ssAlarm);
    // With A back to NORMAL no parameter is in alarm, and both the sub-item and the parent drop to
    // NORMAL.
    Sub->setState(QStringLiteral("A"), QStringLiteral("NORMAL"), QString(), false);
    EXPECT_EQ(Sub->ItemState(), ssNormal);
    EXPECT_EQ(P->ItemState(), ssNormal);

    // The parent's own ALARM stands over a sub-item's WARNING.
    P->setState(QStringLiteral("STATE"), QStringLiteral("ALARM"), QString(), false);
    Sub->setState(QStringLiteral("W"), QStringLiteral("WARNING"), QString(), false);
    EXPECT_EQ(P->ItemState(), ssAlarm);
    EXPECT_EQ(P->ItemStateValueName(), QStringLiteral("ALARM"));
    // The parent's own notification consults the sub-items as well.
    P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QString(), false);
    // The sub-item's WARNING, ignored while the parent was in ALARM, shows once the parent's own
    // state changes to NORMAL.
    EXPECT_EQ(P->ItemState(), ssWarning);
    EXPECT_EQ(P->ItemStateValueName(), QStringLiteral("WARNING"));
    // ...but not while it is DISABLED.
    P->setState(QStringLiteral("STATE"), QStringLiteral("DISABLED"), QString(), false);
    // DISABLED hides the sub-item's WARNING; leaving it restores the combination with the
    // sub-item.
    EXPECT_EQ(P->ItemState(), ssDisabled);
    P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QString(), false);
    EXPECT_EQ(P->ItemState(), ssWarning);

    delete Sub; // leaves the parent's list
    EXPECT_TRUE(P->SubSensors().isEmpty());
}

// What an item shows after a change of its own state, with a sub-item (a detector's pollution)
// in a given state: the most urgent of both in the order ALARM, WARNING, ERROR, on the map as in
// its state; a DISABLED item shows DISABLED. Last, a fire raised and ended on a dirty detector.
TEST(ServeItem, AnItemsOwnChangeShowsItsSubItemsStatesToo) {
    // Each row gives the sub-item's state, the parent's own new state, and the expected state and
    // shown name; for example, sub ERROR with own WARNING shows WARNING, because WARNING ranks
    // above ERROR.
    const struct {
        const char* Sub;
        const char* Own;
        TServState State;
        const char* Shown;
    } cases[] = {
        {"WARNING", "NORMAL", ssWarning, "WARNING"},     {"ALARM", "NORMAL", ssAlarm, "ALARM"},
        {"ERROR", "NORMAL", ssError, "ERROR"},           {"NORMAL", "NORMAL", ssNormal, "NORMAL"},
        {"WARNING", "DISABLED", ssDisabled, "DISABLED"}, {"ALARM", "DISABLED", ssDisabled, "DISABLED"},
        {"WARNING", "ALARM", ssAlarm, "ALARM"},          {"ERROR", "ALARM", ssAlarm, "ALARM"},
        {"ALARM", "WARNING", ssAlarm, "ALARM"},          {"ERROR", "WARNING", ssWarning, "WARNING"},
        {"WARNING", "ERROR", ssWarning, "WARNING"},      {"NORMAL", "ERROR", ssError, "ERROR"},
    };
    // No NORMAL or DISABLED picture exists, so those rows expect the DEFAULT base picture with no
    // overlay.
    const QStringList pictures = {"DEFAULT", "ALARM", "WARNING", "ERROR"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-item " << c.Sub << ", own " << c.Own);
        // A fresh fixture for each row, so no row inherits state, sub-items or pictures from the
        // one before.
        TItemFixture F(
            "<zone><sensors><sensor name='D' type='X' path='{P}:LOOP1.SENSOR:0'/></sensors></zone>",
            pictures);
        TServeItem* P = F.Sensor();
        TServeItem* Sub = TServeItem::CreateSubitem(P, QStringLiteral("{P}:LOOP1.SENSOR:0:1"));
        P->SubSensors().append(Sub);
        // Order matters: the parent's NORMAL, then the sub-item's pollution state, and only then
        // the parent's own change, which is what must take the sub-item into account.
        P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QStringLiteral("0"), false);
        Sub->setState(QStringLiteral("POLLUTION"), QLatin1String(c.Sub), QStringLiteral("1"), false);
        P->setState(QStringLiteral("STATE"), QLatin1String(c.Own), QStringLiteral("1"), false);
        EXPECT_EQ(P->ItemState(), c.State);
        EXPECT_EQ(P->ItemStateValueName(), QLatin1String(c.Shown));
        // Find returns null for a name with no picture, and the item then shows only its DEFAULT
        // base.
        const QImage* drawn = F.Pictures.Find(QLatin1String(c.Shown));
        EXPECT_EQ(CentreOf(P->Image()),
                  CentreOf(drawn ? *drawn : *F.Pictures.Find(QStringLiteral("DEFAULT"))));
    }

    // A fire raised and ended on a detector whose chamber is dirty: red, then yellow again.
    TItemFixture F("<zone><sensors><sensor name='D' type='X' path='{P}:LOOP1.SENSOR:0'/></sensors></zone>",
                   pictures);
    TServeItem* P = F.Sensor();
    TServeItem* Sub = TServeItem::CreateSubitem(P, QStringLiteral("{P}:LOOP1.SENSOR:0:1"));
    P->SubSensors().append(Sub);
    P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QStringLiteral("0"), false);
    Sub->setState(QStringLiteral("POLLUTION"), QStringLiteral("WARNING"), QStringLiteral("Dirty"), false);
    // ASSERT rather than EXPECT: the steps that follow assume the dirty chamber already shows
    // WARNING.
    ASSERT_EQ(P->ItemState(), ssWarning);
    EXPECT_TRUE(P->setState(QStringLiteral("STATE"), QStringLiteral("ALARM"), QStringLiteral("1"), false));
    EXPECT_EQ(P->ItemState(), ssAlarm);
    // The end of the fire still counts as a change (true) and shows the chamber's WARNING again
    // instead of NORMAL.
    EXPECT_TRUE(P->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QStringLiteral("0"), false));
    EXPECT_EQ(P->ItemState(), ssWarning);
    EXPECT_EQ(P->ItemStateValueName(), QStringLiteral("WARNING"));
    EXPECT_EQ(CentreOf(P->Image()), CentreOf(*F.Pictures.Find(QStringLiteral("WARNING"))));
}

// What a detector shows after a sequence of notifications of its own parameters (and of its
// pollution sub-item): the most urgent current state of all of them, whichever changed last. A
// value without a state of its own (a zone number, a mode: NONE; a text that names no state)
// never changes what is shown; a parameter whose value loses its state stops counting.
TEST(ServeItem, AnItemShowsTheMostUrgentStateOfAllItsParameters) {
    // One notification in a sequence: whether it goes to the pollution sub-item, its parameter
    // name, state text and value text.
    struct TStep {
        bool Sub; // the pollution sub-item's notification
        const char* Param;
        const char* State;
        const char* Value;
    };
    // Shorthands that build steps for the detector itself and for its sub-item.
    const auto own = [](const char* P, const char* S, const char* V) { return TStep{false, P, S, V}; };
    const auto sub = [](const char* P, const char* S, const char* V) { return TStep{true, P, S, V}; };
    const struct {
        const char* Name;
        std::vector<TStep> Steps;
        struct {
            TServState State;
            const char* Shown; // the state text shown, and the picture drawn when there is one
            const char* Param; // the parameter that decides, and its value text
            const char* Value;
            // Checked against the listener count from the last step only, because the counters are
            // reset before each step.
            bool LastTold; // the last notification changed what is shown (zone, panel, listeners)
        } Expected;
    } cases[] = {
        {"fire, then the zone byte changes",
         {own("ZONE", "NONE", "Hall"), own("STATE", "NORMAL", "Normal"), own("STATE", "ALARM", "Fire"),
          own("ZONE", "NONE", "Store")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"fire, then the mode changes (the mode byte comes after the state byte)",
         {own("STATE", "ALARM", "Fire"), own("MODE", "NONE", "Day"), own("MODE", "NONE", "Night")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"the fire ends while the mode stays",
         {own("STATE", "ALARM", "Fire"), own("MODE", "NONE", "Night"), own("STATE", "NORMAL", "Normal")},
         {ssNormal, "NORMAL", "STATE", "Normal", true}},
        {"a value whose state text names no state",
         {own("STATE", "ALARM", "Fire"), own("MODE", "SOMETHING", "7"), own("LEVEL", "alarm", "8")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"a plain value",
         {own("STATE", "ALARM", "Fire"), own("COUNT", "DISPLAY", "17")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"after a restart only the mode changed while the state is normal",
         {own("STATE", "NORMAL", "Normal"), own("MODE", "NONE", "Day"), own("MODE", "NONE", "Night")},
         {ssNormal, "NORMAL", "STATE", "Normal", false}},
        {"a dirty chamber with the detector's own fire, then the mode changes",
         {own("STATE", "NORMAL", "Normal"), sub("LEVEL", "WARNING", "Dirty"), own("STATE", "ALARM", "Fire"),
          own("MODE", "NONE", "Night")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"a dirty chamber after the fire has ended while the mode stays",
         {sub("LEVEL", "WARNING", "Dirty"), own("STATE", "ALARM", "Fire"), own("MODE", "NONE", "Night"),
          own("STATE", "NORMAL", "Normal")},
         {ssWarning, "WARNING", "LEVEL", "Dirty", true}},
        {"the chamber is cleaned: its level no longer counts",
         {own("STATE", "NORMAL", "Normal"), sub("LEVEL", "WARNING", "Dirty"), sub("LEVEL", "NONE", "Clean")},
         {ssNormal, "NORMAL", "STATE", "Normal", true}},
        {"a fault besides the fire: ALARM before ERROR, whichever came last",
         {own("STATE", "ALARM", "Fire"), own("FAULT", "ERROR", "Open")},
         {ssAlarm, "ALARM", "STATE", "Fire", false}},
        {"the fire ends, the fault stays",
         {own("STATE", "ALARM", "Fire"), own("FAULT", "ERROR", "Open"), own("STATE", "NORMAL", "Normal")},
         {ssError, "ERROR", "FAULT", "Open", true}},
        {"a pre-alarm besides a fault: WARNING before ERROR",
         {own("FAULT", "ERROR", "Open"), own("STATE", "WARNING", "Pre-alarm"), own("MODE", "NONE", "Day")},
         {ssWarning, "WARNING", "STATE", "Pre-alarm", false}},
        {"the state byte loses its state: what the other parameters say shows",
         {own("FAULT", "NORMAL", "Closed"), own("STATE", "ALARM", "Fire"), own("STATE", "NONE", "Idle")},
         {ssNormal, "NORMAL", "FAULT", "Closed", true}},
        {"two parameters in alarm: the one that raised it last decides",
         {own("STATE", "ALARM", "Fire"), own("HEAT", "ALARM", "Hot"), own("MODE", "NONE", "Day")},
         {ssAlarm, "ALARM", "HEAT", "Hot", false}},
        {"nothing with a state of its own: NONE, with the last notification's texts",
         {own("ZONE", "NONE", "Hall"), own("MODE", "NONE", "Day")},
         {ssNone, "NONE", "MODE", "Day", true}},
    };
    const QStringList pictures = {"DEFAULT", "ALARM", "WARNING", "ERROR"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto& e = c.Expected;
        // The detector sits in a zone "Hall" nested inside the main zone, so the shading of its
        // own zone can be checked.
        TItemFixture F(
            "<zone><zones><zone name='Hall'><sensors>"
            "<sensor name='D' type='X' path='{P}:LOOP1.SENSOR:0'/></sensors></zone></zones></zone>",
            pictures);
        TZoneItem* hall = F.Zone->Zones().at(0);
        TServeItem* detector = hall->Sensors().at(0);
        // The sub-item gets its own path, unlike the sub-items of the earlier tests.
        TServeItem* pollution = TServeItem::CreateSubitem(detector, QStringLiteral("{P}:LOOP1.POLL:0"));
        detector->SubSensors().append(pollution);
        int told = 0, sounds = 0;
        detector->OnStateChanged = [&](TServeItem*) { ++told; };
        // DeviceItem() is not null here because the path's key {P} matches the fixture's panel.
        detector->DeviceItem()->OnNeedPlaySound = [&](TServState) { ++sounds; };
        for (const TStep& s : c.Steps) {
            told = sounds = 0;
            (s.Sub ? pollution : detector)
                ->setState(QLatin1String(s.Param), QLatin1String(s.State), QLatin1String(s.Value), false);
        }
        EXPECT_EQ(detector->ItemState(), e.State);
        EXPECT_EQ(detector->ItemStateValueName(), QLatin1String(e.Shown));
        EXPECT_EQ(detector->ParameterName(), QLatin1String(e.Param));
        EXPECT_EQ(detector->ItemStateValue(), QLatin1String(e.Value));
        const QImage* drawn = F.Pictures.Find(QLatin1String(e.Shown));
        EXPECT_EQ(CentreOf(detector->Image()),
                  CentreOf(drawn ? *drawn : *F.Pictures.Find(QStringLiteral("DEFAULT"))));
        // The zone is shaded, and the panel counts the detector, while it is in alarm; a change
        // that shows nothing new tells nobody and asks for no sound (a muted alarm stays muted).
        EXPECT_EQ(hall->AlarmEvt(), e.State == ssAlarm);
        // The zone shows ALARM while its detector is in alarm and NORMAL in every other case,
        // including a detector that shows WARNING or NONE.
        EXPECT_EQ(hall->ItemState(), e.State == ssAlarm ? ssAlarm : ssNormal);
        EXPECT_EQ(detector->DeviceItem()->AlarmItems().contains(detector), e.State == ssAlarm);
        EXPECT_EQ(told, e.LastTold ? 1 : 0);
        // Sounds are checked only when the last step changed nothing; when it did change
        // something, the number of sound requests is left open.
        if (!e.LastTold) {
            EXPECT_EQ(sounds, 0);
        }
    }
}

TEST(ServeItem, OverlayIsTheFirstPictureFoundInTheOrderOfNames) {
    // Names tried for type X, value 3, state ALARM: X_3, X_ALARM, 3, ALARM.
    const QStringList Order = {"X_3", "X_ALARM", "3", "ALARM"};
    // Each round drops the names before Order[First], so that name is the first one present: with
    // First = 2 the pictures are DEFAULT, "3" and "ALARM", and "3" must be drawn.
    for (int First = 0; First < Order.size(); ++First) {
        QStringList Names = {"DEFAULT"};
        Names += Order.mid(First);
        TItemFixture F("<zone><sensors><sensor type='X'/></sensors></zone>", Names);
        TServeItem* S = F.Sensor();
        S->setState(QStringLiteral("STATE"), QStringLiteral("ALARM"), QStringLiteral("3"), false);
        const QImage* Expected = F.Pictures.Find(Order[First]);
        ASSERT_NE(Expected, nullptr);
        EXPECT_EQ(CentreOf(S->Image()), CentreOf(*Expected)) << Order[First].toStdString();
        // Outside the overlay's centre the key colour of the overlay lets the base show.
        EXPECT_EQ(S->Image().pixel(0, 0), 0u);
    }
}

TEST(ServeItem, BasePictureIsTheTypePictureElseDefault) {
    // Type X has a picture named "X" as its base; type Y has none and falls back to DEFAULT.
    TItemFixture F("<zone><sensors><sensor type='X'/><sensor type='Y'/></sensors></zone>", {"DEFAULT", "X"});
    EXPECT_EQ(CentreOf(F.Sensor(0)->Image()), CentreOf(*F.Pictures.Find("X")));
    EXPECT_EQ(CentreOf(F.Sensor(1)->Image()), CentreOf(*F.Pictures.Find("DEFAULT")));
    // No base picture at all: nothing is drawn, nothing fails.
    TItemFixture G("<zone><sensors><sensor type='X'/></sensors></zone>", {});
    EXPECT_TRUE(G.Sensor()->Image().isNull());
}

TEST(ServeItem, RenamingOnlyInCaseWritesNothing) {
    TItemFixture F;
    TServeItem* S = F.Sensor();
    // A rename that differs only in letter case changes neither the item name nor the name
    // attribute.
    S->setItemName(QStringLiteral("s"));
    EXPECT_EQ(S->ItemName(), QStringLiteral("S"));
    EXPECT_STREQ(S->XmlConf().attribute("name").value(), "S");
    S->setItemName(QStringLiteral("Smoke"));
    EXPECT_STREQ(S->XmlConf().attribute("name").value(), "Smoke");
    // The type is written in upper case: "x" is stored as "X".
    S->setItemType(QStringLiteral("x"));
    EXPECT_STREQ(S->XmlConf().attribute("type").value(), "X");
    // setItemKey writes the whole path into the path attribute unchanged.
    S->setItemKey(QStringLiteral("{P}:LOOP1.SENSOR:3"));
    EXPECT_STREQ(S->XmlConf().attribute("path").value(), "{P}:LOOP1.SENSOR:3");
}

TEST(ServeItem, BlinkHidesAndShowsThreeTimesAndEndsVisible) {
    // The zone's map file does not exist in the site folder, so the sensor gets no layer.
    TItemFixture F("<zone name='Z' image='none.png'><sensors><sensor/></sensors></zone>");
    TServeItem* S = F.Sensor();
    // Without a layer the timer stops at its first tick.
    S->Blink();
    EXPECT_TRUE(S->BlinkActive());
    S->BlinkTimer();
    EXPECT_FALSE(S->BlinkActive());
    // After that single tick the blink tag reads 6.
    EXPECT_EQ(S->BlinkTag(), 6);

    S->SetLayer(F.View.AddLayer());
    S->Blink();
    QVector<bool> Seen;
    // Bounded at ten ticks so a timer that never stops cannot hang the test; six ticks alternate
    // hidden and shown, and the item ends visible.
    for (int i = 0; i < 10 && S->BlinkActive(); ++i) {
        S->BlinkTimer();
        Seen.append(S->Layer()->Visible());
    }
    EXPECT_EQ(Seen, QVector<bool>({false, true, false, true, false, true}));
    EXPECT_FALSE(S->BlinkActive());
}

TEST(ServeItem, PlacingNeedsAMapAndRoundsHalfToEvenWhenSaved) {
    TItemFixture F("<zone name='Z' image='map.png'><sensors><sensor><place left='1' top='2' right='3' "
                   "bottom='4'/></sensor>"
                   "</sensors></zone>");
    TServeItem* S = F.Sensor();
    // Before SetMapImage there is no layer, so the new rectangle is dropped and FRect keeps the
    // place read from the XML.
    S->setRectPlace(QRectF(QPointF(50, 50), QPointF(60, 60)));
    EXPECT_EQ(S->FRect, QRectF(QPointF(1, 2), QPointF(3, 4))); // no map yet: not stored

    // Giving the zone a view creates its sensors' layers.
    F.Zone->SetMapImage(&F.View);
    ASSERT_NE(S->Layer(), nullptr);
    S->setRectPlace(QRectF(QPointF(2.5, 3.5), QPointF(10.5, 11.5)));
    // On this view each coordinate comes back multiplied by 0.4 horizontally and 0.3 vertically:
    // 2.5 becomes 1, 10.5 becomes 4.2, 3.5 becomes 1.05 and 11.5 becomes 3.45.
    EXPECT_EQ(S->RectPlace(), QRectF(QPointF(1, 1.05), QPointF(4.2, 3.45)));
    EXPECT_EQ(S->Layer()->Location(), S->RectPlace());
    // FRect is saved with half-to-even rounding: 2.5 to 2, 3.5 to 4, 10.5 to 10, 11.5 to 12.
    S->savePlace();
    const pugi::xml_node P = S->XmlConf().child("place");
    EXPECT_STREQ(P.attribute("left").value(), "2");
    EXPECT_STREQ(P.attribute("top").value(), "4");
    EXPECT_STREQ(P.attribute("right").value(), "10");
    EXPECT_STREQ(P.attribute("bottom").value(), "12");
}

TEST(ServeItem, CaptionSitsCentredAboveTheItemAndFollowsBlinking) {
    TItemFixture F(
        "<zone name='Z' image='map.png'><sensors><sensor name='Door'><attached_text color='000000FF'/>"
        "<place left='40' top='40' right='60' bottom='60'/></sensor></sensors></zone>");
    F.Zone->SetMapImage(&F.View);
    TServeItem* S = F.Sensor();
    // The caption gets a layer of its own on the map once the zone has a view.
    ASSERT_TRUE(S->LayerAttachedText());
    const QRectF L = S->Layer()->Location();
    const QRectF C = S->LayerAttachedText()->Location();
    // The caption stands directly on the item: its bottom edge equals the item layer's top, and
    // its centre is within half a pixel of the item's centre.
    EXPECT_DOUBLE_EQ(C.bottom(), L.top());
    EXPECT_NEAR(C.center().x(), L.center().x(), 0.5);
    EXPECT_GT(C.width(), 0);
    EXPECT_EQ(S->LayerAttachedText()->DrawMode(), TLayerDrawMode::Transparent);
    // Red text (Windows colour 0x0000FF) somewhere in the caption.
    bool Red = false;
    const QImage& B = S->LayerAttachedText()->Bitmap();
    // Scans every pixel for opaque red in ARGB form, because the caption's colour is read in
    // blue-green-red byte order.
    for (int y = 0; y < B.height(); ++y)
        for (int x = 0; x < B.width(); ++x)
            Red = Red || B.pixel(x, y) == 0xFFFF0000u;
    EXPECT_TRUE(Red);
    S->Blink();
    // One blink tick hides the caption together with the item.
    S->BlinkTimer();
    EXPECT_FALSE(S->LayerAttachedText()->Visible());
    // Turning the caption off removes both its layer and the attached_text element from the XML.
    S->setAttachedTextEnabled(false);
    EXPECT_FALSE(S->LayerAttachedText());
    EXPECT_FALSE(S->XmlConf().child("attached_text"));
}

namespace {
// Records each item the map asks to show a menu for, so the test can count menu requests.
struct TMenuHost : IItemMenuHost {
    QVector<TServeItem*> Shown;
    void ShowItemMenu(TServeItem* Item, TMapLayer*, int, int) override { Shown.append(Item); }
};
// An empty display link; setting one on an item is what makes its layer react to clicks.
struct TLink : TItemDisplayLinks {};
} // namespace

TEST(ServeItem, MouseDownOnALinkedItemBlinksAndOpensTheMenuOnRightClick) {
    TItemFixture F("<zone name='Z' image='map.png'><sensors><sensor><place left='0' top='0' right='100' "
                   "bottom='100'/>"
                   "</sensor></sensors></zone>");
    TMenuHost Host;
    F.Ctx.ItemMenuHost = &Host;
    F.Zone->SetMapImage(&F.View);
    TServeItem* S = F.Sensor();
    TMapLayer* L = S->Layer();
    ASSERT_TRUE(L && L->OnMouseDown);
    // The item has no link yet, so a right click opens no menu.
    L->OnMouseDown(L, Qt::RightButton, 10, 10); // not linked: nothing
    EXPECT_TRUE(Host.Shown.isEmpty());
    TLink Link;
    S->SetServItemLink(&Link);
    // A left click on a linked item starts its blink but opens no menu.
    L->OnMouseDown(L, Qt::LeftButton, 10, 10);
    EXPECT_TRUE(S->BlinkActive());
    EXPECT_TRUE(Host.Shown.isEmpty());
    L->OnMouseDown(L, Qt::RightButton, 10, 10);
    ASSERT_EQ(Host.Shown.size(), 1);
    EXPECT_EQ(Host.Shown[0], S);
    // Outside the layer while it holds the mouse: the listener is released, nothing else.
    F.View.SetMouseListener(L);
    // The point (90, 90) lies outside the layer, so the mouse is released and no second menu
    // appears.
    L->OnMouseDown(L, Qt::RightButton, 90, 90);
    EXPECT_EQ(F.View.MouseListener(), nullptr);
    EXPECT_EQ(Host.Shown.size(), 1);
    // overPlace tests a region smaller than the 0..100 place: (15, 15) lies over it, while (5, 15)
    // and (15, 25) do not.
    EXPECT_TRUE(S->overPlace(15, 15));
    EXPECT_FALSE(S->overPlace(5, 15));
    EXPECT_FALSE(S->overPlace(15, 25));
    // The link is cleared before Link goes out of scope, so the item keeps no pointer to a
    // destroyed object.
    S->SetServItemLink(nullptr);
}

TEST(ServeItem, AFreedItemTakesItsLayersOffTheView) {
    TItemFixture F(
        "<zone name='Z' image='map.png'><sensors><sensor><attached_text/><place left='0' top='0' right='50' "
        "bottom='50'/></sensor></sensors></zone>");
    F.Zone->SetMapImage(&F.View);
    // QPointer turns null when the layer is deleted, which shows the deletion without touching
    // freed memory.
    QPointer<TMapLayer> L = F.Sensor()->Layer();
    ASSERT_TRUE(L);
    // Two layers: the item's own and its caption's.
    EXPECT_EQ(F.View.Layers().size(), 2);
    // Deleting the sensor deletes both its layers and removes it from the zone's sensor list.
    delete F.Sensor();
    EXPECT_TRUE(L.isNull());
    EXPECT_TRUE(F.View.Layers().isEmpty());
    EXPECT_TRUE(F.Zone->Sensors().isEmpty());
}

TEST(ServeItem, ACaptionGoesWithTheLayerItStoodOver) {
    TItemFixture F("<zone name='Z' image='map.png'><sensors><sensor name='Door'><attached_text/>"
                   "<place left='40' top='40' right='60' bottom='60'/></sensor></sensors></zone>");
    F.Zone->SetMapImage(&F.View);
    TServeItem* S = F.Sensor();
    QPointer<TMapLayer> OldCaption = S->LayerAttachedText();
    ASSERT_TRUE(OldCaption);
    ASSERT_EQ(F.View.Layers().size(), 2);
    // A new layer for the item: the caption drawn over the old place goes with the old layer.
    TMapLayer* New = F.View.AddLayer();
    // Replacing the item's layer deletes the caption layer that stood over the old place, and the
    // old layer leaves the view, leaving only New.
    S->SetLayer(New);
    EXPECT_TRUE(OldCaption.isNull());
    EXPECT_EQ(F.View.Layers(), QList<TMapLayer*>{New});
    // Placed again, the item has its caption over the new layer.
    S->setRectPlace(S->FRect);
    ASSERT_TRUE(S->LayerAttachedText());
    EXPECT_EQ(F.View.Layers().size(), 2);
    EXPECT_DOUBLE_EQ(S->LayerAttachedText()->Location().bottom(), New->Location().top());
}

TEST(ServeItem, ACaptionTooLargeToDrawIsLeftOutAndTheItemStillShows) {
    // 256 points and 2,000 characters: hundreds of megabytes as one bitmap.
    const QByteArray Zone = "<zone name='Z' image='map.png'><sensors><sensor name='Door'>"
                            "<attached_text size='00000100' text='" +
                            QByteArray(2000, 'W') +
                            "'/><place left='40' top='40' right='60' bottom='60'/></sensor></sensors></zone>";
    // Size '00000100' is hex, so 256 points.
    TItemFixture F(Zone.constData());
    F.Zone->SetMapImage(&F.View);
    TServeItem* S = F.Sensor();
    ASSERT_TRUE(S->Layer());
    // The item's own picture is still drawn even though its caption cannot be.
    EXPECT_FALSE(S->Layer()->Bitmap().isNull());
    ASSERT_TRUE(S->LayerAttachedText());
    // The caption layer exists but stays empty, and exactly one error names the item.
    EXPECT_TRUE(S->LayerAttachedText()->Bitmap().isNull());
    EXPECT_EQ(F.Folder.ErrorLog().count(QStringLiteral("Caption of \"Door\" not drawn")), 1);
    // A caption of sensible size is drawn again.
    S->setAttachedText(QStringLiteral("Door"));
    S->setAttachedTextSize(11);
    S->resizeLayer();
    EXPECT_FALSE(S->LayerAttachedText()->Bitmap().isNull());
}
