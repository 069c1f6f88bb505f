/*
 * Owns a TSndProc built from the player and the guarded-play flag, and passes each play, stop and
 * repeat query straight to it.
 */
#include "TSiteSoundOutput.h"

#include "TSndProc.h"

TSndProcSoundOutput::TSndProcSoundOutput(std::shared_ptr<TSoundPlayer> Player, bool GuardedPlay)
    : FProc(std::make_unique<TSndProc>(std::move(Player), GuardedPlay)) {}

// Defined here, where TSndProc.h is included, so the unique_ptr can destroy the complete type.
TSndProcSoundOutput::~TSndProcSoundOutput() = default;

void TSndProcSoundOutput::Play(const QByteArray& Wave, bool Cycle) {
    FProc->Play(Wave, Cycle);
}

void TSndProcSoundOutput::Stop() {
    FProc->Stop();
}

bool TSndProcSoundOutput::CyclePlay() const {
    return FProc->CyclePlay();
}
