/*
 * Builds the demo site's program folder and the helpers the picture tools share around it.
 * LayOutDemoProgramFolder reads the scheme and description fixtures, fills the scheme's port
 * placeholders, then writes the ini, language file, fixtures, a memory listing built from
 * DemoPanelMemory(false), generated tones and drawn pictures, stopping at the first write that
 * fails. DemoPanelMemory also feeds the simulator directly. CreateDemoDatabase starts libsodium
 * before creating the store, UseDemoProgramFolder points the process at a laid-out folder, and
 * ShowWithFirstPanelOnline waits for the first panel's transport to connect.
 */
#include "DemoSite.h"

#include "TDeviceItemLink.h"
#include "TDeviceItemLinks.h"
#include "TGridColumns.h"
#include "TIniFile.h"
#include "TMBRWClass.h"
#include "TMainFrm.h"
#include "TdmSetup.h"
#include "uUtils.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cmath>
#include <cstdio>

#include <sodium.h>

namespace {

// Prints Text to standard error and returns false, so callers can write "return fail(...)" or "ok
// || fail(...)".
bool fail(const QString& Text) {
    std::fprintf(stderr, "demo site: %s\n", qPrintable(Text));
    return false;
}

// A missing or unreadable file gives an empty array, which LayOutDemoProgramFolder takes as
// fixtures not found.
QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A state picture: a coloured disc on white (white is the transparent colour).
bool statePicture(const QString& Path, const QColor& Colour) {
    // The disc is inset 4 pixels on every side of the 32x32 image; its 2-pixel outline is the
    // colour darkened to two thirds of its brightness (darker(150)).
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Colour);
    p.setPen(QPen(Colour.darker(150), 2));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    // Painting is ended before the image is saved.
    p.end();
    QDir().mkpath(QFileInfo(Path).absolutePath());
    return image.save(Path);
}

bool floorPlan(const QString& Path) {
    // An outer wall inset 40 and 30 pixels, a wall at x 500 down to y 380, and a wall along y 380
    // that separates the labelled strip beneath it.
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

// Appends Value as little-endian bytes, as the wave header and samples need; put<quint16>(d, 1)
// appends 01 00.
template <typename T> void put(QByteArray& Data, T Value) {
    T le = qToLittleEndian(Value);
    Data.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// The English language file of the workstation: the event grid's column titles (without a
// language file a grid shows its field names); the rest is written by the program itself.
bool englishLanguage(const QString& Path) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    // The file is written as UTF-16, and UpdateFile stores it and gives the result.
    TIniFile ini(Path, TIniFile::Encoding::Utf16);
    for (const TGridColumn& c : EventListColumns())
        ini.WriteString(QStringLiteral("dbgLogData"), c.Field, c.Title);
    return ini.UpdateFile();
}

} // namespace

// Each pair is a start address and the bytes stored there. The entry at DemoFireAddress (0x304)
// lies inside the 12-byte block at 0x300 and follows it, so writing the pairs in order leaves
// Fire's byte in place.
QList<QPair<int, QByteArray>> DemoPanelMemory(bool Fire) {
    return {
        {0x100, QByteArray("\x00\x00\x00\x00", 4)},
        {0x200, QByteArray("\x00", 1)},
        // Detectors: zone (1 Hall, 2 Store), state, kind (1 smoke, 2 other); a fourth not installed.
        {0x300, QByteArray("\x01\x00\x01\x01\x00\x02\x02\x00\x02\x00\x00\x00", 12)},
        {DemoFireAddress, QByteArray(Fire ? "\x01" : "\x00", 1)},
        {0x400, QByteArray("\x01\x00\x00\x00", 4)},
    };
}

QByteArray DemoTone(int FrequencyHz, int DurationMs) {
    const int rate = 22050;
    const int samples = rate * DurationMs / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double fade = std::min(1.0, std::min(i, samples - i) / (rate * 0.01));
        const double v = std::sin(2 * M_PI * FrequencyHz * i / rate) * 0.4 * fade;
        put<qint16>(pcm, static_cast<qint16>(v * 32767));
    }
    // The RIFF size is 36 plus the data: "WAVE" (4), the fmt chunk (24) and the data header (8);
    // the byte rate rate*2 and block align 2 suit one 16-bit channel.
    QByteArray wave("RIFF");
    put<quint32>(wave, static_cast<quint32>(36 + pcm.size()));
    wave += "WAVEfmt ";
    put<quint32>(wave, 16);
    put<quint16>(wave, 1); // PCM
    put<quint16>(wave, 1); // mono
    put<quint32>(wave, rate);
    put<quint32>(wave, rate * 2);
    put<quint16>(wave, 2);
    put<quint16>(wave, 16);
    wave += "data";
    put<quint32>(wave, static_cast<quint32>(pcm.size()));
    return wave + pcm;
}

bool LayOutDemoProgramFolder(const QString& Root, const QString& Fixtures, int SpyPort) {
    const QByteArray description = readFile(Fixtures + QStringLiteral("/panel.xml"));
    QByteArray scheme = readFile(Fixtures + QStringLiteral("/mapobjects.xml"));
    // An empty fixture ends the layout before anything is written.
    if (description.isEmpty() || scheme.isEmpty())
        return fail(QStringLiteral("fixtures not found in ") + Fixtures);
    // The scheme's placeholders take the simulator's port and a design port of 1.
    scheme.replace("@SPYPORT@", QByteArray::number(SpyPort));
    scheme.replace("@DEVPORT@", "1");
    QByteArray memoryFile =
        "# Memory of the demo panel, for panel-sim --memory. Detector 2's state is at $304\n"
        "# (01 fire, 00 normal).\n";
    for (const auto& [address, bytes] : DemoPanelMemory(false))
        memoryFile +=
            "$" + QByteArray::number(address, 16).toUpper() + ": " + bytes.toHex(' ').toUpper() + "\n";
    // Root gets a trailing slash so the relative paths below can be appended.
    const QString root = Root.endsWith(u'/') ? Root : Root + u'/';
    // The && chain stops at the first failed write; files written before it stay on disk.
    const bool ok = WriteFolderFile(root + QStringLiteral("common.ini"),
                                    "[PATHS]\r\nLANGUAGE=en\r\nSCHEME=scheme\r\nCONFIG=config\r\n"
                                    "IMAGES=images\r\nSOUNDS=sounds\r\n") &&
                    englishLanguage(root + QStringLiteral("language/en/TAVOMON.lng")) &&
                    WriteFolderFile(root + QStringLiteral("scheme/mapobjects.xml"), scheme) &&
                    WriteFolderFile(root + QStringLiteral("config/panel.xml"), description) &&
                    WriteFolderFile(root + QStringLiteral("config/panel-memory.txt"), memoryFile) &&
                    WriteFolderFile(root + QStringLiteral("sounds/ALARM.wav"), DemoTone(880, 400)) &&
                    WriteFolderFile(root + QStringLiteral("sounds/ERROR.wav"), DemoTone(440, 300)) &&
                    WriteFolderFile(root + QStringLiteral("sounds/WARNING.wav"), DemoTone(660, 200)) &&
                    statePicture(root + QStringLiteral("images/SENSORS/DEFAULT.png"), QColor(40, 150, 60)) &&
                    statePicture(root + QStringLiteral("images/SENSORS/SENSOR.png"), QColor(40, 90, 200)) &&
                    statePicture(root + QStringLiteral("images/SENSORS/SMOKE.png"), QColor(120, 120, 120)) &&
                    statePicture(root + QStringLiteral("images/SENSORS/ALARM.png"), QColor(220, 20, 20)) &&
                    statePicture(root + QStringLiteral("images/SENSORS/WARNING.png"), QColor(240, 190, 0)) &&
                    floorPlan(root + QStringLiteral("images/map.png"));
    return ok || fail(QStringLiteral("cannot lay out the program folder ") + Root);
}

bool CreateDemoDatabase(const QString& Root, QString* Error) {
    // libsodium must start before the password is hashed; the minimum limits keep the hash cheap.
    if (sodium_init() < 0) {
        *Error = QStringLiteral("libsodium cannot start");
        return false;
    }
    return CreateStoreDatabase(QDir(Root).filePath(QStringLiteral("database/tavomon.db")),
                               QStringLiteral("admin"), QStringLiteral("admin"), crypto_pwhash_OPSLIMIT_MIN,
                               crypto_pwhash_MEMLIMIT_MIN, Error);
}

bool TDemoLoginUi::ShowLogin(Tdm& Store, int& UserId) {
    // The first user in the store is logged in; with no users the login is refused.
    if (Store.UserList().isEmpty())
        return false;
    UserId = Store.UserList().first().uid;
    return true;
}

void TDemoLoginUi::ShowLoginFailure(const QString& Text) {
    std::fprintf(stderr, "%s\n", qPrintable(Text));
}

void UseDemoProgramFolder(const QString& Root) {
    // Both the environment variable and the module path make the process use Root's files.
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(Root));
    SetModulePath(QDir(Root).filePath(QStringLiteral("TAVOMON")));
}

TDeviceItemLink* ShowWithFirstPanelOnline(TMainFrm& Window, const char* Tool) {
    // The picture's size, not the first start's maximised window.
    Window.setWindowState(Qt::WindowNoState);
    Window.resize(1280, 800);
    Window.show();
    TDeviceItemLink* panel = Window.Links()->DeviceItemLinks()->GetItem(0);
    // The transport may not exist yet, so it is checked before IsOnline; WaitHandlingEvents polls
    // this for at most 10 s.
    if (!WaitHandlingEvents(
            [&] { return panel->Transport() && panel->Transport()->IsOnline() == csConnected; }, 10000)) {
        std::fprintf(stderr, "%s: the simulated panel was not reached\n", Tool);
        return nullptr;
    }
    return panel;
}
