// The editor's build of the link units: closing asks to save only a changed scheme, saving writes
// "mapobjects.xml" whole into the scheme folder in UTF-8, item links pass an entity's NAME, TYPE
// and STATE on the editor's way, a panel read on request marks a failed panel, and a right click
// shows the item through its link.

#include <gtest/gtest.h>

#include "SiteLinksTestSupport.h"
#include "TDevEntityItem.h"
#include "TDeviceClass.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntity.h"
#include "TMainComponent.h"
#include "TScriptedPrompts.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {

// The fixture scheme loaded by the editor's build, asking its questions through Prompts.
struct TEditorBench {
    // The bench's probe fails every probe, so no panel is reached while the editor runs.
    TLinkBench B;
    TScriptedPrompts Prompts;
    TMainComponent* Main = nullptr;

    // Make(1) builds the context in design mode with the fast transport; the editor profile then
    // replaces the profile but keeps those short waits, with the watchdog off. Prompts is set
    // before loading so CloseSchema can ask its question; with Load false a test rewrites the
    // folder first and loads itself.
    explicit TEditorBench(bool Load = true) {
        B.Folder.WriteScheme(QStringLiteral("1001"), QStringLiteral("1002"));
        B.Make(1);
        TLinkProfile profile = TLinkProfile::Editor();
        profile.Transport = B.Ctx->Env().Profile.Transport; // short waits
        profile.Transport.Watchdog = false;
        B.Ctx->Env().Profile = profile;
        B.Ctx->Env().Prompts = &Prompts;
        if (Load)
            Main = B.Ctx->LoadSchemaFile();
    }
    // Read from the folder, so it shows what is on disk rather than the model in memory.
    QByteArray Scheme() const { return B.Folder.ReadFile(QStringLiteral("scheme/mapobjects.xml")); }
    // The first sub-zone of the main zone; only usable after a successful load.
    TZoneItem* Hall() const { return Main->MainZone()->Zones().at(0); }
};

// Null when the item has no link or its link is of another kind.
TServItemLink* LinkOf(TServeItem* Item) {
    return dynamic_cast<TServItemLink*>(Item->ServItemLink());
}

} // namespace

TEST(EditorLinks, ClosingAnUnchangedSchemeAsksNothingAndWritesNothing) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    const QByteArray before = e.Scheme();
    EXPECT_TRUE(e.B.Ctx->CloseSchema());
    EXPECT_TRUE(e.Prompts.Asked.isEmpty());
    EXPECT_EQ(e.Scheme(), before);
    EXPECT_EQ(e.B.Ctx->MainComponent(), nullptr);
    EXPECT_TRUE(e.B.Recorder.Events.isEmpty()) << "the editor records no events";
}

TEST(EditorLinks, ClosingAChangedSchemeAsksAndCancelNoYesDoWhatTheySay) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    const QByteArray before = e.Scheme();
    e.Hall()->setItemName(QStringLiteral("Halt")); // the same length: still a change

    // Cancel keeps the model loaded and the file untouched; the question is recorded as
    // "title|text".
    e.Prompts.Answer = ISitePrompts::TAnswer::Cancel;
    EXPECT_FALSE(e.B.Ctx->CloseSchema());
    EXPECT_EQ(e.Prompts.Asked, QStringList{QStringLiteral("Save File|Save Configuration File?")});
    ASSERT_EQ(e.B.Ctx->MainComponent(), e.Main) << "nothing freed";
    EXPECT_EQ(e.Hall()->ItemName(), QStringLiteral("Halt"));
    EXPECT_EQ(e.Scheme(), before);

    // Yes while the scheme folder cannot be written: the window stays, the old file is whole.
    e.B.Folder.WriteFile(QStringLiteral("common.ini"),
                         "[PATHS]\r\nSCHEME=gone\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n");
    // SCHEME now points at a folder that does not exist, so the save fails, CloseSchema returns
    // false and LastError names the file; the answer stays Yes for the next call.
    e.Prompts.Answer = ISitePrompts::TAnswer::Yes;
    EXPECT_FALSE(e.B.Ctx->CloseSchema());
    EXPECT_TRUE(e.B.Ctx->LastError().contains(QStringLiteral("mapobjects.xml")));
    EXPECT_NE(e.B.Ctx->MainComponent(), nullptr);
    EXPECT_EQ(e.Scheme(), before);

    e.B.Folder.WriteFile(QStringLiteral("common.ini"),
                         "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n");
    EXPECT_TRUE(e.B.Ctx->CloseSchema());
    EXPECT_EQ(e.B.Ctx->MainComponent(), nullptr);
    // The document is written with no line break after the declaration, so startsWith checks the
    // exact first bytes.
    const QByteArray saved = e.Scheme();
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><site><devices>"));
    EXPECT_TRUE(saved.contains("name=\"Halt\""));

    // No: closed without writing.
    TEditorBench n;
    n.Hall()->setItemName(QStringLiteral("Hall 2"));
    // No closes without writing; one entry in Asked shows the question was put once.
    n.Prompts.Answer = ISitePrompts::TAnswer::No;
    const QByteArray kept = n.Scheme();
    EXPECT_TRUE(n.B.Ctx->CloseSchema());
    EXPECT_EQ(n.Scheme(), kept);
    EXPECT_EQ(n.Prompts.Asked.size(), 1);
}

TEST(EditorLinks, WithoutAPromptHostAChangedSchemeStaysOpen) {
    TEditorBench e;
    // Without a prompt host nobody can answer, so a changed scheme is not closed.
    e.B.Ctx->Env().Prompts = nullptr;
    e.Hall()->setItemName(QStringLiteral("Hall 2"));
    EXPECT_FALSE(e.B.Ctx->CloseSchema());
    EXPECT_NE(e.B.Ctx->MainComponent(), nullptr);
}

TEST(EditorLinks, AnEightBitSchemeIsWrittenBackInUtf8AndWithoutASchemeKeyBesideTheProgram) {
    TEditorBench e(false);
    // common.ini has no SCHEME key, so the scheme is read from and written to the folder root,
    // beside the program.
    e.B.Folder.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nCONFIG=config\r\nIMAGES=images\r\n");
    // The name is eight-bit bytes under a windows-1251 declaration; saving rewrites the
    // declaration as UTF-8 and the new name as UTF-8 bytes.
    e.B.Folder.WriteFile(QStringLiteral("mapobjects.xml"),
                         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                         "<site><zone name=\"\xC7\xE0\xEB\"/></site>");
    e.Main = e.B.Ctx->LoadSchemaFile();
    ASSERT_NE(e.Main, nullptr);
    e.Main->MainZone()->setItemName(QStringLiteral(u"Зал 2"));
    e.Prompts.Answer = ISitePrompts::TAnswer::Yes;
    ASSERT_TRUE(e.B.Ctx->CloseSchema());
    // The expected bytes are the whole file, with no line breaks, so the whole document is
    // rewritten rather than patched.
    EXPECT_EQ(e.B.Folder.ReadFile(QStringLiteral("mapobjects.xml")),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><site><zone name=\"") +
                  QStringLiteral(u"Зал 2").toUtf8() + "\"/></site>");
}

TEST(EditorLinks, ItemLinksPassNameTypeAndStateTheEditorsWay) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    // The second sensor of the hall; its name before the renames below is "Detector 2".
    TServeItem* detector = e.Hall()->Sensors().at(1);
    TServItemLink* link = LinkOf(detector);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(detector->SubSensors().isEmpty()) << "no extension sub-items in the editor";
    QStringList passed;
    // The handler records each notification as "tag|property=value"; the tag is empty because
    // every call below passes an empty string.
    e.B.Ctx->ServItemLinks()->SetOnValueChanged(TServItemLinkEvent::Make(
        &passed, "window",
        [&passed](TServItemLink*, const QString& Tag, const QString& P, const QString& V, const QString&,
                  bool) { passed << Tag + u'|' + P + u'=' + V; }));
    // The counting node sits on the panel's link, so Selected counts how many notifications
    // selected the panel.
    auto panelNode = std::make_shared<TCountingNode>();
    link->DeviceItemLink()->AddTreeNodeItem(panelNode);

    // The blank value still reaches the handler, as the first entry of passed shows, but does not
    // rename the item.
    link->StateChanged(nullptr, QString(), QStringLiteral("name"), QStringLiteral("  "), QString(), false);
    EXPECT_EQ(detector->ItemName(), QStringLiteral("Detector 2")) << "a blank name is not taken";
    link->StateChanged(nullptr, QString(), QStringLiteral("NAME"), QStringLiteral("Door"), QString(), false);
    EXPECT_EQ(detector->ItemName(), QStringLiteral("Door"));
    // TYPE sets both DeviceName and the item type.
    link->StateChanged(nullptr, QString(), QStringLiteral("TYPE"), QStringLiteral("SMOKE"), QString(), false);
    EXPECT_EQ(detector->DeviceName, QStringLiteral("SMOKE"));
    EXPECT_EQ(detector->ItemType(), QStringLiteral("SMOKE"));

    const TServState before = detector->ItemState();
    // A property other than STATE carries the ALARM state text without changing the item's state;
    // four notifications so far give four selections.
    link->StateChanged(nullptr, QString(), QStringLiteral("ZONE"), QStringLiteral("3"),
                       QStringLiteral("ALARM"), false);
    EXPECT_EQ(detector->ItemState(), before) << "only STATE changes states";
    EXPECT_EQ(panelNode->Selected, 4) << "every notification selects the panel's nodes";
    // With STATE the value "Fire" becomes the entity's state name, and the state text ALARM puts
    // both the item and its entity in ssAlarm.
    link->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                       QStringLiteral("ALARM"), true);
    EXPECT_EQ(detector->ItemState(), ssAlarm);
    EXPECT_EQ(link->DevEntityItem()->State(), ssAlarm);
    EXPECT_EQ(link->DevEntityItem()->StateName(), QStringLiteral("Fire"));
    EXPECT_EQ(passed, QStringList({"|name=  ", "|NAME=Door", "|TYPE=SMOKE", "|ZONE=3", "|STATE=Fire"}));
}

TEST(EditorLinks, ShowingAnItemSelectsTheNodesOfEveryLinkOfIt) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    TServeItem* detector = e.Hall()->Sensors().at(0);
    TServItemLink* link = LinkOf(detector);
    ASSERT_NE(link, nullptr);
    auto own = std::make_shared<TCountingNode>();
    auto panel = std::make_shared<TCountingNode>();
    auto entity = std::make_shared<TCountingNode>();
    // Nodes go on the item's own link, its panel's link and its entity, to see which of them the
    // menu reaches.
    link->AddTreeNodeItem(own);
    link->DeviceItemLink()->AddTreeNodeItem(panel);
    link->DevEntityItem()->AddTreeNodeItem(entity);
    // A right click on the item on the map shows it through its link.
    e.Main->Context().ItemMenuHost->ShowItemMenu(detector, detector->Layer(), 0, 0);
    EXPECT_EQ(own->Selected, 1);
    EXPECT_EQ(panel->Selected, 1);
    EXPECT_EQ(entity->Selected, 1);
    EXPECT_EQ(own->Revealed, 1) << "the editor's selection also reveals";
    EXPECT_EQ(entity->Revealed, 1);
}

TEST(EditorLinks, APanelReadOnRequestThatFailsMarksOnlyThatPanel) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    TDeviceItem* panel = e.Main->DeviceItems()->GetDevice(0);
    const TServState before = panel->State();
    // ReadEntities returns false because the probe fails; the panel goes to ssDisconnect and its
    // device is not marked as just read.
    EXPECT_FALSE(e.B.Ctx->ReadEntities()); // the scripted probe does not reach the panel
    EXPECT_EQ(panel->State(), ssDisconnect);
    EXPECT_FALSE(e.B.Ctx->DeviceItemLinks()->GetItem(0)->Device()->JustReaded());
    // Checked after the read, so the disconnected state is shown to come from it and not from
    // loading.
    EXPECT_NE(before, ssDisconnect);
    EXPECT_TRUE(e.B.Recorder.Events.isEmpty());
}

TEST(EditorLinks, WhatTheEditorAddsAndRemovesIsSavedAndTheWorkstationLoadsIt) {
    TEditorBench e;
    ASSERT_NE(e.Main, nullptr);
    TDeviceItem* panel = e.Main->DeviceItems()->AddDevice(
        QStringLiteral("Panel B"), QStringLiteral("127.0.0.1"), QStringLiteral("1003"),
        QStringLiteral("panel.xml"), QStringLiteral("1004"), QStringLiteral("panel.xml"));
    // The model gets the panel first, then the link list builds its link, which must hold a device
    // for the entity lookup below.
    TDeviceItemLink* panelLink = e.B.Ctx->DeviceItemLinks()->AddDevice(panel);
    ASSERT_NE(panelLink->Device(), nullptr);
    TZoneItem* yard = e.Main->MainZone()->addSubZone(e.Main->createZoneXml());
    yard->setItemName(QStringLiteral("Yard"));
    TServeItem* gate = yard->addZoneSensor(e.Main->createSensorXml());
    gate->setItemName(QStringLiteral("Gate"));
    // The path is the new panel's key followed by a loop and sensor address within its
    // description.
    TMBEntity* entity =
        e.B.Ctx->DeviceItemLinks()->GetEntityByPath(panel->Key() + QStringLiteral(":LOOP1.SENSOR:3"));
    ASSERT_NE(entity, nullptr);
    // The link is made by hand and registered, which gives the gate the entity's key as checked
    // below.
    ASSERT_TRUE(
        e.B.Ctx->ServItemLinks()->AddItemLink(new TServItemLink(entity->DevEntityItem(), panelLink, gate)));
    EXPECT_EQ(gate->ItemKey(), entity->Key());
    TServeItem* third = e.Main->MainZone()->Zones().at(1)->Sensors().at(0);
    // Removing the element drops it from what is saved; deleting the item frees it from the model.
    third->deleteItemFromConfig();
    delete third; // its item link goes with it
    e.Prompts.Answer = ISitePrompts::TAnswer::Yes;
    ASSERT_TRUE(e.B.Ctx->CloseSchema());

    // The workstation's build reads what the editor wrote.
    e.B.Ctx->Env().Profile = FastLinkProfile();
    TMainComponent* main = e.B.Ctx->LoadSchemaFile();
    ASSERT_NE(main, nullptr) << e.B.Ctx->LastError().toStdString();
    // Two panels: the fixture's and Panel B. Three zones, with Yard last because it was added
    // last.
    ASSERT_EQ(main->DeviceItems()->Count(), 2);
    EXPECT_EQ(main->DeviceItems()->GetDevice(1)->Name(), QStringLiteral("Panel B"));
    EXPECT_EQ(main->DeviceItems()->GetDevice(1)->DevConfig(), QStringLiteral("panel.xml"));
    ASSERT_EQ(main->MainZone()->Zones().size(), 3);
    TZoneItem* readYard = main->MainZone()->Zones().at(2);
    EXPECT_EQ(readYard->ItemName(), QStringLiteral("Yard"));
    ASSERT_EQ(readYard->Sensors().size(), 1);
    EXPECT_EQ(readYard->Sensors().at(0)->ItemName(), QStringLiteral("Gate"));
    EXPECT_NE(readYard->Sensors().at(0)->ServItemLink(), nullptr) << "bound to the entity again";
    // The zone that held the deleted sensor comes back without sensors.
    EXPECT_TRUE(main->MainZone()->Zones().at(1)->Sensors().isEmpty());
    // Closing frees the loaded model; the result is not checked here.
    e.B.Ctx->CloseSchema();
}
