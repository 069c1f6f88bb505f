#pragma once
// Shared pieces of the sharing server's tests: a program folder laid out like the server's
// (common.ini with SCHEME and CONFIG, the panel list, descriptions), short waits, the fixtures of
// tests/data/server, and bytes with an RTU CRC computed by the panel simulator (which shares no
// code with the device model's framing).

#include "TServerProfile.h"
#include "TestProgramFolder.h"
#include "TestWait.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class TQtMainThreadDispatcher;

// Absolute path of a fixture under tests/data/server.
QString ServerData(const QString& Name);
// The fixture's text with Replace applied (pairs of texts).
QByteArray ServerFixture(const QString& Name, const QList<QPair<QByteArray, QByteArray>>& Replace = {});

// "01 03 0A" -> bytes (blanks ignored).
QByteArray Bytes(const char* Hex);
// Bytes followed by their CRC-16/MODBUS, low byte first.
QByteArray WithCrc(const QByteArray& Bytes);

class TServerFolder : public TTestProgramFolder {
public:
    // common.ini [PATHS] SCHEME=scheme, CONFIG=config; the folders exist.
    TServerFolder();
    void WriteList(const QByteArray& Xml) const;
    QByteArray ReadList() const;
    void WriteDescription(const QString& Name, const QByteArray& Xml) const;
    QString ErrorLog() const;
    QString ServerLog() const;
};

// A panel list with one "device" element per (name, spyconfig, spyport, shareport).
struct TListPanel {
    QString Name;
    QString SpyConfig;
    QString SpyPort;
    QString SharePort;
    QString Path = QString();
};
QByteArray PanelListXml(const QList<TListPanel>& Panels);

// Short waits and a short poll period; share ports on loopback.
TServerEnv FastServerEnv(IMainThreadDispatcher* Dispatcher);

// A TCP port free on every address of this machine (closed again), below the range of the ports
// that outgoing connections are given, so that no client can take it before the test's server
// listens on it.
quint16 FreePort();

// Sends Request on a new connection to 127.0.0.1:Port (from the loopback address From, when
// given) and returns everything received until the server closes the connection (or TimeoutMs
// pass).
QByteArray ShareRequest(quint16 Port, const QByteArray& Request, int TimeoutMs = 15000,
                        const QString& From = QString());
// Whether 127.0.0.1:Port accepts a connection.
bool PortOpen(quint16 Port);

// The fixture small.xml: a small panel in RTU framing, ZONE, four 1-byte entities at $100 read in
// one block, and the command group DEVICE at BASE $0500.
extern const QByteArray SmallPanel;

// The client sockets of the share port Port that this process holds, counted from its descriptor
// table (/proc/self/fd): its sockets whose local port is Port and that have a peer, and the most
// of them from one peer address.
struct TPortSockets {
    int Sockets = 0;
    int MostFromOneAddress = 0;
};
TPortSockets PortSocketsHeld(quint16 Port);

// Bursts of connections to 127.0.0.1:Port from a process of their own (forked, so that their
// sockets are not this process's): Rounds times, PerAddress connections from each of Addresses
// loopback addresses (127.1.0.1 on) opened at once, each sending one byte (the first of a read
// request) as soon as it is connected, held HoldMs and closed. With HoldMs UntilReleased, each
// round is held until the test has seen what it waits for: WaitHeld, then Release (a round is
// never held longer than a minute).
class TConnectionBursts {
public:
    static constexpr int UntilReleased = -1;
    TConnectionBursts(quint16 Port, int Addresses, int PerAddress, int HoldMs, int Rounds);
    // Ends the process if it still runs.
    ~TConnectionBursts();
    TConnectionBursts(const TConnectionBursts&) = delete;
    TConnectionBursts& operator=(const TConnectionBursts&) = delete;
    // Whether the process has ended (after every round).
    bool Finished();
    // UntilReleased: whether the next round's connections are made and hold their byte sent,
    // within TimeoutMs (false once the process has ended).
    bool WaitHeld(int TimeoutMs = 30000);
    // UntilReleased: the round held is closed.
    void Release();

private:
    int FPid = -1;
    int FHeld = -1;    // UntilReleased: the process says a round is held
    int FRelease = -1; // UntilReleased: the test ends a round
};
