#include "MLfmt.h"
#include "TIniFile.h"
#include "TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// Switches the language off again after each test.
struct LanguageFixture : ::testing::Test {
    TTestProgramFolder folder;
    void TearDown() override { SetLanguageFileName(QString()); }
};
} // namespace

TEST_F(LanguageFixture, NoLanguageReturnsTheTextAndTouchesNoFile) {
    SetLanguageFileName(QString());
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Please wait"), QStringLiteral("DEFAULT")),
              QStringLiteral("Please wait"));
    SetLanguageFileName(QStringLiteral("   "));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Please wait")), QStringLiteral("Please wait"));
    EXPECT_TRUE(QDir(folder.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(LanguageFixture, FirstLookupCreatesTheCatalogueBesideTheLanguageFile) {
    SetLanguageFile(QStringLiteral("language/English/TAVOMON.lng"));
    EXPECT_EQ(LanguageFileName(), QStringLiteral("language/English/TAVOMON.lng"));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Please wait"), QStringLiteral("DEFAULT")),
              QStringLiteral("Please wait"));
    const QByteArray raw = folder.ReadFile("language/English/TAVOMON.msg");
    ASSERT_TRUE(raw.startsWith("\xFF\xFE"));
    TIniFile msg(folder.File("language/English/TAVOMON.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(msg.ReadString("DEFAULT", "Please wait", "?"), QStringLiteral("Please wait"));
    EXPECT_FALSE(QFile::exists(folder.File("language/English/TAVOMON.lng")));
}

TEST_F(LanguageFixture, TranslationsComeBackWithLineBreaks) {
    SetLanguageFile(QStringLiteral("language/Czech/TAVOMON.lng"));
    folder.WriteFile("language/Czech/TAVOMON.msg", QByteArray());
    {
        TIniFile msg(folder.File("language/Czech/TAVOMON.msg"), TIniFile::Encoding::Utf16);
        msg.WriteString("STATES", "Fire{LF}alarm", QStringLiteral("Požár{LF}poplach{CR}!"));
        ASSERT_TRUE(msg.UpdateFile());
    }
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fire\nalarm"), QStringLiteral("states")),
              QStringLiteral("Požár\npoplach\r!"));
    // A two-line text not yet there is stored under one key with {LF}.
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Line one\nLine two"), QStringLiteral("STATES")),
              QStringLiteral("Line one\nLine two"));
    TIniFile msg(folder.File("language/Czech/TAVOMON.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(msg.ReadString("STATES", "Line one{LF}Line two", "?"), QStringLiteral("Line one{LF}Line two"));
}

TEST_F(LanguageFixture, AwkwardKeysRoundTripWithoutBreakingTheCatalogue) {
    SetLanguageFile(QStringLiteral("language/English/TAVOMON.lng"));
    const QStringList texts = {
        QStringLiteral("Are You Sure?"),
        QStringLiteral("Zone 1, loop 2. Sensor 3."),
        QStringLiteral("a=b"),
        QStringLiteral("[Not a section]"),
        QStringLiteral("; not a comment"),
        QStringLiteral("  padded  "),
        QStringLiteral("User: "),
        QStringLiteral("x = y; [z]"),
        QStringLiteral("Zone:\u00A0"),       // ends with a no-break space
        QStringLiteral("\u3000Title\u2003"), // ideographic and em spaces
        QStringLiteral("Tab\t"),             // control characters at the ends, kept
        QStringLiteral("\x01\t Both \x1F"),
        QStringLiteral("\x01"), // nothing but a control character: a key of its own
    };
    for (const QString& t : texts)
        EXPECT_EQ(GetLocalizedMessage(t, QStringLiteral("MESSAGES")), t);
    // Second lookup reads each back from the file, unchanged.
    for (const QString& t : texts)
        EXPECT_EQ(GetLocalizedMessage(t, QStringLiteral("MESSAGES")), t);
    // An empty text has no key: it comes back and never adds a line to the catalogue.
    const QByteArray before = folder.ReadFile("language/English/TAVOMON.msg");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetLocalizedMessage(QString(), QStringLiteral("MESSAGES")), QString());
    EXPECT_EQ(folder.ReadFile("language/English/TAVOMON.msg"), before);
    TIniFile msg(MessageCatalogueFileName(), TIniFile::Encoding::Utf16);
    EXPECT_EQ(msg.ReadSection("MESSAGES").size(), texts.size());
    EXPECT_EQ(msg.ReadSections(), QStringList{QStringLiteral("MESSAGES")});
    // A translator's value for such a key is found and decoded.
    msg.WriteString("MESSAGES", EncodeCatalogueKey("a=b"), "a{EQ}b translated");
    ASSERT_TRUE(msg.UpdateFile());
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("a=b"), QStringLiteral("MESSAGES")),
              QStringLiteral("a=b translated"));
}

// Said once while it lasts; once the catalogue was written again, a new failure is said again.
TEST_F(LanguageFixture, UnwritableCatalogueReturnsTheTextAndLogsOnce) {
    SetLanguageFile(QStringLiteral("language/RO/TAVOMON.lng"));
    // A folder in place of the catalogue file: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(folder.File("language/RO/TAVOMON.msg")));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("One")), QStringLiteral("One"));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Two")), QStringLiteral("Two"));
    EXPECT_EQ(folder.ReadFile("TAVOMON.err").count("cannot be written"), 1);

    ASSERT_TRUE(QDir(folder.File("language/RO/TAVOMON.msg")).removeRecursively());
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Three")), QStringLiteral("Three"));
    ASSERT_TRUE(QFile::remove(folder.File("language/RO/TAVOMON.msg")));
    ASSERT_TRUE(QDir().mkpath(folder.File("language/RO/TAVOMON.msg")));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Four")), QStringLiteral("Four"));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Five")), QStringLiteral("Five"));
    EXPECT_EQ(folder.ReadFile("TAVOMON.err").count("cannot be written"), 2);
}

TEST_F(LanguageFixture, SetLanguageFileFallsBackToTheProgramName) {
    SetLanguageFile(QStringLiteral("English.lng"));
    EXPECT_EQ(LanguageFileName(), folder.Path() + QStringLiteral("TAVOMON.lng"));
    SetLanguageFile(QStringLiteral("new/deeper/TAVOMON.lng"));
    EXPECT_EQ(LanguageFileName(), QStringLiteral("new/deeper/TAVOMON.lng"));
    EXPECT_TRUE(QDir(folder.File("new/deeper")).exists());
    // A folder that cannot be created: a file is in the way.
    folder.WriteFile("blocked", "x");
    SetLanguageFile(QStringLiteral("blocked/sub/TAVOMON.lng"));
    EXPECT_EQ(LanguageFileName(), folder.Path() + QStringLiteral("TAVOMON.lng"));
}

TEST(LanguagePaths, LanguageFolderStaysInside) {
    TTestProgramFolder folder(QStringLiteral("TAVOCFG"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("Czech")), QStringLiteral("language/Czech/TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("..")), QStringLiteral("language/./TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("../../etc")), QStringLiteral("language/./TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QString()), QStringLiteral("language/./TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("Czech/")), QStringLiteral("language/Czech/TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("Czech\\")), QStringLiteral("language/Czech/TAVOCFG.lng"));
    EXPECT_EQ(LanguageFilePathFor(QStringLiteral("x/../..")), QStringLiteral("language/./TAVOCFG.lng"));
}

TEST(LanguagePaths, StartupLanguageOnlyWithTheLanguageFolder) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    SetLanguageFileName(QString());
    EXPECT_FALSE(SetStartupLanguage());
    EXPECT_EQ(LanguageFileName(), QString());
    QDir().mkpath(folder.File("language"));
    EXPECT_TRUE(SetStartupLanguage());
    EXPECT_EQ(LanguageFileName(), QStringLiteral("language/./TAVOMON.lng"));
    folder.WriteFile("common.ini", "[PATHS]\r\nLANGUAGE=Czech\\\r\n");
    EXPECT_TRUE(SetStartupLanguage());
    EXPECT_EQ(LanguageFileName(), QStringLiteral("language/Czech/TAVOMON.lng"));
    SetLanguageFileName(QString());
}

TEST(VersionSuffix, FormatAndCaptions) {
    EXPECT_EQ(GetVersionSuffix(), QStringLiteral(" - 1.10"));
    EXPECT_EQ(CaptionWithVersion(QStringLiteral("Login")), QStringLiteral("Login  - 1.10"));
    EXPECT_EQ(CaptionWithVersion(QStringLiteral("Login  - 1.10")), QStringLiteral("Login  - 1.10"));
    EXPECT_EQ(CaptionWithoutVersion(QStringLiteral("Login  - 1.10")), QStringLiteral("Login"));
    EXPECT_EQ(CaptionWithoutVersion(QStringLiteral("Login")), QStringLiteral("Login"));
    EXPECT_EQ(ComponentSectionName(QStringLiteral("Users_form")), QStringLiteral("Users"));
    EXPECT_EQ(ComponentSectionName(QStringLiteral("MainFrm")), QStringLiteral("MainFrm"));
}

// Lookups keep the catalogue they read; a catalogue changed by someone else (a translator) is
// read again.
TEST_F(LanguageFixture, ACatalogueChangedOnDiskIsReadAgain) {
    SetLanguageFile(QStringLiteral("language/de/TAVOMON.lng"));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fire"), QStringLiteral("STATES")), QStringLiteral("Fire"));
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fault"), QStringLiteral("STATES")),
              QStringLiteral("Fault"));
    {
        TIniFile msg(folder.File("language/de/TAVOMON.msg"), TIniFile::Encoding::Utf16);
        EXPECT_EQ(msg.ReadString("STATES", "Fault", "?"), QStringLiteral("Fault")); // both written
        msg.WriteString("STATES", "Fire", QStringLiteral("Feuer"));
        ASSERT_TRUE(msg.UpdateFile());
    }
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fire"), QStringLiteral("STATES")), QStringLiteral("Feuer"));
    // A missing text added now keeps the translation made outside.
    EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Pre-alarm"), QStringLiteral("STATES")),
              QStringLiteral("Pre-alarm"));
    TIniFile msg(folder.File("language/de/TAVOMON.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(msg.ReadString("STATES", "Fire", "?"), QStringLiteral("Feuer"));
    EXPECT_EQ(msg.ReadString("STATES", "Pre-alarm", "?"), QStringLiteral("Pre-alarm"));
}

// A catalogue in any encoding keeps its translations while lookups add texts to it. Each text
// added changes the file's length by an odd number of bytes in the 8-bit encodings, so the
// length is odd and even in turn. A catalogue without a byte order mark is UTF-16 LE by its
// second byte being NUL, whatever its length, and is written back with a mark.
TEST_F(LanguageFixture, CataloguesOfEveryEncodingKeepTheirTranslationsAsTextsAreAdded) {
    const auto utf16 = [](const QString& Text, bool BigEndian) {
        QByteArray bytes;
        for (const QChar c : Text) {
            const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(BigEndian ? hi : lo).append(BigEndian ? lo : hi);
        }
        return bytes;
    };
    const QString czech = QStringLiteral(u"[STATES]\r\nFire=Požár\r\n");
    const QString french = QStringLiteral(u"[STATES]\r\nFire=Incendié\r\n");
    const struct {
        const char* Name;
        QByteArray Bytes;
        QString Fire;         // the translation of "Fire"
        bool Utf16AfterWrite; // the file is UTF-16 LE with a mark once written
    } cases[] = {
        {"UTF-16 LE with a mark", "\xFF\xFE" + utf16(czech, false), QStringLiteral(u"Požár"), true},
        {"UTF-16 BE with a mark", "\xFE\xFF" + utf16(czech, true), QStringLiteral(u"Požár"), false},
        {"UTF-16 LE without a mark", utf16(czech, false), QStringLiteral(u"Požár"), true},
        {"UTF-16 LE without a mark, a stray last byte", utf16(czech, false) + '\n', QStringLiteral(u"Požár"),
         true},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + czech.toUtf8(), QStringLiteral(u"Požár"), false},
        {"UTF-8 without a mark", czech.toUtf8(), QStringLiteral(u"Požár"), false},
        {"UTF-8 without a mark, odd length", czech.toUtf8() + "\r\n", QStringLiteral(u"Požár"), false},
        {"8-bit", french.toLatin1(), QStringLiteral(u"Incendié"), false},
        {"8-bit, odd length", french.toLatin1() + ";", QStringLiteral(u"Incendié"), false},
    };
    const QStringList added = {QStringLiteral("A"), QStringLiteral("Bb"), QStringLiteral(u"Ccč"),
                               QStringLiteral("Dddd")};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder of its own: the lookups keep the catalogue they read while its file is unchanged.
        const QString msg = QStringLiteral("language/%1/TAVOMON.msg").arg(++n);
        folder.WriteFile(msg, c.Bytes);
        SetLanguageFile(QStringLiteral("language/%1/TAVOMON.lng").arg(n));
        EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fire"), QStringLiteral("STATES")), c.Fire);
        for (qsizetype i = 0; i < added.size(); ++i) {
            // The 8-bit files cannot hold "č": that text is not stored, and nothing else is lost.
            EXPECT_EQ(GetLocalizedMessage(added[i], QStringLiteral("STATES")), added[i]);
            EXPECT_EQ(GetLocalizedMessage(QStringLiteral("Fire"), QStringLiteral("STATES")), c.Fire) << i;
            for (qsizetype k = 0; k <= i; ++k)
                EXPECT_EQ(GetLocalizedMessage(added[k], QStringLiteral("STATES")), added[k]) << i;
        }
        TIniFile back(folder.File(msg), TIniFile::Encoding::Utf16);
        EXPECT_EQ(back.ReadString("STATES", "Fire", "?"), c.Fire);
        EXPECT_EQ(back.ReadString("STATES", "Dddd", "?"), QStringLiteral("Dddd"));
        EXPECT_EQ(folder.ReadFile(msg).startsWith("\xFF\xFE"), c.Utf16AfterWrite);
        SetLanguageFileName(QString());
    }
}

// Text that the next reading would take for UTF-16 (a NUL as its second character) is written as
// UTF-16 with a mark, so it reads back as it was.
TEST(IniFileEncoding, TextThatWouldReadAsUtf16IsWrittenWithAMark) {
    TTestProgramFolder folder;
    folder.WriteFile("x.msg", QByteArray("[S]\r\nK=v\r\n[\0T]\r\nN=12\r\n", 22));
    TIniFile ini(folder.File("x.msg"), TIniFile::Encoding::Utf16);
    ASSERT_EQ(ini.ReadSections(), (QStringList{"S", "T"}));
    ini.EraseSection("S");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_TRUE(folder.ReadFile("x.msg").startsWith(QByteArray("\xFF\xFE[\0", 4)));
    TIniFile back(folder.File("x.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(back.ReadSections(), QStringList{"T"});
    EXPECT_EQ(back.ReadString("T", "N", "?"), "12");
}
