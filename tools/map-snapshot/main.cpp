// map-snapshot [output.png] [fixture folder]
// map-snapshot --program-folder DIR [--port N]
//
// Lays out a program folder from the link fixtures (scheme, panel description, state pictures and
// a floor plan drawn here), serves the panel from the in-process simulator on loopback with one
// sensor in fire and one detector dirty, loads the scheme into a map frame, runs one read pass and
// saves a picture of the frame once the alarm has been shown. Exit code 0 when the picture was
// written.

#include "ToolSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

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

class TSilentSound : public TSiteSoundOutput {
public:
    void Play(const QByteArray&, bool) override {}
    void Stop() override {}
    bool CyclePlay() const override { return false; }
};

bool fail(const QString& Text) {
    std::fprintf(stderr, "map-snapshot: %s\n", qPrintable(Text));
    return false;
}

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A state picture: a coloured square on white (white is the transparent colour).
bool statePicture(const QString& Path, const QColor& Colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Colour);
    p.setPen(QPen(Colour.darker(150), 2));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.end();
    QDir().mkpath(QFileInfo(Path).absolutePath());
    return image.save(Path);
}

bool floorPlan(const QString& Path) {
    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(QColor(250, 250, 244));
    QPainter p(&image);
    p.setPen(QPen(QColor(70, 70, 70), 6));
    p.drawRect(40, 30, 720, 440);
    p.setPen(QPen(QColor(70, 70, 70), 4));
    p.drawLine(500, 30, 500, 380);
    p.drawLine(40, 380, 760, 380);
    p.setPen(QColor(130, 130, 130));
    QFont font = p.font();
    font.setPointSize(14);
    p.setFont(font);
    p.drawText(QRect(40, 390, 720, 70), Qt::AlignCenter, QStringLiteral("Corridor"));
    p.end();
    QDir().mkpath(QFileInfo(Path).absolutePath());
    return image.save(Path);
}

// The demo panel's memory: zone 1 clear, panel flag set, detector 1 (smoke) in fire on loop 1,
// detector 2 normal, detector 3 disabled, detector 1 dirty.
const QList<QPair<int, QByteArray>>& demoMemory() {
    static const QList<QPair<int, QByteArray>> memory = {
        {0x100, QByteArray("\x00\x00\x00\x00", 4)},
        {0x200, QByteArray("\x01", 1)},
        {0x300, QByteArray("\x01\x00\x01\x02\x01\x01\x02\x00\x02\x00\x00\x00", 12)},
        {0x400, QByteArray("\x01\x00\x00\x00", 4)},
    };
    return memory;
}

// Lays out a program folder (common.ini, scheme, panel description, pictures) for a panel served
// on 127.0.0.1 at SpyPort.
bool layOutProgramFolder(const QString& Root, const QString& Fixtures, int SpyPort) {
    const QByteArray description = readFile(Fixtures + QStringLiteral("/panel.xml"));
    QByteArray scheme = readFile(Fixtures + QStringLiteral("/mapobjects.xml"));
    if (description.isEmpty() || scheme.isEmpty())
        return fail(QStringLiteral("fixtures not found in ") + Fixtures);
    scheme.replace("@SPYPORT@", QByteArray::number(SpyPort));
    scheme.replace("@DEVPORT@", "1");
    QByteArray memoryFile = "# Memory of the demo panel, for panel-sim --memory\n";
    for (const auto& [address, bytes] : demoMemory())
        memoryFile +=
            "$" + QByteArray::number(address, 16).toUpper() + ": " + bytes.toHex(' ').toUpper() + "\n";
    const QString root = Root.endsWith(u'/') ? Root : Root + u'/';
    const bool ok =
        WriteWholeFile(root + QStringLiteral("common.ini"),
                       "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n") &&
        WriteWholeFile(root + QStringLiteral("scheme/mapobjects.xml"), scheme) &&
        WriteWholeFile(root + QStringLiteral("config/panel.xml"), description) &&
        WriteWholeFile(root + QStringLiteral("config/panel-memory.txt"), memoryFile) &&
        QDir().mkpath(root + QStringLiteral("sounds")) &&
        statePicture(root + QStringLiteral("images/SENSORS/DEFAULT.png"), QColor(40, 150, 60)) &&
        statePicture(root + QStringLiteral("images/SENSORS/SENSOR.png"), QColor(40, 90, 200)) &&
        statePicture(root + QStringLiteral("images/SENSORS/SMOKE.png"), QColor(120, 120, 120)) &&
        statePicture(root + QStringLiteral("images/SENSORS/ALARM.png"), QColor(220, 20, 20)) &&
        statePicture(root + QStringLiteral("images/SENSORS/WARNING.png"), QColor(240, 190, 0)) &&
        floorPlan(root + QStringLiteral("images/map.png"));
    return ok || fail(QStringLiteral("cannot lay out the program folder ") + Root);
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
    for (const auto& [address, bytes] : demoMemory())
        sim.SetMemory(address, bytes);
    if (!sim.Start(0))
        return fail(QStringLiteral("the simulator cannot listen"));
    if (!layOutProgramFolder(folder.path(), Fixtures, sim.Port()))
        return false;

    TQtMainThreadDispatcher dispatcher;
    TLinkEnv env;
    env.Dispatcher = &dispatcher;
    env.Profile.Transport.PauseAfterExchangeMs = 10;
    TLinkContext links(env);
    links.SetSoundFactory([] { return std::make_unique<TSilentSound>(); });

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
        return layOutProgramFolder(QFileInfo(programFolder).absoluteFilePath(),
                                   QStringLiteral(MAP_SNAPSHOT_FIXTURES), port)
                   ? 0
                   : 1;
    const QStringList plain = args.Plain();
    const QString output = plain.size() > 0 ? plain.at(0) : QStringLiteral("map-frame.png");
    const QString fixtures = plain.size() > 1 ? plain.at(1) : QStringLiteral(MAP_SNAPSHOT_FIXTURES);
    return run(QFileInfo(output).absoluteFilePath(), fixtures) ? 0 : 1;
}
