#pragma once

#include "platform/AudioClipPlayer.h"

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>

#include <memory>
#include <optional>

class QAudioSink;

namespace talvenor {

// The sample format and the samples of a WAV file: the "fmt " and "data" chunks of a RIFF
// "WAVE" file with 16-bit integer PCM. Absent when the file is anything else.
struct WavClip {
    QAudioFormat format;
    QByteArray samples;

    static std::optional<WavClip> parse(const QByteArray &file);
};

// Plays one WAV clip through a QAudioSink on the default output. Main thread only.
class QtAudioClipPlayer final : public AudioClipPlayer {
public:
    explicit QtAudioClipPlayer(WavClip clip);
    ~QtAudioClipPlayer() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override;
    double currentTimeSeconds() const override;
    double durationSeconds() const override;

private:
    static constexpr qint64 kBufferUSecs = 1'000'000;
    // How long an idle sink may go without progress before the clip counts as ended.
    static constexpr qint64 kStallLimitMs = 3000;

    WavClip m_clip;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    mutable qint64 m_lastProcessedUSecs = -1;
    mutable QElapsedTimer m_sinceProgress;
};

class QtAudioClipPlayerFactory final : public AudioClipPlayerFactory {
public:
    std::unique_ptr<AudioClipPlayer> open(const QString &filePath) override;
};

} // namespace talvenor
