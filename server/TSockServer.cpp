#include "TSockServer.h"

#include "TDeviceClass.h"
#include "uUtils.h"

#include <chrono>
#include <sstream>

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
    else if (!FListener.Listen(Address, static_cast<quint16>(Port), &error, FProfile.MaxWaitingConnections,
                               true))
        error = error.isEmpty() ? QStringLiteral("listen failed") : error;
    else
        FListening = true;
    if (FListening) {
        FListener.SetDeferAccept(FProfile.DeferAcceptSeconds);
        FListener.SetAcceptTimeout(FProfile.IdleThreadMs);
    }
    if (!FListening) {
        WriteLogLine(2, QStringLiteral(" Can't create socket : ") + error);
        return;
    }
    std::lock_guard<std::mutex> lock(FLock);
    StartThread();
}

TSockServer::~TSockServer() {
    Terminate();
    WaitFor();
}

void TSockServer::Terminate() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FListener.Shutdown(); // every thread waiting for a connection returns
}

void TSockServer::WaitFor() {
    std::vector<TWorker> threads;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FStop)
            return; // only a terminated listener is waited for
        threads.swap(FThreads);
    }
    for (TWorker& w : threads)
        w.Thread.join();
    FListener.Close();
}

int TSockServer::Threads() const {
    std::lock_guard<std::mutex> lock(FLock);
    int running = 0;
    for (const TWorker& w : FThreads)
        running += w.Done->load() ? 0 : 1;
    return running;
}

int TSockServer::IdleThreads() const {
    return FIdle.load();
}

void TSockServer::StartThread() {
    // Threads that ended are collected here.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if (it->Done->load()) {
            it->Thread.join();
            it = FThreads.erase(it);
        } else {
            ++it;
        }
    }
    if (FStop || static_cast<int>(FThreads.size()) >= FProfile.MaxConnectionThreads)
        return;
    ++FIdle; // waits for a connection from its start on
    auto done = std::make_shared<std::atomic<bool>>(false);
    FThreads.push_back({std::thread([this, done] { Execute(done); }), done});
}

void TSockServer::NeedAnIdleThread() {
    if (FIdle.load() > 0)
        return;
    std::lock_guard<std::mutex> lock(FLock);
    if (FIdle.load() == 0)
        StartThread();
}

void TSockServer::Execute(const std::shared_ptr<std::atomic<bool>>& Done) {
    for (;;) {
        QString error;
        const int socket = FListener.AcceptBlocking(&error);
        if (FStop) {
            if (socket >= 0) {
                const TAcceptedStream unserved(socket); // closed unserved
            }
            break;
        }
        if (socket < 0) {
            if (!error.isEmpty()) {
                WriteLogLine(2, QStringLiteral("Can't accept socket : ") + error);
                // Out of descriptors and the like: give the system a moment instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // No connection for a while: a thread beyond the last idle one ends.
            int idle = FIdle.load();
            if (idle > 1 && FIdle.compare_exchange_strong(idle, idle - 1))
                break;
            continue;
        }
        // More connections wait already: another thread takes them meanwhile.
        if (FIdle.fetch_sub(1) == 1 && FListener.Pending()) {
            std::lock_guard<std::mutex> lock(FLock);
            if (FIdle.load() == 0)
                StartThread();
        }
        Serve(socket);
        ++FIdle;
    }
    Done->store(true);
}

void TSockServer::Serve(int Socket) {
    TAcceptedStream stream(Socket);
    stream.SetDeadline(TAcceptedStream::Clock::now() +
                       std::chrono::milliseconds(FProfile.ConnectionDeadlineMs));
    stream.SetStop(&FStop);
    // A client that makes this thread wait: another one takes the next connections meanwhile.
    stream.SetBeforeFirstWait([this] { NeedAnIdleThread(); });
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
