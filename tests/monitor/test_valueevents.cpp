// What the main window records for the values of map items and panels, the notification panels
// it raises, and confirming them: through the links of the fixture site into a real database.

#include "TDeviceClass.h"
#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TMainComponent.h"
#include "TMonitorColours.h"
#include "TNotifyPanel.h"
#include "TRecordingWarning.h"
#include "TServItemLink.h"
#include "TZoneItem.h"
#include "TdmSetup.h"
#include "TestWait.h"
#include "TmapFrame.h"
#include "WorkstationFixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

class ValueEvents : public ::testing::Test {
protected:
    void SetUp() override {
        Store = Bench.OpenStore();
        Window = Bench.MakeWindow(*Store);
        TMainComponent* main = Window->Links()->MainComponent();
        ASSERT_NE(main, nullptr);
        Hall = main->MainZone()->Zones().at(0);
        Detector2 = Hall->Sensors().at(1);
        PanelLink = Window->Links()->DeviceItemLinks()->GetItem(0);
    }

    static TServItemLink* LinkOf(TServeItem* Item) {
        return dynamic_cast<TServItemLink*>(Item->ServItemLink());
    }

    // One notification of a map item's entity through its link, recorded at once.
    void Item(TServeItem* I, const QString& Tag, const QString& Param, const QString& Value,
              const QString& State, bool Confirm) {
        LinkOf(I)->StateChanged(nullptr, Tag, Param, Value, State, Confirm);
        Window->ValueEvents()->Flush();
    }
    void Panel(const QString& Param, const QString& Value, const QString& State, bool Confirm) {
        PanelLink->DeviceValueChanged(PanelLink->Device(), QString(), QStringLiteral("PANEL:  1"), Param,
                                      Value, State, Confirm);
        Window->ValueEvents()->Flush();
    }

    QString LastEvent() {
        return Bench.Store
            .Column(QStringLiteral(
                "select DEVICE||'|'||ZONEID||'|'||ZONE||'|'||LOOPID||'|'||ITEMTYPE||'|'||ITEMID||"
                "'|'||ITEM||'|'||ITEMKEY||'|'||STATETYPE||'|'||STATE from EVENTS order by ID "
                "desc limit 1"))
            .value(0);
    }
    QString LastTagEvent() {
        return Bench.Store
            .Column(
                QStringLiteral("select EVENTTAG||'|'||DEVICE||'|'||ZONEID||'|'||ZONE||'|'||LOOPID||'|'||"
                               "ITEMTYPE||'|'||ITEMID||'|'||ITEM||'|'||ITEMKEY||'|'||VALUE from TAG_EVENTS "
                               "order by ID desc limit 1"))
            .value(0);
    }
    int Count(const char* Table) {
        return Bench.Store.Scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(Table)))
            .toInt();
    }
    QList<TNotifyPanel*> Panels() const { return Window->sbxEvents()->Panels(); }

    TWorkstationBench Bench;
    std::unique_ptr<Tdm> Store;
    std::unique_ptr<TMainFrm> Window;
    TZoneItem* Hall = nullptr;
    TServeItem* Detector2 = nullptr;
    TDeviceItemLink* PanelLink = nullptr;
};

const QString Key = PanelKey + QStringLiteral(":LOOP1.SENSOR:1");

} // namespace

TEST_F(ValueEvents, ItemRecordingAndIgnoreTable) {
    struct TCase {
        QString Tag, Param, Value, State;
        bool Confirm;
        QString Event;    // the new EVENTS row; empty: none
        QString TagEvent; // the new TAG_EVENTS row; empty: none
        bool RaisesPanel;
    };
    const QString place = QStringLiteral("Panel A|1|Hall|0|SENSOR [STATE]|2|Detector 2|") + Key;
    const QString level = QStringLiteral("|Panel A|1|Hall|0|SENSOR [LEVEL]|2|Detector 2|") + Key;
    const QList<TCase> cases = {
        {"", "STATE", "Fire", "ALARM", true, place + "|ALARM|Fire", "", true},
        {"", " STATE ", "Fire", "ALARM", false,
         "Panel A|1|Hall|0|SENSOR [STATE]|2|Detector 2|" + Key + "|ALARM|Fire", "", false},
        {"", "STATE", "Normal", "NORMAL", true, place + "|NORMAL|Normal", "", false},
        {"", "STATE", "Odd", "normal", true, place + "|normal|Odd", "", true},
        {"", "STATE", "", "NONE", true, "", "", false},
        {"  ", "STATE", "", "NONE", true, "", "", false},
        {"", "STATE", "", "none", false, place + "|none|", "", false},
        {"POLLUTION", "LEVEL", "5", "NONE", false, "", "POLLUTION" + level + "|05", false},
        {"POLLUTION", "LEVEL", "123", "WARNING", true, "", "POLLUTION" + level + "|123", true},
        {"POLLUTION", "LEVEL", "1.5", "NORMAL", true, "", "POLLUTION" + level + "|1.5", false},
        {"POLLUTION", "LEVEL", "12-3", "NORMAL", false, "", "POLLUTION" + level + "|12-3", false},
        {" POLLUTION ", "LEVEL", "7", "NORMAL", false, "", " POLLUTION " + level + "|07", false},
    };
    for (const TCase& c : cases) {
        const int events = Count("EVENTS"), tags = Count("TAG_EVENTS"), panels = Panels().size();
        Item(Detector2, c.Tag, c.Param, c.Value, c.State, c.Confirm);
        SCOPED_TRACE(("tag '" + c.Tag + "' " + c.Param + " " + c.Value + " " + c.State).toStdString());
        EXPECT_EQ(Count("EVENTS"), events + (c.Event.isEmpty() ? 0 : 1));
        EXPECT_EQ(Count("TAG_EVENTS"), tags + (c.TagEvent.isEmpty() ? 0 : 1));
        if (!c.Event.isEmpty()) {
            EXPECT_EQ(LastEvent(), c.Event);
        }
        if (!c.TagEvent.isEmpty()) {
            EXPECT_EQ(LastTagEvent(), c.TagEvent);
        }
        EXPECT_EQ(Panels().size(), panels + (c.RaisesPanel ? 1 : 0));
        if (c.RaisesPanel) {
            const int id = c.TagEvent.isEmpty()
                               ? Bench.Store.Scalar(QStringLiteral("select max(ID) from EVENTS")).toInt()
                               : 0;
            EXPECT_EQ(Panels().first()->EventId(), id);
        }
    }

    // A zone: its own entity's number and name, no item.
    Item(Hall, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"), false);
    EXPECT_EQ(LastEvent(), QStringLiteral("Panel A|1|Hall|0|ZONE [STATE]|1||") + PanelKey +
                               QStringLiteral(":ZONE:0|ALARM|Fire"));
}

TEST_F(ValueEvents, PanelRecordingAndIgnoreTable) {
    struct TCase {
        QString Param, Value, State;
        bool Confirm;
        bool Recorded, RaisesPanel;
    };
    const QList<TCase> cases = {
        {"ALARM", "On", "ALARM", true, true, true},    {"ALARM", "On", "ALARM", false, true, false},
        {"FAULT", "Off", "NORMAL", true, true, false}, {"FAULT", "Odd", "normal", true, true, true},
        {"STATE", "On", "ALARM", true, false, false},  {"state", "On", "ALARM", true, false, false},
        {"ALARM", "", "NONE", true, false, false},     {"ALARM", "", "None", true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.Param + " " + c.Value + " " + c.State).toStdString());
        const int events = Count("EVENTS"), panels = Panels().size();
        Panel(c.Param, c.Value, c.State, c.Confirm);
        EXPECT_EQ(Count("EVENTS"), events + (c.Recorded ? 1 : 0));
        if (c.Recorded) {
            EXPECT_EQ(LastEvent(), QStringLiteral("Panel A|-1||0||0|") + c.Param + u'|' + PanelKey + u'|' +
                                       c.State + u'|' + c.Value);
        }
        EXPECT_EQ(Panels().size(), panels + (c.RaisesPanel ? 1 : 0));
    }
}

TEST_F(ValueEvents, PanelTextsFontsColoursAndOrder) {
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    Panel(QStringLiteral("FAULT"), QStringLiteral("On"), QStringLiteral("ERROR"), true);
    ASSERT_EQ(Panels().size(), 2);
    // The newest at the top.
    TNotifyPanel* panelKind = Panels().at(0);
    TNotifyPanel* itemKind = Panels().at(1);
    const QRegularExpression time(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

    EXPECT_TRUE(time.match(itemKind->lbDateTime()->text()).hasMatch())
        << itemKind->lbDateTime()->text().toStdString();
    EXPECT_EQ(itemKind->lbPanelName()->text(), QStringLiteral("PANEL: Panel A"));
    EXPECT_EQ(itemKind->lbItemName()->text(), QStringLiteral("SENSOR: Detector 2"));
    EXPECT_EQ(itemKind->lbStatus()->text(), QStringLiteral("STATE:Fire"));
    EXPECT_EQ(itemKind->lbStatus()->toolTip(), itemKind->lbStatus()->text());
    EXPECT_TRUE(itemKind->lbStatus()->font().bold());
    EXPECT_EQ(itemKind->lbStatus()->font().pointSize(), 10);
    EXPECT_EQ(itemKind->lbDateTime()->font().pointSize(), 7);
    EXPECT_FALSE(itemKind->lbItemName()->font().bold());
    // Read from the top: time, panel, sensor, state.
    auto top = [](QLabel* L) { return L->geometry().top(); };
    itemKind->adjustSize();
    EXPECT_LT(top(itemKind->lbDateTime()), top(itemKind->lbPanelName()));
    EXPECT_LT(top(itemKind->lbPanelName()), top(itemKind->lbItemName()));
    EXPECT_LT(top(itemKind->lbItemName()), top(itemKind->lbStatus()));
    EXPECT_EQ(itemKind->lbStatus()->palette().color(QPalette::WindowText), MonitorColour::Red());

    EXPECT_EQ(panelKind->lbPanelName(), nullptr);
    EXPECT_EQ(panelKind->lbItemName()->text(), QStringLiteral("PANEL:Panel A"));
    EXPECT_EQ(panelKind->lbStatus()->text(), QStringLiteral("FAULT"));
    EXPECT_EQ(panelKind->FontColour(), MonitorColour::Maroon());

    const QList<QPair<QString, QColor>> colours = {
        {"Alarm", MonitorColour::Red()},     {"ERROR", MonitorColour::Maroon()},
        {"warning", MonitorColour::Olive()}, {"Info", MonitorColour::Blue()},
        {"normal", MonitorColour::Green()},  {"None", MonitorColour::Black()},
        {"DISPLAY", MonitorColour::Black()},
    };
    for (const auto& [state, colour] : colours)
        EXPECT_EQ(NotifyPanelColour(state), colour) << state.toStdString();
}

// During a fire, a fault of the same detector is recorded and raises its own panel, which names
// the fault although the detector goes on showing the fire; a change of a value without a state
// of its own (the mode) is neither recorded nor shown.
TEST_F(ValueEvents, APanelNamesItsOwnValueWhileTheItemShowsAMoreUrgentOne) {
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    const int events = Count("EVENTS");
    Item(Detector2, QString(), QStringLiteral("MODE"), QStringLiteral("Night"), QStringLiteral("NONE"), true);
    EXPECT_EQ(Count("EVENTS"), events);
    ASSERT_EQ(Panels().size(), 1);
    Item(Detector2, QString(), QStringLiteral("FAULT"), QStringLiteral("Open"), QStringLiteral("ERROR"),
         true);
    EXPECT_TRUE(LastEvent().endsWith(QStringLiteral("|ERROR|Open"))) << LastEvent().toStdString();
    ASSERT_EQ(Panels().size(), 2);
    EXPECT_EQ(Panels().at(0)->lbStatus()->text(), QStringLiteral("FAULT:Open"));
    EXPECT_EQ(Panels().at(0)->FontColour(), MonitorColour::Maroon());
    EXPECT_EQ(Panels().at(1)->lbStatus()->text(), QStringLiteral("STATE:Fire"));
    EXPECT_EQ(Detector2->ItemState(), ssAlarm);
    EXPECT_EQ(Detector2->ParameterName(), QStringLiteral("STATE"));
    EXPECT_EQ(Detector2->ItemStateValue(), QStringLiteral("Fire"));
}

TEST_F(ValueEvents, ConfirmingHidesOnlyThatPanelAndTheNextPanelFreesIt) {
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Pre-alarm"),
         QStringLiteral("WARNING"), true);
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    ASSERT_EQ(Panels().size(), 3);
    QPointer<TNotifyPanel> upper = Panels().at(0);
    TNotifyPanel* lower = Panels().at(1);
    const int upperId = upper->EventId();

    // No: the panel stays, nothing is confirmed.
    CloseNextMessageBox(nullptr, QMessageBox::No);
    upper->ConfirmClick();
    EXPECT_FALSE(upper->isHidden());
    EXPECT_TRUE(Bench.Store.Scalar(QStringLiteral("select CONFIRM_TIME from EVENTS where ID = ?"), {upperId})
                    .isNull());

    // Yes, by a click on the state line: the item is shown (it blinks), the event confirmed by
    // the operator, only this panel hidden.
    QString asked;
    CloseNextMessageBox(&asked, QMessageBox::Yes);
    QTest::mouseClick(upper->lbStatus(), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("Confirm Event?"));
    EXPECT_TRUE(upper->isHidden());
    EXPECT_FALSE(lower->isHidden());
    EXPECT_TRUE(Detector2->BlinkActive());
    EXPECT_EQ(
        Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {upperId}).toInt(),
        Bench.Store.AdminId);
    EXPECT_FALSE(Bench.Store.Scalar(QStringLiteral("select CONFIRM_TIME from EVENTS where ID = ?"), {upperId})
                     .isNull());
    EXPECT_EQ(Bench.Store
                  .Scalar(QStringLiteral("select count(*) from EVENTS where CONFIRM_TIME is not null and "
                                         "ITEMTYPE <> 'AUTHORIZATION'"))
                  .toInt(),
              1);
    ASSERT_NE(upper, nullptr); // freed only when the next panel comes
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fault"), QStringLiteral("ERROR"),
         true);
    EXPECT_EQ(upper, nullptr);
    EXPECT_EQ(Panels().size(), 3);
}

TEST_F(ValueEvents, PanelsWithoutStoredEvents) {
    // A tagged value: confirming shows the item and marks no event.
    Item(Detector2, QStringLiteral("POLLUTION"), QStringLiteral("LEVEL"), QStringLiteral("1"),
         QStringLiteral("WARNING"), true);
    ASSERT_EQ(Panels().size(), 1);
    EXPECT_EQ(Panels().at(0)->EventId(), 0);
    const int confirmed =
        Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where CONFIRM_TIME is not null"))
            .toInt();
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    Panels().at(0)->ConfirmClick();
    EXPECT_TRUE(Detector2->BlinkActive());
    EXPECT_EQ(Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where CONFIRM_TIME is not null"))
                  .toInt(),
              confirmed);

    // A panel-level notification: confirming leaves the map alone.
    TZoneItem* onView = Window->MapFrame()->MapImage()->OwnerZone();
    Panel(QStringLiteral("ALARM"), QStringLiteral("On"), QStringLiteral("ALARM"), true);
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    Panels().at(0)->ConfirmClick();
    EXPECT_EQ(Window->MapFrame()->MapImage()->OwnerZone(), onView);

    // An event that could not be recorded still gets its panel; confirming it changes no row.
    ASSERT_TRUE(Bench.Store.FailInserts(QStringLiteral("EVENTS")));
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    ASSERT_EQ(Panels().at(0)->EventId(), -1);
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    Panels().at(0)->ConfirmClick();
    EXPECT_TRUE(Panels().at(0)->isHidden());
}

TEST_F(ValueEvents, PanelsMadeInOneGoOnAShownWindowAllStay) {
    // A panel just made is not shown before the event loop runs; it is not a confirmed one.
    Window->show();
    for (int i = 0; i < 3; ++i)
        LinkOf(Detector2)->StateChanged(nullptr, QString(), QStringLiteral("STATE"),
                                        i % 2 ? QStringLiteral("Normal") : QStringLiteral("Fire"),
                                        i % 2 ? QStringLiteral("normal") : QStringLiteral("ALARM"), true);
    Window->ValueEvents()->Flush();
    EXPECT_EQ(Panels().size(), 3);
    QCoreApplication::processEvents();
    for (TNotifyPanel* p : Panels())
        EXPECT_TRUE(p->isVisible());
}

namespace {

QStringList LogLines(const QString& Log) {
    return Log.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// The database file is deleted while the window runs: the red bar says so and stays, the event
// list goes blank (what it showed is not in the file at the database's place), a fire's panel comes
// at once and waits to be written. Once a database is made again at the place, the bar goes, the
// fire is in it and in the list, and its panel is confirmed there.
TEST_F(ValueEvents, AFireWhileTheDatabaseFileIsGoneIsToldAndRecordedInTheNextOne) {
    Bench.Store.CloseConnection();
    const QString db = Bench.Store.DatabasePath();
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_TRUE(WaitUntil([&] { return !Window->RecordingWarning()->isHidden(); }));
    EXPECT_TRUE(Window->RecordingWarning()->text().contains(QLatin1String("was deleted or replaced")))
        << Window->RecordingWarning()->text().toStdString();
    EXPECT_EQ(Store->CurrEvents()->rowCount(), 0);

    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    ASSERT_EQ(Panels().size(), 1);
    TNotifyPanel* panel = Panels().at(0);
    EXPECT_TRUE(Tdm::IsWaitingNumber(panel->EventId())) << panel->EventId();
    EXPECT_TRUE(Window->RecordingWarning()->text().contains(
        QStringLiteral("%1 events wait").arg(Store->WaitingEvents())))
        << Window->RecordingWarning()->text().toStdString();

    QString error;
    ASSERT_TRUE(CreateStoreDatabase(db, QStringLiteral("admin"), QStringLiteral("secret"),
                                    crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, &error))
        << error.toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return Store->WaitingEvents() == 0 && Window->RecordingWarning()->isHidden(); }));
    EXPECT_EQ(Bench.Store.Column(QStringLiteral("select ITEM||' '||STATE from EVENTS where ITEM <> ''")),
              QStringList{QStringLiteral("Detector 2 Fire")});
    EXPECT_GT(panel->EventId(), 0);
    QSqlQueryModel* list = Store->CurrEvents();
    while (list->canFetchMore())
        list->fetchMore();
    EXPECT_EQ(list->rowCount(), Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS")).toInt());
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    panel->ConfirmClick();
    EXPECT_TRUE(panel->Confirmed());
    EXPECT_EQ(Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ITEM = 'Detector 2'"))
                  .toInt(),
              Bench.Store.AdminId);
}

// A confirmation that cannot be written (the disk is full) leaves the panel and the event as they
// were and tells the operator why; confirmed again once there is room, it is written.
TEST_F(ValueEvents, AConfirmationThatIsNotRecordedLeavesThePanelAndSaysWhy) {
    Item(Detector2, QString(), QStringLiteral("STATE"), QStringLiteral("Fire"), QStringLiteral("ALARM"),
         true);
    ASSERT_EQ(Panels().size(), 1);
    QPointer<TNotifyPanel> panel = Panels().at(0);
    const int id = panel->EventId();
    ASSERT_GT(id, 0);
    const int logLines = LogLines(Bench.ErrorLog()).size();
    ASSERT_LT(Bench.ErrorLog().toUtf8().size(), 3000); // the error log stays below the limit
    {
        TFullDisk full;
        CloseNextMessageBox(nullptr, QMessageBox::Yes);
        panel->ConfirmClick();
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->Confirmed());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->EventId(), id);
    ASSERT_EQ(Bench.ShownErrors.size(), 1);
    EXPECT_TRUE(Bench.ShownErrors[0].contains(QLatin1String("not recorded")))
        << Bench.ShownErrors[0].toStdString();
    EXPECT_TRUE(Bench.ShownErrors[0].contains(QLatin1String("disk I/O error")));
    EXPECT_TRUE(
        Bench.Store.Scalar(QStringLiteral("select CONFIRM_TIME from EVENTS where ID = ?"), {id}).isNull());
    EXPECT_TRUE(
        Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {id}).isNull());
    // (The panel's own connection event, recorded while the question was open, waits meanwhile.)
    const QStringList log = LogLines(Bench.ErrorLog()).mid(logLines);
    EXPECT_EQ(log.filter(QStringLiteral("Event %1 not confirmed: disk I/O error").arg(id)).size(), 1)
        << log.join(u'\n').toStdString();

    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    panel->ConfirmClick();
    EXPECT_TRUE(panel->Confirmed());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(Bench.ShownErrors.size(), 1);
    EXPECT_EQ(
        Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {id}).toInt(),
        Bench.Store.AdminId);
}

// Alarms while the disk is full: monitoring goes on, the panels come at once, the events wait in
// memory and a red bar says so (why, how many, not yet in the list) until they are written. Their
// panels cannot be confirmed before. Once there is room the retry writes them in their order with
// their own times, the list shows them, the bar goes, the panels take their ids, and the error log
// has one line for the stop and one for the resume.
TEST_F(ValueEvents, AlarmsWhileTheDiskIsFullWaitAreToldAndWrittenInOrder) {
    QList<TServeItem*> detectors;
    for (TZoneItem* zone : Window->Links()->MainComponent()->MainZone()->Zones())
        detectors << zone->Sensors();
    ASSERT_EQ(detectors.size(), 3);
    const int stored = Count("EVENTS");
    const int lastId = Bench.Store.Scalar(QStringLiteral("select max(ID) from EVENTS")).toInt();
    QSqlQueryModel* list = Store->CurrEvents();
    while (list->canFetchMore())
        list->fetchMore();
    const int listed = list->rowCount();
    const int logLines = LogLines(Bench.ErrorLog()).size();
    ASSERT_LT(Bench.ErrorLog().toUtf8().size(), 3000); // the error log stays below the limit
    EXPECT_TRUE(Window->RecordingWarning()->isHidden());

    QStringList states; // in the order they came
    {
        TFullDisk full;
        for (const char* value : {"Fire", "Fault", "Normal"})
            for (TServeItem* d : detectors) {
                const QString state = qstrcmp(value, "Fire") == 0    ? QStringLiteral("ALARM")
                                      : qstrcmp(value, "Fault") == 0 ? QStringLiteral("ERROR")
                                                                     : QStringLiteral("NORMAL");
                LinkOf(d)->StateChanged(nullptr, QString(), QStringLiteral("STATE"), QLatin1String(value),
                                        state, true);
                states << d->ItemName() + u' ' + QLatin1String(value);
            }
        Window->ValueEvents()->Flush();

        // Six panels (alarms and faults), shown at once, waiting to be written.
        ASSERT_EQ(Panels().size(), 6);
        for (TNotifyPanel* p : Panels())
            EXPECT_TRUE(Tdm::IsWaitingNumber(p->EventId())) << p->EventId();
        EXPECT_EQ(Count("EVENTS"), stored);
        EXPECT_EQ(Store->WaitingEvents(), 9);
        EXPECT_FALSE(Window->RecordingWarning()->isHidden());
        const QString warning = Window->RecordingWarning()->text();
        EXPECT_TRUE(warning.contains(QLatin1String("disk I/O error"))) << warning.toStdString();
        EXPECT_TRUE(warning.contains(QLatin1String("9 events wait"))) << warning.toStdString();
        EXPECT_TRUE(warning.contains(QLatin1String("not yet in the event list"))) << warning.toStdString();

        // A waiting event's panel cannot be confirmed yet: it stays, and the operator is told.
        CloseNextMessageBox(nullptr, QMessageBox::Yes);
        Panels().at(0)->ConfirmClick();
        EXPECT_FALSE(Panels().at(0)->Confirmed());
        ASSERT_EQ(Bench.ShownErrors.size(), 1);
        EXPECT_TRUE(Bench.ShownErrors[0].contains(QLatin1String("not recorded yet")))
            << Bench.ShownErrors[0].toStdString();

        // Monitoring goes on: the tree shows the last state.
        EXPECT_EQ(detectors[2]->ItemStateValue(), QStringLiteral("Normal"));
    }
    // The bar stays until the retry has written every waiting event.
    EXPECT_FALSE(Window->RecordingWarning()->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return Store->WaitingEvents() == 0; }));
    EXPECT_TRUE(Window->RecordingWarning()->isHidden());

    // The detectors' events in the order they came (the panel's own connection event, recorded
    // while a question was open, waited with them); stamped in that order.
    EXPECT_EQ(Bench.Store.Column(QStringLiteral("select ITEM||' '||STATE from EVENTS where ID > ? and "
                                                "ITEMTYPE <> 'PANEL' order by ID"),
                                 {lastId}),
              states);
    const QStringList times = Bench.Store.Column(
        QStringLiteral("select EVENT_TIME from EVENTS where ID > ? order by ID"), {lastId});
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    const int late = Count("EVENTS") - stored;
    EXPECT_GE(late, 9);
    while (list->canFetchMore())
        list->fetchMore();
    EXPECT_EQ(list->rowCount(), listed + late);
    for (TNotifyPanel* p : Panels())
        EXPECT_EQ(
            Bench.Store.Scalar(QStringLiteral("select count(*) from EVENTS where ID = ?"), {p->EventId()})
                .toInt(),
            1)
            << p->EventId();
    const QStringList log = LogLines(Bench.ErrorLog()).mid(logLines);
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].contains(QLatin1String("Events cannot be recorded")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("%1 written late, 0 lost").arg(late))) << log[1].toStdString();

    // Now the panel is confirmed.
    QPointer<TNotifyPanel> first = Panels().at(0);
    const int id = first->EventId();
    CloseNextMessageBox(nullptr, QMessageBox::Yes);
    first->ConfirmClick();
    EXPECT_TRUE(first->Confirmed());
    EXPECT_EQ(
        Bench.Store.Scalar(QStringLiteral("select CONFIRM_USER from EVENTS where ID = ?"), {id}).toInt(),
        Bench.Store.AdminId);
}
