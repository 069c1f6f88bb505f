#pragma once
// Where the site model sends its sounds: the sound thread in the programs, a recorder in tests.

#include <QByteArray>

#include <memory>

class TSndProc;
class TSoundPlayer;

class TSiteSoundOutput {
public:
    virtual ~TSiteSoundOutput() = default;
    // A copy of Wave, once or repeatedly; a one-shot sound never interrupts a cyclic one.
    virtual void Play(const QByteArray& Wave, bool Cycle) = 0;
    // Ends cyclic playing after the current repetition.
    virtual void Stop() = 0;
    virtual bool CyclePlay() const = 0;
};

// No sound at all (tools, benchmarks and tests that must stay quiet).
class TSilentSoundOutput : public TSiteSoundOutput {
public:
    void Play(const QByteArray&, bool) override {}
    void Stop() override {}
    bool CyclePlay() const override { return false; }
};

// The sound thread (created asleep; it ends when this object is freed).
class TSndProcSoundOutput : public TSiteSoundOutput {
public:
    // Player: what plays the waves; the Qt Multimedia player when none is given. GuardedPlay: see
    // TSndProc.
    explicit TSndProcSoundOutput(std::shared_ptr<TSoundPlayer> Player = nullptr, bool GuardedPlay = false);
    ~TSndProcSoundOutput() override;
    void Play(const QByteArray& Wave, bool Cycle) override;
    void Stop() override;
    bool CyclePlay() const override;

private:
    std::unique_ptr<TSndProc> FProc;
};
