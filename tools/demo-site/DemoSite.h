#pragma once
// The demo site shared by the demo script and the picture tools: a program folder with
// "common.ini", the demo's scheme (one panel, a building with the zones Hall and Store and three
// detectors) and description (site/: detector commands, pollution levels as tagged values), state
// pictures, a floor plan, alarm sounds, and the memory of the simulated panel.

#include "Tdm.h"
#include "ToolSupport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class TDeviceItemLink;
class TMainFrm;

// The panel's memory: zones clear, panel flags clear, Detector 1 (smoke) and Detector 2 normal,
// Detector 3 normal, Detector 1's dust level dirty. With Fire, Detector 2 is in fire.
QList<QPair<int, QByteArray>> DemoPanelMemory(bool Fire);
// Detector 2's state byte (01 fire, 00 normal).
constexpr int DemoFireAddress = 0x304;

// Lays out a program folder at Root for a panel served on 127.0.0.1 at SpyPort; the memory file
// "config/panel-memory.txt" holds DemoPanelMemory(false). Fixtures: the folder of the scheme and
// the description (DEMO_SITE_FIXTURES: the demo's own). False with a message on standard error.
bool LayOutDemoProgramFolder(const QString& Root, const QString& Fixtures, int SpyPort);

// A short tone as a wave image (16-bit mono PCM), for the demo's sounds.
QByteArray DemoTone(int FrequencyHz, int DurationMs);

// Makes Root the program folder of this process, with the workstation's file names (its ini,
// language and log files).
void UseDemoProgramFolder(const QString& Root);

// The demo's event database at Root/database/tavomon.db with the administrator "admin"
// (password "admin", cheap hashes). False with the reason in Error.
bool CreateDemoDatabase(const QString& Root, QString* Error);

// Logs the first operator in without a dialog; mailbox messages are answered with OK.
class TDemoLoginUi : public ITdmUi {
public:
    bool ShowLogin(Tdm& Store, int& UserId) override;
    bool ShowMailboxMessage(const QString&) override { return true; }
    void ShowLoginFailure(const QString& Text) override;
};

// Shows Window at 1280x800 and waits (at most 10 s) until its first panel is connected; that
// panel, or null (with a message on standard error naming Tool) when it was not reached.
TDeviceItemLink* ShowWithFirstPanelOnline(TMainFrm& Window, const char* Tool);
