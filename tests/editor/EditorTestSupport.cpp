/*
 * Builds the fixtures the editor tests share. These are a program folder holding common.ini, two
 * copies of the design description and generated pictures, scheme XML with one loopback panel on a
 * given port, and a link profile with short waits. It also builds byte images of names, devices
 * and zones in the design description's layout. StartSimulatedPanel writes those images into a
 * panel simulator's memory at each list's base address, so the served panel matches the ZDF
 * fixture that WriteZdf copies in with the same port.
 */
#include "EditorTestSupport.h"

#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TPanelSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

const QString EditorPanelKey = QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000ED17}");

// common.ini gives relative folder names with CRLF line ends, and the same description is copied
// as both the configuration and the spy description. No file is written under sounds, so that
// folder is made here. A failed CopyFixture is recorded and construction carries on.
TEditorFolder::TEditorFolder() : TTestProgramFolder(QStringLiteral("TAVOCFG")) {
    WriteFile(QStringLiteral("common.ini"),
              "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\nIMAGES=images\r\nSOUNDS=sounds\r\n");
    QDir(Path()).mkpath(QStringLiteral("sounds"));
    EXPECT_TRUE(
        CopyFixture(QStringLiteral("editor/panel_design.xml"), QStringLiteral("config/tavo_cfg.xml")));
    EXPECT_TRUE(
        CopyFixture(QStringLiteral("editor/panel_design.xml"), QStringLiteral("config/tavo_spy.xml")));
    WritePicture(QStringLiteral("images/SENSORS/DEFAULT.png"), 32, 32, qRgb(255, 255, 255), qRgb(0, 128, 0));
    WritePicture(QStringLiteral("images/SENSORS/SENSOR.png"), 32, 32, qRgb(255, 255, 255), qRgb(0, 0, 200));
    WritePicture(QStringLiteral("images/SENSORS/ALARM.png"), 32, 32, qRgb(255, 255, 255), qRgb(230, 0, 0));
    WritePicture(QStringLiteral("images/map.png"), 640, 400, qRgb(250, 250, 245), qRgb(220, 220, 220));
}

void TEditorFolder::WriteScheme(const QByteArray& Xml) {
    WriteFile(QStringLiteral("scheme/mapobjects.xml"), Xml);
}

QByteArray TEditorFolder::Scheme() const {
    return ReadFile(QStringLiteral("scheme/mapobjects.xml"));
}

QString TEditorFolder::ErrorLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOCFG.err")));
}

QByteArray EditorScheme(int Port, const QByteArray& Zones) {
    const QByteArray port = QByteArray::number(Port);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><site><devices><device path=\"" +
           EditorPanelKey.toUtf8() + "\" name=\"Panel A\" ipaddr=\"127.0.0.1\" spyport=\"" + port +
           "\" spyconfig=\"tavo_spy.xml\" devport=\"" + port +
           "\" devconfig=\"tavo_cfg.xml\"/></devices><zone name=\"Building\" image=\"map.png\">" + Zones +
           "</zone></site>";
}

// Starts from the editor's profile and shortens only waits: connecting gives up after 500 ms and
// probing after 200 ms.
TLinkProfile EditorTestProfile() {
    TLinkProfile profile = TLinkProfile::Editor();
    profile.Transport.ConnectTimeoutMs = 500;
    profile.Transport.ProbeConnectTimeoutMs = 200;
    // A panel that answers: its simulator's thread may not run for a while on a busy machine.
    profile.Transport.RtuFirstByteWaitMs = 5000;
    // The bytes after an answer's first, and own-framing bytes, each wait at most 300 ms.
    profile.Transport.RtuNextByteWaitMs = 300;
    profile.Transport.OwnFramingByteWaitMs = 300;
    return profile;
}

// Each character goes in as two bytes, low first, over 16 zero bytes. So at most 8 UTF-16 units
// fit and longer names are cut; "D1" gives 44 00 31 00 followed by twelve zeros.
QByteArray NameBytes(const QString& Name) {
    QByteArray bytes(16, '\0');
    for (qsizetype k = 0; k < Name.size() && 2 * k + 1 < bytes.size(); ++k) {
        bytes[2 * k] = static_cast<char>(Name[k].unicode() & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(Name[k].unicode() >> 8);
    }
    return bytes;
}

// 16 name bytes, then one byte each for type, zone and state, 19 bytes in all; each number is cast
// to a single char.
QByteArray DeviceBytes(const QString& Name, int Type, int Zone, int State) {
    QByteArray bytes = NameBytes(Name);
    bytes.append(static_cast<char>(Type));
    bytes.append(static_cast<char>(Zone));
    bytes.append(static_cast<char>(State));
    return bytes;
}

// 17 bytes, the stride StartSimulatedPanel uses between zones.
QByteArray ZoneBytes(const QString& Name, int State) {
    return NameBytes(Name) + QByteArray(1, static_cast<char>(State));
}

// Linear lookup in a fixed table. An unknown name marks the test failed and gives 0, so the caller
// runs on.
int ListBase(const QString& List) {
    static const QList<QPair<QString, int>> bases = {
        {QStringLiteral("ZONE"), 0x1000},         {QStringLiteral("LOOP1.SENSOR"), 0x2000},
        {QStringLiteral("LOOP1.MODULE"), 0x2100}, {QStringLiteral("LOOP2.SENSOR"), 0x2200},
        {QStringLiteral("LOOP2.MODULE"), 0x2300}, {QStringLiteral("LOOP3.MODULE"), 0x2500},
    };
    for (const auto& b : bases)
        if (b.first == List)
            return b.second;
    ADD_FAILURE() << "no list " << List.toStdString();
    return 0;
}

void SetEntityBytes(TDeviceClass* Model, const QString& List, int Index, const QByteArray& Bytes) {
    TMBEntityList* list = Model->Entities()->Find(List);
    // ASSERT_NE returns only from this function, so a missing list fails the test without stopping
    // the caller.
    ASSERT_NE(list, nullptr) << List.toStdString();
    list->GetItem(Index)->SetData(Bytes);
}

std::unique_ptr<TPanelSimulator> StartSimulatedPanel() {
    TPanelSimExchange exchange;
    QString error;
    // The simulator answers from the same design description the folder copies. A parse error
    // fails the test and gives null.
    if (!TPanelSimExchange::FromDescriptionFile(TestDataPath(QStringLiteral("editor/panel_design.xml")),
                                                exchange, &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    auto sim = std::make_unique<TPanelSimulator>(exchange);
    const QStringList zones = {QStringLiteral("Hall"), QStringLiteral("Store"), QStringLiteral("Roof"),
                               QStringLiteral("Cellar")};
    for (int i = 0; i < zones.size(); ++i)
        sim->SetMemory(ListBase(QStringLiteral("ZONE")) + 17 * i, ZoneBytes(zones.at(i), 1));
    // Four consecutive 19-byte records. The last two, with an empty name, type 0 and state 0, are
    // the not-installed entries.
    sim->SetMemory(ListBase(QStringLiteral("LOOP1.SENSOR")),
                   DeviceBytes(QStringLiteral("D1"), 1, 0, 1) + DeviceBytes(QStringLiteral("D2"), 2, 3, 2) +
                       DeviceBytes(QString(), 0, 0, 0) + DeviceBytes(QString(), 0, 0, 0));
    sim->SetMemory(ListBase(QStringLiteral("LOOP1.MODULE")), DeviceBytes(QStringLiteral("M1"), 3, 1, 3));
    sim->SetMemory(ListBase(QStringLiteral("LOOP2.SENSOR")), DeviceBytes(QStringLiteral("E1"), 2, 3, 1));
    sim->SetMemory(ListBase(QStringLiteral("LOOP3.MODULE")), DeviceBytes(QStringLiteral("X1"), 3, 2, 1));
    if (!sim->Start(0)) {
        ADD_FAILURE() << "the simulated panel cannot listen";
        return nullptr;
    }
    return sim;
}

QString WriteZdf(const TEditorFolder& Folder, const QString& Name, int Port) {
    QFile f(TestDataPath(QStringLiteral("editor/site.zdf")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    // The port goes in as four hex digits, low byte first, so 8080 (0x1F90) becomes 901F. If the
    // fixture cannot be opened, the failure is recorded and empty text is written.
    xml.replace("@PORT@", QString::asprintf("%02X%02X", Port & 0xFF, (Port >> 8) & 0xFF).toLatin1());
    EXPECT_TRUE(Folder.WriteFile(Name, xml));
    return Folder.Path() + Name;
}
