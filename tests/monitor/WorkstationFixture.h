#pragma once
// The workstation's main window on real files: an event database created from the schema (the
// store fixture), a program folder laid out like an installation with the link fixtures (scheme,
// panel description with entity commands, state pictures, map, sounds), scripted connection
// probes or the panel simulator, and a sound output that records what the site model asks for.

#include "SiteLinksTestSupport.h"
#include "StoreFixture.h"
#include "TMainFrm.h"
#include "TMainThreadDispatcher.h"

#include <QStringList>

#include <memory>

class TPanelSimulator;

// What the site model asked the sound output to do.
struct TSoundLog {
    QList<bool> Plays; // one entry per Play: cyclic or not
    int Stops = 0;
    bool Cycling = false;
};

class TRecordingSound : public TSiteSoundOutput {
public:
    explicit TRecordingSound(std::shared_ptr<TSoundLog> Log) : FLog(std::move(Log)) {}
    void Play(const QByteArray&, bool Cycle) override {
        FLog->Plays << Cycle;
        if (Cycle)
            FLog->Cycling = true;
    }
    void Stop() override {
        ++FLog->Stops;
        FLog->Cycling = false;
    }
    bool CyclePlay() const override { return FLog->Cycling; }

private:
    std::shared_ptr<TSoundLog> FLog;
};

// The description's extra commands: LOOP1.SENSOR has DISABLE (always shown), RESET (shown while
// the STATE byte is 01) and TEST (administrators only); ZONE has ISOLATE; the panel RESET
// (administrators only) and SILENCE.
extern const QByteArray EntityCommands;

class TWorkstationBench {
public:
    // SpyPort: the panel's port in the scheme (a simulator's); the default reaches nothing.
    explicit TWorkstationBench(const QString& SpyPort = QStringLiteral("1"));
    ~TWorkstationBench();

    TdmProfile Profile() const;
    // A store whose login is the administrator (or Uid).
    std::unique_ptr<Tdm> OpenStore(int Uid = 0);
    // Options of a main window: fast transports, the probe (none: real TCP), the recording sound.
    TMainFrmOptions Options(bool Engineering = false, bool RealProbe = false);
    std::unique_ptr<TMainFrm> MakeWindow(Tdm& Store, bool Engineering = false, bool RealProbe = false);

    // "ITEMTYPE/STATETYPE/STATE" of every event, oldest first.
    QStringList EventLines();
    QString ErrorLog() const { return Site.ErrorLog(); }

    TStoreFixture Store;
    TSiteLinksFolder Site;
    std::shared_ptr<TScriptedProbe> Probe;
    TQtMainThreadDispatcher Dispatcher;
    std::shared_ptr<TSoundLog> Sounds = std::make_shared<TSoundLog>();
    QStringList ShownErrors;
};

// A simulator serving the fixture description with zones normal, the panel flags clear and the
// three detectors normal.
std::unique_ptr<TPanelSimulator> StartQuietPanel();
