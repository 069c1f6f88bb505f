#pragma once
// The sound thread: plays the alarm sounds without blocking the main thread. It keeps one sound
// in a buffer and plays it once or cyclically. A one-shot sound never interrupts a cyclic one, and
// a one-shot request that arrives while another one-shot sound plays is not played (the thread
// goes to sleep after the current sound).
//
// The main thread calls Play, Stop, CyclePlay and the destructor; the thread plays a private copy
// of the buffer, so Play never waits for the end of a sound.

#include "TSoundPlayer.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

class TSndProc {
public:
    // Player: what plays the sounds; a TQtSoundPlayer when none is given. The thread sleeps until
    // the first Play. GuardedPlay (the editor's build): Play empties the buffer before it copies
    // the new sound, and a copy that fails leaves the thread asleep; otherwise only the copy is
    // guarded and the thread is woken all the same.
    explicit TSndProc(std::shared_ptr<TSoundPlayer> Player = nullptr, bool GuardedPlay = false);
    // Stop; waits (at most the rest of the current sound) until the thread sleeps, then ends it.
    ~TSndProc();
    TSndProc(const TSndProc&) = delete;
    TSndProc& operator=(const TSndProc&) = delete;

    // Queues a copy of Snd (a wave image), played once (Cycle false) or repeatedly (Cycle true).
    // Refused while a cyclic sound plays and Cycle is false, after the thread was told to end,
    // and when Snd is missing (nullptr). The caller keeps its data.
    void Play(const QByteArray* Snd, bool Cycle);
    void Play(const QByteArray& Snd, bool Cycle) { Play(&Snd, Cycle); }
    // The current sound plays to its end and is not repeated.
    void Stop();
    // True from a cyclic Play until Stop.
    bool CyclePlay() const { return FCycle.load(); }
    // True while the thread sleeps (nothing playing).
    bool Asleep() const;

private:
    void Execute();

    std::shared_ptr<TSoundPlayer> FPlayer;
    bool FGuardedPlay;
    std::atomic<bool> FCycle{false};
    std::atomic<bool> FTerminated{false};
    QByteArray FSnd;     // guarded by FCrs
    bool FAsleep = true; // guarded by FCrs
    mutable std::mutex FCrs;
    std::condition_variable FWake;
    QThread* FThread = nullptr;
};

// Plays Wave synchronously with Player; an error raised meanwhile is written to the error log as
// "<class> error raised, with message : <message>" and the routine returns normally.
void PlaySoundStream(TSoundPlayer& Player, const QByteArray& Wave);
