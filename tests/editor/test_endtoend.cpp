// From a ZDF file to a workstation: the editor adds a panel from the file, is given the panel's spy port,
// reads the simulated panel, drops the whole panel onto the building and saves; the workstation then loads
// the saved scheme with its own profile, reads the simulated panel and every item the editor bound takes its
// state from it.

#include "EditorTestSupport.h"
#include "TDeviceClass.h"
#include "TDeviceForm.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEditorTree.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMainForm.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TScriptedPrompts.h"
#include "TZoneItem.h"
#include "TestModal.h"
#include "TestWait.h"
#include "TmapFrame.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every item below Zone (zones and sensors) with its path.
void collect(TZoneItem* Zone, QList<TServeItem*>& Items) {
    for (TZoneItem* z : Zone->Zones()) {
        Items << z;
        collect(z, Items);
    }
    for (TServeItem* s : Zone->Sensors())
        Items << s;
}

} // namespace

TEST(EditorEndToEnd, AZdfPanelReadDroppedSavedAndShownByTheWorkstation) {
    std::unique_ptr<TPanelSimulator> sim = StartSimulatedPanel();
    ASSERT_TRUE(sim);
    TEditorFolder folder;
    folder.WriteScheme("<?xml version=\"1.0\" encoding=\"UTF-8\"?><site><zone "
                       "name=\"Building\" image=\"map.png\"/></site>");
    const QString zdf = WriteZdf(folder, QStringLiteral("site.zdf"), sim->Port());

    // --- the editor ---------------------------------------------------------------------
    {
        TScriptedPrompts sitePrompts;
        TScriptedEditorPrompts prompts;
        TEditorOptions options;
        options.Links.Profile = EditorTestProfile();
        options.Links.Prompts = &sitePrompts;
        options.Prompts = &prompts;
        // The hook stands in for the file dialog and returns the same written path on every call.
        options.OpenZdf = [&](QWidget*) { return zdf; };
        options.Sound = [] { return std::make_unique<TQuietSound>(); };
        TMainForm editor(std::move(options));
        ASSERT_TRUE(editor.FormCreate());
        editor.show();

        editor.acPanelAddFromZDFExecute();
        // Exactly one panel is expected; if the add failed, the texts of every prompt asked are
        // printed to show why.
        ASSERT_EQ(editor.Links().DeviceItemLinks()->Count(), 1) << prompts.Asked.join(u'\n').toStdString();
        TDeviceItemLink* panel = editor.Links().DeviceItemLinks()->GetItem(0);
        EXPECT_EQ(panel->DeviceItem()->DevPort(), QString::number(sim->Port()));

        // The workstations will read the panel on its spy port.
        editor.trvPanels->setCurrentItem(editor.trvPanels->topLevelItem(0));
        const QString port = QString::number(sim->Port());
        // OnModal sets up the handler before the edit action opens the dialog. Setting the spy
        // port to the simulator's port lets the workstation, which reads on the spy port, reach
        // the same simulated panel.
        OnModal<TDeviceForm>([&](TDeviceForm* f) {
            EXPECT_EQ(f->edName->text(), QStringLiteral("Panel Z"));
            f->edSpyPort->setText(port);
            f->btnOk->click();
        });
        editor.acPanelEditExecute();
        EXPECT_EQ(panel->DeviceItem()->SpyPort(), port);

        // Every panel action rebuilds the panels tree, which forgets the selection.
        editor.trvPanels->setCurrentItem(editor.trvPanels->topLevelItem(0));
        // Comparing the simulator's read count before and after shows that the action really
        // exchanged data with the panel.
        const int readsBefore = sim->ReadCount();
        editor.acReadDeviceStateFromPanelExecute();
        EXPECT_GT(sim->ReadCount(), readsBefore);
        // JustReaded marks that the panel's lists hold values from this read. ASSERT stops the
        // test here so that an unread panel is never dropped.
        ASSERT_TRUE(panel->Device()->JustReaded());

        // The whole panel onto the building.
        editor.trvPanels->setCurrentItem(editor.trvPanels->topLevelItem(0));
        QTreeWidgetItem* building = editor.trvObjects->topLevelItem(0);
        // The drop point is the centre of the Building row in viewport coordinates. DragOver must
        // accept the panels tree as a source there before EndDrag is given the same point.
        const QPoint at = editor.trvObjects->visualItemRect(building).center();
        ASSERT_TRUE(editor.trvObjectsDragOver(editor.trvPanels, at));
        editor.trvPanelsEndDrag(editor.trvObjects, at.x(), at.y());
        // The drop should leave Building with four new zones, in this order, taken from the panel.
        TZoneItem* main = editor.Links().MainComponent()->MainZone();
        QStringList zones;
        for (TZoneItem* z : main->Zones())
            zones << z->ItemName();
        EXPECT_EQ(zones, QStringList({"Hall", "Cellar", "Store", "Roof"}));

        // Saving: the frame's button, then closing asks nothing.
        editor.MapFrame()->UpdateActions();
        ASSERT_TRUE(editor.MapFrame()->acSave()->isEnabled());
        editor.MapFrame()->acSave()->trigger();
        // The scheme was just saved, so closing returns true without a site prompt, as the empty
        // Asked list confirms.
        EXPECT_TRUE(editor.close());
        EXPECT_TRUE(sitePrompts.Asked.isEmpty());
    }

    // --- the workstation ----------------------------------------------------------------
    TQtMainThreadDispatcher dispatcher;
    // The workstation uses an environment of its own, not the editor's options: a main-thread
    // dispatcher and a 5 ms pause after each exchange.
    TLinkEnv env;
    env.Dispatcher = &dispatcher;
    env.Profile.Transport.PauseAfterExchangeMs = 5;
    TLinkContext workstation(env);
    workstation.SetSoundFactory([] { return std::make_unique<TQuietSound>(); });
    // When LoadSchemaFile returns null, LastError gives the reason.
    TMainComponent* main = workstation.LoadSchemaFile();
    ASSERT_NE(main, nullptr) << workstation.LastError().toStdString();
    QList<TServeItem*> items;
    collect(main->MainZone(), items);
    ASSERT_EQ(items.size(), 4 + 5) << "four zones and D1, D2, M1, E1, X1";
    TDeviceItemLink* panel = workstation.DeviceItemLinks()->GetItem(0);
    ASSERT_NE(panel->Device(), nullptr);
    // The workstation reads this panel with its spy description, tavo_spy.xml. A panel added by
    // hand in the editor has tavo_cfg.xml instead.
    EXPECT_EQ(panel->ConfigFile(), QStringLiteral("tavo_spy.xml"));
    ASSERT_TRUE(
        WaitUntil([&] { return panel->Transport() && panel->Transport()->IsOnline() == csConnected; }));
    ASSERT_TRUE(workstation.DeviceItemLinks()->ReadDevicesLinksEntities());
    ASSERT_TRUE(WaitUntil([&] { return !panel->ReadThreadRunning(); }));

    // These are the states the simulator reports. Names missing from the table fall back to ssInit
    // through value(), but only sensors are compared.
    const QHash<QString, TServState> expected = {
        {QStringLiteral("D1"), ssNormal}, {QStringLiteral("D2"), ssAlarm},  {QStringLiteral("M1"), ssError},
        {QStringLiteral("E1"), ssNormal}, {QStringLiteral("X1"), ssNormal},
    };
    for (TServeItem* item : items) {
        SCOPED_TRACE(item->ItemName().toStdString() + " " + item->ItemKey().toStdString());
        EXPECT_NE(item->ServItemLink(), nullptr) << "bound in the workstation";
        // Every item was bound by the editor's drop to this one panel, so each key starts with the
        // panel's key.
        EXPECT_TRUE(item->ItemKey().startsWith(panel->DeviceItem()->Key()));
        if (!item->IsZone()) {
            EXPECT_EQ(item->ItemState(), expected.value(item->ItemName(), ssInit));
        }
    }
    EXPECT_EQ(main->MainZone()->Zones().at(1)->ItemName(), QStringLiteral("Cellar"));
    // Cellar is the second zone, and its alarm flag is set by D2's alarm below it.
    EXPECT_TRUE(main->MainZone()->Zones().at(1)->AlarmEvt()) << "D2's alarm reaches its zone";
    workstation.CloseSchema();
}
