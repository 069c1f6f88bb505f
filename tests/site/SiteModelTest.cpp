/*
 * Tests of the whole site model, TMainComponent, built from the scheme file mapobjects.xml in a
 * temporary site folder. They cover panels, sounds, pictures, the zone tree, map decoding and
 * caching, alarm-driven moves of the map view, sound requests, panel state, editing the panel
 * list, number formats, encoding conversion and attribute round trips. TFixtureSite checks the
 * scheme with CheckScheme before building the model. It gives the model a recording sound output
 * whose call list it shares, so tests can read what was requested. Most tests drive sensors
 * through Notify and then read the view, the sounds or the saved XML.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

#include "SchemeFormat.h"
#include "SiteTestSupport.h"
#include "TDeviceItem.h"
#include "TDeviceList.h"
#include "TFakeMapView.h"
#include "TItemDisplayLinks.h"
#include "TMainComponent.h"
#include "TSoundPlayer.h"

#include <QThread>
#include <mutex>

namespace {

struct TFixtureSite {
    TSiteFolder Folder; // with mapobjects.xml
    TFakeMapView View;
    pugi::xml_document Doc;
    // Shared with the TRecordingSound handed to the model, so the fixture reads the same call list
    // the model writes to.
    std::shared_ptr<QVector<TSoundCall>> Sounds = std::make_shared<QVector<TSoundCall>>();
    std::unique_ptr<TMainComponent> Model;

    TFixtureSite() {
        QByteArray Xml;
        EXPECT_TRUE(LoadSchemeFolderFile(QStringLiteral("mapobjects.xml"), &Xml));
        pugi::xml_node Root = LoadXml(Doc, Xml);
        QString Error;
        // The scheme is checked before anything is built; an error message is printed if the check
        // fails.
        EXPECT_TRUE(TMainComponent::CheckScheme(Root, &Error)) << Error.toStdString();
        Model = std::make_unique<TMainComponent>(Root, std::make_unique<TRecordingSound>(Sounds));
    }
    // Fixed positions in mapobjects.xml: Hall and Store are the main zone's first and second
    // sub-zones, Smoke and Door their first sensors, and Panel the first device.
    TZoneItem* Hall() const { return Model->MainZone()->Zones().at(0); }
    TZoneItem* Store() const { return Model->MainZone()->Zones().at(1); }
    TServeItem* Smoke() const { return Hall()->Sensors().at(0); }
    TServeItem* Door() const { return Store()->Sensors().at(0); }
    TServeItem* MainSensor() const { return Model->MainZone()->Sensors().at(0); }
    TDeviceItem* Panel() const { return Model->DeviceItems()->GetDevice(0); }
    // Dereferences Find's result directly, so it is only called with names the scheme loads.
    QByteArray Sound(const char* Name) const { return *Model->Sounds().Find(QLatin1String(Name)); }
    // The sound calls since the last look, as "stop", "ALARM*" (cyclic) or "WARNING".
    QStringList TakeSounds() {
        QStringList Out;
        for (const TSoundCall& C : *Sounds) {
            if (C.IsStop) {
                Out << QStringLiteral("stop");
                continue;
            }
            QString Name = QStringLiteral("?");
            // A call is named by comparing its wave bytes with each loaded sound; a call that
            // matches none stays "?".
            for (const char* N : {"ALARM", "ERROR", "WARNING"})
                if (C.Wave == Sound(N))
                    Name = QLatin1String(N);
            // A trailing '*' marks a call that asks for the sound to repeat.
            Out << (C.Cycle ? Name + u'*' : Name);
        }
        // Cleared so the next call returns only requests made after this one.
        Sounds->clear();
        return Out;
    }
};

// Every notification uses the parameter STATE, with value "1" unless another is given.
void Notify(TServeItem* S, const char* State, const char* Value = "1") {
    S->setState(QStringLiteral("STATE"), QLatin1String(State), QLatin1String(Value), false);
}

} // namespace

TEST(SiteModel, BuildsPanelsPicturesSoundsAndTheZoneTreeFromTheScheme) {
    TFixtureSite S;
    ASSERT_NE(S.Model->DeviceItems(), nullptr);
    ASSERT_EQ(S.Model->DeviceItems()->Count(), 1); // "note" under "devices" is ignored
    TDeviceItem* P = S.Panel();
    EXPECT_EQ(P->Name(), QStringLiteral("Panel 1"));
    EXPECT_EQ(P->IpAddr(), QStringLiteral("192.168.0.10"));
    EXPECT_EQ(P->SpyPort(), QStringLiteral("502"));
    EXPECT_EQ(P->DevConfig(), QStringLiteral("tavo_cfg.xml"));
    // A panel starts with no state until it is connected or notified.
    EXPECT_EQ(P->State(), ssNone);
    // Three sounds are loaded, the ones TakeSounds can name.
    EXPECT_EQ(S.Model->Sounds().Count(), 3);
    EXPECT_NE(S.Model->Images().Find(QStringLiteral("DEFAULT")), nullptr);

    TZoneItem* Main = S.Model->MainZone();
    EXPECT_EQ(Main->ItemName(), QStringLiteral("Site"));
    EXPECT_EQ(Main->Zones().size(), 2);
    EXPECT_EQ(S.Hall()->AttachedText(), QStringLiteral("Hall"));
    EXPECT_EQ(S.Hall()->AttachedTextSize(), 12);
    EXPECT_EQ(S.Hall()->AttachedTextColor(), 0xFF);
    // Maps are decoded when first shown, not while the model is built.
    EXPECT_FALSE(S.Folder.Exists(QStringLiteral("images/hall.b32")));
    EXPECT_TRUE(S.Folder.Exists(QStringLiteral("images/map.png")));
    EXPECT_EQ(S.Store()->ItemName(), QStringLiteral("Zone"));
    // Fractional places are read from the file as they stand, e.g. 60.5.
    EXPECT_EQ(S.Door()->FRect.left(), 60.5);
    EXPECT_EQ(S.MainSensor()->DeviceItem(), P); // key in lower case
    // The name keeps its spaces and the panel is still found even though the path has no entity
    // part.
    EXPECT_EQ(Main->Sensors().at(1)->ItemName(), QStringLiteral(" Gate "));
    EXPECT_EQ(Main->Sensors().at(1)->DeviceItem(), P);
    EXPECT_TRUE(Main->Sensors().at(1)->EntityPath().isEmpty());

    // getSensorTypes replaces the list's contents: "old" is gone, and SENSOR and SMOKE, the types
    // in use, remain.
    QStringList Types = {"old"};
    S.Model->getSensorTypes(&Types);
    EXPECT_EQ(Types, QStringList({"SENSOR", "SMOKE"}));
}

TEST(SiteModel, MapsAreDecodedWhenFirstShownAndKeptInABoundedCache) {
    TFixtureSite S;
    TMapPictureCache& Cache = S.Model->Context().MapPictures;
    EXPECT_EQ(Cache.Count(), 0);
    S.Model->SetMapImage(&S.View);
    // The main map is converted into its copy as it is first shown.
    EXPECT_EQ(S.View.PictureSize(), QSize(40, 30));
    // Showing the map writes a .b32 copy and removes the original .png; Hall's copy does not exist
    // yet.
    EXPECT_TRUE(S.Folder.Exists(QStringLiteral("images/map.b32")));
    EXPECT_FALSE(S.Folder.Exists(QStringLiteral("images/map.png")));
    EXPECT_FALSE(S.Folder.Exists(QStringLiteral("images/hall.b32")));
    // The embedded map of "Hall" is written out once and converted when Hall is first shown.
    S.Model->MainZone()->SwitchToZone(S.Hall(), false);
    EXPECT_EQ(S.View.PictureSize(), QSize(20, 16));
    EXPECT_TRUE(S.Folder.Exists(QStringLiteral("images/hall.b32")));
    EXPECT_FALSE(S.Folder.Exists(QStringLiteral("images/hall.jpg")));
    EXPECT_EQ(Cache.Count(), 2);
    // Four bytes per pixel: (1200 + 320) * 4 = 6080 bytes for the two maps held.
    EXPECT_EQ(Cache.Bytes(), (40 * 30 + 20 * 16) * 4);

    // Shown again, a map comes from the cache: its files are not read again.
    QFile::remove(S.Folder.Path() + QStringLiteral("images/map.b32"));
    S.Hall()->SwitchToZone(S.Model->MainZone(), false);
    EXPECT_EQ(S.View.OwnerZone(), S.Model->MainZone());
    EXPECT_EQ(S.View.PictureSize(), QSize(40, 30));

    // The cache keeps within its budget: the most recent map stays, the others go.
    Cache.SetBudget(1);
    EXPECT_EQ(Cache.Count(), 1);
    // With Hall's file and embedded image both gone, decoding it again yields nothing, so the null
    // picture proves Hall was evicted.
    QFile::remove(S.Folder.Path() + QStringLiteral("images/hall.b32"));
    S.Hall()->XmlConf().remove_child("image");
    S.Model->MainZone()->SwitchToZone(S.Hall(), false);
    EXPECT_EQ(S.View.OwnerZone(), S.Hall());
    EXPECT_TRUE(S.View.Picture().isNull()); // decoded anew: nothing left to decode
}

TEST(SiteModel, AnAlarmMovesTheMainMapToTheZoneThatShowsIt) {
    TFixtureSite S;
    S.Model->SetMapImage(&S.View);
    ASSERT_EQ(S.View.OwnerZone(), S.Model->MainZone());
    Notify(S.Smoke(), "ALARM");
    // The smoke detector's alarm moves the view to its zone, Hall, whose 20 x 16 map is then
    // shown.
    EXPECT_EQ(S.View.OwnerZone(), S.Hall());
    EXPECT_EQ(S.View.PictureSize(), QSize(20, 16));
    EXPECT_TRUE(S.Smoke()->BlinkActive());
    EXPECT_NE(S.Smoke()->Layer(), nullptr);
    // The panel's alarm list holds the detector.
    EXPECT_EQ(S.Panel()->AlarmItems().size(), 1);
}

TEST(SiteModel, AlarmZoneIsFoundDownwardsWhileOneSubZoneAloneIsInAlarm) {
    TFixtureSite S;
    S.Model->SetMapImage(&S.View);
    // No zone is in alarm, so the search ends at the main zone.
    EXPECT_EQ(S.Model->FindAlarmZone(), S.Model->MainZone());
    // The zone's state is set directly, without any sensor notification.
    S.Hall()->setState(ssAlarm);
    EXPECT_EQ(S.Model->FindAlarmZone(), S.Hall());
    // Two alarmed sub-zones: the main zone; it holds the view, so nothing moves.
    S.Store()->setState(ssAlarm);
    EXPECT_EQ(S.Model->FindAlarmZone(), S.Model->MainZone());
    // The picture-change counter shows the view was not reloaded when the main sensor's alarm
    // arrived.
    const int Changes = S.View.PictureChanges;
    Notify(S.MainSensor(), "ALARM");
    EXPECT_EQ(S.View.OwnerZone(), S.Model->MainZone());
    EXPECT_EQ(S.View.PictureChanges, Changes);

    // Alarm in a sub-zone without a map whose parent has one: the parent takes the view.
    TFixtureSite T;
    T.Model->SetMapImage(&T.View);
    // The view is detached from Hall and from the main zone, so it has no owner zone before the
    // Door notifications.
    T.Hall()->SetMapImage(nullptr);
    T.Model->MainZone()->SetMapImage(nullptr);
    T.Store()->setState(ssAlarm);
    bool Last = false;
    // Door itself is not in alarm, so calling MainZoneNewState for it leaves the view without an
    // owner.
    T.Model->MainZoneNewState(T.Door(), Last); // Door is not in alarm: nothing
    EXPECT_EQ(T.View.OwnerZone(), nullptr);
    Notify(T.Door(), "ALARM");
    EXPECT_EQ(T.View.OwnerZone(), T.Model->MainZone());
}

TEST(SiteModel, SoundsFollowTheNotificationsOfItemsAndPanelFlags) {
    TFixtureSite S;
    // Drains any requests made while the model was built.
    S.TakeSounds();
    Notify(S.Door(), "WARNING");
    Notify(S.Door(), "WARNING", "2"); // each notification taken requests the sound again
    EXPECT_EQ(S.TakeSounds(), QStringList({"WARNING", "WARNING"}));
    Notify(S.Door(), "INFO");
    Notify(S.Door(), "ERROR");
    Notify(S.Door(), "NORMAL");
    // INFO and NORMAL request no sound; WARNING and ERROR each request theirs once.
    EXPECT_EQ(S.TakeSounds(), QStringList({"WARNING", "ERROR"}));

    Notify(S.Door(), "ALARM");
    // An alarm first stops whatever is playing, then starts ALARM as a repeating sound.
    EXPECT_EQ(S.TakeSounds(), QStringList({"stop", "ALARM*"}));
    EXPECT_TRUE(S.Model->CyclePlaying());
    // One-shot sounds are still requested; the sound thread does not let them cut in.
    Notify(S.MainSensor(), "WARNING");
    EXPECT_EQ(S.TakeSounds(), QStringList({"WARNING"}));
    EXPECT_TRUE(S.Model->CyclePlaying());
    // Muting ends the repeating sound.
    S.Model->playSoundStop();
    EXPECT_FALSE(S.Model->CyclePlaying());
    // Muting lasts until the next alarm notification.
    Notify(S.Smoke(), "ALARM");
    EXPECT_TRUE(S.Model->CyclePlaying());
    // Drains the requests from the last alarm, so the panel-flag case starts from an empty list.
    S.TakeSounds();

    // Two ALARM notifications of one panel flag: two requests, one entry.
    S.Panel()->DeviceFlagStateChanged(QStringLiteral("PANEL:  1_FIRE"), QStringLiteral("ALARM"));
    S.Panel()->DeviceFlagStateChanged(QStringLiteral("PANEL:  1_FIRE"), QStringLiteral("ALARM"));
    EXPECT_EQ(S.TakeSounds(), QStringList({"stop", "ALARM*", "stop", "ALARM*"}));
    // The repeated flag alarm is stored once in the panel's flag list.
    EXPECT_EQ(S.Panel()->AlarmFlags().size(), 1);
}

TEST(SiteModel, MissingSoundsPlayNothing) {
    TSiteFolder F(false);
    // Only the ALARM sound file is removed, so only the ALARM sound is missing.
    QFile::remove(F.Path() + QStringLiteral("sounds/ALARM.wav"));
    pugi::xml_document Doc;
    auto Log = std::make_shared<QVector<TSoundCall>>();
    TMainComponent M(LoadXml(Doc, "<objects><devices/></objects>"), std::make_unique<TRecordingSound>(Log));
    M.PlayStateSound(ssAlarm);
    M.PlayStateSound(ssNone);
    M.PlayStateSound(ssDisconnect);
    // A missing alarm sound plays nothing, and NONE and DISCONNECT request nothing either.
    EXPECT_TRUE(Log->isEmpty());
    M.PlayStateSound(ssError);
    // ERROR's sound file still exists, so it is requested once.
    EXPECT_EQ(Log->size(), 1);
    // A scheme without a zone element has no main zone, and SetMapImage(nullptr) must still cope
    // with that.
    EXPECT_EQ(M.MainZone(), nullptr);
    M.SetMapImage(nullptr);
}

TEST(SiteModel, PanelStateCombinesConnectionFlagsAndItems) {
    TFixtureSite S;
    TDeviceItem* P = S.Panel();
    P->setState(ssConnected);
    EXPECT_EQ(P->State(), ssNone); // without a handler the panel never leaves ssNone
    bool Accept = false;
    // The handler decides whether the panel accepts a new state; while it returns false the panel
    // stays ssNone.
    P->OnDeviceStateChanged = [&Accept](TDeviceItem*) { return Accept; };
    P->setState(ssConnected);
    EXPECT_EQ(P->State(), ssNone);
    Accept = true;
    P->setState(ssConnected);
    EXPECT_EQ(P->State(), ssNormal);
    P->setState(ssDisconnect);
    EXPECT_EQ(P->State(), ssDisconnect);

    Notify(S.Door(), "ALARM");
    P->DeviceFlagStateChanged(QStringLiteral("F"), QStringLiteral("ALARM"));
    P->DeviceFlagStateChanged(QStringLiteral("F"), QStringLiteral("NORMAL"));
    // The panel combines its flags with its items: the flag returned to NORMAL, but Door is still
    // in alarm.
    EXPECT_EQ(P->State(), ssAlarm); // the item is still in alarm
    P->setState(ssConnected);
    // Reconnecting does not lower the panel below the alarm of one of its items.
    EXPECT_EQ(P->State(), ssAlarm);
    Notify(S.Door(), "NORMAL");
    EXPECT_EQ(P->State(), ssNormal);
}

TEST(SiteModel, PanelListLooksUpKeysWithoutCaseAndEditsTheDocument) {
    TFixtureSite S;
    TDeviceList* L = S.Model->DeviceItems();
    // Indexes outside 0..Count()-1 return null at both ends.
    EXPECT_EQ(L->GetDevice(L->Count()), nullptr);
    EXPECT_EQ(L->GetDevice(-1), nullptr);
    TDeviceItem* N =
        L->AddDevice(QStringLiteral("New"), QStringLiteral("10.0.0.1"), QStringLiteral("502"),
                     QStringLiteral("tavo_spy.xml"), QStringLiteral("7000"), QStringLiteral("tavo_cfg.xml"));
    // A new panel's key is a braced GUID in upper-case hex.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(N->Key())
                    .hasMatch())
        << N->Key().toStdString();
    // The new device element is written directly after the existing panel's element.
    EXPECT_EQ(N->XmlCfg().previous_sibling("device"), S.Panel()->XmlCfg());
    N->EditDevice(QStringLiteral("Renamed"), QStringLiteral("10.0.0.2"), QStringLiteral("503"),
                  QStringLiteral("a.xml"), QStringLiteral("7001"), QStringLiteral("b.xml"));
    EXPECT_STREQ(N->XmlCfg().attribute("ipaddr").value(), "10.0.0.2");
    EXPECT_EQ(N->SpyPort(), QStringLiteral("503"));
    const QString Key = N->Key();
    // Removal matches the key without regard to letter case.
    L->RemoveDevice(Key.toLower());
    EXPECT_EQ(L->Count(), 1);
    EXPECT_EQ(L->FindDevice(Key), nullptr);
    // An unknown key removes nothing.
    L->RemoveDevice(QStringLiteral("unknown"));
    EXPECT_EQ(L->Count(), 1);
}

TEST(SiteModel, SchemeValuesAreWrittenInTheirFormatsAndReadBackTheSame) {
    // A machine whose locale writes decimals with a comma must not change the file.
    const std::string OldLocale = std::setlocale(LC_ALL, nullptr);
    // Under this locale, printf-style formatting writes decimals with a comma; the saved file must
    // not change because of that.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    {
        TFixtureSite S;
        S.Model->SetMapImage(&S.View);
        TServeItem* Door = S.Door();
        // Door's place is fractional in the file: 60.5, 60, 70, 70.5.
        EXPECT_EQ(Door->FRect, QRectF(QPointF(60.5, 60), QPointF(70, 70.5)));
        Door->savePlace();
        Door->setAttachedTextSize(11);
        Door->setAttachedTextColor(0x00A0B0C0);
        Door->setAttachedText(QStringLiteral("Door & gate"));
        S.Hall()->savePlace();
        std::ostringstream Out;
        S.Doc.save(Out);
        const std::string Xml = Out.str();
        EXPECT_NE(Xml.find("left=\"60\" top=\"60\" right=\"70\" bottom=\"70\""), std::string::npos);
        // The caption size is written as eight hex digits: 11 becomes 0000000B.
        EXPECT_NE(Xml.find("size=\"0000000B\""), std::string::npos);
        EXPECT_NE(Xml.find("color=\"00A0B0C0\""), std::string::npos);

        pugi::xml_document Again;
        pugi::xml_node Root = LoadXml(Again, QByteArray::fromStdString(Xml));
        QString Error;
        // The saved text is loaded again and checked with CheckScheme before a second model is
        // built from it.
        ASSERT_TRUE(TMainComponent::CheckScheme(Root, &Error)) << Error.toStdString();
        TMainComponent M(Root, std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
        TServeItem* D = M.MainZone()->Zones().at(1)->Sensors().at(0);
        EXPECT_EQ(D->AttachedTextSize(), 11);
        EXPECT_EQ(D->AttachedTextColor(), 0x00A0B0C0);
        EXPECT_EQ(D->AttachedText(), QStringLiteral("Door & gate"));
        EXPECT_EQ(D->FRect, QRectF(QPointF(60, 60), QPointF(70, 70)));
        // Hall's polygon saved by savePlace reads back unchanged.
        EXPECT_EQ(M.MainZone()->Zones().at(0)->Poligon(), S.Hall()->Poligon());
        // Hall's embedded map text is the same in the reloaded document as in the one that was
        // saved.
        EXPECT_EQ(
            QString::fromUtf8(Root.child("zone").child("zones").child("zone").child("image").text().get()),
            QString::fromUtf8(S.Doc.document_element()
                                  .child("zone")
                                  .child("zones")
                                  .child("zone")
                                  .child("image")
                                  .text()
                                  .get()));
    }
    // The defaults are restored so later tests run under the C locale.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, OldLocale.c_str());
}

TEST(SiteModel, SchemeNumberFormats) {
    struct {
        double In;
        const char* Out;
    } Rounding[] = {{0.5, "0"},   {1.5, "2"},    {2.5, "2"}, {-0.5, "0"},
                    {-1.5, "-2"}, {2.4999, "2"}, {2.51, "3"}};
    for (const auto& R : Rounding)
        EXPECT_EQ(FormatSchemeRounded(R.In), QLatin1String(R.Out)) << R.In;
    // Coordinates of a hand-edited file may be far out of range: they saturate, never overflow.
    EXPECT_EQ(RoundHalfEven(1e300), 9200000000000000000LL);
    EXPECT_EQ(RoundHalfEven(-1e300), -9200000000000000000LL);
    // NaN reads as 0.
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
    EXPECT_EQ(RoundHalfEvenInt(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(RoundHalfEvenInt(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(RoundHalfEvenInt(-2.5), -2);
    EXPECT_EQ(FormatSchemeHex(11), QStringLiteral("0000000B"));
    // Negative values are written as their 32-bit two's complement, so -1 becomes FFFFFFFF.
    EXPECT_EQ(FormatSchemeHex(-1), QStringLiteral("FFFFFFFF"));

    pugi::xml_document Doc;
    pugi::xml_node N =
        LoadXml(Doc, "<t a='0B' b='$0B' c='12' d='' e='xyz' f='$' g='123456789' h='000000000B'/>");
    struct {
        const char* Attr;
        int Value;
        bool Ok;
    } Hex[] = {{"a", 11, true}, {"b", 11, true}, {"c", 18, true}, {"d", 7, true},      {"e", 7, false},
               {"f", 7, false}, {"g", 7, false}, {"h", 11, true}, {"missing", 7, true}};
    for (const auto& H : Hex) {
        // Ok starts opposite to the expected result, so the check also shows that ReadSchemeHex
        // wrote it.
        bool Ok = !H.Ok;
        EXPECT_EQ(ReadSchemeHex(N, H.Attr, 7, &Ok), H.Value) << H.Attr;
        EXPECT_EQ(Ok, H.Ok) << H.Attr;
    }
    QString Device, List, Id;
    // Only the first two colons split the path: the id keeps the rest, "3:x".
    SplitItemPath(QStringLiteral("{K}:LOOP1.SENSOR:3:x"), &Device, &List, &Id);
    EXPECT_EQ(QStringList({Device, List, Id}), QStringList({"{K}", "LOOP1.SENSOR", "3:x"}));
}

TEST(SiteModel, ABadNumberInTheSchemeIsReportedBeforeAnythingIsBuilt) {
    for (const char* Xml :
         {"<o><zone><sensors><sensor><attached_text color='red'/></sensor></sensors></zone></o>",
          "<o><zone><zones><zone><place><point X='1.5' Y='2'/></place></zone></zones></zone></o>",
          "<o><zone><sensors><s><place left='ten'/></s></sensors></zone></o>"}) {
        pugi::xml_document Doc;
        QString Error;
        EXPECT_FALSE(TMainComponent::CheckScheme(LoadXml(Doc, Xml), &Error)) << Xml;
        // A failed check always comes with a message.
        EXPECT_FALSE(Error.isEmpty());
    }
}

TEST(SiteModel, ASchemeWithZonesButNoPanelListBuildsItemsWithoutPanels) {
    TSiteFolder F(false);
    TFakeMapView View;
    pugi::xml_document Doc;
    TMainComponent M(
        LoadXml(Doc, "<o><zone image='map.png'><sensors><sensor path='K:L:0'/></sensors></zone></o>"),
        std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
    M.SetMapImage(&View);
    // Without a devices element the model has no panel list at all, rather than an empty one.
    EXPECT_EQ(M.DeviceItems(), nullptr);
    TServeItem* S = M.MainZone()->Sensors().at(0);
    EXPECT_EQ(S->DeviceItem(), nullptr);
    // A sensor without a panel still takes and shows its alarm.
    Notify(S, "ALARM");
    EXPECT_EQ(S->ItemState(), ssAlarm);
}

TEST(SiteModel, FreeingTheModelClearsTheMainMap) {
    TFixtureSite S;
    S.Model->SetMapImage(&S.View);
    Notify(S.Smoke(), "ALARM");
    // Resetting the model releases the view: no owner zone, no picture and no layers.
    S.Model.reset();
    EXPECT_EQ(S.View.OwnerZone(), nullptr);
    EXPECT_TRUE(S.View.Picture().isNull());
    EXPECT_TRUE(S.View.Layers().isEmpty());
}

TEST(SiteModel, NewPicturesForSensorsAndZones) {
    TFixtureSite S;
    S.Model->SetMapImage(&S.View);
    CopySiteFixture(S.Folder, QStringLiteral("site/images/map.png"), QStringLiteral("incoming/Cam.png"));
    TServeItem* Door = S.Door();
    // A full path is reduced to the file name; the picture is embedded as an image child, and the
    // chosen file stays where it was.
    Door->setCustomPicturePath(S.Folder.Path() + QStringLiteral("incoming/Cam.png"));
    EXPECT_EQ(Door->CustomPicturePath(), QStringLiteral("Cam.png"));
    EXPECT_STREQ(Door->XmlConf().attribute("image").value(), "Cam.png");
    EXPECT_TRUE(Door->XmlConf().child("image"));
    EXPECT_EQ(Door->CustomPicture().size(), QSize(40, 30));
    EXPECT_TRUE(S.Folder.Exists(QStringLiteral("incoming/Cam.png"))); // the chosen file stays
    // The same name again in other letters changes nothing; blank removes the picture.
    Door->setCustomPicturePath(QStringLiteral("CAM.PNG"));
    EXPECT_EQ(Door->CustomPicture().size(), QSize(40, 30));
    Door->setCustomPicturePath(QStringLiteral(" "));
    EXPECT_TRUE(Door->CustomPicture().isNull());
    EXPECT_FALSE(Door->XmlConf().child("image"));
    // A file that cannot be read: no picture and no embedded copy.
    Door->setCustomPicturePath(S.Folder.Path() + QStringLiteral("incoming/none.png"));
    EXPECT_TRUE(Door->CustomPicture().isNull());
    EXPECT_FALSE(Door->XmlConf().child("image"));

    // A new map for the zone on view: cached into the IMAGES folder and shown at once.
    CopySiteFixture(S.Folder, QStringLiteral("site/images/sub.jpg"), QStringLiteral("incoming/Floor.jpg"));
    TZoneItem* Main = S.Model->MainZone();
    Main->setItemMapFile(S.Folder.Path() + QStringLiteral("incoming/Floor.jpg"));
    // A new map is converted, and the zone's image attribute names the .b32 copy written into the
    // images folder.
    EXPECT_EQ(Main->MapFileName(), QStringLiteral("Floor.b32"));
    EXPECT_STREQ(Main->XmlConf().attribute("image").value(), "Floor.b32");
    EXPECT_TRUE(S.Folder.Exists(QStringLiteral("images/Floor.b32")));
    // The zone on view shows the new 20 x 16 map at once and keeps its sensors' layers.
    EXPECT_EQ(S.View.PictureSize(), QSize(20, 16));
    EXPECT_EQ(S.View.OwnerZone(), Main);
    EXPECT_NE(Door->Layer(), nullptr);

    // The editor's default sensor size.
    EXPECT_EQ(S.Hall()->ImageSize(), QPointF(10, 12));
    // Sizes are saved with half-to-even rounding: 7.5 gives 8 and 8.5 gives 8.
    S.Hall()->WriteImageSize(QPointF(7.5, 8.5));
    EXPECT_STREQ(S.Hall()->XmlConf().attribute("imgW").value(), "8");
    EXPECT_STREQ(S.Hall()->XmlConf().attribute("imgH").value(), "8");
}

namespace {
// Plays nothing; remembers what the sound thread handed it.
class TFakePlayer : public TSoundPlayer {
public:
    // The sound thread calls PlayWave while the test thread calls Count, so both take the lock on
    // FPlayed.
    void PlayWave(const QByteArray& Wave) override {
        std::lock_guard<std::mutex> L(FLock);
        FPlayed.append(Wave);
    }
    int Count(const QByteArray& Wave) {
        std::lock_guard<std::mutex> L(FLock);
        return static_cast<int>(FPlayed.count(Wave));
    }

private:
    std::mutex FLock;
    QList<QByteArray> FPlayed;
};

// Counts how often the model selects a tree node or brings it into view; the other callbacks do
// nothing.
struct TNode : TDisplayNode {
    int Visible = 0, Selected = 0;
    void RefreshText() override {}
    void Select() override { ++Selected; }
    void MakeVisible() override { ++Visible; }
    void ClearLink() override {}
};
// An empty display link to which tree nodes are attached.
struct TLinks : TItemDisplayLinks {};
} // namespace

TEST(SiteModel, AlarmsRepeatOnTheSoundThreadUntilMuted) {
    TSiteFolder F(false);
    auto Player = std::make_shared<TFakePlayer>();
    pugi::xml_document Doc;
    auto Model = std::make_unique<TMainComponent>(LoadXml(Doc, "<o><devices/></o>"),
                                                  std::make_unique<TSndProcSoundOutput>(Player));
    const QByteArray Alarm = *Model->Sounds().Find(QStringLiteral("ALARM"));
    Model->PlayStateSound(ssAlarm);
    EXPECT_TRUE(Model->CyclePlaying());
    // Polls for up to 500 * 10 ms (five seconds) until the alarm has played twice, instead of
    // sleeping for a fixed time.
    for (int i = 0; i < 500 && Player->Count(Alarm) < 2; ++i)
        QThread::msleep(10);
    EXPECT_GE(Player->Count(Alarm), 2); // repeated
    Model->playSoundStop();
    EXPECT_FALSE(Model->CyclePlaying());
    // Player is held by a shared_ptr, so it is still alive while the sound thread ends.
    Model.reset(); // ends the thread
}

TEST(SiteModel, ANotificationShowsTheItemsTreeNodes) {
    TFixtureSite S;
    TLinks Link;
    auto Node = std::make_shared<TNode>();
    Link.AddTreeNodeItem(Node);
    S.Door()->SetServItemLink(&Link);
    Notify(S.Door(), "WARNING");
    // One WARNING notification brings the item's tree node into view once.
    EXPECT_EQ(Node->Visible, 1);
    // A click on a linked item on the map selects its tree nodes and those of its panel.
    S.Model->SetMapImage(&S.View);
    TLinks PanelLink;
    auto PanelNode = std::make_shared<TNode>();
    PanelLink.AddTreeNodeItem(PanelNode);
    S.Panel()->SetDeviceItemLink(&PanelLink);
    TMapLayer* L = S.Door()->Layer();
    ASSERT_TRUE(L && L->OnMouseDown);
    const QRect R = L->ScreenRect();
    // A click at the centre of the layer's screen rectangle lands on the Door item.
    L->OnMouseDown(L, Qt::LeftButton, R.center().x(), R.center().y());
    EXPECT_EQ(Node->Selected, 1);
    // The click also selects the node linked to Door's panel.
    EXPECT_EQ(PanelNode->Selected, 1);
    // Both links are cleared before the local link objects are destroyed.
    S.Door()->SetServItemLink(nullptr);
    S.Panel()->SetDeviceItemLink(nullptr);
}

TEST(SiteModel, FarOutPlacesAndHugeCaptionsOfAHandEditedFileAreShownWithoutHarm) {
    TSiteFolder F(false);
    TFakeMapView View;
    pugi::xml_document Doc;
    TMainComponent M(LoadXml(Doc,
                             "<o><zone image='map.png'><sensors>"
                             "<sensor name='far'><place left='-1e30' top='0' right='1e30' bottom='1e300'/>"
                             "<attached_text/></sensor>"
                             "<sensor name='big'><place left='10' top='10' right='20' bottom='20'/>"
                             "<attached_text size='7FFFFFFF'/></sensor>"
                             "</sensors></zone></o>"),
                     std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
    M.SetMapImage(&View);
    TServeItem* Far = M.MainZone()->Sensors().at(0);
    Notify(Far, "ALARM");
    // Brought into view: the focus rectangle saturates at the range of pixel numbers.
    ASSERT_FALSE(View.Focused.isEmpty());
    // Coordinates of -1e30, 1e30 and 1e300 are clamped to the int range when the item is brought
    // into view.
    EXPECT_EQ(View.Focused.last().Left, std::numeric_limits<int>::min());
    EXPECT_EQ(View.Focused.last().Right, std::numeric_limits<int>::max());
    EXPECT_EQ(View.Focused.last().Bottom, std::numeric_limits<int>::max());
    // Both sensors take an alarm and keep a layer, despite the far-out place and the caption size
    // 7FFFFFFF.
    for (TServeItem* S : M.MainZone()->Sensors()) {
        Notify(S, "ALARM");
        EXPECT_EQ(S->ItemState(), ssAlarm) << S->ItemName().toStdString();
        ASSERT_TRUE(S->Layer());
    }
    // The 'big' sensor's layer sits at its place of 10..20 scaled by 0.4 across and 0.3 down, as
    // on the ServeItem test's view: (4, 3) to (8, 6).
    EXPECT_EQ(M.MainZone()->Sensors().at(1)->Layer()->Location(), QRectF(QPointF(4, 3), QPointF(8, 6)));
}

TEST(SiteModel, SchemeFilesInAnEightBitEncodingAreReadAsTheirDeclarationSays) {
    // "Зал" (hall) in windows-1251.
    const QByteArray Hall1251("\xC7\xE0\xEB", 3);
    const QByteArray HallUtf8 = QStringLiteral(u"Зал").toUtf8();
    const QByteArray In =
        "<?xml version=\"1.0\" encoding='windows-1251'?><o><zone name=\"" + Hall1251 + "\"/></o>";
    // The bytes are converted to UTF-8, and the declaration is rewritten to say UTF-8, keeping its
    // quote style.
    const QByteArray Out = SchemeBytesAsUtf8(In);
    EXPECT_EQ(Out, "<?xml version=\"1.0\" encoding='UTF-8'?><o><zone name=\"" + HallUtf8 + "\"/></o>");

    // Everything else goes to the parser as it stands.
    const QByteArray Unchanged[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><o name=\"" + HallUtf8 + "\"/>",
        "<?xml version=\"1.0\"?><o/>",
        "<o name=\"" + HallUtf8 + "\"/>",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><o/>",
        "<?xml version=\"1.0\" encoding=\"no-such-charset\"?><o name=\"" + Hall1251 + "\"/>",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"",
    };
    for (const QByteArray& U : Unchanged)
        EXPECT_EQ(SchemeBytesAsUtf8(U), U) << U.toStdString();
}

TEST(SiteModel, OnlyElementsOfTheSchemeAreRead) {
    // Processing instructions named like the scheme's elements are no panels, zones or sensors,
    // whatever the parser keeps of them.
    TSiteFolder F(false);
    const QByteArray Xml = "<o><?devices path='pi'?><devices><?device path='pi' name='pi'?>"
                           "<device path='{A}' name='North'/></devices>"
                           "<?zone image='pi.png'?><zone image='map.png'><sensors><?sensor path='pi'?>"
                           "<sensor path='{A}:L:0'/></sensors></zone></o>";
    pugi::xml_document Doc;
    // parse_pi keeps processing instructions as nodes, so the test shows that the model reads past
    // them.
    ASSERT_TRUE(Doc.load_buffer(Xml.constData(), Xml.size(), pugi::parse_default | pugi::parse_pi));
    QString Error;
    ASSERT_TRUE(TMainComponent::CheckScheme(Doc.document_element(), &Error)) << Error.toStdString();
    TMainComponent M(Doc.document_element(),
                     std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
    ASSERT_NE(M.DeviceItems(), nullptr);
    ASSERT_EQ(M.DeviceItems()->Count(), 1);
    // Only the element device counts; the processing instruction with the same name and path 'pi'
    // is skipped.
    EXPECT_EQ(M.DeviceItems()->GetDevice(0)->Key(), QStringLiteral("{A}"));
    ASSERT_NE(M.MainZone(), nullptr);
    // The main zone takes its map from the zone element, not from the processing instruction
    // before it.
    EXPECT_EQ(M.MainZone()->MapFileName(), QStringLiteral("map.png"));
    EXPECT_EQ(M.MainZone()->Sensors().size(), 1);
}

TEST(SiteModel, AttributeTextsRoundTripUnchanged) {
    const QString Bom(QChar(0xFEFF));
    // Byte order marks at the start, at the end, alone, doubled, an empty string and non-ASCII
    // text must all read back exactly as written.
    for (const QString& Value : {Bom + QStringLiteral("North"), QStringLiteral("North") + Bom, Bom, QString(),
                                 QStringLiteral("Zone \u00E4 \u20AC"), Bom + Bom + QStringLiteral("x")}) {
        pugi::xml_document Doc;
        pugi::xml_node D = Doc.append_child("device");
        SetAttrText(D, "name", Value);
        EXPECT_EQ(AttrText(D, "name"), Value) << Value.toStdString();
    }

    // A stored name that begins with a byte order mark: read with it, edited to the same values
    // without a change, saved with it.
    TSiteFolder F(false);
    // The name begins with a UTF-8 byte order mark.
    const QByteArray Xml = "<o><devices><device path='{A}' name='\xEF\xBB\xBFNorth' ipaddr='10.0.0.1' "
                           "spyport='502' spyconfig='s.xml' devport='7000' devconfig='c.xml'/></devices></o>";
    pugi::xml_document Doc;
    TMainComponent M(LoadXml(Doc, Xml),
                     std::make_unique<TRecordingSound>(std::make_shared<QVector<TSoundCall>>()));
    TDeviceItem* Panel = M.DeviceItems()->GetDevice(0);
    ASSERT_NE(Panel, nullptr);
    // The mark is kept as part of the name that is read.
    EXPECT_EQ(Panel->Name(), Bom + QStringLiteral("North"));
    std::ostringstream Before;
    // Saved without indentation so the two outputs can be compared byte for byte.
    Doc.save(Before, "", pugi::format_raw);
    Panel->EditDevice(Panel->Name(), Panel->IpAddr(), Panel->SpyPort(), Panel->SpyConfig(), Panel->DevPort(),
                      Panel->DevConfig());
    std::ostringstream After;
    Doc.save(After, "", pugi::format_raw);
    // Editing with the same values leaves the document unchanged, with the mark still in the saved
    // name.
    EXPECT_EQ(After.str(), Before.str());
    EXPECT_NE(After.str().find("name=\"\xEF\xBB\xBFNorth\""), std::string::npos);
}
