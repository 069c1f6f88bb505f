// map-snapshot [output.png] [fixture folder]
// map-snapshot --program-folder DIR [--port N]
//
// Lays out a program folder with the demo site (scheme, panel description, state pictures, a floor
// plan and sounds), serves the panel from the in-process simulator on loopback with one sensor in
// fire and one detector dirty, loads the scheme into a map frame, runs one read pass and
// saves a picture of the frame once the alarm has been shown. Exit code 0 when the picture was
// written.

#include "ToolSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>

#include "DemoSite.h"
#include "TCommandLine.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBRWClass.h"
#include "TMainComponent.h"
#include "TMainThreadDispatcher.h"
#include "TPanelSimulator.h"
#include "TSiteSoundOutput.h"
#include "TZoneItem.h"
#include "TmapFrame.h"
#include "uUtils.h"

namespace {

bool fail(const QString& Text) {
    std::fprintf(stderr, "map-snapshot: %s\n", qPrintable(Text));
    return false;
}

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether Output can be written, before anything else is done (a file left there by this test
// is removed again).
bool outputWritable(const QString& Output, QString* Error) {
    QFile probe(Output);
    const bool existed = probe.exists();
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *Error = probe.errorString();
        return false;
    }
    probe.close();
    if (!existed)
        probe.remove();
    return true;
}

bool run(const QString& Output, const QString& Fixtures) {
    QString unwritable;
    if (!outputWritable(Output, &unwritable))
        return fail(QStringLiteral("cannot write %1: %2").arg(Output, unwritable));
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder.path()));

    TPanelSimExchange exchange;
    QString error;
    if (!TPanelSimExchange::FromDescriptionText(readFile(Fixtures + QStringLiteral("/panel.xml")), exchange,
                                                &error))
        return fail(error);
    TPanelSimulator sim(exchange);
    for (const auto& [address, bytes] : DemoPanelMemory(true))
        sim.SetMemory(address, bytes);
    if (!sim.Start(0))
        return fail(QStringLiteral("the simulator cannot listen"));
    if (!LayOutDemoProgramFolder(folder.path(), Fixtures, sim.Port()))
        return false;

    TQtMainThreadDispatcher dispatcher;
    TLinkEnv env;
    env.Dispatcher = &dispatcher;
    env.Profile.Transport.PauseAfterExchangeMs = 10;
    TLinkContext links(env);
    links.SetSoundFactory([] { return std::make_unique<TSilentSoundOutput>(); });

    TmapFrame frame(nullptr);
    frame.setWindowTitle(QStringLiteral("Map frame"));
    frame.resize(820, 600);
    frame.show();

    TMainComponent* main = links.LoadSchemaFile();
    if (!main)
        return fail(QStringLiteral("the scheme did not load: ") + links.LastError());
    main->SetMapImage(frame.MapImage());

    TDeviceItemLink* panel = links.DeviceItemLinks()->GetItem(0);
    if (!WaitHandlingEvents(
            [&] { return panel->Transport() && panel->Transport()->IsOnline() == csConnected; }, 10000))
        return fail(QStringLiteral("the simulated panel was not reached"));
    links.DeviceItemLinks()->ReadDevicesLinksEntities();
    if (!WaitHandlingEvents([&] { return !panel->ReadThreadRunning(); }, 20000))
        return fail(QStringLiteral("the read pass did not end"));

    // The alarm has focused the view on the sensor; show the whole building again and let the
    // blinking end before the picture is taken.
    main->MainZone()->SwitchToZone(main->MainZone(), true);
    auto blinking = [&] {
        std::function<bool(TZoneItem*)> any = [&](TZoneItem* Zone) {
            if (Zone->BlinkActive())
                return true;
            for (TServeItem* s : Zone->Sensors())
                if (s->BlinkActive())
                    return true;
            for (TZoneItem* z : Zone->Zones())
                if (any(z))
                    return true;
            return false;
        };
        return any(main->MainZone());
    };
    WaitHandlingEvents([&] { return !blinking(); }, 5000);
    QCoreApplication::processEvents();

    const QImage picture = frame.grab().toImage();
    const bool saved = !picture.isNull() && picture.save(Output);
    // The scheme goes before the frame whose view it shows, on every way out.
    links.CloseSchema();
    sim.Stop();
    return saved || fail(QStringLiteral("cannot write ") + Output);
}

} // namespace

const char* Usage = "usage: map-snapshot [OUTPUT.png] [FIXTURE FOLDER]\n"
                    "       map-snapshot --program-folder DIR [--port N]\n"
                    "The first form saves a picture of the map frame after a read pass from the simulated\n"
                    "panel; the second only lays out a demo program folder whose panel listens on port N\n"
                    "(default 15020).\n";

int main(int argc, char** argv) {
    TCommandLine args(QStringLiteral("map-snapshot"), QString::fromLatin1(Usage),
                      TCommandLine::FromMain(argc, argv));
    if (args.HelpRequested())
        return args.ShowHelp();
    QString programFolder;
    int port = 15020;
    args.Text(QStringLiteral("--program-folder"), programFolder);
    args.Number(QStringLiteral("--port"), 1, 65535, port);
    if (!args.Finish(programFolder.isEmpty() ? 2 : 0))
        return args.Refuse();
    QApplication app(argc, argv);
    // map-snapshot --program-folder DIR [--port N]: only lay out a demo program folder.
    if (!programFolder.isEmpty())
        return LayOutDemoProgramFolder(QFileInfo(programFolder).absoluteFilePath(),
                                       QStringLiteral(DEMO_SITE_FIXTURES), port)
                   ? 0
                   : 1;
    const QStringList plain = args.Plain();
    const QString output = plain.size() > 0 ? plain.at(0) : QStringLiteral("map-frame.png");
    const QString fixtures = plain.size() > 1 ? plain.at(1) : QStringLiteral(DEMO_SITE_FIXTURES);
    return run(QFileInfo(output).absoluteFilePath(), fixtures) ? 0 : 1;
}
