#include "TSndProc.h"

#include "uUtils.h"

#include <QThread>

#include <chrono>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace {

QString className(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString result = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return result;
}

} // namespace

void PlaySoundStream(TSoundPlayer& Player, const QByteArray& Wave) {
    try {
        Player.PlayWave(Wave);
    } catch (const std::exception& e) {
        WriteErrorLog(className(e) + QStringLiteral(" error raised, with message : ") +
                      QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrorLog(QStringLiteral("Exception error raised, with message : unknown error"));
    }
}

TSndProc::TSndProc(std::shared_ptr<TSoundPlayer> Player, bool GuardedPlay)
    : FPlayer(std::move(Player)), FGuardedPlay(GuardedPlay) {
    if (!FPlayer)
        FPlayer = std::make_shared<TQtSoundPlayer>();
    FThread = QThread::create([this] { Execute(); });
    FThread->setObjectName(QStringLiteral("TSndProc"));
    FThread->start();
}

TSndProc::~TSndProc() {
    Stop();
    // Wait for the end of the current sound (the thread then goes to sleep).
    while (!Asleep() && !FTerminated.load())
        QThread::msleep(10);
    {
        std::lock_guard lock(FCrs);
        FTerminated = true;
        FAsleep = false;
    }
    FWake.notify_all();
    FThread->wait();
    delete FThread;
}

void TSndProc::Play(const QByteArray* Snd, bool Cycle) {
    if (FCycle.load() && !Cycle)
        return;
    if (FTerminated.load() || !Snd)
        return;
    bool wake = false;
    {
        std::lock_guard lock(FCrs);
        FCycle = Cycle;
        bool copied = true;
        try {
            if (FGuardedPlay)
                FSnd.clear();
            FSnd = *Snd; // an implicitly shared copy: the caller's later changes never reach it
            FSnd.detach();
        } catch (...) {
            // A copy that fails (out of memory) is ignored; the thread plays what the buffer holds,
            // or (guarded) stays asleep.
            copied = false;
        }
        if (FAsleep && (copied || !FGuardedPlay)) {
            FAsleep = false;
            wake = true;
        }
    }
    if (wake)
        FWake.notify_all();
}

void TSndProc::Stop() {
    FCycle = false;
}

bool TSndProc::Asleep() const {
    std::lock_guard lock(FCrs);
    return FAsleep;
}

void TSndProc::Execute() {
    QByteArray copy;
    std::unique_lock lock(FCrs);
    // Created asleep: wait for the first Play.
    FWake.wait(lock, [this] { return !FAsleep || FTerminated.load(); });
    while (!FTerminated.load()) {
        copy = FSnd;
        lock.unlock();
        if (!copy.isEmpty())
            PlaySoundStream(*FPlayer, copy);
        lock.lock();
        if (FTerminated.load())
            break;
        // The test of FCycle and the going to sleep happen under the lock, so a cyclic Play that
        // arrives in between is never lost.
        if (!copy.isEmpty() && FCycle.load())
            continue;
        FAsleep = true;
        FWake.wait(lock, [this] { return !FAsleep || FTerminated.load(); });
    }
    FAsleep = true;
}
