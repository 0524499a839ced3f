/*
 * Drives playback of history rows with a fake player and a clock moved by hand, so no test needs
 * sound or real waiting. A test starts a row, changes the fake clip's position or playing flag,
 * advances the clock to the next 50 ms tick and reads what playback publishes. The last two tests
 * need no store: one looks up the failure texts in the resource files, the other feeds the
 * history's own WAV encoding to the real player's parser.
 */
#include "history/HistoryAudioFile.h"
#include "history/support/HistoryStoreFixture.h"
#include "platform/linux/QtAudioClipPlayer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace talvenor;

namespace {

// Starts each test with two stored rows, held by value so that a test can alter a copy or still
// name a row once it is deleted.
class HistoryPlaybackTest : public talvenor::testing::HistoryStoreFixture {
protected:
    void SetUp() override
    {
        open();
        m_a = *row(*save(draft(QStringLiteral("a"))));
        m_b = *row(*save(draft(QStringLiteral("b"))));
    }

    HistoryPlayback &playback() { return *m_playback; }
    // The shared state outlives the player it belongs to, so a test can fetch it before the next
    // play and then see that the replaced clip was stopped. At least one clip must have been
    // opened.
    std::shared_ptr<talvenor::testing::FakeAudioClipPlayer::State> lastPlayer() { return m_players.opened.last(); }

    Recording m_a;
    Recording m_b;
};

TEST_F(HistoryPlaybackTest, ProgressIsPublishedEveryFiftyMillisecondsUntilTheClipEnds)
{
    // Has to be set before play, which opens the clip.
    m_players.nextDurationSeconds = 2.0;
    playback().play(m_a);
    EXPECT_EQ(playback().playingRecordingId(), m_a.id);
    EXPECT_EQ(lastPlayer()->filePath, *m_a.audioFilePath);

    lastPlayer()->currentTimeSeconds = 0.5;
    m_clock.advance(std::chrono::milliseconds(49));
    // The position has moved, but progress is only read at a tick: still 0 after 49 ms, then 0.5 /
    // 2.0 = 0.25 at 50 ms.
    EXPECT_DOUBLE_EQ(playback().playbackProgress(), 0);
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(playback().playbackProgress(), 0.25);

    // Playback learns of the end by polling this flag, so the row stays the playing one until the
    // next tick.
    lastPlayer()->playing = false; // the clip ended
    m_clock.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(playback().playingRecordingId());
    EXPECT_DOUBLE_EQ(playback().playbackProgress(), 0);
    // The tick must stop with the clip, or it would go on polling with nothing to play.
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
}

TEST_F(HistoryPlaybackTest, AnotherRowReplacesThePlayingOneAndTheSameRowRestarts)
{
    playback().play(m_a);
    const auto first = lastPlayer();
    first->currentTimeSeconds = 0.5;
    m_clock.advance(std::chrono::milliseconds(50));

    playback().play(m_b);
    EXPECT_FALSE(first->playing);
    EXPECT_EQ(playback().playingRecordingId(), m_b.id);
    EXPECT_DOUBLE_EQ(playback().playbackProgress(), 0);

    playback().play(m_b);
    // One opening for m_a and two for m_b: playing the same row again opens a fresh clip instead
    // of pausing or resuming the old one.
    EXPECT_EQ(m_players.opened.size(), 3);
    EXPECT_TRUE(lastPlayer()->playing);
    EXPECT_DOUBLE_EQ(lastPlayer()->currentTimeSeconds, 0);
    EXPECT_EQ(playback().playingRecordingId(), m_b.id);
}

TEST_F(HistoryPlaybackTest, ARowWithoutAudioOrWithAMissingFileLeavesTheCurrentPlaybackAlone)
{
    playback().play(m_a);
    const auto playing = lastPlayer();

    // A row without a path is ignored without an error, while a path whose file is gone reports
    // one. Both are decided before the current clip is touched, so m_a plays on and no second
    // player is opened.
    Recording silent = m_b;
    silent.audioFilePath.reset();
    playback().play(silent);
    EXPECT_FALSE(playback().playbackError());
    EXPECT_EQ(playback().playingRecordingId(), m_a.id);

    QFile::remove(*m_b.audioFilePath);
    playback().play(m_b);
    EXPECT_EQ(playback().playbackError(), QStringLiteral("text of history.audio_unavailable"));
    EXPECT_EQ(playback().playingRecordingId(), m_a.id);
    EXPECT_TRUE(playing->playing);
    EXPECT_EQ(m_players.opened.size(), 1);
}

TEST_F(HistoryPlaybackTest, AnUnplayableFileStopsTheCurrentPlaybackAndShowsTheFailure)
{
    playback().play(m_a);
    const auto playing = lastPlayer();
    {
        // The file exists, so this gets past the check for a missing file and fails only on
        // opening, by which time the old clip has been stopped. The inner block closes the file so
        // that its new contents are on disk before play.
        QFile file(*m_b.audioFilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not audio");
    }
    playback().play(m_b);
    EXPECT_EQ(playback().playbackError(), QStringLiteral("text of history.playback_failed"));
    EXPECT_FALSE(playback().playingRecordingId());
    EXPECT_FALSE(playing->playing);

    // The next start clears the error.
    playback().play(m_a);
    EXPECT_FALSE(playback().playbackError());
}

TEST_F(HistoryPlaybackTest, AZeroLengthClipDividesByAHundredthUntilTheTickFindsItEnded)
{
    m_players.nextDurationSeconds = 0;
    playback().play(m_a);
    lastPlayer()->currentTimeSeconds = 0.001;
    m_clock.advance(std::chrono::milliseconds(50));
    // A duration of zero is replaced by 0.01 s to avoid dividing by zero: 0.001 / 0.01 = 0.1.
    EXPECT_DOUBLE_EQ(playback().playbackProgress(), 0.1);
    lastPlayer()->playing = false;
    m_clock.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(playback().playingRecordingId());
}

TEST_F(HistoryPlaybackTest, RemovingThePlayingRowStopsPlaybackFirst)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        playback().play(m_b);
        // Fetched before the deletion, to check afterwards that this very clip was stopped.
        const auto playing = lastPlayer();
        if (all)
            m_history->deleteAllRecordings();
        else
            m_history->deleteRecording(m_b.id);
        EXPECT_FALSE(playing->playing);
        EXPECT_FALSE(playback().playingRecordingId());
    }
    EXPECT_TRUE(m_history->recordings().isEmpty());
}

TEST(HistoryPlaybackTexts, BothLanguagesWordEveryFailureOfPlayback)
{
    for (const char *language : {"en", "zh-Hans"}) {
        QFile file(talvenor::testing::sourceDir() + QStringLiteral("/resources/%1.lproj/history.json").arg(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        // Unreadable JSON gives an empty object, and a missing key an empty string, so either
        // fails the check below just as an empty text does.
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (const char *key : {HistoryPlayback::kAudioUnavailableKey, HistoryPlayback::kPlaybackFailedKey})
            EXPECT_FALSE(table.value(QLatin1String(key)).toString().isEmpty()) << language << " " << key;
    }
}

TEST(WavClipTest, TheRealPlayerReadsTheHistoryFormatAndRefusesAnythingElse)
{
    const std::optional<QByteArray> file = HistoryAudioFile::encode(std::vector<float>(1600, 0.5f));
    const std::optional<WavClip> clip = WavClip::parse(*file);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format.sampleRate(), 16000);
    EXPECT_EQ(clip->format.channelCount(), 1);
    EXPECT_EQ(clip->format.sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(clip->samples.size(), 3200);
    // In microseconds: 3200 bytes are 1600 samples, a tenth of a second at 16000 per second.
    EXPECT_EQ(clip->format.durationForBytes(int(clip->samples.size())), 100000);

    // A data size that runs past the end plays what is there.
    EXPECT_EQ(WavClip::parse(file->left(44 + 100))->samples.size(), 100);
    QByteArray floatFormat = *file;
    // The low byte of the WAV format code, where 3 means floating-point samples instead of integer
    // PCM.
    floatFormat[20] = 3;
    // 30 bytes end inside the 44-byte header.
    for (const QByteArray &bad : {QByteArray("not audio"), file->left(30), floatFormat})
        EXPECT_FALSE(WavClip::parse(bad));
}

} // namespace
