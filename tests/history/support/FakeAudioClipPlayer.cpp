/*
 * Replaces real audio playback in tests. The factory and each player it opens share one State
 * through a shared_ptr, so a test can move the clock or end playback through `opened` and still
 * read the outcome once the player is destroyed.
 */
#include "history/support/FakeAudioClipPlayer.h"

#include <QFile>

namespace talvenor::testing {

FakeAudioClipPlayer::FakeAudioClipPlayer(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

FakeAudioClipPlayer::~FakeAudioClipPlayer()
{
    m_state->playing = false;
}

void FakeAudioClipPlayer::play()
{
    m_state->playing = true;
    m_state->currentTimeSeconds = 0;
    ++m_state->playCount;
}

void FakeAudioClipPlayer::stop()
{
    m_state->playing = false;
}

std::unique_ptr<AudioClipPlayer> FakeAudioClipPlayerFactory::open(const QString &filePath)
{
    QFile file(filePath);
    // A file shorter than four bytes fails the comparison too, so an empty file gives null and
    // leaves no entry in `opened`.
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != "RIFF")
        return nullptr;
    auto state = std::make_shared<FakeAudioClipPlayer::State>();
    state->filePath = filePath;
    state->durationSeconds = nextDurationSeconds;
    opened.append(state);
    return std::make_unique<FakeAudioClipPlayer>(state);
}

} // namespace talvenor::testing
