// The history and values windows over a real store on the offscreen platform: day bounds, the
// grid's columns and colours, the template lookup, printing through the preview and the
// designer, values in text order, Refresh's enabling and its single reload, and the values
// window against the simulated panel.

#include "IValueRequests.h"
#include "MLfmt.h"
#include "ReportFiles.h"
#include "SiteLinksTestSupport.h"
#include "StoreFixture.h"
#include "TDeviceItemLinks.h"
#include "TGridColors.h"
#include "THistory_frm.h"
#include "TIniFile.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TPanelSimulator.h"
#include "TQueryGridModel.h"
#include "TReportDesigner.h"
#include "TReportExpression.h"
#include "TReportPreview.h"
#include "TReportXml.h"
#include "TServItemLinks.h"
#include "TStoreList.h"
#include "TValues_frm.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QDate Day(2026, 3, 10);

QString Stamp(const QDate& D, const QTime& T) {
    return Tdm::FormatTime(QDateTime(D, T));
}

// An event row written straight into the file; its id.
int AddEvent(TStoreFixture& F, const QString& Time, const QString& StateType = QStringLiteral("NORMAL"),
             const QString& Device = QStringLiteral("Panel")) {
    F.Exec(QStringLiteral(
               "insert into EVENTS (EVENT_TIME, DEVICE, ZONEID, ZONE, LOOPID, ITEMTYPE, ITEMID, ITEM, "
               "ITEMKEY, STATETYPE, STATE) values (?, ?, 0, 'Hall', 0, 'SMOKE [STATE]', 1, 'Detector', "
               "'key', ?, 'Fire')"),
           {Time, Device, StateType});
    return F.Scalar(QStringLiteral("select max(ID) from EVENTS")).toInt();
}

QList<int> Ids(TQueryGridModel* Model) {
    QList<int> ids;
    const int col = Model->FieldColumn(QStringLiteral("ID"));
    for (int r = 0; r < Model->rowCount(); ++r)
        ids << Model->index(r, col).data().toInt();
    return ids;
}

QStringList Column(TQueryGridModel* Model, const QString& Field) {
    QStringList values;
    const int col = Model->FieldColumn(Field);
    for (int r = 0; r < Model->rowCount(); ++r)
        values << Model->index(r, col).data().toString();
    return values;
}

// The fields of the visible columns in the order shown.
QStringList VisibleFields(QTableView* Grid, TQueryGridModel* Model) {
    QStringList fields;
    QHeaderView* h = Grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            fields << Model->record().fieldName(logical);
    }
    return fields;
}

bool CopyShipped(TTestProgramFolder& Folder, const QString& Name, const QString& Target) {
    QDir().mkpath(QFileInfo(Folder.File(Target)).absolutePath());
    return QFile::copy(QStringLiteral(TAVO_REPORTS_DIR "/") + Name, Folder.File(Target));
}

// Manual requests as the test sets them.
class TFakeRequests : public IValueRequests {
public:
    TManualRequestStatus Now;
    int Taken = 1; // lists that take a request
    int Requests = 0;
    TManualRequestStatus Status(const QString&) override { return Now; }
    int Request(const QString&) override {
        ++Requests;
        if (Taken > 0)
            Now.InProgress = Now.Waiting = true;
        return Taken;
    }
};

// The values window of the tag POLLUTION on Store, its values listed and Refresh offered (the
// panels ready, manual requests allowed).
struct TRefreshableValues {
    explicit TRefreshableValues(Tdm& Store) : Window(Store, &Requests) {
        Requests.Now.Enabled = true;
        Window.SetEventTag(QStringLiteral("POLLUTION"));
        Window.SetManualRequestEnabled(true);
        Window.LoadValues();
        Window.acLoadAgainUpdate();
    }
    TFakeRequests Requests;
    TValues_frm Window;
};

// A store with the administrator logged in, as the values window is opened from the main window
// (Refresh checks the operator's record).
std::unique_ptr<Tdm> LoggedInStore(TStoreFixture& F, const TdmProfile& Profile) {
    F.Ui->Logins = {F.AdminId};
    auto store = F.OpenStore(Profile);
    QString name;
    EXPECT_TRUE(store->selectUser(name));
    return store;
}
std::unique_ptr<Tdm> LoggedInStore(TStoreFixture& F) {
    return LoggedInStore(F, F.Profile());
}

// A value of the item named Item (its key is its name).
void AddValue(Tdm& Store, const QString& Tag, const QString& Item, const QString& Value,
              const QString& ItemType = QStringLiteral("SMOKE [POLLUTION]")) {
    Store.add_tag_event(Tag, QStringLiteral("Panel"), 1, QStringLiteral("Hall"), 0, ItemType, 1, Item, Item,
                        Value);
}

// A language whose catalogue translates one report text.
struct TGermanReports {
    explicit TGermanReports(TTestProgramFolder& Folder) {
        SetLanguageFileName(QStringLiteral("language/de/TAVOMON.lng"));
        TIniFile msg(Folder.File(QStringLiteral("language/de/TAVOMON.msg")), TIniFile::Encoding::Utf16);
        msg.WriteString(QStringLiteral("REPORT"), QStringLiteral("Event history"),
                        QStringLiteral("Ereignisverlauf"));
        QDir().mkpath(Folder.File(QStringLiteral("language/de")));
        EXPECT_TRUE(msg.UpdateFile());
    }
    ~TGermanReports() { SetLanguageFileName(QString()); }
};

} // namespace

TEST(HistoryWindow, BothDaysAreInclusiveAndTheListIsOldestFirst) {
    TStoreFixture f;
    const int before = AddEvent(f, Stamp(Day.addDays(-1), QTime(23, 59, 59, 999)));
    const int midnightAfter = AddEvent(f, Stamp(Day.addDays(1), QTime(0, 0)));
    const int first = AddEvent(f, Stamp(Day, QTime(0, 0)));
    const int noon = AddEvent(f, Stamp(Day, QTime(12, 0)));
    const int later = AddEvent(f, Stamp(Day.addDays(1), QTime(0, 0, 0, 1)));
    auto store = f.OpenStore();
    THistory_frm w(*store);
    const struct {
        QDate From, To;
        QList<int> Listed;
    } cases[] = {
        {Day, Day, {first, noon, midnightAfter}},
        {Day, Day.addDays(1), {first, noon, midnightAfter, later}},
        {Day.addDays(-1), Day.addDays(-1), {before, first}},
        {Day.addDays(1), Day, {}},
        {Day.addDays(5), Day.addDays(6), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.From.toString(Qt::ISODate) + " - " + c.To.toString(Qt::ISODate)).toStdString());
        w.dtpFrom->setDate(c.From);
        w.dtpTo->setDate(c.To);
        w.btnRefresh->click();
        EXPECT_EQ(Ids(w.Model()), c.Listed);
    }
    // The main window's event columns, the code hidden.
    EXPECT_EQ(VisibleFields(w.dbgLogData, w.Model()),
              (QStringList{"ITEMTYPE", "EVENT_TIME", "CONFIRM_TIME", "DEVICE", "ZONE", "ITEM", "STATE",
                           "USER_NAME"}));
    EXPECT_EQ(w.dbgLogData->horizontalHeader()->sectionSize(w.Model()->FieldColumn(QStringLiteral("DEVICE"))),
              150);
    // Times shown to the second, the event time centred.
    w.dtpFrom->setDate(Day);
    w.dtpTo->setDate(Day);
    w.LoadHistory();
    EXPECT_EQ(Column(w.Model(), QStringLiteral("EVENT_TIME")).value(1),
              QStringLiteral("2026-03-10 12:00:00"));
    const QModelIndex time = w.Model()->index(0, w.Model()->FieldColumn(QStringLiteral("EVENT_TIME")));
    EXPECT_EQ(time.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
}

TEST(HistoryWindow, ShowHistoryListsTodaysEventsOfAllRuns) {
    TStoreFixture f;
    const QDate today = QDate::currentDate();
    const int a = AddEvent(f, Stamp(today, QTime(0, 0, 1)));
    AddEvent(f, Stamp(today.addDays(-1), QTime(10, 0)));
    auto store = f.OpenStore(); // this run adds nothing before the window opens
    const int b = AddEvent(f, Stamp(today, QTime(0, 0, 2)));
    QList<int> listed;
    QString caption;
    OnModal<THistory_frm>([&](THistory_frm* W) {
        listed = Ids(W->Model());
        caption = W->windowTitle();
        W->btnClose->click();
    });
    ShowHistory(*store);
    EXPECT_EQ(listed.mid(0, 2), (QList<int>{a, b}));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("History  - ")));
}

TEST(HistoryWindow, AStoreThatIsNotOpenLeavesTheListEmpty) {
    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.DatabaseFile = QStringLiteral("database/missing.db");
    auto store = f.OpenStore(profile);
    THistory_frm w(*store);
    w.LoadHistory();
    EXPECT_EQ(w.Model()->rowCount(), 0);
    w.PrintOrDesign(false); // nothing to print: returns without a window
    w.PrintOrDesign(true);
    TValues_frm v(*store, nullptr);
    v.LoadValues();
    EXPECT_EQ(v.Model()->rowCount(), 0);
}

TEST(EventGrids, RowColoursByStateTypeAndSwappedWhenSelected) {
    const QColor none;
    const struct {
        const char* StateType;
        QColor Text, Background;
    } cases[] = {
        {"NORMAL", QColor(0, 0x80, 0), none},
        {"INFO", QColor(0, 0, 0xFF), none},
        {"WARNING", QColor(0x80, 0x80, 0), none},
        {"ERROR", QColor(0x80, 0, 0), none},
        {"ALARM", QColor(0xFF, 0, 0), none},
        {"COMMAND", QColor(0, 0, 0x80), QColor(0x80, 0x80, 0x80)},
        {"SYSTEM", QColor(0x80, 0, 0), QColor(0x80, 0x80, 0x80)},
        {"AUTHORIZATION", QColor(0x80, 0, 0), QColor(0xFF, 0xFF, 0)},
        {"alarm", Qt::black, none},
        {"", Qt::black, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.StateType);
        const TCellColors colours = EventStateColors(QString::fromLatin1(c.StateType));
        EXPECT_EQ(colours.Text, c.Text);
        EXPECT_EQ(colours.Background, c.Background);
    }
    TGridColorDelegate d([](const QModelIndex&) { return EventStateColors(QStringLiteral("COMMAND")); },
                         nullptr);
    const TCellColors selected = d.CellColors(QModelIndex(), true, Qt::white);
    EXPECT_EQ(selected.Text, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(selected.Background, QColor(0, 0, 0x80));
    TGridColorDelegate plain([](const QModelIndex&) { return EventStateColors(QStringLiteral("ALARM")); },
                             nullptr);
    EXPECT_EQ(plain.CellColors(QModelIndex(), false, Qt::white).Background, QColor(Qt::white));
    EXPECT_EQ(plain.CellColors(QModelIndex(), true, Qt::white).Text, QColor(Qt::white));
}

TEST(ReportFiles, TemplatesAreLookedUpByLanguageThenInTheReportsFolder) {
    const struct {
        const char* Case;
        const char* Language; // null: no key
        QStringList Files;
        QString History;
        QString Values; // for the tag POLLUTION
    } cases[] = {
        {"nothing there", nullptr, {}, "reports/simple.fr3", "reports/values.fr3"},
        {"language folder first",
         "de",
         {"reports/de/simple.fr3", "reports/simple.fr3", "reports/de/POLLUTION.fr3", "reports/POLLUTION.fr3",
          "reports/de/values.fr3"},
         "reports/de/simple.fr3",
         "reports/de/POLLUTION.fr3"},
        {"language without the file",
         "fr",
         {"reports/simple.fr3", "reports/de/simple.fr3"},
         "reports/simple.fr3",
         "reports/values.fr3"},
        {"the tag's template before the general one",
         "de",
         {"reports/POLLUTION.fr3", "reports/de/values.fr3"},
         "reports/simple.fr3",
         "reports/POLLUTION.fr3"},
        {"the general template of the language",
         "de",
         {"reports/de/values.fr3", "reports/values.fr3"},
         "reports/simple.fr3",
         "reports/de/values.fr3"},
        {"a language name that leaves the folder",
         "../..",
         {"simple.fr3", "reports/simple.fr3"},
         "reports/simple.fr3",
         "reports/values.fr3"},
        {"default language", ".", {"reports/simple.fr3"}, "reports/simple.fr3", "reports/values.fr3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TTestProgramFolder folder;
        if (c.Language)
            folder.WriteFile(QStringLiteral("common.ini"),
                             QByteArray("[PATHS]\r\nLANGUAGE=") + c.Language + "\r\n");
        for (const QString& file : c.Files)
            folder.WriteFile(file, "<Report/>");
        EXPECT_EQ(GetHistoryReportFile(), c.History);
        EXPECT_EQ(FindValuesReport(QStringLiteral("POLLUTION")), c.Values);
    }
    // A tag that cannot be a file name has no template of its own.
    TTestProgramFolder folder;
    folder.WriteFile(QStringLiteral("x.fr3"), "<Report/>");
    EXPECT_EQ(FindValuesReport(QStringLiteral("../x")), QStringLiteral("reports/values.fr3"));
    EXPECT_EQ(FindValuesReport(QStringLiteral("..")), QStringLiteral("reports/values.fr3"));
}

TEST(HistoryWindow, PrintPreviewsTheTranslatedTemplateAndCtrlOpensTheDesignerOnTheStoredOne) {
    TStoreFixture f;
    AddEvent(f, Stamp(Day, QTime(8, 0)), QStringLiteral("ALARM"), QStringLiteral("Panel 7"));
    AddEvent(f, Stamp(Day, QTime(9, 0)));
    ASSERT_TRUE(CopyShipped(f.Folder, QStringLiteral("simple.fr3"), QStringLiteral("reports/simple.fr3")));
    const QByteArray stored = f.Folder.ReadFile(QStringLiteral("reports/simple.fr3"));
    TGermanReports german(f.Folder);
    auto store = f.OpenStore();
    THistory_frm w(*store);
    w.dtpFrom->setDate(Day);
    w.dtpTo->setDate(Day);
    w.LoadHistory();
    ASSERT_EQ(w.Model()->rowCount(), 2);

    QVariant from;
    ASSERT_TRUE(w.repHistoryGetValue(QStringLiteral("DATE_FROM"), from));
    EXPECT_EQ(from.typeId(), QMetaType::Double);
    EXPECT_EQ(from.toDouble(), ReportDayNumber(Day));
    QVariant none;
    EXPECT_FALSE(w.repHistoryGetValue(QStringLiteral("date_from"), none)) << "names are compared exactly";

    QStringList page;
    OnModal<TReportPreview>([&](TReportPreview* P) {
        page = P->Report().PageTexts(0);
        P->reject();
    });
    w.PrintOrDesign(false);
    EXPECT_TRUE(page.contains(QStringLiteral("Ereignisverlauf"))) << page.join(u'|').toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("From 2026-03-10 to 2026-03-10")));
    EXPECT_TRUE(page.contains(QStringLiteral("Panel 7")));
    EXPECT_TRUE(page.contains(QStringLiteral("2026-03-10 08:00:00")));

    // Ctrl: the designer on the untranslated template; its preview translates.
    QString designed;
    QStringList previewed;
    OnModal<TReportDesigner>([&](TReportDesigner* D) {
        designed = D->CurrentTemplate().FindBand(TReportBandType::ReportTitle)->Texts.at(0).Text;
        OnModal<TReportPreview>([&](TReportPreview* P) {
            previewed = P->Report().PageTexts(0);
            P->reject();
        });
        D->acPreview->trigger();
        D->btnClose->click();
    });
    w.PrintOrDesign(true);
    EXPECT_EQ(designed, QStringLiteral("Event history"));
    EXPECT_TRUE(previewed.contains(QStringLiteral("Ereignisverlauf")));
    EXPECT_EQ(f.Folder.ReadFile(QStringLiteral("reports/simple.fr3")), stored)
        << "closing unchanged writes nothing";
}

TEST(HistoryWindow, MissingAndMalformedTemplatesAreShownInABox) {
    TStoreFixture f;
    AddEvent(f, Stamp(Day, QTime(8, 0)));
    auto store = f.OpenStore();
    THistory_frm w(*store);
    w.dtpFrom->setDate(Day);
    w.dtpTo->setDate(Day);
    w.LoadHistory();
    const QString path = QDir::toNativeSeparators(f.Folder.File(QStringLiteral("reports/simple.fr3")));

    QString shown;
    CloseNextMessageBox(&shown);
    w.PrintOrDesign(false);
    EXPECT_EQ(shown, QStringLiteral("Report template \"%1\" not found").arg(path));

    // Ctrl without a template: the designer on a new report, saved under the looked-up name.
    QString designerFile;
    OnModal<TReportDesigner>([&](TReportDesigner* D) {
        designerFile = D->FileName();
        EXPECT_EQ(D->CurrentTemplate().Bands.size(), 4);
        D->btnClose->click();
    });
    w.PrintOrDesign(true);
    EXPECT_EQ(designerFile, f.Folder.File(QStringLiteral("reports/simple.fr3")));

    // A malformed file: named with what is wrong, for Print and for Ctrl+Print; never written over.
    ASSERT_TRUE(
        f.Folder.WriteFile(QStringLiteral("reports/simple.fr3"), "<Report><Band Type=\"Detail\"/></Report>"));
    for (const bool design : {false, true}) {
        SCOPED_TRACE(design);
        shown.clear();
        CloseNextMessageBox(&shown);
        w.PrintOrDesign(design);
        EXPECT_TRUE(shown.startsWith(
            QStringLiteral("Report template \"%1\" cannot be used: Band Type=\"Detail\"").arg(path)))
            << shown.toStdString();
    }
    EXPECT_EQ(f.Folder.ReadFile(QStringLiteral("reports/simple.fr3")),
              QByteArray("<Report><Band Type=\"Detail\"/></Report>"));

    // A template that cannot be laid out.
    TReportTemplate tall = TReportTemplate::NewReport();
    tall.FindBand(TReportBandType::MasterData)->Height = 400;
    QString error;
    ASSERT_TRUE(SaveReportTemplate(f.Folder.File(QStringLiteral("reports/simple.fr3")), tall, &error));
    shown.clear();
    CloseNextMessageBox(&shown);
    w.PrintOrDesign(false);
    EXPECT_TRUE(shown.contains(QStringLiteral("cannot be printed: the data band (400 mm) does not fit")))
        << shown.toStdString();
}

TEST(ValuesWindow, ValuesAreListedHighestFirstAsTexts) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("A"), QStringLiteral("07"));
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("B"), QStringLiteral("100"));
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("C"), QStringLiteral("12"));
    AddValue(*store, QStringLiteral("OTHER"), QStringLiteral("D"), QStringLiteral("99"));
    TValues_frm w(*store, nullptr);
    w.SetEventTag(QStringLiteral("POLLUTION"));
    w.LoadValues();
    EXPECT_EQ(Column(w.Model(), QStringLiteral("VALUE")), (QStringList{"12", "100", "07"}));
    EXPECT_EQ(VisibleFields(w.dbgLogData, w.Model()),
              (QStringList{"ITEMTYPE", "EVENT_TIME", "DEVICE", "ZONE", "ITEM", "VALUE"}));

    QVariant v;
    ASSERT_TRUE(w.repHistoryGetValue(QStringLiteral("EVENTTAG"), v));
    EXPECT_EQ(v.toString(), QStringLiteral("POLLUTION"));
    ASSERT_TRUE(w.repHistoryGetValue(QStringLiteral("DATE_TO"), v));
    EXPECT_EQ(v.typeId(), QMetaType::QDateTime);
    EXPECT_LE(qAbs(v.toDateTime().secsTo(QDateTime::currentDateTime())), 5);
    // Without panels Refresh stays disabled.
    w.SetManualRequestEnabled(true);
    w.acLoadAgainUpdate();
    EXPECT_FALSE(w.btnRefresh->isEnabled());
}

// Every start of a workstation (and every other workstation) stores the values again: each row
// stays stored, the window lists and prints only the latest value of each item of the tag (the
// one recorded last, whatever its time), highest first.
TEST(ValuesWindow, ListsAndPrintsTheLatestValueOfEachItemOnly) {
    TStoreFixture f;
    const QDateTime start(Day, QTime(8, 0), Qt::UTC);
    const QString tag = QStringLiteral("POLLUTION");
    const struct {
        int Hours;          // the start's clock
        QStringList Values; // of Detector 1, 2, 3
    } starts[] = {
        {0, {"Dirty", "Clean", "Clean"}},
        // A start whose clock was a day ahead: its rows are dated tomorrow.
        {24, {"Clean", "Clean", "Dirty"}},
        {2, {"Clean", "Clean", "Dirty"}},
        // The clock right again (behind the rows of tomorrow), and another workstation whose clock
        // is behind: what they record last is what the panels report now.
        {3, {"Dirty", "Clean", "Clean"}},
        {1, {"Dirty", "Dirty", "Clean"}},
    };
    for (const auto& st : starts) {
        TdmProfile profile = f.Profile();
        const QDateTime now = start.addSecs(st.Hours * 3600);
        profile.Now = [now] { return now; };
        auto store = f.OpenStore(profile);
        for (int d = 0; d < 3; ++d)
            AddValue(*store, tag, QStringLiteral("Detector %1").arg(d + 1), st.Values[d]);
        AddValue(*store, QStringLiteral("OTHER"), QStringLiteral("Detector 1"), QStringLiteral("99"));
    }
    auto store = LoggedInStore(f);
    // One item, two tagged parameters: two values. Two rows of one time: the later row counts.
    AddValue(*store, tag, QStringLiteral("Detector 1"), QStringLiteral("07"), QStringLiteral("SMOKE [DUST]"));
    const QString tie = Stamp(Day, QTime(20, 0));
    for (const char* value : {"Old", "New"})
        f.Exec(QStringLiteral("insert into TAG_EVENTS (EVENTTAG, EVENT_TIME, DEVICE, ZONEID, ZONE, LOOPID, "
                              "ITEMTYPE, ITEMID, ITEM, ITEMKEY, VALUE) values (?, ?, 'Panel', 1, 'Hall', 0, "
                              "'SMOKE [POLLUTION]', 4, 'Detector 4', 'Detector 4', ?)"),
               {tag, tie, QLatin1String(value)});
    ASSERT_EQ(
        f.Scalar(QStringLiteral("select count(*) from TAG_EVENTS where EVENTTAG = 'POLLUTION'")).toInt(),
        5 * 3 + 3);

    TValues_frm w(*store, nullptr);
    w.SetEventTag(tag);
    w.LoadValues();
    QStringList rows;
    for (int r = 0; r < w.Model()->rowCount(); ++r)
        rows << Column(w.Model(), QStringLiteral("ITEM")).at(r) + u'/' +
                    Column(w.Model(), QStringLiteral("ITEMTYPE")).at(r) + u'/' +
                    Column(w.Model(), QStringLiteral("VALUE")).at(r);
    EXPECT_EQ(rows, (QStringList{"Detector 4/SMOKE [POLLUTION]/New", "Detector 1/SMOKE [POLLUTION]/Dirty",
                                 "Detector 2/SMOKE [POLLUTION]/Dirty", "Detector 3/SMOKE [POLLUTION]/Clean",
                                 "Detector 1/SMOKE [DUST]/07"}))
        << rows.join(u'\n').toStdString();
    // The time shown is the latest row's (the last start's, not tomorrow's).
    const int time = w.Model()->FieldColumn(QStringLiteral("EVENT_TIME"));
    const int item = w.Model()->FieldColumn(QStringLiteral("ITEM"));
    for (int r = 0; r < w.Model()->rowCount(); ++r) {
        if (w.Model()->index(r, item).data().toString() == QLatin1String("Detector 2")) {
            EXPECT_EQ(w.Model()->index(r, time).data().toString(),
                      start.addSecs(1 * 3600).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }

    // The printed list holds the same rows: each detector's line once, the stale values nowhere.
    ASSERT_TRUE(CopyShipped(f.Folder, QStringLiteral("values.fr3"), QStringLiteral("reports/values.fr3")));
    QStringList page;
    OnModal<TReportPreview>([&](TReportPreview* P) {
        page = P->Report().PageTexts(0);
        P->reject();
    });
    w.PrintOrDesign(false);
    EXPECT_EQ(page.count(QStringLiteral("Detector 1")), 2) << page.join(u'|').toStdString();
    for (const char* name : {"Detector 2", "Detector 3", "Detector 4"})
        EXPECT_EQ(page.count(QLatin1String(name)), 1) << name;
    EXPECT_EQ(page.count(QStringLiteral("Dirty")), 2);
    EXPECT_EQ(page.count(QStringLiteral("Clean")), 1);
    EXPECT_FALSE(page.contains(QStringLiteral("Old")));

    // Refresh as before: the tag's rows go, the values that come are listed.
    TFakeRequests requests;
    requests.Now.Enabled = true;
    TValues_frm again(*store, &requests);
    again.SetEventTag(tag);
    again.SetManualRequestEnabled(true);
    again.acLoadAgainUpdate();
    again.acLoadAgainExecute();
    EXPECT_EQ(again.Model()->rowCount(), 0);
    EXPECT_EQ(
        f.Scalar(QStringLiteral("select count(*) from TAG_EVENTS where EVENTTAG = 'POLLUTION'")).toInt(), 0);
}

TEST(ValuesWindow, OpensWithTheValueColumnInSight) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("Detector 1"), QStringLiteral("07"));
    // Opened before and after its list (Refresh may open it first).
    for (const bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "list opened first" : "window shown first");
        TValues_frm w(*store, nullptr);
        w.SetEventTag(QStringLiteral("POLLUTION"));
        if (loadFirst)
            w.LoadValues();
        w.show();
        QCoreApplication::processEvents();
        if (!loadFirst)
            w.LoadValues();
        const int value = w.Model()->FieldColumn(QStringLiteral("VALUE"));
        ASSERT_GE(value, 0);
        QTableView* grid = w.dbgLogData;
        EXPECT_GE(grid->columnWidth(value), TStoreList::MinColumnWidth);
        EXPECT_LE(grid->columnViewportPosition(value) + grid->columnWidth(value), grid->viewport()->width())
            << "window " << w.width() << ", grid " << grid->viewport()->width();
    }
}

TEST(ValuesWindow, RefreshIsEnabledOnlyWhileEveryPanelIsReady) {
    TStoreFixture f;
    auto store = LoggedInStore(f);
    const struct {
        bool Allowed, Offered, Busy;
        bool Enabled;
    } cases[] = {
        {true, true, false, true}, {false, true, false, false}, {true, false, false, false},
        {true, true, true, false}, {true, false, true, false},  {false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Allowed << c.Offered << c.Busy);
        TFakeRequests requests;
        requests.Now.Enabled = c.Offered;
        requests.Now.InProgress = c.Busy;
        TValues_frm w(*store, &requests);
        w.SetManualRequestEnabled(c.Allowed);
        w.acLoadAgainUpdate();
        EXPECT_EQ(w.acLoadAgain->isEnabled(), c.Enabled);
        EXPECT_EQ(w.btnRefresh->isEnabled(), c.Enabled);
        w.acLoadAgainExecute();
        EXPECT_EQ(requests.Requests, c.Enabled ? 1 : 0) << "a disabled Refresh asks nobody";
    }
}

TEST(ValuesWindow, RefreshClearsTheValuesAndReloadsOnceTheRequestsAreOver) {
    TStoreFixture f;
    auto store = LoggedInStore(f);
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("Old"), QStringLiteral("55"));
    TRefreshableValues values(*store);
    TFakeRequests& requests = values.Requests;
    TValues_frm& w = values.Window;
    ASSERT_TRUE(w.acLoadAgain->isEnabled());
    QSignalSpy reloads(w.Model(), &QAbstractItemModel::modelReset);

    w.btnRefresh->click();
    EXPECT_EQ(requests.Requests, 1);
    EXPECT_EQ(w.Model()->rowCount(), 0) << "the list empties at once";
    EXPECT_TRUE(w.ReloadPending());
    EXPECT_FALSE(w.acLoadAgain->isEnabled());
    const int afterClear = static_cast<int>(reloads.count());
    // Values arrive while the request is still being read: nothing reloads yet.
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("New"), QStringLiteral("03"));
    for (int i = 0; i < 3; ++i)
        w.acLoadAgainUpdate();
    EXPECT_EQ(reloads.count(), afterClear);
    EXPECT_EQ(w.Model()->rowCount(), 0);
    // Every request read: one reload, and only one.
    requests.Now.Waiting = false;
    requests.Now.InProgress = false;
    for (int i = 0; i < 3; ++i)
        w.acLoadAgainUpdate();
    EXPECT_EQ(reloads.count(), afterClear + 1);
    EXPECT_EQ(Column(w.Model(), QStringLiteral("ITEM")), QStringList{QStringLiteral("New")});
    EXPECT_FALSE(w.ReloadPending());
    EXPECT_TRUE(w.acLoadAgain->isEnabled());

    // A panel that drops before its request is read: the list reloads all the same, Refresh stays
    // disabled while the panel is away.
    w.acLoadAgainExecute();
    requests.Now.Waiting = false; // not connected: nobody waits for its values
    w.acLoadAgainUpdate();
    EXPECT_FALSE(w.ReloadPending());
    EXPECT_FALSE(w.acLoadAgain->isEnabled());

    // A refresh that no panel took leaves the stored values alone.
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("Kept"), QStringLiteral("44"));
    requests.Now = TManualRequestStatus{true, false, false};
    requests.Taken = 0;
    w.acLoadAgainUpdate();
    w.acLoadAgainExecute();
    EXPECT_FALSE(w.ReloadPending());
    EXPECT_EQ(Column(w.Model(), QStringLiteral("ITEM")), QStringList{QStringLiteral("Kept")});
}

// Refresh deletes the stored values in the operator's name, so it reads the operator's record
// first: an operator disabled since the login (at another workstation) or whose record is gone
// is refused, told and logged, and nothing is asked or deleted. Any operator may refresh, an
// administrator who lost the flag too.
TEST(ValuesWindow, RefreshFollowsTheOperatorsCurrentRecord) {
    for (const TOperatorRecordChange& c : OperatorRecordChanges()) {
        SCOPED_TRACE(c.Name);
        TOperatorSession s;
        AddValue(*s.Store, QStringLiteral("POLLUTION"), QStringLiteral("Detector 1"), QStringLiteral("07"));
        TRefreshableValues values(*s.Store);
        TFakeRequests& requests = values.Requests;
        TValues_frm& w = values.Window;
        ASSERT_TRUE(w.btnRefresh->isEnabled());

        s.ChangeThenAct(c, QStringLiteral("refresh the values of tag POLLUTION"),
                        [&w] { w.btnRefresh->click(); });
        EXPECT_EQ(requests.Requests, c.Allowed ? 1 : 0);
        EXPECT_EQ(s.F.Scalar(QStringLiteral("select count(*) from TAG_EVENTS")).toInt(), c.Allowed ? 0 : 1);
        EXPECT_EQ(w.Model()->rowCount(), c.Allowed ? 0 : 1);
    }
}

// "Refresh" clears the tag's values in the order of the writes: values read before it that still
// wait to be written (the disk was full) go with the stored ones, values read after it stay.
// Whether the disk has just room again or is still full when Refresh is pressed, the list then
// shows only what the panels answered after it.
TEST(ValuesWindow, ARefreshKeepsItsPlaceAmongTheWaitingValues) {
    for (const bool fullAtRefresh : {false, true}) {
        SCOPED_TRACE(fullAtRefresh ? "the disk is full at Refresh" : "the disk has just room again");
        TStoreFixture f;
        TdmProfile profile = f.Profile();
        profile.RetryMs = 60000; // written below by hand, not by the retry
        auto store = LoggedInStore(f, profile);
        AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("A"), QStringLiteral("40"));
        std::optional<TFullDisk> full(std::in_place);
        AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("B"), QStringLiteral("55"));
        ASSERT_EQ(store->WaitingEvents(), 1);
        if (!fullAtRefresh)
            full.reset();
        TRefreshableValues values(*store);
        TFakeRequests& requests = values.Requests;
        TValues_frm& w = values.Window;
        w.btnRefresh->click();
        ASSERT_EQ(requests.Requests, 1);
        // The panels answer; then there is room and everything waiting is written.
        AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("C"), QStringLiteral("60"));
        full.reset();
        EXPECT_TRUE(store->WriteWaitingEvents());
        requests.Now.Waiting = false;
        requests.Now.InProgress = false;
        w.acLoadAgainUpdate();
        EXPECT_EQ(Column(w.Model(), QStringLiteral("VALUE")), QStringList{QStringLiteral("60")});
        EXPECT_EQ(f.Column(QStringLiteral("select VALUE from TAG_EVENTS")),
                  QStringList{QStringLiteral("60")});
    }
}

TEST(ValuesWindow, PrintUsesTheTagsTemplateOrTheGeneralOne) {
    TStoreFixture f;
    auto store = f.OpenStore();
    AddValue(*store, QStringLiteral("POLLUTION"), QStringLiteral("Detector 1"), QStringLiteral("07"));
    ASSERT_TRUE(CopyShipped(f.Folder, QStringLiteral("values.fr3"), QStringLiteral("reports/values.fr3")));
    TValues_frm w(*store, nullptr);
    w.SetEventTag(QStringLiteral("POLLUTION"));
    w.LoadValues();
    QStringList page;
    OnModal<TReportPreview>([&](TReportPreview* P) {
        page = P->Report().PageTexts(0);
        P->reject();
    });
    w.PrintOrDesign(false);
    EXPECT_TRUE(page.contains(QStringLiteral("Values: POLLUTION"))) << page.join(u'|').toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Detector 1")));

    // The tag's own template, once there is one.
    TReportTemplate own = TReportTemplate::NewReport();
    TReportText title;
    title.Text = QStringLiteral("Dust levels");
    own.FindBand(TReportBandType::ReportTitle)->Texts << title;
    QString error;
    ASSERT_TRUE(SaveReportTemplate(f.Folder.File(QStringLiteral("reports/POLLUTION.fr3")), own, &error));
    OnModal<TReportPreview>([&](TReportPreview* P) {
        page = P->Report().PageTexts(0);
        P->reject();
    });
    w.PrintOrDesign(false);
    EXPECT_TRUE(page.contains(QStringLiteral("Dust levels")));
}

TEST(ValuesWindow, RefreshAgainstTheSimulatedPanel) {
    TPanelSimExchange exchange;
    QString error;
    ASSERT_TRUE(
        TPanelSimExchange::FromDescriptionFile(SiteLinksData(QStringLiteral("panel.xml")), exchange, &error));
    TPanelSimulator sim(exchange);
    sim.SetMemory(0x300, QByteArray("\x01\x00\x01\x02\x01\x01\x02\x00\x02\x00\x00\x00", 12));
    sim.SetMemory(0x400, QByteArray("\x01\x00\x00\x00", 4)); // Detector 1 dirty
    ASSERT_TRUE(sim.Start(0));

    TStoreFixture f;
    TdmProfile profile = f.Profile();
    profile.DatabaseFile = f.DatabasePath(); // the links get a program folder of their own
    auto store = LoggedInStore(f, profile);
    TLinkBench b;
    b.Folder.WriteScheme(QString::number(sim.Port()));
    b.Make();
    b.Ctx->Env().Probe = nullptr; // the real probe
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    // What the main window does with tagged values: store them.
    b.Ctx->ServItemLinks()->SetOnValueChanged(TServItemLinkEvent::Make(
        store.get(), "main-window",
        [&store](TServItemLink* S, const QString& Tag, const QString&, const QString& Value, const QString&,
                 bool) {
            if (!Tag.isEmpty())
                AddValue(*store, Tag, S->ServeItem() ? S->ServeItem()->ItemName() : QString(), Value);
        }));
    TDeviceItemLink* panel = b.Ctx->DeviceItemLinks()->GetItem(0);
    ASSERT_TRUE(WaitUntil(
        [&] { return panel->Transport() && panel->Transport()->InternalConnectionState() == csConnected; }));
    const auto readPass = [&] {
        b.Ctx->DeviceItemLinks()->ReadDevicesLinksEntities();
        return WaitUntil([&] { return !panel->ReadThreadRunning(); });
    };
    ASSERT_TRUE(readPass());

    TLinkValueRequests requests(*b.Ctx);
    TValues_frm w(*store, &requests);
    w.SetEventTag(QStringLiteral("POLLUTION"));
    w.SetManualRequestEnabled(true);
    w.LoadValues();
    const QStringList first = Column(w.Model(), QStringLiteral("VALUE"));
    ASSERT_EQ(first.size(), 1) << "Detector 1's level from the first pass";
    w.acLoadAgainUpdate();
    ASSERT_TRUE(w.acLoadAgain->isEnabled());

    // The detector is cleaned; Refresh; the next pass brings the new level, and the list reloads.
    sim.SetMemory(0x400, QByteArray("\x00\x00\x00\x00", 4));
    QSignalSpy reloads(w.Model(), &QAbstractItemModel::modelReset);
    w.acLoadAgainExecute();
    EXPECT_EQ(w.Model()->rowCount(), 0);
    w.acLoadAgainUpdate();
    EXPECT_FALSE(w.acLoadAgain->isEnabled()) << "the request is not read yet";
    EXPECT_TRUE(w.ReloadPending());
    // The window's idle timer may take the pass's end while the test waits for it; either way
    // the list reloads once.
    const int before = static_cast<int>(reloads.count());
    // A pass that finds the panel unreachable for a moment (on a busy machine the fast profile's
    // probe may time out) reads nothing, and the request waits for the next pass, as it would for
    // the polling timer's next tick.
    int passes = 0;
    do {
        ASSERT_TRUE(readPass());
    } while (requests.Status(QStringLiteral("POLLUTION")).Waiting && ++passes < 10);
    EXPECT_FALSE(requests.Status(QStringLiteral("POLLUTION")).Waiting);
    w.acLoadAgainUpdate();
    w.acLoadAgainUpdate();
    EXPECT_EQ(reloads.count(), before + 1);
    EXPECT_FALSE(w.ReloadPending());
    const QStringList second = Column(w.Model(), QStringLiteral("VALUE"));
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second, first);
    EXPECT_TRUE(w.acLoadAgain->isEnabled());
    b.Ctx->CloseSchema();
    sim.Stop();
}
