#pragma once

#include <QString>

#include <memory>

namespace talvenor {

// One stored clip, ready to play from its start. Main thread only. Nothing is reported by
// signal: the owner polls isPlaying() and the times, the way a progress bar needs them anyway.
class AudioClipPlayer {
public:
    virtual ~AudioClipPlayer() = default;

    // Starts from the beginning (again, when it already played).
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual double currentTimeSeconds() const = 0;
    virtual double durationSeconds() const = 0;
};

// Opens clips for playing. open() is null when the file cannot be played (not a clip this
// player understands, or no output device to play it on).
class AudioClipPlayerFactory {
public:
    virtual ~AudioClipPlayerFactory() = default;
    virtual std::unique_ptr<AudioClipPlayer> open(const QString &filePath) = 0;

    // WAV clips (integer PCM) played through Qt Multimedia to the default output.
    static std::unique_ptr<AudioClipPlayerFactory> createQtMultimedia();
};

} // namespace talvenor
