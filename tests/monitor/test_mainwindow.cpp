// The main window on the fixture site: trees, the grid, hovering and double clicks, selection,
// polling, action enabling, the command and parameter menus, and closing.

#include "TCommandMenus.h"
#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TEditUserFrm.h"
#include "TElidedLabel.h"
#include "TEventGrid.h"
#include "TIniFile.h"
#include "TMBEntity.h"
#include "TMBRWClass.h"
#include "TMBTypeClass.h"
#include "TMainComponent.h"
#include "TMapImage.h"
#include "TMonitorColours.h"
#include "TNotifyPanel.h"
#include "TPanelSimulator.h"
#include "TPollingTimer.h"
#include "TQtDisplayBackend.h"
#include "TServItemLink.h"
#include "TServItemLinks.h"
#include "TSiteTrees.h"
#include "TTreeLooks.h"
#include "TUsers_form.h"
#include "TZoneItem.h"
#include "TestPainted.h"
#include "TestWindowLook.h"
#include "TmapFrame.h"
#include "WorkstationFixture.h"
#include "uUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TServItemLink* LinkOf(TServeItem* Item) {
    return dynamic_cast<TServItemLink*>(Item->ServItemLink());
}

QStringList Captions(QTreeWidgetItem* Parent) {
    QStringList names;
    for (int i = 0; i < Parent->childCount(); ++i)
        names << Parent->child(i)->text(0);
    return names;
}

// The fixture scheme with a sensor directly in the building, written before the building's zones.
QByteArray SchemeWithBuildingSensor(const QString& SpyPort) {
    QFile f(SiteLinksData(QStringLiteral("mapobjects.xml")));
    f.open(QIODevice::ReadOnly);
    QByteArray xml = f.readAll();
    xml.replace("@SPYPORT@", SpyPort.toUtf8());
    xml.replace("@DEVPORT@", "1");
    xml.replace(
        "<zone name=\"Building\" image=\"map.png\">",
        "<zone name=\"Building\" image=\"map.png\"><sensors><sensor name=\"Detector 4\" type=\"SENSOR\" "
        "path=\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}:LOOP1.SENSOR:3\"><place left=\"70\" top=\"75\" "
        "right=\"80\" bottom=\"87\"/></sensor></sensors>");
    return xml;
}

// The actions of the last popup, by caption: "caption:E/-:V/-".
QStringList MenuLines(QMenu* Menu) {
    QStringList lines;
    for (QAction* a : Menu->actions())
        lines << a->text() + u':' + (a->isEnabled() ? u'E' : u'-') + (a->isVisible() ? u'V' : u'-');
    return lines;
}

QAction* MenuAction(QMenu* Menu, const QString& Caption) {
    for (QAction* a : Menu->actions())
        if (a->text() == Caption)
            return a;
    return nullptr;
}

class MainWindow : public ::testing::Test {
protected:
    void Open(bool Engineering = false, int Uid = 0, bool RealProbe = false) {
        Store = Bench.OpenStore(Uid);
        Window = Bench.MakeWindow(*Store, Engineering, RealProbe);
        Main = Window->Links()->MainComponent();
        ASSERT_NE(Main, nullptr);
        Window->Menus()->Popup = [this](QMenu* M) {
            ++Popups;
            LastMenu = M;
        };
    }
    TZoneItem* Hall() const { return Main->MainZone()->Zones().at(0); }
    TServeItem* Detector(int I) const { return Hall()->Sensors().at(I); }
    TDeviceItemLink* PanelLink() const { return Window->Links()->DeviceItemLinks()->GetItem(0); }

    TWorkstationBench Bench;
    std::unique_ptr<Tdm> Store;
    std::unique_ptr<TMainFrm> Window;
    TMainComponent* Main = nullptr;
    int Popups = 0;
    QMenu* LastMenu = nullptr;
};

} // namespace

TEST_F(MainWindow, GridShowsTheCurrentRunWithItsColumns) {
    Open();
    TEventGrid* grid = Window->dbgLogData();
    QAbstractItemModel* model = grid->model();
    QStringList titles, fields;
    for (int c = 0; c < model->columnCount(); ++c) {
        titles << model->headerData(c, Qt::Horizontal).toString();
        fields << model->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
        if (!grid->isColumnHidden(c)) {
            EXPECT_EQ(grid->columnWidth(c), 150) << c;
        }
    }
    // The language is applied when the window is created: without a language file the titles are
    // the field names.
    EXPECT_EQ(titles, fields);
    EXPECT_EQ(fields, (QStringList{"ITEMTYPE", "EVENT_TIME", "CONFIRM_TIME", "DEVICE", "ZONE", "ITEM",
                                   "ITEMKEY", "STATE", "USER_NAME"}));
    EXPECT_TRUE(grid->isColumnHidden(6));
    // The run so far, newest first: STARTUP, then the login (confirmed by the operator).
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    ASSERT_GE(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 7).data().toString(), QStringLiteral("STARTUP"));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("APPLICATION"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("AUTHORIZATION"));
    EXPECT_EQ(model->index(1, 8).data().toString(), QStringLiteral("admin"));
    EXPECT_TRUE(
        QDateTime::fromString(model->index(0, 1).data().toString(), QStringLiteral("yyyy.MM.dd HH:mm:ss"))
            .isValid());
    EXPECT_EQ(model->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    // A recorded event appears at the top.
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                       QStringLiteral("ALARM"), true);
    Window->ValueEvents()->Flush();
    model->fetchMore(QModelIndex());
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("Detector 2"));
    EXPECT_EQ(grid->GridModel()->Field(0, QStringLiteral("STATETYPE")), QStringLiteral("ALARM"));
}

TEST_F(MainWindow, TreesAreFilledSubZonesFirstAndSubSensorsInEngineeringMode) {
    Bench.Site.WriteSchemeText(SchemeWithBuildingSensor(QStringLiteral("1")));
    for (bool engineering : {false, true}) {
        SCOPED_TRACE(engineering);
        Window.reset();
        Store.reset();
        Open(engineering);
        TObjectsTree* tree = Window->trvObjects();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* building = tree->topLevelItem(0);
        EXPECT_EQ(building->text(0), QStringLiteral("Building"));
        EXPECT_EQ(Captions(building), (QStringList{"Hall", "Store", "Detector 4"}));
        EXPECT_EQ(Captions(building->child(0)), (QStringList{"Detector 1", "Detector 2"}));
        // Detector 1 (SMOKE) has the dust level as a sub-sensor.
        EXPECT_EQ(building->child(0)->child(0)->childCount(), engineering ? 1 : 0);
        // The nodes are registered with the links; the panels tree has the panel.
        EXPECT_GE(LinkOf(Detector(1))->TreeNodeCount(), 1);
        EXPECT_GE(LinkOf(Detector(1))->DisplayItemCount(), 1);
        ASSERT_EQ(Window->trvDevices()->topLevelItemCount(), 1);
        EXPECT_EQ(Window->trvDevices()->topLevelItem(0)->text(0), QStringLiteral("Panel A"));
        EXPECT_EQ(TDevicesTree::NodeLink(Window->trvDevices()->topLevelItem(0)), PanelLink());
        EXPECT_EQ(Window->SelectedItem(), Main->MainZone());
    }
}

TEST_F(MainWindow, NodesAreDrawnByStateAndFollowNames) {
    Open();
    TObjectNode* node = Window->trvObjects()->FindNode(Detector(1));
    ASSERT_NE(node, nullptr);
    auto look = [](QTreeWidgetItem* N) {
        return TNodeLook{N->data(0, Qt::ForegroundRole).value<QColor>(),
                         static_cast<TStateNode*>(N)->Image()};
    };
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fault"),
                       QStringLiteral("ERROR"), false);
    EXPECT_EQ(look(node), (TNodeLook{MonitorColour::Maroon(), siError}));
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                       QStringLiteral("ALARM"), true);
    EXPECT_EQ(look(node), (TNodeLook{MonitorColour::Red(), siAlarm}));
    // A disconnected item keeps its picture.
    Detector(1)->Disconnected();
    EXPECT_EQ(look(node), (TNodeLook{MonitorColour::Black(), siAlarm}));
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("NAME"), QStringLiteral("Kitchen"),
                       QStringLiteral("DISPLAY"), false);
    EXPECT_EQ(node->text(0), QStringLiteral("Kitchen"));

    QTreeWidgetItem* panel = Window->trvDevices()->topLevelItem(0);
    PanelLink()->DeviceItem()->setState(ssError);
    EXPECT_EQ(look(panel), (TNodeLook{MonitorColour::Yellow(), siError}));
    PanelLink()->DeviceItem()->setState(ssDisconnect);
    EXPECT_EQ(look(panel), (TNodeLook{MonitorColour::Black(), siNeutral}));
    // The rendered tree shows the node on its pen colour when it is selected.
    Window->trvObjects()->setCurrentItem(node);
    Window->trvObjects()->resize(300, 300);
    node->parent()->setExpanded(true);
    const QImage shot = Window->trvObjects()->viewport()->grab().toImage();
    const QRect r = Window->trvObjects()->visualItemRect(node);
    EXPECT_EQ(QColor(shot.pixel(r.right() - 2, r.center().y())), MonitorColour::Black());
}

TEST_F(MainWindow, HoverLabelNamesTheItemUnderTheMouse) {
    Open();
    TObjectsTree* tree = Window->trvObjects();
    tree->resize(300, 300);
    tree->expandAll();
    QTreeWidgetItem* building = tree->topLevelItem(0);
    TObjectNode* node = tree->FindNode(Detector(1));
    tree->HoverAt(tree->visualItemRect(node).center());
    EXPECT_EQ(Window->lb1()->text(), QStringLiteral("Panel A:LOOP1.SENSOR:2"));
    // The main zone has no key and no panel.
    tree->HoverAt(tree->visualItemRect(building).center());
    EXPECT_EQ(Window->lb1()->text(), QString());
    // A key without ":" (the panel's key alone): the panel's name, ":" and the whole key; a key
    // that names no panel shows without a panel name.
    Detector(1)->setItemKey(PanelKey);
    tree->HoverAt(tree->visualItemRect(node).center());
    EXPECT_EQ(Window->lb1()->text(), QStringLiteral("Panel A:") + PanelKey);
    Detector(1)->setItemKey(QStringLiteral("plain"));
    tree->HoverAt(tree->visualItemRect(node).center());
    EXPECT_EQ(Window->lb1()->text(), QStringLiteral("plain"));
    Detector(1)->setItemKey(PanelKey + QStringLiteral(":LOOP1.SENSOR:x"));
    tree->HoverAt(tree->visualItemRect(node).center());
    EXPECT_EQ(Window->lb1()->text(), QStringLiteral("Panel A:LOOP1.SENSOR:x"));
    // Empty space leaves the label; leaving the tree empties it.
    tree->HoverAt(QPoint(5, 290));
    EXPECT_EQ(Window->lb1()->text(), QStringLiteral("Panel A:LOOP1.SENSOR:x"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree->viewport(), &leave);
    EXPECT_EQ(Window->lb1()->text(), QString());
}

TEST_F(MainWindow, SelectionDoubleClicksAndTheGridsDoubleClick) {
    Open();
    Window->resize(1000, 700);
    Window->show();
    TObjectsTree* tree = Window->trvObjects();
    tree->expandAll();
    TObjectNode* node = tree->FindNode(Detector(1));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    EXPECT_EQ(Window->SelectedItem(), Detector(1));
    // A click on empty space leaves nothing selected.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, tree->viewport()->height() - 3));
    EXPECT_EQ(Window->SelectedItem(), nullptr);
    EXPECT_EQ(tree->currentItem(), nullptr);

    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    EXPECT_TRUE(Detector(1)->BlinkActive());

    TDevicesTree* panels = Window->trvDevices();
    QTest::mouseClick(panels->viewport(), Qt::RightButton, {},
                      panels->visualItemRect(panels->topLevelItem(0)).center());
    EXPECT_EQ(Window->SelectedDevice(), PanelLink());
    // The panel is not connected: its menu is offered all the same (a command then says why it
    // did not go out).
    EXPECT_EQ(Popups, 1);

    // Rows without an item link (STARTUP, login, connection) do nothing; an item's row shows it.
    Window->ShowEventItem(QString());
    Window->ShowEventItem(QStringLiteral("no such key"));
    for (TServeItem* s : Hall()->Sensors())
        s->BlinkTimer();
    Window->ShowEventItem(Detector(0)->ItemKey());
    EXPECT_TRUE(Detector(0)->BlinkActive());
    EXPECT_EQ(tree->currentItem(), tree->FindNode(Detector(0)));
}

TEST_F(MainWindow, PollingStartsWhenShownOrByHandInEngineeringMode) {
    Open();
    EXPECT_FALSE(Window->Polling()->Enabled());
    Window->show();
    EXPECT_TRUE(Window->Polling()->Enabled());
    EXPECT_EQ(Window->Polling()->Interval(), TPollingTimer::FirstIntervalMs);
    EXPECT_FALSE(Window->sbtn1()->isVisible());
    Window->Polling()->Tick();
    EXPECT_EQ(Window->Polling()->Interval(), TPollingTimer::IntervalMs);
    EXPECT_TRUE(Window->Polling()->Enabled());
    EXPECT_EQ(Window->sbtn1()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(Window->sbtn1()->isEnabled());
    PanelLink()->WaitReadThread();

    Window.reset();
    Store.reset();
    Open(true);
    Window->show();
    EXPECT_FALSE(Window->Polling()->Enabled());
    EXPECT_TRUE(Window->sbtn1()->isVisible());
    QTest::mouseClick(Window->sbtn1(), Qt::LeftButton);
    EXPECT_TRUE(Window->Polling()->Enabled());
    EXPECT_EQ(Window->Polling()->Interval(), TPollingTimer::FirstIntervalMs);
}

TEST_F(MainWindow, ActionsByOperatorSoundAndWiredWindows) {
    const int uid = Bench.Store.AddUser(QStringLiteral("ops"), QStringLiteral("pw"));
    Open(false, uid);
    Window->UpdateActions();
    EXPECT_FALSE(Window->acHistory->isEnabled());
    EXPECT_FALSE(Window->acUsers->isEnabled());
    EXPECT_FALSE(Window->acPolutionCheck->isEnabled()); // no values window wired in
    EXPECT_TRUE(Window->acChangeUser->isEnabled());
    EXPECT_TRUE(Window->acLang->isEnabled());
    EXPECT_TRUE(Window->acSendMails->isEnabled());
    EXPECT_FALSE(Window->acMute->isEnabled());
    EXPECT_EQ(Window->lbOperatorName()->text(), QString());
    Window->SetOperatorName(QStringLiteral("ops"));
    EXPECT_EQ(Window->lbOperatorName()->text(), QStringLiteral("ops"));

    // The alarm sound repeats: mute is enabled and stops it.
    Main->PlayStateSound(ssAlarm);
    Window->UpdateActions();
    EXPECT_TRUE(Window->acMute->isEnabled());
    const int stops = Bench.Sounds->Stops;
    Window->acMute->trigger();
    EXPECT_EQ(Bench.Sounds->Stops, stops + 1);
    Window->UpdateActions();
    EXPECT_FALSE(Window->acMute->isEnabled());

    // The change of operator (administrator) updates the label and the enabling.
    Bench.Store.Ui->Logins.push_back(Bench.Store.AdminId);
    Window->acChangeUser->trigger();
    EXPECT_EQ(Window->lbOperatorName()->text(), QStringLiteral("admin"));
    EXPECT_TRUE(Window->acUsers->isEnabled());
    EXPECT_FALSE(Window->acHistory->isEnabled()); // not wired in

    Window.reset();
    Store.reset();
    Store = Bench.OpenStore();
    TMainFrmOptions options = Bench.Options();
    QStringList opened;
    options.ShowHistory = [&opened] { opened << QStringLiteral("history"); };
    options.ShowValues = [&opened](const QString& Tag) { opened << Tag; };
    Window = std::make_unique<TMainFrm>(*Store, options);
    Window->UpdateActions();
    EXPECT_TRUE(Window->acHistory->isEnabled());
    EXPECT_TRUE(Window->acPolutionCheck->isEnabled());
    Window->acHistory->trigger();
    Window->acPolutionCheck->trigger();
    EXPECT_EQ(opened, (QStringList{"history", "POLLUTION"}));
}

TEST_F(MainWindow, ItemMenusFollowRightsAndVisibilityAndActOnTheirOwnItem) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    Bench.Site.WriteScheme(QString::number(sim->Port()));
    const int uid = Bench.Store.AddUser(QStringLiteral("ops"), QStringLiteral("pw"));
    Open(false, uid, true);
    ASSERT_TRUE(
        WaitUntil([&] { return PanelLink()->Transport()->InternalConnectionState() == csConnected; }));

    // Not an administrator: TEST greyed; RESET hidden while the detector is not in fire (a
    // hidden action also reads as disabled).
    ASSERT_TRUE(Window->Menus()->ShowItemMenu(Detector(1)));
    EXPECT_EQ(MenuLines(LastMenu), (QStringList{"DISABLE:EV", "RESET:--", "TEST:-V"}));
    // The menu was built for Detector 2; the selection moves to Detector 1 before the click.
    QAction* disable = MenuAction(LastMenu, QStringLiteral("DISABLE"));
    Window->trvObjects()->setCurrentItem(Window->trvObjects()->FindNode(Detector(0)));
    ASSERT_EQ(Window->SelectedItem(), Detector(0));
    disable->trigger();
    ASSERT_TRUE(sim->WaitFor([&] { return !sim->Writes().isEmpty(); }, 5000));
    // DISABLE of LOOP1.SENSOR:1: 0600, then 1 + 2 x 16 in four digits.
    EXPECT_TRUE(sim->Writes().last().toHex().toUpper().contains("06000021"))
        << sim->Writes().last().toHex().toStdString();
    EXPECT_EQ(Bench.Store.Column(
                  QStringLiteral("select DEVICE||'|'||ZONEID||'|'||ZONE||'|'||LOOPID||'|'||ITEMTYPE||'|'||"
                                 "ITEMID||'|'||ITEM||'|'||ITEMKEY||'|'||STATETYPE||'|'||STATE from EVENTS "
                                 "where ITEMTYPE = 'COMMAND'")),
              (QStringList{QStringLiteral("Panel A|1|Hall|0|COMMAND|2|Detector 2|") + PanelKey +
                           QStringLiteral(":LOOP1.SENSOR:1|COMMAND|DISABLE")}));

    // In fire, RESET shows; a zone's command names the zone.
    LinkOf(Detector(1))
        ->DevEntityItem()
        ->MBEntity()
        ->GetParam(QStringLiteral("STATE"))
        ->SetValue(QStringLiteral("Fire"));
    ASSERT_TRUE(Window->Menus()->ShowItemMenu(Detector(1)));
    EXPECT_EQ(MenuLines(LastMenu), (QStringList{"DISABLE:EV", "RESET:EV", "TEST:-V"}));
    ASSERT_TRUE(Window->Menus()->ShowItemMenu(Hall()));
    MenuAction(LastMenu, QStringLiteral("ISOLATE"))->trigger();
    EXPECT_EQ(Bench.Store.Column(
                  QStringLiteral("select ZONEID||'|'||ZONE||'|'||ITEMID||'|'||ITEM from EVENTS where "
                                 "STATE = 'ISOLATE'")),
              (QStringList{"1|Hall|-1|"}));
    // The main zone has no entity: no menu.
    EXPECT_FALSE(Window->Menus()->ShowItemMenu(Main->MainZone()));

    // A write that fails records nothing.
    const int commands =
        Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'COMMAND'")).toInt();
    sim->SetFault(TPanelSimFault::Refuse);
    EXPECT_FALSE(Window->Menus()->ItemCommandClick(Detector(1), 0));
    EXPECT_EQ(
        Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'COMMAND'")).toInt(),
        commands);
    sim->SetFault(TPanelSimFault::None);

    // The panel menu: RESET for administrators only.
    TDevicesTree* panels = Window->trvDevices();
    Window->resize(1000, 700);
    Window->show();
    Popups = 0;
    QTest::mouseClick(panels->viewport(), Qt::RightButton, {},
                      panels->visualItemRect(panels->topLevelItem(0)).center());
    ASSERT_EQ(Popups, 1);
    EXPECT_EQ(MenuLines(LastMenu), (QStringList{"RESET:-V", "SILENCE:EV"}));
    MenuAction(LastMenu, QStringLiteral("SILENCE"))->trigger();
    EXPECT_EQ(Bench.Store.Column(
                  QStringLiteral("select DEVICE||'|'||ZONEID||'|'||ZONE||'|'||ITEMID||'|'||ITEMKEY||'|'||"
                                 "STATETYPE||'|'||STATE from EVENTS where STATE = 'SILENCE'")),
              (QStringList{"Panel A|0||0||COMMAND|SILENCE"}));
    Window.reset();
    sim->Stop();
}

TEST_F(MainWindow, ACommandToAnOfflinePanelIsToldAndLoggedAndNotRecorded) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    Bench.Site.WriteScheme(QString::number(sim->Port()));
    Open(false, 0, true);
    Window->resize(1000, 700);
    Window->show();
    auto online = [&] {
        return PanelLink()->Transport()->IsOnline() == csConnected &&
               PanelLink()->Transport()->InternalConnectionState() == csConnected;
    };
    ASSERT_TRUE(WaitUntil(online));
    auto commandEvents = [&] {
        return Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'COMMAND'"))
            .toInt();
    };
    TObjectsTree* tree = Window->trvObjects();
    tree->expandAll();
    TDevicesTree* panels = Window->trvDevices();
    // A right click on Detector 2 and on the panel, then the command of that caption.
    auto itemCommand = [&](const QString& Caption) {
        Popups = 0;
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                          tree->visualItemRect(tree->FindNode(Detector(1))).center());
        ASSERT_EQ(Popups, 1);
        EXPECT_EQ(MenuLines(LastMenu), (QStringList{"DISABLE:EV", "RESET:--", "TEST:EV"}));
        MenuAction(LastMenu, Caption)->trigger();
    };
    auto panelCommand = [&](const QString& Caption) {
        Popups = 0;
        QTest::mouseClick(panels->viewport(), Qt::RightButton, {},
                          panels->visualItemRect(panels->topLevelItem(0)).center());
        ASSERT_EQ(Popups, 1);
        EXPECT_EQ(MenuLines(LastMenu), (QStringList{"RESET:EV", "SILENCE:EV"}));
        MenuAction(LastMenu, Caption)->trigger();
    };

    // The panel goes OFFLINE: both menus are still offered, as they are while it is online, and
    // a command chosen from either says why it did not go out.
    sim->SetFault(TPanelSimFault::Refuse);
    ASSERT_TRUE(WaitUntil([&] { return PanelLink()->DeviceItem()->State() == ssDisconnect; }));
    const int before = commandEvents();
    itemCommand(QStringLiteral("TEST"));
    panelCommand(QStringLiteral("SILENCE"));
    EXPECT_EQ(
        Bench.ShownErrors,
        (QStringList{"The command TEST for Detector 2 was not sent to panel Panel A: the panel is offline.",
                     "The command SILENCE was not sent to panel Panel A: the panel is offline."}));
    const QString log = Bench.ErrorLog();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Command \"TEST\" for \"Detector 2\" (") + PanelKey +
                     QStringLiteral(":LOOP1.SENSOR:1) not sent to panel \"Panel A\": the panel is offline")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Command \"SILENCE\" not sent to panel \"Panel A\": the panel is offline")))
        << log.toStdString();
    EXPECT_EQ(commandEvents(), before);
    EXPECT_TRUE(sim->Writes().isEmpty());

    // Online again: commands go out and are recorded as before, and nothing more is told.
    sim->SetFault(TPanelSimFault::None);
    ASSERT_TRUE(WaitUntil(online));
    EXPECT_NE(PanelLink()->DeviceItem()->State(), ssDisconnect);
    Bench.ShownErrors.clear();
    itemCommand(QStringLiteral("TEST"));
    panelCommand(QStringLiteral("SILENCE"));
    ASSERT_TRUE(sim->WaitFor([&] { return sim->Writes().size() == 2; }, 5000));
    EXPECT_TRUE(Bench.ShownErrors.isEmpty()) << Bench.ShownErrors.join(u'\n').toStdString();
    EXPECT_EQ(Bench.Store.Column(QStringLiteral(
                  "select DEVICE||'|'||ITEM||'|'||STATE from EVENTS where ITEMTYPE = 'COMMAND' order by ID")),
              (QStringList{"Panel A|Detector 2|TEST", "Panel A||SILENCE"}));
    Window.reset();
    sim->Stop();
}

TEST_F(MainWindow, ACommandThatCannotReachTheListeningPanelSaysWhy) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    Bench.Site.WriteScheme(QString::number(sim->Port()));
    Store = Bench.OpenStore();
    // The probe finds the panel, so every command is tried: the reasons are the write's own.
    Bench.Probe = std::make_shared<TScriptedProbe>(QList<bool>{true});
    TMainFrmOptions options = Bench.Options();
    options.Links.Profile.Transport.WriteLockWaitMs = 100;
    options.Links.Profile.Transport.RtuFirstByteWaitMs = 20000; // a held read keeps the lock
    Window = std::make_unique<TMainFrm>(*Store, options);
    Main = Window->Links()->MainComponent();
    ASSERT_NE(Main, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return PanelLink()->Transport()->InternalConnectionState() == csConnected; }));
    auto commandEvents = [&] {
        return Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'COMMAND'"))
            .toInt();
    };
    const int before = commandEvents();

    // Nothing listens: the connect fails.
    sim->SetFault(TPanelSimFault::Refuse);
    EXPECT_FALSE(Window->Menus()->ItemCommandClick(Detector(1), 0));
    sim->SetFault(TPanelSimFault::None);
    // A read pass holds the panel's connection beyond the write's wait for it.
    sim->HoldAnswers(true);
    Window->Polling()->Tick();
    ASSERT_TRUE(sim->WaitFor([&] { return sim->HeldReads() == 1; }, 5000));
    EXPECT_FALSE(Window->Menus()->DeviceCommandClick(PanelLink(), 1));
    sim->HoldAnswers(false);
    ASSERT_TRUE(WaitUntil([&] { return !PanelLink()->ReadThreadRunning(); }));

    EXPECT_EQ(Bench.ShownErrors,
              (QStringList{
                  "The command DISABLE for Detector 2 was not sent to panel Panel A: the connection to "
                  "the panel failed.",
                  "The command SILENCE was not sent to panel Panel A: the panel's connection stayed busy."}));
    const QString log = Bench.ErrorLog();
    EXPECT_TRUE(
        log.contains(QStringLiteral("not sent to panel \"Panel A\": the connection to the panel failed")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Command \"SILENCE\" not sent to panel \"Panel A\": the panel's "
                                            "connection stayed busy")))
        << log.toStdString();
    EXPECT_EQ(commandEvents(), before);
    EXPECT_TRUE(sim->Writes().isEmpty());
    Window.reset();
    sim->Stop();
}

TEST_F(MainWindow, ParameterMenuInEngineeringMode) {
    Open(true);
    Window->resize(1000, 700);
    Window->show();
    TObjectsTree* tree = Window->trvObjects();
    tree->expandAll();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      tree->visualItemRect(tree->FindNode(Detector(1))).center());
    ASSERT_EQ(Popups, 1);
    QStringList names;
    for (QAction* a : LastMenu->actions())
        names << a->text();
    EXPECT_EQ(names, (QStringList{"TYPE", "STATE", "ZONE"}));
    QMenu* state = MenuAction(LastMenu, QStringLiteral("STATE"))->menu();
    ASSERT_NE(state, nullptr);
    MenuAction(state, QStringLiteral("Fire"))->trigger();
    EXPECT_EQ(Detector(1)->ItemState(), ssAlarm);

    // A value parameter asks for its value.
    QStringList asked;
    Window->Menus()->AskValue = [&asked](const QString& Caption, QString& Value) {
        asked << Caption;
        Value = QStringLiteral("7");
        return true;
    };
    MenuAction(LastMenu, QStringLiteral("ZONE"))->trigger();
    EXPECT_EQ(asked, (QStringList{"ZONE"}));
    EXPECT_EQ(LinkOf(Detector(1))->DevEntityItem()->MBEntity()->GetParam(QStringLiteral("ZONE"))->GetValue(),
              QStringLiteral("7"));

    // An item without an entity gets an empty menu, shown all the same.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_EQ(Popups, 2);
    EXPECT_TRUE(LastMenu->actions().isEmpty());
}

namespace {
// Closes a window when a child is added to the watched widget (a notification panel being made
// while a value is handled) and notes whether the window was still open right after.
class TCloseOnChild : public QObject {
public:
    explicit TCloseOnChild(QWidget* Window) : FWindow(Window) {}
    bool StillOpen = false;
    int Closes = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::ChildAdded && Closes == 0) {
            ++Closes;
            FWindow->close();
            StillOpen = FWindow->isVisible();
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QWidget* FWindow;
};
} // namespace

TEST_F(MainWindow, CloseIsDeferredWhileAValueIsBeingHandled) {
    Open();
    Window->show();
    TCloseOnChild closer(Window.get());
    Window->sbxEvents()->widget()->installEventFilter(&closer);
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                       QStringLiteral("ALARM"), true);
    Window->ValueEvents()->Flush();
    EXPECT_EQ(closer.Closes, 1);
    EXPECT_TRUE(closer.StillOpen);
    EXPECT_TRUE(Window->isVisible());
    // The close comes again from the event loop.
    EXPECT_TRUE(WaitUntil([&] { return !Window->isVisible(); }, 30000));
    Window->sbxEvents()->widget()->removeEventFilter(&closer);
}

TEST_F(MainWindow, AMaximisedWindowComesBackMaximisedFromTheTaskBar) {
    Open();
    Window->showMaximized();
    Window->showMinimized();
    ASSERT_TRUE(Window->isMinimized());
    // A panel's own alarm brings the window forward as the operator left it.
    Window->DeviceItemValueChanged(PanelLink(), QStringLiteral("FIRE"), QStringLiteral("ON"),
                                   QStringLiteral("ALARM"), true);
    Window->ValueEvents()->Flush();
    ASSERT_EQ(Window->sbxEvents()->Count(), 1);
    EXPECT_FALSE(Window->isMinimized());
    EXPECT_TRUE(Window->isMaximized());

    // So does a repaint of an item's controls (the display links' way to the front).
    Window->showMinimized();
    ASSERT_TRUE(Window->isMinimized());
    TQtDisplayBackend().RestoreAndRaiseApplication();
    EXPECT_FALSE(Window->isMinimized());
    EXPECT_TRUE(Window->isMaximized());
}

// The window commands every window has (font, font colour, language: the dialogs' texts and
// numbers) are on the right click of the main window's frames: its group boxes and their titles,
// the log bar. The trees keep their item menus and the map its own right click. A command taken
// from the menu acts on the main window.
TEST_F(MainWindow, ItsWindowCommandsAreOnTheRightClickOfItsFrames) {
    QDir().mkpath(Bench.Site.File(QStringLiteral("language/Czech")));
    Open();
    Window->showNormal();
    QCoreApplication::processEvents();
    const QStringList commands{QStringLiteral("-"), QStringLiteral("Font Property=1025"),
                               QStringLiteral("Font Color=1026"), QStringLiteral("Interface Language=1027")};
    for (const char* name :
         {"gbxLog", "gbxEvents", "gbxMap", "gbxObjects", "gbxDevices", "lblOperatorLabel"}) {
        SCOPED_TRACE(name);
        auto* at = Window->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(at, nullptr);
        QMenu* menu = RightClick(at, QPoint(4, 4));
        EXPECT_EQ(CommandLines(menu), commands);
        if (menu)
            menu->close();
    }
    EXPECT_EQ(Popups, 0);

    // The trees and the map keep theirs (here: none for the main zone of a panel not connected).
    QTreeWidgetItem* building = Window->trvObjects()->topLevelItem(0);
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(
        RightClick(Window->trvObjects()->viewport(), Window->trvObjects()->visualItemRect(building).center()),
        nullptr);
    EXPECT_EQ(RightClick(Window->MapFrame()->MapImage()->viewport(), QPoint(5, 5)), nullptr);

    Window->Core()->ChooseColor = [](QColor& Colour) {
        Colour = QColor(0x10, 0x20, 0x30);
        return true;
    };
    QMenu* menu = RightClick(Window->findChild<QWidget*>(QStringLiteral("gbxLog")), QPoint(4, 4));
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 1026)
            a->trigger();
    menu->close();
    EXPECT_EQ(TIniFile(ChangeFileExt(GetModulePath(), QStringLiteral(".clr")))
                  .ReadString(QStringLiteral("MainFrm"), QStringLiteral("FONTCOLOR"), QStringLiteral("?")),
              QStringLiteral("00302010"));
    EXPECT_EQ(Window->palette().color(QPalette::WindowText), QColor(0x10, 0x20, 0x30));
}

// A window closed on a larger screen (1800 x 1000) comes back whole on a smaller one: no larger
// than the available area, moved onto it, its buttons on the screen. Closed maximised, it comes
// back maximised, and its normal size fits too.
TEST_F(MainWindow, ASavedPlaceLargerThanTheScreenComesBackOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(area.width(), 1800);
    WriteSavedPlace(QStringLiteral("MainFrm"), QRect(100, 80, 1800, 1000), 0);
    Open();
    Window->show();
    QCoreApplication::processEvents();
    QString where;
    EXPECT_FALSE(Window->isMaximized());
    EXPECT_TRUE(WholeOnTheScreen(Window.get(), &where)) << where.toStdString();
    for (const char* button : {"sbtnMute", "sbtnHistory1"}) {
        auto* b = Window->findChild<QToolButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(area.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))) << button;
    }

    Window.reset();
    WriteSavedPlace(QStringLiteral("MainFrm"), QRect(100, 80, 1800, 1000), 2);
    Open();
    Window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window->isMaximized());
    EXPECT_TRUE(area.contains(Window->normalGeometry()));
}

// With a larger common font (14 pt, as the login's font command sets it for every window), no
// text of the main window is cut silently: the grid's titles follow the font and are cut with "…"
// where their columns are too narrow, whole in their tips; a name too long for its tree is cut
// with "…", whole in its tip; the log bar is as high as the operator's two lines; the grid's rows
// as high as a line of the font.
TEST_F(MainWindow, AtALargerFontNothingIsCutSilently) {
    TIniFile common(Bench.Site.File(QStringLiteral("common.ini")));
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("NAME"), QStringLiteral("DejaVu Sans"));
    common.WriteInteger(QStringLiteral("FONT"), QStringLiteral("SIZE"), 14);
    ASSERT_TRUE(common.UpdateFile());
    Open();
    Window->show();
    Window->SetOperatorName(QStringLiteral("administrator"));
    QCoreApplication::processEvents();

    // The grid: the titles at the font, none past its column, a narrowed one cut and whole in its tip.
    TEventGrid* grid = Window->dbgLogData();
    QHeaderView* titles = grid->horizontalHeader();
    EXPECT_EQ(titles->font().pointSize(), 14);
    const int confirmed = TEventGridModel::ColumnOf(QStringLiteral("confirm_time"));
    titles->resizeSection(confirmed, 60);
    QStringList cut;
    EXPECT_EQ(TitlesPastTheirSection(titles, &cut), QStringList());
    EXPECT_FALSE(cut.isEmpty());
    const QPoint title(titles->sectionViewportPosition(confirmed) + 30, titles->height() / 2);
    EXPECT_EQ(ToolTipAt(titles->viewport(), title),
              grid->model()->headerData(confirmed, Qt::Horizontal).toString());
    const int zone = TEventGridModel::ColumnOf(QStringLiteral("zone"));
    EXPECT_EQ(ToolTipAt(titles->viewport(),
                        QPoint(titles->sectionViewportPosition(zone) + 10, titles->height() / 2)),
              QString())
        << "a whole title has no tip";
    // Room for three rows below the titles, however high the log bar and the rows have become.
    EXPECT_GE(grid->viewport()->height(), 3 * grid->verticalHeader()->defaultSectionSize());
    // A row of the run (STARTUP).
    while (grid->model()->canFetchMore(QModelIndex()))
        grid->model()->fetchMore(QModelIndex());
    ASSERT_GT(grid->model()->rowCount(), 0);
    const QRect row(0, grid->rowViewportPosition(0), grid->viewport()->width(), grid->rowHeight(0));
    EXPECT_EQ(TextsOutside(grid->viewport(), row), QStringList());
    // The times whole, not cut.
    const QString time =
        grid->model()->index(0, TEventGridModel::ColumnOf(QStringLiteral("event_time"))).data().toString();
    ASSERT_FALSE(time.isEmpty());
    QStringList painted;
    for (const TPaintedText& t : PaintedTexts(grid->viewport()))
        painted << t.Text;
    EXPECT_TRUE(painted.contains(time)) << painted.join(u'|').toStdString();

    // A name longer than its tree is wide.
    const QString name = QStringLiteral("Detector in the east wing of the second floor, room 214");
    LinkOf(Detector(1))
        ->StateChanged(nullptr, QString(), QStringLiteral("NAME"), name, QStringLiteral("DISPLAY"), false);
    TObjectsTree* tree = Window->trvObjects();
    TObjectNode* node = tree->FindNode(Detector(1));
    ASSERT_NE(node, nullptr);
    tree->expandAll();
    QCoreApplication::processEvents();
    const QRect at = tree->visualItemRect(node);
    ASSERT_TRUE(at.isValid());
    // Nothing past the tree's side (a node below its bottom edge is scrolled to).
    EXPECT_EQ(TextsOutside(tree->viewport(), QRect(0, -10000, tree->viewport()->width(), 20000)),
              QStringList());
    EXPECT_EQ(ToolTipAt(tree->viewport(), at.center()), name);
    const QRect building = tree->visualItemRect(tree->topLevelItem(0));
    EXPECT_EQ(ToolTipAt(tree->viewport(), building.center()), QString());

    // The log bar: "Operator :" and the name, each within its label.
    for (QLabel* label :
         {Window->findChild<QLabel*>(QStringLiteral("lblOperatorLabel")), Window->lbOperatorName()}) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(TextsOutside(label, label->rect()), QStringList()) << label->objectName().toStdString();
    }
}

// Texts from operators and panels of any length (a 255-character operator name, item names, a
// notification panel's lines) never widen the window: its minimum width stays what it was, within
// the screen, the log bar's buttons stay on the screen, the texts are cut and whole in their tips.
TEST_F(MainWindow, LongNamesNeverWidenTheWindowBeyondTheScreen) {
    Open();
    const QRect screen = Window->screen()->availableGeometry();
    Window->show();
    QCoreApplication::processEvents();
    const int before = Window->minimumSizeHint().width();
    ASSERT_LE(before, screen.width());

    const QString name = QStringLiteral("Operator") + QString(247, u'W');
    Window->SetOperatorName(name);
    Window->lb1()->setText(QStringLiteral("Detector ") + QString(200, u'D'));
    TValueEvent event;
    event.RaisePanel = true;
    event.StateName = QStringLiteral("ALARM");
    event.Texts = {QStringLiteral("2026-03-10 08:00:00"), QStringLiteral("Panel ") + QString(200, u'P'),
                   QStringLiteral("Hall / ") + QString(200, u'I'),
                   QStringLiteral("Fire ") + QString(200, u'F')};
    Window->sbxEvents()->AddPanel(event, 0);
    Window->sbxEvents()->ArrangeNow();
    QCoreApplication::processEvents();

    EXPECT_EQ(Window->minimumSizeHint().width(), before);
    EXPECT_LE(Window->width(), screen.width());
    for (const char* button : {"sbtnMute", "sbtnHistory1", "sbtnUsers"}) {
        auto* b = Window->findChild<QToolButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        EXPECT_LE(b->mapToGlobal(b->rect().bottomRight()).x(), screen.right()) << button;
    }
    auto* label = qobject_cast<TElidedLabel*>(Window->lbOperatorName());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(label->toolTip(), name);
    EXPECT_TRUE(label->ShownText().endsWith(QChar(0x2026))) << label->ShownText().toStdString();
    EXPECT_LE(label->width(), screen.width());
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(Window->lb1(), &tip);
    EXPECT_EQ(Window->lb1()->toolTip(), Window->lb1()->text());

    TNotifyPanel* panel = Window->sbxEvents()->PanelAt(0);
    ASSERT_NE(panel, nullptr);
    for (QLabel* line : {panel->lbPanelName(), panel->lbItemName(), panel->lbStatus()}) {
        ASSERT_NE(line, nullptr);
        auto* cut = qobject_cast<TElidedLabel*>(line);
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->toolTip(), cut->text());
        EXPECT_LT(cut->ShownText().size(), cut->text().size());
        EXPECT_LE(cut->width(), panel->width());
    }
}

// An operator's name is shown whole while the log bar has room for it (the bar's stretch comes
// after it): on a window 1,280 px wide "operator1" and "operator2" read apart. Only a name the bar
// cannot hold is cut, with its tip.
TEST_F(MainWindow, TheOperatorsNameIsWholeWhileTheLogBarHasRoom) {
    Open();
    // A first start opens maximised on the offscreen platform's small screen; the window is then
    // given the width it has maximised on a screen 1,280 px wide.
    Window->show();
    Window->showNormal();
    Window->resize(1280, 800);
    auto* label = qobject_cast<TElidedLabel*>(Window->lbOperatorName());
    ASSERT_NE(label, nullptr);
    const struct {
        QString Name;
        bool Whole;
    } cases[] = {{QStringLiteral("operator1"), true},
                 {QStringLiteral("operator2"), true},
                 {QStringLiteral("Operator of the night shift, Hall B"), true},
                 {QStringLiteral("Operator") + QString(247, u'W'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        Window->SetOperatorName(c.Name);
        QCoreApplication::processEvents();
        EXPECT_EQ(Window->width(), 1280);
        if (c.Whole) {
            EXPECT_EQ(label->ShownText(), c.Name);
        } else {
            EXPECT_TRUE(label->ShownText().endsWith(QChar(0x2026))) << label->ShownText().toStdString();
            EXPECT_EQ(label->toolTip(), c.Name);
        }
    }
}

// Rights follow the operator's record, not the login. An administrator's record changed after
// the login, here or at another workstation (a second connection to the same file), decides every
// action that needs a right: confirming, commands (administrators' ones apart), history and user
// administration. A refused action is told and logged and leaves everything as it was.
TEST_F(MainWindow, ActionsFollowTheOperatorsCurrentRecord) {
    auto sim = StartQuietPanel();
    ASSERT_TRUE(sim);
    Bench.Site.WriteScheme(QString::number(sim->Port()));
    enum TChange { None, SelfDemoted, DemotedElsewhere, DisabledElsewhere, RecordGone };
    const struct {
        const char* Name;
        TChange Change;
        bool Operator;      // confirming and commands
        bool Administrator; // administrators' commands, history, users
    } cases[] = {{"unchanged", None, true, true},
                 {"clears the own administrator flag", SelfDemoted, true, false},
                 {"demoted at another workstation", DemotedElsewhere, true, false},
                 {"removed at another workstation", DisabledElsewhere, false, false},
                 {"record deleted", RecordGone, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QStringLiteral("chief %1").arg(++n);
        const int uid = Bench.Store.AddUser(name, QStringLiteral("pw"), true);
        Window.reset();
        Store = Bench.OpenStore(uid);
        TMainFrmOptions options = Bench.Options(false, true);
        int histories = 0;
        options.ShowHistory = [&histories] { ++histories; };
        Window = std::make_unique<TMainFrm>(*Store, options);
        Main = Window->Links()->MainComponent();
        ASSERT_NE(Main, nullptr);
        ASSERT_TRUE(
            WaitUntil([&] { return PanelLink()->Transport()->InternalConnectionState() == csConnected; }));
        Window->UpdateActions();
        ASSERT_TRUE(Window->acUsers->isEnabled());
        // An alarm to confirm, shown before the record changes.
        LinkOf(Detector(1))
            ->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"),
                           QStringLiteral("ALARM"), true);
        Window->ValueEvents()->Flush();
        TNotifyPanel* panel = Window->sbxEvents()->PanelAt(0);
        ASSERT_NE(panel, nullptr);
        const int alarm = panel->EventId();
        ASSERT_GT(alarm, 0);

        std::unique_ptr<Tdm> other;
        switch (c.Change) {
        case None:
            break;
        case SelfDemoted:
            // As the users window writes it; the session follows at once, no check needed.
            ASSERT_TRUE(Store->editUser(TUsrRec{uid, name, false}));
            EXPECT_FALSE(Window->acUsers->isEnabled());
            EXPECT_FALSE(Window->acHistory->isEnabled());
            break;
        case DemotedElsewhere:
            ASSERT_TRUE(
                Bench.Store.Exec(QStringLiteral("update USERS set \"ADMIN\" = 0 where ID = ?"), {uid}));
            break;
        case DisabledElsewhere: {
            // Another workstation's store on the same file, its administrator removing the operator.
            other = Bench.Store.OpenStore(Bench.Profile());
            Bench.Store.Ui->Logins = {Bench.Store.AdminId};
            QString admin;
            ASSERT_TRUE(other->selectUser(admin));
            ASSERT_TRUE(other->removeUser(TUsrRec{uid, name, true}));
            break;
        }
        case RecordGone:
            ASSERT_TRUE(Bench.Store.Exec(QStringLiteral("delete from USERS where ID = ?"), {uid}));
            break;
        }
        Bench.ShownErrors.clear();
        const QString logBefore = Bench.ErrorLog();

        // The administrators' windows first: a change made elsewhere is found by the click (the
        // actions are not polled), a change made here has disabled them already.
        if (Window->acHistory->isEnabled())
            Window->acHistory->trigger();
        EXPECT_EQ(histories, c.Administrator ? 1 : 0);
        bool usersShown = false;
        if (Window->acUsers->isEnabled()) {
            OnModal<TUsers_form>([&usersShown](TUsers_form* f) {
                usersShown = true;
                f->reject();
            });
            Window->acUsers->trigger();
        }
        EXPECT_EQ(usersShown, c.Administrator);

        CloseNextMessageBox(nullptr, QMessageBox::Yes);
        panel->ConfirmClick();
        EXPECT_EQ(panel->Confirmed(), c.Operator);
        EXPECT_EQ(Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {alarm})
                      .isNull(),
                  !c.Operator);
        EXPECT_EQ(Window->Menus()->ItemCommandClick(Detector(1), 0), c.Operator) << "DISABLE";
        EXPECT_EQ(Window->Menus()->DeviceCommandClick(PanelLink(), 1), c.Operator) << "SILENCE";
        EXPECT_EQ(Window->Menus()->ItemCommandClick(Detector(1), 2), c.Administrator) << "TEST";
        EXPECT_EQ(Window->Menus()->DeviceCommandClick(PanelLink(), 0), c.Administrator) << "RESET";
        // What the checks found is the session's from now on.
        EXPECT_EQ(Window->acUsers->isEnabled(), c.Administrator);
        EXPECT_EQ(Window->acHistory->isEnabled(), c.Administrator);
        EXPECT_EQ(Store->User_Adm(), c.Administrator);

        // Every refusal told and logged; COMMAND events only for what went out.
        const bool elsewhere = c.Change != None && c.Change != SelfDemoted;
        const int refused = (c.Operator ? 0 : 3) + (c.Administrator ? 0 : 2) + (elsewhere ? 1 : 0);
        EXPECT_EQ(Bench.ShownErrors.size(), refused) << Bench.ShownErrors.join(u'\n').toStdString();
        const QString log = Bench.ErrorLog().mid(logBefore.size());
        EXPECT_EQ(log.count(QStringLiteral("Refused to ")), refused) << log.toStdString();
        for (const QString& text : Bench.ShownErrors)
            EXPECT_TRUE(text.contains(c.Operator ? QStringLiteral("administrator")
                                                 : QStringLiteral("removed or disabled")))
                << text.toStdString();
        EXPECT_EQ(
            Bench.Store
                .Scalar(QStringLiteral("select count(*) from EVENTS where ITEMTYPE = 'COMMAND' and ID > ?"),
                        {alarm})
                .toInt(),
            (c.Operator ? 2 : 0) + (c.Administrator ? 2 : 0));
        other.reset();
    }
    Window.reset();
    sim->Stop();
}

// An administrator who clears the own administrator flag in the users window loses the rights at
// once, in that window and in the main window: adding another administrator in the same session
// is refused, told and logged.
TEST_F(MainWindow, AnAdministratorWhoClearsTheOwnFlagCannotAddAnotherOne) {
    const int uid = Bench.Store.AddUser(QStringLiteral("chief"), QStringLiteral("pw"), true);
    Open(false, uid);
    Window->UpdateActions();
    ASSERT_TRUE(Window->acUsers->isEnabled());
    TUsers_form form(*Store);
    form.FillUserList();
    form.show();
    for (int i = 0; i < form.lbxUsers->count(); ++i)
        if (form.lbxUsers->item(i)->data(Qt::UserRole).toInt() == uid)
            form.lbxUsers->setCurrentRow(i);
    ASSERT_EQ(form.SelectedUserId(), uid);
    OnModal<TEditUserFrm>([](TEditUserFrm* d) {
        d->cbAdmin->setChecked(false);
        d->btnOk->click();
    });
    form.acEditUserExecute();
    EXPECT_FALSE(Store->User_Adm());
    EXPECT_FALSE(Window->acUsers->isEnabled());
    EXPECT_FALSE(Window->acHistory->isEnabled());
    for (QAction* a : {form.acAddUser, form.acEditUser, form.acChangePassword, form.acDelUser})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    const int users = Bench.Store.Scalar(QStringLiteral("select count(*) from USERS")).toInt();
    QString told;
    CloseNextMessageBox(&told);
    form.acAddUserExecute();
    EXPECT_TRUE(told.contains(QStringLiteral("administrator"))) << told.toStdString();
    EXPECT_EQ(Bench.Store.Scalar(QStringLiteral("select count(*) from USERS")).toInt(), users);
    EXPECT_TRUE(Bench.ErrorLog().contains(QStringLiteral("Refused to add an operator")))
        << Bench.ErrorLog().toStdString();
}

namespace {

// The colour Rect was last painted in on the screen (not what the widgets would paint now): red
// or green when it holds pixels of exactly that colour (a state image, a text) and none of the
// other.
QString PaintedColour(QWidget* Widget, const QRect& Rect) {
    const int red = PaintedCount(Widget, Rect, MonitorColour::Red());
    const int green = PaintedCount(Widget, Rect, MonitorColour::Green());
    if (red && !green)
        return QStringLiteral("red");
    if (green && !red)
        return QStringLiteral("green");
    return QStringLiteral("%1 red, %2 green").arg(red).arg(green);
}

QString PaintedRow(QTreeWidget* Tree, QTreeWidgetItem* Node) {
    return PaintedColour(Tree->viewport(), Tree->visualItemRect(Node));
}

// Waits (handling events, nothing else) until the row is painted in Colour; the colour it shows
// when it never is.
QString WaitForPaintedRow(QTreeWidget* Tree, QTreeWidgetItem* Node, const QString& Colour) {
    WaitUntil([&] { return PaintedRow(Tree, Node) == Colour; });
    return PaintedRow(Tree, Node);
}

} // namespace

// Every node of the objects tree is painted anew when what it shows changes, whatever it stands
// for: the site root and a zone without an entity of its own ("Loading bay") turn red on the
// screen with the detector in fire inside, and green again when it ends, without a mouse passing
// over them. What counts is what was painted, not what the nodes would paint now. Before each
// change the trees are painted whole (as a mouse pass would), so the screen shows the state before
// it. The panel's node and the zone on the map follow too.
TEST_F(MainWindow, EveryNodeIsPaintedAnewWhenItsStateChanges) {
    QFile f(SiteLinksData(QStringLiteral("loading-bay.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    xml.replace("@SPYPORT@", "1").replace("@DEVPORT@", "1");
    Bench.Site.WriteSchemeText(xml);
    // The links repaint their controls through the program's display backend.
    TQtDisplayBackend backend;
    TDisplayBackend* const programs = TDisplayBackend::Current();
    TDisplayBackend::SetCurrent(&backend);
    const std::shared_ptr<void> restore(nullptr,
                                        [programs](void*) { TDisplayBackend::SetCurrent(programs); });
    Open();
    TZoneItem* building = Main->MainZone();
    TZoneItem* bay = building->Zones().at(1);
    ASSERT_EQ(bay->ItemName(), QStringLiteral("Loading bay"));
    ASSERT_EQ(bay->ServItemLink(), nullptr);
    TServeItem* detector1 = Hall()->Sensors().at(0);
    TServeItem* detector3 = bay->Sensors().at(0);
    TObjectsTree* tree = Window->trvObjects();
    TDevicesTree* panels = Window->trvDevices();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    tree->expandAll();
    for (QTreeWidget* t : std::initializer_list<QTreeWidget*>{tree, panels}) {
        t->setCurrentItem(nullptr);
        t->clearSelection();
    }
    const auto report = [&](TServeItem* Item, const char* State, const char* Text, bool Confirm = false) {
        LinkOf(Item)->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QLatin1String(Text),
                                   QLatin1String(State), Confirm);
        Window->ValueEvents()->Flush();
    };
    report(detector1, "NORMAL", "Normal");
    report(detector3, "NORMAL", "Normal");
    const QList<QPair<QTreeWidget*, QTreeWidgetItem*>> rows = {
        {tree, tree->FindNode(detector3)},
        {tree, tree->FindNode(bay)},
        {tree, tree->FindNode(building)},
        {panels, panels->topLevelItem(0)},
    };
    // The zone on the map: a point inside its outline beside the detector.
    const auto zoneOnMap = [&] {
        const QRect r = bay->Layer()->ScreenRect();
        const QPoint at(r.left() + r.width() / 10, r.bottom() - r.height() / 10);
        const QColor c =
            PaintedImage(Window->MapFrame()->MapImage()->viewport(), QRect(at, QSize(1, 1))).pixelColor(0, 0);
        return c.red() > c.green() + 40 ? QStringLiteral("red") : QStringLiteral("not red");
    };

    for (const bool fire : {true, false}) {
        SCOPED_TRACE(fire ? "into fire" : "back from fire");
        const QString before = fire ? QStringLiteral("green") : QStringLiteral("red");
        const QString after = fire ? QStringLiteral("red") : QStringLiteral("green");
        for (QTreeWidget* t : std::initializer_list<QTreeWidget*>{tree, panels})
            t->viewport()->update();
        for (const auto& [t, node] : rows)
            ASSERT_EQ(WaitForPaintedRow(t, node, before), before) << node->text(0).toStdString();

        report(detector3, fire ? "ALARM" : "NORMAL", fire ? "Fire" : "Normal", fire);
        for (const auto& [t, node] : rows)
            EXPECT_EQ(WaitForPaintedRow(t, node, after), after) << node->text(0).toStdString();
        const QString map = fire ? QStringLiteral("red") : QStringLiteral("not red");
        EXPECT_TRUE(WaitUntil([&] { return zoneOnMap() == map; })) << zoneOnMap().toStdString();
        // The event list's newest row in the colour of its state; the fire's notification panel.
        TEventGrid* grid = Window->dbgLogData();
        const auto newestRow = [&] {
            const QModelIndex first = grid->model()->index(0, 0);
            const QRect r = grid->visualRect(first);
            return PaintedColour(grid->viewport(), QRect(0, r.top(), grid->viewport()->width(), r.height()));
        };
        EXPECT_TRUE(WaitUntil([&] { return newestRow() == after; })) << newestRow().toStdString();
        if (fire) {
            TNotifyPanel* panel = Window->sbxEvents()->PanelAt(0);
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return PaintedColour(panel, panel->rect()) == after; }))
                << PaintedColour(panel, panel->rect()).toStdString();
        }
    }

    // A name the panel reports changes no state: the link's repaint of the tree paints it.
    const QRect row = tree->visualItemRect(rows[0].second);
    const QImage named = PaintedImage(tree->viewport(), row);
    LinkOf(detector3)->StateChanged(nullptr, QString(), QStringLiteral("NAME"), QStringLiteral("Dock door"),
                                    QStringLiteral("DISPLAY"), false);
    EXPECT_EQ(rows[0].second->text(0), QStringLiteral("Dock door"));
    EXPECT_TRUE(WaitUntil([&] { return PaintedImage(tree->viewport(), row) != named; }));
}
