// The panel simulator as a program and its file formats.

#include "ModbusCrc.h"
#include "TMBRTUIPRWClass.h"
#include "TPanelSimulator.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client connection of the test's own, to send the simulator whatever it likes.
class TRawClient {
public:
    // Blocking TCP connection to loopback. When connect fails the socket is closed at once, so
    // Connected() is false and Send and ReadUntilClosed return false without touching a
    // descriptor. SOCK_CLOEXEC keeps the socket out of the processes the tests start with
    // QProcess.
    explicit TRawClient(quint16 Port) {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            Close();
    }
    ~TRawClient() { Close(); }
    // Copies are refused: two objects would close the same descriptor.
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Connected() const { return FSocket >= 0; }
    // False once the simulator has closed the connection (or nothing could be sent for 5 s).
    bool Send(const QByteArray& Bytes) {
        // Bytes accepted so far; send may take only part of the rest, so the loop carries on from
        // here.
        qsizetype sent = 0;
        while (FSocket >= 0 && sent < Bytes.size()) {
            pollfd p{FSocket, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0 || (p.revents & (POLLERR | POLLHUP)))
                return false;
            // MSG_NOSIGNAL turns a send on a connection the simulator closed into an error instead
            // of a SIGPIPE that would end the test program; MSG_DONTWAIT keeps the call from
            // blocking beyond the poll above.
            const ssize_t n = ::send(FSocket, Bytes.constData() + sent,
                                     static_cast<size_t>(Bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            // Socket full for now or call interrupted: back to poll rather than giving up.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        // Every byte went out, unless the socket was closed beforehand.
        return FSocket >= 0;
    }
    // What arrives until the simulator closes the connection: true when it did within TimeoutMs.
    bool ReadUntilClosed(QByteArray& Into, int TimeoutMs = 5000) {
        while (FSocket >= 0) {
            pollfd p{FSocket, POLLIN, 0};
            // Nothing within TimeoutMs: the simulator kept the connection open, which is the
            // failure this returns.
            if (::poll(&p, 1, TimeoutMs) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(FSocket, buffer, sizeof(buffer), 0);
            // recv gives 0 when the simulator closes in order and a negative value on a reset;
            // both end the wait as a close.
            if (n <= 0)
                return true; // closed (or reset) by the simulator
            Into.append(buffer, n);
        }
        // Reached only when the socket was already closed on entry, for example after a failed
        // connect.
        return false;
    }
    void Close() {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

private:
    int FSocket = -1;
};

// EXPECT rather than ASSERT because the helper returns a value; on a bad file the test goes on
// with a default exchange and fails later.
TPanelSimExchange exchangeOf(const char* File) {
    TPanelSimExchange ex;
    QString error;
    EXPECT_TRUE(TPanelSimExchange::FromDescriptionFile(TransportData(QString::fromLatin1(File)), ex, &error))
        << qPrintable(error);
    return ex;
}

// Right = false flips bits of the last CRC byte (XOR 0x5A), so the frame keeps its length and only
// the check fails.
QByteArray withCrc(QByteArray Frame, bool Right = true) {
    AppendModbusCrc(Frame);
    if (!Right)
        Frame[Frame.size() - 1] = static_cast<char>(Frame[Frame.size() - 1] ^ 0x5A);
    return Frame;
}

// Reads lines of the process until one starts with Prefix; the rest of that line.
QString waitForLine(QProcess& Process, const QString& Prefix, int TimeoutMs = 10000) {
    return WaitForProcessLine(Process, Prefix, TimeoutMs);
}

} // namespace

TEST(PanelSimProgram, ServesTheMemoryFilePrintsWritesAndEndsOnSigterm) {
    QProcess sim;
    sim.start(QStringLiteral(PANEL_SIM_PROGRAM),
              {QStringLiteral("--description"), TransportData(QStringLiteral("panel_rtu.xml")),
               QStringLiteral("--memory"), TransportData(QStringLiteral("panel_memory.txt")),
               QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(sim.waitForStarted(10000));
    // With port 0 the simulator picks a free port and prints it after "listening on ".
    const QString port = waitForLine(sim, QStringLiteral("listening on "));
    ASSERT_FALSE(port.isEmpty()) << qPrintable(QString::fromUtf8(sim.readAllStandardError()));

    // The RTU transport without a device model: requests go out as given, with the CRC the
    // transport adds.
    auto t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), port, FastProfile(), nullptr);
    t->Start();
    ASSERT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csConnected; }));
    QByteArray read = Hex("01 03 01 00 00 04");
    ASSERT_TRUE(t->ReadData(read, 0));
    // The answer replaces the request: unit, function, byte count 04, then the four bytes at $100
    // from the memory file; left(7) drops the CRC.
    EXPECT_EQ(HexText(read.left(7)), "01 03 04 00 01 01 02");

    QByteArray command = Hex("01 10 05 00 00 01");
    ASSERT_EQ(t->WriteData(command), TWriteResult::Sent);
    // The simulator prints a write as it arrived, CRC included, so the expected line is the framed
    // command.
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
    // Four bytes at $100; everything else in memory is zero.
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
        // mid(3, 4) takes the four data bytes after unit, function and byte count, leaving the CRC
        // out; an empty string marks a failed read.
        return t->ReadData(request, 0) ? HexText(request.mid(3, 4)) : QString();
    };
    EXPECT_EQ(read(), "00 01 01 02");

    // A memory line on standard input writes those bytes; a bad line changes nothing.
    sim.write("$101: 07 08\n");
    EXPECT_EQ(waitForLine(sim, QStringLiteral("memory ")), QStringLiteral("set"));
    EXPECT_EQ(read(), "00 07 08 02");
    // No colon after the address: the line is refused with a message containing "is not".
    sim.write("$101 09\n");
    // Polls in short steps so the error text can arrive; each poll reads standard error anew.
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
    // The panel still answers after its command input ends.
    EXPECT_EQ(read(), "00 00 05 00");
    t->Terminate();
    t->WaitFor();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
}

// "fault MODE" on the command input switches the fault mode while the panel serves: it falls
// silent and comes back; a mode it does not know is refused and changes nothing.
TEST(PanelSimProgram, FaultModeChangesWhileRunningByCommands) {
    QProcess sim;
    sim.start(QStringLiteral(PANEL_SIM_PROGRAM),
              {QStringLiteral("--description"), TransportData(QStringLiteral("panel_rtu.xml")),
               QStringLiteral("--memory"), TransportData(QStringLiteral("panel_memory.txt"))});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString port = waitForLine(sim, QStringLiteral("listening on "));
    ASSERT_FALSE(port.isEmpty()) << qPrintable(QString::fromUtf8(sim.readAllStandardError()));
    auto t = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"), port, FastProfile(), nullptr);
    t->Start();
    ASSERT_TRUE(WaitUntil([&] { return t->InternalConnectionState() == csConnected; }));
    auto read = [&] {
        QByteArray request = Hex("01 03 01 00 00 04");
        return t->ReadData(request, 0);
    };
    EXPECT_TRUE(read());

    sim.write("fault silence\n");
    EXPECT_EQ(waitForLine(sim, QStringLiteral("fault ")), QStringLiteral("silence"));
    // Silence: no answer arrives, so the read fails.
    EXPECT_FALSE(read());
    sim.write("fault loud\n");
    ASSERT_TRUE(WaitUntil([&] {
        sim.waitForReadyRead(5);
        return sim.readAllStandardError().contains("unknown fault mode \"loud\"");
    }));
    // The refused mode left silence in force, so this read fails too.
    EXPECT_FALSE(read());
    sim.write("fault wrong-first-byte\n");
    EXPECT_EQ(waitForLine(sim, QStringLiteral("fault ")), QStringLiteral("wrong-first-byte"));
    // An answer arrives, but its first byte is not the unit and the RTU transport refuses it.
    EXPECT_FALSE(read());
    sim.write("fault none\n");
    EXPECT_EQ(waitForLine(sim, QStringLiteral("fault ")), QStringLiteral("none"));
    EXPECT_TRUE(read());

    t->Terminate();
    t->WaitFor();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(PanelSimProgram, RefusesBadArguments) {
    TTestProgramFolder folder;
    // Each case must end the program with a non-zero exit code and a message: no arguments, an
    // exchange type it does not serve, a file that does not exist, an unknown fault, a memory line
    // without a colon, a port above 65535.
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
        // The program must end by itself, so none of these cases may get as far as listening.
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
    // Comment and blank lines are skipped; "$" marks a hexadecimal address, without it the address
    // is decimal (32 here), and lower-case digits are read too.
    ASSERT_TRUE(sim.LoadMemoryText(QStringLiteral("# comment\n$10: 0a FF\n32: 01 02 03\n\n"), &error));
    // A byte no line set reads as 00.
    EXPECT_EQ(HexText(sim.Memory(0x10, 3)), "0A FF 00");
    EXPECT_EQ(HexText(sim.Memory(32, 3)), "01 02 03");
    // A negative address gives zeros instead of failing.
    EXPECT_EQ(HexText(sim.Memory(-1, 2)), "00 00");
    // Single digits are refused: each byte is two digits.
    EXPECT_FALSE(sim.LoadMemoryText(QStringLiteral("$10: 1 2"), &error)); // pairs of two digits
    EXPECT_FALSE(sim.LoadMemoryText(QStringLiteral("x: 01"), &error));
    // The error names the line that failed.
    EXPECT_NE(error.indexOf(QStringLiteral("line 1")), -1);

    for (const char* name :
         {"none", "wrong-first-byte", "bad-crc", "short", "short-data", "silence", "slow", "refuse"}) {
        TPanelSimFault fault;
        ASSERT_TRUE(ParsePanelSimFault(QString::fromLatin1(name), fault)) << name;
        EXPECT_EQ(PanelSimFaultName(fault), QString::fromLatin1(name));
    }
}

TEST(PanelSim, RequestsWithABadCrcAreIgnoredNeitherAnsweredNorStored) {
    TPanelSimulator sim(exchangeOf("panel_rtu.xml"));
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0x100, Hex("11 22"));
    {
        TRawClient write(sim.Port());
        ASSERT_TRUE(write.Send(withCrc(Hex("01 10 01 00 00 02 AA BB"), false)));
    }
    TRawClient read(sim.Port());
    ASSERT_TRUE(read.Send(withCrc(Hex("01 03 01 00 00 02"), false)));
    QByteArray answer;
    // No answer: the simulator closes the connection without a byte.
    EXPECT_TRUE(read.ReadUntilClosed(answer));
    EXPECT_TRUE(answer.isEmpty());
    // Both requests land among the ignored ones; neither counts as a write or a read.
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Ignored().size() == 2; }, 5000));
    for (const TPanelSimRequest& r : sim.Ignored())
        EXPECT_EQ(r.Reason, QStringLiteral("bad CRC"));
    EXPECT_TRUE(sim.Writes().isEmpty());
    EXPECT_EQ(sim.ReadCount(), 0);
    EXPECT_EQ(HexText(sim.Memory(0x100, 2)), "11 22");

    // With the right CRC the same write is stored.
    {
        TRawClient write(sim.Port());
        ASSERT_TRUE(write.Send(withCrc(Hex("01 10 01 00 00 02 AA BB"))));
    }
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Writes().size() == 1; }, 5000));
    EXPECT_EQ(HexText(sim.Memory(0x100, 2)), "AA BB");
}

TEST(PanelSim, AClientCannotMakeItHoldUnboundedMemoryOrThreads) {
    TPanelSimulator sim(exchangeOf("panel_rtu.xml"));
    // At most two connections served at the same time.
    sim.SetConnectionLimit(2);
    ASSERT_TRUE(sim.Start());
    // A client streaming garbage: its connection ends once it is longer than any request.
    {
        TRawClient garbage(sim.Port());
        const QByteArray chunk(4096, 'x');
        // Up to four times the longest request, or until Send fails because the simulator closed
        // the connection.
        for (int sent = 0; sent < 4 * TPanelSimulator::MaxRequestBytes && garbage.Send(chunk);
             sent += chunk.size()) {
        }
        QByteArray answer;
        EXPECT_TRUE(garbage.ReadUntilClosed(answer));
        ASSERT_TRUE(sim.WaitFor([&] { return sim.Ignored().size() == 1; }, 5000));
        EXPECT_TRUE(sim.Ignored().value(0).Reason.startsWith(QStringLiteral("request longer than")));
    }
    // Two connections that send nothing are held; a third is closed at once.
    TRawClient first(sim.Port()), second(sim.Port());
    ASSERT_TRUE(sim.WaitFor([&] { return sim.ConnectionCount() == 3; }, 5000));
    TRawClient third(sim.Port());
    QByteArray nothing;
    // The third connection is closed without a byte and counted as rejected.
    EXPECT_TRUE(third.ReadUntilClosed(nothing));
    EXPECT_EQ(sim.RejectedConnections(), 1);
    first.Close();
    second.Close();
    // Served again once they have gone.
    TPanelSimulator* simulator = &sim;
    // A fresh connection per try: once the simulator has noticed the two closes, a read of one
    // register at $0 gets an answer.
    ASSERT_TRUE(WaitUntil([&] {
        TRawClient again(simulator->Port());
        QByteArray answer;
        return again.Send(withCrc(Hex("01 03 00 00 00 01"))) && again.ReadUntilClosed(answer) &&
               !answer.isEmpty();
    }));
}

TEST(PanelSim, MemoryIsBoundedAndNumbersWiderThan32BitsAreRefused) {
    struct Case {
        const char* File;
        const char* Error;
    } files[] = {
        {"memory_far_address.txt", "memory line 3: 1 bytes at $7FFFFFFF lie beyond the simulated memory"},
        {"memory_past_end.txt", "memory line 2: 2 bytes at $FFFFFF lie beyond the simulated memory"},
        {"memory_wide_number.txt", "memory line 2 is not \"ADDRESS: HEX BYTES\""},
    };
    // This description uses eight-digit address and count fields, as the requests below show: 52,
    // a four-byte address, a four-byte count.
    TPanelSimulator sim(exchangeOf("panel_wide_fields.xml"));
    for (const Case& c : files) {
        QString error;
        EXPECT_FALSE(sim.LoadMemoryFile(TransportData(QString::fromLatin1(c.File)), &error)) << c.File;
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.Error))) << qPrintable(error);
    }
    EXPECT_EQ(HexText(sim.Memory(0, 1)), "00") << "nothing of a refused line is stored";

    // Reads and writes beyond the memory, over 32-bit fields, are ignored with the reason.
    ASSERT_TRUE(sim.Start());
    sim.SetMemory(0x10, Hex("5A"));
    const QByteArray requests[] = {
        Hex("52 7F FF FF FF 00 00 00 10"), // read far beyond
        Hex("52 00 00 00 00 00 01 00 01"), // read of more bytes than one read may ask
    };
    for (const QByteArray& request : requests) {
        TRawClient c(sim.Port());
        ASSERT_TRUE(c.Send(request));
        QByteArray answer;
        EXPECT_TRUE(c.ReadUntilClosed(answer));
        EXPECT_TRUE(answer.isEmpty()) << qPrintable(HexText(request));
    }
    {
        TRawClient c(sim.Port());
        // Write 57 of one byte (AB) at $7FFFFFFF: refused as well, and nothing is written.
        ASSERT_TRUE(c.Send(Hex("57 7F FF FF FF 00 00 00 01 AB")));
    }
    // Two reads and one write, all three ignored as lying beyond the memory.
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Ignored().size() == 3; }, 5000));
    for (const TPanelSimRequest& r : sim.Ignored())
        EXPECT_TRUE(r.Reason.contains(QStringLiteral("beyond the memory"))) << qPrintable(r.Reason);
    EXPECT_TRUE(sim.Writes().isEmpty());

    // The wrong-first-byte fault with an answer of no bytes: nothing to spoil, nothing breaks.
    sim.SetFault(TPanelSimFault::WrongFirstByte);
    {
        TRawClient c(sim.Port());
        // A read of zero bytes at $10: there is no first byte to spoil, and ReadCount shows it was
        // served.
        ASSERT_TRUE(c.Send(Hex("52 00 00 00 10 00 00 00 00")));
        ASSERT_TRUE(sim.WaitFor([&] { return sim.ReadCount() == 1; }, 5000));
    }
    sim.SetFault(TPanelSimFault::None);
    TRawClient c(sim.Port());
    ASSERT_TRUE(c.Send(Hex("52 00 00 00 10 00 00 00 01")));
    QByteArray answer;
    EXPECT_TRUE(c.ReadUntilClosed(answer));
    // After the fault, a one-byte read at $10 gives exactly the byte set there.
    EXPECT_EQ(HexText(answer), "5A");
}

TEST(PanelSim, DescriptionErrorsNameTheElementAndRefuseWidthsBeyond32Bits) {
    struct Case {
        const char* File;
        const char* Error;
    } cases[] = {
        {"panel_no_write.xml", "EXCHANGE has no WRITE element"},
        {"panel_wide_addrlen.xml", "EXCHANGE READ ADDRLEN must be a fixed number of digits from 1 to 8"},
    };
    for (const Case& c : cases) {
        TPanelSimExchange ex;
        QString error;
        EXPECT_FALSE(
            TPanelSimExchange::FromDescriptionFile(TransportData(QString::fromLatin1(c.File)), ex, &error));
        // The message must match in full, naming the element and attribute.
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
    }
}

TEST(PanelSimProgram, PrintsIgnoredRequestsAndEndsOnSigtermWhateverClientsSend) {
    QProcess sim;
    sim.start(QStringLiteral(PANEL_SIM_PROGRAM),
              {QStringLiteral("--description"), TransportData(QStringLiteral("panel_rtu.xml"))});
    ASSERT_TRUE(sim.waitForStarted(10000));
    const QString port = waitForLine(sim, QStringLiteral("listening on "));
    ASSERT_FALSE(port.isEmpty());
    // A write whose CRC fails; the program prints it as "ignored HEX: bad CRC".
    const QByteArray spoilt = withCrc(Hex("01 10 01 00 00 01 AA"), false);
    {
        TRawClient write(static_cast<quint16>(port.toUInt()));
        ASSERT_TRUE(write.Send(spoilt));
    }
    EXPECT_EQ(waitForLine(sim, QStringLiteral("ignored ")), HexText(spoilt) + QStringLiteral(": bad CRC"));

    // One client holds a connection open, another streams garbage while the signal comes.
    TRawClient idle(static_cast<quint16>(port.toUInt()));
    // Atomic because the garbage thread reads it while this thread clears it.
    std::atomic<bool> streaming{true};
    std::thread garbage([&] {
        TRawClient c(static_cast<quint16>(port.toUInt()));
        const QByteArray chunk(4096, 'y');
        while (streaming && c.Send(chunk)) {
        }
    });
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    // streaming is cleared only after the wait, so garbage is still being sent when the signal
    // arrives; once the process has ended, Send fails and the thread stops.
    const bool ended = sim.waitForFinished(10000);
    streaming = false;
    // Joined before the ASSERT: a failed ASSERT returns, and a std::thread still joinable at
    // destruction calls std::terminate.
    garbage.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}
