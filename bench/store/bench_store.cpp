// Store benchmark.
//
//   bench_store [--events N] [--history N] [--dir FOLDER]   (--help: the usage)
//
// Builds a database with N history events (default 1,000,000, about 10,000 a day), then in the
// same run, on the same file with the same connection settings:
//  - records N events (default 10,000) with Tdm::add_event, each in its own transaction with the
//    current-run list reopened after each;
//  - inserts the same rows with plain prepared SQLite statements, one transaction each;
// prints both rates and their ratio (target: the store at least half the plain rate), the time
// of the plain inserts' commits (the disk's share, which a slow disk makes dominate both rates) and
// what the store adds to a plain insert, and the time to open one day of history and read all its
// rows (target: under 100 ms). It also prints what a grid showing the current-run list adds per
// reopen (reading its first batch of rows), the time to read the whole list of the run, the start
// of the next run on the file (the store opened, its run row written, its list opened, with the
// list's first batch read, as the main window shows it), and what opening the store costs on that
// history: the check of the file before it is written (the engine's quick check reads every page)
// and the whole open.

#include "TCommandLine.h"
#include "TStoreFault.h"
#include "Tdm.h"
#include "TdmSetup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct TRow {
    QString Device, Zone, ItemType, Item, ItemKey, StateType, State;
    int ZoneId, ItemId;
};

TRow MakeRow(int I) {
    static const char* const states[] = {"NORMAL", "ALARM", "WARNING", "ERROR", "INFO"};
    TRow r;
    r.Device = QStringLiteral("Panel %1").arg(I % 8 + 1);
    r.ZoneId = I % 40 + 1;
    r.Zone = QStringLiteral("Zone %1").arg(r.ZoneId);
    r.ItemType = QStringLiteral("SENSOR [STATE]");
    r.ItemId = I % 250 + 1;
    r.Item = QStringLiteral("Smoke detector %1").arg(r.ItemId);
    r.ItemKey = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}:LOOP1.SENSOR:%1").arg(r.ItemId - 1);
    r.StateType = QLatin1String(states[I % 5]);
    r.State = r.StateType.toLower();
    return r;
}

const QString InsertSql = QStringLiteral("INSERT INTO EVENTS (EVENT_TIME, DEVICE, ZONEID, ZONE, LOOPID, "
                                         "ITEMTYPE, ITEMID, ITEM, ITEMKEY, STATETYPE, "
                                         "STATE) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)");

void Bind(QSqlQuery& Q, const QString& Time, const TRow& R) {
    Q.bindValue(0, Time);
    Q.bindValue(1, R.Device);
    Q.bindValue(2, R.ZoneId);
    Q.bindValue(3, R.Zone);
    Q.bindValue(4, R.ItemType);
    Q.bindValue(5, R.ItemId);
    Q.bindValue(6, R.Item);
    Q.bindValue(7, R.ItemKey);
    Q.bindValue(8, R.StateType);
    Q.bindValue(9, R.State);
}

bool Check(bool Ok, const char* What, const QSqlError& Error) {
    if (!Ok)
        std::fprintf(stderr, "bench_store: %s: %s\n", What, qPrintable(Error.text()));
    return Ok;
}

} // namespace

const char* Usage = "usage: bench_store [--events N] [--history N] [--dir FOLDER]\n"
                    "  --events N     events recorded by each way (1 to 10000000, default 10000)\n"
                    "  --history N    history events in the database (0 to 100000000, default 1000000)\n"
                    "  --dir FOLDER   where the database is made (default the temporary folder)\n";

int main(int argc, char** argv) {
    int events = 10000;
    int history = 1000000;
    QString dir;
    TCommandLine args(QStringLiteral("bench_store"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    args.Number(QStringLiteral("--events"), 1, 10000000, events);
    args.Number(QStringLiteral("--history"), 0, 100000000, history);
    args.Text(QStringLiteral("--dir"), dir);
    if (!args.Finish())
        return args.Refuse();
    QApplication app(argc, argv);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QTemporaryDir folder(dir + QStringLiteral("/tavo-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_store: cannot make a folder for the database in %s: %s\n",
                     qPrintable(dir), qPrintable(folder.errorString()));
        return 1;
    }
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));
    const QString path = folder.filePath(QStringLiteral("database/tavomon.db"));
    QString error;
    if (!CreateStoreDatabase(path, QStringLiteral("admin"), QStringLiteral("admin"),
                             crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, &error)) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(error));
        return 1;
    }

    // History: about 10,000 events a day, ending yesterday.
    const int perDay = 10000;
    const QDate lastDay = QDate::currentDate().addDays(-1);
    const QDate firstDay = lastDay.addDays(-(history / perDay));
    QElapsedTimer clock;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (!db.open() || !ApplyStoreSettings(db, &error))
            return 1;
        clock.start();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        db.transaction();
        if (!Check(q.prepare(InsertSql), "prepare", q.lastError()))
            return 1;
        const qint64 dayMs = 86400000;
        for (int i = 0; i < history; ++i) {
            const QDateTime t =
                firstDay.startOfDay().addMSecs((i % perDay) * (dayMs / perDay)).addDays(i / perDay);
            Bind(q, Tdm::FormatTime(t), MakeRow(i));
            if (!Check(q.exec(), "fill", q.lastError()))
                return 1;
        }
        db.commit();
        q.finish();
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    std::printf("history: %d events over %lld days in %.1f s\n", history,
                static_cast<long long>(firstDay.daysTo(lastDay) + 1), clock.elapsed() / 1000.0);

    // The store's add_event (current-run list reopened after each) and plain prepared inserts,
    // one transaction each, on the same file with the same settings. They take turns in ten
    // rounds so that both see the same disk.
    double plainRate = 0;
    double storeRate = 0;
    double commitUs = 0;
    double historyOpenMs = 0;
    double historyMs = 0;
    int historyRows = 0;
    int listRows = 0;
    double listReadMs = 0;
    double firstBatchUs = 0;
    const qint64 databaseBytes = QFileInfo(path).size();
    clock.start();
    const TStoreFault fault = CheckStoreFile(path);
    const double checkMs = clock.nsecsElapsed() / 1e6;
    if (fault) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(fault.LogText()));
        return 1;
    }
    double openMs = 0;
    double nextStartMs = 0;
    {
        clock.start();
        Tdm store;
        openMs = clock.nsecsElapsed() / 1e6;
        if (!store.Active()) {
            std::fprintf(stderr, "bench_store: %s\n", qPrintable(store.OpenFault().LogText()));
            return 1;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(path);
        if (!db.open() || !ApplyStoreSettings(db, &error))
            return 1;
        QSqlQuery q(db);
        q.prepare(InsertSql);
        const int rounds = 10;
        qint64 plainNs = 0;
        qint64 commitNs = 0;
        qint64 storeNs = 0;
        QElapsedTimer commitClock;
        int plainCount = 0;
        int storeCount = 0;
        for (int round = 0; round < rounds; ++round) {
            const int first = events * round / rounds;
            const int last = events * (round + 1) / rounds;
            clock.start();
            for (int i = first; i < last; ++i) {
                db.transaction();
                Bind(q, Tdm::FormatTime(QDateTime::currentDateTime()), MakeRow(i));
                if (!Check(q.exec(), "plain insert", q.lastError()))
                    return 1;
                q.finish();
                commitClock.start();
                if (!Check(db.commit(), "plain commit", db.lastError()))
                    return 1;
                commitNs += commitClock.nsecsElapsed();
            }
            plainNs += clock.nsecsElapsed();
            plainCount += last - first;
            clock.start();
            for (int i = first; i < last; ++i) {
                const TRow r = MakeRow(i);
                if (store.add_event(r.Device, r.ZoneId, r.Zone, 0, r.ItemType, r.ItemId, r.Item, r.ItemKey,
                                    r.StateType, r.State) < 0) {
                    QFile err(folder.filePath(QStringLiteral("bench_store.err")));
                    err.open(QIODevice::ReadOnly);
                    std::fprintf(stderr, "bench_store: add_event failed: %s\n", err.readAll().constData());
                    return 1;
                }
            }
            storeNs += clock.nsecsElapsed();
            storeCount += last - first;
        }
        plainRate = plainCount / (plainNs / 1e9);
        storeRate = storeCount / (storeNs / 1e9);
        commitUs = commitNs / 1e3 / plainCount;
        q.finish();
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("plain"));

        // The current-run list holds the plain rows too (they belong to this run).
        QSqlQueryModel* list = store.CurrEvents();
        store.ReopenCurrEvents();
        clock.start();
        while (list->canFetchMore())
            list->fetchMore();
        listReadMs = clock.nsecsElapsed() / 1e6;
        listRows = list->rowCount();

        // What a grid that shows the list adds: reading the first batch of rows after a reopen.
        const int reopens = 200;
        clock.start();
        for (int i = 0; i < reopens; ++i) {
            store.ReopenCurrEvents();
            list->fetchMore();
        }
        firstBatchUs = clock.nsecsElapsed() / 1e3 / reopens;

        // One day of history: opened with its first batch of rows (what the window shows), then
        // every row read.
        QSqlQueryModel model;
        const QDate day = lastDay.addDays(-1);
        clock.start();
        store.OpenHistory(model, day, day);
        historyOpenMs = clock.nsecsElapsed() / 1e6;
        while (model.canFetchMore())
            model.fetchMore();
        historyRows = model.rowCount();
        historyMs = clock.nsecsElapsed() / 1e6;
    }
    {
        // The next run starts on the same file: nothing of it to list yet.
        clock.start();
        Tdm next;
        next.CurrEvents()->fetchMore();
        nextStartMs = clock.nsecsElapsed() / 1e6;
        if (!next.Active() || next.CurrEvents()->rowCount() != 0) {
            std::fprintf(stderr, "bench_store: the next run's store did not open empty\n");
            return 1;
        }
    }

    std::printf(
        "opening the store on %d events (a file of %.1f MB): the check of the file alone %.1f ms; the "
        "whole open (the check included) %.1f ms\n",
        history, databaseBytes / 1e6, checkMs, openMs);
    const double plainUs = 1e6 / plainRate;
    const double storeUs = 1e6 / storeRate;
    std::printf("plain inserts: %.0f events/s (%.1f us each, of which the commit %.1f us)\n", plainRate,
                plainUs, commitUs);
    std::printf("add_event:     %.0f events/s (%.1f us each)\n", storeRate, storeUs);
    std::printf("ratio:         %.2f (target >= 0.50)\n", storeRate / plainRate);
    std::printf("without the commit: plain insert %.1f us, add_event %.1f us (the store adds %.1f us)\n",
                plainUs - commitUs, storeUs - commitUs, storeUs - plainUs);
    std::printf("current-run list: %d rows, all read in %.1f ms; reopen with its first batch of rows read (a "
                "visible grid): %.0f us\n",
                listRows, listReadMs, firstBatchUs);
    std::printf("next run's start over %d events: store opened with its list's first batch in %.1f ms\n",
                history + 2 * events, nextStartMs);
    std::printf("one day of history: opened in %.1f ms, all %d rows read in %.1f ms (target < 100 ms)\n",
                historyOpenMs, historyRows, historyMs);
    return 0;
}
