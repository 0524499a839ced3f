#pragma once

#include "platform/AudioClipPlayer.h"

#include <QStringList>

#include <memory>

namespace talvenor::testing {

// A player whose clock and end the test moves by hand.
class FakeAudioClipPlayer final : public AudioClipPlayer {
public:
    struct State {
        QString filePath;
        bool playing = false;
        int playCount = 0;
        double currentTimeSeconds = 0;
        double durationSeconds = 1.0;
    };

    explicit FakeAudioClipPlayer(std::shared_ptr<State> state);
    ~FakeAudioClipPlayer() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override { return m_state->playing; }
    double currentTimeSeconds() const override { return m_state->currentTimeSeconds; }
    double durationSeconds() const override { return m_state->durationSeconds; }

private:
    std::shared_ptr<State> m_state;
};

// Opens a fake player for any file that begins with "RIFF"; anything else is unplayable.
class FakeAudioClipPlayerFactory final : public AudioClipPlayerFactory {
public:
    std::unique_ptr<AudioClipPlayer> open(const QString &filePath) override;

    // Every player opened so far, oldest first; their states stay readable after the player is gone.
    QList<std::shared_ptr<FakeAudioClipPlayer::State>> opened;
    double nextDurationSeconds = 1.0;
};

} // namespace talvenor::testing
