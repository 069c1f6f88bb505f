// The panel simulator as a program and its file formats.

#include "ModbusCrc.h"
#include "TMBRTUIPRWClass.h"
#include "TPanelSimulator.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Reads lines of the process until one starts with Prefix; the rest of that line.
QString waitForLine(QProcess& Process, const QString& Prefix, int TimeoutMs = 10000) {
    QString found;
    WaitUntil(
        [&] {
            while (Process.canReadLine()) {
                const QString line = QString::fromUtf8(Process.readLine()).trimmed();
                if (line.startsWith(Prefix)) {
                    found = line.mid(Prefix.size());
                    return true;
                }
            }
            Process.waitForReadyRead(5);
            return Process.state() == QProcess::NotRunning && !Process.canReadLine();
        },
        TimeoutMs);
    return found;
}

} // namespace

TEST(PanelSimProgram, ServesTheMemoryFilePrintsWritesAndEndsOnSigterm) {
    QProcess sim;
    sim.start(QStringLiteral(PANEL_SIM_PROGRAM),
              {QStringLiteral("--description"), TransportData(QStringLiteral("panel_rtu.xml")),
               QStringLiteral("--memory"), TransportData(QStringLiteral("panel_memory.txt")),
               QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString port = waitForLine(sim, QStringLiteral("listening on "));
    ASSERT_FALSE(port.isEmpty()) << qPrintable(QString::fromUtf8(sim.readAllStandardError()));

    auto t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), port, FastProfile(), nullptr);
    t->Start();
    ASSERT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csConnected; }));
    QByteArray read = Hex("01 03 01 00 00 04");
    ASSERT_TRUE(t->ReadData(read, 0));
    EXPECT_EQ(HexText(read.left(7)), "01 03 04 00 01 01 02");

    QByteArray command = Hex("01 10 05 00 00 01");
    ASSERT_TRUE(t->WriteData(command));
    QByteArray framed = Hex("01 10 05 00 00 01");
    AppendModbusCrc(framed);
    EXPECT_EQ(waitForLine(sim, QStringLiteral("write ")), HexText(framed));

    t->Terminate();
    t->WaitFor();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(PanelSimProgram, MemoryChangesWhileRunningByCommandsAndSighup) {
    TTestProgramFolder folder;
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("memory.txt"), "$100: 00 01 01 02\n"));
    QProcess sim;
    sim.start(QStringLiteral(PANEL_SIM_PROGRAM),
              {QStringLiteral("--description"), TransportData(QStringLiteral("panel_rtu.xml")),
               QStringLiteral("--memory"), folder.File(QStringLiteral("memory.txt"))});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString port = waitForLine(sim, QStringLiteral("listening on "));
    ASSERT_FALSE(port.isEmpty()) << qPrintable(QString::fromUtf8(sim.readAllStandardError()));
    auto t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), port, FastProfile(), nullptr);
    t->Start();
    ASSERT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csConnected; }));
    auto read = [&] {
        QByteArray request = Hex("01 03 01 00 00 04");
        return t->ReadData(request, 0) ? HexText(request.mid(3, 4)) : QString();
    };
    EXPECT_EQ(read(), "00 01 01 02");

    // A memory line on standard input writes those bytes; a bad line changes nothing.
    sim.write("$101: 07 08\n");
    EXPECT_EQ(waitForLine(sim, QStringLiteral("memory ")), QStringLiteral("set"));
    EXPECT_EQ(read(), "00 07 08 02");
    sim.write("$101 09\n");
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(5);
        return sim.readAllStandardError().contains("is not");
    }));
    EXPECT_EQ(read(), "00 07 08 02");

    // SIGHUP makes the memory anew from the file (the bytes set by hand are gone).
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("memory.txt"), "$102: 05\n"));
    ::kill(static_cast<pid_t>(sim.processId()), SIGHUP);
    EXPECT_EQ(waitForLine(sim, QStringLiteral("memory ")), QStringLiteral("reloaded"));
    EXPECT_EQ(read(), "00 00 05 00");
    // So does "reload"; a file that became bad leaves the memory as it was.
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("memory.txt"), "$100: 0A\nnonsense\n"));
    sim.write("reload\n");
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(5);
        return sim.readAllStandardError().contains("unchanged");
    }));
    EXPECT_EQ(read(), "00 00 05 00");

    // The end of standard input ends the commands, not the panel.
    sim.closeWriteChannel();
    EXPECT_EQ(read(), "00 00 05 00");
    t->Terminate();
    t->WaitFor();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(PanelSimProgram, RefusesBadArguments) {
    TTestProgramFolder folder;
    folder.WriteFile(QStringLiteral("bad.xml"), "<PANEL><EXCHANGE TYPE=\"SERIAL\"/></PANEL>");
    folder.WriteFile(QStringLiteral("bad-memory.txt"), "$100 01 02\n");
    const QString good = TransportData(QStringLiteral("panel_rtu.xml"));
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("--description"), folder.File(QStringLiteral("bad.xml"))},
        {QStringLiteral("--description"), folder.File(QStringLiteral("missing.xml"))},
        {QStringLiteral("--description"), good, QStringLiteral("--fault"), QStringLiteral("sometimes")},
        {QStringLiteral("--description"), good, QStringLiteral("--memory"),
         folder.File(QStringLiteral("bad-memory.txt"))},
        {QStringLiteral("--description"), good, QStringLiteral("--port"), QStringLiteral("70000")},
    };
    for (const QStringList& args : cases) {
        QProcess sim;
        sim.start(QStringLiteral(PANEL_SIM_PROGRAM), args);
        ASSERT_TRUE(sim.waitForFinished(10000)) << qPrintable(args.join(u' '));
        EXPECT_NE(sim.exitCode(), 0) << qPrintable(args.join(u' '));
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

TEST(PanelSim, MemoryFileLinesAndExchange) {
    TPanelSimExchange ex;
    QString error;
    ASSERT_TRUE(
        TPanelSimExchange::FromDescriptionFile(TransportData(QStringLiteral("panel_tavo.xml")), ex, &error))
        << qPrintable(error);
    EXPECT_FALSE(ex.Rtu);
    EXPECT_EQ(HexText(ex.ReadPrefix), "52 44");
    EXPECT_EQ(ex.ReadDataOffset, 2);
    EXPECT_EQ(ex.ReadAddrBytes, 2);

    TPanelSimulator sim(ex);
    ASSERT_TRUE(sim.LoadMemoryText(QStringLiteral("# comment\n$10: 0a FF\n32: 01 02 03\n\n"), &error));
    EXPECT_EQ(HexText(sim.Memory(0x10, 3)), "0A FF 00");
    EXPECT_EQ(HexText(sim.Memory(32, 3)), "01 02 03");
    EXPECT_EQ(HexText(sim.Memory(-1, 2)), "00 00");
    EXPECT_FALSE(sim.LoadMemoryText(QStringLiteral("$10: 1 2"), &error)); // pairs of two digits
    EXPECT_FALSE(sim.LoadMemoryText(QStringLiteral("x: 01"), &error));
    EXPECT_NE(error.indexOf(QStringLiteral("line 1")), -1);

    for (const char* name :
         {"none", "wrong-first-byte", "bad-crc", "short", "short-data", "silence", "slow", "refuse"}) {
        TPanelSimFault fault;
        ASSERT_TRUE(ParsePanelSimFault(QString::fromLatin1(name), fault)) << name;
        EXPECT_EQ(PanelSimFaultName(fault), QString::fromLatin1(name));
    }
}
