/*
 * Tests TIniFile and its update lock against real files in a scratch program folder. Reads match
 * sections and keys without regard to case and return keys in file order. UpdateFile rewrites only
 * the changed lines and keeps every other byte, the line ends and the file's encoding; new keys go
 * at the end of their section and new sections follow a blank line. An 8-bit file refuses a value
 * it cannot hold, several writers merge their keys through a lock file that is removed afterwards,
 * and a lock left behind by root does not stop another user's save.
 */
#include "TFileUpdateLock.h"
#include "TIniFile.h"
#include "TestOtherUser.h"
#include "TestProgramFolder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(IniFile, KeepsOrderFindsWithoutCaseUpdatesInPlace) {
    TTestProgramFolder folder;
    // Text before the first section and the comment line are kept; the spaces around '= 1 ' are
    // trimmed when the value is read.
    folder.WriteFile("a.ini", "junk before\r\n[One]\r\n; note\r\nB=2\r\nA = 1 \r\n[Two]\r\nX=y\r\n");
    TIniFile ini(folder.File("a.ini"));
    EXPECT_EQ(ini.ReadString("one", "a", "?"), "1");
    EXPECT_TRUE(ini.SectionExists("TWO"));
    EXPECT_EQ(ini.ReadSection("One"), QStringList({"B", "A"}));
    // 'ONE'/'b' finds B=2 and rewrites that line as B=20; C is added at the end of [One] before
    // [Two]; [Three] goes at the end after a blank line, with 0x1F written as 31.
    ini.WriteString("ONE", "b", "20");
    ini.WriteString("One", "C", "3");
    ini.WriteInteger("Three", "N", 0x1F);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(folder.ReadFile("a.ini"),
              QByteArray("junk before\r\n[One]\r\n; note\r\nB=20\r\nA = 1 \r\nC=3\r\n[Two]\r\nX=y\r\n\r\n"
                         "[Three]\r\nN=31\r\n"));
}

TEST(IniFile, UpdatingAKeyKeepsEveryOtherLineAndTheEncoding) {
    // Each file gets [PATHS] LANGUAGE=en; everything else must come back byte for byte.
    const struct {
        const char* Name;
        QByteArray Before;
        QByteArray After;
    } cases[] = {
        {"comments and blank lines, also before the first section",
         "; shared settings\r\n\r\n[PATHS]\r\n; where the scheme lies\r\nSCHEME=.\r\n\r\nLANGUAGE = "
         "cz\r\n\r\n"
         "[FONT]\r\nNAME=Tahoma\r\n",
         "; shared settings\r\n\r\n[PATHS]\r\n; where the scheme lies\r\nSCHEME=.\r\n\r\nLANGUAGE = "
         "en\r\n\r\n"
         "[FONT]\r\nNAME=Tahoma\r\n"},
        {"line feeds only, no end after the last line", "[PATHS]\nSCHEME=.\n[FONT]\nNAME=Tahoma",
         "[PATHS]\nSCHEME=.\nLANGUAGE=en\n[FONT]\nNAME=Tahoma"},
        {"8-bit text that is not UTF-8", "[PATHS]\r\n; Pr\xEDklad\r\nIMAGES=obr\xE1zky\r\n",
         "[PATHS]\r\n; Pr\xEDklad\r\nIMAGES=obr\xE1zky\r\nLANGUAGE=en\r\n"},
        {"8-bit text whose only 8-bit character ends the file", "[PATHS]\r\nIMAGES=caf\xE9",
         "[PATHS]\r\nIMAGES=caf\xE9\r\nLANGUAGE=en\r\n"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[PATHS]\r\nIMAGES=obr\xC3\xA1zky\r\n",
         "\xEF\xBB\xBF[PATHS]\r\nIMAGES=obr\xC3\xA1zky\r\nLANGUAGE=en\r\n"},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF\0[\0P\0]\0\r\0\n", 12),
         QByteArray("\xFE\xFF\0[\0P\0]\0\r\0\n", 12)},
        {"empty file", "", "[PATHS]\r\nLANGUAGE=en\r\n"},
        {"comments only", "; nothing yet\n", "; nothing yet\n\n[PATHS]\nLANGUAGE=en\n"},
    };
    for (const auto& c : cases) {
        TTestProgramFolder folder;
        folder.WriteFile("common.ini", c.Before);
        TIniFile ini(folder.File("common.ini"));
        // This case writes its own key into [P]; the expected bytes are the unchanged file
        // followed by the new line in the same big-endian UTF-16.
        if (QByteArray(c.Name) == "UTF-16 big-endian") {
            ini.WriteString("P", "K", QStringLiteral(u"Ž"));
            ASSERT_TRUE(ini.UpdateFile()) << c.Name;
            EXPECT_EQ(folder.ReadFile("common.ini"), c.After + QByteArray("\0K\0=\x01\x7D\0\r\0\n", 10))
                << c.Name;
            continue;
        }
        ini.WriteString("PATHS", "LANGUAGE", "en");
        ASSERT_TRUE(ini.UpdateFile()) << c.Name;
        EXPECT_EQ(folder.ReadFile("common.ini"), c.After) << c.Name;
        // Written again unchanged: the file stays as it is.
        TIniFile again(folder.File("common.ini"));
        again.WriteString("PATHS", "LANGUAGE", "en");
        ASSERT_TRUE(again.UpdateFile()) << c.Name;
        EXPECT_EQ(folder.ReadFile("common.ini"), c.After) << c.Name;
    }
}

TEST(IniFile, AValueAn8BitFileCannotHoldIsRefusedAndTheFileKept) {
    TTestProgramFolder folder;
    const QByteArray before("[FONT]\r\nNAME=Pr\xEDklad\r\n");
    folder.WriteFile("common.ini", before);
    TIniFile ini(folder.File("common.ini"));
    // A file that is not UTF-8 is read with its bytes taken as 8-bit characters.
    EXPECT_EQ(ini.ReadString("FONT", "NAME", "?"), QStringLiteral(u"Príklad"));
    ini.WriteString("FONT", "NAME", QStringLiteral(u"Шрифт"));
    QString error;
    // The update fails with an error that mentions 8-bit text, and the file on disk keeps its old
    // bytes.
    EXPECT_FALSE(ini.UpdateFile(&error));
    EXPECT_TRUE(error.contains("8-bit")) << error.toStdString();
    EXPECT_EQ(folder.ReadFile("common.ini"), before);
}

TEST(IniFile, An8BitFileThatReadsAsUtf8AfterAnUpdateKeepsItsBytesAndTheKeyWritten) {
    // The only bytes that are not UTF-8 lie in the line the update rewrites, and the section's
    // 8-bit name is UTF-8 too: every other byte is kept, the file reads as UTF-8 from then on,
    // and the key written is found under the section's UTF-8 name. The first file was found by
    // fuzzing: an unclosed section named by the bytes of U+FEFF, NUL bytes in the value.
    QFile fuzzed(QStringLiteral(TAVO_TEST_DATA_DIR "/foundation/8bit-section-turns-utf8.ini"));
    ASSERT_TRUE(fuzzed.open(QIODevice::ReadOnly));
    const struct {
        const char* Name;
        QByteArray Before;
        QString Section; // as the 8-bit file names it
        QString Key;
        QByteArray After;
        QString SectionAfter; // as the UTF-8 file names it
        QString OtherKey, OtherValue;
    } cases[] = {
        {"fuzzed", fuzzed.readAll(), QString::fromLatin1("\xEF\xBB\xBF"), "Key{LF",
         QByteArray("[\xEF\xBB\xBF\nkey{LF=x\n\nEY=second\n"), QString(QChar(0xFEFF)), "EY", "second"},
        {"a name in mojibake", "[Caf\xC3\xA9]\r\nK=\xE9\r\nN=\xC3\xA9\r\n",
         QString::fromLatin1("Caf\xC3\xA9"), "K", "[Caf\xC3\xA9]\r\nK=x\r\nN=\xC3\xA9\r\n",
         QStringLiteral(u"Café"), "N", QStringLiteral(u"é")},
    };
    for (const auto& c : cases) {
        TTestProgramFolder folder;
        folder.WriteFile("common.ini", c.Before);
        TIniFile ini(folder.File("common.ini"));
        // Before the update, the section name is read from its bytes as 8-bit characters;
        // afterwards the same bytes are read as UTF-8, so SectionAfter differs from Section.
        EXPECT_EQ(ini.ReadSections(), QStringList{c.Section}) << c.Name;
        ini.WriteString(c.Section, c.Key, "x");
        ASSERT_TRUE(ini.UpdateFile()) << c.Name;
        EXPECT_EQ(folder.ReadFile("common.ini"), c.After) << c.Name;
        TIniFile after(folder.File("common.ini"));
        EXPECT_EQ(after.ReadSections(), QStringList{c.SectionAfter}) << c.Name;
        EXPECT_EQ(after.ReadString(c.SectionAfter, c.Key, "?"), "x") << c.Name;
        EXPECT_EQ(after.ReadString(c.SectionAfter, c.OtherKey, "?"), c.OtherValue) << c.Name;
    }
}

TEST(IniFile, UpdatesOfOneFileFromSeveralWritersLoseNothing) {
    TTestProgramFolder folder;
    folder.WriteFile("common.ini", "[PATHS]\r\nSCHEME=.\r\n");
    // Two programs read the file, then each writes its own key.
    TIniFile editor(folder.File("common.ini"));
    TIniFile monitor(folder.File("common.ini"));
    editor.WriteString("FONT", "NAME", "Tahoma");
    monitor.WriteString("PATHS", "LANGUAGE", "en");
    ASSERT_TRUE(editor.UpdateFile());
    ASSERT_TRUE(monitor.UpdateFile());
    EXPECT_EQ(folder.ReadFile("common.ini"),
              QByteArray("[PATHS]\r\nSCHEME=.\r\nLANGUAGE=en\r\n\r\n[FONT]\r\nNAME=Tahoma\r\n"));
    // After its update, monitor also holds the key that editor wrote.
    EXPECT_EQ(monitor.ReadString("FONT", "NAME", "?"), "Tahoma"); // sees the file as written

    // Many writers at once, each with keys of its own.
    constexpr int Writers = 4, Rounds = 8;
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w)
        threads.emplace_back([&, w] {
            for (int r = 0; r < Rounds; ++r) {
                TIniFile ini(folder.File("common.ini"));
                ini.WriteInteger(QStringLiteral("W%1").arg(w), QStringLiteral("K%1").arg(r), r);
                EXPECT_TRUE(ini.UpdateFile());
            }
        });
    for (auto& t : threads)
        t.join();
    TIniFile result(folder.File("common.ini"));
    for (int w = 0; w < Writers; ++w)
        EXPECT_EQ(result.ReadSection(QStringLiteral("W%1").arg(w)).size(), Rounds) << w;
    EXPECT_FALSE(QFile::exists(folder.File("common.ini.lock")));
}

// A program killed while it updates an ini file leaves the file's lock behind. One left so by
// root under a strict umask does not keep another user from saving: the lock is taken, the file
// written, and the lock file removed.
TEST(IniFile, ALockLeftBehindByAnotherUsersProgramDoesNotStopASave) {
    // Making root leave the lock and then writing as an ordinary user needs root rights.
    if (!RunningAsRoot())
        GTEST_SKIP() << "the lock is left behind by another user (root): that needs root";
    TTestProgramFolder folder;
    // With mode 0777 on the folder, the ordinary user can create and remove the lock file beside
    // the ini file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.Path()).constData(), 0777), 0);
    folder.WriteFile("common.ini", "[A]\r\nK=1\r\n");
    const QString file = folder.File("common.ini");
    // The ini file is given to the ordinary user so that user can write it.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OrdinaryUid(), OrdinaryGid()), 0);
    // Root's program takes the lock and is gone without releasing it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(077);
        TFileUpdateLock lock(file);
        ::_exit(lock.Lock(1000) == TFileUpdateLock::Locked ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    // waitpid is retried while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(folder.File("common.ini.lock")));

    const TOtherUserRun run = RunAsOrdinaryUser(folder.Path(), [&]() -> QByteArray {
        TIniFile ini(file);
        ini.WriteString("A", "K", "2");
        QString error;
        // The lambda returns the error text on failure, so an empty Output means the save
        // succeeded.
        return ini.UpdateFile(&error) ? QByteArray() : error.toUtf8();
    });
    ASSERT_TRUE(run.Ran) << run.Why.toStdString();
    ASSERT_TRUE(run.Fault.isEmpty()) << run.Fault.toStdString();
    EXPECT_EQ(run.Output, QByteArray());
    EXPECT_EQ(folder.ReadFile("common.ini"), QByteArray("[A]\r\nK=2\r\n"));
    EXPECT_FALSE(QFile::exists(folder.File("common.ini.lock")));
}

TEST(IniFile, Utf16RoundTripWithBom) {
    TTestProgramFolder folder;
    // The key mixes blanks, a question mark, a comma, a point and a non-ASCII letter.
    const QString key = QStringLiteral("Are You Sure?, then. Ä");
    {
        TIniFile ini(folder.File("x.msg"), TIniFile::Encoding::Utf16);
        ini.WriteString("MESSAGES", key, QStringLiteral("Jste si jistý?"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const QByteArray raw = folder.ReadFile("x.msg");
    // The file written starts with the UTF-16 little-endian mark followed by '[' as a two-byte
    // character.
    ASSERT_TRUE(raw.startsWith(QByteArray("\xFF\xFE[\0", 4)));
    TIniFile back(folder.File("x.msg"), TIniFile::Encoding::Utf16);
    // The section is looked up in lower case and the key is found as written.
    EXPECT_EQ(back.ReadString("messages", key, "?"), QStringLiteral("Jste si jistý?"));
}

// ReadInteger takes decimal or 0x-prefixed hex; 'abc', an empty value and a missing key each
// return the default.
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
        // The file is opened without naming an encoding, yet it is read as UTF-16 and written back
        // as UTF-16 with its mark.
        TIniFile ini(folder.File("c.msg")); // opened without saying UTF-16
        ini.WriteString("S", "Zone 1, loop 2. Sensor 3.", "ok");
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_TRUE(folder.ReadFile("c.msg").startsWith(QByteArray("\xFF\xFE[\0", 4)));
    TIniFile back(folder.File("c.msg"), TIniFile::Encoding::Utf16);
    EXPECT_EQ(back.ReadSection("S"), QStringList{QStringLiteral("Zone 1, loop 2. Sensor 3.")});
}
