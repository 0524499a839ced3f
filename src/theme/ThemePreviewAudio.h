#pragma once

#include "session/CapsuleLook.h"
#include "theme/ThemeError.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace talvenor {

class AudioFileReader;

// The theme gallery's selection and the preview it plays.
struct ThemeGalleryPlaybackState {
    std::optional<QString> selectedID;
    std::optional<QString> playingID;
    // The look the played preview's capsule shows: recording, transcribing, then completed.
    CapsuleLook::Kind phase = CapsuleLook::Kind::recording;

    bool operator==(const ThemeGalleryPlaybackState &) const = default;
};

// The sample recording the theme previews replay, mixed down to mono.
struct ThemePreviewAudioSequence {
    std::vector<float> samples;
    // The rate the samples were asked for.
    double sampleRate = 0;
    // The file's own length in seconds.
    double sourceDuration = 0;
};

// A sample recording that holds no audio or cannot be used.
class ThemePreviewAudioError : public ThemeError {
public:
    enum class Kind { emptyAudio, invalidFormat };

    explicit ThemePreviewAudioError(Kind kind)
        : ThemeError(kind == Kind::emptyAudio ? QStringLiteral("Theme preview audio is empty.")
                                              : QStringLiteral("Theme preview audio format is invalid."))
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Reads a recording as mono samples at `targetSampleRate`, averaging its channels and
// interpolating linearly between its frames when its own rate differs. Throws
// ThemePreviewAudioError, or ThemeFileError with the reader's reason when the file cannot be
// opened or read.
ThemePreviewAudioSequence loadThemePreviewAudio(AudioFileReader &reader, const QString &filePath,
                                                double targetSampleRate);

// The samples of one display frame when the sequence is replayed at `framesPerSecond`, as
// [first, end); none before the first frame and once the samples are used up.
struct PreviewFrameSampleRange {
    std::size_t first = 0;
    std::size_t end = 0;

    bool operator==(const PreviewFrameSampleRange &) const = default;
};
std::optional<PreviewFrameSampleRange> previewFrameSampleRange(long long frameIndex, double framesPerSecond,
                                                               const ThemePreviewAudioSequence &sequence);

} // namespace talvenor
