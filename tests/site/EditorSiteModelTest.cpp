// The editor's build of the site model beside the workstation's: the same scheme under both
// profiles, and what the editor's build does differently (item states and sounds, resizing,
// zone outlines, the default sensor size, alarmed items focused together, new layers and clicks,
// panel states, embedded map pictures, the change check and saving).

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>

#include <cmath>

#include "SchemeFormat.h"
#include "SiteTestSupport.h"
#include "TDeviceList.h"
#include "TItemDisplayLinks.h"

namespace {

// The scheme both builds read: panels P1 and P2, and a main zone "Site" with a map picture. It
// holds subzone "Two", whose outline is two points, and subzone "None", with no place. Sensors A
// and B both sit on P1, and only A has an attached caption.
const QByteArray kSite = R"(<?xml version="1.0" encoding="UTF-8"?>
<objects><devices><device path="P1" name="Panel"/><device path="P2" name="Idle"/></devices>
  <zone name="Site" image="map.png">
    <zones>
      <zone name="Two"><place><point X="10" Y="10"/><point X="50" Y="40"/></place></zone>
      <zone name="None"/>
    </zones>
    <sensors>
      <sensor name="A" path="P1:L:0"><place left="10" top="10" right="20" bottom="20"/><attached_text/></sensor>
      <sensor name="B" path="P1:L:1"><place left="60" top="50" right="80" bottom="70"/></sensor>
    </sensors>
  </zone></objects>)";

// Both builds at once; files are read while each model is built (the later folder is the
// program folder afterwards, so tests that write files use one build at a time).
struct TBoth {
    // Ws is built first and Ed second, so once a TBoth exists the editor's folder is the program
    // folder.
    TSiteModelFixture Ws{kSite, true, TSiteProfile::Workstation()};
    TSiteModelFixture Ed{kSite, true, TSiteProfile::Editor()};
};

// Sends a STATE change with the given text. Value defaults to "1", so an item that keeps the value
// as its state name ends up with "1".
void Notify(TServeItem* S, const char* State, const char* Value = "1") {
    S->setState(QStringLiteral("STATE"), QLatin1String(State), QLatin1String(Value), false);
}

// The sounds asked for since the last look: "stop", "ALARM*" (repeating), "WARNING", ...
QStringList TakeSounds(TSiteModelFixture& S) {
    // Each recorded call becomes "stop" for a stop request. Otherwise it becomes the name of the
    // model sound whose bytes equal the played wave, or "?" if none does, with "*" added when the
    // call repeats. An ALARM step thus reads "stop ALARM*".
    QStringList out;
    for (const TSoundCall& c : *S.Sounds) {
        if (c.IsStop) {
            out << QStringLiteral("stop");
            continue;
        }
        QString name = QStringLiteral("?");
        // Names are tried in this order, so if two names share the same wave, the later one wins.
        for (const char* n : {"ALARM", "ERROR", "WARNING"})
            if (const QByteArray* wave = S.Model->Sounds().Find(QLatin1String(n)); wave && c.Wave == *wave)
                name = QLatin1String(n);
        out << (c.Cycle ? name + u'*' : name);
    }
    // Cleared so that each call reports only the sounds asked for since the previous call.
    S.Sounds->clear();
    return out;
}

// Records each item whose menu was asked for, so the click test can see which button reached the
// menu.
class TMenuHost : public IItemMenuHost {
public:
    void ShowItemMenu(TServeItem* Item, TMapLayer*, int, int) override { Shown << Item; }
    QList<TServeItem*> Shown;
};

} // namespace

TEST(EditorSiteModel, ItemsTakeEveryStateTextAndAskForTheirOwnSounds) {
    struct Step {
        const char* State;
        TServState Ws;
        const char* WsSounds;
        TServState Ed;
        const char* EdSounds;
    };
    // Each step on the sensor of one panel, in this order.
    const Step steps[] = {
        {"WARNING", ssWarning, "WARNING", ssWarning, "WARNING"},
        {"WARNING", ssWarning, "", ssWarning, "WARNING"}, // a repeat: the workstation ignores it
        {"DISPLAY", ssWarning, "", ssNone, "WARNING"}, // unknown to the editor: NONE's state, WARNING's sound
        {"NONE", ssNone, "", ssNormal, ""},
        {"alarm", ssNone, "", ssNone, "WARNING"}, // state texts are compared exactly
        {"DISCONNECT", ssDisconnect, "", ssNone, "WARNING"},
        {"ALARM", ssAlarm, "stop ALARM*", ssAlarm, "stop ALARM*"},
        {"NORMAL", ssNormal, "", ssNormal, ""},
    };
    TBoth b;
    // Drops the sounds made while the fixtures were built, so the first step compares only its
    // own.
    TakeSounds(b.Ws);
    TakeSounds(b.Ed);
    // The steps depend on their order. The second WARNING is silent in the workstation only
    // because the step before already set WARNING.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.State);
        Notify(b.Ws.Sensor("B"), s.State);
        Notify(b.Ed.Sensor("B"), s.State);
        EXPECT_EQ(b.Ws.Sensor("B")->ItemState(), s.Ws);
        EXPECT_EQ(b.Ed.Sensor("B")->ItemState(), s.Ed);
        EXPECT_EQ(TakeSounds(b.Ws).join(u' '), QLatin1String(s.WsSounds));
        EXPECT_EQ(TakeSounds(b.Ed).join(u' '), QLatin1String(s.EdSounds));
    }
    // The last step used Notify's default value "1", and the editor keeps that value as the state
    // name.
    EXPECT_EQ(b.Ed.Sensor("B")->ItemStateName(), QStringLiteral("1"));
}

TEST(EditorSiteModel, ResizingShowsTheItemNormalWithANewCaptionLayer) {
    TBoth b;
    for (TSiteModelFixture* s : {&b.Ws, &b.Ed}) {
        // Value "7" is sent so that after the resize the editor can be seen keeping the value
        // while its state goes back to normal.
        Notify(s->Sensor("A"), "ALARM", "7");
        // A QPointer becomes null once its object is deleted, so its value after the resize tells
        // whether the caption layer was replaced.
        const QPointer<TMapLayer> caption = s->Sensor("A")->LayerAttachedText();
        ASSERT_TRUE(caption);
        const qsizetype layers = s->View.Layers().size();
        s->Sensor("A")->setRectPlace(QRectF(QPointF(10, 10), QPointF(30, 30)));
        // The layer count is unchanged in both builds, so the editor's new caption layer replaces
        // the old one rather than adding to it.
        EXPECT_EQ(s->View.Layers().size(), layers);
        EXPECT_EQ(!caption, s == &b.Ed) << "the editor makes the caption layer anew";
    }
    EXPECT_EQ(b.Ws.Sensor("A")->ItemState(), ssAlarm);
    EXPECT_EQ(b.Ed.Sensor("A")->ItemState(), ssNormal);
    EXPECT_EQ(b.Ed.Sensor("A")->ItemStateName(), QStringLiteral("7"));
}

TEST(EditorSiteModel, AZoneOutlineOfTwoPointsIsABoxThatIsDrawn) {
    TBoth b;
    // The editor turns the two points into a box from the first point to the second. The
    // workstation leaves FRect null, and a zone with no place stays null in the editor too.
    EXPECT_EQ(b.Ed.Zone("Two")->FRect, QRectF(QPointF(10, 10), QPointF(50, 40)));
    EXPECT_TRUE(b.Ws.Zone("Two")->FRect.isNull());
    EXPECT_TRUE(b.Ed.Zone("None")->FRect.isNull());
    ASSERT_TRUE(b.Ed.Zone("Two")->Layer());
    const QImage& drawn = b.Ed.Zone("Two")->Layer()->Bitmap();
    ASSERT_FALSE(drawn.isNull());
    // The centre pixel lies inside the box and must carry this fixed colour, so the inside is
    // painted and not only the edge.
    EXPECT_EQ(drawn.pixel(drawn.width() / 2, drawn.height() / 2), 0xFF7F7F7Fu);
    const TMapLayer* ws = b.Ws.Zone("Two")->Layer();
    // Any of these passes for the workstation: no layer, an empty bitmap, or a top-left pixel of
    // zero.
    EXPECT_TRUE(!ws || ws->Bitmap().isNull() || ws->Bitmap().pixel(0, 0) == 0u) << "never drawn";
}

TEST(EditorSiteModel, TheDefaultSensorSizeAsksBeforeItIsReplaced) {
    TSiteModelFixture s(kSite, false, TSiteProfile::Editor());
    TScriptedPrompts prompts;
    // The scripted prompts record each question's text and give back whatever Answer is set.
    s.Model->Context().Prompts = &prompts;
    TZoneItem* z = s.Zone("Two");
    // With no default size yet, the size is stored and written to imgW without a question.
    z->SetImageSize(QPointF(10, 10)); // no default size yet: no question
    EXPECT_EQ(z->ImageSize(), QPointF(10, 10));
    EXPECT_EQ(AttrText(z->XmlConf(), "imgW"), QStringLiteral("10"));
    EXPECT_TRUE(prompts.Asked.isEmpty());

    prompts.Answer = ISitePrompts::TAnswer::No;
    // Answering No keeps the previous size of 10 by 10.
    z->SetImageSize(QPointF(12, 10));
    EXPECT_EQ(prompts.Asked, QStringList{QStringLiteral("Replace default size?")});
    EXPECT_EQ(z->ImageSize(), QPointF(10, 10));
    // A zero width is rejected before any question is asked. Repeating the current size writes it
    // without asking.
    z->SetImageSize(QPointF(0, 5));   // refused without a question
    z->SetImageSize(QPointF(10, 10)); // the same: written again, no question
    EXPECT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(z->ImageSize(), QPointF(10, 10));

    prompts.Answer = ISitePrompts::TAnswer::Yes;
    // ImageSize keeps 12.5 exactly, while the attribute is written as a whole number.
    z->SetImageSize(QPointF(12.5, 10));
    EXPECT_EQ(z->ImageSize(), QPointF(12.5, 10));
    EXPECT_EQ(AttrText(z->XmlConf(), "imgW"), QStringLiteral("12")); // halves to even
    EXPECT_EQ(AttrText(z->XmlConf(), "imgH"), QStringLiteral("10"));
}

TEST(EditorSiteModel, AlarmedSensorsAreShownTogether) {
    TBoth b;
    for (TSiteModelFixture* s : {&b.Ws, &b.Ed}) {
        // The focus log is cleared so that only these two alarms count.
        s->View.Focused.clear();
        Notify(s->Sensor("A"), "ALARM");
        Notify(s->Sensor("B"), "ALARM");
        ASSERT_FALSE(s->View.Focused.isEmpty());
    }
    const QRectF a = b.Ed.Sensor("A")->GetRectPlace();
    const QRectF c = b.Ed.Sensor("B")->GetRectPlace();
    // The editor's last focus covers both sensors, from A's left and top to B's right and bottom.
    // Left and right are truncated, and top and bottom are rounded up.
    const TFakeMapView::TFocus both = b.Ed.View.Focused.last();
    EXPECT_EQ(both.Left, static_cast<int>(a.left()));
    EXPECT_EQ(both.Top, static_cast<int>(std::ceil(a.top())));
    EXPECT_EQ(both.Right, static_cast<int>(c.right()));
    EXPECT_EQ(both.Bottom, static_cast<int>(std::ceil(c.bottom())));
    // There is one focus call per alarm. The editor does not blink B.
    EXPECT_EQ(b.Ed.View.Focused.size(), 2);
    EXPECT_FALSE(b.Ed.Sensor("B")->BlinkActive());
    // The workstation brings each alarmed sensor into view by itself and blinks it.
    EXPECT_EQ(b.Ws.View.Focused.last().Left, static_cast<int>(c.left()));
    EXPECT_TRUE(b.Ws.Sensor("B")->BlinkActive());
}

TEST(EditorSiteModel, NewLayersTakeTheMouseAndOnlyARightClickDoesSomething) {
    TBoth b;
    for (TSiteModelFixture* s : {&b.Ws, &b.Ed}) {
        TMenuHost host;
        s->Model->SetItemMenuHost(&host);
        // A new sensor is made from the model's sensor XML in the main zone. It is placed at
        // (0,0)-(100,100) so that the clicks at (10,10) land inside it.
        TServeItem* n = s->Main()->addZoneSensor(s->Model->createSensorXml());
        n->setRectPlace(QRectF(QPointF(0, 0), QPointF(100, 100)));
        TMapLayer* layer = n->Layer();
        ASSERT_TRUE(layer);
        const bool editor = s == &b.Ed;
        EXPECT_EQ(static_cast<bool>(layer->OnMouseDown), editor) << "a plain layer in the workstation";
        TItemDisplayLinks link;
        // With a display link set, a left click starts blinking only in the workstation.
        n->SetServItemLink(&link);
        n->LayerMouseDown(layer, Qt::LeftButton, 10, 10);
        EXPECT_EQ(n->BlinkActive(), !editor);
        // A right click shows the menu for n exactly once in both builds.
        n->LayerMouseDown(layer, Qt::RightButton, 10, 10);
        EXPECT_EQ(host.Shown, QList<TServeItem*>{n});
        // The host and the link are locals of the loop, so they are unset before they go out of
        // scope.
        n->SetServItemLink(nullptr);
        s->Model->SetItemMenuHost(nullptr);
    }
}

TEST(EditorSiteModel, PanelsStartUnknownAndTakeTheirStatesWithoutAHandler) {
    TBoth b;
    // A panel no item reported to yet; the editor's items report NORMAL as they are read.
    EXPECT_EQ(b.Ws.Model->DeviceItems()->GetDevice(1)->State(), ssNone);
    EXPECT_EQ(b.Ed.Model->DeviceItems()->GetDevice(1)->State(), ssInit);
    TDeviceItem* ws = b.Ws.Model->DeviceItems()->GetDevice(0);
    TDeviceItem* ed = b.Ed.Model->DeviceItems()->GetDevice(0);
    EXPECT_EQ(ws->State(), ssNone);
    EXPECT_EQ(ed->State(), ssNormal);
    // Setting the state directly changes only the editor's panel; the workstation's panel stays
    // ssNone.
    ws->setState(ssDisconnect);
    ed->setState(ssDisconnect);
    EXPECT_EQ(ws->State(), ssNone);
    EXPECT_EQ(ed->State(), ssDisconnect);
    // An alarm on A raises the panel to ssAlarm and lists A among its alarm items. NORMAL brings
    // the panel back to ssNormal.
    Notify(b.Ed.Sensor("A"), "ALARM");
    EXPECT_EQ(ed->State(), ssAlarm);
    EXPECT_EQ(ed->AlarmItems().size(), 1);
    Notify(b.Ed.Sensor("A"), "NORMAL");
    EXPECT_EQ(ed->State(), ssNormal);

    // An item given another key belongs to the panel it names, and leaves the alarms of the old.
    Notify(b.Ed.Sensor("A"), "ALARM");
    // An empty key detaches the item from every panel and removes it from the old panel's alarm
    // list.
    b.Ed.Sensor("A")->setItemKey(QString());
    EXPECT_EQ(b.Ed.Sensor("A")->DeviceItem(), nullptr);
    EXPECT_TRUE(ed->AlarmItems().isEmpty());
    // The lower-case "p2" still finds panel P2, and the entity path is the middle part "L", not
    // the trailing number.
    b.Ed.Sensor("A")->setItemKey(QStringLiteral("p2:L:0"));
    EXPECT_EQ(b.Ed.Sensor("A")->DeviceItem(), b.Ed.Model->DeviceItems()->GetDevice(1));
    EXPECT_EQ(b.Ed.Sensor("A")->EntityPath(), QStringLiteral("L"));
}

TEST(EditorSiteModel, ANewMapPictureIsEmbeddedIntoTheScheme) {
    QFile source(SiteFixturePath(QStringLiteral("site/images/sub.jpg")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // These bytes serve both as the new file's contents and as the expected result of decoding.
    const QByteArray bytes = source.readAll();
    {
        // The workstation's fixture is destroyed before the editor's is built, because each build
        // reads files while it is made.
        TSiteModelFixture ws(kSite, true, TSiteProfile::Workstation());
        ASSERT_TRUE(ws.Folder.WriteFile(QStringLiteral("new/plan.jpg"), bytes));
        // The workstation stores a "plan.b32" copy in images, puts that name in the attribute and
        // embeds nothing.
        ws.Zone("None")->setItemMapFile(ws.Folder.Path() + QStringLiteral("new/plan.jpg"));
        EXPECT_EQ(AttrText(ws.Zone("None")->XmlConf(), "image"), QStringLiteral("plan.b32")); // the copy
        EXPECT_FALSE(ws.Zone("None")->XmlConf().child("image"));
        EXPECT_TRUE(ws.Folder.Exists(QStringLiteral("images/plan.b32")));
    }
    TSiteModelFixture ed(kSite, true, TSiteProfile::Editor());
    ASSERT_TRUE(ed.Folder.WriteFile(QStringLiteral("new/plan.jpg"), bytes));
    // The editor keeps the original file name and embeds the bytes in an image child. It writes
    // the .b32 file only when the zone is first shown.
    ed.Zone("None")->setItemMapFile(ed.Folder.Path() + QStringLiteral("new/plan.jpg"));
    EXPECT_EQ(AttrText(ed.Zone("None")->XmlConf(), "image"), QStringLiteral("plan.jpg"));
    const pugi::xml_node embedded = ed.Zone("None")->XmlConf().child("image");
    ASSERT_TRUE(embedded);
    EXPECT_EQ(DecodeEmbeddedText(QString::fromUtf8(embedded.text().get())), bytes);
    EXPECT_FALSE(ed.Folder.Exists(QStringLiteral("images/plan.b32"))) << "made when first shown";
    EXPECT_TRUE(ed.Folder.Exists(QStringLiteral("new/plan.jpg")));

    // Showing the zone puts it in the view with the decoded picture's size and writes the .b32
    // file.
    ed.Zone("None")->SwitchToMe();
    EXPECT_EQ(ed.View.OwnerZone(), ed.Zone("None"));
    EXPECT_EQ(ed.View.PictureSize(), QImage::fromData(bytes).size());
    EXPECT_TRUE(ed.Folder.Exists(QStringLiteral("images/plan.b32")));
}

TEST(EditorSiteModel, ChangesAreSeenByContentAndSavedWhole) {
    {
        TSiteModelFixture ws(kSite, true, TSiteProfile::Workstation());
        // The same rename in the workstation never makes NeedSave true.
        ws.Zone("Two")->setItemName(QStringLiteral("Twx"));
        EXPECT_FALSE(ws.Model->NeedSave()) << "the workstation never saves";
    }
    TSiteModelFixture ed(kSite, true, TSiteProfile::Editor());
    EXPECT_FALSE(ed.Model->NeedSave());
    // A rename that keeps the length is a change.
    ed.Zone("Two")->setItemName(QStringLiteral("Twx"));
    EXPECT_TRUE(ed.Model->NeedSave());
    ed.Zone("Twx")->setItemName(QStringLiteral("Two"));
    EXPECT_TRUE(ed.Model->NeedSave()) << "once seen, a change stays until saved";

    // A scheme folder that cannot be written: nothing saved, the change still pending.
    ed.Folder.WriteFile(QStringLiteral("common.ini"),
                        "[PATHS]\r\nIMAGES=images\r\nSOUNDS=sounds\r\nSCHEME=missing/folder\r\n");
    QString error;
    EXPECT_FALSE(ed.Model->SaveSchema(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("mapobjects.xml"))) << error.toStdString();
    EXPECT_TRUE(ed.Model->NeedSave());

    // With SCHEME set to ".", the scheme is written to the folder root, where the test reads it
    // back.
    ed.Folder.WriteFile(QStringLiteral("common.ini"),
                        "[PATHS]\r\nIMAGES=images\r\nSOUNDS=sounds\r\nSCHEME=.\r\n");
    ASSERT_TRUE(ed.Model->SaveSchema(&error)) << error.toStdString();
    EXPECT_FALSE(ed.Model->NeedSave());
    const QByteArray saved = ed.Folder.ReadFile(QStringLiteral("mapobjects.xml"));
    EXPECT_TRUE(saved.startsWith("<objects><devices>")) << saved.left(80).data(); // no indentation added
    EXPECT_TRUE(saved.contains("<zone name=\"Two\">"));

    // A picture embedded anew is a change (the check reads only the pictures' lengths).
    ed.Sensor("B")->setCustomPicturePath(SiteFixturePath(QStringLiteral("site/images/sub.jpg")));
    EXPECT_TRUE(ed.Model->NeedSave());
    ASSERT_TRUE(ed.Model->SaveSchema(&error));
    EXPECT_FALSE(ed.Model->NeedSave());

    // The main zone freed by the editor (the whole tree removed) is forgotten by the model.
    ed.Main()->deleteItemFromConfig();
    delete ed.Main();
    EXPECT_EQ(ed.Model->MainZone(), nullptr);
    EXPECT_TRUE(ed.Model->NeedSave());
}

TEST(EditorResourceFiles, TheWaitWindowCoversEachPictureRoutineOnce) {
    TSiteFolder folder(false);
    QFile map(SiteFixturePath(QStringLiteral("site/images/map.png")));
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    // The encoded map.png serves as the embedded picture in the last step of each pass.
    const QString embedded = EncodeEmbeddedBytes(map.readAll());
    // Clears the hooks when the scope ends, so later tests never run these lambdas after calls and
    // the loop are gone.
    struct TRestore {
        ~TRestore() { SetResourceWaitHooks({}); }
    } restore;
    // With false, the hooks cover only writing, as in the workstation. With true, they cover whole
    // routines, as in the editor.
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole routines (editor)" : "writing only (workstation)");
        QStringList calls;
        SetResourceWaitHooks(
            {[&](const QString& Text) { calls << Text; }, [&] { calls << QStringLiteral("hide"); }, whole});
        const QStringList once = {QStringLiteral("Please wait"), QStringLiteral("hide")};
        QImage picture;
        // Loading a missing file fails; only in whole mode is it wrapped in one show and hide.
        EXPECT_FALSE(LoadPicture(QStringLiteral("images/none.png"), &picture));
        EXPECT_EQ(calls, whole ? once : QStringList());
        calls.clear();
        pugi::xml_document doc;
        pugi::xml_node zone = doc.append_child("zone");
        // With no image child, extraction fails and is wrapped the same way as the failed load.
        EXPECT_FALSE(ExtractEmbeddedPicture(QStringLiteral("plan.png"), zone, &picture));
        EXPECT_EQ(calls, whole ? once : QStringList());
        calls.clear();
        zone.append_child("image").text().set(embedded.toUtf8().constData());
        // The .b32 file is removed so that extraction must write it out again, which both modes
        // cover with a single window.
        QFile::remove(folder.Path() + QStringLiteral("images/plan.b32"));
        EXPECT_TRUE(ExtractEmbeddedPicture(QStringLiteral("plan.png"), zone, &picture));
        EXPECT_EQ(calls, once) << "written out and converted under one window";
    }
}
