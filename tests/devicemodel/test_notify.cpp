// The hand-over of value reports from a read thread to the main thread.

#include "TDeviceModelErrors.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TMainThreadDispatcher.h"
#include "TestProgramFolder.h"
#include "TypeTestHelpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {
// Waits (bounded) until Condition holds.
bool WaitFor(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(1);
    }
    return true;
}

const char* PlainType = R"(<T TYPE="VALUE" BYTESIZE="2" DISPTYPE="INT"/>)";

// One plain parameter whose reports go through a dispatcher that the test pumps by hand.
class ManualHandOver : public ::testing::Test {
protected:
    TManualDispatcher dispatcher;
    TDeviceModelEnvPtr env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher);
    TBuiltType t = BuildType(PlainType, "T", false, env);
};
} // namespace

TEST_F(ManualHandOver, WorkerWaitsUntilTheMainThreadHasRunTheHandler) {
    TReportRecorder r;
    r.Attach(t.Type.get());
    QString seenValue;
    QByteArray seenBytes;
    t->SetOnNotify(TMBClassEvent::Make(&r, "check",
                                       [&](TMBTypeClass* Sender, const QString& Name, const QString& Value,
                                           const QString& State, bool Confirm, const QString& ClassType) {
                                           // The parameter's lock is free while the main thread runs the
                                           // handler.
                                           seenValue = Sender->GetValue();
                                           seenBytes = Sender->GetData();
                                           r.OnReport(Sender, Name, Value, State, Confirm, ClassType);
                                       }));
    r.Clear();

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        t->SetData(Hex("0102"));
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return dispatcher.Pending() == 1; }));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(r.Lines.isEmpty());
    EXPECT_EQ(dispatcher.Pump(), 1);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(r.Lines, QStringList({"T=258/DISPLAY/0"}));
    ASSERT_EQ(r.Threads.size(), 1u);
    EXPECT_EQ(r.Threads[0], std::this_thread::get_id());
    EXPECT_EQ(seenValue, QStringLiteral("258"));
    EXPECT_EQ(seenBytes, Hex("0102"));
}

TEST_F(ManualHandOver, NoHandlerNeverBlocksAWorker) {
    std::thread worker([&] { t->SetData(Hex("0102")); });
    worker.join();
    EXPECT_EQ(dispatcher.Pending(), 0);
}

TEST_F(ManualHandOver, ReportOnTheMainThreadArrivesBeforeSetValueReturns) {
    TReportRecorder r;
    r.Attach(t.Type.get());
    t->SetValue(QStringLiteral("300"));
    EXPECT_EQ(r.Lines, QStringList({"T=300/DISPLAY/0"}));
    EXPECT_EQ(dispatcher.Pending(), 0);
}

TEST_F(ManualHandOver, AbortFlagReleasesAWaitingWorkerWithoutRunningTheHandler) {
    TReportRecorder r;
    r.Attach(t.Type.get());
    std::thread worker([&] { t->SetData(Hex("0102")); });
    ASSERT_TRUE(WaitFor([&] { return dispatcher.Pending() == 1; }));
    // The main thread sets the flag before it waits for the worker: they never wait for each other.
    env->SetAbort(true);
    worker.join();
    dispatcher.Pump();
    EXPECT_TRUE(r.Lines.isEmpty());
    // Later reports from workers are dropped at once.
    std::thread again([&] { t->SetData(Hex("0203")); });
    again.join();
    EXPECT_EQ(dispatcher.Pending(), 0);
    EXPECT_TRUE(r.Lines.isEmpty());
}

TEST_F(ManualHandOver, ListenerDetachedWhileTheWorkerWaitsIsNotCalled) {
    TReportRecorder r;
    r.Attach(t.Type.get());
    std::thread worker([&] { t->SetData(Hex("0102")); });
    ASSERT_TRUE(WaitFor([&] { return dispatcher.Pending() == 1; }));
    t->SetOnNotify(TMBClassEvent());
    dispatcher.Pump();
    worker.join();
    EXPECT_TRUE(r.Lines.isEmpty());
}

TEST_F(ManualHandOver, HandlerErrorReachesTheWorker) {
    t->AttachNotify(
        TMBClassEvent::Make(nullptr, "throwing",
                            [](TMBTypeClass*, const QString&, const QString&, const QString&, bool,
                               const QString&) { throw EPlainError(QStringLiteral("handler failed")); }));
    QString error;
    std::thread worker([&] {
        try {
            t->SetData(Hex("0102"));
        } catch (const EPlainError& e) {
            error = e.Message();
        }
    });
    ASSERT_TRUE(WaitFor([&] { return dispatcher.Pending() == 1; }));
    dispatcher.Pump();
    worker.join();
    EXPECT_EQ(error, QStringLiteral("handler failed"));
}

TEST(NotifyHandler, SameOnlyWithTheSameObjectAndMethod) {
    TBuiltType t = BuildType(PlainType, "T");
    TReportRecorder first, second;
    t->SetOnNotify(first.Handler());
    EXPECT_EQ(first.Lines.size(), 1);
    // Same method, another object: the new listener replaces the first and learns the value.
    t->SetOnNotify(second.Handler());
    EXPECT_EQ(second.Lines.size(), 1);
    EXPECT_EQ(t->OnNotify().Object(), &second);
    t->SetData(Hex("0001"));
    EXPECT_EQ(first.Lines.size(), 1);
    EXPECT_EQ(second.Lines.size(), 2);
    // The same object and method again: nothing happens.
    t->SetOnNotify(second.Handler());
    EXPECT_EQ(second.Lines.size(), 2);
    // Detaching: no further reports.
    t->SetOnNotify(TMBClassEvent());
    t->SetData(Hex("0002"));
    EXPECT_EQ(second.Lines.size(), 2);

    EXPECT_FALSE(first.Handler().SameAs(second.Handler()));
    EXPECT_TRUE(first.Handler().SameAs(first.Handler()));
    EXPECT_TRUE(TMBClassEvent().SameAs(TMBClassEvent()));
}

TEST(NotifyHandOver, ReadPassOnAWorkerReportsEntitiesOnTheMainThread) {
    TManualDispatcher dispatcher;
    auto env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher);
    auto doc = LoadFixture(QStringLiteral("tavo_spy.xml"));
    TFakeDevice device;
    device.Poke(0x1000 + 4 * 149, Hex("01000095")); // the last zone in fire
    TMBEntities entities(&device, doc->first_child().child("ENTITIES"), env);
    TMBEntityList* zones = entities.Find(QStringLiteral("ZONE"));
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    std::thread reader([&] {
        result = zones->ReadEntities();
        done = true;
    });
    while (!done) {
        dispatcher.Pump();
        QThread::msleep(1);
    }
    reader.join();
    dispatcher.Pump();
    EXPECT_TRUE(result);
    // Every zone reports its state, two flags and its number once (the first read is a change).
    EXPECT_EQ(device.Reports.size(), 150 * 4);
    const TEntityReport& fire = device.Reports[149 * 4];
    EXPECT_EQ(fire.Key, QStringLiteral("PANEL-1:ZONE:149"));
    EXPECT_EQ(fire.Value, QStringLiteral("Fire"));
    EXPECT_EQ(fire.State, QStringLiteral("ALARM"));
    EXPECT_TRUE(fire.NeedConfirmation);
    for (const TEntityReport& r : device.Reports)
        ASSERT_EQ(r.Thread, std::this_thread::get_id());
}

TEST(NotifyHandOver, QtDispatcherRunsReportsFromTheMainThreadsEventLoop) {
    TQtMainThreadDispatcher dispatcher;
    auto env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher);
    TBuiltType t = BuildType(PlainType, "T", false, env);
    TReportRecorder r;
    r.Attach(t.Type.get());
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= 20; ++i)
            t->SetData(QByteArray(1, '\0') + QByteArray(1, static_cast<char>(i)));
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return done.load();
    }));
    worker.join();
    ASSERT_EQ(r.Lines.size(), 20);
    EXPECT_EQ(r.Lines.last(), QStringLiteral("T=20/DISPLAY/0"));
    for (const auto& id : r.Threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(NotifyHandOver, WithoutADispatcherAWorkersReportIsRefusedNotRunOnTheWorker) {
    TBuiltType t = BuildType(PlainType, "T");
    TReportRecorder r;
    r.Attach(t.Type.get());
    QString error;
    std::thread worker([&] {
        try {
            t->SetData(Hex("0102"));
        } catch (const EPlainError& e) {
            error = e.Message();
        }
    });
    worker.join();
    EXPECT_TRUE(r.Lines.isEmpty());
    EXPECT_EQ(error, QStringLiteral("No main-thread dispatcher for a report of \"T\" from a worker thread"));
}

namespace {
// Three entities of a block read; a STATE with two defined values for the number 1 (one group of
// reports whose errors are logged) and a plain NUMBER.
const char* TwoKindsOfReports =
    R"(<D><ENTITIES><Z BASE="$10" ITEMS="3" LENGTH="2" SHIFT="2" COMPONENT="C"/></ENTITIES>
<COMPONENTS><C><STATE TYPE="S"/><NUMBER TYPE="N"/></C></COMPONENTS>
<TYPES><S TYPE="VALUE" BYTESIZE="1"><A NAME="One" TYPE="ALARM">1</A><B NAME="Uno" TYPE="INFO">1</B></S>
<N TYPE="VALUE" BYTESIZE="1" DISPTYPE="INT"/></TYPES></D>)";

struct TPassOutcome {
    QStringList Reports;
    QString Error;
    bool operator==(const TPassOutcome& o) const { return Reports == o.Reports && Error == o.Error; }
};

// One read of the list with listeners that fail on the first STATE report of entity 0 and on the
// NUMBER of entity 1; on a worker through Dispatcher, else on this thread.
TPassOutcome ReadWithFailingListeners(TManualDispatcher* Dispatcher) {
    auto doc = ParseXml(TwoKindsOfReports);
    TFakeDevice device;
    device.Poke(0x10, Hex("010501060107"));
    TMBEntities entities(&device, doc->first_child().child("ENTITIES"),
                         MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), Dispatcher));
    TMBEntityList* list = entities.GetItem(0);
    TPassOutcome outcome;
    for (int i = 0; i < list->Count(); ++i)
        list->GetItem(i)->SetOnNotify(
            TMBEntityEvent::Make(&outcome, "listener",
                                 [&outcome, i](TMBEntity*, const QString&, const QString& Name,
                                               const QString& Value, const QString&, bool) {
                                     if (i == 0 && Value == QLatin1String("One"))
                                         throw EPlainError(QStringLiteral("state failed"));
                                     if (i == 1 && Name == QLatin1String("NUMBER"))
                                         throw EPlainError(QStringLiteral("number failed"));
                                     outcome.Reports << QStringLiteral("%1 %2=%3").arg(i).arg(Name, Value);
                                 }));
    const auto read = [&] {
        try {
            list->ReadEntities();
        } catch (const EPlainError& e) {
            outcome.Error = e.Message();
        }
    };
    if (!Dispatcher) {
        read();
        return outcome;
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        read();
        done = true;
    });
    while (!done) {
        Dispatcher->Pump();
        QThread::msleep(1);
    }
    reader.join();
    return outcome;
}
} // namespace

TEST(NotifyHandOver, ReportsOfOneExchangeGoToTheMainThreadInOneHandOver) {
    TManualDispatcher dispatcher;
    auto env = MakeDeviceModelEnv(TDeviceModelProfile::Workstation(), &dispatcher);
    auto doc = LoadFixture(QStringLiteral("tavo_spy.xml"));
    TFakeDevice device;
    TMBEntities entities(&device, doc->first_child().child("ENTITIES"), env);
    TMBEntityList* zones = entities.Find(QStringLiteral("ZONE")); // 150 zones: blocks of 99, 45 and 6
    std::atomic<bool> done{false};
    std::thread reader([&] {
        zones->ReadEntities();
        done = true;
    });
    const int blocks[] = {99, 45, 6};
    int reported = 0;
    for (int b = 0; b < 3; ++b) {
        // The reader has read one block and waits until all its reports have run here.
        ASSERT_TRUE(WaitFor([&] { return dispatcher.Pending() == 1; }));
        EXPECT_EQ(device.Reads.size(), b + 1);
        EXPECT_EQ(device.Reports.size(), reported);
        EXPECT_FALSE(done);
        // One call only: once it has run, the reader may already hand over the next block.
        EXPECT_TRUE(dispatcher.PumpOne());
        reported += blocks[b] * 4;
        EXPECT_EQ(device.Reports.size(), reported);
    }
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(dispatcher.Pending(), 0);
    // In the order they were made, every one on this thread.
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(device.Reports[i * 4].Key, QStringLiteral("PANEL-1:ZONE:%1").arg(i));
    for (const TEntityReport& r : device.Reports)
        ASSERT_EQ(r.Thread, std::this_thread::get_id());
}

TEST(NotifyHandOver, ListenerErrorsOfAHandedOverExchangeEndAsTheyDoOneByOne) {
    // A failing defined-value report is logged and ends only its parameter's reports; a failing
    // plain report ends the delivery and the read, on the reader's thread.
    TTestProgramFolder folder;
    const TPassOutcome direct = ReadWithFailingListeners(nullptr);
    EXPECT_EQ(direct.Reports, QStringList({"0 NUMBER=5", "1 STATE=One", "1 STATE=Uno"}));
    EXPECT_EQ(direct.Error, QStringLiteral("number failed"));
    TManualDispatcher dispatcher;
    EXPECT_EQ(ReadWithFailingListeners(&dispatcher), direct);
    EXPECT_EQ(QString::fromUtf8(folder.ReadFile("TAVOMON.err")).count(QStringLiteral(": state failed")), 2);
}
