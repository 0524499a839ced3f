/*
 * Plays the sample recording silently into an audio level, one block per timer shot. startPreview
 * loads the clip and shows the first frame; showFrame then feeds a block to the spectrum driver,
 * publishes the result and arms the timer for the next one. At the end of the clip beginPass
 * rewinds and the loop goes on. The Playback object exists only while a clip is loaded for
 * playing, so a null pointer means that no loop runs.
 */
#include "theme_editor/previews/ThemeEditorPreviewController.h"

#include "platform/AudioFileReader.h"
#include "theme/ThemeError.h"

#include <span>

namespace talvenor {

namespace {

class MissingSampleRecordingError final : public ThemeFileError {
public:
    MissingSampleRecordingError()
        : ThemeFileError(QStringLiteral("The sample recording doesn’t exist."))
    {
    }
};

} // namespace

// What one run needs: the decoded samples, the start time its deadlines count from, and the index
// of the next block.
struct ThemeEditorPreviewController::Playback {
    ThemePreviewAudioSequence sequence;
    MonotonicTime passStartedAt;
    long long frameIndex = 0;
};

ThemeEditorPreviewController::ThemeEditorPreviewController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_spectrumDriver(WaveformSpectrumConfig::standard())
    , m_timer(m_dependencies.clock.createTimer())
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &ThemeEditorPreviewController::showFrame);
}

ThemeEditorPreviewController::~ThemeEditorPreviewController() = default;

std::optional<long long> ThemeEditorPreviewController::playingFrameIndex() const
{
    if (!m_playback)
        return std::nullopt;
    return m_playback->frameIndex;
}

// The controller counts as previewing before the clip is loaded, so a failed start emits true and
// then false. Stopping first means a restart during a preview emits false and then true.
void ThemeEditorPreviewController::startPreview(bool animated)
{
    stopPreview();
    setPreviewing(true);
    if (!animated)
        return;
    const std::optional<QString> location =
        m_dependencies.audioURLProvider ? m_dependencies.audioURLProvider() : std::nullopt;
    if (!location) {
        setPreviewing(false);
        throw MissingSampleRecordingError();
    }
    ThemePreviewAudioSequence sequence;
    try {
        sequence = loadThemePreviewAudio(m_dependencies.reader, *location, kSampleRate);
    } catch (const ThemeError &) {
        setPreviewing(false);
        throw;
    }
    m_playback = std::make_unique<Playback>(Playback{.sequence = std::move(sequence), .passStartedAt = {}, .frameIndex = 0});
    beginPass();
    showFrame();
}

// The level goes to silence only while publishing is enabled; the timer, the playback and the
// driver are cleared in either case.
void ThemeEditorPreviewController::stopPreview()
{
    m_timer->stop();
    m_playback.reset();
    m_spectrumDriver.reset();
    setPreviewing(false);
    if (m_level.isPublishingEnabled)
        m_level.setFrame(WaveformSpectrumFrame::silent());
}

void ThemeEditorPreviewController::setPreviewing(bool previewing)
{
    if (m_isPreviewing == previewing)
        return;
    m_isPreviewing = previewing;
    Q_EMIT isPreviewingChanged(previewing);
}

// Needs a playback. Resetting the driver keeps the end of one pass from colouring the start of the
// next.
void ThemeEditorPreviewController::beginPass()
{
    m_spectrumDriver.reset();
    m_playback->passStartedAt = m_dependencies.clock.monotonicNow();
    m_playback->frameIndex = 0;
}

void ThemeEditorPreviewController::showFrame()
{
    if (!m_playback)
        return;
    Playback &playback = *m_playback;
    std::optional<PreviewFrameSampleRange> range =
        previewFrameSampleRange(playback.frameIndex, kFramesPerSecond, playback.sequence);
    if (!range) {
        // The clip is used up: the next pass starts at once from a driver at rest.
        beginPass();
        range = previewFrameSampleRange(0, kFramesPerSecond, playback.sequence);
        if (!range)
            return;
    }
    // The range is half open: end is one past the block's last sample.
    const std::span<const float> block(playback.sequence.samples.data() + range->first, range->end - range->first);
    m_spectrumDriver.ingest(block);
    const WaveformSpectrumFrame frame = m_spectrumDriver.nextFrame();
    m_level.publish(frame.level, frame.spectrum);

    // Each deadline counts from the pass's start, so a late wake-up does not push the rest back.
    // A pass lasts at least one frame period: a clip of a few samples would otherwise re-arm the
    // timer at once, pass after pass, and keep the main loop busy.
    const auto blockEnd = std::max(std::chrono::duration<double>(double(range->end) / playback.sequence.sampleRate),
                                   std::chrono::duration<double>(1.0 / kFramesPerSecond));
    const MonotonicTime deadline =
        playback.passStartedAt + std::chrono::duration_cast<MonotonicTime::duration>(blockEnd);
    ++playback.frameIndex;
    // Rounded up so that the timer does not wake before the deadline: 33.3 ms left becomes a wait
    // of 34 ms. A deadline already past gives a negative wait, which becomes 0 so that the next
    // frame follows at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - m_dependencies.clock.monotonicNow());
    m_timer->start(std::max(wait, std::chrono::milliseconds(0)));
}

} // namespace talvenor
