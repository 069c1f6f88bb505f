#pragma once
// Shared pieces of the editor's tests: a program folder laid out for the editor (common.ini, the
// design description as "tavo_cfg.xml" and "tavo_spy.xml", state pictures, a map), a scripted
// answer to the editor's questions, and the bytes of the design description's entities.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "IEditorPrompts.h"
#include "TLinkEnv.h"
#include "TSiteSoundOutput.h"
#include "TestProgramFolder.h"

class TDeviceClass;
class TPanelSimulator;

// The key of the panel of the editor's fixture schemes.
extern const QString EditorPanelKey;

class TEditorFolder : public TTestProgramFolder {
public:
    // common.ini [PATHS] SCHEME=scheme, CONFIG=config, IMAGES=images, SOUNDS=sounds; the fixture
    // description tests/data/editor/panel_design.xml as config/tavo_cfg.xml and
    // config/tavo_spy.xml; state pictures DEFAULT, SENSOR, ALARM and a map images/map.png
    // (640 x 400).
    TEditorFolder();
    void WriteScheme(const QByteArray& Xml);
    QByteArray Scheme() const;
    QString ErrorLog() const;
};

// A scheme with the fixture panel (both ports Port) and Zones as the main zone's content.
QByteArray EditorScheme(int Port, const QByteArray& Zones = {});

// Answers the editor's questions from a script and records them ("caption|text" for the
// questions with a caption, the text for warnings).
class TScriptedEditorPrompts : public IEditorPrompts {
public:
    bool AskSure(const QString& Caption) override {
        Asked << QStringLiteral("sure|") + Caption;
        return Sure;
    }
    bool AskYesNo(const QString& Text, const QString& Caption) override {
        Asked << Caption + u'|' + Text;
        return Yes;
    }
    void Warn(const QString& Text) override { Asked << QStringLiteral("warn|") + Text; }
    void ShowError(const QString& Text, const QString& Caption) override {
        Asked << QStringLiteral("error|") + Caption + u'|' + Text;
    }
    bool Sure = true;
    bool Yes = true;
    QStringList Asked;
};

class TQuietSound : public TSiteSoundOutput {
public:
    void Play(const QByteArray&, bool) override {}
    void Stop() override {}
    bool CyclePlay() const override { return false; }
};

// The editor's profile with short waits for the bytes after an answer's first.
TLinkProfile EditorTestProfile();

// Values of the fixture description. Types: 0 NONE, 1 SMOKE DETECTOR, 2 HEAT, 3 MODULE; states:
// 0 NONE, 1 NORMAL, 2 ALARM, 3 ERROR.
QByteArray NameBytes(const QString& Name); // 16 bytes, UTF-16 low byte first
QByteArray DeviceBytes(const QString& Name, int Type, int Zone, int State);
QByteArray ZoneBytes(const QString& Name, int State);
// The list's base address in the fixture description.
int ListBase(const QString& List);
// Puts Bytes into entity Index of List as a read would.
void SetEntityBytes(TDeviceClass* Model, const QString& List, int Index, const QByteArray& Bytes);

// The fixture panel served on loopback from a memory that matches the ZDF fixture: zones Hall,
// Store, Roof and Cellar; LOOP1.SENSOR D1 (smoke, zone 0, NORMAL), D2 (heat, zone 3, ALARM) and
// two not installed; LOOP1.MODULE M1 (zone 1, ERROR); LOOP2.SENSOR E1 (heat, zone 3, NORMAL);
// LOOP3.MODULE X1 (zone 2, NORMAL). Null (the test failed) when it cannot listen.
std::unique_ptr<TPanelSimulator> StartSimulatedPanel();
// A ZDF file from the fixture site.zdf with Port put in, written into the program folder; its path.
QString WriteZdf(const TEditorFolder& Folder, const QString& Name, int Port);
