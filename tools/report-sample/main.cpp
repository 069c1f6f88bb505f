// report-sample --template FILE (--pdf OUT.pdf [--rows N] | --designer OUT.png)
//
// --pdf: lays the template out with N sample rows (default 60) of the history's and the values
// window's fields and writes the PDF file. --designer: opens the template designer on the template
// with one text object selected and saves a picture of the window. Files the designer would write
// beside the program (window positions, languages) go to a temporary folder.

#include "TCommandLine.h"
#include "TDesignItems.h"
#include "TReportDataSet.h"
#include "TReportDesigner.h"
#include "TReportExpression.h"
#include "TReportPreparer.h"
#include "TReportRenderer.h"
#include "TReportXml.h"

#include <QApplication>
#include <QDateTime>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Prints the message with the program's prefix and returns 1 for main to return as its exit code.
int Fail(const QString& Text) {
    std::fprintf(stderr, "report-sample: %s\n", qPrintable(Text));
    return 1;
}

const char* const Usage =
    "usage: report-sample --template FILE (--pdf OUT.pdf [--rows N] | --designer OUT.png)\n"
    "  --pdf       print the template with N sample rows (default 60) to a PDF file\n"
    "  --designer  save a picture of the template designer on the template\n";

// Rows as the history and values windows give them: their fields, times in local time.
// Values: only detectors (the rows of a tag's values).
std::unique_ptr<QStandardItemModel> SampleRows(int Rows, const QDate& Day, bool Values) {
    // Column order is the order of values below, one to one: 16 columns, VALUE at index 15, which
    // main sorts on; the names sit under Qt::UserRole.
    const QStringList fields = {"ID",           "EVENT_TIME",   "DEVICE",    "ZONE",    "ZONEID",    "LOOPID",
                                "ITEMTYPE",     "ITEMID",       "ITEM",      "ITEMKEY", "STATETYPE", "STATE",
                                "CONFIRM_TIME", "CONFIRM_USER", "USER_NAME", "VALUE"};
    static const char* const zones[] = {"Hall", "Store", "Office", "Stairs"};
    // Each row gives ITEMTYPE, STATETYPE and STATE; the first three are detector rows, the only
    // ones values mode uses.
    static const char* const kinds[][3] = {
        {"SMOKE [STATE]", "ALARM", "Fire"},   {"SMOKE [STATE]", "NORMAL", "Normal"},
        {"HEAT [STATE]", "WARNING", "Dirty"}, {"PANEL", "ERROR", "OFFLINE"},
        {"PANEL", "NORMAL", "ONLINE"},        {"AUTHORIZATION", "AUTHORIZATION", "LOGIN"}};
    auto model = std::make_unique<QStandardItemModel>(Rows, static_cast<int>(fields.size()));
    for (int c = 0; c < fields.size(); ++c)
        model->setHeaderData(c, Qt::Horizontal, fields[c], Qt::UserRole);
    // Rows start at 07:00 local time on Day and follow 97 seconds apart, so row 10 is at 07:16:10.
    const QDateTime start = Day.startOfDay().addSecs(7 * 3600);
    for (int r = 0; r < Rows; ++r) {
        // Values mode cycles through the three detector kinds only; history mode cycles through
        // all six.
        const auto& kind = kinds[Values ? r % 3 : r % 6];
        const bool panel = QLatin1String(kind[0]) == QLatin1String("PANEL");
        const bool login = QLatin1String(kind[0]) == QLatin1String("AUTHORIZATION");
        const QDateTime at = start.addSecs(r * 97);
        const QString detector = QStringLiteral("Detector %1").arg(r % 12 + 1);
        // Every third row (r % 3 == 2) is unconfirmed, with empty confirm time and user; VALUE is
        // (r * 37) % 100 as two digits, so row 3 gives "11" and row 0 gives "00".
        const QStringList values = {
            QString::number(r + 1),
            at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            login ? QString() : QStringLiteral("Panel %1").arg(r % 2 + 1),
            panel || login ? QString() : QLatin1String(zones[r % 4]),
            QString::number(r % 4 + 1),
            QStringLiteral("0"),
            QLatin1String(kind[0]),
            QString::number(r % 12 + 1),
            panel || login ? QString() : detector,
            QString(),
            QLatin1String(kind[1]),
            QLatin1String(kind[2]),
            r % 3 == 2 ? QString() : at.addSecs(40).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("1"),
            r % 3 == 2 ? QString() : QStringLiteral("admin"),
            QStringLiteral("%1").arg((r * 37) % 100, 2, 10, QLatin1Char('0')),
        };
        for (int c = 0; c < values.size(); ++c)
            model->setItem(r, c, new QStandardItem(values[c]));
    }
    return model;
}

} // namespace

int main(int argc, char** argv) {
    QString templateFile, pdf, designer;
    int rows = 60;
    TCommandLine args(QStringLiteral("report-sample"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Text(QStringLiteral("--template"), templateFile);
    args.Text(QStringLiteral("--pdf"), pdf);
    args.Text(QStringLiteral("--designer"), designer);
    args.Number(QStringLiteral("--rows"), 0, 100000, rows);
    if (!args.Finish())
        return args.Refuse();
    // Exactly one of --pdf and --designer must be given: the test is true when both are given or
    // neither is.
    if (templateFile.isEmpty() || pdf.isEmpty() == designer.isEmpty()) {
        std::fprintf(stderr, "report-sample: give --template and one of --pdf and --designer\n%s", Usage);
        return 2;
    }
    QApplication app(argc, argv);

    TReportTemplate t;
    const TReportLoadResult loaded = LoadReportTemplate(templateFile, t);
    if (!loaded.Ok())
        return Fail(loaded.Error);

    if (!pdf.isEmpty()) {
        const QDate day = QDate::currentDate();
        // A template that prints VALUE gets the values window's rows, highest value first.
        bool values = false;
        // Any text object whose text contains "VALUE" switches to values rows.
        t.ForEachText(
            [&values](TReportText& Text) { values = values || Text.Text.contains(QLatin1String("VALUE")); });
        auto model = SampleRows(rows, day, values);
        if (values) {
            // The values are zero-padded two-digit strings, so sorting on their display text
            // matches numeric order, with the highest first.
            model->setSortRole(Qt::DisplayRole);
            model->sort(15, Qt::DescendingOrder);
        }
        TModelDataSet data(QStringLiteral("frDataSet"), model.get());
        TReportInput input;
        input.DataSets = {&data};
        // Returns false for names it does not supply; DATE_FROM and DATE_TO are the current time
        // in values mode and the day number otherwise.
        input.Variables = [&day, values](const QString& Name, QVariant& Value) {
            if (Name == QLatin1String("DATE_FROM") || Name == QLatin1String("DATE_TO"))
                Value = values ? QVariant(QDateTime::currentDateTime()) : QVariant(ReportDayNumber(day));
            else if (Name == QLatin1String("EVENTTAG"))
                Value = QStringLiteral("POLLUTION");
            else
                return false;
            return true;
        };
        TPreparedReport prepared;
        QString error;
        // Export runs only after preparing succeeded; error holds the message of whichever step
        // failed.
        if (!PrepareReport(t, input, prepared, &error) || !ExportReportPdf(pdf, prepared, t.Name, &error))
            return Fail(error);
        std::printf("%s: %d pages\n", qPrintable(pdf), prepared.PageCount());
        return 0;
    }

    QTemporaryDir folder;
    // Set before the designer is built, so the files it writes beside the program land in the
    // temporary folder, which is removed at exit.
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));
    TReportDesigner window(t, templateFile, {}, nullptr);
    window.resize(1560, 900);
    window.show();
    // One text object selected, so the panel shows what can be edited.
    if (TDesignBandItem* band = window.BandItem(TReportBandType::PageHeader))
        if (!band->TextItems().isEmpty())
            band->TextItems().first()->setSelected(true);
    bool saved = false;
    // The grab waits half a second into exec so the window has been laid out and drawn; closing it
    // ends exec, after which saved is read.
    QTimer::singleShot(500, &window, [&] {
        saved = window.grab().save(designer);
        window.close();
    });
    window.exec();
    if (!saved)
        return Fail(QStringLiteral("cannot write ") + designer);
    std::printf("%s\n", qPrintable(designer));
    return 0;
}
