/*
 * Exercises TSndProc through TGatedPlayer, a player stub that blocks each PlayWave until the test
 * releases it, so every check runs while a known sound is still in progress. The fixture shares
 * one gated player with one TSndProc. Tests queue sounds with Play, end cycles with Stop, and step
 * through repetitions by pairing Release with WaitStarted; waitAsleep shows when the sound thread
 * is idle. TearDown releases everything before destroying the TSndProc, because destruction waits
 * for the current sound. The Wave tests cover ParseWave and the timing and error logging of the Qt
 * Multimedia player.
 */
#include "TSndProc.h"
#include "TestProgramFolder.h"
#include "WaveData.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A player whose every sound lasts until the test releases it.
class TGatedPlayer : public TSoundPlayer {
public:
    // Each call records its wave, takes a one-based ordinal and blocks until that many releases
    // have happened: the third sound returns only once Release has run three times. A THROW wave
    // raises only after its release, so the failure reaches TSndProc as the sound ends.
    void PlayWave(const QByteArray& Wave) override {
        std::unique_lock lock(FLock);
        FStarted.push_back(Wave);
        const size_t mine = FStarted.size();
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FReleased >= mine; });
        if (Wave == "THROW")
            throw std::runtime_error("device gone");
    }
    // Waits (bounded) until N sounds have started.
    bool WaitStarted(size_t N) {
        std::unique_lock lock(FLock);
        // Bounded at ten seconds, so a sound that never starts fails the assertion instead of
        // hanging the test.
        return FChanged.wait_for(lock, 10s, [&] { return FStarted.size() >= N; });
    }
    void Release() {
        std::lock_guard lock(FLock);
        ++FReleased;
        FChanged.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard lock(FLock);
        // A count no test reaches, so the current sound and every later one return at once;
        // TearDown needs this before it destroys the TSndProc.
        FReleased = 1000000;
        FChanged.notify_all();
    }
    std::vector<QByteArray> Started() {
        std::lock_guard lock(FLock);
        return FStarted;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<QByteArray> FStarted;
    // Number of Release calls so far; sound N may return once this is at least N.
    size_t FReleased = 0;
};

// Polls Asleep once a millisecond and gives up after 10000 tries, which is about ten seconds.
bool waitAsleep(const TSndProc& snd) {
    for (int i = 0; i < 10000; ++i) {
        if (snd.Asleep())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

struct SndFixture : ::testing::Test {
    std::shared_ptr<TGatedPlayer> player = std::make_shared<TGatedPlayer>();
    std::unique_ptr<TSndProc> snd = std::make_unique<TSndProc>(player);
    const QByteArray A = "AAAA", B = "BBBB";
    // Releases every sound first, because destroying the TSndProc waits for the sound in progress
    // and would otherwise block forever.
    void TearDown() override {
        player->ReleaseAll();
        snd.reset();
    }
};

} // namespace

TEST_F(SndFixture, OneShotNeverInterruptsCyclicSound) {
    snd->Play(A, true);
    ASSERT_TRUE(player->WaitStarted(1));
    EXPECT_TRUE(snd->CyclePlay());
    snd->Play(B, false); // refused
    EXPECT_TRUE(snd->CyclePlay());
    player->Release();
    ASSERT_TRUE(player->WaitStarted(2));
    player->Release();
    ASSERT_TRUE(player->WaitStarted(3));
    EXPECT_EQ(player->Started(), (std::vector<QByteArray>{A, A, A}));
    // Stop clears the cycle at once while the third repetition is still blocked; releasing it lets
    // the thread sleep with no fourth start.
    snd->Stop();
    EXPECT_FALSE(snd->CyclePlay());
    player->Release();
    ASSERT_TRUE(waitAsleep(*snd));
    EXPECT_EQ(player->Started().size(), 3u);
}

TEST_F(SndFixture, OneShotAfterStopDuringLastRepetitionIsNotHeard) {
    snd->Play(A, true);
    ASSERT_TRUE(player->WaitStarted(1));
    snd->Stop();
    snd->Play(B, false); // accepted into the buffer, but the thread sleeps after A
    player->Release();
    ASSERT_TRUE(waitAsleep(*snd));
    EXPECT_EQ(player->Started(), std::vector<QByteArray>{A});
    // The next request wakes the thread again and plays.
    snd->Play(A, false);
    ASSERT_TRUE(player->WaitStarted(2));
    EXPECT_EQ(player->Started().back(), A);
}

TEST_F(SndFixture, OneShotDuringOneShotIsNotPlayed) {
    snd->Play(A, false);
    ASSERT_TRUE(player->WaitStarted(1));
    snd->Play(B, false);
    player->Release();
    ASSERT_TRUE(waitAsleep(*snd));
    EXPECT_EQ(player->Started(), std::vector<QByteArray>{A});
}

TEST_F(SndFixture, CyclicRequestDuringOneShotStartsAfterItAndRepeats) {
    snd->Play(A, false);
    ASSERT_TRUE(player->WaitStarted(1));
    snd->Play(B, true);
    player->Release();
    ASSERT_TRUE(player->WaitStarted(2));
    player->Release();
    ASSERT_TRUE(player->WaitStarted(3));
    EXPECT_EQ(player->Started(), (std::vector<QByteArray>{A, B, B}));
    // A new cyclic sound replaces the old one from the next repetition on.
    snd->Play(A, true);
    player->Release();
    ASSERT_TRUE(player->WaitStarted(4));
    EXPECT_EQ(player->Started().back(), A);
}

TEST_F(SndFixture, EmptyOrMissingSoundPlaysNothing) {
    snd->Play(nullptr, false);
    snd->Play(QByteArray(), false);
    ASSERT_TRUE(waitAsleep(*snd));
    snd->Play(A, false);
    ASSERT_TRUE(player->WaitStarted(1));
    EXPECT_EQ(player->Started(), std::vector<QByteArray>{A});
}

TEST_F(SndFixture, CallerKeepsItsDataAndLaterChangesDoNotReachTheBuffer) {
    QByteArray mine = A;
    snd->Play(mine, true);
    // The change comes after Play has returned, so the second repetition still hears the unchanged
    // AAAA.
    mine[0] = 'X';
    ASSERT_TRUE(player->WaitStarted(1));
    player->Release();
    ASSERT_TRUE(player->WaitStarted(2));
    EXPECT_EQ(player->Started()[1], A);
}

TEST_F(SndFixture, DestroyDuringCyclicSoundWaitsForTheRepetition) {
    snd->Play(A, true);
    ASSERT_TRUE(player->WaitStarted(1));
    // Destruction stops the cycle first; stop here already so the release below cannot start
    // another repetition before the destroying thread gets going.
    snd->Stop();
    std::atomic<bool> released{false};
    std::atomic<bool> releasedBeforeReturn{false};
    std::thread destroyer([&] {
        snd.reset();
        // Read after reset returns: true shows the destructor was still waiting when the test
        // released the sound.
        releasedBeforeReturn = released.load();
    });
    released = true;
    player->Release();
    destroyer.join();
    // The destructor returned only after the repetition ended, and no further one started.
    EXPECT_TRUE(releasedBeforeReturn.load());
    EXPECT_EQ(player->Started().size(), 1u);
}

TEST_F(SndFixture, ErrorWhilePlayingIsLoggedAndTheThreadGoesOn) {
    TTestProgramFolder folder;
    snd->Play(QByteArray("THROW"), false);
    ASSERT_TRUE(player->WaitStarted(1));
    player->Release();
    ASSERT_TRUE(waitAsleep(*snd));
    // The player's exception is written to the error log as a line with its type and message.
    EXPECT_TRUE(folder.ReadFile("TAVOMON.err")
                    .contains(": std::runtime_error error raised, with message : device gone\r\n"));
    snd->Play(A, false);
    ASSERT_TRUE(player->WaitStarted(2));
}

TEST(Wave, ParsesChunksAndRefusesOthers) {
    TWaveInfo info;
    // 500 ms at 8000 samples per second, one channel, 16 bits: 8000 × 0.5 × 2 = 8000 data bytes.
    ASSERT_TRUE(ParseWave(MakeWave(500, 8000, true), info));
    EXPECT_EQ(info.SampleRate, 8000);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.BitsPerSample, 16);
    EXPECT_EQ(info.DataSize, 8000);
    EXPECT_EQ(info.DurationMs(), 500);

    QByteArray cut = MakeWave(500);
    // Removing 4000 of the data bytes halves the duration to 250 ms, so the length follows the
    // bytes actually present.
    cut.chop(4000);
    ASSERT_TRUE(ParseWave(cut, info));
    EXPECT_EQ(info.DurationMs(), 250);

    EXPECT_FALSE(ParseWave(QByteArray(), info));
    EXPECT_FALSE(ParseWave("RIFF\0\0\0\0WAVX", info));
    QByteArray noFormat("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20);
    EXPECT_FALSE(ParseWave(noFormat, info));
    EXPECT_FALSE(ParseWave(QByteArray("not a wave at all"), info));
}

TEST(Wave, RealPlayerTakesTheSoundsLengthEvenWithoutDevice) {
    TTestProgramFolder folder; // a missing device is logged
    TQtSoundPlayer player;
    QElapsedTimer t;
    t.start();
    player.PlayWave(MakeWave(300));
    EXPECT_GE(t.elapsed(), 280);
}

TEST(Wave, UnplayableSoundsStillTakeTheirTimeSoACycleNeverSpins) {
    TQtSoundPlayer player;
    TTestProgramFolder folder;
    for (const QByteArray& wave : {QByteArray("garbage"), MakeWave(0), QByteArray()}) {
        QElapsedTimer t;
        t.start();
        player.PlayWave(wave); // plays nothing, reports nothing
        // Each unplayable input, even an empty one, still blocks about half a second, so a cyclic
        // sound made of it cannot loop without pause; nothing is logged.
        EXPECT_GE(t.elapsed(), 450) << wave.size();
    }
    EXPECT_FALSE(QFile::exists(folder.File("TAVOMON.err")));
}

TEST(Wave, AnOutputThatCannotPlayIsNamedInTheErrorLogOnce) {
    TTestProgramFolder folder;
    // The device factory returns a default QAudioDevice, so there is no output to play on.
    TQtSoundPlayer player([] { return QAudioDevice(); });
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        player.PlayWave(MakeWave(100)); // a cyclic sound asks again and again
        EXPECT_GE(t.elapsed(), 90);
    }
    const QString log = QString::fromLocal8Bit(folder.ReadFile("TAVOMON.err"));
    EXPECT_EQ(log.count(QStringLiteral("Sounds are not played: there is no audio output device")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(u'\n'), 1) << log.toStdString();
}

TEST(Wave, SoundThreadWithTheRealPlayerPlaysAndSleepsAgain) {
    TTestProgramFolder folder; // a missing device is logged
    TSndProc snd;              // the Qt Multimedia player
    snd.Play(MakeWave(60), true);
    EXPECT_TRUE(snd.CyclePlay());
    // Stop ends the cycle after the current repetition; the thread must then sleep, and wake again
    // for the one-shot that follows.
    snd.Stop();
    ASSERT_TRUE(waitAsleep(snd));
    snd.Play(MakeWave(30), false);
    ASSERT_TRUE(waitAsleep(snd));
}
