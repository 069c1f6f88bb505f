// The editor's main window on the offscreen platform: start-up with both trees and the map, the actions'
// enabling and questions, panels added, edited, removed and read (from the simulated panel and from ZDF
// files), zones and sensors added and removed, placing and binding through the window's handlers, closing
// with its question, and work that must wait while the window is busy.

#include "EditorTestSupport.h"
#include "SchemeFile.h"
#include "SchemeFormat.h"
#include "TCloseOnSignal.h"
#include "TClosedPort.h"
#include "TDeviceClass.h"
#include "TDeviceForm.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TDeviceList.h"
#include "TEditorTree.h"
#include "TIniFile.h"
#include "TMainComponent.h"
#include "TMainForm.h"
#include "TMapImage.h"
#include "TPanelSimulator.h"
#include "TScriptedPrompts.h"
#include "TSensorForm.h"
#include "TServItemLink.h"
#include "TTerminationSignals.h"
#include "TZoneForm.h"
#include "TZoneItem.h"
#include "TestFileSizeLimit.h"
#include "TestModal.h"
#include "TestProcess.h"
#include "TestWait.h"
#include "TestWindowLook.h"
#include "TmapFrame.h"
#include "uUtils.h"
#include "uWaitMsg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <csignal>

#include <memory>

namespace {

const QByteArray BuildingZones = "<zones><zone name=\"Hall\"><sensors><sensor name=\"Door\" path=\"" +
                                 EditorPanelKey.toUtf8() +
                                 ":LOOP1.SENSOR:0\"/></sensors></zone></zones><sensors><sensor "
                                 "name=\"Lobby\"/></sensors>";

// Members are destroyed in reverse order of declaration, so Form, declared last, goes before the
// prompts it points to and before the folder it works in.
struct TWindowBench {
    TEditorFolder Folder;
    TScriptedPrompts SitePrompts;
    TScriptedEditorPrompts Prompts;
    // The window's OpenZdf hook returns whatever this holds at the time of each call. An empty
    // value makes adding from a ZDF do nothing, as the end of the ZDF test shows.
    QString Zdf;
    std::unique_ptr<TMainForm> Form;

    // An empty Scheme writes no file, which makes FormCreate fail (see
    // WithoutASchemeTheProgramEnds). With Create false the window is built but neither created nor
    // shown, so a test can change files first and call FormCreate itself.
    explicit TWindowBench(const QByteArray& Scheme = EditorScheme(1, BuildingZones), bool Create = true) {
        if (!Scheme.isEmpty())
            Folder.WriteScheme(Scheme);
        Open(Create);
    }
    // The window (again: the one open goes first, saving its position).
    void Open(bool Create = true) {
        Form.reset();
        TEditorOptions options;
        options.Links.Profile = EditorTestProfile();
        options.Links.Prompts = &SitePrompts;
        options.Prompts = &Prompts;
        // Capturing this instead of a copy lets a test change Zdf between actions.
        options.OpenZdf = [this](QWidget*) { return Zdf; };
        options.Sound = [] { return std::make_unique<TQuietSound>(); };
        Form = std::make_unique<TMainForm>(std::move(options));
        if (Create) {
            // LoadError is printed so that a failed start says why.
            EXPECT_TRUE(Form->FormCreate()) << Form->LoadError().toStdString();
            Form->show();
        }
    }
    ~TWindowBench() {
        // The window goes without asking (the scheme is freed as it stands).
        Form.reset();
    }
    TEditorTree* Panels() const { return Form->trvPanels; }
    TEditorTree* Objects() const { return Form->trvObjects; }
    // Path is matched one level at a time against the column-0 text, starting from the top-level
    // items. Each candidate's look is refreshed first so its text is current before the
    // comparison. The first missing part records a test failure and returns null, and an empty
    // Path gives Tree->Node(nullptr).
    TEditorNode* Node(TEditorTree* Tree, const QStringList& Path) const {
        QTreeWidgetItem* item = nullptr;
        for (const QString& part : Path) {
            QTreeWidgetItem* found = nullptr;
            // A null item stands for the tree's top level.
            const int count = item ? item->childCount() : Tree->topLevelItemCount();
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem* c = item ? item->child(i) : Tree->topLevelItem(i);
                Tree->RefreshLook(Tree->Node(c));
                if (c->text(0) == part)
                    found = c;
            }
            if (!found) {
                ADD_FAILURE() << "no node " << part.toStdString();
                return nullptr;
            }
            item = found;
        }
        return Tree->Node(item);
    }
    TEditorNode* PanelNode() const { return Panels()->Node(Panels()->topLevelItem(0)); }
    // Setting the current item alone leaves the actions as they were. UpdateActions re-evaluates
    // them, so tests can read the enabling for the new selection.
    void Select(TEditorTree* Tree, TEditorNode* Node) {
        Tree->setCurrentItem(Node);
        Form->UpdateActions();
    }
    // This lists the column-0 texts of Item's children, or of the top-level items when Item is
    // null, refreshing each look first as Node does.
    QStringList Children(TEditorTree* Tree, QTreeWidgetItem* Item) const {
        QStringList texts;
        const int count = Item ? Item->childCount() : Tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* c = Item ? Item->child(i) : Tree->topLevelItem(i);
            Tree->RefreshLook(Tree->Node(c));
            texts << c->text(0);
        }
        return texts;
    }
    TMainComponent* Main() const { return Form->Links().MainComponent(); }
    TDeviceItemLink* Panel(int Index = 0) const { return Form->Links().DeviceItemLinks()->GetItem(Index); }
    QPoint Center(TEditorTree* Tree, TEditorNode* Node) const { return Tree->visualItemRect(Node).center(); }
};

// The eight actions are checked in a fixed order, and each enabled one is named by its object name
// without its first two characters, e.g. acPanelAdd gives "PanelAdd". The names are joined with
// single spaces.
QString enabled(TMainForm& Form) {
    QStringList on;
    for (QAction* a : {Form.acPanelAdd, Form.acPanelEdit, Form.acPanelRemove, Form.acReadDevices,
                       Form.acObjectAdd, Form.acObjectEdit, Form.acObjectRemove, Form.acSensorAdd})
        if (a->isEnabled())
            on << a->objectName().mid(2);
    return on.join(u' ');
}

} // namespace

TEST(EditorWindow, StartsWithBothTreesAndTheMap) {
    TWindowBench b;
    EXPECT_TRUE(b.Form->windowTitle().startsWith(QStringLiteral("MainForm")));
    EXPECT_EQ(b.Children(b.Objects(), nullptr), QStringList{QStringLiteral("Building")});
    EXPECT_EQ(b.Children(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building")})),
              QStringList({QStringLiteral("Hall"), QStringLiteral("Lobby")}));
    // At start the main zone is the selected item.
    EXPECT_EQ(b.Form->SelectedItem(), b.Main()->MainZone());
    // The bound sensor shows bound (image 3, green); its link lists the node and the tree.
    TEditorNode* door =
        b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall"), QStringLiteral("Door")});
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->Image(), 3);
    EXPECT_EQ(door->Background(), QColor(238, 255, 238));
    auto* doorLink = dynamic_cast<TServItemLink*>(door->Item()->ServItemLink());
    ASSERT_NE(doorLink, nullptr);
    // Door's link counts one tree node, the Door node in the objects tree.
    EXPECT_EQ(doorLink->TreeNodeCount(), 1);

    // The panels tree: the lists whose CONFIG is SPY, their entities numbered from 1.
    EXPECT_EQ(b.Children(b.Panels(), nullptr), QStringList{QStringLiteral("Panel A")});
    // A panel's children are its entity lists, with LOOP1.SENSOR second. That is why child(1) is
    // used below as the sensor list.
    EXPECT_EQ(b.Children(b.Panels(), b.PanelNode()),
              QStringList(
                  {"ZONE", "LOOP1.SENSOR", "LOOP1.MODULE", "LOOP2.SENSOR", "LOOP2.MODULE", "LOOP3.MODULE"}));
    // Before any read, an entity shows its 1-based number in brackets followed by the list name. A
    // read replaces the name with the panel's value (see the reading test).
    EXPECT_EQ(b.Children(b.Panels(), b.PanelNode()->child(1)),
              QStringList(
                  {"[001] LOOP1.SENSOR", "[002] LOOP1.SENSOR", "[003] LOOP1.SENSOR", "[004] LOOP1.SENSOR"}));
    // Door's path ends in index 0, which is the first entity, shown as [001].
    TEditorNode* bound = b.Panels()->Node(b.PanelNode()->child(1)->child(0));
    EXPECT_EQ(bound->Image(), 1) << "the entity shown by Door";

    // The map: the building's plan, and a save button that waits for a change.
    EXPECT_EQ(b.Form->MapFrame()->MapImage()->OwnerZone(), b.Main()->MainZone());
    ASSERT_NE(b.Form->MapFrame()->acSave(), nullptr);
    b.Form->MapFrame()->UpdateActions();
    // With no change since loading, Save is off. Renaming the main zone turns it on, triggering it
    // writes the scheme file, and then it is off again.
    EXPECT_FALSE(b.Form->MapFrame()->acSave()->isEnabled());
    b.Main()->MainZone()->setItemName(QStringLiteral("Building 2"));
    b.Form->MapFrame()->UpdateActions();
    EXPECT_TRUE(b.Form->MapFrame()->acSave()->isEnabled());
    b.Form->MapFrame()->acSave()->trigger();
    EXPECT_TRUE(b.Folder.Scheme().contains("name=\"Building 2\""));
    b.Form->MapFrame()->UpdateActions();
    EXPECT_FALSE(b.Form->MapFrame()->acSave()->isEnabled());
}

TEST(EditorWindow, ActionsAreEnabledAsTheirRulesSay) {
    TWindowBench b;
    // With no object selected and a main zone present, only PanelAdd may be enabled. Compare the
    // scheme without a main zone, where ObjectAdd is on with nothing selected.
    b.Objects()->setCurrentItem(nullptr);
    b.Form->UpdateActions();
    EXPECT_EQ(enabled(*b.Form), QStringLiteral("PanelAdd"));
    b.Select(b.Panels(), b.PanelNode());
    EXPECT_EQ(enabled(*b.Form), QStringLiteral("PanelAdd PanelEdit PanelRemove ReadDevices"));
    EXPECT_EQ(b.Form->SelectedDevice(), b.Panel());
    // child(0) is the ZONE list node. A list node is not a panel, so the panel actions go off.
    b.Select(b.Panels(), b.Panels()->Node(b.PanelNode()->child(0)));
    EXPECT_EQ(enabled(*b.Form), QStringLiteral("PanelAdd")) << "a list node is no panel";
    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")}));
    EXPECT_EQ(enabled(*b.Form), QStringLiteral("PanelAdd ObjectAdd ObjectEdit ObjectRemove SensorAdd"));
    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Lobby")}));
    EXPECT_EQ(enabled(*b.Form), QStringLiteral("PanelAdd ObjectEdit ObjectRemove"));
    // The Add Device menu holds exactly these two actions, in this order.
    EXPECT_EQ(b.Form->pmnAddDevice->actions(),
              QList<QAction*>({b.Form->acPanelAddFromZDF, b.Form->acPanelAddManually}));
    EXPECT_EQ(b.Form->acReadDeviceStateFromPanel->text(), QStringLiteral("Read Devices from Panel"));
}

TEST(EditorWindow, RemovingAPanelAsksAndLeavesItsItemsUnbound) {
    TWindowBench b;
    b.Select(b.Panels(), b.PanelNode());
    // Each question is recorded as "sure|" plus its title. With Sure false the removal is refused
    // and the panel stays.
    b.Prompts.Sure = false;
    b.Form->acPanelRemoveExecute();
    EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("sure|Remove Panel")});
    EXPECT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 1);

    b.Prompts.Sure = true;
    b.Form->acPanelRemoveExecute();
    // A confirmed removal takes the panel out of the links, out of the scheme's device items and
    // out of the panels tree.
    EXPECT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 0);
    EXPECT_EQ(b.Main()->DeviceItems()->Count(), 0);
    EXPECT_EQ(b.Panels()->topLevelItemCount(), 0);
    // Door, first sensor of the first zone, loses its link but keeps its key.
    TServeItem* door = b.Main()->MainZone()->Zones().at(0)->Sensors().at(0);
    EXPECT_EQ(door->ServItemLink(), nullptr);
    EXPECT_EQ(door->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:0")) << "the path stays";
    // After saving, the scheme text holds no device element.
    b.Main()->SaveSchema();
    EXPECT_FALSE(b.Folder.Scheme().contains("<device "));
}

TEST(EditorWindow, PanelsAreAddedByHandAndEditedWithoutReconnecting) {
    TWindowBench b;
    // A new panel's dialog opens with an empty name, spy port 502 and design port 7000.
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        EXPECT_TRUE(f->edName->text().isEmpty());
        EXPECT_EQ(f->edSpyPort->text(), QStringLiteral("502"));
        EXPECT_EQ(f->edDesignPort->text(), QStringLiteral("7000"));
        f->edName->setText(QStringLiteral("North"));
        f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
        f->edDesignPort->setText(QStringLiteral("1"));
        f->btnOk->click();
    });
    b.Form->acPanelAddManuallyExecute();
    // The confirmation is asked before the dialog opens, and it is the only question recorded.
    EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("sure|Add Panel")});
    ASSERT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 2);
    TDeviceItemLink* north = b.Panel(1);
    EXPECT_EQ(north->DeviceItem()->Name(), QStringLiteral("North"));
    // A panel added by hand gets the design description tavo_cfg.xml.
    EXPECT_EQ(north->ConfigFile(), QStringLiteral("tavo_cfg.xml"));
    EXPECT_EQ(b.Children(b.Panels(), nullptr),
              QStringList({QStringLiteral("Panel A"), QStringLiteral("North")}));
    // The new panel's key begins with '{'.
    EXPECT_TRUE(north->DeviceItem()->Key().startsWith(u'{'));

    b.Select(b.Panels(), b.Panels()->Node(b.Panels()->topLevelItem(1)));
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        EXPECT_EQ(f->edName->text(), QStringLiteral("North"));
        EXPECT_EQ(f->edDesignPort->text(), QStringLiteral("1"));
        f->edDesignPort->setText(QStringLiteral("2"));
        f->edName->setText(QStringLiteral("North 2"));
        f->btnOk->click();
    });
    b.Form->acPanelEditExecute();
    // The edit changes the scheme's DevPort to 2, while PortText still gives 1: the link keeps the
    // connection settings it was created with.
    EXPECT_EQ(b.Panel(1)->DeviceItem()->DevPort(), QStringLiteral("2"));
    EXPECT_EQ(b.Panel(1)->PortText(), QStringLiteral("1")) << "the link keeps its connection";
    EXPECT_EQ(b.Children(b.Panels(), nullptr),
              QStringList({QStringLiteral("Panel A"), QStringLiteral("North 2")}));
}

TEST(EditorWindow, ASchemeWithoutAMainZoneGetsOneWithAPictureAndLosesItAgain) {
    // The scheme has a root but no main zone, so the objects tree starts empty.
    TWindowBench b("<?xml version=\"1.0\"?><site/>");
    EXPECT_EQ(b.Objects()->topLevelItemCount(), 0);
    b.Form->UpdateActions();
    // With no main zone, ObjectAdd is enabled even though nothing is selected.
    EXPECT_TRUE(b.Form->acObjectAdd->isEnabled());
    const QString plan = b.Folder.Path() + QStringLiteral("images/map.png");
    OnModal<TZoneForm>([&](TZoneForm* f) {
        // fMainZone shows that the dialog is adding the main zone.
        EXPECT_TRUE(f->fMainZone);
        f->edName->setText(QStringLiteral("Site"));
        // PickFile replaces the file dialog, so spbImageFileClick takes the plan path directly.
        f->PickFile = [&](QWidget*) { return plan; };
        f->spbImageFileClick();
        f->btnOkClick();
    });
    b.Form->acObjectAddExecute();
    ASSERT_NE(b.Main()->MainZone(), nullptr);
    EXPECT_EQ(b.Children(b.Objects(), nullptr), QStringList{QStringLiteral("Site")});
    // The map now shows the new main zone's picture.
    EXPECT_EQ(b.Form->MapFrame()->MapImage()->OwnerZone(), b.Main()->MainZone());

    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Site")}));
    // Removing the main zone also removes it from the model and its zone element from the XML.
    b.Form->acObjectRemoveExecute();
    EXPECT_EQ(b.Objects()->topLevelItemCount(), 0);
    EXPECT_EQ(b.Main()->MainZone(), nullptr);
    EXPECT_FALSE(b.Main()->XmlCfg().child("zone"));

    // The scheme has no panel list: the first panel added makes one.
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        f->edName->setText(QStringLiteral("First"));
        f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
        f->btnOk->click();
    });
    b.Form->acPanelAddManuallyExecute();
    ASSERT_NE(b.Main()->DeviceItems(), nullptr);
    EXPECT_EQ(b.Main()->DeviceItems()->Count(), 1);
    // The first panel added creates the devices element, and it becomes the first child of the
    // scheme's root.
    EXPECT_EQ(QString::fromUtf8(b.Main()->XmlCfg().first_child().name()), QStringLiteral("devices"));
    EXPECT_EQ(b.Children(b.Panels(), nullptr), QStringList{QStringLiteral("First")});
}

TEST(EditorWindow, CancelledAdditionsLeaveNoTrace) {
    TWindowBench b;
    // The document text is captured so the cancelled additions can be compared against it byte for
    // byte.
    const QByteArray before = SchemeDocumentText(b.Main()->XmlCfg().root());
    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")}));
    // Each add action asks its confirmation before opening its dialog, so both questions are
    // recorded even though both dialogs are cancelled.
    OnModal<TSensorForm>([](TSensorForm* f) { f->btnCancel->click(); });
    b.Form->acSensorAddExecute();
    OnModal<TZoneForm>([](TZoneForm* f) { f->btnCancel->click(); });
    b.Form->acObjectAddExecute();
    EXPECT_EQ(b.Prompts.Asked,
              QStringList({QStringLiteral("sure|Add Sensor"), QStringLiteral("sure|Add Zone")}));
    // The scheme is as it was (the save button may stay enabled once the frame saw the addition).
    EXPECT_EQ(SchemeDocumentText(b.Main()->XmlCfg().root()), before);
    EXPECT_EQ(
        b.Children(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")})),
        QStringList{QStringLiteral("Door")});

    // Added: a node below the zone, no place yet.
    OnModal<TSensorForm>([](TSensorForm* f) {
        f->edName->setText(QStringLiteral("Window"));
        f->btnOkClick();
    });
    // An accepted sensor dialog adds Window under Hall after Door and marks the scheme as needing
    // a save.
    b.Form->acSensorAddExecute();
    EXPECT_EQ(
        b.Children(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")})),
        QStringList({QStringLiteral("Door"), QStringLiteral("Window")}));
    EXPECT_TRUE(b.Main()->NeedSave());
}

// Save while the disk is full (the process may not write past 2 KiB; the scheme is larger): the
// installer is told which file failed and why, the error log says so too, the scheme stays
// changed with Save on, and the file keeps its bytes. With room again Save writes it.
TEST(EditorWindow, ASaveOnAFullDiskSaysSoAndKeepsTheSchemeChanged) {
    // 150 spare sensors push the scheme past 4096 bytes, twice the 2048-byte limit set below, so
    // the save cannot fit.
    QByteArray spares;
    for (int i = 0; i < 150; ++i)
        spares += "<sensor name=\"Spare " + QByteArray::number(i) + "\"/>";
    TWindowBench b(EditorScheme(1, "<zones><zone name=\"Hall\"/></zones><sensors>" + spares + "</sensors>"));
    const QByteArray before = b.Folder.Scheme();
    ASSERT_GT(before.size(), 4096);
    b.Main()->MainZone()->setItemName(QStringLiteral("Building 2"));
    QAction* save = b.Form->MapFrame()->acSave();
    b.Form->MapFrame()->UpdateActions();
    ASSERT_TRUE(save->isEnabled());
    // The error log has to stay under 1024 bytes so the line the failed save adds can still be
    // written within the limit.
    ASSERT_LT(b.Folder.ErrorLog().size(), 1024) << "room for the line the failure writes";
    {
        TFileSizeLimit limit(2048);
        // Active tells whether the limit could be applied. Without it the failure path would not
        // be reached.
        ASSERT_TRUE(limit.Active());
        save->trigger();
    }
    // A failed save shows exactly one error prompt titled Save File, naming the scheme file and
    // the system's text for a write past the size limit.
    ASSERT_EQ(b.Prompts.Asked.size(), 1) << b.Prompts.Asked.join(u'\n').toStdString();
    const QString shown = b.Prompts.Asked[0];
    EXPECT_TRUE(shown.startsWith(QStringLiteral("error|Save File|")) &&
                shown.contains(QStringLiteral("mapobjects.xml")) &&
                shown.contains(QStringLiteral("File too large")))
        << shown.toStdString();
    EXPECT_TRUE(b.Main()->NeedSave());
    b.Form->MapFrame()->UpdateActions();
    EXPECT_TRUE(save->isEnabled());
    // The failed save left the file's earlier bytes intact.
    EXPECT_EQ(b.Folder.Scheme(), before);
    const QString log = b.Folder.ErrorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("mapobjects.xml")) &&
                log.contains(QStringLiteral("File too large")))
        << log.toStdString();

    // With the limit gone the same action saves, NeedSave clears and Save turns off.
    save->trigger();
    EXPECT_TRUE(b.Folder.Scheme().contains("name=\"Building 2\""));
    EXPECT_FALSE(b.Main()->NeedSave());
    b.Form->MapFrame()->UpdateActions();
    EXPECT_FALSE(save->isEnabled());
}

TEST(EditorWindow, ClosingAChangedSchemeAsksAndCancelKeepsTheWindow) {
    TWindowBench b;
    b.Main()->MainZone()->setItemName(QStringLiteral("Changed"));
    // Cancel makes close return false. The window stays visible, and the model and tree stay
    // loaded.
    b.SitePrompts.Answer = ISitePrompts::TAnswer::Cancel;
    EXPECT_FALSE(b.Form->close());
    EXPECT_TRUE(b.Form->isVisible());
    ASSERT_NE(b.Main(), nullptr);
    EXPECT_EQ(b.Objects()->topLevelItemCount(), 1);
    // Only one question, Save File, is asked by the close.
    EXPECT_EQ(b.SitePrompts.Asked, QStringList{QStringLiteral("Save File|Save Configuration File?")});

    // With Yes the close saves the change, frees the model and empties the objects tree.
    b.SitePrompts.Answer = ISitePrompts::TAnswer::Yes;
    EXPECT_TRUE(b.Form->close());
    EXPECT_EQ(b.Main(), nullptr);
    EXPECT_EQ(b.Objects()->topLevelItemCount(), 0);
    EXPECT_TRUE(b.Folder.Scheme().contains("name=\"Changed\""));
}

TEST(EditorWindow, TheSystemEndingTheProgramClosesItWithoutAskingOrSaving) {
    TWindowBench b;
    // TCloseOnSignal closes the given window when a termination signal arrives. BeforeClose first
    // marks the close as unattended, with the reason, so the window neither asks nor saves.
    TCloseOnSignal closer;
    ASSERT_TRUE(closer.Installed());
    closer.BeforeClose = [&b](const QString& Reason) { b.Form->SetUnattendedClose(Reason); };
    closer.SetWindow(b.Form.get());
    b.Main()->MainZone()->setItemName(QStringLiteral("Changed"));
    const QByteArray before = b.Folder.Scheme();
    b.SitePrompts.Answer = ISitePrompts::TAnswer::Yes; // what an installer would have said

    // The signal comes while the panel dialog is open: the dialog goes as with Cancel, the window
    // closes once the action has ended.
    bool dialogShown = false;
    // SIGTERM is raised from inside the modal panel dialog. The dialog then ends as if cancelled,
    // and the window closes once the action has returned.
    OnModal<TDeviceForm>([&](TDeviceForm* f) {
        dialogShown = true;
        f->edName->setText(QStringLiteral("North"));
        ::raise(SIGTERM);
    });
    b.Form->acPanelAddManuallyExecute();
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 1) << "the dialog was left as with Cancel";
    // The close happens after the action has returned, so the test waits up to 30 s for the window
    // to disappear.
    ASSERT_TRUE(WaitUntil([&] { return !b.Form->isVisible(); }, 30000));
    EXPECT_EQ(b.Main(), nullptr);
    EXPECT_TRUE(b.SitePrompts.Asked.isEmpty()) << b.SitePrompts.Asked.join(u';').toStdString();
    // Even with Yes ready as the answer, no question was asked and the changed scheme kept its
    // bytes. The error log records both the unsaved scheme and the signal.
    EXPECT_EQ(b.Folder.Scheme(), before) << "a changed scheme is not saved unasked";
    EXPECT_TRUE(b.Folder.ErrorLog().contains(
        QStringLiteral("The changed scheme \"mapobjects.xml\" was not saved: SIGTERM received")))
        << b.Folder.ErrorLog().toStdString();
    EXPECT_TRUE(b.Folder.ErrorLog().contains(QStringLiteral("SIGTERM received: the program closes")));
}

TEST(EditorWindow, WithoutASchemeTheProgramEnds) {
    // No scheme file is written and the window is not created, so the test can watch FormCreate
    // fail.
    TWindowBench b(QByteArray(), false);
    EXPECT_FALSE(b.Form->FormCreate());
    // A failed load requests termination, and LoadError names the scheme file.
    EXPECT_TRUE(b.Form->TerminateRequested());
    EXPECT_TRUE(b.Form->LoadError().contains(QStringLiteral("mapobjects.xml")))
        << b.Form->LoadError().toStdString();
    EXPECT_EQ(b.Objects()->topLevelItemCount(), 0);
}

TEST(EditorWindow, ReadingThePanelShowsItsValuesAndAFailedReadItsState) {
    std::unique_ptr<TPanelSimulator> sim = StartSimulatedPanel();
    ASSERT_TRUE(sim);
    // The scheme's panel points at the simulator's port, so the read reaches it.
    TWindowBench b(EditorScheme(sim->Port(), BuildingZones));
    b.Select(b.Panels(), b.PanelNode());
    b.Form->acReadDeviceStateFromPanelExecute();
    EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("sure|Read Sensors States")});
    EXPECT_TRUE(b.Panel()->Device()->JustReaded());
    // After the read the first two entities carry the names the panel gave, D1 and D2. The other
    // two keep the list name.
    EXPECT_EQ(b.Children(b.Panels(), b.PanelNode()->child(1)),
              QStringList({"[001] D1", "[002] D2", "[003] LOOP1.SENSOR", "[004] LOOP1.SENSOR"}));
    // D2 is entity index 1. Its StateIndex of 4 is the alarm state.
    TEditorNode* d2 = b.Panels()->Node(b.PanelNode()->child(1)->child(1));
    b.Panels()->RefreshLook(d2);
    EXPECT_EQ(d2->StateIndex(), 4) << "ALARM";
    // Door, bound to D1, took its name, type and state.
    TServeItem* door = b.Main()->MainZone()->Zones().at(0)->Sensors().at(0);
    EXPECT_EQ(door->ItemName(), QStringLiteral("D1"));
    EXPECT_EQ(door->ItemState(), ssNormal);

    // With the simulator stopped, the second read fails. JustReaded clears, the panel goes to
    // ssDisconnect and its node to StateIndex 0, while the names from the first read stay.
    sim->Stop();
    b.Form->acReadDeviceStateFromPanelExecute();
    EXPECT_FALSE(b.Panel()->Device()->JustReaded());
    EXPECT_EQ(b.Panel()->DeviceItem()->State(), ssDisconnect);
    b.Panels()->RefreshLook(b.PanelNode());
    EXPECT_EQ(b.PanelNode()->StateIndex(), 0);
    EXPECT_EQ(b.Children(b.Panels(), b.PanelNode()->child(1)).at(0), QStringLiteral("[001] D1"))
        << "values kept";
}

TEST(EditorWindow, APanelThatCannotBeReadIsNamedWithTheReasonAtOnce) {
    std::unique_ptr<TPanelSimulator> mute = StartSimulatedPanel();
    ASSERT_TRUE(mute);
    // ShortAnswer makes the simulator accept the connection but give answers the entity lists
    // cannot be read from.
    mute->SetFault(TPanelSimFault::ShortAnswer);
    // TClosedPort holds a loopback port nothing listens on, so connecting is refused. A port of 0
    // means none could be held.
    const TClosedPort closedPort;
    const int closed = closedPort.Port();
    ASSERT_NE(closed, 0) << "no loopback port to hold";
    struct Case {
        const char* Name;
        QByteArray Scheme;
        QString Reason;
    };
    // Both description names are swapped for a file that does not exist, so the panel has no
    // description to read with.
    QByteArray noDescription = EditorScheme(closed, BuildingZones);
    noDescription.replace("tavo_cfg.xml", "missing.xml").replace("tavo_spy.xml", "missing.xml");
    // Each case is a different reason a read fails: the connection is refused, the description is
    // missing, or the panel is reached but its lists cannot be read.
    const Case cases[] = {
        {"ports closed", EditorScheme(closed, BuildingZones),
         QStringLiteral("127.0.0.1 port %1 cannot be reached: Connection refused").arg(closed)},
        {"no description", noDescription, QStringLiteral("its device description could not be read")},
        {"reached, lists not read", EditorScheme(mute->Port(), BuildingZones),
         QStringLiteral("127.0.0.1 port %1 was reached, but its entity lists could not be read")
             .arg(mute->Port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh bench for each case keeps prompts, error log and panel state from carrying over
        // between cases.
        TWindowBench b(c.Scheme);
        b.Select(b.Panels(), b.PanelNode());
        b.Form->acReadDeviceStateFromPanelExecute();
        // The error prompt and the error log both carry the same text: the panel's name followed
        // by the case's reason.
        const QString text = QStringLiteral("Panel \"Panel A\" could not be read: ") + c.Reason;
        EXPECT_EQ(b.Prompts.Asked, (QStringList{QStringLiteral("sure|Read Sensors States"),
                                                QStringLiteral("error|Read Sensors States|") + text}));
        EXPECT_TRUE(b.Folder.ErrorLog().contains(text)) << b.Folder.ErrorLog().toStdString();
        EXPECT_EQ(b.Panel()->DeviceItem()->State(), ssDisconnect);
        // When the description is missing the panel may have no device at all, so JustReaded is
        // only checked when a device exists.
        if (b.Panel()->Device()) {
            EXPECT_FALSE(b.Panel()->Device()->JustReaded());
        }
        // Even on failure the wait window shown during the read is gone once the action returns.
        EXPECT_EQ(WaitWindow(), nullptr) << "the wait window is gone";
    }
}

// An edited panel is read at the address, port and description it had when the scheme was loaded,
// until the scheme is loaded again; a read that fails meanwhile says so.
TEST(EditorWindow, AnEditedPanelIsReadAsLoadedUntilTheSchemeIsLoadedAgain) {
    std::unique_ptr<TPanelSimulator> sim = StartSimulatedPanel();
    ASSERT_TRUE(sim);
    const TClosedPort closedPort;
    const int closed = closedPort.Port();
    ASSERT_NE(closed, 0) << "no loopback port to hold";
    // The scheme is loaded with the panel on the closed port.
    TWindowBench b(EditorScheme(closed, BuildingZones));
    b.Select(b.Panels(), b.PanelNode());
    // The installer moves the panel to the port it really listens on.
    OnModal<TDeviceForm>([&](TDeviceForm* f) {
        EXPECT_EQ(f->edDesignPort->text(), QString::number(closed));
        f->edDesignPort->setText(QString::number(sim->Port()));
        f->btnOk->click();
    });
    // The edit moves DevPort to the simulator's port, but the read below still uses the port from
    // load time and fails. The message then adds the loaded address, port and description.
    b.Form->acPanelEditExecute();
    ASSERT_EQ(b.Panel()->DeviceItem()->DevPort(), QString::number(sim->Port()));
    b.Select(b.Panels(), b.PanelNode());
    b.Prompts.Asked.clear();
    b.Form->acReadDeviceStateFromPanelExecute();
    const QString text =
        QStringLiteral(
            "Panel \"Panel A\" could not be read: 127.0.0.1 port %1 cannot be reached: Connection "
            "refused; the panel was edited, but is read at the address, port and description it had "
            "when the scheme was loaded (127.0.0.1 port %1, \"tavo_cfg.xml\"): changed values take "
            "effect when the scheme is loaded again")
            .arg(closed);
    EXPECT_EQ(b.Prompts.Asked, (QStringList{QStringLiteral("sure|Read Sensors States"),
                                            QStringLiteral("error|Read Sensors States|") + text}));
    EXPECT_TRUE(b.Folder.ErrorLog().contains(text)) << b.Folder.ErrorLog().toStdString();

    // Saved and loaded again: the panel is read at its new port.
    b.Main()->SaveSchema();
    b.Open();
    b.Select(b.Panels(), b.PanelNode());
    b.Prompts.Asked.clear();
    b.Form->acReadDeviceStateFromPanelExecute();
    EXPECT_EQ(b.Prompts.Asked, QStringList{QStringLiteral("sure|Read Sensors States")});
    EXPECT_TRUE(b.Panel()->Device()->JustReaded());
}

// A panel whose description the model refuses is named with the file and what is wrong.
TEST(EditorWindow, ADescriptionTheModelRefusesIsNamedWithThePanelAndTheFile) {
    // The window is not created yet, so the description file can be altered before FormCreate
    // loads it.
    TWindowBench b(EditorScheme(1, BuildingZones), false);
    QByteArray design = b.Folder.ReadFile(QStringLiteral("config/tavo_cfg.xml"));
    ASSERT_TRUE(design.contains("BASE=\""));
    const int at = design.indexOf("BASE=\"");
    // This removes the BASE attribute from its B up to and including its closing quote. For
    // BASE="10" starting at index 100, the quote sought from index 106 is at 108, so 108 - 100 + 1
    // = 9 characters go.
    design.remove(at, design.indexOf('"', at + 6) - at + 1);
    b.Folder.WriteFile(QStringLiteral("config/tavo_cfg.xml"), design);
    TMainForm& form = *b.Form;
    // A description the model refuses makes FormCreate fail, and LoadError names the panel, the
    // file and the list that lacks BASE.
    EXPECT_FALSE(form.FormCreate());
    EXPECT_EQ(
        form.LoadError(),
        QStringLiteral(
            "Panel \"Panel A\": device description \"tavo_cfg.xml\": entity list \"ZONE\" has no BASE"));
}

TEST(EditorWindow, PlacingAndBindingThroughTheWindowsHandlers) {
    TWindowBench b;
    TMapImage* map = b.Form->MapFrame()->MapImage();
    // Lobby has no place: Ctrl is not needed, the building has no default size.
    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Lobby")}));
    TServeItem* lobby = b.Form->SelectedItem();
    // A drag started from the tree and ended on the objects tree, not on the map, leaves placing
    // in Dragging.
    b.Form->trvObjectsStartDrag();
    const QRect picture = map->BitmapRect();
    const QPoint from = picture.topLeft() + QPoint(picture.width() / 5, picture.height() / 5);
    const QPoint to = picture.topLeft() + QPoint(picture.width() / 3, picture.height() / 2);
    b.Form->trvObjectsEndDrag(b.Objects(), from.x(), from.y(),
                              Qt::NoModifier); // not on the map
    EXPECT_EQ(b.Form->Placing().State(), TItemPlacing::TState::Dragging);
    b.Form->trvObjectsStartDrag();
    // Ended on the map, the drag switches to Drawing, with from as the first corner.
    b.Form->trvObjectsEndDrag(map, from.x(), from.y(), Qt::NoModifier);
    EXPECT_EQ(b.Form->Placing().State(), TItemPlacing::TState::Drawing);
    // The move sizes the rectangle to to, and setSecondPoint fixes it. The expected place comes
    // from both points converted to grid coordinates by PlaceRect.
    b.Form->drawRectOnMove_SetSize(to.x(), to.y());
    b.Form->setSecondPoint();
    const QRectF expected =
        TItemPlacing::PlaceRect(map->MousePosToGrid(from.x(), from.y()), map->MousePosToGrid(to.x(), to.y()));
    EXPECT_EQ(lobby->FRect, expected);
    // The place's right edge is written to the XML in the scheme's rounded format.
    EXPECT_EQ(AttrText(lobby->XmlConf().child("place"), "right"), FormatSchemeRounded(expected.right()));
    // The building had no size of its own, so the first place drawn gives it the size of that
    // rectangle.
    EXPECT_EQ(b.Main()->MainZone()->ImageSize(), QPointF(expected.width(), expected.height()));

    // An entity dropped on Lobby binds it; the panel node dropped on a sensor does nothing.
    SetEntityBytes(b.Panel()->Device(), QStringLiteral("LOOP1.SENSOR"), 1,
                   DeviceBytes(QStringLiteral("D2"), 2, 0, 1));
    TEditorNode* lobbyNode = b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Lobby")});
    // child(1)->child(1) is entity 1 of the sensor list, the one just given D2's bytes.
    b.Select(b.Panels(), b.Panels()->Node(b.PanelNode()->child(1)->child(1)));
    EXPECT_TRUE(b.Form->trvObjectsDragOver(b.Panels(), b.Center(b.Objects(), lobbyNode)));
    // Yes answers the question the drop may ask. Its text is not checked here.
    b.Prompts.Yes = true;
    b.Form->trvPanelsEndDrag(b.Objects(), b.Center(b.Objects(), lobbyNode).x(),
                             b.Center(b.Objects(), lobbyNode).y());
    // The drop binds Lobby to entity 1, gives it D2's name and selects Lobby in the objects tree.
    EXPECT_EQ(lobby->ItemKey(), EditorPanelKey + QStringLiteral(":LOOP1.SENSOR:1"));
    EXPECT_EQ(lobby->ItemName(), QStringLiteral("D2"));
    EXPECT_EQ(b.Objects()->currentItem(), lobbyNode);

    b.Select(b.Panels(), b.PanelNode());
    // A whole panel is accepted over zones only, so the sensor Lobby refuses it.
    EXPECT_FALSE(b.Form->trvObjectsDragOver(b.Panels(), b.Center(b.Objects(), lobbyNode)))
        << "a panel only on a zone";
    // The panel is marked as read so that a whole-panel drop on Hall is accepted.
    b.Panel()->Device()->SetJustReaded(true);
    TEditorNode* hall = b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")});
    EXPECT_TRUE(b.Form->trvObjectsDragOver(b.Panels(), b.Center(b.Objects(), hall)));
    b.Form->trvPanelsEndDrag(b.Objects(), b.Center(b.Objects(), hall).x(), b.Center(b.Objects(), hall).y());
    // D1 is shown by Door, D2 by Lobby: nothing else of the panel is installed.
    EXPECT_EQ(b.Children(b.Objects(), hall), QStringList{QStringLiteral("Door")});
}

TEST(EditorWindow, PanelsComeFromZdfFilesAndAFaultyFileIsReported) {
    TWindowBench b;
    // The ZDF gives the panel design port 7000.
    b.Zdf = WriteZdf(b.Folder, QStringLiteral("north.zdf"), 7000);
    b.Form->acPanelAddFromZDFExecute();
    // Adding from a ZDF asks no confirmation, unlike adding by hand.
    EXPECT_TRUE(b.Prompts.Asked.isEmpty()) << b.Prompts.Asked.join(u'\n').toStdString();
    ASSERT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 2);
    TDeviceItem* panel = b.Panel(1)->DeviceItem();
    EXPECT_EQ(panel->Name(), QStringLiteral("Panel Z"));
    EXPECT_EQ(panel->IpAddr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(panel->DevPort(), QStringLiteral("7000"));
    // The spy port and both descriptions come with the ZDF panel, and its lists are filled at
    // once, so it counts as read.
    EXPECT_EQ(panel->SpyPort(), QStringLiteral("502"));
    EXPECT_EQ(panel->SpyConfig(), QStringLiteral("tavo_spy.xml"));
    EXPECT_EQ(panel->DevConfig(), QStringLiteral("tavo_cfg.xml"));
    EXPECT_TRUE(b.Panel(1)->Device()->JustReaded());
    TEditorNode* zdfPanel = b.Panels()->Node(b.Panels()->topLevelItem(1));
    // The second entity of the new panel's sensor list is named D2 from the file.
    EXPECT_EQ(b.Children(b.Panels(), zdfPanel->child(1)).at(1), QStringLiteral("[002] D2"));

    // Read into the first panel: only its lists change.
    b.Select(b.Panels(), b.PanelNode());
    // Reading the ZDF into the selected first panel fills its lists, with Cellar as the fourth
    // ZONE entry, but leaves its name and port unchanged.
    b.Form->acReadDeviceStateFromZdfExecute();
    EXPECT_EQ(b.Panel(0)->DeviceItem()->Name(), QStringLiteral("Panel A"));
    EXPECT_EQ(b.Panel(0)->DeviceItem()->DevPort(), QStringLiteral("1"));
    EXPECT_TRUE(b.Panel(0)->Device()->JustReaded());
    EXPECT_EQ(b.Children(b.Panels(), b.PanelNode()->child(0)).at(3), QStringLiteral("[004] Cellar"));

    // Faulty files: reported with their name, nothing added, the scheme as it was.
    const QByteArray scheme = SchemeDocumentText(b.Main()->XmlCfg().root());
    // One file is cut off mid-element, and the other holds its network element only inside an
    // entity that is never expanded.
    const struct {
        const char* File;
        QByteArray Content;
    } faulty[] = {
        {"broken.zdf", "<PANELDATA><ELEMENT"},
        // An entity is never expanded: the network settings it holds are not found.
        {"entity.zdf", "<!DOCTYPE P [<!ENTITY n '<ELEMENT ID=\"TAVO_NETWORK\"><PROPERTIES>"
                       "<PROPERTY ID=\"Name\" VALUE=\"4100\"/><PROPERTY ID=\"HostIP\" VALUE=\"7F000001\"/>"
                       "<PROPERTY ID=\"Port\" VALUE=\"581B\"/></PROPERTIES></ELEMENT>'>]>"
                       "<PANELDATA>&n;</PANELDATA>"},
    };
    // Each faulty file adds no panel and shows one error prompt, titled Add Panel from ZDF file,
    // that names the file.
    for (const auto& f : faulty) {
        SCOPED_TRACE(f.File);
        b.Prompts.Asked.clear();
        b.Folder.WriteFile(QLatin1String(f.File), f.Content);
        b.Zdf = b.Folder.Path() + QLatin1String(f.File);
        b.Form->acPanelAddFromZDFExecute();
        EXPECT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 2);
        ASSERT_EQ(b.Prompts.Asked.size(), 1);
        EXPECT_TRUE(b.Prompts.Asked.at(0).startsWith(
            QStringLiteral("error|Add Panel from ZDF file|ZDF file \"") + QLatin1String(f.File) + u'"'))
            << b.Prompts.Asked.at(0).toStdString();
        EXPECT_EQ(SchemeDocumentText(b.Main()->XmlCfg().root()), scheme);
    }
    // Cancelled: nothing happens.
    b.Prompts.Asked.clear();
    // An empty path, as a cancelled dialog gives, does nothing and asks nothing.
    b.Zdf.clear();
    b.Form->acPanelAddFromZDFExecute();
    EXPECT_TRUE(b.Prompts.Asked.isEmpty());
}

TEST(EditorWindow, APanelWithoutADescriptionIsOneNodeThatReadsAsDisconnected) {
    QByteArray scheme = EditorScheme(1, BuildingZones);
    // With both descriptions missing, the panel node has no entity lists below it.
    scheme.replace("tavo_cfg.xml", "missing.xml").replace("tavo_spy.xml", "missing.xml");
    TWindowBench b(scheme);
    EXPECT_EQ(b.PanelNode()->childCount(), 0);
    b.Select(b.Panels(), b.PanelNode());
    // Without a description the read leaves the panel in ssDisconnect, and a panel dropped on Hall
    // adds nothing below it.
    b.Form->acReadDeviceStateFromPanelExecute();
    EXPECT_EQ(b.Panel()->DeviceItem()->State(), ssDisconnect);
    TEditorNode* hall = b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall")});
    b.Form->trvPanelsEndDrag(b.Objects(), b.Center(b.Objects(), hall).x(), b.Center(b.Objects(), hall).y());
    EXPECT_EQ(b.Children(b.Objects(), hall), QStringList{QStringLiteral("Door")});
}

TEST(EditorWindow, ActionsAndClosingWaitWhileThePanelsTreeIsRebuilt) {
    TWindowBench b;
    b.Select(b.Panels(), b.PanelNode());
    bool ran = false;
    QTimer::singleShot(0, b.Form.get(), [&] {
        ran = true;
        EXPECT_TRUE(b.Form->Busy());
        EXPECT_FALSE(b.Form->acPanelRemove->isEnabled());
        b.Form->acPanelRemoveExecute(); // refused: the tree is being rebuilt
        EXPECT_FALSE(b.Form->close());  // answered once the rebuild is done
    });
    b.Form->RebuildPanelTree();
    EXPECT_TRUE(ran);
    // The refused removal asked nothing and left the panel in place.
    EXPECT_EQ(b.Form->Links().DeviceItemLinks()->Count(), 1);
    EXPECT_TRUE(b.Prompts.Asked.isEmpty());
    // The close asked for during the rebuild is carried out afterwards, so the window disappears
    // and the model is freed.
    ASSERT_TRUE(WaitUntil([&] { return !b.Form->isVisible(); }, 30000)) << "the close asked for meanwhile";
    EXPECT_EQ(b.Main(), nullptr);
}

TEST(EditorWindow, AFailedZdfReadKeepsThePanelsTreeAndItsSelection) {
    TWindowBench b;
    TEditorNode* panel = b.PanelNode();
    TEditorNode* entity = b.Panels()->Node(panel->child(1)->child(0));
    b.Select(b.Panels(), panel);
    TDeviceItemLink* selected = b.Form->SelectedDevice();
    ASSERT_EQ(selected, b.Panel());
    // The zones are read, the second sensor's name is not hexadecimal.
    b.Zdf = WriteZdf(b.Folder, QStringLiteral("faulty.zdf"), 7000);
    QFile f(b.Zdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    f.close();
    // Non-hexadecimal characters are put into one value of the file. The read fails partway, after
    // the zones have already been stored.
    xml.replace("VALUE=\"44003200\"", "VALUE=\"4400ZZ00\"");
    ASSERT_TRUE(b.Folder.WriteFile(QStringLiteral("faulty.zdf"), xml));
    b.Form->acReadDeviceStateFromZdfExecute();
    // Exactly one error prompt is shown, titled Read Devices from ZDF file, and the panel does not
    // count as read.
    ASSERT_EQ(b.Prompts.Asked.size(), 1);
    EXPECT_TRUE(b.Prompts.Asked.at(0).startsWith(QStringLiteral("error|Read Devices from ZDF file|")))
        << b.Prompts.Asked.at(0).toStdString();
    EXPECT_FALSE(b.Panel()->Device()->JustReaded());
    // The same nodes, the same selection; the values stored until the fault show.
    ASSERT_EQ(b.PanelNode(), panel) << "the tree was rebuilt";
    EXPECT_EQ(b.Panels()->Node(panel->child(1)->child(0)), entity);
    EXPECT_EQ(b.Panels()->currentItem(), panel);
    EXPECT_EQ(b.Form->SelectedDevice(), selected);
    EXPECT_EQ(b.Children(b.Panels(), panel->child(0)).at(3), QStringLiteral("[004] Cellar"));
    EXPECT_EQ(b.Children(b.Panels(), panel->child(1)).at(0), QStringLiteral("[001] D1"));
}

TEST(EditorWindow, TheMapStaysPutWhileAnItemIsDraggedToIt) {
    // Hall has no map of its own: it and its Door show on the building's map.
    QByteArray zones = BuildingZones;
    // Giving Hall a place on the building puts Hall, and its Door, on the building's map.
    zones.replace("<zone name=\"Hall\">",
                  "<zone name=\"Hall\"><place left=\"60\" top=\"60\" right=\"90\" bottom=\"90\"/>");
    TWindowBench b(EditorScheme(1, zones));
    TMapImage* map = b.Form->MapFrame()->MapImage();
    // A 10 by 10 image size, a zoom and a move leave the map away from its default view. That view
    // is recorded before the drag.
    b.Main()->MainZone()->WriteImageSize(QPointF(10, 10));
    map->ZoomIn();
    map->MoveRight();
    const QRect before = map->BitmapRect();
    const double scale = map->Scale();
    // The drop point is a quarter of the way into the picture, and its grid coordinates give the
    // expected corner.
    const QPoint at = before.topLeft() + QPoint(before.width() / 4, before.height() / 4);
    const QPoint grid = map->MousePosToGrid(at.x(), at.y());

    b.Select(b.Objects(), b.Node(b.Objects(), {QStringLiteral("Building"), QStringLiteral("Hall"),
                                               QStringLiteral("Door")}));
    TServeItem* door = b.Form->SelectedItem();
    b.Form->trvObjectsStartDrag();
    // Starting the drag leaves the picture rectangle and the scale as they were.
    EXPECT_EQ(map->BitmapRect(), before) << "the drag start does not zoom to the hall";
    EXPECT_DOUBLE_EQ(map->Scale(), scale);
    EXPECT_TRUE(b.Form->drawRectOnMove_WhileDrag(at.x(), at.y()));
    b.Form->trvObjectsEndDrag(map, at.x(), at.y(), Qt::NoModifier);
    // The door is placed from the drop's grid point with a size of 10 by 10, and the building
    // keeps its 10 by 10 size.
    EXPECT_EQ(door->FRect, TItemPlacing::PlaceRect(grid, grid + QPoint(10, 10)))
        << "the door lands where the button was released";
    EXPECT_EQ(b.Main()->MainZone()->ImageSize(), QPointF(10, 10));
}

TEST(EditorWindow, AFirstStartOpensMaximisedAndASavedPlaceWins) {
    TWindowBench b;
    // The position file sits next to the program, with extension .pos. It must not exist yet, so
    // this start is a first start.
    const QString pos = ChangeFileExt(GetModulePath(), QStringLiteral(".pos"));
    ASSERT_FALSE(QFile::exists(pos));
    EXPECT_TRUE(b.Form->isMaximized());
    // Closed maximised: it opens so again; a normal place stored by hand is taken as it is.
    b.Open();
    EXPECT_TRUE(QFile::exists(pos));
    EXPECT_TRUE(b.Form->isMaximized());
    // The window is closed before the file is edited, so its own save cannot overwrite the
    // hand-written values.
    b.Form.reset();
    TIniFile saved(pos);
    saved.EraseSection(QStringLiteral("MainForm"));
    // A normal place of 700 by 500 is stored, and STATE 0 opens the window unmaximised at that
    // size.
    for (const auto& [key, value] :
         {std::pair{"XPOS", 10}, {"YPOS", 20}, {"WIDTH", 700}, {"HEIGTH", 500}, {"STATE", 0}})
        saved.WriteInteger(QStringLiteral("MainForm"), QLatin1String(key), value);
    ASSERT_TRUE(saved.UpdateFile());
    b.Open();
    EXPECT_FALSE(b.Form->isMaximized());
    EXPECT_EQ(b.Form->size(), QSize(700, 500));
}

// The editor's window has the window commands of every window on the right click of its frames
// (the group boxes "Panels" and "Objects" and their button strips, the status bar): the installer
// picks the interface language there, and the window takes it at once. The trees keep their own
// right click.
TEST(EditorWindow, ItsWindowCommandsAreOnTheRightClickOfItsFrames) {
    TWindowBench b;
    TEditorFolder& folder = b.Folder;
    // A Deutsch language folder with a UTF-16 file renames the Panels caption.
    QDir().mkpath(folder.File(QStringLiteral("language/Deutsch")));
    TIniFile lng(folder.File(QStringLiteral("language/Deutsch/TAVOCFG.lng")), TIniFile::Encoding::Utf16);
    lng.WriteString(QStringLiteral("MainForm"), QStringLiteral("Panels.Caption"),
                    QStringLiteral("Zentralen"));
    ASSERT_TRUE(lng.UpdateFile());
    // The window is reopened after the file exists, so the language list can offer it.
    b.Open();
    b.Form->showNormal();
    QCoreApplication::processEvents();
    // The expected right-click menu: a separator, then three commands, each with its id after "=".
    const QStringList commands{QStringLiteral("-"), QStringLiteral("Font Property=1025"),
                               QStringLiteral("Font Color=1026"), QStringLiteral("Interface Language=1027")};
    for (const char* name : {"Panels", "Objects", "pnPanelsControls", "StatusBar1"}) {
        SCOPED_TRACE(name);
        auto* at = b.Form->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(at, nullptr);
        QMenu* menu = RightClick(at, QPoint(2, 2));
        EXPECT_EQ(CommandLines(menu), commands);
        if (menu)
            menu->close();
    }
    // Over a tree's viewport this right-click opens no menu.
    EXPECT_EQ(RightClick(b.Panels()->viewport(), QPoint(5, 5)), nullptr);
    EXPECT_EQ(RightClick(b.Objects()->viewport(), QPoint(5, 5)), nullptr);

    QMenu* menu = RightClick(b.Form->findChild<QWidget*>(QStringLiteral("Panels")), QPoint(2, 2));
    ASSERT_NE(menu, nullptr);
    // The command with id 1027 opens the language menu as the active popup, holding only Deutsch.
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 1027)
            a->trigger();
    menu->close();
    auto* languages = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(languages, nullptr) << "the language menu";
    ASSERT_EQ(languages->actions().size(), 1);
    EXPECT_EQ(languages->actions().at(0)->text(), QStringLiteral("Deutsch"));
    languages->actions().at(0)->trigger();
    languages->close();
    // Choosing Deutsch stores it under PATHS/LANGUAGE in common.ini, and the Panels group box
    // takes the new caption at once.
    EXPECT_EQ(TIniFile(folder.File(QStringLiteral("common.ini")))
                  .ReadString(QStringLiteral("PATHS"), QStringLiteral("LANGUAGE"), QString()),
              QStringLiteral("Deutsch"));
    EXPECT_EQ(b.Form->findChild<QGroupBox*>(QStringLiteral("Panels"))->title(), QStringLiteral("Zentralen"));
}

// A window closed on a larger screen comes back whole on a smaller one, and maximised when it was.
TEST(EditorWindow, ASavedPlaceLargerThanTheScreenComesBackOnTheScreen) {
    TWindowBench b;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The saved width of 1800 must be wider than the screen for the check to mean anything.
    ASSERT_LT(area.width(), 1800);
    b.Form.reset();
    // State 0 brings the saved place back unmaximised and wholly on the screen.
    WriteSavedPlace(QStringLiteral("MainForm"), QRect(100, 80, 1800, 1000), 0);
    b.Open();
    QCoreApplication::processEvents();
    QString where;
    EXPECT_FALSE(b.Form->isMaximized());
    EXPECT_TRUE(WholeOnTheScreen(b.Form.get(), &where)) << where.toStdString();
    b.Form.reset();
    // State 2 opens the window maximised, with a normal geometry that still lies within the
    // available area.
    WriteSavedPlace(QStringLiteral("MainForm"), QRect(100, 80, 1800, 1000), 2);
    b.Open();
    EXPECT_TRUE(b.Form->isMaximized());
    EXPECT_TRUE(area.contains(b.Form->normalGeometry()));
}

// With a larger common font, a panel's or a zone's name too long for its tree is cut with "…"
// and whole in its tip; a name that fits has no tip.
TEST(EditorWindow, AtALargerFontALongNameIsCutVisiblyAndWholeInItsTip) {
    const QString panel = QStringLiteral("Panel of the east wing, second floor");
    const QString zone = QStringLiteral("Hall of the east wing, second floor, rooms 201 to 240");
    QByteArray scheme = EditorScheme(1, "<zones><zone name=\"" + zone.toUtf8() + "\"/></zones>");
    scheme.replace("name=\"Panel A\"", "name=\"" + panel.toUtf8() + "\"");
    TWindowBench b(scheme);
    // A 14-point common font in common.ini makes both long names too wide. The window is reopened
    // to take the font.
    TIniFile common(b.Folder.File(QStringLiteral("common.ini")));
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("NAME"), QStringLiteral("DejaVu Sans"));
    common.WriteInteger(QStringLiteral("FONT"), QStringLiteral("SIZE"), 14);
    ASSERT_TRUE(common.UpdateFile());
    b.Open();
    b.Form->showNormal();
    QCoreApplication::processEvents();
    b.Objects()->expandAll();
    for (const auto& [tree, name] : {std::pair{b.Panels(), panel}, std::pair{b.Objects(), zone}}) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* node = nullptr;
        // The node is found by its full text, the text stored on the item, while the painted text
        // is cut.
        for (QTreeWidgetItemIterator it(tree); *it && !node; ++it)
            if ((*it)->text(0) == name)
                node = *it;
        ASSERT_NE(node, nullptr);
        const QRect at = tree->visualItemRect(node);
        ASSERT_TRUE(at.isValid());
        QStringList painted;
        for (const TPaintedText& t : PaintedTexts(tree->viewport()))
            painted << t.Text;
        // The full name never appears among the painted texts, so it was cut.
        EXPECT_FALSE(painted.contains(name)) << "longer than the tree is wide";
        // Nothing past the tree's side (a node below its bottom edge is scrolled to).
        EXPECT_EQ(TextsOutside(tree->viewport(), QRect(0, -10000, tree->viewport()->width(), 20000)),
                  QStringList());
        // The tip over the node gives the whole name, while Building, which fits, has no tip.
        EXPECT_EQ(ToolTipAt(tree->viewport(), at.center()), name);
    }
    QTreeWidgetItem* building = b.Objects()->topLevelItem(0);
    EXPECT_EQ(ToolTipAt(b.Objects()->viewport(), b.Objects()->visualItemRect(building).center()), QString());
}

TEST(EditorProgram, TheSystemEndingTheProgramClosesItsWindowAsTheInstallerWould) {
    TEditorFolder folder;
    folder.WriteScheme(EditorScheme(1, BuildingZones));
    const QByteArray scheme = folder.Scheme();
    const TProgramWorld world(folder.Path());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(TTerminationSignals::SignalName(signal).toStdString());
        // The ini, position and error files are removed before each signal, so every run starts
        // without them.
        QFile::remove(folder.File(QStringLiteral("TAVOCFG.ini")));
        QFile::remove(folder.File(QStringLiteral("TAVOCFG.pos")));
        QFile::remove(folder.File(QStringLiteral("TAVOCFG.err")));
        // EndBySignal returns an empty string when the program ran and ended by the signal. Any
        // other text is the failure.
        ASSERT_EQ(world.EndBySignal(QStringLiteral(TAVOCFG_PROGRAM), QStringLiteral("TAVOCFG.ini"), signal),
                  QString());
        // The ending program writes its window's place and logs the signal, and the scheme keeps
        // its bytes.
        EXPECT_TRUE(folder.ReadFile(QStringLiteral("TAVOCFG.pos")).contains("[MainForm]"))
            << "the window's place is saved as it closes";
        EXPECT_TRUE(folder.ErrorLog().contains(TTerminationSignals::SignalName(signal) +
                                               QStringLiteral(" received: the program closes")))
            << folder.ErrorLog().toStdString();
        EXPECT_EQ(folder.Scheme(), scheme);
    }
}

// The editor on a disk with no room at all (no file it writes can take a byte) starts and runs:
// a full disk is no reason to refuse. What it cannot save is said once, on its standard error
// since its error log cannot take it either, and only when there is something to save: an ini
// file that holds its keys is not written at all. Its window ran: its place could not be saved as
// it closed, and that is said too.
TEST(EditorProgram, StartsAndRunsOnAFullDisk) {
    TEditorFolder folder;
    folder.WriteScheme(EditorScheme(1, BuildingZones));
    const QByteArray scheme = folder.Scheme();
    const TProgramWorld world(folder.Path());
    const QString ini = folder.File(QStringLiteral("TAVOCFG.ini"));
    // The test runs twice, first with no ini file and then with one already holding its keys.
    for (const bool iniThere : {false, true}) {
        SCOPED_TRACE(iniThere ? "its ini file holds its keys" : "no ini file yet");
        QFile::remove(ini);
        if (iniThere) {
            ASSERT_TRUE(folder.WriteFile(QStringLiteral("TAVOCFG.ini"),
                                         "[LOGGING]\r\nLOGLEVEL=0\r\n[SYSTEM]\r\nTRANSLATE_MODE=0\r\n"));
        }
        const TProgramWorld::TFullDiskRun run =
            world.RunOnAFullDisk(QStringLiteral(TAVOCFG_PROGRAM), "Single-instance guard");
        EXPECT_TRUE(run.Ready) << run.Errors.toStdString();
        ASSERT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        // The ini message appears once when the file had to be written and never when it already
        // held its keys.
        EXPECT_EQ(run.Errors.count(QStringLiteral("not saved to ") + ini), iniThere ? 0 : 1)
            << run.Errors.toStdString();
        EXPECT_TRUE(run.Errors.contains(QLatin1String("SIGTERM received: the program closes")))
            << run.Errors.toStdString();
        // The position message appears exactly once on standard error, because the error log could
        // not take it.
        EXPECT_EQ(run.Errors.count(QStringLiteral("Window position not saved to ") +
                                   folder.File(QStringLiteral("TAVOCFG.pos"))),
                  1)
            << run.Errors.toStdString();
        EXPECT_EQ(folder.Scheme(), scheme);
        // The ini file exists afterwards only when it was written beforehand.
        EXPECT_EQ(QFileInfo::exists(ini), iniThere);
    }
}
