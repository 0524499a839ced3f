/*
 * Plays the audio of one history row at a time and publishes its state through signals. play opens
 * a player and starts a repeating timer; each tick either updates the progress or, once the player
 * has ended, runs stopPlayback, which resets the state. The setters emit only when a value
 * changes.
 */
#include "history/HistoryPlayback.h"

#include "platform/AudioClipPlayer.h"
#include "platform/Clock.h"

#include <QFileInfo>

#include <algorithm>

namespace talvenor {

HistoryPlayback::HistoryPlayback(AudioClipPlayerFactory &players, Clock &clock,
                                 std::function<QString(const QString &)> localize, QObject *parent)
    : QObject(parent)
    , m_players(players)
    , m_clock(clock)
    , m_localize(std::move(localize))
{
}

HistoryPlayback::~HistoryPlayback()
{
    // Stops the player directly, since stopPlayback could emit signals during destruction.
    if (m_player)
        m_player->stop();
}

void HistoryPlayback::play(const Recording &recording)
{
    setPlaybackError(std::nullopt);
    if (!recording.audioFilePath)
        return;
    if (!QFileInfo(*recording.audioFilePath).isFile()) {
        setPlaybackError(m_localize(QLatin1String(kAudioUnavailableKey)));
        return;
    }
    // Comes after the file check, so a missing file leaves the current playback running.
    stopPlayback();
    std::unique_ptr<AudioClipPlayer> player = m_players.open(*recording.audioFilePath);
    if (!player) {
        setPlaybackError(m_localize(QLatin1String(kPlaybackFailedKey)));
        return;
    }
    m_player = std::move(player);
    m_player->play();
    setPlayingRecordingId(recording.id);

    m_timer = m_clock.createTimer(this);
    connect(m_timer.get(), &ClockTimer::timedOut, this, &HistoryPlayback::tick);
    m_timer->start(kProgressInterval, ClockTimer::Mode::Repeating);
}

void HistoryPlayback::stopPlayback()
{
    if (m_player)
        m_player->stop();
    // Stopped but not destroyed: tick can get here from this timer's own signal.
    if (m_timer)
        m_timer->stop();
    setPlayingRecordingId(std::nullopt);
    setPlaybackPaused(false);
    setPlaybackProgress(0);
}

void HistoryPlayback::tick()
{
    if (!m_player)
        return;
    // A paused player may report that it is not playing, so the flag keeps a pause from being
    // taken for the end. The floor of 0.01 avoids dividing by zero.
    if (m_player->isPlaying() || m_playbackPaused)
        setPlaybackProgress(m_player->currentTimeSeconds() / std::max(m_player->durationSeconds(), 0.01));
    else
        stopPlayback();
}

void HistoryPlayback::setPlaybackPaused(bool paused)
{
    if (m_playbackPaused == paused)
        return;
    m_playbackPaused = paused;
    Q_EMIT playbackPausedChanged(paused);
}

void HistoryPlayback::setPlayingRecordingId(std::optional<QUuid> id)
{
    if (m_playingRecordingId == id)
        return;
    m_playingRecordingId = id;
    Q_EMIT playingRecordingIdChanged();
}

void HistoryPlayback::setPlaybackProgress(double progress)
{
    if (m_playbackProgress == progress)
        return;
    m_playbackProgress = progress;
    Q_EMIT playbackProgressChanged(progress);
}

void HistoryPlayback::setPlaybackError(std::optional<QString> error)
{
    if (m_playbackError == error)
        return;
    m_playbackError = std::move(error);
    Q_EMIT playbackErrorChanged();
}

} // namespace talvenor
