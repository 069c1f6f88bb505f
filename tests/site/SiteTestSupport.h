#pragma once
// Shared pieces of the site tests: a program folder laid out like an installation (common.ini
// with IMAGES and SOUNDS, the state pictures, the sounds and the scheme), a sound recorder and
// small picture helpers.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "TFakeMapView.h"
#include "TMainComponent.h"
#include "TScriptedPrompts.h"
#include "TSiteSoundOutput.h"
#include "TZoneItem.h"
#include "TestProgramFolder.h"

struct TSoundCall {
    QByteArray Wave; // empty for Stop
    bool Cycle = false;
    bool IsStop = false;
};

// Records what the model asks of the sound thread, with the thread's one rule (a one-shot
// request never interrupts a cyclic sound).
class TRecordingSound : public TSiteSoundOutput {
public:
    explicit TRecordingSound(std::shared_ptr<QVector<TSoundCall>> Log) : FLog(std::move(Log)) {}
    void Play(const QByteArray& Wave, bool Cycle) override {
        FLog->append({Wave, Cycle, false});
        if (FCycle && !Cycle)
            return;
        FCycle = Cycle;
    }
    void Stop() override {
        FLog->append({QByteArray(), false, true});
        FCycle = false;
    }
    bool CyclePlay() const override { return FCycle; }

private:
    std::shared_ptr<QVector<TSoundCall>> FLog;
    bool FCycle = false;
};

// Absolute path of a fixture (TestDataPath of the support library is relative to the current
// directory when that library is built without the data folder's definition).
inline QString SiteFixturePath(const QString& Relative) {
    return QStringLiteral(TAVO_TEST_DATA_DIR "/") + Relative;
}

// Copies a fixture under tests/data into Folder.
inline bool CopySiteFixture(const TTestProgramFolder& Folder, const QString& Fixture, const QString& Target) {
    QFile In(SiteFixturePath(Fixture));
    return In.open(QIODevice::ReadOnly) && Folder.WriteFile(Target, In.readAll());
}

class TSiteFolder : public TTestProgramFolder {
public:
    // Lays out common.ini [PATHS] IMAGES=images, SOUNDS=sounds, SCHEME=. and the fixtures.
    explicit TSiteFolder(bool WithScheme = true) {
        WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=images\r\nSOUNDS=sounds\r\nSCHEME=.\r\n");
        for (const char* F : {"images/SENSORS/DEFAULT.bmp", "images/SENSORS/SENSOR.png",
                              "images/SENSORS/ALARM.png", "images/SENSORS/WARNING.png", "images/map.png",
                              "sounds/ALARM.wav", "sounds/ERROR.wav", "sounds/WARNING.wav"})
            EXPECT_TRUE(CopySiteFixture(*this, QStringLiteral("site/") + QLatin1String(F), QLatin1String(F)))
                << F;
        if (WithScheme) {
            EXPECT_TRUE(CopySiteFixture(*this, QStringLiteral("site/mapobjects.xml"),
                                        QStringLiteral("mapobjects.xml")));
        }
    }
    bool Exists(const QString& Name) const { return QFile::exists(Path() + Name); }
    QString ErrorLog() const { return QString::fromUtf8(ReadFile(QStringLiteral("TAVOMON.err"))); }
};

// Loads the fixture scheme (or Xml) into Doc; fails the test on a parse error.
inline pugi::xml_node LoadXml(pugi::xml_document& Doc, const QByteArray& Xml) {
    const pugi::xml_parse_result R = Doc.load_buffer(Xml.constData(), Xml.size());
    EXPECT_TRUE(R) << R.description();
    return Doc.document_element();
}

inline QImage SolidPicture(int W, int H, QRgb Background, QRgb Centre) {
    QImage I(W, H, QImage::Format_ARGB32);
    I.fill(Background);
    for (int y = H / 4; y < H - H / 4; ++y)
        for (int x = W / 4; x < W - W / 4; ++x)
            I.setPixel(x, y, Centre);
    return I;
}

// A site model from Xml (a whole document) in a program folder with the fixture pictures, shown
// on a fake view, in the build Profile gives.
struct TSiteModelFixture {
    TSiteFolder Folder{false};
    TFakeMapView View; // outlives the model
    pugi::xml_document Doc;
    std::shared_ptr<QVector<TSoundCall>> Sounds = std::make_shared<QVector<TSoundCall>>();
    std::unique_ptr<TMainComponent> Model;

    explicit TSiteModelFixture(const QByteArray& Xml, bool Show = true,
                               const TSiteProfile& Profile = TSiteProfile::Workstation()) {
        Model = std::make_unique<TMainComponent>(LoadXml(Doc, Xml), std::make_unique<TRecordingSound>(Sounds),
                                                 Profile);
        if (Show)
            Model->SetMapImage(&View);
    }
    TZoneItem* Main() const { return Model->MainZone(); }
    TZoneItem* Zone(const QString& Name) const { return find(Main(), Name); }
    TServeItem* Sensor(const QString& Name) const { return findSensor(Main(), Name); }
    static TZoneItem* find(TZoneItem* Z, const QString& Name) {
        if (Z->ItemName() == Name)
            return Z;
        for (TZoneItem* S : Z->Zones())
            if (TZoneItem* F = find(S, Name))
                return F;
        return nullptr;
    }
    static TServeItem* findSensor(TZoneItem* Z, const QString& Name) {
        for (TServeItem* S : Z->Sensors())
            if (S->ItemName() == Name)
                return S;
        for (TZoneItem* S : Z->Zones())
            if (TServeItem* F = findSensor(S, Name))
                return F;
        return nullptr;
    }
};
