// The listener of a share port on real sockets: requests that come late, clients that send
// nothing, more clients than threads, stopping while a connection is served, and the limit on
// log lines that peers can cause.

#include "ServerTestSupport.h"
#include "TByteStream.h"
#include "TDescriptionXml.h"
#include "TDeviceClass.h"
#include "TMBEntities.h"
#include "TMBEntity.h"
#include "TMBEntityList.h"
#include "TRateLimitedLog.h"
#include "TSockServer.h"
#include "TransportTestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The small panel's model with zones 00 01 02 03 and a transport that reaches no panel.
struct TModel {
    TModel() {
        Device = std::make_unique<TDeviceClass>(QStringLiteral("{P}"), ParseDeviceDescription(SmallPanel),
                                                MakeDeviceModelEnv(TDeviceModelProfile::Server()));
        TMBEntityList* zones = Device->Entities()->Find(QStringLiteral("ZONE"));
        for (int i = 0; i < zones->Count(); ++i) {
            TByteStream packet(QByteArray(1, char(i)));
            zones->GetItem(i)->GetDataFromPacket(packet);
        }
        Device->SetExTransp(std::make_shared<TFakeTransport>(std::make_unique<TRtuFraming>()));
    }
    ~TModel() { Device->SetExTransp(nullptr); }
    std::unique_ptr<TDeviceClass> Device;
};

const QByteArray ReadZones = WithCrc(Bytes("01 03 01 00 00 04"));
const QByteArray ZonesReply = WithCrc(Bytes("01 03 04 00 01 02 03"));

TShareServiceProfile profile() {
    return FastServerEnv(nullptr).Profile.Share;
}

QByteArray readUntilClosed(QTcpSocket& Socket) {
    QByteArray got;
    while (Socket.state() == QAbstractSocket::ConnectedState && Socket.waitForReadyRead(10000))
        got += Socket.readAll();
    return got + Socket.readAll();
}

} // namespace

TEST(ShareListener, RequestThatComesLateIsAnswered) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.Limits.FirstByteWaitMs = 30000; // however slow this machine is
    p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(server.Listening());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(client.waitForConnected(5000));
    // A thread has taken the connection and waits for the request: another one has been started
    // for the next connections meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return server.Threads() == 2; }));
    client.write(ReadZones.left(3));
    client.waitForBytesWritten(5000);
    client.write(ReadZones.mid(3));
    EXPECT_EQ(HexText(readUntilClosed(client)), HexText(ZonesReply));
    EXPECT_TRUE(WaitUntil([&] { return server.Replied() == 1; }));
}

TEST(ShareListener, ConnectionWithoutRequestIsClosedUnansweredAndUnlogged) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.Limits.FirstByteWaitMs = 100;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(readUntilClosed(client).isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 1; }));
    // A connection test (connect, then close at once) is no fault either.
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(probe.waitForConnected(5000));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 2; }));
    EXPECT_EQ(server.Replied(), 0);
    EXPECT_TRUE(folder.ErrorLog().isEmpty()) << folder.ErrorLog().toStdString();
}

TEST(ShareListener, MoreClientsThanThreadsWaitForAThread) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.MaxConnectionThreads = 2;
    p.Limits.FirstByteWaitMs = 30000;
    p.ConnectionDeadlineMs = 30000;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server.Threads(), 1) << "one thread waits for the first connection";
    // Two silent clients hold both threads; a third waits for one of them.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(clients.back()->waitForConnected(5000));
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Threads() == 2 && server.IdleThreads() == 0; }));
    clients[2]->write(ReadZones);
    clients[2]->waitForBytesWritten(5000);
    EXPECT_EQ(server.Served(), 0);
    // A thread comes free: the waiting client is served, by no third thread.
    clients[0]->close();
    EXPECT_EQ(HexText(readUntilClosed(*clients[2])), HexText(ZonesReply));
    EXPECT_EQ(server.Threads(), 2);
    // Stopping cuts the silent connection's wait short and returns once it has ended.
    server.Terminate();
    server.WaitFor();
    EXPECT_EQ(server.Served(), 3);
    EXPECT_FALSE(PortOpen(server.Port()));
}

TEST(ShareListener, SilentClientsHoldNoThreadUntilTheirRequestComes) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.DeferAcceptSeconds = 30;
    p.MaxConnectionThreads = 1;
    TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(silent.waitForConnected(5000));
    // The only thread still waits for connections: another client is served at once.
    EXPECT_EQ(HexText(ShareRequest(server.Port(), ReadZones)), HexText(ZonesReply));
    EXPECT_EQ(server.Served(), 1);
    silent.write(ReadZones);
    EXPECT_EQ(HexText(readUntilClosed(silent)), HexText(ZonesReply));
    // A connection test (connect and close) is taken and ended too.
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(probe.waitForConnected(5000));
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Served() == 3; }));
}

TEST(ShareListener, LinesCausedByPeersAreLimited) {
    TServerFolder folder;
    TModel m;
    TShareServiceProfile p = profile();
    p.LogIntervalMs = 60000;
    {
        TSockServer server(0, m.Device.get(), p, QStringLiteral("127.0.0.1"));
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(ShareRequest(server.Port(), Bytes("99 99 99")).isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return server.Served() == 20; }));
    }
    const QStringList lines = folder.ErrorLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << folder.ErrorLog().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("request from 127.0.0.1:")) &&
                lines[0].contains(QStringLiteral("unknown command bytes 99")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("(19 similar lines left out)"))) << lines[1].toStdString();
}

TEST(RateLimitedLog, OneLineAnIntervalAndTheCountLeftOut) {
    QStringList written;
    {
        TRateLimitedLog log(0, [&](const QString& T) { written << T; });
        log.Write(QStringLiteral("a"));
        log.Write(QStringLiteral("b"));
    }
    EXPECT_EQ(written, (QStringList{"a", "b"})); // no interval: every line
    written.clear();
    {
        TRateLimitedLog log(60000, [&](const QString& T) { written << T; });
        for (int i = 0; i < 5; ++i)
            log.Write(QStringLiteral("x%1").arg(i));
        EXPECT_EQ(log.LeftOut(), 4);
    }
    EXPECT_EQ(written, (QStringList{"x0", "(4 similar lines left out)"}));
}
