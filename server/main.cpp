// TAVOSRV, the panel sharing server: polls every panel of "shareobj.xml" and answers the
// workstations on one share port per panel, passing their commands on to the panel.

#include "MLfmt.h"
#include "TCloseOnSignal.h"
#include "TCommandLine.h"
#include "TDesktopFoundation.h"
#include "TSharedPanelList.h"
#include "TSockServer.h"
#include "TfrmMain.h"
#include "uUtils.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>

namespace {

const char* const Usage =
    "usage: TAVOSRV\n"
    "\n"
    "The panel sharing server. It reads its list of shared panels, \"shareobj.xml\", from the\n"
    "SCHEME folder of \"common.ini\" in the program folder (the executable's folder, or the folder\n"
    "named by TAVO_PROGRAM_DIR), polls every panel and answers workstations on each panel's share\n"
    "port. It takes no arguments.\n"
    "\n"
    "Commands (writes to a panel's command addresses) are passed on only from the addresses listed\n"
    "in [SHARING] COMMANDPEERS of the server's own ini file (addresses and CIDR subnets, separated\n"
    "by commas, semicolons or blanks); without the key every peer may command. Reads are answered\n"
    "for every peer. A refused command gets no reply and a line in the error log, TAVOSRV.err.\n"
    "\n"
    "  --help   show this text\n";

} // namespace

int main(int argc, char* argv[]) {
    // Arguments are looked at before any window system is needed.
    TCommandLine args(QStringLiteral("TAVOSRV"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    if (!args.Finish())
        return args.Refuse();

    QApplication app(argc, argv);
    // A logout or shutdown closes the window as the user would (every panel stopped), but asks
    // nothing: a changed list is not saved (the error log says so). Caught from the start,
    // before any file is touched.
    TCloseOnSignal closer;
    TDesktopFoundation foundation(TFoundationProfile::Server());
    if (int exitCode = 0; !foundation.Start(QStringLiteral("TAVOSRV"), exitCode))
        return exitCode;

    // A client that goes away while its reply is sent must not end the server; and the share
    // ports' bounds, not the default limit of open files, decide how many connections are held.
    std::signal(SIGPIPE, SIG_IGN);
    TSockServer::RaiseOpenFileLimit();

    TServerEnv env;
    env.Dispatcher = &foundation.Dispatcher();
    env.Profile.Share.CommandPeers = TCommandPeers::FromIniFile(GetIniFileName());
    TSharedPanelList list(env);
    QString error;
    switch (list.LoadSharedPanelList(&error)) {
    case TSharedPanelList::Loaded:
        break;
    case TSharedPanelList::Missing:
        // Nothing to serve: the program ends (the reason is in the error log).
        std::fprintf(stderr, "TAVOSRV: %s\n", qPrintable(error));
        return 1;
    case TSharedPanelList::Malformed: {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("TAVOSRV"), error, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    }

    TfrmMain window(list);
    window.show();
    window.FormCreate();
    // Given the window once it has started its panels: a signal that came meanwhile closes it as
    // soon as the event loop runs.
    closer.BeforeClose = [&window](const QString& Reason) { window.SetUnattendedClose(Reason); };
    closer.SetWindow(&window);
    return app.exec();
}
