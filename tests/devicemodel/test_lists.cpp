// Entity lists: block and single reads, the scan schedule on a fixed clock, manual requests by
// change tag, and how a read pass ends.

#include "FakeDevice.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "TMBComponent.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMBTypeClass.h"
#include "TestProgramFolder.h"
#include "TypeTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
const char* Tail = R"(<COMPONENTS><C4><A TYPE="B"/><B TYPE="B"/><W TYPE="W"/></C4><C1><A TYPE="B"/></C1>
<BAD><ADDR TYPE="NOLIST"/></BAD></COMPONENTS>
<TYPES><B TYPE="VALUE" BYTESIZE="1"/><W TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>
<NOLIST TYPE="VALUE" BYTESIZE="3" DISPTYPE="LIST"/></TYPES>)";

struct TClock {
    QDateTime Now = QDateTime(QDate(2026, 6, 10), QTime(7, 0));
};

struct TLists {
    std::shared_ptr<pugi::xml_document> Doc;
    TFakeDevice Device;
    TClock Clock;
    TDeviceModelEnvPtr Env;
    std::unique_ptr<TMBEntities> Entities;

    explicit TLists(const QString& EntitiesXml,
                    TDeviceModelProfile Profile = TDeviceModelProfile::Workstation()) {
        Doc =
            ParseDeviceDescription(("<D><ENTITIES>" + EntitiesXml + "</ENTITIES>" + Tail + "</D>").toUtf8());
        Env = MakeDeviceModelEnv(Profile);
        Env->SetClock([this] { return Clock.Now; });
        Entities = std::make_unique<TMBEntities>(&Device, Doc->first_child().child("ENTITIES"), Env);
    }
    TMBEntityList* List(int i) const { return Entities->GetItem(i); }
};

QString ListXml(int Items, int Length, int Shift, const char* Extra = "") {
    return QStringLiteral(R"(<L BASE="$100" ITEMS="%1" LENGTH="%2" SHIFT="%3" COMPONENT="C4" %4/>)")
        .arg(Items)
        .arg(Length)
        .arg(Shift)
        .arg(QString::fromLatin1(Extra));
}
} // namespace

TEST(EntityListRead, BlockRequestsOf99ThenOf45) {
    struct Case {
        int Items, Length, Shift;
        QList<TReadRequest> Requests;
    };
    const Case cases[] = {
        {150, 4, 4, {{0x100, 396}, {0x100 + 396, 180}, {0x100 + 576, 24}}},
        {99, 4, 4, {{0x100, 396}}},
        {100, 4, 4, {{0x100, 396}, {0x100 + 396, 4}}},
        {250,
         4,
         4,
         {{0x100, 396}, {0x100 + 396, 180}, {0x100 + 576, 180}, {0x100 + 756, 180}, {0x100 + 936, 64}}},
        {0, 4, 4, {{0x100, 0}}},
        {3, 4, 8, {{0x100, 4}, {0x108, 4}, {0x110, 4}}},
        // LENGTH and SHIFT both 0: entity by entity, all at BASE.
        {2, 0, 0, {{0x100, 4}, {0x100, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 items, LENGTH %2, SHIFT %3")
                         .arg(c.Items)
                         .arg(c.Length)
                         .arg(c.Shift)
                         .toStdString());
        TLists l(ListXml(c.Items, c.Length, c.Shift));
        EXPECT_TRUE(l.List(0)->ReadEntities());
        EXPECT_EQ(l.Device.Reads, c.Requests);
    }
    // A single entity without LENGTH and SHIFT is read on its own.
    TLists single(QStringLiteral(R"(<P BASE="$20" COMPONENT="C4"/>)"));
    EXPECT_TRUE(single.List(0)->ReadEntities());
    EXPECT_EQ(single.Device.Reads, QList<TReadRequest>({{0x20, 4}}));
}

TEST(EntityListRead, BlockDataReachesEveryEntityAndAFailedBlockDoesNotStopTheNext) {
    TLists l(ListXml(150, 4, 4));
    l.Device.Poke(0x100 + 4 * 120, Hex("01020103"));
    l.Device.FailAt = {0x100};
    // The first block fails, the others are read; the list is not read as a whole, so the answer
    // is false.
    EXPECT_FALSE(l.List(0)->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 3);
    TMBEntity* e = l.List(0)->GetItem(120);
    EXPECT_EQ(e->GetData().toHex(), QByteArray("01020103"));
    EXPECT_EQ(e->GetParam(QStringLiteral("W"))->GetValue(), QStringLiteral("259"));
    EXPECT_EQ(l.List(0)->GetItem(5)->GetData().toHex(), QByteArray("ffffffff")) << "its block failed";
    l.Device.FailAt = {0x100 + 576};
    l.Device.Reads.clear();
    EXPECT_FALSE(l.List(0)->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 3);
}

TEST(EntityListRead, AnyFailedReadMakesTheListsAnswerFalseAndTheOthersAreStillRead) {
    struct Case {
        const char* What;
        QString Xml;
        QSet<int> FailAt;
        bool Answer;
        int Requests;
    };
    const Case cases[] = {
        {"blocks, the first fails", ListXml(150, 4, 4), {0x100}, false, 3},
        {"blocks, the middle one fails", ListXml(150, 4, 4), {0x100 + 396}, false, 3},
        {"blocks, all read", ListXml(150, 4, 4), {}, true, 3},
        {"entities, the first fails", ListXml(3, 4, 8), {0x100}, false, 3},
        {"entities, the last fails", ListXml(3, 4, 8), {0x110}, false, 3},
        {"entities, all read", ListXml(3, 4, 8), {}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TLists l(c.Xml);
        l.Device.FailAt = c.FailAt;
        EXPECT_EQ(l.List(0)->ReadEntities(), c.Answer);
        EXPECT_EQ(l.Device.Reads.size(), c.Requests);
    }
    // What could be read is read and reported: the third entity after a failed first one, the
    // entity of a later block after a failed first block.
    TLists entities(ListXml(3, 4, 8));
    entities.Device.FailAt = {0x100};
    entities.Device.Poke(0x110, Hex("07"));
    entities.List(0)->ReadEntities();
    EXPECT_EQ(entities.List(0)->GetItem(2)->GetData().toHex(), QByteArray("07000000"));
    EXPECT_EQ(entities.List(0)->GetItem(0)->GetData().toHex(), QByteArray("ffffffff"));
}

TEST(EntityListRead, EachEntityOfABlockReadsFromItsOwnSlot) {
    TFakeDevice device;
    auto doc = LoadFixture(QStringLiteral("block_short_component.xml"));
    device.Poke(0x100, Hex("01AA02BB03CC"));
    TMBEntities entities(&device, doc->first_child().child("ENTITIES"), MakeDeviceModelEnv());
    ASSERT_TRUE(entities.ReadEntities());
    // A one-byte component in two-byte slots: the second byte of every slot is not its own.
    TMBEntityList* shorter = entities.Find(QStringLiteral("SHORT"));
    // A component as long as its slot reads as it always did.
    TMBEntityList* exact = entities.Find(QStringLiteral("EXACT"));
    const QByteArray expected[][2] = {{"01", "01aa"}, {"02", "02bb"}, {"03", "03cc"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shorter->GetItem(i)->GetData().toHex(), expected[i][0]) << i;
        EXPECT_EQ(exact->GetItem(i)->GetData().toHex(), expected[i][1]) << i;
    }
    EXPECT_EQ(device.Reads, QList<TReadRequest>({{0x100, 6}, {0x100, 6}}));
}

TEST(EntityListRead, ReportsOfAReadAreTaggedAndTheFirstReadCountsAsAChange) {
    TLists l(ListXml(2, 4, 4, R"(SCAN="DAILY" CHANGEEVENTTAG="POLLUTION")") + ListXml(1, 4, 4));
    l.Clock.Now = l.Clock.Now.addSecs(1);
    EXPECT_TRUE(l.Entities->ReadEntities());
    // Tagged list: every value of every entity, on every due read; plain list: changes only.
    EXPECT_EQ(l.Device.Reports.size(), 2 * 3 + 3);
    EXPECT_EQ(l.Device.Reports.first().Tag, QStringLiteral("POLLUTION"));
    EXPECT_EQ(l.Device.Reports.last().Tag, QString());
    l.Device.Reports.clear();
    l.Entities->ManualRequest(QStringLiteral("pollution"));
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reports.size(), 2 * 3);
}

TEST(ScanSchedule, ModesFromTheScanText) {
    struct Case {
        const char* Scan;
        bool Continuous;
        QTime ScanTime;
    };
    const Case cases[] = {
        {"", true, QTime()},
        {"SPY", true, QTime()},
        {" spy ", true, QTime()},
        {"TIME08:30", false, QTime(8, 30)},
        {"TIME 06:15:30", false, QTime(6, 15, 30)},
        {"TIME25:00", false, QTime(0, 0)},
        {"TIMEsoon", false, QTime(0, 0)},
        {"time08:00", false, QTime()},
        {"DAILY", false, QTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scan);
        TLists l(ListXml(1, 4, 4, QStringLiteral("SCAN=\"%1\"").arg(c.Scan).toLatin1().constData()));
        EXPECT_EQ(l.List(0)->Continuously(), c.Continuous);
        EXPECT_EQ(l.List(0)->GetItem(0)->NotifyEachScan(), !c.Continuous);
        EXPECT_EQ(l.List(0)->ScanTime(), c.ScanTime);
    }
}

TEST(ScanSchedule, DailyTimeIsDueAtTheFirstPassAfterItOncePerDay) {
    TLists l(ListXml(1, 4, 4, R"(SCAN="TIME08:30")"));
    TMBEntityList* list = l.List(0);
    EXPECT_EQ(list->NextScan(), QDateTime(QDate(2026, 6, 10), QTime(8, 30)));
    l.Clock.Now = QDateTime(QDate(2026, 6, 10), QTime(8, 0));
    EXPECT_TRUE(list->ReadEntities());
    EXPECT_TRUE(l.Device.Reads.isEmpty()) << "not due: nothing read, the answer is true";
    l.Clock.Now = QDateTime(QDate(2026, 6, 10), QTime(8, 31));
    EXPECT_TRUE(list->NeedScan());
    EXPECT_FALSE(list->NeedScan());
    EXPECT_EQ(list->NextScan(), QDateTime(QDate(2026, 6, 11), QTime(8, 30)));
}

TEST(ScanSchedule, AfterThreeDaysAsleepAScheduledListIsDueOnThreePasses) {
    TLists l(ListXml(1, 4, 4, R"(SCAN="TIME08:30")"));
    TMBEntityList* list = l.List(0);
    l.Clock.Now = QDateTime(QDate(2026, 6, 10), QTime(8, 31));
    EXPECT_TRUE(list->NeedScan());
    l.Clock.Now = QDateTime(QDate(2026, 6, 13), QTime(9, 0));
    EXPECT_TRUE(list->NeedScan());
    EXPECT_TRUE(list->NeedScan());
    EXPECT_TRUE(list->NeedScan());
    EXPECT_FALSE(list->NeedScan());
    EXPECT_EQ(list->NextScan(), QDateTime(QDate(2026, 6, 14), QTime(8, 30)));
}

TEST(ScanSchedule, OtherTextsAreDueAfterBuildingThenEvery24Hours) {
    TLists l(ListXml(1, 4, 4, R"(SCAN="time08:00")"));
    TMBEntityList* list = l.List(0);
    EXPECT_FALSE(list->NeedScan()) << "not later than the building time yet";
    l.Clock.Now = l.Clock.Now.addSecs(3);
    EXPECT_TRUE(list->NeedScan());
    EXPECT_FALSE(list->NeedScan());
    // Counted from the previous due time (07:00), not from the read (07:00:03).
    l.Clock.Now = QDateTime(QDate(2026, 6, 11), QTime(6, 59, 59));
    EXPECT_FALSE(list->NeedScan());
    l.Clock.Now = QDateTime(QDate(2026, 6, 11), QTime(7, 0, 1));
    EXPECT_TRUE(list->NeedScan());

    // TIME25:00 cannot be read: daily at 00:00.
    TLists midnight(ListXml(1, 4, 4, R"(SCAN="TIME25:00")"));
    EXPECT_EQ(midnight.List(0)->NextScan(), QDateTime(QDate(2026, 6, 11), QTime(0, 0)));

    // Built after the day's time: due tomorrow.
    TClock late;
    late.Now = QDateTime(QDate(2026, 6, 10), QTime(9, 0));
    auto env = MakeDeviceModelEnv();
    env->SetClock([&] { return late.Now; });
    TFakeDevice device;
    auto doc = ParseDeviceDescription(
        ("<D><ENTITIES>" + ListXml(1, 4, 4, R"(SCAN="TIME08:30")") + "</ENTITIES>" + Tail + "</D>").toUtf8());
    TMBEntities entities(&device, doc->first_child().child("ENTITIES"), env);
    EXPECT_EQ(entities.GetItem(0)->NextScan(), QDateTime(QDate(2026, 6, 11), QTime(8, 30)));
}

TEST(ManualRequests, MatchTheChangeTagIgnoringCase) {
    TLists l(ListXml(1, 4, 4, R"(SCAN="DAILY" CHANGEEVENTTAG="POLLUTION")") +
             ListXml(1, 4, 4, R"(SCAN="SPY" CHANGEEVENTTAG="POLLUTION")") +
             ListXml(1, 4, 4, R"(SCAN="DAILY")"));
    TMBEntityList* tagged = l.List(0);
    TMBEntityList* continuous = l.List(1);
    TMBEntityList* untagged = l.List(2);
    bool inProgress = true;
    EXPECT_FALSE(l.Entities->ManualRequestEnabled(QStringLiteral("SMOKE"), inProgress));
    EXPECT_FALSE(inProgress);
    EXPECT_TRUE(continuous->ManualRequestEnabled(QStringLiteral("pollution"), inProgress));

    l.Entities->ManualRequest(QStringLiteral("Pollution"));
    EXPECT_TRUE(tagged->ManualScan());
    EXPECT_FALSE(continuous->ManualScan()) << "a continuous list ignores manual requests";
    EXPECT_FALSE(untagged->ManualScan());
    // A pending request of any list counts as in progress, whatever its tag.
    EXPECT_FALSE(l.Entities->ManualRequestEnabled(QStringLiteral("SMOKE"), inProgress));
    EXPECT_TRUE(inProgress);

    // An empty tag matches the lists without a tag.
    l.Entities->ManualRequest(QString());
    EXPECT_TRUE(untagged->ManualScan());

    // The next pass reads them and clears the requests; the schedule itself is unchanged.
    const QDateTime next = tagged->NextScan();
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 3);
    EXPECT_FALSE(tagged->ManualScan());
    EXPECT_FALSE(untagged->ManualScan());
    EXPECT_EQ(tagged->NextScan(), next);
    l.Device.Reads.clear();
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 1) << "only the continuous list";
}

TEST(ManualRequests, OneMadeWhileItsListIsReadWaitsForTheNextRead) {
    TLists l(ListXml(2, 4, 4, R"(SCAN="DAILY" CHANGEEVENTTAG="POLLUTION")") +
             ListXml(1, 4, 4, R"(SCAN="SPY" CHANGEEVENTTAG="POLLUTION")"));
    TMBEntityList* tagged = l.List(0);
    // The number of lists that took a request: a continuous list takes none.
    EXPECT_EQ(l.Entities->ManualRequest(QStringLiteral("pollution")), 1);
    EXPECT_EQ(l.Entities->ManualRequest(QStringLiteral("SMOKE")), 0);
    // A second request comes in while the requested read is under way (the main thread asks
    // while the read thread reads).
    int requestsDuringRead = 0;
    l.Device.OnRead = [&](int Address) {
        if (Address == 0x100 && requestsDuringRead++ == 0)
            l.Entities->ManualRequest(QStringLiteral("POLLUTION"));
    };
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_TRUE(tagged->ManualScan()) << "the request made during the read is not lost with it";
    l.Device.Reads.clear();
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 2) << "the tagged list again, and the continuous one";
    EXPECT_FALSE(tagged->ManualScan());
    l.Device.Reads.clear();
    EXPECT_TRUE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reads.size(), 1) << "only the continuous list";
}

TEST(ReadPass, StopsAtTheFirstListThatFails) {
    const QString lists = QStringLiteral(R"(<A BASE="$100" COMPONENT="C1"/><B BASE="$200" COMPONENT="C1"/>
        <C BASE="$300" COMPONENT="C1" SCAN="DAILY"/>)");
    TLists l(lists);
    l.Clock.Now = l.Clock.Now.addSecs(1);
    l.Device.FailAt = {0x200};
    const QDateTime next = l.List(2)->NextScan();
    EXPECT_FALSE(l.Entities->ReadEntities());
    EXPECT_EQ(l.Device.Reads, QList<TReadRequest>({{0x100, 1}, {0x200, 1}}));
    EXPECT_EQ(l.List(2)->NextScan(), next) << "the third list's schedule is not looked at";

    // A build that reads every list answers the last list's result.
    TDeviceModelProfile all;
    all.StopPassAtFailedList = false;
    TLists e(lists, all);
    e.Clock.Now = e.Clock.Now.addSecs(1);
    e.Device.FailAt = {0x200};
    EXPECT_TRUE(e.Entities->ReadEntities());
    EXPECT_EQ(e.Device.Reads.size(), 3);

    TLists none(QString{});
    EXPECT_FALSE(none.Entities->ReadEntities());
}

TEST(ReadPass, ConversionErrorEndsThePassAndIsLoggedOncePerMessage) {
    TTestProgramFolder folder;
    TLists l(QStringLiteral(
        R"(<NET BASE="$10" COMPONENT="BAD" SCAN="DAILY" CHANGEEVENTTAG="NET"/><Z BASE="$20" COMPONENT="C1"/>)"));
    l.Device.Poke(0x10, Hex("0a0001"));
    l.Clock.Now = l.Clock.Now.addSecs(1);
    l.Entities->ManualRequest(QStringLiteral("NET"));
    for (int pass = 0; pass < 3; ++pass) {
        try {
            l.Entities->ReadEntities();
            ADD_FAILURE() << "the pass should end with the conversion error";
        } catch (const EPlainError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("TMBValueType DefinedList is Empty"));
        }
    }
    EXPECT_TRUE(l.List(0)->ManualScan()) << "the request stays pending";
    EXPECT_EQ(l.Device.Reads, QList<TReadRequest>({{0x10, 3}, {0x10, 3}, {0x10, 3}}));
    const QString log = QString::fromUtf8(folder.ReadFile("TAVOMON.err"));
    EXPECT_EQ(log.count(QStringLiteral("PANEL-1: TMBValueType DefinedList is Empty")), 1);
}

TEST(ReadPass, TheLogOfDistinctErrorsRemembersABoundedNumberOfMessages) {
    TTestProgramFolder folder;
    TLists l(QStringLiteral(R"(<Z BASE="$20" COMPONENT="C1"/>)"));
    const int passes = static_cast<int>(TMBEntities::MaxRememberedErrors) + 6;
    for (int pass = 0; pass <= passes; ++pass) {
        // A new value every pass, and a listener that fails with a new message every pass; the
        // last pass fails with the first message again.
        l.Device.Poke(0x20, QByteArray(1, static_cast<char>(pass + 1)));
        l.Device.ReportError = QStringLiteral("listener failed %1").arg(pass == passes ? 0 : pass);
        EXPECT_THROW(l.Entities->ReadEntities(), EPlainError);
    }
    EXPECT_EQ(l.Entities->RememberedErrors(), static_cast<int>(TMBEntities::MaxRememberedErrors));
    const QString log = QString::fromUtf8(folder.ReadFile("TAVOMON.err"));
    // The first message was forgotten meanwhile, so it is logged again; the latest are remembered.
    EXPECT_EQ(log.count(QStringLiteral("PANEL-1: listener failed 0\r\n")), 2);
    l.Device.Poke(0x20, Hex("ff"));
    l.Device.ReportError = QStringLiteral("listener failed %1").arg(passes - 1);
    EXPECT_THROW(l.Entities->ReadEntities(), EPlainError);
    EXPECT_EQ(QString::fromUtf8(folder.ReadFile("TAVOMON.err"))
                  .count(QStringLiteral("listener failed %1\r\n").arg(passes - 1)),
              1);
}

// Entities hold only the bytes of their last read until somebody asks for their parameters. Two
// models read the same panel memory, round after round: one whose entities were asked for their
// parameters before the first read (so they keep them), and one left alone. Both must report the
// same, and show the same values afterwards.
namespace {
const char* KeptOrNotXml = R"(<D><ENTITIES>
<L BASE="$100" ITEMS="3" LENGTH="5" SHIFT="5" COMPONENT="C"/>
<T BASE="$200" ITEMS="2" LENGTH="5" SHIFT="5" COMPONENT="C" SCAN="DAILY" CHANGEEVENTTAG="POLLUTION"/>
</ENTITIES><COMPONENTS><C><S TYPE="M"/><F TYPE="F"/><E TYPE="E"/><N TYPE="I"/></C></COMPONENTS>
<TYPES><M TYPE="VALUE" BYTESIZE="2" MASK="$0F0F"><A NAME="Zero" TYPE="NORMAL">0</A>
<B NAME="Fire" TYPE="ALARM">$0102</B><C NAME="Fault" TYPE="ERROR" CONFIRMATION="false">$0204</C></M>
<ONOFF TYPE="VALUE" BYTESIZE="1"><A NAME="Off" TYPE="NORMAL">0</A><B NAME="On" TYPE="WARNING">1</B></ONOFF>
<F TYPE="FLAGS"><FLAG BIT="0" TYPE="ONOFF" NAME="F0"/><FLAG BIT="1" TYPE="ONOFF" NAME="F1"/>
<FLAG BIT="7" TYPE="ONOFF" NAME="F7"/></F>
<E TYPE="ENUM" BYTESIZE="1"><ENUM TYPE="ONOFF" NAME="E1"/><ENUM TYPE="I" NAME="E2"/></E>
<I TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT" SUFFIX=" %"/></TYPES></D>)";

struct TKeptOrNot {
    std::shared_ptr<pugi::xml_document> Doc = ParseDeviceDescription(KeptOrNotXml);
    TFakeDevice Device;
    TClock Clock;
    TDeviceModelEnvPtr Env = MakeDeviceModelEnv();
    std::unique_ptr<TMBEntities> Entities;

    explicit TKeptOrNot(bool Keep) {
        Env->SetClock([this] { return Clock.Now; });
        Entities = std::make_unique<TMBEntities>(&Device, Doc->first_child().child("ENTITIES"), Env);
        if (Keep)
            ForEach([](TMBEntity* e) { e->Component(); });
    }
    void ForEach(const std::function<void(TMBEntity*)>& Do) const {
        for (int l = 0; l < Entities->Count(); ++l)
            for (int i = 0; i < Entities->GetItem(l)->Count(); ++i)
                Do(Entities->GetItem(l)->GetItem(i));
    }
    QStringList Reports() {
        QStringList out;
        for (const TEntityReport& r : Device.Reports)
            out << QStringLiteral("%1 %2 %3=%4/%5/%6")
                       .arg(r.Key, r.Tag, r.Parameter, r.Value, r.State)
                       .arg(r.NeedConfirmation ? 1 : 0);
        Device.Reports.clear();
        return out;
    }
    QStringList Values() const {
        QStringList out;
        ForEach([&](TMBEntity* e) {
            out << e->Key() + u' ' + QString::fromLatin1(e->GetData().toHex());
            TMBComponent* c = e->Component();
            for (int p = 0; p < c->GetItemsCount(); ++p)
                out << c->GetItemName(p) + u'=' + e->GetParam(c->GetItemName(p))->GetValue();
        });
        return out;
    }
};
} // namespace

TEST(EntityListRead, EntitiesThatNobodyAskedForTheirParametersReportAndShowAsThoseThatKeepThem) {
    TKeptOrNot kept(true);
    TKeptOrNot bare(false);
    // Panel memory per round: entity slots of L at $100, of T at $200.
    const struct {
        int Address;
        const char* Bytes;
    } rounds[][2] = {
        {{0x100, "000000000000000000000000000000"}, {0x200, "00000000000000000000"}}, // FF -> 0
        {{0x100, "000000000000000000000000000000"}, {0x200, "00000000000000000000"}}, // same
        {{0x105, "0102810107"}, {0x200, "0204020132"}},                               // changes
        {{0x105, "F1F28101FF"}, {0x10A, "F0F0000000"}}, // masked bits only; N of entity 1
        {{0x100, "0204030000"}, {0x209, "05"}},
    };
    for (const auto& round : rounds) {
        for (TKeptOrNot* m : {&kept, &bare}) {
            for (const auto& poke : round)
                m->Device.Poke(poke.Address, Hex(poke.Bytes));
            m->Clock.Now = m->Clock.Now.addDays(1); // the daily list is due on every round
            ASSERT_TRUE(m->Entities->ReadEntities());
        }
        EXPECT_EQ(bare.Reports(), kept.Reports());
        // Without a request, nothing of the read is kept but its bytes.
        bare.ForEach([](TMBEntity* e) { EXPECT_FALSE(e->HoldsObjects()) << qPrintable(e->Key()); });
    }
    EXPECT_EQ(bare.Values(), kept.Values());
    // Once asked for, the parameters stay and take every later read.
    TMBEntity* entity = bare.Entities->GetItem(0)->GetItem(1);
    TReportRecorder flags;
    flags.Attach(entity->GetParam(QStringLiteral("F")));
    bare.Device.Poke(0x107, Hex("02"));
    ASSERT_TRUE(bare.Entities->ReadEntities());
    EXPECT_TRUE(entity->HoldsObjects());
    EXPECT_EQ(flags.Lines, QStringList({"F7=Off/NORMAL/1", "F1=On/WARNING/1", "F0=Off/NORMAL/1"}));
}
