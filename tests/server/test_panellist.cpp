// The server's panel list "shareobj.xml" in a temporary program folder: the seed, keeping what the
// server does not know, the change check, saving atomically, and files it refuses.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TSharedPanelList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The list holds a comment, a note element between the devices, an owner element and a share port
// "abc" that is not a number; the round-trip tests expect every one of them back byte for byte
// after a save.
const QByteArray ListWithExtras =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- shared panels -->\n"
    "<panels version=\"2\">\n"
    "  <devices>\n"
    "    <device path=\"{AAAA}\" name=\"North\" spyconfig=\"panel.xml\" ipaddr=\"10.0.0.1\" spyport=\"502\" "
    "shareport=\"2000\" site=\"B7\"/>\n"
    "    <note>kept</note>\n"
    "    <device path=\"{BBBB}\" name=\"South\" spyconfig=\"panel.xml\" ipaddr=\"10.0.0.2\" spyport=\"502\" "
    "shareport=\"abc\"/>\n"
    "  </devices>\n"
    "  <owner>site office</owner>\n"
    "</panels>\n";

// Each list in these tests is built from this environment and loads whatever the TServerFolder
// alive at that moment holds, so a list must be made after its folder.
TServerEnv env() {
    return FastServerEnv(nullptr);
}

} // namespace

// Only the seed shareobj.init exists here; loading must produce shareobj.xml with the seed's exact
// bytes and then remove the seed.
TEST(PanelList, SeedBecomesTheListOnFirstRun) {
    TServerFolder folder;
    folder.WriteFile(QStringLiteral("scheme/shareobj.init"), ListWithExtras);
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("scheme/shareobj.init"))));
    EXPECT_EQ(folder.ReadList(), ListWithExtras);
    // The note element between the two devices is not a panel, so the count is 2, not 3.
    ASSERT_EQ(list.DeviceItemLinks()->Count(), 2);
    const Srv::TDeviceItemLink* north = list.DeviceItemLinks()->GetItem(0);
    EXPECT_EQ(north->Key(), QStringLiteral("{AAAA}"));
    EXPECT_EQ(north->Name(), QStringLiteral("North"));
    EXPECT_EQ(north->ConfigFile(), QStringLiteral("panel.xml"));
    EXPECT_EQ(north->IpAddr(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(north->SpyPort(), QStringLiteral("502"));
    EXPECT_EQ(north->SharePort(), QStringLiteral("2000"));
    // A panel read from the file starts inactive; being listed does not start it. With ports 2000
    // and "abc", the next share port is 2001.
    EXPECT_FALSE(north->Active());
    EXPECT_EQ(north->Device(), nullptr); // idle: no model until started
    // Share ports that are no numbers are passed over.
    EXPECT_EQ(Srv::NextSharePort(*list.DeviceItemLinks()), 2001);
}

TEST(PanelList, RoundTripKeepsWhatTheServerDoesNotKnow) {
    TServerFolder folder;
    folder.WriteList(ListWithExtras);
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    Srv::TDeviceItemLinks* links = list.DeviceItemLinks();
    // A freshly loaded list counts as saved.
    EXPECT_FALSE(links->NeedSave());

    // Changing a value to what it was is no change.
    Srv::TDeviceItemLink* south = links->GetItem(1);
    // These are the same five values South was loaded with, including the non-numeric "abc", so
    // nothing differs from the file.
    south->ChangeDeviceParameter(QStringLiteral("South"), QStringLiteral("panel.xml"),
                                 QStringLiteral("10.0.0.2"), QStringLiteral("502"), QStringLiteral("abc"));
    EXPECT_FALSE(links->NeedSave());
    // Adding a panel and removing it again is no change either.
    Srv::TDeviceItemLink* added =
        links->CreateDevice(QStringLiteral("East"), QStringLiteral("panel.xml"), QStringLiteral("10.0.0.3"),
                            QStringLiteral("502"), QStringLiteral("2001"));
    // CreateDevice makes up the key itself, an upper-case hex identifier in braces with 8-4-4-4-12
    // digits, as the pattern below checks.
    EXPECT_TRUE(links->NeedSave());
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(added->Key())
                    .hasMatch())
        << added->Key().toStdString();
    // After adding and then deleting, NeedSave is false again. The check compares the links with
    // what was loaded rather than setting a flag on the first edit.
    links->DeleteDevice(added);
    EXPECT_FALSE(links->NeedSave());

    // An edited share port keeps its record's place; a new record comes last with its
    // attributes in their order.
    south->ChangeDeviceParameter(QStringLiteral("South"), QStringLiteral("panel.xml"),
                                 QStringLiteral("10.0.0.2"), QStringLiteral("502"), QStringLiteral("2002"));
    added = links->CreateDevice(QStringLiteral("West"), QStringLiteral("w.xml"), QStringLiteral("10.0.0.4"),
                                QStringLiteral("503"), QStringLiteral("2003"));
    // Two real changes are pending: South's port goes from "abc" to 2002, and West is appended.
    // SaveSchema returns true and clears NeedSave.
    EXPECT_TRUE(links->NeedSave());
    EXPECT_TRUE(links->SaveSchema());
    EXPECT_FALSE(links->NeedSave());
    // The expected file is the original with one attribute replaced and West inserted just before
    // the closing devices tag, indented like its neighbours. The XML comment, the note and the
    // owner are untouched.
    QByteArray expected = ListWithExtras;
    expected.replace("shareport=\"abc\"", "shareport=\"2002\"");
    expected.replace("  </devices>",
                     "    <device path=\"" + added->Key().toUtf8() +
                         "\" name=\"West\" spyconfig=\"w.xml\" ipaddr=\"10.0.0.4\" spyport=\"503\" "
                         "shareport=\"2003\"/>\n  </devices>");
    EXPECT_EQ(folder.ReadList(), expected);

    // The file written loads again to the same list.
    TSharedPanelList again(env());
    ASSERT_EQ(again.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    ASSERT_EQ(again.DeviceItemLinks()->Count(), 3);
    EXPECT_EQ(again.DeviceItemLinks()->GetItem(2)->Key(), added->Key());
    EXPECT_EQ(again.DeviceItemLinks()->GetItem(1)->SharePort(), QStringLiteral("2002"));
}

// A failed save must neither damage the file nor lose the pending change.
TEST(PanelList, FailedSaveKeepsTheOldFileAndTheChange) {
    TServerFolder folder;
    folder.WriteList(ListWithExtras);
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    Srv::TDeviceItemLinks* links = list.DeviceItemLinks();
    links->CreateDevice(QStringLiteral("East"), QStringLiteral("panel.xml"), QStringLiteral("10.0.0.3"),
                        QStringLiteral("502"), QStringLiteral("2001"));
    // The scheme folder is gone and a file stands in its place: nothing can be written there.
    ASSERT_TRUE(QDir(folder.File(QStringLiteral("scheme"))).removeRecursively());
    folder.WriteFile(QStringLiteral("scheme"), "not a folder");
    // SaveSchema reports this failure by throwing, not by returning false, and the change stays
    // pending.
    EXPECT_THROW(links->SaveSchema(), std::exception);
    EXPECT_TRUE(links->NeedSave());
    // Closing: Cancel keeps everything; Yes with a failing save raises and keeps everything too.
    EXPECT_FALSE(list.CloseSharedPanelList([] { return TSharedPanelList::Cancel; }));
    // Yes saves first; the save's exception passes out of CloseSharedPanelList, and the list is
    // still loaded afterwards.
    EXPECT_THROW(list.CloseSharedPanelList([] { return TSharedPanelList::Yes; }), std::exception);
    EXPECT_NE(list.DeviceItemLinks(), nullptr);
    // No: closes without saving.
    bool asked = false;
    // No discards the change and the list, returning true without writing.
    EXPECT_TRUE(list.CloseSharedPanelList([&] {
        asked = true;
        return TSharedPanelList::No;
    }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(list.DeviceItemLinks(), nullptr);
    // The file at the scheme path still holds exactly what the test wrote there.
    EXPECT_EQ(folder.ReadFile(QStringLiteral("scheme")), "not a folder");
}

// Without a change, closing does not call the callback at all, so even a callback answering Cancel
// cannot stop it.
TEST(PanelList, ClosingAsksOnlyAfterAChange) {
    TServerFolder folder;
    folder.WriteList(ListWithExtras);
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    bool asked = false;
    EXPECT_TRUE(list.CloseSharedPanelList([&] {
        asked = true;
        return TSharedPanelList::Cancel;
    }));
    EXPECT_FALSE(asked);
    // Closing when nothing is loaded succeeds and never touches the callback, which is why null is
    // accepted.
    EXPECT_TRUE(list.CloseSharedPanelList(nullptr)); // nothing loaded any more
}

TEST(PanelList, FilesThatAreNotAListAreRefusedWithTheirName) {
    // Each case gives its file content, the load result expected and a text the error must
    // contain.
    struct TCase {
        const char* Name;
        QByteArray Content; // empty: no file
        TSharedPanelList::TLoadResult Result;
        const char* Reason;
    };
    // Both deep cases nest 100 a elements under p, 101 levels. Left unclosed, they are not
    // well-formed XML. Closed, they are well-formed but still refused for passing the depth limit
    // of 64.
    const QList<TCase> cases = {
        {"missing", {}, TSharedPanelList::Missing, "missing or empty"},
        {"not well-formed", "<panels><devices></panels>", TSharedPanelList::Malformed, "not well-formed XML"},
        {"no devices element", "<panels><device/></panels>", TSharedPanelList::Malformed,
         "no \"devices\" element"},
        {"nested too deep", "<p><devices/>" + QByteArray(100, 'x').replace("x", "<a>") + "</p>",
         TSharedPanelList::Malformed, "not well-formed XML"},
        {"too deep but well-formed",
         "<p><devices/>" + QByteArray(100, 'x').replace("x", "<a>") +
             QByteArray(100, 'x').replace("x", "</a>") + "</p>",
         TSharedPanelList::Malformed, "deeper than 64"},
    };
    for (const TCase& c : cases) {
        TServerFolder folder;
        // An empty Content writes no file, which makes the "missing" case.
        if (!c.Content.isEmpty())
            folder.WriteList(c.Content);
        TSharedPanelList list(env());
        QString error;
        EXPECT_EQ(list.LoadSharedPanelList(&error), c.Result) << c.Name;
        // Every refusal names shareobj.xml in its message, whatever the reason.
        EXPECT_TRUE(error.contains(QStringLiteral("shareobj.xml"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Reason))) << c.Name << ": " << error.toStdString();
        // A refused file leaves no list loaded, and the error log records that it was not loaded.
        EXPECT_EQ(list.DeviceItemLinks(), nullptr);
        EXPECT_TRUE(folder.ErrorLog().contains(QStringLiteral("not loaded"))) << c.Name;
        if (!c.Content.isEmpty()) {
            EXPECT_EQ(folder.ReadList(), c.Content) << "a refused file is left as it is";
        }
    }
}

// A self-closed devices element is a valid, empty list.
TEST(PanelList, EmptyDevicesElementGivesAnEmptyListThatGrows) {
    TServerFolder folder;
    folder.WriteList("<panels><devices/></panels>");
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    Srv::TDeviceItemLinks* links = list.DeviceItemLinks();
    EXPECT_EQ(links->Count(), 0);
    // With no numeric port, the offer starts at 1001; once the new panel holds 1001, the next
    // offer is 1002.
    EXPECT_EQ(Srv::NextSharePort(*links), 1001);
    links->CreateDevice(QStringLiteral("A"), QStringLiteral("panel.xml"), QStringLiteral("10.0.0.1"),
                        QStringLiteral("502"), QString::number(Srv::NextSharePort(*links)));
    EXPECT_EQ(Srv::NextSharePort(*links), 1002);
    links->SaveSchema();
    // Saving turns the self-closed devices element into an open one and puts the record straight
    // inside it, with no added line break or indent.
    EXPECT_TRUE(folder.ReadList().startsWith("<panels><devices><device path=\"{"));
}

// Processing instructions, comments and text named device or devices are neither panels nor the
// devices element; only real device elements become links.
TEST(PanelList, OnlyElementsArePanels) {
    struct TCase {
        const char* Name;
        QByteArray Content;
        QStringList Keys; // the panels' keys, in list order
    };
    const QList<TCase> cases = {
        {"instruction named device",
         "<panels><devices><?device path=\"x\"?><device path=\"{A}\"/></devices></panels>\n",
         {"{A}"}},
        {"instruction alone", "<panels><devices><?device path=\"x\" name=\"y\"?></devices></panels>\n", {}},
        {"instruction named devices first",
         "<panels><?devices?><devices><device path=\"{A}\"/><?device?><device "
         "path=\"{B}\"/></devices></panels>\n",
         {"{A}", "{B}"}},
        {"comment and text between",
         "<panels><devices>device<!--device--><device path=\"{A}\"/></devices></panels>\n",
         {"{A}"}},
    };
    for (const TCase& c : cases) {
        TServerFolder folder;
        folder.WriteList(c.Content);
        TSharedPanelList list(env());
        QString error;
        ASSERT_EQ(list.LoadSharedPanelList(&error), TSharedPanelList::Loaded)
            << c.Name << ": " << error.toStdString();
        QStringList keys;
        for (int i = 0; i < list.DeviceItemLinks()->Count(); ++i)
            keys << list.DeviceItemLinks()->GetItem(i)->Key();
        EXPECT_EQ(keys, c.Keys) << c.Name;
        // What is no panel stays in the file as it was.
        EXPECT_TRUE(list.DeviceItemLinks()->SaveSchema());
        EXPECT_EQ(folder.ReadList(), c.Content) << c.Name;
    }
}

// The name attribute starts with the UTF-8 bytes of U+FEFF. The loader keeps that character in the
// name instead of stripping it.
TEST(PanelList, ANameThatBeginsWithAByteOrderMarkIsKept) {
    TServerFolder folder;
    const QByteArray content =
        "<panels><devices><device path=\"{A}\" name=\"\xEF\xBB\xBFNorth\" spyconfig=\"p.xml\" "
        "ipaddr=\"10.0.0.1\" spyport=\"502\" shareport=\"2000\"/></devices></panels>\n";
    folder.WriteList(content);
    TSharedPanelList list(env());
    ASSERT_EQ(list.LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
    Srv::TDeviceItemLink* north = list.DeviceItemLinks()->GetItem(0);
    EXPECT_EQ(north->Name(), QChar(0xFEFF) + QStringLiteral("North"));
    // The dialog confirmed without changes writes the same values back: no change.
    north->ChangeDeviceParameter(north->Name(), north->ConfigFile(), north->IpAddr(), north->SpyPort(),
                                 north->SharePort());
    // Writing the name back with its U+FEFF still counts as unchanged, and the saved bytes match
    // the original.
    EXPECT_FALSE(list.DeviceItemLinks()->NeedSave());
    EXPECT_TRUE(list.DeviceItemLinks()->SaveSchema());
    EXPECT_EQ(folder.ReadList(), content);
}

// The share port offered to a new panel is never one the list holds: one past the largest, or,
// past 65535, the highest free port; none when every port is held.
TEST(PanelList, TheNextSharePortIsAlwaysAPortNoPanelHas) {
    QStringList allPorts;
    for (int port = 1; port <= 65535; ++port)
        allPorts << QString::number(port);
    // The list starts at port 1, so index 16 is "17", the only port left free.
    QStringList allBut17 = allPorts;
    allBut17.removeAt(16);
    struct Case {
        const char* Name;
        QStringList Ports;
        int Next;
    };
    // One more than the largest numeric port is offered: {2000, 1500, "abc"} gives 2001. " $7D0 "
    // is trimmed and read as hex 7D0, which is 2000. Once 65535 is held, the highest free port is
    // offered instead: {65535, 65534, 65532} gives 65533. 70000 lies past the ports and leaves
    // 65535 free. When all 65535 ports are held, the result is 0.
    const Case cases[] = {
        {"empty list", {}, 1001},
        {"below 1000 only", {"80", "999"}, 1001},
        {"one past the largest", {"2000", "1500", "abc"}, 2001},
        {"the largest written in hex and with blanks", {" $7D0 "}, 2001},
        {"the last port held", {"65535"}, 65534},
        {"the top ports held", {"65535", "65534", "65532"}, 65533},
        {"a number past the ports", {"70000"}, 65535},
        {"a number past the ports and the last port", {"70000", "65535"}, 65534},
        {"the last port written in hex", {"$FFFF"}, 65534},
        {"every port but 17", allBut17, 17},
        {"every port", allPorts, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString problem;
        EXPECT_EQ(Srv::NextSharePort(c.Ports, &problem), c.Next);
        // A problem text is set only when no port is free.
        EXPECT_EQ(problem, c.Next == 0 ? QStringLiteral("no share port from 1 to 65535 is free") : QString());
    }
}
