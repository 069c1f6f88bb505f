// A read and a command through a Modbus peer nobody here wrote: pymodbus as a TCP server with RTU
// framing (function 03 and 06, unit 1), started by the test on loopback.

#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBCommands.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBRWClass.h"
#include "TMBTypeClass.h"
#include "TestProcess.h"
#include "TestProgramFolder.h"
#include "TransportTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>

namespace {

// Interpreter for the peer script; the test skips itself when this file does not exist, so
// machines without Python still pass.
const char* Python = "/usr/bin/python3";

// Start launches the peer, then WaitForLine and Errors read what that same process prints, so each
// call works on the one TTestProcess held here.
class ModbusPeer {
public:
    // Starts the peer with the given holding registers; the port it listens on, or empty.
    QString Start(const QString& Registers) {
        return FProcess.StartListening(QString::fromLatin1(Python),
                                       {QStringLiteral(MODBUS_PEER_SCRIPT), QStringLiteral("--registers"),
                                        Registers, QStringLiteral("--lifetime"), QStringLiteral("60")});
    }

    // A null Rest means no such line arrived within TimeoutMs; a line found with nothing after the
    // prefix gives an empty, non-null Rest and still counts as found.
    bool WaitForLine(const QString& Prefix, QString& Rest, int TimeoutMs) {
        Rest = FProcess.Line(Prefix, TimeoutMs);
        return !Rest.isNull();
    }

    QString Errors() { return FProcess.Errors(); }

private:
    TTestProcess FProcess;
};

// Reads the text of an entity's VALUE parameter, which holds what the last read pass put there.
QString value(TDeviceClass& Device, const char* List, int Index) {
    return Device.Entities()
        ->Find(QString::fromLatin1(List))
        ->GetItem(Index)
        ->GetParam(QStringLiteral("VALUE"))
        ->GetValue();
}

} // namespace

TEST(ModbusPeer, ReadsRegistersAndWritesACommandIntoARegister) {
    if (!QFileInfo::exists(QString::fromLatin1(Python)))
        GTEST_SKIP() << "no " << Python;
    TTestProgramFolder folder;
    ModbusPeer peer;
    // Holding registers 0, 1 and 2, in this order; the checks on REGS below expect exactly these
    // three.
    const QString port = peer.Start(QStringLiteral("0x1234,0x0001,0xBEEF"));
    ASSERT_FALSE(port.isEmpty()) << qPrintable(peer.Errors());

    TDeviceClass device(QStringLiteral("{MODBUS}"),
                        LoadDeviceDescriptionFile(TransportData(QStringLiteral("peer_rtu.xml"))));
    // No dispatcher: the reads below run straight on this thread.
    auto transport = CreatePanelTransport(device.DataExchange()->ExType(), QStringLiteral("127.0.0.1"), port,
                                          FastProfile(), nullptr);
    ASSERT_NE(transport, nullptr);
    device.SetExTransp(transport);
    ASSERT_TRUE(WaitUntil([&] { return transport->InternalConnectionState() == csConnected; }));

    ASSERT_TRUE(device.ReadDeviceClassEntities()) << qPrintable(peer.Errors());
    EXPECT_EQ(value(device, "REGS", 0), "1234");
    EXPECT_EQ(value(device, "REGS", 1), "0001");
    EXPECT_EQ(value(device, "REGS", 2), "BEEF");
    // SETPOINT is a register the list above does not set, so the peer answers it with zero.
    EXPECT_EQ(value(device, "SETPOINT", 0), "0000");

    ASSERT_EQ(device.Commands()->DoCommand(QStringLiteral("SET_ABCD")), TWriteResult::Sent);
    QString written;
    ASSERT_TRUE(peer.WaitForLine(QStringLiteral("write "), written, 20000)) << qPrintable(peer.Errors());
    // 43981 is 0xABCD in decimal.
    EXPECT_EQ(written, "5 43981"); // register 5 := 0xABCD

    // A second pass reads the register the command wrote.
    ASSERT_TRUE(device.ReadDeviceClassEntities());
    EXPECT_EQ(value(device, "SETPOINT", 0), "ABCD");
    // The transport's thread is stopped before the device goes out of scope.
    transport->Terminate();
    transport->WaitFor();
}
