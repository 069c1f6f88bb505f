#include "TIniFile.h"
#include "TestProgramFolder.h"

#include <gtest/gtest.h>

TEST(IniFile, KeepsOrderFindsWithoutCaseUpdatesInPlace) {
    TTestProgramFolder folder;
    folder.WriteFile("a.ini", "junk before\r\n[One]\r\n; note\r\nB=2\r\nA = 1 \r\n[Two]\r\nX=y\r\n");
    TIniFile ini(folder.File("a.ini"));
    EXPECT_EQ(ini.ReadString("one", "a", "?"), "1");
    EXPECT_TRUE(ini.SectionExists("TWO"));
    EXPECT_EQ(ini.ReadSection("One"), QStringList({"B", "A"}));
    ini.WriteString("ONE", "b", "20");
    ini.WriteString("One", "C", "3");
    ini.WriteInteger("Three", "N", 0x1F);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(
        folder.ReadFile("a.ini"),
        QByteArray(
            "[One]\r\n; note\r\nB=20\r\nA=1\r\nC=3\r\n\r\n[Two]\r\nX=y\r\n\r\n[Three]\r\nN=31\r\n\r\n"));
}

TEST(IniFile, Utf16RoundTripWithBom) {
    TTestProgramFolder folder;
    const QString key = QStringLiteral("Are You Sure?, then. Ä");
    {
        TIniFile ini(folder.File("x.msg"), TIniFile::Encoding::Utf16);
        ini.WriteString("MESSAGES", key, QStringLiteral("Jste si jistý?"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const QByteArray raw = folder.ReadFile("x.msg");
    ASSERT_TRUE(raw.startsWith(QByteArray("\xFF\xFE[\0", 4)));
    TIniFile back(folder.File("x.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(back.ReadString("messages", key, "?"), QStringLiteral("Jste si jistý?"));
}

TEST(IniFile, IntegersDecimalOrHexElseDefault) {
    TTestProgramFolder folder;
    folder.WriteFile("i.ini", "[S]\r\nA=12\r\nB=0x1f\r\nC=abc\r\nD=\r\n");
    TIniFile ini(folder.File("i.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "A", -1), 12);
    EXPECT_EQ(ini.ReadInteger("S", "B", -1), 31);
    EXPECT_EQ(ini.ReadInteger("S", "C", -1), -1);
    EXPECT_EQ(ini.ReadInteger("S", "D", -1), -1);
    EXPECT_EQ(ini.ReadInteger("S", "missing", 7), 7);
}

TEST(IniFile, Utf16FileStaysUtf16AndKeysWithBlanksPointsAndCommasRoundTrip) {
    TTestProgramFolder folder;
    folder.WriteFile("c.msg", QByteArray("\xFF\xFE", 2) + QByteArray("[\0S\0]\0\r\0\n\0", 10));
    {
        TIniFile ini(folder.File("c.msg")); // opened without saying UTF-16
        ini.WriteString("S", "Zone 1, loop 2. Sensor 3.", "ok");
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_TRUE(folder.ReadFile("c.msg").startsWith(QByteArray("\xFF\xFE[\0", 4)));
    TIniFile back(folder.File("c.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(back.ReadSection("S"), QStringList{QStringLiteral("Zone 1, loop 2. Sensor 3.")});
}
