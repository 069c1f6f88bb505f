// The README's "Setting up a site" held against the programs: a program folder laid out from
// exactly the files and commands of that section (read from README.md itself), and each program
// started on it as an installer would: it comes up, finds everything the files name, and closes
// normally when the system ends it.

#include "TestProcess.h"
#include "TestProgramFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

namespace {

const QString Root = QStringLiteral("/srv/tavo/");

// The README's section "Setting up a site", up to the next section.
QString siteSection() {
    QFile f(QStringLiteral(TAVO_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("\n## Setting up a site\n"));
    const qsizetype to = from < 0 ? -1 : text.indexOf(QStringLiteral("\n## "), from + 1);
    return from < 0 ? QString() : text.mid(from, to < 0 ? -1 : to - from);
}

// What the section lays out: its files (a fenced block whose paragraph begins with the file's
// name under /srv/tavo/) and its shell commands (folders made, files copied from the repository;
// the programs copied from the build are the test's own build).
struct TReadmeSite {
    QMap<QString, QByteArray> Files; // path in the program folder -> text
    QStringList Folders;
    QList<QPair<QString, QString>> Copies; // repository path -> path in the program folder
    QStringList NotUnderstood;
};

void readCommands(const QStringList& Lines, TReadmeSite& Site) {
    for (const QString& line : Lines) {
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words.takeFirst();
        words.removeAll(QStringLiteral("-p"));
        words.removeAll(QStringLiteral("-r"));
        const bool underRoot = std::all_of(words.cbegin(), words.cend(), [](const QString& W) {
            return W.startsWith(QStringLiteral("build/")) || W.startsWith(QStringLiteral("tools/")) ||
                   W.startsWith(QStringLiteral("tests/")) || W.startsWith(Root);
        });
        if (command == QStringLiteral("mkdir") && underRoot) {
            for (const QString& w : words)
                Site.Folders << w.mid(Root.size());
        } else if (command == QStringLiteral("cp") && underRoot && words.size() >= 2 &&
                   words.last().startsWith(Root)) {
            const QString target = words.takeLast().mid(Root.size());
            for (const QString& source : words)
                if (!source.startsWith(QStringLiteral("build/")))
                    Site.Copies.append({source, target.isEmpty() || target.endsWith(u'/')
                                                    ? target + QFileInfo(source).fileName()
                                                    : target});
        } else {
            Site.NotUnderstood << line;
        }
    }
}

TReadmeSite readSite(const QString& Section) {
    TReadmeSite site;
    const QStringList lines = Section.split(u'\n');
    QString paragraph; // the first line of the last paragraph before the block
    bool newParagraph = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.startsWith(QStringLiteral("```"))) {
            if (line.trimmed().isEmpty()) {
                newParagraph = true;
            } else if (newParagraph) {
                paragraph = line;
                newParagraph = false;
            }
            continue;
        }
        const QString language = line.mid(3).trimmed();
        QStringList body;
        for (++i; i < lines.size() && !lines[i].startsWith(QStringLiteral("```")); ++i)
            body << lines[i];
        if (language == QStringLiteral("sh")) {
            readCommands(body, site);
        } else {
            const QRegularExpressionMatch name =
                QRegularExpression(QStringLiteral("^`%1([^`]+)`").arg(QRegularExpression::escape(Root)))
                    .match(paragraph);
            if (name.hasMatch())
                site.Files[name.captured(1)] = (body.join(u'\n') + u'\n').toUtf8();
        }
        paragraph.clear();
        newParagraph = true;
    }
    return site;
}

// The "device" records of a scheme or panel list: their attributes by name.
QList<QMap<QString, QString>> devices(const QByteArray& Xml) {
    QList<QMap<QString, QString>> found;
    QXmlStreamReader reader(Xml);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("device")) {
            QMap<QString, QString> record;
            for (const QXmlStreamAttribute& a : reader.attributes())
                record[a.name().toString()] = a.value().toString();
            found << record;
        }
    return found;
}

// A program folder laid out from the README's section alone.
class TReadmeProgramFolder {
public:
    TReadmeProgramFolder() {
        const QString section = siteSection();
        if (section.isEmpty()) {
            Problems << QStringLiteral("README.md has no section \"Setting up a site\"");
            return;
        }
        Site = readSite(section);
        Problems << Site.NotUnderstood;
        for (const QString& folder : Site.Folders)
            if (!QDir().mkpath(File(folder)))
                Problems << QStringLiteral("folder %1 not made").arg(folder);
        for (const auto& [source, target] : Site.Copies) {
            QDir().mkpath(QFileInfo(File(target)).absolutePath());
            if (!QFile::copy(QStringLiteral(TAVO_SOURCE_DIR "/") + source, File(target)))
                Problems << QStringLiteral("%1 not copied to %2").arg(source, target);
        }
        for (auto it = Site.Files.cbegin(); it != Site.Files.cend(); ++it) {
            QDir().mkpath(QFileInfo(File(it.key())).absolutePath());
            QFile f(File(it.key()));
            if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
                Problems << QStringLiteral("%1 not written").arg(it.key());
        }
    }
    QString Path() const { return FDir.path(); }
    QString File(const QString& Name) const { return FDir.path() + u'/' + Name; }
    QString Text(const QString& Name) const {
        QFile f(File(Name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The lines of the program's error log that are not about the panels' connections (the panels
    // of the README are not on this machine's network) nor the signal that ended it.
    QStringList UnexpectedErrors(const QString& Program) const {
        QStringList unexpected;
        const QRegularExpression stamp(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d ?: "));
        const QRegularExpression panel(
            QStringLiteral("Panel \"[^\"]+\" \\(\\d+\\.\\d+\\.\\d+\\.\\d+:\\d+\\)"));
        for (QString line : Text(Program + QStringLiteral(".err"))
                                .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
            line.remove(stamp);
            if (!line.startsWith(QStringLiteral("SIGTERM received")) && !panel.match(line).hasMatch())
                unexpected << line;
        }
        return unexpected;
    }

    TReadmeSite Site;
    QStringList Problems;

private:
    QTemporaryDir FDir;
};

// One value of the workstation's database through a read-only connection of the test's own (null
// while the file cannot be read).
QVariant scalar(const QString& Database, const QString& Sql) {
    static int counter = 0;
    const QString name = QStringLiteral("readme-site-%1").arg(++counter);
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Database);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(Sql) && q.next())
                value = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

} // namespace

// The section's files are all there and fit together: the workstations reach each panel at the
// server's address on the panel's share port, every description they name is laid out, and the
// share ports follow the README's own advice.
TEST(SiteSetup, TheReadmesFilesFitTogether) {
    const TReadmeProgramFolder folder;
    ASSERT_TRUE(folder.Problems.isEmpty()) << folder.Problems.join(u'\n').toStdString();
    for (const char* name : {"common.ini", "scheme/mapobjects.xml", "scheme/shareobj.xml"})
        EXPECT_TRUE(folder.Site.Files.contains(QLatin1String(name))) << name << " is not in the README";
    const QString common = folder.Text(QStringLiteral("common.ini"));
    for (const char* key : {"SCHEME=", "CONFIG=", "IMAGES=", "SOUNDS=", "LANGUAGE="})
        EXPECT_TRUE(common.contains(QLatin1String(key))) << key;

    const auto scheme = devices(folder.Site.Files.value(QStringLiteral("scheme/mapobjects.xml")));
    const auto shared = devices(folder.Site.Files.value(QStringLiteral("scheme/shareobj.xml")));
    ASSERT_EQ(scheme.size(), 2);
    ASSERT_EQ(shared.size(), 2);
    for (const auto& panel : shared) {
        const int port = panel.value(QStringLiteral("shareport")).toInt();
        EXPECT_TRUE(port >= 1024 && port <= 32767) << port;
        EXPECT_TRUE(QFileInfo::exists(
            folder.File(QStringLiteral("config/") + panel.value(QStringLiteral("spyconfig")))))
            << panel.value(QStringLiteral("spyconfig")).toStdString();
    }
    for (int i = 0; i < 2; ++i) {
        const auto& panel = scheme[i];
        EXPECT_EQ(panel.value(QStringLiteral("ipaddr")), scheme[0].value(QStringLiteral("ipaddr")))
            << "one server for both panels";
        EXPECT_EQ(panel.value(QStringLiteral("spyport")), shared[i].value(QStringLiteral("shareport")))
            << "the workstation reaches the panel on its share port";
        EXPECT_EQ(panel.value(QStringLiteral("name")), shared[i].value(QStringLiteral("name")));
        EXPECT_TRUE(QFileInfo::exists(
            folder.File(QStringLiteral("config/") + panel.value(QStringLiteral("spyconfig")))))
            << panel.value(QStringLiteral("spyconfig")).toStdString();
    }
}

// The sharing server loads the panel list, starts both panels (a description it refuses or a share
// port it cannot give would be in its error log) and closes its window when the system ends it.
TEST(SiteSetup, TheServerStartsOnTheReadmesFiles) {
    const TReadmeProgramFolder folder;
    ASSERT_TRUE(folder.Problems.isEmpty()) << folder.Problems.join(u'\n').toStdString();
    const TProgramWorld world(folder.Path());
    EXPECT_EQ(world.EndBySignal(QStringLiteral(TAVOSRV_PROGRAM), QStringLiteral("TAVOSRV.ini"), SIGTERM),
              QString());
    EXPECT_TRUE(folder.Text(QStringLiteral("TAVOSRV.pos")).contains(QStringLiteral("[frmMain]")))
        << "the window was not shown";
    EXPECT_EQ(folder.UnexpectedErrors(QStringLiteral("TAVOSRV")), QStringList());
}

// The editor loads the scheme with both panels and their descriptions, shows its window and closes
// it when the system ends it.
TEST(SiteSetup, TheEditorStartsOnTheReadmesFiles) {
    const TReadmeProgramFolder folder;
    ASSERT_TRUE(folder.Problems.isEmpty()) << folder.Problems.join(u'\n').toStdString();
    const TProgramWorld world(folder.Path());
    EXPECT_EQ(world.EndBySignal(QStringLiteral(TAVOCFG_PROGRAM), QStringLiteral("TAVOCFG.ini"), SIGTERM),
              QString());
    EXPECT_TRUE(folder.Text(QStringLiteral("TAVOCFG.pos")).contains(QStringLiteral("[MainForm]")))
        << "the window was not shown";
    EXPECT_EQ(folder.UnexpectedErrors(QStringLiteral("TAVOCFG")), QStringList());
}

// With its database made by the setup program, the workstation logs in, loads the scheme, links
// both panels (each gets its first connection event) and ends its run when the system ends it.
TEST(SiteSetup, TheWorkstationStartsOnTheReadmesFiles) {
    const TReadmeProgramFolder folder;
    ASSERT_TRUE(folder.Problems.isEmpty()) << folder.Problems.join(u'\n').toStdString();
    const TProgramWorld world(folder.Path());
    QProcess setup;
    world.Start(setup, QStringLiteral(TAVO_DBSETUP_PATH));
    setup.write("admin\nsecret\n");
    setup.closeWriteChannel();
    ASSERT_TRUE(setup.waitForFinished(120000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();

    QProcess program;
    QProcessEnvironment env = world.Environment();
    env.insert(QStringLiteral("TAVOMON_TEST_LOGIN"), QStringLiteral("admin\nsecret"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVOMON_PROGRAM), {});
    const QString database = folder.File(QStringLiteral("database/tavomon.db"));
    const auto panelsLinked = [&] {
        return scalar(database,
                      QStringLiteral("select count(distinct DEVICE) from EVENTS where ITEMTYPE = 'PANEL' "
                                     "and DEVICE in ('North building', 'South building')"))
                   .toInt() == 2;
    };
    EXPECT_TRUE(WaitUntil([&] { return panelsLinked() || program.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_EQ(scalar(database, QStringLiteral("select count(*) from EVENTS where STATE = 'STARTUP'")).toInt(),
              1);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(folder.Text(QStringLiteral("TAVOMON.pos")).contains(QStringLiteral("[MainFrm]")))
        << "the main window was not shown";
    EXPECT_EQ(folder.UnexpectedErrors(QStringLiteral("TAVOMON")), QStringList());
}
