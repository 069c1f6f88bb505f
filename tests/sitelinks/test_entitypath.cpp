// Entity keys to device entities: what resolves, what does not, and which failures are written to
// the error log with which line.

#include <gtest/gtest.h>

#include "SiteLinksTestSupport.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntity.h"
#include "TMainComponent.h"

// Each case resolves one key on the loaded scheme and compares both the entity found and the text
// the error log gained during that single call.
TEST(EntityPath, ResolvesKeysAndLogsOnlyTheFailuresThatMatter) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();

    // The cases show the rules: list names match in any case; a bare panel key, a key with no
    // colon or an unknown list yields nothing and logs nothing; an unknown device, a missing
    // second colon, a non-integer index and an index outside the list (the ZONE list takes 0 to 3,
    // so -1 and 4 fail) each log one line.
    struct Case {
        QString Path;
        QString Entity; // key of the entity found; empty: none
        QString Logged; // the line written; empty: nothing
    } cases[] = {
        {PanelKey + ":ZONE:0", PanelKey + ":ZONE:0", {}},
        {PanelKey.toLower() + ":zone:3", PanelKey + ":ZONE:3", {}},
        {PanelKey + ":LOOP1.SENSOR:2", PanelKey + ":LOOP1.SENSOR:2", {}},
        {PanelKey, {}, {}},
        {QStringLiteral("no-colon-at-all"), {}, {}},
        {PanelKey + ":NOLIST:0", {}, {}},
        {QStringLiteral("{00000000-0000-0000-0000-000000000000}:ZONE:0"),
         {},
         QStringLiteral(
             "GetEntityByPath. Missing device \"{00000000-0000-0000-0000-000000000000}\" not found ")},
        {PanelKey + ":ZONE", {}, QStringLiteral("GetEntityByPath. Missing entity delimiter \":\"")},
        {PanelKey + ":ZONE:x", {}, QStringLiteral("GetEntityByPath. Entity index \"x\" not integer")},
        {PanelKey + ":ZONE:1-2", {}, QStringLiteral("GetEntityByPath. Entity index \"1-2\" not integer")},
        {PanelKey + ":ZONE:-1",
         {},
         QStringLiteral("GetEntityByPath. Entity index \"-1\" not in entity items range ")},
        {PanelKey + ":ZONE:4",
         {},
         QStringLiteral("GetEntityByPath. Entity index \"4\" not in entity items range ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const QString before = b.Folder.ErrorLog();
        TMBEntity* entity = links->GetEntityByPath(c.Path);
        EXPECT_EQ(entity ? entity->Key() : QString(), c.Entity);
        // Only the text written after the snapshot counts, so loading and earlier cases can
        // neither satisfy nor spoil a case.
        const QString added = b.Folder.ErrorLog().mid(before.size());
        if (c.Logged.isEmpty()) {
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
        } else {
            // One line, ending with the text (blanks at its end included).
            EXPECT_EQ(added.count(u'\n'), 1) << added.toStdString();
            EXPECT_TRUE(added.trimmed().endsWith(c.Logged.trimmed())) << added.toStdString();
            // The trimmed comparison alone would pass without the trailing blank, so this check
            // requires the exact text with the blank included.
            EXPECT_TRUE(added.contains(c.Logged)) << added.toStdString();
        }
    }
}

TEST(EntityPath, PanelWithoutEntityListsResolvesNothing) {
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1"));
    QByteArray xml = b.Folder.ReadFile(QStringLiteral("config/panel.xml"));
    // The slice runs from the opening tag to the end of the closing tag, so the whole entity
    // section is removed.
    const qsizetype from = xml.indexOf("<ENTITIES>");
    const qsizetype to = xml.indexOf("</ENTITIES>") + int(strlen("</ENTITIES>"));
    xml.remove(from, to - from);
    // The extension names lists that are gone now too.
    b.Folder.WriteFile(QStringLiteral("config/panel.xml"), xml);
    b.Make();
    ASSERT_NE(b.Ctx->LoadSchemaFile(), nullptr);
    // With no entity lists, the same key that resolves in the first test now gives null.
    EXPECT_EQ(b.Ctx->DeviceItemLinks()->GetEntityByPath(PanelKey + ":ZONE:0"), nullptr);
}
