#include "ServerTestSupport.h"

#include "TPanelSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

QString ServerData(const QString& Name) {
    return QStringLiteral(TAVO_TEST_DATA_DIR "/server/") + Name;
}

QByteArray ServerFixture(const QString& Name, const QList<QPair<QByteArray, QByteArray>>& Replace) {
    QFile f(ServerData(Name));
    f.open(QIODevice::ReadOnly);
    QByteArray xml = f.readAll();
    for (const auto& r : Replace)
        xml.replace(r.first, r.second);
    return xml;
}

QByteArray Bytes(const char* Hex) {
    return QByteArray::fromHex(QByteArray(Hex).replace(' ', ""));
}

QByteArray WithCrc(const QByteArray& Data) {
    const quint16 crc = TPanelSimulator::Crc16(Data);
    return Data + QByteArray(1, static_cast<char>(crc & 0xFF)) + QByteArray(1, static_cast<char>(crc >> 8));
}

TServerFolder::TServerFolder() : TTestProgramFolder(QStringLiteral("TAVOSRV")) {
    WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nSCHEME=scheme\r\nCONFIG=config\r\n");
    QDir(Path()).mkpath(QStringLiteral("scheme"));
    QDir(Path()).mkpath(QStringLiteral("config"));
}

void TServerFolder::WriteList(const QByteArray& Xml) const {
    WriteFile(QStringLiteral("scheme/shareobj.xml"), Xml);
}

QByteArray TServerFolder::ReadList() const {
    return ReadFile(QStringLiteral("scheme/shareobj.xml"));
}

void TServerFolder::WriteDescription(const QString& Name, const QByteArray& Xml) const {
    WriteFile(QStringLiteral("config/") + Name, Xml);
}

QString TServerFolder::ErrorLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOSRV.err")));
}

QString TServerFolder::ServerLog() const {
    return QString::fromUtf8(ReadFile(QStringLiteral("TAVOSRV.log")));
}

QByteArray PanelListXml(const QList<TListPanel>& Panels) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<shareobjects>\n  <devices>\n";
    int n = 0;
    for (const TListPanel& p : Panels) {
        const QString path =
            p.Path.isEmpty()
                ? QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++n, 12, 10, QLatin1Char('0'))
                : p.Path;
        xml += QStringLiteral("    <device path=\"%1\" name=\"%2\" spyconfig=\"%3\" ipaddr=\"127.0.0.1\" "
                              "spyport=\"%4\" shareport=\"%5\"/>\n")
                   .arg(path, p.Name, p.SpyConfig, p.SpyPort, p.SharePort)
                   .toUtf8();
    }
    return xml + "  </devices>\n</shareobjects>\n";
}

TServerEnv FastServerEnv(IMainThreadDispatcher* Dispatcher) {
    TServerEnv env;
    env.Dispatcher = Dispatcher;
    TServerProfile& p = env.Profile;
    p.PollPeriodMs = 40;
    p.ConnectionTestMs = 300;
    p.PollIdleStepMs = 10;
    p.Transport.ProbeConnectTimeoutMs = 300;
    p.Transport.ProbeIntervalMs = 50;
    p.Transport.ConnectTimeoutMs = 1000;
    p.Transport.RtuFirstByteWaitMs = 500;
    p.Transport.RtuNextByteWaitMs = 300;
    p.Transport.OwnFramingByteWaitMs = 300;
    p.Transport.PauseAfterExchangeMs = 0;
    p.ListenAddress = QStringLiteral("127.0.0.1");
    return env;
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray ShareRequest(quint16 Port, const QByteArray& Request, int TimeoutMs, const QString& From) {
    QTcpSocket socket;
    if (!From.isEmpty() && !socket.bind(QHostAddress(From), 0))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, Port);
    if (!socket.waitForConnected(TimeoutMs))
        return {};
    socket.write(Request);
    socket.waitForBytesWritten(TimeoutMs);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < TimeoutMs) {
        socket.waitForReadyRead(50);
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

bool PortOpen(quint16 Port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, Port);
    return socket.waitForConnected(2000);
}

const QByteArray SmallPanel = ServerFixture(QStringLiteral("small.xml"));
