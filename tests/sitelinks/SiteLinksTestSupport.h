#pragma once

#include "TestWait.h"
// Shared pieces of the link tests: a program folder laid out like an installation (common.ini,
// the fixture scheme and description, state pictures and a map drawn here), a recording event
// recorder, scripted connection probes, tree nodes that count what is done to them, and bounded
// waits that keep the event loop running.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "IConnectionProbe.h"
#include "IEventRecorder.h"
#include "TItemDisplayLinks.h"
#include "TLinkEnv.h"
#include "TSiteSoundOutput.h"
#include "TestProgramFolder.h"

struct TRecordedEvent {
    QString Device;
    QString ItemType;
    QString StateType;
    QString State;
};

class TRecordingRecorder : public IEventRecorder {
public:
    int add_event(const QString& Device, int ZoneId, const QString& Zone, int LoopId, const QString& ItemType,
                  int ItemId, const QString& Item, const QString& ItemKey, const QString& StateType,
                  const QString& State) override;
    QList<TRecordedEvent> Events;
    // "ITEMTYPE/STATETYPE/STATE" per event, in order.
    QStringList Lines() const;
};

// Probe results from a list; after its end the last one repeats.
class TScriptedProbe : public IConnectionProbe {
public:
    explicit TScriptedProbe(QList<bool> Results) : FResults(std::move(Results)) {}
    bool Probe(const QString&, const QString&, int, const std::atomic<bool>&) override;
    void Set(QList<bool> Results);
    int Calls() const;

private:
    mutable std::mutex FLock;
    QList<bool> FResults;
    int FCalls = 0;
};

class TCountingNode : public TDisplayNode {
public:
    void RefreshText() override { ++Refreshed; }
    void Select() override { ++Selected; }
    void MakeVisible() override { ++Revealed; }
    void ClearLink() override { ++Cleared; }
    int Refreshed = 0, Selected = 0, Revealed = 0, Cleared = 0;
};

using TSilentSound = TSilentSoundOutput;

class TSiteLinksFolder : public TTestProgramFolder {
public:
    // common.ini [PATHS] SCHEME=scheme, CONFIG=config, IMAGES=images, SOUNDS=sounds; the fixture
    // description as config/panel.xml, state pictures DEFAULT, SENSOR, SMOKE and ALARM, and the
    // building's map images/map.png. The scheme is written by WriteScheme.
    TSiteLinksFolder();
    // The fixture scheme with its ports put in, as scheme/mapobjects.xml.
    void WriteScheme(const QString& SpyPort, const QString& DevPort = QStringLiteral("1"));
    void WriteSchemeText(const QByteArray& Xml);
    // The fixture description with Replace applied (pairs of texts), as config/<Name>.
    void WriteDescription(const QString& Name, const QList<QPair<QByteArray, QByteArray>>& Replace = {});
    QString ErrorLog() const;
};

// Short waits, so tests of failures end quickly.
TLinkProfile FastLinkProfile();

// A fixture of tests/data/sitelinks.
QString SiteLinksData(const QString& Name);

// The key of the fixture's panel.
extern const QString PanelKey;

class IMainThreadDispatcher;
class TLinkContext;
class TQtMainThreadDispatcher;

// A program folder, a recorder, probes that fail (until told otherwise), the real dispatcher and
// a link context built from them with the fast profile. Make() builds the context.
struct TLinkBench {
    TLinkBench();
    ~TLinkBench();
    // Dispatcher: another one for this context (the bench's real one when null).
    void Make(int DesignMode = 0, IMainThreadDispatcher* Dispatcher = nullptr);
    TSiteLinksFolder Folder;
    TRecordingRecorder Recorder;
    std::shared_ptr<TScriptedProbe> Probe;
    std::unique_ptr<TQtMainThreadDispatcher> Dispatcher;
    TLinkEnv Env;
    std::unique_ptr<TLinkContext> Ctx;
};
