// TAVOCFG, the installer's editor of the site scheme "mapobjects.xml": panels added by hand or from ZDF files
// and read, zones and sensors drawn on the maps and bound to the panels' entities.

#include "MLfmt.h"
#include "TCloseOnSignal.h"
#include "TCommandLine.h"
#include "TDesktopFoundation.h"
#include "TMainForm.h"
#include "TQtSitePrompts.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const char* const Usage = "usage: TAVOCFG\n"
                          "\n"
                          "The editor of the site scheme. It reads "
                          "\"mapobjects.xml\" from the SCHEME folder of\n"
                          "\"common.ini\" and the panels' device descriptions "
                          "from its CONFIG folder, in the program\n"
                          "folder (the executable's folder, or the folder "
                          "named by TAVO_PROGRAM_DIR), and saves the\n"
                          "scheme there again. It takes no arguments.\n"
                          "\n"
                          "  --help   show this text\n";

void showFailure(const QString& Text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TAVOCFG"), Text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    // Arguments are looked at before any window system is needed.
    TCommandLine args(QStringLiteral("TAVOCFG"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    if (!args.Finish())
        return args.Refuse();

    QApplication app(argc, argv);
    // A logout or shutdown closes the window as the installer would, but asks nothing: a changed
    // scheme is not saved (the error log says so). Caught from the start, before any file is
    // touched.
    TCloseOnSignal closer;
    TDesktopFoundation foundation(TFoundationProfile::Editor());
    if (int exitCode = 0; !foundation.Start(QStringLiteral("TAVOCFG"), exitCode))
        return exitCode;
    // The picture routines show the wait window over their whole work.
    InstallResourceWaitWindow(true);

    TEditorOptions options;
    options.Links.Dispatcher = &foundation.Dispatcher();
    TMainForm window(std::move(options));
    // Without a site model the program ends here: a quit asked for before the event loop runs would be lost.
    if (!window.FormCreate()) {
        showFailure(window.LoadError());
        return 1;
    }
    // A signal that came while the scheme loaded closes the window once the event loop runs.
    closer.BeforeClose = [&window](const QString& Reason) { window.SetUnattendedClose(Reason); };
    closer.SetWindow(&window);
    window.show();
    return QApplication::exec();
}
