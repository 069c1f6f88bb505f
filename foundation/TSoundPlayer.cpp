/*
 * Parses a RIFF wave image and plays its data chunk synchronously through a Qt audio sink on the
 * calling thread, running a local event loop until the sink goes idle or stops. A wave that cannot
 * be parsed, a format the device refuses and a device that fails all still cost the sound's length
 * in sleep, so a cyclic caller stays paced. Each distinct reason for silence is logged once, and a
 * clean play clears it.
 */
#include "TSoundPlayer.h"

#include "uUtils.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace {

// Reads a little-endian 32-bit value at byte offset at; the caller must make sure four bytes exist
// there.
quint32 le32(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData() + at));
}
quint16 le16(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData() + at));
}

// Waits Ms milliseconds in small steps (the sound thread is never told to hurry).
void waitOut(qint64 Ms) {
    while (Ms > 0) {
        // Sleeps at most 50 ms at a time: 120 ms sleeps 50, 50 and 20. Zero or a negative value
        // waits nothing.
        const qint64 step = std::min<qint64>(Ms, 50);
        QThread::msleep(static_cast<unsigned long>(step));
        Ms -= step;
    }
}

QString audioErrorText(QAudio::Error Error) {
    switch (Error) {
    case QAudio::NoError:
        return QStringLiteral("no error reported");
    case QAudio::OpenError:
        return QStringLiteral("the device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the device failed to take the data");
    case QAudio::UnderrunError:
        return QStringLiteral("the data came too slowly");
    case QAudio::FatalError:
        return QStringLiteral("the device is no longer usable");
    }
    return QStringLiteral("error %1").arg(static_cast<int>(Error));
}

// What a sound the player cannot play takes instead (the length of a short system sound): a
// cyclic request for a broken or empty wave must not turn the sound thread into a busy loop.
constexpr qint64 kUnplayableSoundMs = 500;

} // namespace

qint64 TWaveInfo::DurationMs() const {
    // 44100 Hz stereo 16-bit gives 176400 bytes per second, so 352800 data bytes last 2000 ms.
    // Below 8 bits per sample the product is 0 and the duration is 0.
    const qint64 bytesPerSecond = static_cast<qint64>(SampleRate) * Channels * (BitsPerSample / 8);
    if (bytesPerSecond <= 0)
        return 0;
    return static_cast<qint64>(DataSize) * 1000 / bytesPerSecond;
}

bool ParseWave(const QByteArray& Wave, TWaveInfo& Info) {
    Info = TWaveInfo{};
    // A RIFF header is 12 bytes: the tag, a size this code does not read, and the WAVE form type;
    // chunks start right after it.
    if (Wave.size() < 12 || !Wave.startsWith("RIFF") || Wave.mid(8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= Wave.size()) {
        const QByteArray id = Wave.mid(pos, 4);
        const quint32 size = le32(Wave, pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt ") {
            // The fields read reach byte 16 of the chunk body, so a shorter fmt chunk or a
            // truncated image is refused.
            if (size < 16 || body + 16 > Wave.size())
                return false;
            Info.FormatTag = le16(Wave, body);
            Info.Channels = le16(Wave, body + 2);
            Info.SampleRate = static_cast<int>(le32(Wave, body + 4));
            Info.BitsPerSample = le16(Wave, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return false;
            Info.DataOffset = body;
            // A data chunk that claims more than the image holds is clipped to what is there.
            Info.DataSize = std::min<qsizetype>(static_cast<qsizetype>(size), Wave.size() - body);
            return Info.Channels > 0 && Info.SampleRate > 0 && Info.BitsPerSample > 0;
        }
        // Chunks are padded to an even length.
        const qsizetype next = body + static_cast<qsizetype>(size) + (size & 1);
        // A next position that does not move forward would loop for ever, so the scan ends
        // instead.
        if (next <= pos)
            return false;
        pos = next;
    }
    return false;
}

TQtSoundPlayer::TQtSoundPlayer(std::function<QAudioDevice()> Output) : FOutput(std::move(Output)) {
    if (!FOutput)
        FOutput = [] { return QMediaDevices::defaultAudioOutput(); };
    (void)QMediaDevices::defaultAudioOutput();
}

void TQtSoundPlayer::silenced(const QString& Why) {
    // A cyclic sound asks again and again: one line until the reason changes or a sound plays.
    if (Why == FReported)
        return;
    // FReported holds the last reason logged; a clean play clears it, so the next failure is
    // logged again.
    FReported = Why;
    WriteErrorLog(QStringLiteral("Sounds are not played: ") + Why);
}

void TQtSoundPlayer::PlayWave(const QByteArray& Wave) {
    TWaveInfo info;
    if (!ParseWave(Wave, info) || info.DurationMs() <= 0) {
        waitOut(kUnplayableSoundMs);
        return;
    }
    const qint64 duration = info.DurationMs();

    QAudioFormat format;
    format.setSampleRate(info.SampleRate);
    format.setChannelCount(info.Channels);
    // Only these tag and bit-depth pairs get a sample format; anything else stays Unknown and is
    // refused below.
    if (info.FormatTag == 3 && info.BitsPerSample == 32)
        format.setSampleFormat(QAudioFormat::Float);
    else if (info.FormatTag == 1 && info.BitsPerSample == 8)
        format.setSampleFormat(QAudioFormat::UInt8);
    else if (info.FormatTag == 1 && info.BitsPerSample == 16)
        format.setSampleFormat(QAudioFormat::Int16);
    else if (info.FormatTag == 1 && info.BitsPerSample == 32)
        format.setSampleFormat(QAudioFormat::Int32);

    const QAudioDevice device = FOutput();
    const QString name = QStringLiteral("the audio output \"%1\"").arg(device.description());
    const QString sound = QStringLiteral("%1-bit %2 Hz %3-channel wave data")
                              .arg(info.BitsPerSample)
                              .arg(info.SampleRate)
                              .arg(info.Channels);
    if (device.isNull() || format.sampleFormat() == QAudioFormat::Unknown ||
        !device.isFormatSupported(format)) {
        if (device.isNull())
            silenced(QStringLiteral("there is no audio output device"));
        else if (format.sampleFormat() == QAudioFormat::Unknown)
            silenced(QStringLiteral("%1 cannot be played (8, 16 or 32-bit integer or 32-bit float PCM can)")
                         .arg(sound));
        else
            silenced(QStringLiteral("%1 does not take %2").arg(name, sound));
        // The whole duration is slept, so a refused cyclic sound repeats at its own pace rather
        // than spinning.
        waitOut(duration);
        return;
    }

    // The sink reads a copy of just the data chunk through a read-only QBuffer.
    QByteArray pcm = Wave.mid(info.DataOffset, info.DataSize);
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        // Idle means the buffer was drained; either state ends the local loop.
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            loop.quit();
    });
    // A device that stops reporting must not hold the thread for ever.
    QTimer::singleShot(static_cast<int>(std::min<qint64>(duration + 2000, 600000)), &loop, &QEventLoop::quit);
    QElapsedTimer played;
    played.start();
    sink.start(&buffer);
    // A sink that fails at start shows an error or a stopped state at once; the loop is then
    // skipped.
    const bool started = sink.error() == QAudio::NoError && sink.state() != QAudio::StoppedState;
    if (started)
        loop.exec();
    // UnderrunError also comes when the buffer runs out at the end, so it is not treated as a
    // failure.
    const QAudio::Error error = sink.error();
    sink.stop();
    if (!started)
        silenced(QStringLiteral("%1 cannot be opened (%2)").arg(name, audioErrorText(error)));
    else if (error != QAudio::NoError && error != QAudio::UnderrunError)
        silenced(QStringLiteral("%1 failed while playing (%2)").arg(name, audioErrorText(error)));
    else
        FReported.clear();
    // A device that failed on the way: the rest of the sound is waited out, so a cyclic sound
    // never turns into a busy loop.
    waitOut(duration - played.elapsed());
}
