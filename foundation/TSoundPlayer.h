#pragma once
// Plays one sound synchronously. The sound thread hands it the complete image of a wave file
// (RIFF WAVE) held in memory; PlayWave returns when the sound has ended. Tests pass a fake one.

#include <QByteArray>
#include <QString>

class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    // Plays Wave to its end. Data that are not a valid wave image play nothing and report nothing.
    // May throw; the sound thread logs the error and goes on.
    virtual void PlayWave(const QByteArray& Wave) = 0;
};

// What a wave image holds, as far as playing it needs.
struct TWaveInfo {
    int SampleRate = 0;
    int Channels = 0;
    int BitsPerSample = 0;
    int FormatTag = 0; // 1: integer PCM, 3: IEEE float
    qsizetype DataOffset = 0;
    qsizetype DataSize = 0;
    // Length of the sound in milliseconds.
    qint64 DurationMs() const;
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE image. False for anything else. A "data"
// chunk longer than the image is cut to what is there.
bool ParseWave(const QByteArray& Wave, TWaveInfo& Info);

// The real player: plays PCM wave data from memory through Qt Multimedia on the default audio
// output. Without an audio device (or with a format the device refuses) it waits out the sound's
// length instead, so a cyclic sound never spins. Data that are not a wave image, or hold no
// sound, play nothing for the length of a short system sound (half a second).
class TQtSoundPlayer : public TSoundPlayer {
public:
    // Create it on the main thread: the first look at the audio devices sets up Qt Multimedia's
    // platform layer, which then belongs to the main thread rather than to the sound thread.
    TQtSoundPlayer();
    void PlayWave(const QByteArray& Wave) override;
};
