/*
 * Plays a theme's preview as a chain of timer steps. select() creates a run and starts the timer;
 * each timeout enters advanceRun(), which picks the next step from the run's stage. A step that
 * has a successor starts the timer again with its own delay, so ending a preview early means
 * stopping that timer and dropping the run. What the cards see is kept apart from the run: state,
 * progress and duration go through setters that emit only on a real change, and levels go through
 * the shared provider.
 */
#include "theme_editor/gallery/ThemeGalleryPlaybackController.h"

#include "theme/ThemeError.h"
#include "theme/ThemeLogging.h"

#include <span>

namespace talvenor {

namespace {

// Steps count from 0, so steps 0 to 4 only tick and the sixth step begins the streaming.
constexpr int kStreamingStep = 5;

bool notesStreamedText(int step)
{
    return step == 8 || step == 12 || step == 16;
}

} // namespace

// Lives from select() until the preview ends, fails or is replaced; the stage names the work the
// next timeout will do.
struct ThemeGalleryPlaybackController::Run {
    enum class Stage { loading, replaying, transcribing, completed };

    QString themeID;
    Stage stage = Stage::loading;
    ThemePreviewAudioSequence sequence;
    MonotonicTime replayStartedAt;
    // The next frame to show, not the one on screen.
    long long frameIndex = 0;
    int transcriptionStep = 0;
};

ThemeGalleryPlaybackController::ThemeGalleryPlaybackController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_spectrumDriver(WaveformSpectrumConfig::standard())
    , m_timer(m_dependencies.clock.createTimer())
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &ThemeGalleryPlaybackController::advanceRun);
}

// Defaulted here because destroying m_run needs the complete Run, which the header only declares.
ThemeGalleryPlaybackController::~ThemeGalleryPlaybackController() = default;

void ThemeGalleryPlaybackController::select(const QString &themeID, bool playing)
{
    if (playing) {
        // A second request for the playing theme lets the preview go on. Once it has finished,
        // playingID is empty and the same request plays it again.
        if (m_state.playingID == themeID)
            return;
        setState({.selectedID = themeID, .playingID = themeID, .phase = CapsuleLook::Kind::recording});
        cancelRun();
        restLevels();
        // The run begins on the next turn of the clock, as a task started now would.
        m_run = std::make_unique<Run>();
        m_run->themeID = themeID;
        m_timer->start(std::chrono::milliseconds(0));
        return;
    }
    cancelRun();
    restLevels();
    setState({.selectedID = themeID, .playingID = std::nullopt, .phase = CapsuleLook::Kind::recording});
    setTranscriptionProgress(0);
    setAudioDuration(0);
}

void ThemeGalleryPlaybackController::stop(const std::optional<QString> &themeID)
{
    // With B playing, stop(A) returns here and B plays on.
    if (themeID && m_state.playingID != themeID)
        return;
    cancelRun();
    if (!themeID || m_state.selectedID == themeID)
        setState({});
    setTranscriptionProgress(0);
    setAudioDuration(0);
    restLevels();
}

// The new state is stored before the signal, so a handler that reads state() sees the new value.
void ThemeGalleryPlaybackController::setState(ThemeGalleryPlaybackState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void ThemeGalleryPlaybackController::setTranscriptionProgress(double progress)
{
    if (progress == m_transcriptionProgress)
        return;
    m_transcriptionProgress = progress;
    Q_EMIT transcriptionProgressChanged(progress);
}

void ThemeGalleryPlaybackController::setAudioDuration(double seconds)
{
    if (seconds == m_audioDuration)
        return;
    m_audioDuration = seconds;
    Q_EMIT audioDurationChanged(seconds);
}

// Resetting the driver publishes nothing, so a silent frame is sent as well; otherwise the last
// frame of the recording would remain the latest one published.
void ThemeGalleryPlaybackController::restLevels()
{
    m_spectrumDriver.reset();
    const WaveformSpectrumFrame idle = WaveformSpectrumFrame::silent();
    m_audioLevel.publish(idle.level, idle.spectrum);
}

void ThemeGalleryPlaybackController::cancelRun()
{
    m_timer->stop();
    m_run.reset();
}

bool ThemeGalleryPlaybackController::isCurrent() const
{
    // An empty playingID equals no theme, so a resting card never counts as current.
    return m_run && m_state.playingID == m_run->themeID;
}

void ThemeGalleryPlaybackController::advanceRun()
{
    // A run whose theme no longer plays was superseded by a write that did not end it; it ends
    // here without touching anything.
    if (!isCurrent()) {
        m_run.reset();
        return;
    }
    switch (m_run->stage) {
    case Run::Stage::loading:
        load();
        break;
    case Run::Stage::replaying:
        showFrame();
        break;
    case Run::Stage::transcribing:
        transcriptionStep();
        break;
    case Run::Stage::completed:
        finishRun();
        break;
    }
}

// Reads the whole sample within one timer step. fail() destroys the run, so both error paths must
// return before touching m_run again.
void ThemeGalleryPlaybackController::load()
{
    const std::optional<QString> location =
        m_dependencies.audioURLProvider ? m_dependencies.audioURLProvider() : std::nullopt;
    if (!location) {
        fail(QStringLiteral("The sample recording doesn’t exist."));
        return;
    }
    try {
        m_run->sequence = loadThemePreviewAudio(m_dependencies.reader, *location, kSampleRate);
    } catch (const ThemeError &error) {
        fail(error.message());
        return;
    }
    setAudioDuration(m_run->sequence.sourceDuration);
    m_run->stage = Run::Stage::replaying;
    // Taken after the sample is loaded, so the loading time does not count against the first
    // frames' deadlines.
    m_run->replayStartedAt = m_dependencies.clock.monotonicNow();
    m_run->frameIndex = 0;
    showFrame();
}

void ThemeGalleryPlaybackController::showFrame()
{
    Run &run = *m_run;
    const std::optional<PreviewFrameSampleRange> range =
        previewFrameSampleRange(run.frameIndex, kFramesPerSecond, run.sequence);
    // No range for this index means the sample has been played to its end.
    if (!range) {
        beginTranscribing();
        return;
    }
    const std::span<const float> block(run.sequence.samples.data() + range->first, range->end - range->first);
    m_spectrumDriver.ingest(block);
    WaveformSpectrumFrame frame = m_spectrumDriver.nextFrame();
    m_audioLevel.publish(frame.level, std::move(frame.spectrum));

    // Each deadline counts from the replay's start, so a late frame does not push the rest back.
    const auto blockEnd = std::chrono::duration<double>(double(range->end) / run.sequence.sampleRate);
    // The deadline is when the block would end in real time: at 16000 samples a second, an end of
    // 8000 falls 500 ms after the start. If this point is reached at 480 ms the wait is 20 ms; at
    // 510 ms it is clamped to 0 and the next frame follows at once.
    const MonotonicTime deadline =
        run.replayStartedAt + std::chrono::duration_cast<MonotonicTime::duration>(blockEnd);
    ++run.frameIndex;
    // Rounded up, so that a fraction of a millisecond does not make the next frame early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - m_dependencies.clock.monotonicNow());
    m_timer->start(std::max(wait, std::chrono::milliseconds(0)));
}

void ThemeGalleryPlaybackController::beginTranscribing()
{
    // The replay's sample is no longer needed.
    m_run->sequence = {};
    m_run->stage = Run::Stage::transcribing;
    m_run->transcriptionStep = 0;
    setState({.selectedID = m_state.selectedID, .playingID = m_state.playingID, .phase = CapsuleLook::Kind::transcribing});
    const WaveformSpectrumFrame idle = WaveformSpectrumFrame::silent();
    m_audioLevel.publish(idle.level, idle.spectrum);
    // A fresh model, so the progress of an earlier preview does not carry over.
    m_progressModel = {};
    setTranscriptionProgress(0);
    transcriptionStep();
}

void ThemeGalleryPlaybackController::transcriptionStep()
{
    Run &run = *m_run;
    // Steps 0 to 19 each wait 100 ms, so this holds on the twenty-first call, about two seconds
    // after the first.
    if (run.transcriptionStep == kTranscriptionSteps) {
        complete();
        return;
    }
    const int step = run.transcriptionStep++;
    if (step == kStreamingStep) {
        m_progressModel.beginStreaming();
    } else {
        // A beat of the capsule's timer, and on some beats a piece of text as well.
        m_progressModel.tick();
        if (notesStreamedText(step))
            m_progressModel.advance();
    }
    setTranscriptionProgress(m_progressModel.value);
    m_timer->start(kTranscriptionStep);
}

void ThemeGalleryPlaybackController::complete()
{
    m_progressModel.finish();
    // Set to exactly 1, whatever value the model ends on.
    setTranscriptionProgress(1.0);
    m_run->stage = Run::Stage::completed;
    setState({.selectedID = m_state.selectedID, .playingID = m_state.playingID, .phase = CapsuleLook::Kind::completed});
    m_timer->start(kCompletedHold);
}

void ThemeGalleryPlaybackController::finishRun()
{
    // Dropped before the state is written, so handlers of stateChanged() already find hasRun()
    // false.
    m_run.reset();
    // The card stays selected and keeps the sample's length.
    setState({.selectedID = m_state.selectedID, .playingID = std::nullopt, .phase = CapsuleLook::Kind::recording});
    setTranscriptionProgress(0);
    restLevels();
}

// Only load() ends here. The reason goes to the log alone; the card returns to rest, still
// selected, and unlike after a finished run the duration goes back to 0.
void ThemeGalleryPlaybackController::fail(const QString &reason)
{
    m_run.reset();
    qCWarning(lcTheme).noquote() << QStringLiteral("[ThemeGallery] Preview audio unavailable: %1").arg(reason);
    setState({.selectedID = m_state.selectedID, .playingID = std::nullopt, .phase = CapsuleLook::Kind::recording});
    setTranscriptionProgress(0);
    setAudioDuration(0);
    restLevels();
}

} // namespace talvenor
