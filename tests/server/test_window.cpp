// The server window on the offscreen platform with a real panel list, real links and the panel
// simulator: its columns and state texts, the actions' enabling, adding panels by hand and from a
// ZDF file, editing, removing, saving, and closing.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TCloseOnSignal.h"
#include "TDeviceClass.h"
#include "TDeviceForm.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSharedPanelList.h"
#include "TTerminationSignals.h"
#include "TestModal.h"
#include "TestProcess.h"
#include "TfrmMain.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct TWindowBench {
    explicit TWindowBench(const QList<TListPanel>& Panels) : Env(FastServerEnv(&Dispatcher)) {
        Folder.WriteDescription(QStringLiteral("small.xml"), SmallPanel);
        Folder.WriteDescription(QStringLiteral("tavo_spy.xml"), SmallPanel);
        Folder.WriteList(PanelListXml(Panels));
        List = std::make_unique<TSharedPanelList>(Env);
        EXPECT_EQ(List->LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
        Window = std::make_unique<TfrmMain>(*List);
        Window->show();
    }
    ~TWindowBench() {
        Window.reset();
        List.reset();
    }
    Srv::TDeviceItemLinks* Links() const { return List->DeviceItemLinks(); }
    QString Cell(int Row, int Column) const {
        return Window->Model->data(Window->Model->index(Row, Column), Qt::DisplayRole).toString();
    }
    // Enabled actions, in a fixed order: edit, remove, start, stop, save.
    QString Enabled() {
        Window->UpdateActions();
        QString s;
        for (QAction* a : {Window->acPanelEdit, Window->acPanelRemove, Window->acPanelStart,
                           Window->acPanelStop, Window->acSave})
            s += a->isEnabled() ? u'1' : u'0';
        return s;
    }

    TServerFolder Folder;
    TQtMainThreadDispatcher Dispatcher;
    TServerEnv Env;
    std::unique_ptr<TSharedPanelList> List;
    std::unique_ptr<TfrmMain> Window;
};

TPanelSimExchange smallExchange() {
    TPanelSimExchange exchange;
    QString error;
    EXPECT_TRUE(TPanelSimExchange::FromDescriptionText(SmallPanel, exchange, &error)) << error.toStdString();
    return exchange;
}

void answerNextQuestion(QMessageBox::StandardButton Button, QString* Caption = nullptr) {
    OnModal<QMessageBox>([Button, Caption](QMessageBox* box) {
        if (Caption)
            *Caption = box->windowTitle() + u'|' + box->text();
        box->button(Button)->click();
    });
}

} // namespace

TEST(ServerWindow, ColumnsStatesAndEnabling) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                     QString::number(FreePort())},
                    {QStringLiteral("South"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                     QString::number(FreePort())}});
    TfrmMain& w = *b.Window;
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Panels Sharing Center")));
    const QStringList headers = {"Panel", "Share Port", "Device State", "Share Service"};
    const QList<int> widths = {200, 100, 150, 150};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w.Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        EXPECT_EQ(w.lvPanels->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(w.Model->rowCount(), 0) << "nothing is listed before the window's start";

    // The window's start lists every panel and starts it.
    w.FormCreate();
    ASSERT_EQ(w.Model->rowCount(), 2);
    EXPECT_EQ(b.Cell(0, 0), QStringLiteral("North"));
    EXPECT_EQ(b.Cell(1, 1), b.Links()->GetItem(1)->SharePort());
    ASSERT_TRUE(WaitUntil([&] {
        return b.Cell(0, 2) == QLatin1String("Connected") && b.Cell(0, 3) == QLatin1String("Running");
    }));
    // The list view is a display control of every link, listed once however often it is rebuilt.
    w.RefreshPanelList();
    w.RefreshPanelList();
    EXPECT_EQ(b.Links()->GetItem(0)->DisplayItemCount(), 1);

    // Enabling: nothing selected; a running panel; a stopped one; after a change.
    EXPECT_EQ(b.Enabled(), QStringLiteral("00000"));
    EXPECT_TRUE(w.acPanelAdd->isEnabled() && w.acPanelAddManually->isEnabled() &&
                w.acPanelAddFromZDF->isEnabled());
    w.SelectRow(0);
    EXPECT_EQ(b.Enabled(), QStringLiteral("00010"));
    w.acPanelStopExecute();
    EXPECT_EQ(b.Cell(0, 2), QStringLiteral("Unknown"));
    EXPECT_EQ(b.Cell(0, 3), QStringLiteral("Stopped"));
    EXPECT_EQ(b.Enabled(), QStringLiteral("11100"));
    // Started again: "Unknown" until the first connection test, then connected and shared.
    w.acPanelStartExecute();
    EXPECT_EQ(b.Cell(0, 2), QStringLiteral("Unknown"));
    EXPECT_EQ(b.Enabled(), QStringLiteral("00010"));
    ASSERT_TRUE(WaitUntil([&] { return b.Cell(0, 3) == QLatin1String("Running"); }));
    EXPECT_EQ(b.Cell(0, 2), QStringLiteral("Connected"));
    // A panel that cannot be reached.
    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return b.Cell(0, 2) == QLatin1String("Disconnected"); }));
    EXPECT_EQ(b.Cell(0, 3), QStringLiteral("Stopped"));
}

TEST(ServerWindow, AddingEditingRemovingAndSaving) {
    TWindowBench b({});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    // Two panels by hand in a row: the dialog proposes share ports 1001 and 1002; each panel is
    // prepared (model built) but not started.
    for (const char* name : {"East", "West"}) {
        QString question;
        answerNextQuestion(QMessageBox::Ok, &question);
        OnModal<TDeviceForm>([name](TDeviceForm* f) {
            EXPECT_EQ(f->Build(), TDeviceFormBuild::Server);
            EXPECT_EQ(f->edTranslatePort->text(),
                      qstrcmp(name, "East") == 0 ? QStringLiteral("1001") : QStringLiteral("1002"));
            f->edName->setText(QString::fromLatin1(name));
            f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
            f->btnOk->click();
        });
        w.acPanelAddManuallyExecute();
        EXPECT_EQ(question, QStringLiteral("Add Panel|Are You Sure?"));
    }
    ASSERT_EQ(w.Model->rowCount(), 2);
    EXPECT_EQ(b.Cell(1, 0), QStringLiteral("West"));
    EXPECT_EQ(b.Cell(1, 1), QStringLiteral("1002"));
    Srv::TDeviceItemLink* west = b.Links()->GetItem(1);
    EXPECT_NE(west->Device(), nullptr);
    EXPECT_FALSE(west->Active());
    EXPECT_TRUE(w.Modified());
    EXPECT_EQ(west->SpyPort(), QStringLiteral("502"));
    EXPECT_EQ(west->ConfigFile(), QStringLiteral("tavo_spy.xml"));

    // A question answered with Cancel does nothing.
    answerNextQuestion(QMessageBox::Cancel);
    w.acPanelAddManuallyExecute();
    EXPECT_EQ(w.Model->rowCount(), 2);

    // From a ZDF file: name and address from the file, no question, idle.
    w.ChooseZdfFile = [] { return TestDataPath(QStringLiteral("editor/panel.zdf")); };
    w.acPanelAddFromZDFExecute();
    ASSERT_EQ(w.Model->rowCount(), 3);
    Srv::TDeviceItemLink* fromFile = b.Links()->GetItem(2);
    EXPECT_EQ(fromFile->Name(), QStringLiteral("Panel AB"));
    EXPECT_EQ(fromFile->IpAddr(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(fromFile->SpyPort(), QStringLiteral("502"));
    EXPECT_EQ(fromFile->ConfigFile(), QStringLiteral("tavo_spy.xml"));
    EXPECT_EQ(fromFile->SharePort(), QStringLiteral("1003"));
    EXPECT_EQ(fromFile->Device(), nullptr);
    // A file that is no ZDF: the reason with the file's name, nothing added.
    b.Folder.WriteFile(QStringLiteral("bad.zdf"), "<PANELDATA>");
    w.ChooseZdfFile = [&] { return b.Folder.File(QStringLiteral("bad.zdf")); };
    QString warning;
    answerNextQuestion(QMessageBox::Ok, &warning);
    w.acPanelAddFromZDFExecute();
    EXPECT_TRUE(warning.contains(QStringLiteral("bad.zdf"))) << warning.toStdString();
    EXPECT_EQ(w.Model->rowCount(), 3);

    // Save writes the list; the action is off afterwards.
    w.acSaveExecute();
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("0"));
    EXPECT_TRUE(b.Folder.ReadList().contains("name=\"Panel AB\""));

    // Edit a stopped panel: it runs afterwards, with its new values.
    w.SelectRow(0);
    answerNextQuestion(QMessageBox::Ok);
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        EXPECT_EQ(f->edName->text(), QStringLiteral("East"));
        EXPECT_EQ(f->edTranslatePort->text(), QStringLiteral("1001"));
        f->edTranslatePort->setText(QStringLiteral("1101"));
        f->btnOk->click();
    });
    w.acPanelEditExecute();
    Srv::TDeviceItemLink* east = b.Links()->GetItem(0);
    EXPECT_EQ(east->SharePort(), QStringLiteral("1101"));
    EXPECT_TRUE(east->Active());
    EXPECT_TRUE(w.Modified());
    // A running panel cannot be removed; a stopped one can, after the question.
    EXPECT_EQ(b.Enabled().left(2), QStringLiteral("00"));
    w.SelectRow(1);
    QString removeQuestion;
    answerNextQuestion(QMessageBox::Ok, &removeQuestion);
    w.acPanelRemoveExecute();
    EXPECT_EQ(removeQuestion, QStringLiteral("Remove Panel|Are You Sure?"));
    ASSERT_EQ(w.Model->rowCount(), 2);
    EXPECT_EQ(b.Cell(1, 0), QStringLiteral("Panel AB"));
}

TEST(ServerWindow, ClosingStopsEveryPanelAndAsksToSave) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                     QString::number(FreePort())}});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    b.Links()->CreateDevice(QStringLiteral("New"), QStringLiteral("small.xml"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("1"), QStringLiteral("1002"));
    ASSERT_TRUE(WaitUntil([&] { return b.Links()->GetItem(0)->SharingServerActive(); }));

    // Cancel: the window stays open with every panel stopped, nothing saved.
    QString question;
    answerNextQuestion(QMessageBox::Cancel, &question);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(question, QStringLiteral("Save File|Save Configuration File?"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(b.Links()->GetItem(0)->Active());
    EXPECT_FALSE(b.Links()->GetItem(0)->SharingServerActive());
    EXPECT_EQ(b.Folder.ReadList(), saved);
    // Yes: saved and closed.
    answerNextQuestion(QMessageBox::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(b.List->DeviceItemLinks(), nullptr);
    EXPECT_TRUE(b.Folder.ReadList().contains("name=\"New\""));
    sim.Stop();
}

TEST(ServerWindow, TheSystemEndingTheProgramStopsEveryPanelAndClosesWithoutAskingOrSaving) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(sim.Port()),
                     QString::number(FreePort())}});
    TfrmMain& w = *b.Window;
    TCloseOnSignal closer;
    ASSERT_TRUE(closer.Installed());
    closer.BeforeClose = [&w](const QString& Reason) { w.SetUnattendedClose(Reason); };
    closer.SetWindow(&w);
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    b.Links()->CreateDevice(QStringLiteral("New"), QStringLiteral("small.xml"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("1"), QStringLiteral("1002"));
    ASSERT_TRUE(WaitUntil([&] { return b.Links()->GetItem(0)->SharingServerActive(); }));

    ::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return !w.isVisible(); }, 30000));
    EXPECT_EQ(b.List->DeviceItemLinks(), nullptr) << "every panel stopped and the list closed";
    EXPECT_EQ(b.Folder.ReadList(), saved) << "a changed list is not saved unasked";
    EXPECT_TRUE(b.Folder.ErrorLog().contains(
        QStringLiteral("The changed panel list \"shareobj.xml\" was not saved: SIGTERM received")))
        << b.Folder.ErrorLog().toStdString();
    sim.Stop();
}

TEST(ServerWindow, APanelWhoseDescriptionFailsLeavesSaveAsItWas) {
    TWindowBench b({});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    b.Folder.WriteDescription(QStringLiteral("broken.xml"), "<PANEL><EXCHANGE");
    const auto fillDialog = [](const char* SpyFile) {
        OnModal<TDeviceForm>([SpyFile](TDeviceForm* f) {
            f->edName->setText(QStringLiteral("East"));
            f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
            f->lbSpyFile->setText(QString::fromLatin1(SpyFile));
            f->btnOk->click();
        });
    };

    // Added by hand with a description that fails: the failure is shown, Save stays off.
    answerNextQuestion(QMessageBox::Ok);
    fillDialog("broken.xml");
    QString failure;
    answerNextQuestion(QMessageBox::Ok, &failure);
    w.acPanelAddManuallyExecute();
    EXPECT_TRUE(failure.contains(QStringLiteral("broken.xml"))) << failure.toStdString();
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("0"));

    // One that builds marks the list changed; saved, then edited into the failing description:
    // Save stays off again.
    answerNextQuestion(QMessageBox::Ok);
    fillDialog("small.xml");
    w.acPanelAddManuallyExecute();
    EXPECT_TRUE(w.Modified());
    w.acSaveExecute();
    ASSERT_FALSE(w.Modified());
    w.SelectRow(w.Model->rowCount() - 1);
    answerNextQuestion(QMessageBox::Ok);
    fillDialog("broken.xml");
    answerNextQuestion(QMessageBox::Ok);
    w.acPanelEditExecute();
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("0"));
}

TEST(ServerWindow, AFirstStartUsesTheScreenAndASavedPlaceWins) {
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QStringLiteral("1"),
                     QString::number(FreePort())}});
    const QRect area = b.Window->screen()->availableGeometry();
    const QRect frame = b.Window->geometry();
    EXPECT_FALSE(b.Window->isMaximized());
    EXPECT_GE(frame.width(), std::min(area.width(), std::max(556, area.width() * 2 / 3)));
    EXPECT_GE(frame.height(), std::min(area.height(), std::max(369, area.height() * 2 / 3)));
    EXPECT_TRUE(area.contains(frame.center())) << "centred on the screen";

    // The place it was closed at comes back.
    b.Window->setGeometry(40, 50, 600, 400);
    b.Window.reset();
    b.Window = std::make_unique<TfrmMain>(*b.List);
    b.Window->show();
    EXPECT_EQ(b.Window->size(), QSize(600, 400));
}

TEST(ServerProgram, TheSystemEndingTheProgramStopsItsPanelsAndClosesItsWindow) {
    TServerFolder folder;
    folder.WriteDescription(QStringLiteral("small.xml"), SmallPanel);
    const quint16 sharePort = FreePort();
    folder.WriteList(PanelListXml({{QStringLiteral("North"), QStringLiteral("small.xml"),
                                    QString::number(FreePort()), QString::number(sharePort)}}));
    const QByteArray list = folder.ReadList();
    const TProgramWorld world(folder.Path());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(TTerminationSignals::SignalName(signal).toStdString());
        for (const char* name : {"TAVOSRV.ini", "TAVOSRV.pos", "TAVOSRV.err"})
            QFile::remove(folder.File(QLatin1String(name)));
        QProcess program;
        world.Start(program, QStringLiteral(TAVOSRV_PROGRAM));
        // Its own ini file is written once the signals are caught.
        ASSERT_TRUE(
            WaitUntil([&] { return QFileInfo::exists(folder.File(QStringLiteral("TAVOSRV.ini"))); }, 60000))
            << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(folder.ReadFile(QStringLiteral("TAVOSRV.pos")).contains("[frmMain]"))
            << "the window's place is saved as it closes";
        EXPECT_TRUE(folder.ErrorLog().contains(TTerminationSignals::SignalName(signal) +
                                               QStringLiteral(" received: the program closes")))
            << folder.ErrorLog().toStdString();
        EXPECT_EQ(folder.ReadList(), list);
    }
}
