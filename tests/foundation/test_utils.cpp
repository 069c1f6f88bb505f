#include "TestFileSizeLimit.h"
#include "TestProgramFolder.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(IsIntegerText, LooseCharacterTest) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"12", true},   {"-5", true},     {"$12", true},  {"12-3", true}, {"-", true},    {"--", true},
        {"$", true},    {"  42  ", true}, {"", false},    {"   ", false}, {"1 2", false}, {"+5", false},
        {"1.5", false}, {"$1A", false},   {"$$1", false}, {"12a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIntegerText(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(IsHexText, HexLiteralRules) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"ff", true},         {"1F", true},       {"$1f", true},  {"0010", true},  {"-$10", true},
        {"-$1F", true},       {"FFFFFFFF", true}, {"xyz", false}, {"   ", false},  {"-1F", false},
        {"$-1F", false},      {" 1F", false},     {"1F ", false}, {"0x1F", false}, {"G1", false},
        {"1FFFFFFFF", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHexText(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(ReplaceSubstring, ReplacesAndRescansFromStart) {
    EXPECT_EQ(ReplaceSubstring(QStringLiteral("a\nb"), QStringLiteral("\n"), QStringLiteral("{LF}")),
              QStringLiteral("a{LF}b"));
    EXPECT_EQ(ReplaceSubstring(QStringLiteral("aab"), QStringLiteral("ab"), QStringLiteral("b")),
              QStringLiteral("b"));
    EXPECT_EQ(ReplaceSubstring(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    try {
        ReplaceSubstring(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("ba"));
        FAIL() << "expected the replacement error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "replacement error. New String Value (ba) contain Old String Value (a).");
    }
}

TEST(ProgramFiles, NamesFollowTheExecutable) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    EXPECT_EQ(GetModulePath(), folder.Path() + "TAVOMON");
    EXPECT_EQ(GetIniFileName(), folder.Path() + "TAVOMON.ini");
    EXPECT_EQ(GetCommonIniFileName(), folder.Path() + "common.ini");
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a.b/c"), QStringLiteral(".err")), QStringLiteral("/a.b/c.err"));
    EXPECT_EQ(ChangeFileExt(QStringLiteral("/a/c.exe"), QStringLiteral(".ini")), QStringLiteral("/a/c.ini"));
}

TEST(ErrorLog, LineFormatAndNoForgedLines) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    WriteErrorLog(QStringLiteral("first"));
    WriteErrorLog(QStringLiteral("evil\r\n2026.01.01 00:00:00: forged"));
    const QList<QByteArray> lines = folder.ReadFile("TAVOMON.err").split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines and the empty rest after the last LF
    const QRegularExpression re(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}: first\r$"));
    EXPECT_TRUE(re.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith(": evil{CR}{LF}2026.01.01 00:00:00: forged\r")) << lines[1].constData();
}

TEST(ErrorLog, EveryControlAndLineSeparatorIsEscaped) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    // Characters that end a line, or hide text, in one viewer or another.
    const struct {
        char16_t Char;
        const char* Shown;
    } cases[] = {{0x0000, "{U+0000}"}, {0x0009, "{U+0009}"}, {0x000B, "{U+000B}"}, {0x000C, "{U+000C}"},
                 {0x001B, "{U+001B}"}, {0x007F, "{U+007F}"}, {0x0085, "{U+0085}"}, {0x009B, "{U+009B}"},
                 {0x2028, "{U+2028}"}, {0x2029, "{U+2029}"}};
    for (const auto& c : cases)
        WriteErrorLog(QStringLiteral("a") + QChar(c.Char) + QStringLiteral("b"));
    WriteLogLine(0, QStringLiteral("server") + QChar(0x2028) + QStringLiteral("line"));
    const QString log = QString::fromUtf8(folder.ReadFile("TAVOMON.err"));
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(lines[static_cast<qsizetype>(i)].endsWith(QStringLiteral(": a") +
                                                              QLatin1String(cases[i].Shown) + u'b'))
            << lines[static_cast<qsizetype>(i)].toStdString();
        EXPECT_FALSE(log.contains(QChar(cases[i].Char)));
    }
    EXPECT_TRUE(folder.ReadFile("TAVOMON.log").endsWith(" : server{U+2028}line\r\n"));
    // Plain text, also beyond Latin-1, is written as it is.
    EXPECT_EQ(EscapeLogText(QStringLiteral(u"Požár – ok")), QStringLiteral(u"Požár – ok"));
}

TEST(ErrorLog, ManyThreadsNeverInterleave) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    const QString payload(500, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                WriteErrorLog(QStringLiteral("T%1 ").arg(t) + payload);
        });
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = folder.ReadFile("TAVOMON.err").split('\n');
    ASSERT_EQ(lines.size(), 8 * 25 + 1);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(lines[i].endsWith(payload.toLatin1() + '\r'));
}

// A line the log cannot take is never swallowed: it goes to standard error with the log's name
// and the reason, and the next line that the log can take is written there as always. Cases: a
// folder where the log should be (every open fails), another writer holding the log longer than
// the retries last, and a full disk.
TEST(ErrorLog, ALineTheLogCannotTakeGoesToStandardError) {
    struct TCase {
        const char* Name;
        const char* Reason;
        // Makes the log refuse the next line; what it returns undoes that.
        std::function<std::function<void()>(TTestProgramFolder& Folder)> Refuse;
    };
    const TCase cases[] = {
        {"a folder in its place", "Is a directory",
         [](TTestProgramFolder& Folder) -> std::function<void()> {
             EXPECT_TRUE(QDir().mkpath(Folder.File("TAVOMON.err")));
             return [&Folder] { QDir(Folder.File("TAVOMON.err")).removeRecursively(); };
         }},
        {"held by another writer", "another program holds it",
         [](TTestProgramFolder& Folder) -> std::function<void()> {
             const int holder = ::open(QFile::encodeName(Folder.File("TAVOMON.err")).constData(),
                                       O_WRONLY | O_APPEND | O_CREAT, 0644);
             EXPECT_GE(holder, 0);
             EXPECT_EQ(::flock(holder, LOCK_EX), 0);
             return [holder] {
                 ::flock(holder, LOCK_UN);
                 ::close(holder);
             };
         }},
        {"a full disk", "File too large",
         [](TTestProgramFolder& Folder) -> std::function<void()> {
             // The log is larger than what the disk takes now.
             Folder.WriteFile("TAVOMON.err", QByteArray(2000, 'x') + "\r\n");
             auto full = std::make_shared<TFileSizeLimit>(1000);
             EXPECT_TRUE(full->Active());
             return [full] { full->Release(); };
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProgramFolder folder(QStringLiteral("TAVOMON"));
        const std::function<void()> undo = c.Refuse(folder);
        testing::internal::CaptureStderr();
        WriteErrorLog(QStringLiteral("lost\nline"));
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        undo();
        const QRegularExpression said(
            QRegularExpression::escape(folder.File("TAVOMON.err") + " cannot take this line (" + c.Reason +
                                       "): ") +
            QStringLiteral("\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2}: lost\\{LF\\}line\n$"));
        EXPECT_TRUE(said.match(errors).hasMatch()) << errors.toStdString();
        WriteErrorLog(QStringLiteral("after"));
        const QByteArray log = folder.ReadFile("TAVOMON.err");
        EXPECT_FALSE(log.contains("lost"));
        EXPECT_TRUE(log.endsWith(": after\r\n")) << log.right(100).constData();
    }
}

TEST(LogLevel, WrittenBackAtStart) {
    TTestProgramFolder folder(QStringLiteral("TAVOSRV"));
    InitLogLevel();
    EXPECT_EQ(LogLevel(), 0);
    EXPECT_TRUE(folder.ReadFile("TAVOSRV.ini").contains("[LOGGING]\r\nLOGLEVEL=0"));
    folder.WriteFile("TAVOSRV.ini", "[LOGGING]\r\nLOGLEVEL=3\r\n");
    InitLogLevel();
    EXPECT_EQ(LogLevel(), 3);
}

// A full disk never stops a start: the level is read and used, and a key that must be written
// back but cannot be is said once in the error log, however often it is tried. A key the file
// holds as it is is not written at all. A place where the program may not create its files is
// still refused.
TEST(LogLevel, AFullDiskNeverStopsTheStartAndIsSaidOnce) {
    TTestProgramFolder folder(QStringLiteral("TAVOSRV"));
    // Larger than what the disk takes, so that writing it whole fails; the error log is small.
    const QByteArray other = "[OTHER]\r\n" + QByteArray(3000, 'k') + "=1\r\n";
    folder.WriteFile("TAVOSRV.ini", other + "[LOGGING]\r\nLOGLEVEL=4\r\n");
    {
        TFileSizeLimit full(2048);
        ASSERT_TRUE(full.Active());
        QString error;
        EXPECT_TRUE(InitLogLevel(&error));
        EXPECT_EQ(error, QString());
        EXPECT_EQ(LogLevel(), 4);
        EXPECT_FALSE(folder.ReadFile("TAVOSRV.err").contains("TAVOSRV.ini"))
            << "nothing to save, nothing said";
    }
    folder.WriteFile("TAVOSRV.ini", other);
    {
        TFileSizeLimit full(2048);
        ASSERT_TRUE(full.Active());
        QString error;
        for (int start = 0; start < 2; ++start) {
            error.clear();
            EXPECT_TRUE(InitLogLevel(&error));
            EXPECT_EQ(error, QString());
            EXPECT_EQ(LogLevel(), 0);
        }
    }
    EXPECT_EQ(folder.ReadFile("TAVOSRV.ini"), other);
    const QByteArray log = folder.ReadFile("TAVOSRV.err");
    EXPECT_EQ(log.count("Settings not saved to " + folder.File("TAVOSRV.ini").toUtf8()), 1)
        << log.constData();
    EXPECT_TRUE(log.contains("File too large")) << log.constData();
    // Written once there is room (and a later failure would be said again).
    EXPECT_TRUE(InitLogLevel());
    EXPECT_TRUE(folder.ReadFile("TAVOSRV.ini").endsWith("[LOGGING]\r\nLOGLEVEL=0\r\n"));

    QFile::remove(folder.File("TAVOSRV.ini"));
    ASSERT_TRUE(QDir().mkpath(folder.File("TAVOSRV.ini")));
    QString error;
    EXPECT_FALSE(InitLogLevel(&error));
    EXPECT_TRUE(error.startsWith(folder.File("TAVOSRV.ini") + " cannot be written: it is not a file"))
        << error.toStdString();
    QDir(folder.File("TAVOSRV.ini")).removeRecursively();
}

TEST(IsValidIPAddress, FourPartsUpTo254) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"192.168.1.20", true},
        {"10.0.0.254", true},
        {"10.0.0.255", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"-1.2.3.4", false},
        {"$10.1.1.1", true},
        {" 1.2.3.4", true},
        {"", false},
        {"a.b.c.d", false},
        // A part that passes the loose integer check but does not convert is not an address.
        {"1-2.1.1.1", false},
        {"1 .1.1.1", false},
        {"1.1.1.4 ", false},
    };
    for (const Case& c : cases) {
        bool valid = !c.expected;
        EXPECT_NO_THROW(valid = IsValidIPAddress(QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(valid, c.expected) << c.text;
    }
}

TEST(HexTextToInt, ConvertsOrRaises) {
    EXPECT_EQ(HexTextToInt(QStringLiteral("1F")), 31);
    EXPECT_EQ(HexTextToInt(QStringLiteral("$1F")), 31);
    EXPECT_EQ(HexTextToInt(QStringLiteral("0010")), 16);
    EXPECT_EQ(HexTextToInt(QStringLiteral("FFFFFFFF")), -1);
    EXPECT_EQ(HexTextToInt(QStringLiteral("-$10")), -16);
    for (const char* bad : {"G1", "", "$", "1$2"})
        EXPECT_THROW(HexTextToInt(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(ServerLog, LevelFilterFormatAndFailureReport) {
    TTestProgramFolder folder(QStringLiteral("TAVOSRV"));
    folder.WriteFile("TAVOSRV.ini", "[LOGGING]\r\nLOGLEVEL=2\r\n");
    InitLogLevel();
    WriteLogLine(2, QStringLiteral("bind failed on 1001"));
    WriteLogLine(1, QStringLiteral("too low"));
    const QByteArray log = folder.ReadFile("TAVOSRV.log");
    const QRegularExpression re(
        QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2} : bind failed on 1001\r\n$"));
    EXPECT_TRUE(re.match(QString::fromUtf8(log)).hasMatch()) << log.constData();

    // A log that cannot be opened (a folder is in its place): the message goes to the error log.
    QFile::remove(folder.File("TAVOSRV.log"));
    ASSERT_TRUE(QDir().mkpath(folder.File("TAVOSRV.log")));
    WriteLogLine(3, QStringLiteral("lost"));
    EXPECT_TRUE(folder.ReadFile("TAVOSRV.err")
                    .contains(": Can't append string(lost) into file (" +
                              folder.File("TAVOSRV.log").toUtf8() + ")\r\n"));
    folder.WriteFile("TAVOSRV.ini", "[LOGGING]\r\nLOGLEVEL=0\r\n");
    InitLogLevel();
}

TEST(MessagePumping, PumpOneMessageTellsWhetherItHandledSomething) {
    int drained = 0;
    while (PumpOneMessage() && drained < 1000)
        ++drained;
    EXPECT_LT(drained, 1000); // the queue ran empty
    EXPECT_FALSE(PumpOneMessage());
    QObject receiver;
    bool ran = false;
    QMetaObject::invokeMethod(
        &receiver, [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_TRUE(ran);
    // Another thread has no windows: nothing is handled there.
    bool onWorker = true;
    std::thread([&] { onWorker = PumpOneMessage(); }).join();
    EXPECT_FALSE(onWorker);
}
