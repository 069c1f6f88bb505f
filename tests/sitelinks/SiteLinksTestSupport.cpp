/*
 * Builds the surroundings the link tests run in. A program folder is laid out from common.ini, a
 * panel description and scheme copied from the fixture data with text substituted, state pictures
 * and a map drawn here. A recorder keeps four fields of each event, and a probe replays scripted
 * results under a mutex. TLinkBench ties these together into a TLinkContext: Make must run before
 * Ctx is used, and the destructor frees the context first, while the recorder, probe and
 * dispatcher it was handed through Env still exist.
 */
#include "SiteLinksTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

// TAVO_TEST_DATA_DIR is joined to the literal at compile time, so it must itself be a string
// literal; Name is appended with no separator of its own, e.g. "panel.xml" gives "<data
// dir>/sitelinks/panel.xml".
QString SiteLinksData(const QString& Name) {
    return QStringLiteral(TAVO_TEST_DATA_DIR "/sitelinks/") + Name;
}

const QString PanelKey = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Only the device, item type, state type and state are kept, the other arguments are dropped; the
// return is the count after appending, so the first event gets 1 and the second 2.
int TRecordingRecorder::add_event(const QString& Device, int, const QString&, int, const QString& ItemType,
                                  int, const QString&, const QString&, const QString& StateType,
                                  const QString& State) {
    Events.append({Device, ItemType, StateType, State});
    return static_cast<int>(Events.size());
}

QStringList TRecordingRecorder::Lines() const {
    QStringList lines;
    for (const TRecordedEvent& e : Events)
        lines << e.ItemType + u'/' + e.StateType + u'/' + e.State;
    return lines;
}

// The lock lets link threads probe while the test calls Set or Calls. Each call takes the next
// result by index, clamped to the last one, so {false, true} gives false, true, true, ...; an
// empty list gives false, though the call is still counted.
bool TScriptedProbe::Probe(const QString&, const QString&, int, const std::atomic<bool>&) {
    std::lock_guard<std::mutex> lock(FLock);
    const int i = FCalls++;
    if (FResults.isEmpty())
        return false;
    return FResults.at(qMin<int>(i, static_cast<int>(FResults.size()) - 1));
}

// Zeroing the counter restarts the new script from its first result, and Calls then counts only
// probes made after this.
void TScriptedProbe::Set(QList<bool> Results) {
    std::lock_guard<std::mutex> lock(FLock);
    FResults = std::move(Results);
    FCalls = 0;
}

int TScriptedProbe::Calls() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
}

namespace {
// The painter is ended before saving so the drawing is finished in the image; the directory is
// made first because QImage::save does not create it, and the result is whether the save
// succeeded.
bool saveMap(const QString& Path) {
    // A floor plan: two rooms and a corridor.
    QImage image(640, 400, QImage::Format_ARGB32);
    image.fill(qRgb(250, 250, 245));
    QPainter p(&image);
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.drawRect(20, 20, 600, 360);
    p.drawLine(400, 20, 400, 300);
    p.drawLine(20, 300, 620, 300);
    p.setPen(QColor(120, 120, 120));
    p.drawText(QRect(20, 310, 600, 60), Qt::AlignCenter, QStringLiteral("Corridor"));
    p.end();
    QDir().mkpath(QFileInfo(Path).absolutePath());
    return image.save(Path);
}
} // namespace

// The paths in common.ini are relative to the folder. Only scheme and sounds are made empty here;
// config is made by WriteDescription and the map's directory by saveMap.
TSiteLinksFolder::TSiteLinksFolder() {
    WriteFile(QStringLiteral("common.ini"),
              "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n");
    QDir(Path()).mkpath(QStringLiteral("scheme"));
    QDir(Path()).mkpath(QStringLiteral("sounds"));
    WriteDescription(QStringLiteral("panel.xml"));
    WritePicture(QStringLiteral("images/SENSORS/DEFAULT.png"), 32, 32, qRgb(255, 255, 255), qRgb(0, 128, 0));
    WritePicture(QStringLiteral("images/SENSORS/SENSOR.png"), 32, 32, qRgb(255, 255, 255), qRgb(0, 0, 200));
    WritePicture(QStringLiteral("images/SENSORS/SMOKE.png"), 32, 32, qRgb(255, 255, 255), qRgb(90, 90, 90));
    WritePicture(QStringLiteral("images/SENSORS/ALARM.png"), 32, 32, qRgb(255, 255, 255), qRgb(230, 0, 0));
    WritePicture(QStringLiteral("images/SENSORS/WARNING.png"), 32, 32, qRgb(255, 255, 255),
                 qRgb(240, 200, 0));
    saveMap(Path() + QStringLiteral("images/map.png"));
}

// Every occurrence of @SPYPORT@ and @DEVPORT@ in the fixture is replaced by the port text in UTF-8
// before the scheme is written.
void TSiteLinksFolder::WriteScheme(const QString& SpyPort, const QString& DevPort) {
    QFile f(SiteLinksData(QStringLiteral("mapobjects.xml")));
    f.open(QIODevice::ReadOnly);
    QByteArray xml = f.readAll();
    xml.replace("@SPYPORT@", SpyPort.toUtf8());
    xml.replace("@DEVPORT@", DevPort.toUtf8());
    WriteSchemeText(xml);
}

void TSiteLinksFolder::WriteSchemeText(const QByteArray& Xml) {
    WriteFile(QStringLiteral("scheme/mapobjects.xml"), Xml);
}

// Replacements run in list order on the raw bytes, so a later pair sees the text left by earlier
// ones; the source is always the fixture panel.xml, whatever Name is.
void TSiteLinksFolder::WriteDescription(const QString& Name,
                                        const QList<QPair<QByteArray, QByteArray>>& Replace) {
    QFile f(SiteLinksData(QStringLiteral("panel.xml")));
    f.open(QIODevice::ReadOnly);
    QByteArray xml = f.readAll();
    for (const auto& r : Replace)
        xml.replace(r.first, r.second);
    QDir(Path()).mkpath(QStringLiteral("config"));
    WriteFile(QStringLiteral("config/") + Name, xml);
}

QString TSiteLinksFolder::ErrorLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOMON.err")));
}

// Starts from the workstation profile and shortens only transport waits, e.g. a probe connect
// gives up after 200 ms and probes repeat every 20 ms.
TLinkProfile FastLinkProfile() {
    TLinkProfile profile = TLinkProfile::Workstation();
    profile.Transport.ProbeConnectTimeoutMs = 200;
    profile.Transport.ProbeIntervalMs = 20;
    profile.Transport.ConnectTimeoutMs = 500;
    profile.Transport.RtuFirstByteWaitMs = 1000;
    profile.Transport.RtuNextByteWaitMs = 300;
    profile.Transport.OwnFramingByteWaitMs = 300;
    profile.Transport.PauseAfterExchangeMs = 5;
    return profile;
}

#include "TLinkContext.h"
#include "TMainThreadDispatcher.h"

// The probe is scripted with a single false, so every probe fails until a test calls Set.
TLinkBench::TLinkBench()
    : Probe(std::make_shared<TScriptedProbe>(QList<bool>{false})),
      Dispatcher(std::make_unique<TQtMainThreadDispatcher>()) {}

TLinkBench::~TLinkBench() {
    Ctx.reset();
}

// Env is filled before the context is built because TLinkContext takes it at construction; calling
// Make again builds a new context and frees the previous one. Sound output is made silent.
void TLinkBench::Make(int DesignMode, IMainThreadDispatcher* Dispatcher_) {
    Env.Profile = FastLinkProfile();
    Env.Profile.DesignMode = DesignMode;
    Env.Recorder = &Recorder;
    Env.Dispatcher = Dispatcher_ ? Dispatcher_ : Dispatcher.get();
    Env.Probe = Probe;
    Ctx = std::make_unique<TLinkContext>(Env);
    Ctx->SetSoundFactory([] { return std::make_unique<TSilentSound>(); });
}
