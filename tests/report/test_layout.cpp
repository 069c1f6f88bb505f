// Laying reports out: texts with references and formats, pages with their header and footer and
// whole rows, PDF files read back by pdftotext, the shipped templates.

#include "ReportTestSupport.h"
#include "TReportDataSet.h"
#include "TReportExpression.h"
#include "TReportPreparer.h"
#include "TReportRenderer.h"
#include "TReportXml.h"
#include "TestProgramFolder.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// One data band holding one text object, over TableModel(Rows).
QString PrintOneText(const QString& Text, int Rows = 1) {
    // The template is built in code, so the printed text depends only on Text, the rows and the
    // variables below.
    TReportTemplate t;
    TReportBand& band = t.AddBand(TReportBandType::MasterData);
    band.DataSet = QStringLiteral("frDataSet");
    TReportText text;
    text.Text = Text;
    band.Texts << text;
    // The models stay in locals for the whole call because the data sets are given only their raw
    // pointers.
    auto model = TableModel(Rows);
    TModelDataSet data(QStringLiteral("frDataSet"), model.get());
    // A second data set with the same columns lets a case show that this band does not resolve
    // references to another data set.
    auto other = TableModel(1);
    TModelDataSet otherData(QStringLiteral("Other"), other.get());
    TReportInput input;
    input.DataSets = {&data, &otherData};
    // A fixed Now makes [DATE], [TIME], [PAGE]-style system values and default datetime formats
    // comparable with literal expectations.
    input.Now = QDateTime(QDate(2026, 6, 10), QTime(8, 30, 5));
    // The lookup returns false for names not in the table, so such a reference is printed
    // unchanged, as with [UNKNOWN]. NOTHING is found but holds an invalid QVariant, which prints
    // as an empty string.
    input.Variables = [](const QString& Name, QVariant& Value) {
        const QHash<QString, QVariant> variables = {
            {QStringLiteral("EVENTTAG"), QStringLiteral("POLLUTION")},
            {QStringLiteral("DATE_FROM"), 45000.0},
            {QStringLiteral("AT"), QDateTime(QDate(2026, 6, 10), QTime(8, 30, 5))},
            {QStringLiteral("STAMP"), QStringLiteral("2026-06-10 08:30:05.123")},
            {QStringLiteral("PI"), 3.14159},
            {QStringLiteral("NOTHING"), QVariant()},
        };
        if (!variables.contains(Name))
            return false;
        Value = variables.value(Name);
        return true;
    };
    TPreparedReport prepared;
    QString error;
    // EXPECT is used because ASSERT_* cannot be used in a function that returns a value.
    EXPECT_TRUE(PrepareReport(t, input, prepared, &error)) << error.toStdString();
    // value(0) gives an empty QString instead of failing when the list of texts is empty.
    return prepared.PageTexts(0).value(0);
}

// Per page: the row numbers printed on it, from the texts "row NNN".
QList<QList<int>> RowsPerPage(const QStringList& Pages, const QString& Prefix) {
    QList<QList<int>> result;
    // Escaping keeps the prefix literal. The three-digit group means "row 007" captures 7, while a
    // bare "row" with no number is skipped.
    const QRegularExpression row(QRegularExpression::escape(Prefix) + QStringLiteral(" (\\d{3})"));
    for (const QString& page : Pages) {
        QList<int> rows;
        // globalMatch walks every match on the page, so numbers come out in the order they stand
        // in the joined text.
        for (auto it = row.globalMatch(page); it.hasNext();)
            rows << it.next().captured(1).toInt();
        result << rows;
    }
    return result;
}

// Every row 1..Rows exactly once, in order, and its value on the same page.
void ExpectWholeRowsInOrder(const QStringList& Pages, int Rows) {
    // Each row prints as "row NNN" and its value as "value NNN" with the same number, so equal
    // lists per page prove that no row was parted from its value.
    const QList<QList<int>> names = RowsPerPage(Pages, QStringLiteral("row"));
    const QList<QList<int>> values = RowsPerPage(Pages, QStringLiteral("value"));
    // next is the row expected next across all pages, which catches gaps, repeats and reordering.
    // For example, pages [1, 2] and [4] fail at 4 because 3 is expected.
    int next = 1;
    for (int p = 0; p < names.size(); ++p) {
        EXPECT_EQ(names[p], values[p]) << "page " << p + 1 << ": a row and its value on different pages";
        for (int r : names[p])
            EXPECT_EQ(r, next++) << "page " << p + 1;
    }
    // With zero rows no number is seen and next stays 1, so the count is 0 and the empty report
    // passes.
    EXPECT_EQ(next - 1, Rows);
}

} // namespace

// Each case prints one text over the first row, the fixed Now and the variable table. Anything
// that is not a valid reference or format is printed literally.
TEST(ReportText, ReferencesFormatsAndLiterals) {
    const struct {
        const char* Text;
        const char* Printed;
    } cases[] = {
        {"plain text", "plain text"},
        {"[NAME]", "row 001"},
        {"[name]: [VALUE]", "row 001: value 001"},
        {"[frDataSet.\"VALUE\"]", "value 001"},
        {"[ frDataSet . \"VALUE\" ]", "value 001"},
        {"[Other.\"NAME\"]", "[Other.\"NAME\"]"}, // the data band reads frDataSet only
        {"[EVENTTAG]", "POLLUTION"},
        {"[eventtag]", "[eventtag]"}, // variables are named exactly
        {"[DATE_FROM]", "45000"},
        {"[DATE_FROM|date]", "2023-03-15"},
        {"[DATE_FROM|date=dd.MM.yyyy]", "15.03.2023"},
        {"[AT|datetime]", "2026-06-10 08:30:05"},
        {"[AT]", "2026-06-10 08:30:05"},
        {"[STAMP|time=HH:mm]", "08:30"},
        {"[STAMP|date]", "2026-06-10"},
        {"[NAME|date]", "row 001"}, // not a date: printed as it is
        {"[PI|number=2]", "3.14"},
        {"[PI|number]", "3.14159"},
        {"[NOTHING]", ""},
        {"[UNKNOWN]", "[UNKNOWN]"},
        {"[not a reference]", "[not a reference]"},
        {"[NAME|colour]", "[NAME|colour]"},
        {"a [b", "a [b"},
        {"[[NAME]]", "[row 001]"},
        {"[PAGE] of [PAGES], line [LINE]", "1 of 1, line 1"},
        {"[DATE] [TIME]", "2026-06-10 08:30:05"},
        {"[DATE|date=d.M.yy]", "10.6.26"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the template text to any failure reported inside the loop.
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(PrintOneText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Printed));
    }
    // A day number counts days from day zero and carries the time of day as its fraction. For
    // 45000.75, three quarters of 24 hours is 18:00.
    EXPECT_EQ(ReportDayNumber(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(ReportDateTimeFromDayNumber(45000.75), QDateTime(QDate(2023, 3, 15), QTime(18, 0)));
}

TEST(ReportLayout, EveryPageHasItsHeaderAndFooterAndRowsAreNeverCut) {
    // The fixture gives 39 rows on the first page and 43 on every later one.
    const struct {
        int Rows;
        int Pages;
    } cases[] = {{0, 1}, {1, 1}, {39, 1}, {40, 2}, {82, 2}, {83, 3}, {500, 12}};
    // The page counts follow from 39 rows on the first page and then 43 per page. 82 = 39 + 43
    // still fits on two pages, and 83 needs a third. 500 leaves 461 rows after page one, which
    // take 11 more pages (10 full ones and one of 31), so 12 in all. An empty table still prints
    // one page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rows);
        const TPreparedReport r = PrepareTable(c.Rows);
        // ASSERT stops the case on a wrong count, because the loops below index pages by that
        // count.
        ASSERT_EQ(r.PageCount(), c.Pages);
        QStringList pages;
        for (int p = 0; p < r.PageCount(); ++p) {
            const QStringList texts = r.PageTexts(p);
            // Each page's texts are joined with newlines so the regex helpers scan one string per
            // page.
            pages << texts.join(u'\n');
            EXPECT_EQ(texts.count(QStringLiteral("Fixture report")), p == 0 ? 1 : 0)
                << "the title on the first page only";
            // The page header's column heading appears exactly once on every page.
            EXPECT_EQ(texts.count(QStringLiteral("Name")), 1) << "page " << p + 1;
            // The total must be known on every page, including earlier ones, e.g. "Page 1 of 12"
            // for 500 rows.
            EXPECT_TRUE(texts.contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(c.Pages)))
                << "page " << p + 1;
            // Nothing runs into the footer or off the page: rows end where the footer begins.
            for (const TPreparedText& t : r.Pages[static_cast<size_t>(p)].Texts) {
                if (t.Text.startsWith(QLatin1String("row"))) {
                    // Only row texts are checked against the lower bound; 1e-9 absorbs
                    // floating-point rounding in the millimetre arithmetic.
                    EXPECT_LE(t.Rect.bottom(), 297 - 10 - 10 + 1e-9) << t.Text.toStdString();
                }
                // Every text, headers included, must start at or below the top bound.
                EXPECT_GE(t.Rect.top(), 10 - 1e-9);
            }
        }
        // Across all pages of this case, each row appears once, in order, beside its value.
        ExpectWholeRowsInOrder(pages, c.Rows);
    }
}

TEST(ReportLayout, TitleAndSummaryTakeTheirRoom) {
    // The fixture is extended with a 30 mm report summary band after the data.
    TReportTemplate t = LoadFixture(QStringLiteral("table.fr3"));
    TReportBand& summary = t.AddBand(TReportBandType::ReportSummary);
    summary.Height = 30;
    TReportText total;
    // At the summary, [LINE] is the number of rows printed and [NAME] is the last row's value, so
    // 39 rows print "39 rows, last row 039".
    total.Text = QStringLiteral("[LINE] rows, last [NAME]");
    summary.Texts << total;
    auto model = TableModel(39); // fills the first page: the summary goes to a second one
    TModelDataSet data(QStringLiteral("frDataSet"), model.get());
    TReportInput input;
    input.DataSets = {&data};
    TPreparedReport r;
    QString error;
    ASSERT_TRUE(PrepareReport(t, input, r, &error)) << error.toStdString();
    ASSERT_EQ(r.PageCount(), 2);
    EXPECT_TRUE(r.PageTexts(1).contains(QStringLiteral("39 rows, last row 039")));
    EXPECT_TRUE(r.PageTexts(1).contains(QStringLiteral("Name")))
        << "the page header on the summary's page too";
    // The summary is printed once, on the second page only.
    EXPECT_FALSE(r.PageTexts(0).contains(QStringLiteral("39 rows, last row 039")));
}

TEST(ReportLayout, BandsThatCannotBePrintedAreRefused) {
    const TReportTemplate fixture = LoadFixture(QStringLiteral("table.fr3"));
    auto model = TableModel(3);
    TModelDataSet data(QStringLiteral("frDataSet"), model.get());
    const struct {
        const char* Case;
        // Change edits a copy of the fixture into a template that cannot be printed.
        std::function<void(TReportTemplate&)> Change;
        const char* Reason;
    } cases[] = {
        {"data band on no page",
         [](TReportTemplate& t) { t.FindBand(TReportBandType::MasterData)->Height = 260; },
         "the data band (260 mm) does not fit"},
        {"header and footer fill the page",
         [](TReportTemplate& t) { t.FindBand(TReportBandType::PageFooter)->Height = 270; }, "does not fit"},
        {"unknown data set",
         [](TReportTemplate& t) {
             t.FindBand(TReportBandType::MasterData)->DataSet = QStringLiteral("Rows");
         },
         "the data set \"Rows\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Each case changes its own copy, so the changes do not add up from case to case.
        TReportTemplate t = fixture;
        c.Change(t);
        TReportInput input;
        input.DataSets = {&data};
        TPreparedReport r;
        QString error;
        EXPECT_FALSE(PrepareReport(t, input, r, &error));
        // The message must contain the case's reason, not just any error.
        EXPECT_TRUE(error.contains(QLatin1String(c.Reason))) << error.toStdString();
    }
}

TEST(ReportPdf, TheFixtureWith3And500RowsReadsBackPageByPage) {
    // The exported PDFs are written into a temporary program folder.
    TTestProgramFolder folder;
    for (const int rows : {3, 500}) {
        SCOPED_TRACE(rows);
        const TPreparedReport r = PrepareTable(rows);
        // One file per row count, named after that count.
        const QString pdf = folder.File(QStringLiteral("out/table-%1.pdf").arg(rows));
        QString error;
        ASSERT_TRUE(ExportReportPdf(pdf, r, QStringLiteral("Fixture"), &error)) << error.toStdString();
        // PdfPages returns one string of text per PDF page and reports any failure through error.
        const QStringList pages = PdfPages(pdf, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // 1 and 12 are the page counts the layout test derives for 3 and 500 rows.
        const int count = rows == 3 ? 1 : 12;
        ASSERT_EQ(pages.size(), count);
        for (int p = 0; p < count; ++p) {
            SCOPED_TRACE(p + 1);
            EXPECT_EQ(pages[p].contains(QStringLiteral("Fixture report")), p == 0);
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Name"))) << "the page header on every page";
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(count)));
        }
        // The first page also shows a line built from a tag and a date formatted from its day
        // number.
        EXPECT_TRUE(pages[0].contains(QStringLiteral("Tag: POLLUTION, from 2023-03-15")));
        ExpectWholeRowsInOrder(pages, rows);
    }
}

TEST(ReportPdf, AFailedExportLeavesTheOldFile) {
    TTestProgramFolder folder;
    // The contents "old" are what the end of the test compares against.
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("old.pdf"), "old"));
    const TPreparedReport r = PrepareTable(1);
    QString error;
    // A folder where the file's folder should be.
    EXPECT_FALSE(ExportReportPdf(folder.File(QStringLiteral("old.pdf/new.pdf")), r, QString(), &error));
    // The error names the file that was not written.
    EXPECT_TRUE(error.contains(QStringLiteral("new.pdf\" not written"))) << error.toStdString();
    // The failed export leaves the existing file byte for byte.
    EXPECT_EQ(folder.ReadFile(QStringLiteral("old.pdf")), QByteArray("old"));
}

TEST(ShippedTemplates, PrintAReadableTableOfTheWindowsColumns) {
    TTestProgramFolder folder;
    const struct {
        const char* File;
        QStringList Fields;
        QStringList Titles;
        QString Title;
        QString Range;
    } cases[] = {
        {"simple.fr3",
         {"ID", "EVENT_TIME", "DEVICE", "ZONE", "ITEMTYPE", "ITEM", "STATETYPE", "STATE", "CONFIRM_TIME",
          "USER_NAME"},
         {"Event Type", "Event Time", "Confirmation Time", "Device", "Zone", "Item", "State",
          "Confirmed By User"},
         QStringLiteral("Event history"),
         QStringLiteral("From 2023-03-15 to 2023-03-16")},
        {"values.fr3",
         {"ID", "EVENT_TIME", "DEVICE", "ZONE", "ITEMTYPE", "ITEM", "ITEMKEY", "VALUE"},
         {"Event Type", "Event Time", "Device", "Zone", "Item", "Value"},
         QStringLiteral("Values: POLLUTION"),
         QStringLiteral("As of 2023-03-16 00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TReportTemplate t = LoadShipped(QString::fromLatin1(c.File));
        // Both shipped templates print on A4.
        EXPECT_EQ(t.Page.Paper, QStringLiteral("A4"));
        QList<QStringList> rows;
        // Three rows are built whose cells read "field-row" in lower case. DEVICE in row 2 gives
        // "device-2", so each printed cell can be traced to its column and row.
        for (int r = 1; r <= 3; ++r) {
            QStringList row;
            for (const QString& f : c.Fields)
                row << QStringLiteral("%1-%2").arg(f.toLower()).arg(r);
            rows << row;
        }
        auto model = FieldModel(c.Fields, rows);
        TModelDataSet data(QStringLiteral("frDataSet"), model.get());
        TReportInput input;
        input.DataSets = {&data};
        // Only the three variables the templates use are answered. DATE_TO is one day after
        // DATE_FROM.
        input.Variables = [](const QString& Name, QVariant& Value) {
            if (Name == QLatin1String("DATE_FROM"))
                Value = 45000.0;
            else if (Name == QLatin1String("DATE_TO"))
                Value = 45001.0;
            else if (Name == QLatin1String("EVENTTAG"))
                Value = QStringLiteral("POLLUTION");
            else
                return false;
            return true;
        };
        TPreparedReport prepared;
        QString error;
        ASSERT_TRUE(PrepareReport(t, input, prepared, &error)) << error.toStdString();
        const QString pdf = folder.File(QStringLiteral("shipped.pdf"));
        ASSERT_TRUE(ExportReportPdf(pdf, prepared, t.Name, &error)) << error.toStdString();
        const QStringList pages = PdfPages(pdf, &error);
        // Three rows must fit on one page. The error is printed as well, since PdfPages may have
        // failed.
        ASSERT_EQ(pages.size(), 1) << error.toStdString();
        const QString page = pages[0];
        EXPECT_TRUE(page.contains(c.Title)) << page.toStdString();
        EXPECT_TRUE(page.contains(c.Range)) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("Page 1 of 1")));
        // Every column heading of the grid must be on the page.
        for (const QString& title : c.Titles)
            EXPECT_TRUE(page.contains(title)) << title.toStdString() << "\n" << page.toStdString();
        // Every shown field of every row, and no field the grid hides.
        for (int r = 1; r <= 3; ++r) {
            EXPECT_TRUE(page.contains(QStringLiteral("device-%1").arg(r)));
            EXPECT_TRUE(page.contains(QStringLiteral("event_time-%1").arg(r)));
            // ITEMKEY and ID are in the model but must not be printed.
            EXPECT_FALSE(page.contains(QStringLiteral("itemkey-%1").arg(r)));
            EXPECT_FALSE(page.contains(QStringLiteral("id-%1").arg(r)));
        }
    }
}

TEST(ReportPainting, FrameLinesOfATableAreJoinedWithoutLosingAny) {
    // Two cells side by side over two rows: shared edges, touching bottoms, one line apart.
    const QList<QLineF> lines = {
        {0, 0, 0, 5},    {10, 0, 10, 5},   {10, 0, 10, 5},  {20, 0, 20, 5}, // row 1 sides (one shared)
        {0, 5, 10, 5},   {10, 5, 20, 5},                                    // row 1 bottoms
        {0, 5, 0, 10},   {10, 5, 10, 10},  {20, 10, 20, 5},                 // row 2 sides (one reversed)
        {0, 10, 10, 10}, {12, 10, 20, 10},                                  // row 2 bottoms with a gap
        {0, 0, 5, 5},                                                       // a slanted line
    };
    // The test does not depend on the order MergeFrameLines returns lines in, so they are sorted
    // before comparing.
    QList<QLineF> merged = MergeFrameLines(lines);
    std::sort(merged.begin(), merged.end(), [](const QLineF& A, const QLineF& B) {
        // Lines are compared by x1, then y1, x2 and y2 in turn.
        return std::tie(A.p1().rx(), A.p1().ry(), A.p2().rx(), A.p2().ry()) <
               std::tie(B.p1().rx(), B.p1().ry(), B.p2().rx(), B.p2().ry());
    });
    // Duplicates collapse, and touching collinear pieces join: x = 0 from 0–5 and 5–10 becomes
    // 0–10. The reversed piece at x = 20 joins as 0–10. The 2 mm gap at y = 10 keeps two lines,
    // and the slanted line stays as it is. Each line starts at its smaller end.
    const QList<QLineF> expected = {
        {0, 0, 0, 10},   {0, 0, 5, 5},     {0, 5, 20, 5},   {0, 10, 10, 10},
        {10, 0, 10, 10}, {12, 10, 20, 10}, {20, 0, 20, 10},
    };
    EXPECT_EQ(merged, expected);
}
