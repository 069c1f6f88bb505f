#include "TestProgramFolder.h"
#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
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

TEST(ErrorLog, UnwritableLogDropsTheEntrySilently) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    // A folder where the log file should be: every open fails, the entry is dropped.
    ASSERT_TRUE(QDir().mkpath(folder.Path() + "TAVOMON.err"));
    WriteErrorLog(QStringLiteral("lost"));
    QDir(folder.Path() + "TAVOMON.err").removeRecursively();
    WriteErrorLog(QStringLiteral("kept"));
    EXPECT_TRUE(folder.ReadFile("TAVOMON.err").endsWith(": kept\r\n"));
}

TEST(ErrorLog, LogHeldByAnotherWriterDropsTheEntryAndTheNextIsWritten) {
    TTestProgramFolder folder(QStringLiteral("TAVOMON"));
    WriteErrorLog(QStringLiteral("before"));
    // Another writer holds the log exclusively for longer than the retries last.
    const int holder = ::open(QFile::encodeName(folder.File("TAVOMON.err")).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    WriteErrorLog(QStringLiteral("lost"));
    ::flock(holder, LOCK_UN);
    ::close(holder);
    WriteErrorLog(QStringLiteral("after"));
    const QByteArray log = folder.ReadFile("TAVOMON.err");
    EXPECT_FALSE(log.contains("lost"));
    EXPECT_EQ(log.count('\n'), 2);
    EXPECT_TRUE(log.endsWith(": after\r\n"));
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
