// Report benchmark.
//
//   bench_report [--events N] [--runs R] [--template FILE] [--dir FOLDER] [--keep]
//
// Fills a fresh event database with N events of one day (default 10,000) and then, R times
// (default 3), does what the history window does for "Print": opens the day's history and reads
// its rows, loads the template (default: the shipped reports/simple.fr3) and translates it, lays
// it out, and
//  - writes it as a PDF file (target: under 2 s from the click, history included);
//  - opens the print preview until every page is ready (target: under 2 s).
// Prints the time of each step and the page count. Run it on the offscreen platform
// (QT_QPA_PLATFORM=offscreen) in a Release build. --keep leaves the folder (with the PDF).

#include "TCommandLine.h"
#include "TQueryGridModel.h"
#include "TReportDataSet.h"
#include "TReportExpression.h"
#include "TReportPreparer.h"
#include "TReportPreview.h"
#include "TReportRenderer.h"
#include "TReportXml.h"
#include "TWindowReport.h"
#include "Tdm.h"
#include "TdmSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrintPreviewWidget>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Prints the message to stderr and returns 1, so main can return the call directly as its exit
// status.
int Fail(const QString& Text) {
    std::fprintf(stderr, "bench_report: %s\n", qPrintable(Text));
    return 1;
}

// Opens the database under its own connection name, applies the store settings, and inserts Events
// rows in one transaction with one prepared statement. The rows are spaced evenly over Day.
// Returns false and sets *Error when any step fails.
bool Fill(const QString& Path, const QDate& Day, int Events, QString* Error) {
    static const char* const states[] = {"NORMAL", "ALARM", "WARNING", "ERROR", "INFO", "COMMAND", "SYSTEM"};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(Path);
    // ApplyStoreSettings runs only if open succeeded.
    bool ok = db.open() && ApplyStoreSettings(db, Error);
    if (ok) {
        QSqlQuery q(db);
        // A single transaction keeps each insert from committing on its own, which matters for the
        // 10,000,000 events that --events allows.
        db.transaction();
        // Of the 13 columns, LOOPID is always 0 and CONFIRM_USER is always 1. That leaves 11
        // placeholders, bound as indexes 0 to 10.
        ok = q.prepare(QStringLiteral(
            "INSERT INTO EVENTS (EVENT_TIME, DEVICE, ZONEID, ZONE, LOOPID, ITEMTYPE, ITEMID, ITEM, ITEMKEY, "
            "STATETYPE, STATE, CONFIRM_TIME, CONFIRM_USER) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, 1)"));
        // max guards the division for Events of 0. With 10,000 events the step is 8,640 ms, so the
        // last event falls at 23:59:51.360.
        const qint64 step = 86400000 / std::max(1, Events);
        for (int i = 0; ok && i < Events; ++i) {
            const QDateTime t = Day.startOfDay().addMSecs(i * step);
            q.bindValue(0, Tdm::FormatTime(t));
            // The modulo cycles spread the rows over 8 panels, 40 zones and 250 items.
            q.bindValue(1, QStringLiteral("Panel %1").arg(i % 8 + 1));
            q.bindValue(2, i % 40 + 1);
            q.bindValue(3, QStringLiteral("Zone %1").arg(i % 40 + 1));
            q.bindValue(4, QStringLiteral("SENSOR [STATE]"));
            q.bindValue(5, i % 250 + 1);
            q.bindValue(6, QStringLiteral("Smoke detector %1").arg(i % 250 + 1));
            q.bindValue(
                7, QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}:LOOP1.SENSOR:%1").arg(i % 250));
            // With 10,000 events, the first four states get 1,429 rows each and the other three
            // get 1,428.
            q.bindValue(8, QLatin1String(states[i % 7]));
            q.bindValue(9, QStringLiteral("Fire alarm"));
            // Each event is confirmed 30 s after it occurs.
            q.bindValue(10, Tdm::FormatTime(t.addSecs(30)));
            ok = q.exec();
            // Records the first failing insert's error. The loop condition then stops the inserts.
            if (!ok)
                *Error = q.lastError().text();
        }
        // Releases the prepared statement before the commit.
        q.finish();
        // The commit is attempted even after a failed insert. The result is true only if both the
        // inserts and the commit succeeded.
        ok = db.commit() && ok;
    } else if (Error->isEmpty()) {
        *Error = db.lastError().text();
    }
    db.close();
    // The handle must be released before removeDatabase, otherwise Qt reports the connection as
    // still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace

const char* Usage =
    "usage: bench_report [--events N] [--runs R] [--template FILE] [--dir FOLDER] [--keep]\n"
    "  --events N       events of the day in the database (1 to 10000000, default 10000)\n"
    "  --runs R         times the history is printed (1 to 100, default 3)\n"
    "  --template FILE  the template (default the shipped reports/simple.fr3)\n"
    "  --dir FOLDER     where the database and the PDF are made (default the temporary folder)\n"
    "  --keep           leave that folder (with the PDF)\n";

int main(int argc, char** argv) {
    int events = 10000;
    int runs = 3;
    // The macro is joined to the file name at compile time.
    QString templateFile = QStringLiteral(TAVO_REPORTS_DIR "/simple.fr3");
    QString dir;
    TCommandLine args(QStringLiteral("bench_report"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Number(QStringLiteral("--events"), 1, 10000000, events);
    args.Number(QStringLiteral("--runs"), 1, 100, runs);
    args.Text(QStringLiteral("--template"), templateFile);
    args.Text(QStringLiteral("--dir"), dir);
    const bool keep = args.Flag(QStringLiteral("--keep"));
    if (!args.Finish())
        return args.Refuse();
    // A QApplication rather than a QCoreApplication, because the preview is a widget.
    QApplication app(argc, argv);
    if (dir.isEmpty())
        dir = QDir::tempPath();

    // QTemporaryDir replaces the trailing XXXXXX with random characters, so each run gets a fresh
    // folder.
    QTemporaryDir folder(dir + QStringLiteral("/tavo-bench-report-XXXXXX"));
    if (!folder.isValid())
        return Fail(QStringLiteral("no temporary folder in ") + dir);
    folder.setAutoRemove(!keep);
    // Set before the database is created and before the store is opened below.
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));
    const QString path = folder.filePath(QStringLiteral("database/tavomon.db"));
    QString error;
    // libsodium's minimum password-hashing limits keep the creation of the admin account fast.
    if (!CreateStoreDatabase(path, QStringLiteral("admin"), QStringLiteral("admin"),
                             crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, &error))
        return Fail(error);
    // Yesterday is a complete day, so all of its events lie in the past.
    const QDate day = QDate::currentDate().addDays(-1);
    if (!Fill(path, day, events, &error))
        return Fail(error);

    Tdm store;
    if (!store.Active())
        return Fail(QStringLiteral("the store did not open"));
    std::printf("%d events of %s, template %s\n", events, qPrintable(day.toString(Qt::ISODate)),
                qPrintable(QFileInfo(templateFile).fileName()));
    std::printf("run  history  template  layout  pdf     print   preview  pages\n");
    // Each run repeats every step from the history onward, so later runs show timings with warm
    // caches.
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer total;
        total.start();
        QElapsedTimer step;
        step.start();
        TQueryGridModel model;
        // The from day and the to day are the same, so exactly the filled day is opened.
        if (!store.OpenHistory(model, day, day))
            return Fail(QStringLiteral("the history did not open"));
        // Fetches every row now, so the reading counts as history time and not as layout time.
        model.FetchAll();
        const double historyMs = step.nsecsElapsed() / 1e6;

        step.start();
        TReportTemplate t;
        const TReportLoadResult loaded = LoadReportTemplate(templateFile, t);
        if (!loaded.Ok())
            return Fail(loaded.Error);
        TranslateReportMemos(t);
        const double templateMs = step.nsecsElapsed() / 1e6;

        step.start();
        TModelDataSet rows(QStringLiteral("frDataSet"), &model);
        TReportInput input;
        input.DataSets = {&rows};
        // Answers only DATE_FROM and DATE_TO, both with the same day number, and returns false for
        // any other name.
        input.Variables = [&day](const QString& Name, QVariant& Value) {
            if (Name != QLatin1String("DATE_FROM") && Name != QLatin1String("DATE_TO"))
                return false;
            Value = ReportDayNumber(day);
            return true;
        };
        TPreparedReport prepared;
        if (!PrepareReport(t, input, prepared, &error))
            return Fail(error);
        const double layoutMs = step.nsecsElapsed() / 1e6;
        // This is the time shared by print and preview: history, template and layout.
        const double beforeOutput = total.nsecsElapsed() / 1e6;

        step.start();
        if (!ExportReportPdf(folder.filePath(QStringLiteral("history.pdf")), prepared, t.Name, &error))
            return Fail(error);
        const double pdfMs = step.nsecsElapsed() / 1e6;
        // The time from the click to a finished PDF.
        const double printMs = beforeOutput + pdfMs;

        // The preview: from its creation until it has laid out every page and shown itself.
        step.start();
        {
            TReportPreview preview(prepared, t.Name);
            preview.show();
            // One pass of the event loop. After it, the preview must hold exactly as many pages as
            // the prepared report, otherwise the benchmark fails.
            QCoreApplication::processEvents();
            if (!preview.PreviewWidget() || preview.PreviewWidget()->pageCount() != prepared.PageCount())
                return Fail(QStringLiteral("the preview did not lay out every page"));
            preview.close();
        }
        // Adds the shared time, mirroring printMs.
        const double previewMs = beforeOutput + step.nsecsElapsed() / 1e6;
        std::printf("%3d  %7.0f  %8.0f  %6.0f  %6.0f  %6.0f  %7.0f  %5d   (ms)\n", run, historyMs, templateMs,
                    layoutMs, pdfMs, printMs, previewMs, prepared.PageCount());
    }
    std::printf(
        "print = history + template + layout + pdf; preview = history + template + layout + preview\n");
    // With --keep the folder, including history.pdf, outlives the program, and its path is
    // printed.
    if (keep)
        std::printf("folder kept: %s\n", qPrintable(folder.path()));
    return 0;
}
