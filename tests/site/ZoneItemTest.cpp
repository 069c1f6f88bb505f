#include <gtest/gtest.h>

#include <QPointer>

#include <functional>

#include "SchemeFormat.h"
#include "SiteTestSupport.h"
#include "TDeviceList.h"
#include "TFakeMapView.h"
#include "TMainComponent.h"
#include "TZoneItem.h"

namespace {

using TSite = TSiteModelFixture;

void Alarm(TServeItem* S, const char* State = "ALARM") {
    S->setState(QStringLiteral("STATE"), QLatin1String(State), QStringLiteral("1"), false);
}

QRgb ZoneColour(TZoneItem* Z) {
    const QImage& B = Z->Layer()->Bitmap();
    return B.pixel(B.width() / 2, B.height() / 2);
}

// Main zone "Site" with map.png; sub-zone A with its own map and, inside it, B without a map;
// sub-zone C without a map. Sensors: SA in A, SB in B, SC1 and SC2 in C, SM in the main zone.
const QByteArray kTree = R"(<objects><devices><device path="P"/></devices>
<zone name="Site" image="map.png">
  <zones>
    <zone name="A" image="map.png">
      <place><point X="0" Y="0"/><point X="50" Y="0"/><point X="50" Y="50"/><point X="0" Y="50"/></place>
      <zones>
        <zone name="B">
          <place><point X="10" Y="10"/><point X="40" Y="10"/><point X="40" Y="40"/><point X="10" Y="40"/></place>
          <sensors><sensor name="SB" path="P:L:1"><place left="20" top="20" right="30" bottom="30"/></sensor></sensors>
        </zone>
      </zones>
      <sensors><sensor name="SA" path="P:L:2"><place left="60" top="60" right="70" bottom="70"/></sensor></sensors>
    </zone>
    <zone name="C">
      <place><point X="50" Y="50"/><point X="100" Y="50"/><point X="100" Y="100"/><point X="50" Y="100"/></place>
      <sensors>
        <sensor name="SC1" path="P:L:3"><place left="60" top="60" right="70" bottom="70"/></sensor>
        <sensor name="SC2" path="P:L:3"><place left="80" top="80" right="90" bottom="90"/></sensor>
      </sensors>
    </zone>
    <zone name="Two">
      <place><point X="0" Y="60"/><point X="20" Y="80"/></place>
      <sensors><sensor name="ST"><place left="5" top="65" right="10" bottom="70"/></sensor></sensors>
    </zone>
  </zones>
  <sensors><sensor name="SM" path="P:L:4"><place left="90" top="0" right="100" bottom="10"/></sensor></sensors>
</zone></objects>)";

} // namespace

TEST(ZoneItem, OutlinesAreReadAndShownAsTheirBoundingRectangle) {
    TSite S(R"(<objects><devices/><zone image="map.png"><zones>
        <zone name="  " type=" "><place><point X="60" Y="50"/><point X="90" Y="50"/><point X="90" Y="90"/>
          <point X="60" Y="95"/><point X="70" Y="92"/><point X="62"/></place></zone>
        </zones></zone></objects>)",
            false);
    TZoneItem* Z = S.Main()->Zones().at(0);
    EXPECT_EQ(S.Main()->ItemName(), QStringLiteral("Zone"));
    EXPECT_EQ(Z->ItemName(), QStringLiteral("Zone"));
    EXPECT_EQ(Z->ItemType(), QStringLiteral("ZONE"));
    EXPECT_TRUE(Z->PoligonSet());
    EXPECT_EQ(Z->Poligon().size(), 5); // the point without Y is skipped
    EXPECT_EQ(Z->FRect, QRectF(QPointF(60, 50), QPointF(90, 95)));
    S.Model->SetMapImage(&S.View);
    EXPECT_EQ(Z->Poligon(), QVector<QPoint>({{60, 50}, {90, 50}, {90, 95}, {60, 95}}));
    // Map 40 x 30: the rectangle in pixels and the outline relative to its corner.
    EXPECT_EQ(Z->RectPlace(), QRectF(QPointF(24, 15), QPointF(36, 28.5)));
    EXPECT_EQ(Z->DispPoligon(), QVector<QPoint>({{0, 0}, {12, 0}, {12, 14}, {0, 14}}));
    Z->savePlace();
    int Points = 0;
    for (pugi::xml_node P : Z->XmlConf().child("place").children("point")) {
        EXPECT_TRUE(P.attribute("X") && P.attribute("Y"));
        ++Points;
    }
    EXPECT_EQ(Points, 4);
}

TEST(ZoneItem, TakingTheViewLaysOutItsChildren) {
    TSite S(kTree);
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
    EXPECT_EQ(S.View.PictureSize(), QSize(40, 30));
    EXPECT_EQ(S.View.BackgroundColor(), QColor(Qt::white));
    ASSERT_FALSE(S.View.Focused.isEmpty());
    EXPECT_EQ(S.View.Focused.last().Right, 40);
    EXPECT_EQ(S.View.Scale(), 1.0);
    // A has its own map: only its outline is on this map, not its children.
    EXPECT_NE(S.Zone("A")->Layer(), nullptr);
    EXPECT_EQ(S.Zone("B")->Layer(), nullptr);
    EXPECT_EQ(S.Sensor("SA")->Layer(), nullptr);
    // C has no map: its sensors are drawn on the main map.
    EXPECT_NE(S.Sensor("SC1")->Layer(), nullptr);
    EXPECT_NE(S.Sensor("SM")->Layer(), nullptr);
    EXPECT_EQ(ZoneColour(S.Zone("C")), 0xFF7F7F7Fu);
    EXPECT_EQ(S.Zone("C")->Layer()->DrawMode(), TLayerDrawMode::Blend);
    EXPECT_EQ(S.Zone("C")->Layer()->MasterAlpha(), 68);
    // A zone with two points is never drawn, its sensors are.
    EXPECT_FALSE(S.Zone("Two")->PoligonSet());
    ASSERT_NE(S.Zone("Two")->Layer(), nullptr);
    const QImage& B = S.Zone("Two")->Layer()->Bitmap();
    for (int y = 0; y < B.height(); ++y)
        for (int x = 0; x < B.width(); ++x)
            ASSERT_EQ(B.pixel(x, y), 0u);
    EXPECT_NE(S.Sensor("ST")->Layer(), nullptr);
}

TEST(ZoneItem, TwoAlarmedSensorsKeepTheZoneRedUntilBothReturn) {
    TSite S(kTree);
    TZoneItem* C = S.Zone("C");
    Alarm(S.Sensor("SC1"));
    Alarm(S.Sensor("SC2"));
    EXPECT_EQ(C->ItemState(), ssAlarm);
    EXPECT_EQ(ZoneColour(C), 0xFFFF0000u);
    EXPECT_EQ(C->AlarmItems().size(), 2);
    Alarm(S.Sensor("SC1"), "NORMAL");
    EXPECT_TRUE(C->AlarmEvt());
    EXPECT_EQ(C->ItemState(), ssAlarm);
    Alarm(S.Sensor("SC2"), "NORMAL");
    EXPECT_FALSE(C->AlarmEvt());
    EXPECT_EQ(C->ItemState(), ssNormal);
    EXPECT_EQ(ZoneColour(C), 0xFF7F7F7Fu);
    // The alarmed sub-zone turned its parent red and back.
    EXPECT_EQ(S.Main()->ItemState(), ssNormal);
}

TEST(ZoneItem, AlarmInAZoneWithoutMapMovesTheViewToTheNearestZoneWithAMap) {
    TSite S(kTree);
    TServeItem* SB = S.Sensor("SB");
    Alarm(SB);
    EXPECT_EQ(S.View.OwnerZone(), S.Zone("A"));
    EXPECT_TRUE(S.Zone("B")->AlarmEvt());
    EXPECT_EQ(S.Zone("A")->ItemState(), ssAlarm);
    EXPECT_EQ(S.Main()->ItemState(), ssAlarm);
    ASSERT_NE(SB->Layer(), nullptr);
    EXPECT_TRUE(SB->BlinkActive());
    EXPECT_EQ(ZoneColour(S.Zone("B")), 0xFFFF0000u);
    // The view was focused on the sensor's rectangle (map 40 x 30, 20..30 %).
    const auto F = S.View.Focused.last();
    EXPECT_EQ(F.Left, 8);
    EXPECT_EQ(F.Top, 6);
    EXPECT_EQ(F.Right, 12);
    EXPECT_EQ(F.Bottom, 9);
    EXPECT_GT(S.View.BroughtToFront, 0);
}

TEST(ZoneItem, SwitchingToTheHolderChangesNothingUnlessForced) {
    TSite S(kTree);
    const int Changes = S.View.PictureChanges;
    QPointer<TMapLayer> Layer = S.Sensor("SM")->Layer();
    EXPECT_EQ(S.Main()->SwitchToZone(S.Main(), false), &S.View);
    EXPECT_EQ(S.View.PictureChanges, Changes);
    EXPECT_FALSE(Layer.isNull());
    // A zone without a map is shown in the map that contains it.
    EXPECT_EQ(S.Main()->SwitchToZone(S.Zone("C"), false), &S.View);
    EXPECT_FALSE(Layer.isNull());
    EXPECT_EQ(S.Main()->SwitchToZone(S.Main(), true), &S.View);
    EXPECT_GT(S.View.PictureChanges, Changes);
    EXPECT_TRUE(Layer.isNull());
    EXPECT_NE(S.Sensor("SM")->Layer(), nullptr);
    // From a sub-zone the request climbs to the holder.
    EXPECT_EQ(S.Zone("B")->SwitchToZone(S.Zone("A"), false), &S.View);
    EXPECT_EQ(S.View.OwnerZone(), S.Zone("A"));
    S.Zone("C")->SwitchToMe();
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
}

TEST(ZoneItem, DisconnectionReachesEveryChildAndTheZonesStayDisconnected) {
    TSite S(kTree);
    S.Zone("C")->Disconnected();
    EXPECT_EQ(S.Sensor("SC1")->ItemState(), ssDisconnect);
    EXPECT_EQ(S.Sensor("SC2")->ItemState(), ssDisconnect);
    EXPECT_EQ(S.Zone("C")->ItemState(), ssDisconnect);

    // The whole site, with an alarm under way: every zone and item ends disconnected, the
    // alarm colour goes.
    Alarm(S.Sensor("SA"));
    ASSERT_TRUE(S.Zone("A")->AlarmEvt());
    S.Main()->Disconnected();
    for (const char* Z : {"Site", "A", "B", "C", "Two"})
        EXPECT_EQ(S.Zone(QLatin1String(Z))->ItemState(), ssDisconnect) << Z;
    for (const char* I : {"SA", "SB", "SC1", "SC2", "ST", "SM"})
        EXPECT_EQ(S.Sensor(QLatin1String(I))->ItemState(), ssDisconnect) << I;
    EXPECT_FALSE(S.Zone("A")->AlarmEvt());
    EXPECT_FALSE(S.Main()->AlarmEvt());

    // The first child that reports a live state brings its zones back; the others stay.
    S.Sensor("SC1")->setState(QStringLiteral("STATE"), QStringLiteral("NORMAL"), QStringLiteral("0"), false);
    EXPECT_EQ(S.Zone("C")->ItemState(), ssNormal);
    EXPECT_EQ(S.Main()->ItemState(), ssNormal);
    EXPECT_EQ(S.Zone("A")->ItemState(), ssDisconnect);
}

// A zone bound to an entity of its own (the Hall, on panel P) holds detectors of panel P and of
// panel Q. It shows its own entity's state, with ALARM over it while a detector in it is in alarm,
// as the map shades it; its panel counts only what the zone's own entity reports. A zone whose
// own entity reports only values without a state keeps what its children's bookkeeping set.
TEST(ZoneItem, AZoneShowsItsOwnStateWithItsChildrensAlarmOverIt) {
    TSite S(R"(<objects><devices><device path="P"/><device path="Q"/></devices>
<zone name="Site" image="map.png"><zones>
  <zone name="Hall" path="P:ZONE:0">
    <place><point X="0" Y="0"/><point X="50" Y="0"/><point X="50" Y="50"/><point X="0" Y="50"/></place>
    <sensors>
      <sensor name="DP" path="P:L:1"><place left="10" top="10" right="20" bottom="20"/></sensor>
      <sensor name="DQ" path="Q:L:1"><place left="30" top="30" right="40" bottom="40"/></sensor>
    </sensors>
  </zone>
  <zone name="Store" path="P:ZONE:1">
    <place><point X="50" Y="50"/><point X="100" Y="50"/><point X="100" Y="100"/><point X="50" Y="100"/></place>
    <sensors><sensor name="DS" path="P:L:2"><place left="60" top="60" right="70" bottom="70"/></sensor></sensors>
  </zone>
</zones></zone></objects>)");
    TZoneItem* hall = S.Zone("Hall");
    TZoneItem* site = S.Main();
    TDeviceItem* p = S.Model->DeviceItems()->FindDevice(QStringLiteral("P"));
    ASSERT_NE(p, nullptr);
    const auto own = [&](const char* State, const char* Value) {
        hall->TServeItem::setState(QStringLiteral("STATE"), QLatin1String(State), QLatin1String(Value),
                                   false);
    };
    own("NORMAL", "Normal");
    Alarm(S.Sensor("DP"), "NORMAL");
    ASSERT_EQ(hall->ItemState(), ssNormal);

    const struct {
        const char* Step;
        std::function<void()> Do;
        TServState Hall;
        TServState Site;
        bool PanelCountsHall;
    } steps[] = {
        {"a detector of the other panel in fire", [&] { Alarm(S.Sensor("DQ")); }, ssAlarm, ssAlarm, false},
        {"the zone's own fault meanwhile", [&] { own("ERROR", "Fault"); }, ssAlarm, ssAlarm, false},
        {"the zone's own fire", [&] { own("ALARM", "Fire"); }, ssAlarm, ssAlarm, true},
        {"the zone's own fire ends", [&] { own("ERROR", "Fault"); }, ssAlarm, ssAlarm, false},
        {"the detector's fire ends", [&] { Alarm(S.Sensor("DQ"), "NORMAL"); }, ssError, ssNormal, false},
        {"a detector of its own panel in fire", [&] { Alarm(S.Sensor("DP")); }, ssAlarm, ssAlarm, false},
        {"the zone's fault ends", [&] { own("NORMAL", "Normal"); }, ssAlarm, ssAlarm, false},
        {"that fire ends too", [&] { Alarm(S.Sensor("DP"), "NORMAL"); }, ssNormal, ssNormal, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        step.Do();
        EXPECT_EQ(hall->ItemState(), step.Hall);
        EXPECT_EQ(site->ItemState(), step.Site);
        EXPECT_EQ(p->AlarmItems().contains(hall), step.PanelCountsHall);
        EXPECT_EQ(hall->AlarmEvt(),
                  S.Sensor("DQ")->ItemState() == ssAlarm || S.Sensor("DP")->ItemState() == ssAlarm);
    }
    EXPECT_EQ(hall->ItemStateValueName(), QStringLiteral("NORMAL"));
    // A disconnection does not reach a zone whose own entity reports.
    hall->Disconnected();
    EXPECT_EQ(hall->ItemState(), ssNormal);
    EXPECT_EQ(S.Sensor("DP")->ItemState(), ssNormal);

    // The Store's own entity reports only a value without a state: the Store keeps what its
    // detector's bookkeeping set, and turns red with its fire.
    TZoneItem* store = S.Zone("Store");
    Alarm(S.Sensor("DS"), "NORMAL");
    store->TServeItem::setState(QStringLiteral("NUMBER"), QStringLiteral("NONE"), QStringLiteral("2"), false);
    EXPECT_EQ(store->ItemState(), ssNormal);
    Alarm(S.Sensor("DS"));
    EXPECT_EQ(store->ItemState(), ssAlarm);
    store->TServeItem::setState(QStringLiteral("NUMBER"), QStringLiteral("NONE"), QStringLiteral("3"), false);
    EXPECT_EQ(store->ItemState(), ssAlarm);
    EXPECT_FALSE(p->AlarmItems().contains(store));
}

TEST(ZoneItem, FreedItemsLeaveEveryAlarmList) {
    TSite S(kTree);
    TServeItem* SC1 = S.Sensor("SC1");
    TServeItem* SC2 = S.Sensor("SC2"); // same key as SC1
    TDeviceItem* Panel = S.Model->DeviceItems()->GetDevice(0);
    Panel->OnDeviceStateChanged = [](TDeviceItem*) { return true; };
    Alarm(SC1);
    Alarm(SC2);
    ASSERT_EQ(S.Zone("C")->AlarmItems().size(), 2);
    ASSERT_EQ(Panel->AlarmItems().size(), 2);
    delete SC1;
    EXPECT_EQ(S.Zone("C")->AlarmItems(), QList<TServeItem*>({SC2}));
    EXPECT_EQ(Panel->AlarmItems(), QList<TServeItem*>({SC2}));
    // The other item of the same key still works.
    Alarm(SC2, "NORMAL");
    EXPECT_TRUE(S.Zone("C")->AlarmItems().isEmpty());
    EXPECT_TRUE(Panel->AlarmItems().isEmpty());
    EXPECT_EQ(Panel->State(), ssNormal);
    delete SC2;
    Alarm(S.Sensor("SM"));
    EXPECT_EQ(Panel->AlarmItems().size(), 1);
}

TEST(ZoneItem, AFreedZoneThatHoldsTheViewHandsItToItsParent) {
    TSite S(kTree);
    Alarm(S.Sensor("SB"));
    ASSERT_EQ(S.View.OwnerZone(), S.Zone("A"));
    QPointer<TZoneItem> A = S.Zone("A");
    delete S.Zone("A");
    EXPECT_TRUE(A.isNull());
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
    EXPECT_EQ(S.Zone("A"), nullptr);
    EXPECT_EQ(S.Sensor("SB"), nullptr);
    // The main zone's alarm list no longer names the freed zone.
    for (TServeItem* I : S.Main()->AlarmItems())
        EXPECT_NE(I, static_cast<TServeItem*>(A.data()));
    Alarm(S.Sensor("SC1"));
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
}

TEST(ZoneItem, EditorWritersPlaceNewElementsAndRemoveTheWholeTree) {
    TSite S(kTree, false);
    pugi::xml_node El = S.Model->createZoneXml();
    SetAttrText(El, "name", QStringLiteral("New"));
    TZoneItem* N = S.Zone("C")->addSubZone(El);
    EXPECT_EQ(N->ItemName(), QStringLiteral("New"));
    EXPECT_STREQ(N->XmlConf().parent().name(), "zones");
    EXPECT_STREQ(N->XmlConf().parent().parent().attribute("name").value(), "C");
    TServeItem* Sn = N->addZoneSensor(S.Model->createSensorXml());
    EXPECT_STREQ(Sn->XmlConf().parent().name(), "sensors");
    EXPECT_EQ(Sn->ItemName(), QStringLiteral("Sensor"));
    // An element made but never placed stays out of the scheme.
    S.Model->createSensorXml();
    int Roots = 0;
    for (pugi::xml_node C : S.Doc.children())
        Roots += C.type() == pugi::node_element;
    EXPECT_EQ(Roots, 1);
    S.Zone("C")->deleteItemFromConfig();
    EXPECT_FALSE(S.Zone("C")->XmlConf());
    std::ostringstream Out;
    S.Doc.save(Out);
    EXPECT_EQ(Out.str().find("SC1"), std::string::npos);
    EXPECT_EQ(Out.str().find("\"New\""), std::string::npos);
}

TEST(ZoneItem, FreeingASubtreeWhoseInnerZoneHoldsTheViewGivesItToTheZoneAbove) {
    TSite S(R"(<objects><devices/><zone name="Site" image="map.png"><zones>
        <zone name="X"><place><point X="0" Y="0"/><point X="50" Y="0"/><point X="50" Y="50"/></place>
          <zones><zone name="Y" image="map.png"><place><point X="0" Y="0"/><point X="9" Y="0"/><point X="9" Y="9"/></place>
            <sensors><sensor name="SY"/></sensors></zone></zones></zone>
        <zone name="W"><place><point X="50" Y="50"/><point X="90" Y="50"/><point X="90" Y="90"/></place></zone>
        </zones></zone></objects>)");
    S.Zone("X")->SwitchToZone(S.Zone("Y"), false);
    ASSERT_EQ(S.View.OwnerZone(), S.Zone("Y"));
    QPointer<TZoneItem> X = S.Zone("X");
    delete S.Zone("X");
    EXPECT_TRUE(X.isNull());
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
    EXPECT_EQ(S.Main()->Zones().size(), 1);
    // Only the remaining zone has a layer on the map.
    EXPECT_EQ(S.View.Layers().size(), 1);
    EXPECT_EQ(S.View.Layers().first(), S.Zone("W")->Layer());
}

TEST(ZoneItem, AZoneWhosePictureDoesNotLoadHoldsTheViewWithoutItems) {
    TSite S(R"(<objects><devices/><zone name="Site" image="map.png"><zones>
        <zone name="Bad" image="missing.png"><image>not a picture</image>
          <place><point X="0" Y="0"/><point X="50" Y="0"/><point X="50" Y="50"/></place>
          <sensors><sensor name="SX"/></sensors></zone>
        </zones></zone></objects>)");
    EXPECT_EQ(S.View.PictureSize(), QSize(40, 30));
    EXPECT_EQ(S.Main()->SwitchToZone(S.Zone("Bad"), false), &S.View);
    EXPECT_EQ(S.View.OwnerZone(), S.Zone("Bad"));
    // The embedded copy that does not load is dropped from the document when the zone is first
    // shown, and the map shown before does not stay on screen under this zone's name.
    EXPECT_FALSE(S.Zone("Bad")->XmlConf().child("image"));
    EXPECT_TRUE(S.View.Picture().isNull());
    EXPECT_TRUE(S.View.Layers().isEmpty());
    EXPECT_EQ(S.Sensor("SX")->Layer(), nullptr);
}

TEST(ZoneItem, AZoneWhosePictureNameIsBlankIsShownInTheMapThatShowsIt) {
    // A name of blanks names no map: the zone's sensors are laid out in its parent's map, and an
    // alarm there does not take the view away from the parent.
    TSite S(R"(<objects><devices/><zone name="Site" image="map.png"><zones>
        <zone name="Blank" image="   "><place><point X="0" Y="0"/><point X="50" Y="0"/><point X="50" Y="50"/></place>
          <sensors><sensor name="S1"><place left="10" top="10" right="20" bottom="20"/></sensor></sensors></zone>
        </zones></zone></objects>)");
    EXPECT_FALSE(S.Zone("Blank")->HasOwnMap());
    ASSERT_NE(S.Sensor("S1")->Layer(), nullptr);
    EXPECT_EQ(S.Sensor("S1")->Layer()->View(), &S.View);
    Alarm(S.Sensor("S1"));
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
    EXPECT_EQ(ZoneColour(S.Zone("Blank")), 0xFFFF0000u);
    EXPECT_TRUE(S.Sensor("S1")->BlinkActive());
    EXPECT_EQ(S.Zone("Blank")->SwitchToZone(S.Zone("Blank"), false), &S.View);
    EXPECT_EQ(S.View.OwnerZone(), S.Main());
}
