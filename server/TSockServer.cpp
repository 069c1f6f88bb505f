#include "TSockServer.h"

#include "TDeviceClass.h"
#include "uUtils.h"

#include <sstream>
#include <unistd.h>

namespace {

QString threadId() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return QString::fromStdString(out.str());
}

} // namespace

TSockServer::TSockServer(int Port, TDeviceClass* Device, const TShareServiceProfile& Profile,
                         const QString& Address)
    : fDevice(Device), FProfile(Profile), FLog(Profile.LogIntervalMs) {
    QString error;
    if (Port < 0 || Port > 65535)
        error = QStringLiteral("port %1 out of range").arg(Port);
    else if (!FListener.Listen(Address, static_cast<quint16>(Port), &error))
        error = error.isEmpty() ? QStringLiteral("listen failed") : error;
    else
        FListening = true;
    if (!FListening) {
        WriteLogLine(2, QStringLiteral(" Can't create socket : ") + error);
        return;
    }
    FThread = std::thread([this] { Execute(); });
}

TSockServer::~TSockServer() {
    Terminate();
    WaitFor();
}

void TSockServer::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FStop = true;
    }
    FListener.Wake();
    FQueueReady.notify_all();
}

void TSockServer::WaitFor() {
    if (FThread.joinable())
        FThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        if (!FStop)
            return; // only a terminated listener is waited for
        for (const TWaiting& w : FQueue)
            ::close(w.Socket);
        FQueue.clear();
        workers.swap(FWorkers);
    }
    FQueueReady.notify_all();
    for (std::thread& t : workers)
        t.join();
    FListener.Close();
}

int TSockServer::Threads() const {
    std::lock_guard<std::mutex> lock(FQueueLock);
    return static_cast<int>(FWorkers.size());
}

void TSockServer::Execute() {
    FMessage.clear();
    while (!FStop) {
        QString error;
        const int socket = FListener.Accept(1000, &error);
        if (socket >= 0)
            Enqueue(socket);
        else if (!error.isEmpty())
            WriteLogLine(2, QStringLiteral("Can't accept socket : ") + error);
    }
}

void TSockServer::Enqueue(int Socket) {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        // Threads that can take a connection: idle ones (started ones included) and those that may
        // still be started; beyond them, MaxWaitingConnections may wait.
        const int takers = FIdle + FProfile.MaxConnectionThreads - static_cast<int>(FWorkers.size());
        if (!FStop && static_cast<int>(FQueue.size()) < takers + FProfile.MaxWaitingConnections) {
            FQueue.push_back({Socket, Clock::now()});
            if (static_cast<int>(FQueue.size()) > FIdle &&
                static_cast<int>(FWorkers.size()) < FProfile.MaxConnectionThreads) {
                ++FIdle; // counts as idle until it takes its first connection
                FWorkers.emplace_back([this] { Work(); });
            } else {
                FQueueReady.notify_one();
            }
            return;
        }
    }
    ::close(Socket);
    FLog.Write(QStringLiteral("Share port %1: a connection was closed unserved, %2 connections wait already")
                   .arg(FListener.Port())
                   .arg(FProfile.MaxWaitingConnections));
    ++FRefused;
}

void TSockServer::Work() {
    std::unique_lock<std::mutex> lock(FQueueLock);
    for (;;) {
        FQueueReady.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop)
            return;
        --FIdle;
        const TWaiting connection = FQueue.front();
        FQueue.pop_front();
        lock.unlock();
        Serve(connection);
        lock.lock();
        ++FIdle;
    }
}

void TSockServer::Serve(const TWaiting& Connection) {
    TAcceptedStream stream(Connection.Socket);
    stream.SetDeadline(Connection.Accepted + std::chrono::milliseconds(FProfile.ConnectionDeadlineMs));
    stream.SetStop(&FStop);
    try {
        const TShareOutcome outcome = fDevice->ExternalRequestProcessing(stream, FProfile.Limits);
        if (outcome.Replied)
            ++FReplied;
        if (!outcome.Problem.isEmpty())
            FLog.Write(QStringLiteral("Share port %1: request from %2 not answered: %3")
                           .arg(FListener.Port())
                           .arg(stream.PeerName(), outcome.Problem));
    } catch (const std::exception& e) {
        FLog.Write(QStringLiteral("*** Error ClientThread(%1) : %2")
                       .arg(threadId(), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        FLog.Write(QStringLiteral("*** Error ClientThread(%1) : unknown error").arg(threadId()));
    }
    ++FServed;
}
