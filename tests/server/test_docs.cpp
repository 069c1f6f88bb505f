// What the README tells an installer about the sharing server, held against the server itself:
// its example panel list is a list the server loads as it says, and its account of COMMANDPEERS
// agrees with "--help" and with how the entries are read.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TCommandPeers.h"
#include "TSharedPanelList.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace {

QString readme() {
    QFile f(QStringLiteral(TAVO_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "README.md";
    return QString::fromUtf8(f.readAll());
}

// The README's section on the sharing server.
QString serverSection() {
    const QString text = readme();
    const qsizetype from = text.indexOf(QStringLiteral("\n## Sharing server"));
    const qsizetype to = from < 0 ? -1 : text.indexOf(QStringLiteral("\n## "), from + 1);
    return from < 0 ? QString() : text.mid(from, to < 0 ? -1 : to - from);
}

// One text with its line breaks as blanks (the README wraps its lines).
QString oneLine(const QString& Text) {
    return QString(Text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

sockaddr_in ipv4(const char* Address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, Address, &a.sin_addr);
    return a;
}

} // namespace

TEST(ServerReadme, ThePanelListExampleIsAListTheServerLoads) {
    const QString section = serverSection();
    ASSERT_FALSE(section.isEmpty());
    const QRegularExpression block(QStringLiteral("```xml\\n(.*?)```"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch example = block.match(section);
    ASSERT_TRUE(example.hasMatch()) << "no example of shareobj.xml";

    TServerFolder folder;
    folder.WriteList(example.captured(1).toUtf8());
    TSharedPanelList list{TServerEnv()};
    QString error;
    ASSERT_EQ(list.LoadSharedPanelList(&error), TSharedPanelList::Loaded) << error.toStdString();
    const Srv::TDeviceItemLinks* links = list.DeviceItemLinks();
    ASSERT_GE(links->Count(), 2) << "an example of more than one panel";
    // Every attribute of a record, each given and explained.
    const QStringList attributes = {"path", "name", "spyconfig", "ipaddr", "spyport", "shareport"};
    for (int i = 0; i < links->Count(); ++i) {
        const Srv::TDeviceItemLink* link = links->GetItem(i);
        QStringList given;
        for (const pugi::xml_attribute& a : link->XmlConf().attributes())
            given << QString::fromUtf8(a.name());
        EXPECT_EQ(given, attributes) << i;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                        .match(link->Key())
                        .hasMatch())
            << link->Key().toStdString();
        // A list the server starts as it stands: ports it can give, one per panel.
        EXPECT_EQ(links->SharePortProblem(link->SharePort(), link, false), QString()) << i;
        EXPECT_FALSE(link->Name().isEmpty() || link->ConfigFile().isEmpty() || link->IpAddr().isEmpty() ||
                     link->SpyPort().isEmpty());
    }
    const QString prose = oneLine(section);
    for (const QString& a : attributes)
        EXPECT_TRUE(prose.contains(QStringLiteral("| %1 |").arg(a))) << "attribute " << a.toStdString();
    // What an empty list does.
    EXPECT_TRUE(prose.contains(QStringLiteral("An empty \"devices\" element"))) << "an empty list";
}

TEST(ServerReadme, CommandPeersAgreeWithHelpAndTheServer) {
    const QString prose = oneLine(serverSection());
    const QString separators = QStringLiteral("separated by commas, semicolons or blanks");
    EXPECT_TRUE(prose.contains(separators));

    QProcess server;
    server.start(QStringLiteral(TAVOSRV_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(server.waitForFinished(30000));
    const QString help = oneLine(QString::fromUtf8(server.readAllStandardOutput()));
    EXPECT_TRUE(help.contains(separators)) << help.toStdString();

    // The README's own example line, and each separator, read as the server reads them.
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("COMMANDPEERS=([^\\n]+)")).match(serverSection());
    ASSERT_TRUE(line.hasMatch());
    QStringList malformed;
    TCommandPeers::Parse(line.captured(1).trimmed(), &malformed);
    EXPECT_TRUE(malformed.isEmpty()) << malformed.join(u' ').toStdString();
    const TCommandPeers peers = TCommandPeers::Parse(
        QStringLiteral("127.0.0.2,127.0.0.3;127.0.0.4 127.0.0.5\t127.0.0.6"), &malformed);
    EXPECT_TRUE(malformed.isEmpty());
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        const sockaddr_in a = ipv4(address);
        EXPECT_TRUE(peers.Allows(reinterpret_cast<const sockaddr*>(&a))) << address;
    }
    const sockaddr_in other = ipv4("127.0.0.7");
    EXPECT_FALSE(peers.Allows(reinterpret_cast<const sockaddr*>(&other)));

    // What a workstation that is not on the list sees.
    EXPECT_TRUE(prose.contains(QStringLiteral("cannot tell a refused command from a delivered one")));
}
