/*
 * Plays a generated clip through the real sound output and checks that it ends by itself, then
 * that the player refuses files it cannot play. The clip is written by HistoryAudioFile and opened
 * through the factory, so the writer's format and the player's reader are tested together.
 * Progress depends on the Qt event loop, which the test runs by hand.
 */
#include "history/HistoryAudioFile.h"
#include "platform/AudioClipPlayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace talvenor;

// The real player against the headless desktop's sound server (a null sink).
TEST(AudioClipPlayerDesktopTest, AHistoryClipPlaysToItsEndThroughTheSoundServer)
{
    QTemporaryDir dir;
    // 4800 samples make the 0.3 seconds expected below, which is 16000 samples a second.
    const auto written = HistoryAudioFile::write(dir.path(), std::vector<float>(4800, 0.2f), QUuid::createUuid());
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    const auto factory = AudioClipPlayerFactory::createQtMultimedia();
    std::unique_ptr<AudioClipPlayer> player = factory->open(std::get<QString>(written));
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->durationSeconds(), 0.3, 1e-9);

    player->play();
    bool sawPlaying = false;
    const QDeadlineTimer deadline(10000);
    // Waits for playing to be seen first and only then for it to stop; otherwise a slow start
    // would look like the end. The deadline keeps a stuck player from hanging the test.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (player->isPlaying())
            sawPlaying = true;
        else if (sawPlaying)
            break;
        QThread::msleep(5);
    }
    EXPECT_TRUE(sawPlaying);
    EXPECT_FALSE(player->isPlaying()) << "the clip never ended";
    // It ended because it was played through, not cut short.
    EXPECT_GE(player->currentTimeSeconds(), 0.25);

    // It can be played again from the start.
    player->play();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LT(player->currentTimeSeconds(), 0.25);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

// One file begins like a WAV file but has no valid header, the other does not exist; open gives a
// null player for both.
TEST(AudioClipPlayerDesktopTest, AFileThatIsNotAClipIsRefused)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("text.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF but nothing more");
    file.close();
    EXPECT_FALSE(AudioClipPlayerFactory::createQtMultimedia()->open(file.fileName()));
    EXPECT_FALSE(AudioClipPlayerFactory::createQtMultimedia()->open(dir.filePath(QStringLiteral("missing.wav"))));
}
