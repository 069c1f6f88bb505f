// One description and one scheme loaded under the workstation's and the editor's profiles in the
// same test, read from the simulated panel: the table of what the two builds do differently.

#include <gtest/gtest.h>

#include <QFile>

#include "SiteLinksTestSupport.h"
#include "TDeviceClass.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TPanelSimulator.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {

const QByteArray kScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<site><devices><device path="{B0}" name="Both" ipaddr="127.0.0.1" spyport="@PORT@" spyconfig="both.xml"
   devport="@PORT@" devconfig="both.xml"/></devices>
 <zone name="Site"><sensors><sensor name="Zone 1" path="{B0}:ZONE:0"/></sensors></zone></site>)";

struct TObserved {
    QString Count;      // the two-byte INT COUNT of zone 1, as its item link passes it on
    QString CountState; // the state text of that value
    QString Raw;        // the TAIL component's four-byte RAW, read from an answer that ends early
    bool Pass = false;  // result of one read pass
    int Reads = 0;      // read requests of the pass
    QString ItemState;  // the sensor's state text after the pass
    QStringList Events; // every event of loading, the pass and closing
};

TObserved Observe(const TLinkProfile& Profile, TPanelSimulator& Sim) {
    TObserved o;
    const int readsBefore = Sim.ReadCount();
    TLinkBench b;
    QFile description(SiteLinksData(QStringLiteral("both.xml")));
    EXPECT_TRUE(description.open(QIODevice::ReadOnly));
    b.Folder.WriteFile(QStringLiteral("config/both.xml"), description.readAll());
    b.Folder.WriteSchemeText(QByteArray(kScheme).replace("@PORT@", QByteArray::number(Sim.Port())));
    b.Make();
    b.Probe->Set({true});
    b.Ctx->Env().Profile = Profile;
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    if (!main)
        return o;
    TDeviceItemLink* link = b.Ctx->DeviceItemLinks()->GetItem(0);
    b.Ctx->ServItemLinks()->SetOnValueChanged(TServItemLinkEvent::Make(
        &o, "items",
        [&o](TServItemLink*, const QString&, const QString& P, const QString& V, const QString& S, bool) {
            if (P == QLatin1String("COUNT")) {
                o.Count = V;
                o.CountState = S;
            }
        }));
    b.Ctx->DeviceItemLinks()->SetOnValueChanged(TDeviceItemLinkEvent::Make(
        &o, "panels", [&o](TDeviceItemLink*, const QString& P, const QString& V, const QString&, bool) {
            if (P == QLatin1String("RAW"))
                o.Raw = V;
        }));
    if (Profile.Transport.Watchdog) {
        // The workstation reads once its watchdog has seen the panel (and the change was recorded).
        EXPECT_TRUE(
            WaitUntil([&] { return b.Recorder.Lines().contains(QStringLiteral("PANEL/NORMAL/ONLINE")); }));
        o.Pass = link->Device()->ReadDeviceClassEntities();
    } else {
        o.Pass = b.Ctx->ReadEntities(); // on request, after a connection test
    }
    o.Reads = Sim.ReadCount() - readsBefore;
    o.ItemState = main->MainZone()->Sensors().at(0)->ItemStateValueName();
    EXPECT_TRUE(b.Ctx->CloseSchema());
    o.Events = b.Recorder.Lines();
    return o;
}

} // namespace

TEST(SideBySide, OneDescriptionAndOneSchemeUnderBothBuilds) {
    TPanelSimExchange exchange;
    QString error;
    ASSERT_TRUE(
        TPanelSimExchange::FromDescriptionFile(SiteLinksData(QStringLiteral("both.xml")), exchange, &error))
        << error.toStdString();
    TPanelSimulator sim(exchange);
    sim.SetMemory(0x100, QByteArray("\x00\x01\x00\x01\x05\x00", 6)); // zone 1: Normal, COUNT 01 00
    sim.SetMemory(0x180, QByteArray("\x2A", 1));
    sim.SetMemory(0x400, QByteArray("\x00\x02\x00", 3));
    ASSERT_TRUE(sim.Start());

    TLinkProfile workstation = FastLinkProfile();
    TLinkProfile editor = TLinkProfile::Editor();
    const TObserved w = Observe(workstation, sim);
    const TObserved e = Observe(editor, sim);

    // The TAIL answer carries one data byte and the two CRC bytes; RAW asks for four.
    const QByteArray answer = QByteArray("\x01\x03\x01\x2A", 4);
    const quint16 crc = TPanelSimulator::Crc16(answer);
    const QString crcText = QStringLiteral("%1%2")
                                .arg(crc & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(crc >> 8, 2, 16, QLatin1Char('0'))
                                .toUpper();

    struct Row {
        const char* What;
        QString Workstation;
        QString Editor;
    };
    const Row table[] = {
        {"INT byte order (01 00)", w.Count, e.Count},
        {"state text of a value without defined values", w.CountState, e.CountState},
        {"a value whose answer ends early", w.Raw, e.Raw},
        {"pass result (the third of four lists fails)", w.Pass ? "true" : "false", e.Pass ? "true" : "false"},
        {"read requests of the pass", QString::number(w.Reads), QString::number(e.Reads)},
        {"item state", w.ItemState, e.ItemState},
        {"events recorded", w.Events.join(u','), e.Events.join(u',')},
    };
    const Row expected[] = {
        {"", QStringLiteral("256"), QStringLiteral("1")},
        {"", QStringLiteral("DISPLAY"), QStringLiteral("NONE")},
        {"", QString(), crcText + QStringLiteral("0000")},
        {"", QStringLiteral("false"), QStringLiteral("true")},
        {"", QStringLiteral("3"), QStringLiteral("4")},
        {"", QStringLiteral("NORMAL"), QStringLiteral("NORMAL")},
        {"", QStringLiteral("APPLICATION/SYSTEM/STARTUP,PANEL/NORMAL/ONLINE,APPLICATION/SYSTEM/SHUTDOWN"),
         QString()},
    };
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].What);
        EXPECT_EQ(table[i].Workstation, expected[i].Workstation);
        EXPECT_EQ(table[i].Editor, expected[i].Editor);
    }
}
