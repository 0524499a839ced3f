#pragma once

#include "history/Recording.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AudioClipPlayer;
class AudioClipPlayerFactory;
class Clock;
class ClockTimer;

// Plays the stored audio of one history row at a time and publishes which row plays and how far
// it has come, refreshed every 50 ms. Main thread only.
class HistoryPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid playingRecordingId READ playingRecordingIdOrNull NOTIFY playingRecordingIdChanged)
    Q_PROPERTY(double playbackProgress READ playbackProgress NOTIFY playbackProgressChanged)
    Q_PROPERTY(bool playbackPaused READ playbackPaused NOTIFY playbackPausedChanged)
    Q_PROPERTY(QString playbackError READ playbackErrorText NOTIFY playbackErrorChanged)
public:
    static constexpr std::chrono::milliseconds kProgressInterval{50};
    static constexpr auto kAudioUnavailableKey = "history.audio_unavailable";
    static constexpr auto kPlaybackFailedKey = "history.playback_failed";

    // `localize` turns the two error keys into the texts shown.
    HistoryPlayback(AudioClipPlayerFactory &players, Clock &clock, std::function<QString(const QString &)> localize,
                    QObject *parent = nullptr);
    ~HistoryPlayback() override;

    // Plays the row's audio from its beginning, in place of whatever plays. A row without
    // audio changes nothing; a missing file only sets the error and lets the current playback
    // go on; a file that cannot be played sets the error after stopping the current playback.
    void play(const Recording &recording);
    void stopPlayback();

    std::optional<QUuid> playingRecordingId() const { return m_playingRecordingId; }
    // Elapsed time over the clip's length; 0 when stopped.
    double playbackProgress() const { return m_playbackProgress; }
    // While true, a player that is not playing counts as paused rather than finished.
    bool playbackPaused() const { return m_playbackPaused; }
    void setPlaybackPaused(bool paused);
    // The text of the last failure to start; cleared by the next play().
    std::optional<QString> playbackError() const { return m_playbackError; }

Q_SIGNALS:
    void playingRecordingIdChanged();
    void playbackProgressChanged(double progress);
    void playbackPausedChanged(bool paused);
    void playbackErrorChanged();

private:
    QUuid playingRecordingIdOrNull() const { return m_playingRecordingId.value_or(QUuid()); }
    QString playbackErrorText() const { return m_playbackError.value_or(QString()); }
    void tick();
    void setPlayingRecordingId(std::optional<QUuid> id);
    void setPlaybackProgress(double progress);
    void setPlaybackError(std::optional<QString> error);

    AudioClipPlayerFactory &m_players;
    Clock &m_clock;
    std::function<QString(const QString &)> m_localize;
    std::optional<QUuid> m_playingRecordingId;
    double m_playbackProgress = 0;
    bool m_playbackPaused = false;
    std::optional<QString> m_playbackError;
    std::unique_ptr<AudioClipPlayer> m_player;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace talvenor
