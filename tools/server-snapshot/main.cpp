// server-snapshot [output.png]
//
// Lays out a program folder for the sharing server with four panels: two served by the
// in-process panel simulator on loopback (running and shared), one whose panel cannot be reached
// and one that is stopped; opens the server window, waits until the states have settled and
// saves a picture of the window. Exit code 0 when the picture was written. Used for the
// documentation's screenshot (under Xvfb) and as a smoke test (offscreen).

#include "ServerPanelLinks.h"
#include "TClosedPort.h"
#include "TCommandLine.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSharedPanelList.h"
#include "TfrmMain.h"

#include "ToolSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const char* const Usage = "usage: server-snapshot [output.png]   (default: server-window.png)\n";

bool fail(const QString& Text) {
    std::fprintf(stderr, "server-snapshot: %s\n", qPrintable(Text));
    return false;
}

// Wanted when it can be listened on (share ports are numbered from 1001), else a free port.
quint16 portFor(quint16 Wanted) {
    QTcpServer probe;
    if (Wanted && probe.listen(QHostAddress::LocalHost, Wanted))
        return Wanted;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool run(const QString& Output) {
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));
    const QString root = folder.path() + u'/';

    QFile fixture(QStringLiteral(SERVER_SNAPSHOT_FIXTURES "/small.xml"));
    const QByteArray description = fixture.open(QIODevice::ReadOnly) ? fixture.readAll() : QByteArray();
    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(description, exchange, &error))
        return fail(error);
    TPanelSimulator north(exchange), south(exchange);
    if (!north.Start(0) || !south.Start(0))
        return fail(QStringLiteral("the simulator cannot listen"));
    const TClosedPort closed;
    const quint16 unreachable = closed.Port();
    if (unreachable == 0)
        return fail(QStringLiteral("no loopback port for the unreachable panel"));

    const auto device = [](const char* Path, const char* Name, quint16 SpyPort, int SharePort) {
        return QStringLiteral(
                   "    <device path=\"%1\" name=\"%2\" spyconfig=\"panel.xml\" ipaddr=\"127.0.0.1\" "
                   "spyport=\"%3\" shareport=\"%4\"/>\n")
            .arg(QLatin1String(Path), QLatin1String(Name))
            .arg(SpyPort)
            .arg(SharePort)
            .toUtf8();
    };
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shareobjects>\n  <devices>\n" +
        device("{4C7E1D2A-0001-4F1B-9C55-2B1A6E0F7C01}", "North building", north.Port(), portFor(1001)) +
        device("{4C7E1D2A-0002-4F1B-9C55-2B1A6E0F7C02}", "South building", south.Port(), portFor(1002)) +
        device("{4C7E1D2A-0003-4F1B-9C55-2B1A6E0F7C03}", "Warehouse", unreachable, portFor(1003)) +
        device("{4C7E1D2A-0004-4F1B-9C55-2B1A6E0F7C04}", "Car park", unreachable, portFor(1004)) +
        "  </devices>\n</shareobjects>\n";
    if (!WriteFolderFile(root + QStringLiteral("common.ini"),
                         "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\n") ||
        !WriteFolderFile(root + QStringLiteral("scheme/shareobj.xml"), list) ||
        !WriteFolderFile(root + QStringLiteral("config/panel.xml"), description))
        return fail(QStringLiteral("cannot lay out the program folder ") + root);

    TQtMainThreadDispatcher dispatcher;
    TServerEnv env;
    env.Dispatcher = &dispatcher;
    env.Profile.PollPeriodMs = 1000;
    env.Profile.ListenAddress = QStringLiteral("127.0.0.1");
    TSharedPanelList panels(env);
    if (panels.LoadSharedPanelList(&error) != TSharedPanelList::Loaded)
        return fail(error);
    TfrmMain window(panels);
    // The window's designed size, not the first start's share of the screen.
    window.resize(556, 369);
    window.show();
    window.FormCreate();
    Srv::TDeviceItemLinks* links = panels.DeviceItemLinks();
    // The car park is stopped by hand; the others settle.
    window.SelectRow(3);
    window.acPanelStopExecute();
    if (!WaitHandlingEvents(
            [&] {
                return links->GetItem(0)->SharingServerActive() && links->GetItem(1)->SharingServerActive() &&
                       links->GetItem(2)->ConnectionState() == csDisconnected;
            },
            20000))
        return fail(QStringLiteral("the panels did not settle"));
    window.SelectRow(0);
    WaitHandlingEvents([] { return false; }, 300); // let the window draw
    const QImage picture = window.grab().toImage();
    if (picture.isNull() || !picture.save(Output))
        return fail(QStringLiteral("cannot write ") + Output);
    window.close();
    north.Stop();
    south.Stop();
    std::printf("wrote %s (%dx%d)\n", qPrintable(Output), picture.width(), picture.height());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    TCommandLine args(QStringLiteral("server-snapshot"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    if (!args.Finish(1))
        return args.Refuse();
    const QString output =
        args.Plain().isEmpty() ? QStringLiteral("server-window.png") : args.Plain().first();
    QApplication app(argc, argv);
    return run(QFileInfo(output).absoluteFilePath()) ? 0 : 1;
}
