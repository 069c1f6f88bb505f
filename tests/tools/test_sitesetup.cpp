// The README's "Setting up a site" held against the programs: a program folder laid out from
// exactly the files and commands of that section (read from README.md itself), and each program
// started on it as an installer would: it comes up, finds everything the files name, and closes
// normally when the system ends it. Only the example addresses are the test's own: every address
// is this machine's and every port one that refuses at once, so that nothing on the network (a
// host at the README's address, a proxy that takes any connection, one that never answers) has a
// say in the outcome or in how long it takes.

#include "TestDatabase.h"
#include "TestProcess.h"
#include "TestProgramFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Ports of this machine that refuse every connection at once: each bound on the loopback address
// and never listened on, for as long as the object lives (nothing else can listen there meanwhile).
class TRefusingPorts {
public:
    TRefusingPorts() = default;
    TRefusingPorts(const TRefusingPorts&) = delete;
    TRefusingPorts& operator=(const TRefusingPorts&) = delete;
    ~TRefusingPorts() {
        for (const int s : FSockets)
            ::close(s);
    }
    // The port that stands for the README's port Port: the same one for the same README port
    // (a workstation's spy port stays the server's share port); 0 when none could be bound.
    quint16 For(const QString& Port) {
        if (const auto it = FPorts.constFind(Port); it != FPorts.cend())
            return it.value();
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(at);
        quint16 port = 0;
        if (s >= 0) {
            FSockets.push_back(s);
            if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 &&
                ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) == 0)
                port = ntohs(at.sin_port);
        }
        FPorts.insert(Port, port);
        return port;
    }
    bool AllBound() const { return !FPorts.values().contains(0); }

private:
    QMap<QString, quint16> FPorts;
    std::vector<int> FSockets;
};

// A file of the README as it is laid out here: every "ipaddr" the loopback address, every port
// of a panel record one of Ports.
QByteArray onThisMachine(const QByteArray& Text, TRefusingPorts& Ports) {
    QString text = QString::fromUtf8(Text);
    text.replace(QRegularExpression(QStringLiteral("\\bipaddr=\"[^\"]*\"")),
                 QStringLiteral("ipaddr=\"127.0.0.1\""));
    const QRegularExpression port(QStringLiteral("\\b(spyport|shareport|devport)=\"([^\"]*)\""));
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : port.globalMatch(text)) {
        out += text.mid(from, m.capturedStart() - from);
        out += QStringLiteral("%1=\"%2\"").arg(m.captured(1)).arg(Ports.For(m.captured(2)));
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out.toUtf8();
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
            const QByteArray text = onThisMachine(it.value(), FPorts);
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                Problems << QStringLiteral("%1 not written").arg(it.key());
        }
        if (!FPorts.AllBound())
            Problems << QStringLiteral("a port of this machine could not be bound for the README's ports");
    }
    QString Path() const { return FDir.path(); }
    QString File(const QString& Name) const { return FDir.path() + u'/' + Name; }
    QString Text(const QString& Name) const {
        QFile f(File(Name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The lines of the program's error log that are not about the panels' connections (refused
    // here) nor the signal that ended it.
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
    TRefusingPorts FPorts;
    QTemporaryDir FDir;
};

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

// The sharing server loads the panel list and starts both panels (a description it refuses or a
// share port it cannot give would be in its error log); the editor loads the scheme with both
// panels and their descriptions. Each shows its window and closes it when the system ends it.
TEST(SiteSetup, TheServerAndTheEditorStartOnTheReadmesFiles) {
    struct Case {
        const char* Name;
        QString Program;
        const char* Window; // its section in the program's ".pos" file
    };
    const Case cases[] = {{"TAVOSRV", QStringLiteral(TAVOSRV_PROGRAM), "[frmMain]"},
                          {"TAVOCFG", QStringLiteral(TAVOCFG_PROGRAM), "[MainForm]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TReadmeProgramFolder folder;
        ASSERT_TRUE(folder.Problems.isEmpty()) << folder.Problems.join(u'\n').toStdString();
        const TProgramWorld world(folder.Path());
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(world.EndBySignal(c.Program, name + QStringLiteral(".ini"), SIGTERM), QString());
        EXPECT_TRUE(folder.Text(name + QStringLiteral(".pos")).contains(QLatin1String(c.Window)))
            << "the window was not shown";
        EXPECT_EQ(folder.UnexpectedErrors(name), QStringList());
    }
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
        return ReadOnlyScalar(
                   database,
                   QStringLiteral("select count(distinct DEVICE) from EVENTS where ITEMTYPE = 'PANEL' "
                                  "and DEVICE in ('North building', 'South building')"))
                   .toInt() == 2;
    };
    EXPECT_TRUE(WaitUntil([&] { return panelsLinked() || program.state() == QProcess::NotRunning; }, 120000));
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_EQ(ReadOnlyScalar(database, QStringLiteral("select count(*) from EVENTS where STATE = 'STARTUP'"))
                  .toInt(),
              1);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(folder.Text(QStringLiteral("TAVOMON.pos")).contains(QStringLiteral("[MainFrm]")))
        << "the main window was not shown";
    EXPECT_EQ(folder.UnexpectedErrors(QStringLiteral("TAVOMON")), QStringList());
}
