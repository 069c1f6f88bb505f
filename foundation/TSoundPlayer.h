#pragma once
// Plays one sound synchronously. The sound thread hands it the complete image of a wave file
// (RIFF WAVE) held in memory; PlayWave returns when the sound has ended. Tests pass a fake one.

#include <QAudioDevice>
#include <QByteArray>
#include <QString>

#include <functional>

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
// output. Without an audio device (or with a format the device refuses, or a device that cannot
// be opened) it waits out the sound's length instead, so a cyclic sound never spins, and writes
// the device and the reason to the error log: once, until a sound plays again or the reason
// changes. Data that are not a wave image, or hold no sound, play nothing for the length of a
// short system sound (half a second), and report nothing.
class TQtSoundPlayer : public TSoundPlayer {
public:
    // Create it on the main thread: the first look at the audio devices sets up Qt Multimedia's
    // platform layer, which then belongs to the main thread rather than to the sound thread.
    // Output: the device to play on, asked before every sound (the default output when empty).
    explicit TQtSoundPlayer(std::function<QAudioDevice()> Output = {});
    void PlayWave(const QByteArray& Wave) override;

private:
    // Called on the sound thread only.
    void silenced(const QString& Why);

    std::function<QAudioDevice()> FOutput;
    QString FReported;
};
