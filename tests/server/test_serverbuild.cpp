// The server's build of the device model and transports beside the workstation's: one
// description loaded under both profiles, and where they differ.

#include "ServerTestSupport.h"
#include "TByteStream.h"
#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TDeviceModelErrors.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBEnumType.h"
#include "TMBRTUIPRWClass.h"
#include "TMBRWClass.h"
#include "TMBValueType.h"
#include "TPanelSimulator.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// A component of an ENUM of two alternatives (2 and 1 bytes) and a byte after it; a list whose
// block read asks for more than an RTU answer can carry (so it fails) before a list that reads;
// two command groups.
const QByteArray Description = R"(<P>
  <EXCHANGE TYPE="RTU"><READ DATAOFFSET="3" ADDRLEN="4" COUNTLEN="4">$0103</READ>
    <WRITE ADDRLEN="4" COUNTLEN="4">$0106</WRITE></EXCHANGE>
  <TYPES>
    <TWO TYPE="VALUE" BYTESIZE="2"/><ONE TYPE="VALUE" BYTESIZE="1"/><THREE TYPE="VALUE" BYTESIZE="3"/>
    <BOTH TYPE="ENUM" BYTESIZE="2"><ENUM TYPE="TWO" NAME="WIDE"/><ENUM TYPE="ONE" NAME="NARROW"/></BOTH>
  </TYPES>
  <COMPONENTS><ITEM><E TYPE="BOTH"/><AFTER TYPE="ONE"/></ITEM><PLAIN><V TYPE="TWO"/></PLAIN>
    <TRIPLE><V TYPE="THREE"/></TRIPLE></COMPONENTS>
  <ENTITIES>
    <ITEMS BASE="0" ITEMS="1" COMPONENT="ITEM"/>
    <GONE BASE="$4000" ITEMS="99" LENGTH="3" SHIFT="3" COMPONENT="TRIPLE"/>
    <VALUES BASE="$100" ITEMS="1" COMPONENT="PLAIN"/>
  </ENTITIES>
  <COMMANDS>
    <DEVICE BASE="$0500" LENGTH="4"><RESET>1</RESET></DEVICE>
    <ZONES BASE="0600" LENGTH="2"><OFF>1</OFF></ZONES>
  </COMMANDS>
</P>)";

std::unique_ptr<TDeviceClass> model(const TDeviceModelProfile& Profile, const QByteArray& Xml = Description) {
    return std::make_unique<TDeviceClass>(QStringLiteral("{P}"), ParseDeviceDescription(Xml),
                                          MakeDeviceModelEnv(Profile));
}

TMBEntity* entity(TDeviceClass& Device, const char* List) {
    return Device.Entities()->Find(QString::fromLatin1(List))->GetItem(0);
}

struct TSeen {
    QString Parameter, Value, State;
};

} // namespace

TEST(ServerBuild, EnumBytesAreTheAlternativesOneAfterAnother) {
    for (const bool server : {false, true}) {
        auto device = model(server ? TDeviceModelProfile::Server() : TDeviceModelProfile::Workstation());
        TMBEntity* item = entity(*device, "ITEMS");
        TByteStream in(Bytes("01 02 03 04"));
        item->GetDataFromPacket(in);
        TByteStream out;
        item->SetDataInPacket(out);
        const auto* e = static_cast<TMBEnumType*>(item->GetParam(QStringLiteral("E")));
        if (server) {
            // 2 bytes for the first alternative, the next 1 for the second, the part after it next.
            EXPECT_EQ(HexText(e->FindSubItem(QStringLiteral("WIDE"))->GetData()), "01 02");
            EXPECT_EQ(HexText(e->FindSubItem(QStringLiteral("NARROW"))->GetData()), "03");
            EXPECT_EQ(HexText(item->GetParam(QStringLiteral("AFTER"))->GetData()), "04");
            EXPECT_EQ(HexText(out.Data()), "01 02 03 04");
        } else {
            // Every alternative reads the same BYTESIZE bytes; nothing of the ENUM is written.
            EXPECT_EQ(HexText(e->FindSubItem(QStringLiteral("WIDE"))->GetData()), "01 02");
            EXPECT_EQ(HexText(e->FindSubItem(QStringLiteral("NARROW"))->GetData()), "01");
            EXPECT_EQ(HexText(item->GetParam(QStringLiteral("AFTER"))->GetData()), "03");
            EXPECT_EQ(HexText(out.Data()), "03");
        }
    }
    // The server's build needs no BYTESIZE for an ENUM; the workstation's does.
    QByteArray noSize = Description;
    noSize.replace("TYPE=\"ENUM\" BYTESIZE=\"2\"", "TYPE=\"ENUM\"");
    EXPECT_NO_THROW(model(TDeviceModelProfile::Server(), noSize));
    EXPECT_THROW(model(TDeviceModelProfile::Workstation(), noSize), EMissingAttribute);
}

TEST(ServerBuild, EveryCommandsChildIsACommandGroup) {
    QStringList groups;
    for (const TDeviceClass::TCommandGroupAddress& group :
         model(TDeviceModelProfile::Server())->CommandGroupAddresses())
        groups << group.Base + u'/' + QString::number(group.Length);
    EXPECT_EQ(groups, (QStringList{QStringLiteral("$0500/4"), QStringLiteral("0600/2")}));
    EXPECT_TRUE(model(TDeviceModelProfile::Workstation())->CommandGroupAddresses().empty());
}

// A read pass of the server: no connection check, every list read after one failed, the last
// list's result; plain values reported with "NONE", short answers read with zeros.
TEST(ServerBuild, ReadPassAndReportsDifferFromTheWorkstation) {
    TTestProgramFolder folder(QStringLiteral("TAVOSRV"));
    TPanelSimExchange exchange;
    QString error;
    ASSERT_TRUE(TPanelSimExchange::FromDescriptionText(Description, exchange, &error)) << error.toStdString();
    TPanelSimulator sim(exchange);
    sim.SetMemory(0x100, Bytes("0A 1F"));
    ASSERT_TRUE(sim.Start(0));
    for (const bool server : {false, true}) {
        auto device = model(server ? TDeviceModelProfile::Server() : TDeviceModelProfile::Workstation());
        QList<TSeen> seen;
        device->SetOnValueChanged(
            TDeviceClassEvent::Make(&seen, "test",
                                    [&seen](TDeviceClass*, const QString&, const QString&, const QString& P,
                                            const QString& V, const QString& S, bool) {
                                        seen.append({P, V, S});
                                    }));
        TTransportProfile profile = server ? TTransportProfile::Server() : FastProfile();
        profile.PauseAfterExchangeMs = 0;
        // Not started: no probe has reached the panel yet.
        auto transport = std::make_shared<TMBRTUIPRWClass>(QStringLiteral("127.0.0.1"),
                                                           QString::number(sim.Port()), profile, nullptr);
        device->SetExTransp(transport);
        const int reads = sim.ReadCount();
        sim.SetFault(TPanelSimFault::None);
        const bool result = device->ReadDeviceClassEntities();
        if (!server) {
            EXPECT_FALSE(result);
            EXPECT_EQ(sim.ReadCount(), reads) << "the workstation reads nothing while not connected";
            continue;
        }
        // ITEMS and VALUES are read; GONE fails, and the pass still answers the last list's result.
        EXPECT_TRUE(result);
        EXPECT_EQ(HexText(entity(*device, "GONE")->GetData()), "FF FF FF");
        EXPECT_EQ(HexText(entity(*device, "VALUES")->GetData()), "0A 1F");
        bool reported = false;
        for (const TSeen& s : seen)
            if (s.Parameter == QLatin1String("V") && s.Value == QLatin1String("0A1F")) {
                reported = true;
                EXPECT_EQ(s.State, QStringLiteral("NONE"));
            }
        EXPECT_TRUE(reported);
        device->SetExTransp(nullptr);
    }
    sim.Stop();
}

TEST(ServerBuild, ShortPacketsReadWithZeros) {
    for (const bool server : {false, true}) {
        auto device = model(server ? TDeviceModelProfile::Server() : TDeviceModelProfile::Workstation());
        TMBEntity* values = entity(*device, "VALUES");
        TByteStream in(Bytes("07"));
        values->GetDataFromPacket(in);
        EXPECT_EQ(HexText(values->GetData()), server ? "07 00" : "FF FF") << server;
    }
}

// Connection threads read a parameter's bytes while the poll thread stores them: a reader never
// sees half of one value and half of the other.
TEST(ServerBuild, ParameterBytesAreReadAndWrittenWhole) {
    auto device = model(TDeviceModelProfile::Server());
    TMBEntity* values = entity(*device, "VALUES");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                TByteStream out;
                values->SetDataInPacket(out);
                const QByteArray b = out.Data();
                if (b != Bytes("00 00") && b != Bytes("FF FF"))
                    ++torn;
                ++reads;
            }
        });
    for (int i = 0; i < 20000 || reads < 1000; ++i) {
        TByteStream in(i % 2 ? Bytes("FF FF") : Bytes("00 00"));
        values->GetDataFromPacket(in);
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // Each parameter has a lock of its own in the server's build, one lock serves all in the
    // workstation's.
    const auto distinctLocks = [](const TDeviceModelEnv& Env) {
        std::vector<std::unique_ptr<int>> owners;
        std::set<const std::mutex*> locks;
        for (int i = 0; i < 64; ++i) {
            owners.push_back(std::make_unique<int>(i));
            locks.insert(&Env.BytesLock(owners.back().get()));
        }
        return locks.size();
    };
    EXPECT_GT(distinctLocks(*MakeDeviceModelEnv(TDeviceModelProfile::Server())), 8u);
    EXPECT_EQ(distinctLocks(*MakeDeviceModelEnv(TDeviceModelProfile::Workstation())), 1u);
}

TEST(ServerBuild, OneFailedProbeReportsThePanelLost) {
    for (const bool server : {false, true}) {
        TTransportProfile profile = server ? TTransportProfile::Server() : FastProfile();
        profile.ProbeIntervalMs = 1;
        auto probe = std::make_shared<TScriptedProbe>(QList<bool>{true, false, false});
        auto transport = CreatePanelTransport(QStringLiteral("RTU"), QStringLiteral("127.0.0.1"),
                                              QStringLiteral("1"), profile, nullptr, probe);
        // The fourth probe starts only once the third one's failure has been taken.
        ASSERT_TRUE(WaitUntil([&] { return probe->Calls() >= 4; }));
        EXPECT_EQ(transport->IsOnline(), server ? csDisconnected : csConnected) << server;
        transport->Terminate();
        transport->WaitFor();
    }
}
