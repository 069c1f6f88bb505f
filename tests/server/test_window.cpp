// The server window on the offscreen platform with a real panel list, real links and the panel
// simulator: its columns and state texts, the actions' enabling, adding panels by hand and from a
// ZDF file, editing, removing, saving, and closing; share ports that cannot be listened on, and
// adds and edits that fail.

#include "ServerPanelLinks.h"
#include "ServerTestSupport.h"
#include "TCloseOnSignal.h"
#include "TDeviceClass.h"
#include "TDeviceForm.h"
#include "TIniFile.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSharedPanelList.h"
#include "TTerminationSignals.h"
#include "TestFileSizeLimit.h"
#include "TestModal.h"
#include "TestProcess.h"
#include "TestWait.h"
#include "TestWindowLook.h"
#include "TfrmMain.h"
#include "TransportTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The text of a panel list as it stands.
struct TListText {
    explicit TListText(QByteArray Text) : Xml(std::move(Text)) {}
    QByteArray Xml;
};

struct TWindowBench {
    explicit TWindowBench(const QList<TListPanel>& Panels) : TWindowBench(TListText{PanelListXml(Panels)}) {}
    explicit TWindowBench(const TListText& Text) : Env(FastServerEnv(&Dispatcher)) {
        Folder.WriteDescription(QStringLiteral("small.xml"), SmallPanel);
        Folder.WriteDescription(QStringLiteral("tavo_spy.xml"), SmallPanel);
        Folder.WriteList(Text.Xml);
        List = std::make_unique<TSharedPanelList>(Env);
        EXPECT_EQ(List->LoadSharedPanelList(nullptr), TSharedPanelList::Loaded);
        Window = std::make_unique<TfrmMain>(*List);
        Window->show();
    }
    // The window over one panel "North" that Sim serves, shared on SharePort.
    TWindowBench(const TPanelSimulator& Sim, quint16 SharePort)
        : TWindowBench({{QStringLiteral("North"), QStringLiteral("small.xml"), QString::number(Sim.Port()),
                         QString::number(SharePort)}}) {}
    ~TWindowBench() {
        Window.reset();
        List.reset();
    }
    Srv::TDeviceItemLinks* Links() const { return List->DeviceItemLinks(); }
    // An unsaved change of the list: a panel "New" added (not started).
    void ChangeTheList() {
        Links()->CreateDevice(QStringLiteral("New"), QStringLiteral("small.xml"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("1"), QStringLiteral("1002"));
    }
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

// Answers every message box that opens while it lives, in turn with the next of Buttons (Escape
// once they are used up), and keeps "caption|text" of each; asks for nothing when none opens.
class TAnswers {
public:
    explicit TAnswers(QList<QMessageBox::StandardButton> Buttons) : FButtons(std::move(Buttons)) {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Seen << box->windowTitle() + u'|' + box->text();
            QAbstractButton* button =
                FButtons.isEmpty() ? box->escapeButton() : box->button(FButtons.takeFirst());
            if (button)
                button->click();
            else
                box->reject();
        });
        FTimer.start();
    }
    QStringList Seen;

private:
    QList<QMessageBox::StandardButton> FButtons;
    QTimer FTimer;
};

const QByteArray ReadZones = WithCrc(Bytes("01 03 01 00 00 04"));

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
    EXPECT_NE(fromFile->Device(), nullptr) << "prepared as a panel added by hand";
    EXPECT_FALSE(fromFile->Active());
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

// Closing asks first and stops the panels only when the window really closes: Cancel, and Yes
// with a save that fails, leave every panel polled and shared (the workstations behind the server
// keep their answers).
TEST(ServerWindow, ClosingAsksFirstAndCancelOrAFailedSaveLeavesEveryPanelShared) {
    TPanelSimulator sim(smallExchange());
    sim.SetMemory(0x100, Bytes("00 01 02 03"));
    ASSERT_TRUE(sim.Start(0));
    const quint16 sharePort = FreePort();
    TWindowBench b(sim, sharePort);
    TfrmMain& w = *b.Window;
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    b.ChangeTheList();
    Srv::TDeviceItemLink* north = b.Links()->GetItem(0);
    ASSERT_TRUE(WaitUntil([&] { return north->SharingServerActive(); }));
    const QString answer = HexText(WithCrc(Bytes("01 03 04 00 01 02 03")));
    const auto expectShared = [&](const char* After) {
        SCOPED_TRACE(After);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(b.List->DeviceItemLinks(), b.Links());
        ASSERT_EQ(b.Links()->GetItem(0), north);
        EXPECT_TRUE(north->Active());
        EXPECT_TRUE(north->SharingServerActive());
        EXPECT_EQ(b.Cell(0, 2), QStringLiteral("Connected"));
        EXPECT_EQ(b.Cell(0, 3), QStringLiteral("Running"));
        EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)), answer);
    };

    {
        TAnswers answers({QMessageBox::Cancel});
        EXPECT_FALSE(w.close());
        EXPECT_EQ(answers.Seen, QStringList{QStringLiteral("Save File|Save Configuration File?")});
    }
    expectShared("Cancel");
    EXPECT_EQ(b.Folder.ReadList(), saved);

    // Yes, and the list cannot be written (a file stands where the scheme folder was).
    ASSERT_TRUE(QDir(b.Folder.File(QStringLiteral("scheme"))).removeRecursively());
    b.Folder.WriteFile(QStringLiteral("scheme"), "not a folder");
    {
        TAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
        EXPECT_FALSE(w.close());
        ASSERT_EQ(answers.Seen.size(), 2) << answers.Seen.join(u'\n').toStdString();
        EXPECT_TRUE(answers.Seen[1].contains(QStringLiteral("shareobj.xml")))
            << answers.Seen[1].toStdString();
    }
    expectShared("a failed save");

    // Yes with the folder back: saved, then every panel stopped and the window closed.
    QFile::remove(b.Folder.File(QStringLiteral("scheme")));
    ASSERT_TRUE(QDir(b.Folder.Path()).mkpath(QStringLiteral("scheme")));
    {
        TAnswers answers({QMessageBox::Yes});
        EXPECT_TRUE(w.close());
        EXPECT_EQ(answers.Seen.size(), 1);
    }
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(b.List->DeviceItemLinks(), nullptr);
    EXPECT_EQ(w.Model->rowCount(), 0);
    EXPECT_TRUE(b.Folder.ReadList().contains("name=\"New\""));
    EXPECT_FALSE(PortOpen(sharePort));
    sim.Stop();
}

// The closing path for a caller that must not ask (the end of a session, a signal): nothing is
// asked, nothing saved, every panel stopped.
TEST(ServerWindow, ClosingWithoutSavingAsksNothing) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    const quint16 sharePort = FreePort();
    TWindowBench b(sim, sharePort);
    TfrmMain& w = *b.Window;
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    b.ChangeTheList();
    ASSERT_TRUE(WaitUntil([&] { return b.Links()->GetItem(0)->SharingServerActive(); }));
    TAnswers answers({});
    w.CloseWithoutSaving();
    EXPECT_TRUE(answers.Seen.isEmpty()) << answers.Seen.join(u'\n').toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(b.List->DeviceItemLinks(), nullptr);
    EXPECT_EQ(b.Folder.ReadList(), saved);
    EXPECT_FALSE(PortOpen(sharePort));
    sim.Stop();
}

// The "Share Service" column tells whether the share port really listens. Ports the list cannot
// give a panel (the port of a panel before it, 0, beyond 65535) leave that panel stopped, named
// with its port in the error log and in the window's start message; a port another program holds
// is not "Running", and the row's hint and the error log say why.
TEST(ServerWindow, ASharePortThatDoesNotListenIsNotShownRunning) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    QTcpServer holder; // another program on the port
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString spyPort = QString::number(sim.Port());
    const QString held = QString::number(holder.serverPort());
    struct Case {
        const char* Name;
        QString SharePort; // of the second panel; empty: the first panel's
        bool Started;
        QString Reason;
        QString Service; // what "Share Service" shows
    };
    const QString stopped = QStringLiteral("Stopped");
    const Case cases[] = {
        {"the share port of the panel before it", QString(), false,
         QStringLiteral("is the share port of panel \"First\""), stopped},
        // Started, it waits for its port (tried again until the other program lets it go).
        {"a port another program holds", held, true,
         QStringLiteral("share port %1 cannot be listened on").arg(held), QStringLiteral("Waiting For Port")},
        {"port 0 (the system would choose one)", QStringLiteral("0"), false,
         QStringLiteral("share port \"0\" is not a port from 1 to 65535"), stopped},
        {"port 70000 in the file", QStringLiteral("70000"), false,
         QStringLiteral("share port \"70000\" is not a port from 1 to 65535"), stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString firstPort = QString::number(FreePort());
        const QString secondPort = c.SharePort.isEmpty() ? firstPort : c.SharePort;
        TWindowBench b({{QStringLiteral("First"), QStringLiteral("small.xml"), spyPort, firstPort},
                        {QStringLiteral("Second"), QStringLiteral("small.xml"), spyPort, secondPort}});
        TAnswers answers({QMessageBox::Ok});
        b.Window->FormCreate();
        Srv::TDeviceItemLink* second = b.Links()->GetItem(1);
        ASSERT_TRUE(WaitUntil([&] { return b.Cell(0, 3) == QLatin1String("Running"); }));
        if (c.Started) {
            // Its first read pass has tried the port.
            ASSERT_TRUE(WaitUntil([&] { return second->ReadDataState() == rdReady; }));
            EXPECT_TRUE(answers.Seen.isEmpty());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !answers.Seen.isEmpty(); }));
            EXPECT_TRUE(answers.Seen[0].contains(QStringLiteral("\"Second\"")) &&
                        answers.Seen[0].contains(c.Reason))
                << answers.Seen[0].toStdString();
        }
        EXPECT_EQ(second->Active(), c.Started);
        EXPECT_FALSE(second->SharingServerActive());
        EXPECT_EQ(b.Cell(1, 1), secondPort);
        EXPECT_EQ(b.Cell(1, 3), c.Service);
        const QString hint = b.Window->Model->data(b.Window->Model->index(1, 3), Qt::ToolTipRole).toString();
        EXPECT_TRUE(hint.contains(c.Reason)) << hint.toStdString();
        const QString log = b.Folder.ErrorLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Panel \"Second\"")) && log.contains(c.Reason))
            << log.toStdString();
        // The first panel keeps its port; the held one is still the other program's.
        EXPECT_TRUE(PortOpen(firstPort.toUShort()));
        EXPECT_TRUE(holder.isListening());
    }
    sim.Stop();
}

// A share port that another program holds when the panel is to be shared is tried again until it
// listens: one error-log line when it fails and one when it listens, and meanwhile the row says
// what the panel waits for. A panel lost while it waits is no longer to be shared: its port is no
// longer tried, and one let go afterwards stays free.
TEST(ServerWindow, ASharePortHeldElsewhereIsTriedAgainUntilItListens) {
    TPanelSimulator sim(smallExchange());
    sim.SetMemory(0x100, Bytes("00 01 02 03"));
    ASSERT_TRUE(sim.Start(0));
    // Another program on the port; a port no client or other listener is given while it is let go.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, FreePort()));
    const quint16 sharePort = holder.serverPort();
    TWindowBench b(sim, sharePort);
    b.Window->FormCreate();
    Srv::TDeviceItemLink* north = b.Links()->GetItem(0);
    const QString failed = QStringLiteral("Panel \"North\": share port %1 cannot be listened on: bind to "
                                          "127.0.0.1:%1")
                               .arg(sharePort);
    const QString listens = QStringLiteral("Panel \"North\": share port %1 listens now").arg(sharePort);
    const auto hint = [&] {
        return b.Window->Model->data(b.Window->Model->index(0, 3), Qt::ToolTipRole).toString();
    };

    ASSERT_TRUE(WaitUntil([&] { return north->SharePortAttempts() >= 4; })) << north->SharePortAttempts();
    EXPECT_TRUE(north->WaitingForSharePort());
    EXPECT_FALSE(north->SharingServerActive());
    EXPECT_EQ(b.Cell(0, 2), QStringLiteral("Connected"));
    EXPECT_EQ(b.Cell(0, 3), QStringLiteral("Waiting For Port"));
    EXPECT_TRUE(hint().contains(QStringLiteral("share port %1 cannot be listened on").arg(sharePort)) &&
                hint().contains(QStringLiteral("tried again every 100 ms")))
        << hint().toStdString();
    EXPECT_EQ(b.Folder.ErrorLog().count(failed), 1) << b.Folder.ErrorLog().toStdString();
    EXPECT_EQ(b.Folder.ServerLog().count(QStringLiteral("Can't create socket")), 1)
        << b.Folder.ServerLog().toStdString();

    // The other program lets it go: the next try listens, and a workstation's read is answered.
    holder.close();
    ASSERT_TRUE(WaitUntil([&] { return b.Cell(0, 3) == QLatin1String("Running"); }));
    EXPECT_FALSE(north->WaitingForSharePort());
    EXPECT_EQ(HexText(ShareRequest(sharePort, ReadZones)), HexText(WithCrc(Bytes("01 03 04 00 01 02 03"))));
    EXPECT_EQ(hint(), QString());
    EXPECT_EQ(b.Folder.ErrorLog().count(listens), 1) << b.Folder.ErrorLog().toStdString();
    EXPECT_EQ(b.Folder.ErrorLog().count(failed), 1);

    // Lost, then back while the port is held again: it waits anew (a line of its own).
    sim.SetFault(TPanelSimFault::Refuse);
    ASSERT_TRUE(WaitUntil([&] { return b.Cell(0, 3) == QLatin1String("Stopped"); }));
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, sharePort));
    sim.SetFault(TPanelSimFault::None);
    ASSERT_TRUE(WaitUntil([&] { return north->WaitingForSharePort(); }));
    EXPECT_EQ(b.Folder.ErrorLog().count(failed), 2);
    // Lost while it waits: no longer to be shared, nothing waited for.
    sim.SetFault(TPanelSimFault::Refuse);
    ASSERT_TRUE(WaitUntil([&] { return north->ConnectionState() == csDisconnected; }));
    EXPECT_FALSE(north->WaitingForSharePort());
    EXPECT_EQ(b.Cell(0, 3), QStringLiteral("Stopped"));
    EXPECT_EQ(hint(), QString());
    const int attempts = north->SharePortAttempts();
    holder.close();
    // Many poll cycles, and many times the retry interval, later the port is still free.
    const int cycles = north->PollThread()->Cycles();
    ASSERT_TRUE(WaitUntil([&] { return north->PollThread()->Cycles() >= cycles + 15; }));
    EXPECT_EQ(north->SharePortAttempts(), attempts);
    EXPECT_FALSE(PortOpen(sharePort));
    EXPECT_EQ(b.Folder.ErrorLog().count(listens), 1);
    sim.Stop();
}

// The panel dialog refuses a sharing port that another panel of the list has, and ports outside
// 1 to 65535; a panel keeps its own port when edited.
TEST(ServerWindow, PanelDialogRefusesSharePortsTheListCannotGive) {
    TWindowBench b(
        {{QStringLiteral("North"), QStringLiteral("small.xml"), QStringLiteral("1"), QStringLiteral("2001")},
         {QStringLiteral("South"), QStringLiteral("small.xml"), QStringLiteral("1"),
          QStringLiteral("2002")}});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    w.SelectRow(1);
    w.acPanelStopExecute();
    struct Case {
        const char* Name;
        bool Edit; // edit South, else add
        QString Port;
        QString Refusal; // empty: accepted
    };
    const Case cases[] = {
        {"add: North's port", false, QStringLiteral("2001"),
         QStringLiteral("Sharing Port Used By Panel \"North\"")},
        {"add: South's port, padded", false, QStringLiteral(" 2002 "),
         QStringLiteral("Sharing Port Used By Panel \"South\"")},
        {"add: 0", false, QStringLiteral("0"), QStringLiteral("Need Correct Trnslate Port")},
        {"add: 70000", false, QStringLiteral("70000"), QStringLiteral("Need Correct Trnslate Port")},
        {"edit South: North's port", true, QStringLiteral("2001"),
         QStringLiteral("Sharing Port Used By Panel \"North\"")},
        {"edit South: 65536", true, QStringLiteral("65536"), QStringLiteral("Need Correct Trnslate Port")},
        {"edit South: its own port", true, QStringLiteral("2002"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        w.SelectRow(1);
        bool focused = false;
        OnModal<TDeviceForm>([&](TDeviceForm* f) {
            f->edName->setText(QStringLiteral("East"));
            f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
            f->edTranslatePort->setText(c.Port);
            f->btnOk->click();
            // A refused port keeps the dialog open, the port selected; cancelled here.
            focused = f->focusWidget() == f->edTranslatePort;
            if (f->isVisible())
                f->btnCancel->click();
        });
        TAnswers answers({QMessageBox::Ok, QMessageBox::Ok}); // the question, the refusal
        if (c.Edit)
            w.acPanelEditExecute();
        else
            w.acPanelAddManuallyExecute();
        if (c.Refusal.isEmpty()) {
            EXPECT_EQ(answers.Seen.size(), 1) << answers.Seen.join(u'\n').toStdString();
            EXPECT_EQ(b.Links()->GetItem(1)->SharePort(), c.Port);
        } else {
            ASSERT_EQ(answers.Seen.size(), 2);
            EXPECT_EQ(answers.Seen[1], QStringLiteral("Incorrect Parameter|") + c.Refusal);
            EXPECT_TRUE(focused);
        }
        EXPECT_EQ(w.Model->rowCount(), 2);
    }
}

TEST(ServerWindow, TheSystemEndingTheProgramStopsEveryPanelAndClosesWithoutAskingOrSaving) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    TWindowBench b(sim, FreePort());
    TfrmMain& w = *b.Window;
    TCloseOnSignal closer;
    ASSERT_TRUE(closer.Installed());
    closer.BeforeClose = [&w](const QString& Reason) { w.SetUnattendedClose(Reason); };
    closer.SetWindow(&w);
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    b.ChangeTheList();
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

// A failed add or edit leaves the list, the file and the change flag exactly as they were: the
// panel is not added, the edited record keeps its values, and closing asks nothing.
TEST(ServerWindow, AFailedAddOrEditLeavesTheListTheFileAndSaveAsTheyWere) {
    TWindowBench b({});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    b.Folder.WriteDescription(QStringLiteral("broken.xml"), "<PANEL><EXCHANGE");
    const auto fillDialog = [](const char* SpyFile, const char* SharePort) {
        OnModal<TDeviceForm>([SpyFile, SharePort](TDeviceForm* f) {
            f->edName->setText(QStringLiteral("East"));
            f->edIPAddress->setText(QStringLiteral("127.0.0.1"));
            f->lbSpyFile->setText(QString::fromLatin1(SpyFile));
            if (SharePort)
                f->edTranslatePort->setText(QString::fromLatin1(SharePort));
            f->btnOk->click();
        });
    };
    const QString emptyList = b.Links()->CurrentContent();

    // Added by hand with a description that fails: the failure is shown, nothing is added.
    {
        fillDialog("broken.xml", nullptr);
        TAnswers answers({QMessageBox::Ok, QMessageBox::Ok});
        w.acPanelAddManuallyExecute();
        ASSERT_EQ(answers.Seen.size(), 2);
        EXPECT_TRUE(answers.Seen[1].contains(QStringLiteral("broken.xml"))) << answers.Seen[1].toStdString();
    }
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("0"));
    EXPECT_EQ(w.Model->rowCount(), 0);
    EXPECT_EQ(b.Links()->Count(), 0);
    EXPECT_EQ(b.Links()->CurrentContent(), emptyList);
    EXPECT_FALSE(b.Links()->NeedSave());

    // One that builds marks the list changed; saved.
    {
        fillDialog("small.xml", "1101");
        TAnswers answers({QMessageBox::Ok});
        w.acPanelAddManuallyExecute();
    }
    ASSERT_EQ(w.Model->rowCount(), 1);
    EXPECT_TRUE(w.Modified());
    w.acSaveExecute();
    ASSERT_FALSE(w.Modified());
    const QByteArray savedFile = b.Folder.ReadList();
    const QString savedList = b.Links()->CurrentContent();
    Srv::TDeviceItemLink* east = b.Links()->GetItem(0);
    ASSERT_NE(east->Device(), nullptr);

    // Edited into the failing description and a new share port: the failure is shown, the record
    // keeps its values (and its model), Save stays off, and closing neither asks nor writes.
    w.SelectRow(0);
    {
        fillDialog("broken.xml", "1102");
        TAnswers answers({QMessageBox::Ok, QMessageBox::Ok});
        w.acPanelEditExecute();
        ASSERT_EQ(answers.Seen.size(), 2);
        EXPECT_TRUE(answers.Seen[1].contains(QStringLiteral("broken.xml"))) << answers.Seen[1].toStdString();
    }
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("0"));
    EXPECT_EQ(b.Cell(0, 1), QStringLiteral("1101"));
    EXPECT_EQ(east->SharePort(), QStringLiteral("1101"));
    EXPECT_EQ(east->ConfigFile(), QStringLiteral("small.xml"));
    EXPECT_NE(east->Device(), nullptr);
    EXPECT_FALSE(east->Active());
    EXPECT_EQ(b.Links()->CurrentContent(), savedList);
    {
        TAnswers answers({QMessageBox::Yes});
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(answers.Seen.isEmpty()) << answers.Seen.join(u'\n').toStdString();
    }
    EXPECT_EQ(b.Folder.ReadList(), savedFile);
}

// Remove a panel and Save while the disk is full (the process may not write past 2 KiB; the list
// is 5 KiB): the failure is shown and goes to the error log once, the list stays changed with Save on,
// and the file keeps its bytes. With room again, Save writes the change.
TEST(ServerWindow, ASaveOnAFullDiskSaysSoAndKeepsTheChangeAndTheOldList) {
    QByteArray xml = PanelListXml({{QStringLiteral("East"), QStringLiteral("small.xml"), QStringLiteral("1"),
                                    QString::number(FreePort())},
                                   {QStringLiteral("West"), QStringLiteral("small.xml"), QStringLiteral("1"),
                                    QString::number(FreePort())}});
    xml.insert(xml.indexOf('\n') + 1, "<!-- " + QByteArray(5000, '-').replace("--", "- ") + " -->\n");
    TWindowBench b(TListText{xml});
    TfrmMain& w = *b.Window;
    w.FormCreate();
    const QByteArray saved = b.Folder.ReadList();
    w.SelectRow(1);
    w.acPanelStopExecute();
    answerNextQuestion(QMessageBox::Ok);
    w.acPanelRemoveExecute();
    ASSERT_EQ(w.Model->rowCount(), 1);
    ASSERT_TRUE(w.Modified());
    ASSERT_LT(b.Folder.ErrorLog().size(), 1024) << "room for the line the failure writes";
    {
        TFileSizeLimit limit(2048);
        ASSERT_TRUE(limit.Active());
        TAnswers answers({QMessageBox::Ok});
        w.acSaveExecute();
        ASSERT_EQ(answers.Seen.size(), 1);
        EXPECT_TRUE(answers.Seen[0].contains(QStringLiteral("shareobj.xml")) &&
                    answers.Seen[0].contains(QStringLiteral("File too large")))
            << answers.Seen[0].toStdString();
    }
    EXPECT_TRUE(w.Modified());
    EXPECT_EQ(b.Enabled().right(1), QStringLiteral("1"));
    EXPECT_EQ(b.Folder.ReadList(), saved);
    const QString log = b.Folder.ErrorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("shareobj.xml\" not written")) &&
                log.contains(QStringLiteral("File too large")))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("shareobj.xml\" not written")), 1) << "logged once";

    w.acSaveExecute();
    EXPECT_FALSE(w.Modified());
    EXPECT_FALSE(b.Folder.ReadList().contains("name=\"West\""));
    EXPECT_TRUE(b.Folder.ReadList().contains("name=\"East\""));
}

// A panel from a ZDF file follows the rules of one added by hand: a share port no panel of the list
// has, and a description the model can be built from; otherwise nothing is added and the message
// names the file and the reason.
TEST(ServerWindow, APanelFromAZdfFileGetsAFreeSharePortAndAUsableDescriptionOrIsRefused) {
    struct Case {
        const char* Name;
        QStringList SharePorts; // of the panels in the list
        QByteArray Description; // "tavo_spy.xml" in CONFIG; none when empty
        QString Port;           // given to the new panel; empty: refused
        QStringList Refusal;    // what the refusal names
    };
    const QByteArray noBase = QByteArray(SmallPanel).replace("BASE=\"$100\" ", "");
    const Case cases[] = {
        {"a panel on the last port", {"65535"}, SmallPanel, "65534", {}},
        {"a number past the ports, the top ports held", {"70000", "65535", "65534"}, SmallPanel, "65533", {}},
        {"ports that are no numbers passed over", {"2000", "abc"}, SmallPanel, "2001", {}},
        {"description not in CONFIG",
         {"2000"},
         {},
         {},
         {"panel.zdf", "\"Panel AB\"", "\"tavo_spy.xml\" cannot be read"}},
        {"description the model refuses",
         {"2000"},
         noBase,
         {},
         {"panel.zdf", "\"Panel AB\"", "\"tavo_spy.xml\"", "entity list \"ZONE\" has no BASE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TListPanel> panels;
        for (const QString& port : c.SharePorts)
            panels.append(
                {QStringLiteral("P") + port, QStringLiteral("small.xml"), QStringLiteral("1"), port});
        TWindowBench b(panels);
        if (c.Description.isEmpty())
            QFile::remove(b.Folder.File(QStringLiteral("config/tavo_spy.xml")));
        else
            b.Folder.WriteDescription(QStringLiteral("tavo_spy.xml"), c.Description);
        TfrmMain& w = *b.Window;
        const QString before = b.Links()->CurrentContent();
        w.ChooseZdfFile = [] { return TestDataPath(QStringLiteral("editor/panel.zdf")); };
        TAnswers answers({QMessageBox::Ok});
        w.acPanelAddFromZDFExecute();
        if (c.Port.isEmpty()) {
            ASSERT_EQ(answers.Seen.size(), 1);
            for (const QString& part : c.Refusal) {
                EXPECT_TRUE(answers.Seen[0].contains(part))
                    << part.toStdString() << " in " << answers.Seen[0].toStdString();
                EXPECT_TRUE(b.Folder.ErrorLog().contains(part)) << b.Folder.ErrorLog().toStdString();
            }
            EXPECT_EQ(b.Links()->Count(), c.SharePorts.size());
            EXPECT_EQ(b.Links()->CurrentContent(), before);
            EXPECT_FALSE(w.Modified());
            continue;
        }
        EXPECT_TRUE(answers.Seen.isEmpty()) << answers.Seen.join(u'\n').toStdString();
        ASSERT_EQ(b.Links()->Count(), c.SharePorts.size() + 1);
        Srv::TDeviceItemLink* added = b.Links()->GetItem(b.Links()->Count() - 1);
        EXPECT_EQ(added->Name(), QStringLiteral("Panel AB"));
        EXPECT_EQ(added->SharePort(), c.Port);
        EXPECT_EQ(b.Links()->SharePortProblem(added->SharePort(), added, false), QString());
        EXPECT_NE(added->Device(), nullptr);
        EXPECT_TRUE(w.Modified());
        // Saved and started: no panel of the list refuses it its port.
        w.acSaveExecute();
        EXPECT_TRUE(b.Folder.ReadList().contains("shareport=\"" + c.Port.toUtf8() + "\""));
        EXPECT_NO_THROW(added->Start());
        added->Stop();
    }
}

// A failed edit names the panel, its description file and what the description lacks, in the
// message and in the error log.
TEST(ServerWindow, AFailedEditNamesThePanelTheDescriptionAndWhatIsWrong) {
    const QByteArray noBit =
        QByteArray(SmallPanel)
            .replace("<STATE TYPE=\"VALUE\" BYTESIZE=\"1\"/>",
                     "<STATE TYPE=\"VALUE\" BYTESIZE=\"1\"/><ALARMS TYPE=\"FLAGS\"><FLAG TYPE=\"STATE\" "
                     "NAME=\"FIRE\"/></ALARMS>")
            .replace("<ZONE><STATE TYPE=\"STATE\"/></ZONE>",
                     "<ZONE><STATE TYPE=\"STATE\"/><ALARMS TYPE=\"ALARMS\"/></ZONE>");
    ASSERT_NE(noBit, SmallPanel);
    struct Case {
        const char* File;
        QByteArray Description;
        QString Fault;
    };
    const Case cases[] = {
        {"nobit.xml", noBit, QStringLiteral("attribute \"BIT\" missing")},
        // The server's build names the list whose component is missing.
        {"nocomponent.xml", QByteArray(SmallPanel).replace("COMPONENT=\"ZONE\"", "COMPONENT=\"NOSUCH\""),
         QStringLiteral("no definition in COMPONENTS for \"ZONE\"")},
        {"lowercase.xml", QByteArray(SmallPanel).replace("TYPE=\"VALUE\"", "TYPE=\"value\""),
         QStringLiteral("unknown type \"value\"")},
    };
    TWindowBench b(
        {{QStringLiteral("East"), QStringLiteral("small.xml"), QStringLiteral("1"), QStringLiteral("1101")}});
    TfrmMain& w = *b.Window;
    w.RefreshPanelList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        b.Folder.WriteDescription(QString::fromLatin1(c.File), c.Description);
        w.SelectRow(0);
        OnModal<TDeviceForm>([&c](TDeviceForm* f) {
            f->lbSpyFile->setText(QString::fromLatin1(c.File));
            f->btnOk->click();
        });
        TAnswers answers({QMessageBox::Ok, QMessageBox::Ok});
        w.acPanelEditExecute();
        ASSERT_EQ(answers.Seen.size(), 2);
        const QString expected = QStringLiteral("Panel \"East\": device description \"%1\": %2")
                                     .arg(QString::fromLatin1(c.File), c.Fault);
        EXPECT_TRUE(answers.Seen[1].contains(expected)) << answers.Seen[1].toStdString();
        EXPECT_TRUE(b.Folder.ErrorLog().contains(expected)) << b.Folder.ErrorLog().toStdString();
        EXPECT_EQ(b.Links()->GetItem(0)->ConfigFile(), QStringLiteral("small.xml"));
    }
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

// The server's window has the window commands of every window on the right click of its frame
// (the group box and its title, the button bar); the list keeps its own right click. The font
// chosen there is the common font of every window, and the list's window takes it at once.
TEST(ServerWindow, ItsWindowCommandsAreOnTheRightClickOfItsFrame) {
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QStringLiteral("1"),
                     QString::number(FreePort())}});
    QDir().mkpath(b.Folder.File(QStringLiteral("language/English")));
    b.Window = std::make_unique<TfrmMain>(*b.List);
    b.Window->show();
    QCoreApplication::processEvents();
    const QStringList commands{QStringLiteral("-"), QStringLiteral("Font Property=1025"),
                               QStringLiteral("Font Color=1026"), QStringLiteral("Interface Language=1027")};
    // The group box's title, the bar between its buttons.
    const QPoint bar = b.Window->pnPanelsControls->rect().center();
    for (const auto& [at, point] : {std::pair{static_cast<QWidget*>(b.Window->gbxPanels), QPoint(2, 2)},
                                    std::pair{b.Window->pnPanelsControls, bar}}) {
        SCOPED_TRACE(at->objectName().toStdString());
        QMenu* menu = RightClick(at, point);
        EXPECT_EQ(CommandLines(menu), commands);
        if (menu)
            menu->close();
    }
    EXPECT_EQ(RightClick(b.Window->lvPanels->viewport(), QPoint(5, 5)), nullptr);

    b.Window->Core()->ChooseFont = [](QFont& Font) {
        Font.setPointSize(15);
        return true;
    };
    QMenu* menu = RightClick(b.Window->gbxPanels, QPoint(2, 2));
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 1025)
            a->trigger();
    menu->close();
    EXPECT_EQ(b.Window->lvPanels->font().pointSize(), 15);
    EXPECT_EQ(TIniFile(b.Folder.File(QStringLiteral("common.ini")))
                  .ReadString(QStringLiteral("FONT"), QStringLiteral("SIZE"), QString()),
              QStringLiteral("15"));
}

// A window closed on a larger screen comes back whole on a smaller one, and maximised when it was.
TEST(ServerWindow, ASavedPlaceLargerThanTheScreenComesBackOnTheScreen) {
    TWindowBench b({{QStringLiteral("North"), QStringLiteral("small.xml"), QStringLiteral("1"),
                     QString::number(FreePort())}});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(area.width(), 1800);
    for (int state : {0, 2}) {
        SCOPED_TRACE(state);
        b.Window.reset();
        WriteSavedPlace(QStringLiteral("frmMain"), QRect(100, 80, 1800, 1000), state);
        b.Window = std::make_unique<TfrmMain>(*b.List);
        b.Window->show();
        QCoreApplication::processEvents();
        QString where;
        EXPECT_EQ(b.Window->isMaximized(), state == 2);
        EXPECT_TRUE(WholeOnTheScreen(b.Window.get(), &where)) << where.toStdString();
        EXPECT_TRUE(area.contains(b.Window->normalGeometry()));
    }
}

// With a larger common font the list's titles and names are never cut silently: a title or a
// name too long for its column is cut with "…" and whole in its tip, and the share port is shown
// whole.
TEST(ServerWindow, AtALargerFontTitlesAndNamesAreCutVisiblyAndPortsShownWhole) {
    const QString name = QStringLiteral("North panel of the east wing, second floor");
    TWindowBench b({{name, QStringLiteral("small.xml"), QStringLiteral("1"), QStringLiteral("47101")}});
    TIniFile common(b.Folder.File(QStringLiteral("common.ini")));
    common.WriteString(QStringLiteral("FONT"), QStringLiteral("NAME"), QStringLiteral("DejaVu Sans"));
    common.WriteInteger(QStringLiteral("FONT"), QStringLiteral("SIZE"), 20);
    ASSERT_TRUE(common.UpdateFile());
    b.Window = std::make_unique<TfrmMain>(*b.List);
    b.Window->show();
    b.Window->FormCreate();
    QCoreApplication::processEvents();
    QTreeView* list = b.Window->lvPanels;
    QHeaderView* titles = list->header();
    EXPECT_EQ(titles->font().pointSize(), 20);
    QStringList cut;
    EXPECT_EQ(TitlesPastTheirSection(titles, &cut), QStringList());
    EXPECT_FALSE(cut.isEmpty()) << "a title longer than its column at 20 pt";
    const int port = 1;
    EXPECT_EQ(ToolTipAt(titles->viewport(),
                        QPoint(titles->sectionViewportPosition(port) + 5, titles->height() / 2)),
              titles->sectionSize(port) <
                      titles->fontMetrics().horizontalAdvance(QStringLiteral("Share Port"))
                  ? QStringLiteral("Share Port")
                  : QString());

    const QModelIndex panel = b.Window->Model->index(0, 0);
    const QRect row = list->visualRect(panel);
    ASSERT_TRUE(row.isValid());
    QStringList painted;
    for (const TPaintedText& t : PaintedTexts(list->viewport()))
        painted << t.Text;
    EXPECT_TRUE(painted.contains(QStringLiteral("47101"))) << painted.join(u'|').toStdString();
    EXPECT_FALSE(painted.contains(name)) << "the name is longer than its column";
    // No text above or below its row (the list scrolls sideways to what is beyond its edge).
    EXPECT_EQ(TextsOutside(list->viewport(), QRect(-10000, row.top(), 20000, row.height())), QStringList());
    EXPECT_EQ(ToolTipAt(list->viewport(), row.center()), name);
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
        ASSERT_EQ(world.EndBySignal(QStringLiteral(TAVOSRV_PROGRAM), QStringLiteral("TAVOSRV.ini"), signal),
                  QString());
        EXPECT_TRUE(folder.ReadFile(QStringLiteral("TAVOSRV.pos")).contains("[frmMain]"))
            << "the window's place is saved as it closes";
        EXPECT_TRUE(folder.ErrorLog().contains(TTerminationSignals::SignalName(signal) +
                                               QStringLiteral(" received: the program closes")))
            << folder.ErrorLog().toStdString();
        EXPECT_EQ(folder.ReadList(), list);
    }
}

// The server on a disk with no room at all (no file it writes can take a byte) starts and serves
// its panel's share port: a full disk is no reason to refuse. What it cannot save is said once
// on its standard error (its error log cannot take it either), and only when there is something
// to save: an ini file that holds its keys is not written at all.
TEST(ServerProgram, StartsAndServesOnAFullDisk) {
    TPanelSimulator sim(smallExchange());
    ASSERT_TRUE(sim.Start(0));
    TServerFolder folder;
    folder.WriteDescription(QStringLiteral("small.xml"), SmallPanel);
    const quint16 sharePort = FreePort();
    folder.WriteList(PanelListXml({{QStringLiteral("North"), QStringLiteral("small.xml"),
                                    QString::number(sim.Port()), QString::number(sharePort)}}));
    const QByteArray list = folder.ReadList();
    const TProgramWorld world(folder.Path());
    const QString ini = folder.File(QStringLiteral("TAVOSRV.ini"));
    for (const bool iniThere : {false, true}) {
        SCOPED_TRACE(iniThere ? "its ini file holds its keys" : "no ini file yet");
        QFile::remove(ini);
        if (iniThere) {
            ASSERT_TRUE(folder.WriteFile(QStringLiteral("TAVOSRV.ini"),
                                         "[LOGGING]\r\nLOGLEVEL=0\r\n[SYSTEM]\r\nTRANSLATE_MODE=0\r\n"));
        }
        QProcess program;
        LimitChildFileSize(program, 0);
        world.Start(program, QStringLiteral(TAVOSRV_PROGRAM));
        // Once it has read the panel, its share port takes workstations.
        const bool serving = WaitUntil(
            [&] {
                QTcpSocket client;
                client.connectToHost(QHostAddress::LocalHost, sharePort);
                return client.waitForConnected(1000) || program.state() == QProcess::NotRunning;
            },
            120000);
        EXPECT_TRUE(serving && program.state() == QProcess::Running);
        if (program.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(errors.count(QStringLiteral("not saved to ") + ini), iniThere ? 0 : 1)
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String("SIGTERM received: the program closes")))
            << errors.toStdString();
        EXPECT_EQ(folder.ReadList(), list);
        EXPECT_EQ(QFileInfo::exists(ini), iniThere);
    }
}
