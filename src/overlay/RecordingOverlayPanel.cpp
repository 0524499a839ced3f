/*
 * Turns the looks its caller applies into a small always-prepared capsule window with fades,
 * timers, tap actions and a waveform. A look with a new presentation or kind is presented from
 * scratch through one of the show methods or hide; otherwise the differences from the last look
 * are pushed on their own. Both routes write into the shared state provider, which the content
 * widget draws from, while the window, its frame and the timers stay here. Delayed work remembers
 * a generation number when it is scheduled and does nothing if a newer look has raised it since.
 * Each show method starts with beginPresentation, which clears what the last look left, so its own
 * texts must be set afterwards.
 */
#include "overlay/RecordingOverlayPanel.h"

#include "overlay/AudioLevelProvider.h"
#include "overlay/CapsulePanelPlacement.h"
#include "overlay/OverlayPreferenceKeys.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/RecordingOverlayWindow.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "overlay/WindowOpacityFade.h"
#include "platform/PreferenceStore.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace talvenor {

namespace {

constexpr int kWaveformBandCount = 6;

std::vector<float> silentBands()
{
    return std::vector<float>(kWaveformBandCount, 0.0f);
}

// The mode as the diagnostic line names it.
QString describeOverlayMode(const OverlayMode &mode)
{
    // The kinds that carry a message are tested first because they need the value itself. Whatever
    // matches no test is reported as recording, so a new mode would need its own branch here to be
    // told apart in the log.
    if (const auto *hint = std::get_if<OverlayMode::LoadingHint>(&mode.value))
        return QStringLiteral("loadingHint(%1)").arg(hint->message);
    if (const auto *failed = std::get_if<OverlayMode::TranscriptionFailed>(&mode.value))
        return failed->message ? QStringLiteral("transcriptionFailed(%1)").arg(*failed->message)
                               : QStringLiteral("transcriptionFailed");
    if (mode.is<OverlayMode::Transcribing>())
        return QStringLiteral("transcribing");
    if (mode.is<OverlayMode::Completed>())
        return QStringLiteral("completed");
    return QStringLiteral("recording");
}

} // namespace

// The initializers read m_dependencies and not the parameter, which has been moved from by then.
// The waveform starts with the standard configuration and a silent spectrum until a recording
// picks its own.
RecordingOverlayPanel::RecordingOverlayPanel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_clock(m_dependencies.clock)
    , m_audioLevelProvider(m_dependencies.levels)
    , m_overlayState(m_dependencies.state)
    , m_progressTimer(m_clock.createTimer(this))
    , m_dismissTimer(m_clock.createTimer(this))
    , m_spectrumDriver(std::make_shared<WaveformSpectrumDriver>(waveformConfiguration(false)))
    , m_waveformTimer(m_clock.createTimer(this))
    , m_latestSpectrum(silentBands())
    , m_audioPerfWindowStart(m_clock.monotonicNow())
    , m_window(std::make_unique<RecordingOverlayWindow>(m_dependencies.compositing))
{
    RecordingOverlayWindow *window = m_window.get();
    m_fade = new WindowOpacityFade(*window, m_clock, [window] { return window->animatesOpacity(); }, this);
    m_content = new RecordingOverlayContent(
        RecordingOverlayContent::Dependencies{.audioLevel = m_audioLevelProvider,
                                              .overlayState = m_overlayState,
                                              .themeLibrary = m_dependencies.themeLibrary,
                                              .inputDeviceSettings = m_dependencies.inputDeviceSettings},
        RecordingOverlayContent::Options{});
    m_content->setMotion(MotionSwitches{.continuousAnimationsEnabled = true, .reduceMotion = m_dependencies.reduceMotion});
    window->setContent(m_content, [content = m_content] { return content->drawnShape(); });
    window->resize(120, 36);
    // Without a compositing manager the window's cut follows what the capsule draws.
    connect(m_content, &RecordingOverlayContent::shapeChanged, window, &RecordingOverlayWindow::scheduleShapeRefresh);
    // The views react to the state first (they connected first), then the window takes their name.
    connect(&m_overlayState, &OverlayStateProvider::changed, this, &RecordingOverlayPanel::nameWindowAfterContent);

    // The state outlives the panel, so its callback holds a guarded pointer that turns null with
    // the panel instead of a bare one.
    QPointer<RecordingOverlayPanel> self(this);
    m_overlayState.onFailedHoverChanged = [self](bool hovering) {
        if (self)
            self->handleFailedHover(hovering);
    };
    // The reservation changes with a recording's configuration, which already updates the
    // frame; a change made directly (the indicator's own settings) is followed after the event.
    connect(&m_overlayState, &OverlayStateProvider::changed, this,
            [this, reserves = m_overlayState.reservesMicrophoneIndicatorWidth()]() mutable {
                // The changed signal covers the whole state, so the closure keeps the last
                // reservation it saw and passes over all other changes. It is mutable for that
                // reason.
                if (m_overlayState.reservesMicrophoneIndicatorWidth() == reserves)
                    return;
                reserves = m_overlayState.reservesMicrophoneIndicatorWidth();
                // A zero delay lets the current event finish its remaining state changes before
                // the frame is computed. With the panel as context the call is dropped if the
                // panel is destroyed first.
                QTimer::singleShot(0, this, [this] { updateFrame(); });
            });

    connect(m_progressTimer.get(), &ClockTimer::timedOut, this, &RecordingOverlayPanel::advanceProgress);
    connect(m_waveformTimer.get(), &ClockTimer::timedOut, this, &RecordingOverlayPanel::publishWaveformFrame);
    connect(m_dismissTimer.get(), &ClockTimer::timedOut, this, [this] {
        // The closure is moved out of the member before it runs, because it may end in hide(),
        // which clears m_dismissal and would otherwise destroy the closure while it is executing.
        if (auto dismissal = std::exchange(m_dismissal, nullptr))
            dismissal();
    });
}

RecordingOverlayPanel::~RecordingOverlayPanel()
{
    // The state outlives the panel: no tap or hover reaches it once it has gone.
    m_overlayState.onCompletedTapped = nullptr;
    // The cancel and completed closures made in presentLook capture the bare panel pointer, so
    // leaving either one in the state would let a later tap reach a destroyed object.
    m_overlayState.onCancelTapped = nullptr;
    m_overlayState.onFailedTapped = nullptr;
    m_overlayState.onFailedHoverChanged = nullptr;
}

// ---- Window and frame -----------------------------------------------------------------------

std::vector<std::optional<QRect>> RecordingOverlayPanel::framesFor(std::initializer_list<OverlayMode> modes) const
{
    // Theme, focused window and screens are read once for the whole list, so the frames returned
    // by one call can be compared and united with each other.
    const std::optional<ThemeRecord> record = themeRecord(m_overlayState.theme().id);
    const std::optional<QRect> focused =
        m_dependencies.focusedWindowFrame ? m_dependencies.focusedWindowFrame() : std::nullopt;
    const ScreenLayout screens = m_dependencies.screens ? m_dependencies.screens() : ScreenLayout{};
    std::vector<std::optional<QRect>> frames;
    // Result i belongs to mode i. An entry stays empty when no frame could be worked out, and
    // callers have to check for that.
    for (const OverlayMode &mode : modes)
        frames.push_back(capsulePanelPlacement::lookFrame(mode, m_overlayState, record, screens, focused));
    return frames;
}

// Returns a copy of the first record with this id, so the result does not depend on the library's
// list afterwards. A missing library and an unknown id both give nullopt.
std::optional<ThemeRecord> RecordingOverlayPanel::themeRecord(const QString &themeID) const
{
    if (!m_dependencies.themeLibrary)
        return std::nullopt;
    for (const ThemeRecord &record : m_dependencies.themeLibrary()) {
        if (record.definition.id == themeID)
            return record;
    }
    return std::nullopt;
}

void RecordingOverlayPanel::setReduceMotion(bool reduceMotion)
{
    // The switches are read, changed and written back as one value, so the setting for continuous
    // animations survives.
    MotionSwitches motion = m_content->motion();
    motion.reduceMotion = reduceMotion;
    m_content->setMotion(motion);
}

void RecordingOverlayPanel::updateFrame(std::optional<OverlayMode> mode)
{
    // Index 0 is the look to place and index 1 the recording's frame that the window is sized by.
    // Callers that are about to change the mode pass it in, since the state still holds the old
    // one.
    const std::vector<std::optional<QRect>> frames = framesFor({mode.value_or(m_overlayState.mode()), OverlayMode::recording()});
    const std::optional<QRect> &look = frames[0];
    // Without a screen the window keeps its frame.
    if (!look)
        return;
    // A resized window shows nothing of the capsule until it is painted again (with a compositing
    // manager), or the new pixels in the old cut (without): a change of look must not resize it.
    // So the window takes the recording's frame, which holds every other look but a long hint,
    // and while shown it only grows; the content places the look where its own frame would be.
    QRect window = look->united(frames[1].value_or(*look));
    // With a shown window at x 100, width 200, and a recording look at x 140, width 120, the
    // window keeps its geometry and the content is offset by 40. A shown window that does not
    // contain the wanted rectangle takes exactly that rectangle, not a union with its old
    // geometry. A hidden window may shrink.
    if (m_window->isOnScreen() && m_window->geometry().contains(window))
        window = m_window->geometry();
    else if (m_window->geometry() != window)
        m_window->setGeometry(window);
    // The window contains the look in each branch above, so this offset is never negative.
    m_content->setOuterOrigin(QPointF(look->topLeft() - window.topLeft()));
}

void RecordingOverlayPanel::nameWindowAfterContent()
{
    // Assistive technology lists the capsule by its window: it reads what the capsule says, the
    // name of the first view shown (the mode's view comes before the badge).
    QString name;
    for (const QWidget *view : m_content->findChildren<QWidget *>()) {
        // Visibility is asked relative to the content, so a name is found even while the window
        // itself is still hidden.
        if (view->isVisibleTo(m_content) && !view->accessibleName().isEmpty()) {
            name = view->accessibleName();
            break;
        }
    }
    // When no visible view has a name the window's name is cleared, so a stale one is not read
    // out. The comparison avoids announcing the same name again on each state change.
    if (m_window->accessibleName() != name)
        m_window->setAccessibleName(name);
}

void RecordingOverlayPanel::setIgnoresMouseEvents(bool ignores)
{
    m_window->setIgnoresMouseEvents(ignores);
}

void RecordingOverlayPanel::publish(const OverlayMode &mode)
{
    // The mode goes in before visibility, so a capsule that turns visible never does so with the
    // previous mode.
    m_overlayState.setMode(mode);
    m_overlayState.setVisible(true);
    log(QStringLiteral("[Capsule] show mode=") + describeOverlayMode(mode));
}

void RecordingOverlayPanel::log(const QString &line) const
{
    if (m_dependencies.log)
        m_dependencies.log(line);
}

// The caller must read visibility before publish(), which sets it to true; read afterwards, the
// fade would never run.
void RecordingOverlayPanel::fadeInIfWasHidden(bool wasVisible)
{
    if (wasVisible)
        return;
    // beginPresentation has left the window at full opacity, so it is lowered here before the fade
    // starts.
    m_fade->setOpacity(WindowOpacityFade::kFadeInStart);
    // The presentation's start has put the window in front already; ordering it again would
    // only repeat the window manager's round trips before the first frame.
    if (!m_window->isOnScreen())
        m_window->showWithoutActivating();
    m_fade->fadeIn();
}

// ---- Looks ----------------------------------------------------------------------------------

void RecordingOverlayPanel::apply(const CapsuleLook &look)
{
    // The new look is stored before it is presented, so anything that applies another look in the
    // meantime is compared with this one.
    const CapsuleLook before = std::exchange(m_look, look);
    // The presentation is compared as well as the kind, so two recordings in a row count as two
    // looks and the second starts afresh.
    if (look.presentation != before.presentation || look.kind != before.kind) {
        // The baseline given to updateLook next holds just the fields that presenting has dealt
        // with. The others, such as session, wait stage, progress and streamed pieces, stay at
        // their defaults, so values the look already carries show up as differences and are
        // applied.
        presentLook(look);
        // What the look already carries beyond its start moves on from there.
        updateLook(CapsuleLook{.kind = look.kind,
                               .presentation = look.presentation,
                               .isWhisperMode = look.isWhisperMode,
                               .showsMicrophoneIndicator = look.showsMicrophoneIndicator,
                               .microphoneIndicator = look.microphoneIndicator,
                               .queueCount = look.queueCount},
                   look);
        // The new look reaches the display whole, in this turn, never half over the old one.
        m_window->presentNow();
        return;
    }
    updateLook(before, look);
}

void RecordingOverlayPanel::presentLook(const CapsuleLook &look)
{
    // What the look shows comes from the one table of looks; the panel adds the timers, the
    // fades, the taps and the window.
    const CapsuleOverlayContent content = capsuleOverlayContent(look);
    switch (look.kind) {
    // endTransientFeedback hides the capsule before it reports the end, so the hidden look that
    // follows must not start a second fade-out. Reading the flag also clears it, and the next
    // hidden look hides as usual.
    case CapsuleLook::Kind::hidden:
        // A look that ended by itself is gone already.
        if (!std::exchange(m_hidByItself, false))
            hide();
        return;
    case CapsuleLook::Kind::recording:
        configureRecording(content);
        // Must be set before showRecording, whose applyWaveformMode picks the spectrum
        // configuration from it.
        m_isWhisperMode = look.isWhisperMode;
        showRecording(content);
        return;
    case CapsuleLook::Kind::transcribing:
        showTranscribing(content, [this] { Q_EMIT cancelTapped(); });
        return;
    case CapsuleLook::Kind::liveFinishing:
        showLiveFinishing(content, [this] { Q_EMIT cancelTapped(); });
        return;
    case CapsuleLook::Kind::completed:
        // A look with no result to open gets an empty function, so the state is left without a tap
        // action.
        showCompleted(content, look.opensResult ? std::function<void()>([this] { Q_EMIT completedTapped(); })
                                                     : std::function<void()>());
        return;
    case CapsuleLook::Kind::failed:
        showFailed(content, [this] { Q_EMIT retryTapped(); });
        return;
    case CapsuleLook::Kind::pendingResults:
        showPendingResults(content, [this] { Q_EMIT pendingResultsTapped(); });
        return;
    case CapsuleLook::Kind::hint:
        showHint(content, look.hintSeconds);
        return;
    }
}

// Applies differences only and never restarts a presentation. Recording looks and transcribing
// looks have separate sets of fields that can change; for other kinds nothing is updated.
void RecordingOverlayPanel::updateLook(const CapsuleLook &before, const CapsuleLook &look)
{
    const CapsuleOverlayContent content = capsuleOverlayContent(look);
    if (look.kind == CapsuleLook::Kind::recording) {
        // No reset is needed for a change in mid-recording, since publishWaveformFrame hands the
        // matching configuration to the driver on each tick.
        m_isWhisperMode = look.isWhisperMode;
        // Turning the indicator on or off also changes the width reserved for it, so both are
        // configured together. A change of its state alone leaves the width as it is.
        if (look.showsMicrophoneIndicator != before.showsMicrophoneIndicator)
            m_overlayState.configureFeedback(content.microphoneIndicator, content.reservesMicrophoneIndicatorWidth);
        else if (look.microphoneIndicator != before.microphoneIndicator)
            m_overlayState.setMicrophoneIndicatorState(content.microphoneIndicator);
        if (look.queueCount != before.queueCount)
            m_overlayState.setQueueCount(content.queueCount);
        return;
    }
    if (!look.isTranscribing())
        return;
    // The wait is updated before the progress on purpose: finishProgress clears the wait, so a
    // look that brings both a wait message and the finished phase ends without the message.
    if (look.sessionID != before.sessionID || look.waitStage != before.waitStage
        || look.waitMessageKey != before.waitMessageKey)
        updateQualityWait(look.sessionID, content.qualityWaitStage, content.aiWaitMessageKey);
    if (look.progress != before.progress) {
        switch (look.progress) {
        case CapsuleLook::ProgressPhase::waiting:
            break;
        case CapsuleLook::ProgressPhase::streaming:
            beginStreamingProgress();
            break;
        case CapsuleLook::ProgressPhase::streamingInPlace:
            switchProgressToStreaming();
            break;
        case CapsuleLook::ProgressPhase::finished:
            finishProgress();
            break;
        }
    }
    // Pieces are counted, not delivered one by one: going from 2 to 5 advances three steps, and a
    // lower count advances none. Once finished they are skipped, because an advance would publish
    // m_progress.value over the final 1.0.
    if (look.progress != CapsuleLook::ProgressPhase::finished) {
        for (int piece = before.streamedPieces; piece < look.streamedPieces; ++piece)
            advanceStreamingProgress();
    }
}

void RecordingOverlayPanel::setWaveformLevel(float level, MonotonicTime capturedAt)
{
    // Each arriving level is counted for the performance line, even if a newer one replaces it
    // before the next waveform tick.
    logWaveformPerformance(capturedAt);
    setPendingAudioLevel(level);
}

// ---- Presentation ---------------------------------------------------------------------------

void RecordingOverlayPanel::beginPresentation(const OverlayMode &mode)
{
    // A new look is on its way, so the next hidden look has something to hide again.
    m_hidByItself = false;
    stopQualityWait();
    m_overlayState.setLiveFinishing(false);
    m_overlayState.setCompletedMessage(std::nullopt);
    m_overlayState.setPendingResultCount(std::nullopt);
    // This disarms the completion of a running fade-out and any transient dismissal still waiting.
    // The state stays visible during a fade-out, which is how the check that follows recognises
    // one.
    ++m_presentationGeneration;
    // A show during a fade-out stands at once; the fade's completion sees the new generation.
    if (m_overlayState.isVisible())
        m_fade->setOpacity(1);
    // The window stands where the look goes before it is shown.
    updateFrame(mode);
    // Opacity is restored before showing, because an earlier fade-out may have left it low. Looks
    // without a fade-in stand at full opacity from here on.
    if (!m_window->isOnScreen()) {
        m_fade->setOpacity(1);
        m_window->showWithoutActivating();
    }
}

void RecordingOverlayPanel::cancelFailedDismissal()
{
    // Raising the generation makes a scheduled failed dismissal do nothing even if its timer still
    // fires; stopping the timer is left to cancelDismissal.
    ++m_failedDismissalGeneration;
    m_failedCountdown = {};
    if (m_overlayState.isFailedHovered())
        m_overlayState.setFailedHovered(false);
}

void RecordingOverlayPanel::cancelDismissal()
{
    // Transient and failed looks share one timer and one closure, so at most one dismissal is
    // pending. Both are cleared together, or a late tick could run an old closure.
    m_dismissTimer->stop();
    m_dismissal = nullptr;
}

void RecordingOverlayPanel::configureRecording(const CapsuleOverlayContent &content)
{
    if (m_overlayState.isVisible())
        m_fade->setOpacity(1);
    // Indicator, mode and queue count are written before the frame is computed, since lookFrame
    // reads the state.
    m_overlayState.configureFeedback(content.microphoneIndicator, content.reservesMicrophoneIndicatorWidth);
    m_overlayState.setMode(content.mode);
    m_overlayState.setQueueCount(content.queueCount);
    updateFrame(content.mode);
}

void RecordingOverlayPanel::showRecording(const CapsuleOverlayContent &content)
{
    beginPresentation(content.mode);
    // beginPresentation shows the window but leaves the state's visibility alone, so this still
    // tells whether the capsule was hidden before. It has to come before publish().
    const bool wasVisible = m_overlayState.isVisible();
    cancelFailedDismissal();
    cancelDismissal();
    publish(content.mode);
    m_overlayState.setTranscriptionProgress(0);
    m_overlayState.onCompletedTapped = nullptr;
    m_overlayState.onFailedTapped = nullptr;
    // Publishing is enabled first because resetPublishedLevel and applyWaveformMode write a frame
    // only while it is on. The level is then zeroed before applyWaveformMode copies it, so the
    // recording opens with a silent frame and not the last one's.
    m_audioLevelProvider.isPublishingEnabled = true;
    resetPublishedLevel();
    applyWaveformMode();
    setIgnoresMouseEvents(true);
    stopProgressTimer();
    startWaveformTimer();
    fadeInIfWasHidden(wasVisible);
}

void RecordingOverlayPanel::showTranscribing(const CapsuleOverlayContent &content, std::function<void()> cancel)
{
    beginPresentation(content.mode);
    cancelFailedDismissal();
    cancelDismissal();
    m_progress = {};
    m_overlayState.setTranscriptionProgress(0);
    m_overlayState.setAudioDuration(content.audioDuration);
    // The cancel action is in place before the mode is published, so the transcribing look is
    // never shown without it.
    m_overlayState.onCancelTapped = std::move(cancel);
    publish(content.mode);
    m_overlayState.setMicrophoneIndicatorState(content.microphoneIndicator);
    // The level has to be zeroed while publishing is still enabled; after the switch below, the
    // last recorded level would stay in the provider.
    resetPublishedLevel();
    stopWaveformTimer();
    m_audioLevelProvider.isPublishingEnabled = false;
    setIgnoresMouseEvents(false);
    startProgressTimer();
}

void RecordingOverlayPanel::showLiveFinishing(const CapsuleOverlayContent &content, std::function<void()> cancel)
{
    showTranscribing(content, std::move(cancel));
    // Set only now, because the beginPresentation inside showTranscribing resets this flag.
    m_overlayState.setLiveFinishing(content.isLiveFinishing);
    // Only the stage moves; the progress value stays where it is.
    if (m_progress.stage != TranscriptionProgressStage::finished)
        m_progress.stage = TranscriptionProgressStage::streaming;
    m_overlayState.setTranscriptionProgress(m_progress.value);
}

void RecordingOverlayPanel::showCompleted(const CapsuleOverlayContent &content, std::function<void()> onTap)
{
    beginPresentation(content.mode);
    cancelFailedDismissal();
    stopProgressTimer();
    publish(content.mode);
    m_overlayState.setCompletedMessage(content.completedMessage);
    m_overlayState.setTranscriptionProgress(1.0);
    m_overlayState.onCompletedTapped = std::move(onTap);
    setIgnoresMouseEvents(false);
    cancelDismissal();
    // The closure takes the generation that beginPresentation has just raised, so the dismissal
    // ends this presentation and no later one.
    scheduleTransientDismissal(completedDisplaySeconds());
}

double RecordingOverlayPanel::completedDisplaySeconds() const
{
    if (!m_dependencies.preferences)
        return kDefaultCompletedDisplaySeconds;
    const QVariant stored =
        m_dependencies.preferences->value(QString::fromLatin1(overlaykeys::kCompletedEditButtonDisplaySeconds));
    // Only the three choices the settings offer count; anything else keeps the default.
    const bool isInteger = stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong;
    // A value stored as text or as a floating-point number becomes 0 here and so falls to the
    // default. Integer 5 gives 5.0, while integer 4 or the text 5 gives the default.
    const qlonglong seconds = isInteger ? stored.toLongLong() : 0;
    if (seconds == 3 || seconds == 5 || seconds == 8)
        return double(seconds);
    return kDefaultCompletedDisplaySeconds;
}

void RecordingOverlayPanel::showFailed(const CapsuleOverlayContent &content, std::function<void()> retry)
{
    beginPresentation(content.mode);
    cancelFailedDismissal();
    stopProgressTimer();
    publish(content.mode);
    // The failed tap callback serves two looks. The purpose tells handleFailedHover that this one
    // has a countdown to pause, which pending results do not.
    m_failedPurpose = FailedCapsulePurpose::transcriptionRetry;
    m_overlayState.setTranscriptionProgress(0);
    if (m_overlayState.isFailedHovered())
        m_overlayState.setFailedHovered(false);
    QPointer<RecordingOverlayPanel> self(this);
    m_overlayState.onFailedTapped = [self, retry = std::move(retry)]() mutable {
        if (!self)
            return;
        // One retry per failed capsule; it stays until the retried dictation shows its own.
        // Clearing the callback destroys this closure, so the retry is taken out of it first.
        const std::function<void()> retryOnce = std::move(retry);
        // Disarms the countdown, so the capsule is not dismissed while the retry is starting.
        self->cancelFailedDismissal();
        // From here on the closure's captures no longer exist, so only the local retryOnce may be
        // used.
        self->m_overlayState.onFailedTapped = nullptr;
        if (retryOnce)
            retryOnce();
    };
    setIgnoresMouseEvents(false);
    // The deadline exists only to work out what is left when a hover pauses the countdown; the
    // timer does the dismissing. The cast drops fractions, so the constant must be a whole number
    // of seconds for the two to agree.
    m_failedCountdown = {.remaining = kFailedDisplaySeconds,
                         .deadline = m_clock.monotonicNow() + std::chrono::seconds(int(kFailedDisplaySeconds))};
    scheduleFailedDismissal(kFailedDisplaySeconds);
}

void RecordingOverlayPanel::showPendingResults(const CapsuleOverlayContent &content, std::function<void()> open)
{
    // Returns before anything is touched, so an absent, zero or negative count leaves the current
    // capsule and its timers running.
    if (content.pendingResultCount.value_or(0) <= 0)
        return;
    beginPresentation(content.mode);
    cancelFailedDismissal();
    cancelDismissal();
    stopProgressTimer();
    // No dismissal is scheduled for this look: it stays until another look replaces it.
    m_failedPurpose = FailedCapsulePurpose::pendingResults;
    publish(content.mode);
    m_overlayState.setPendingResultCount(content.pendingResultCount);
    m_overlayState.setTranscriptionProgress(0);
    QPointer<RecordingOverlayPanel> self(this);
    m_overlayState.onFailedTapped = [self, open = std::move(open)]() mutable {
        // What it opens is the panel's own signal: a copy kept past the panel opens nothing.
        if (!self)
            return;
        // Clearing the callback destroys this closure, so what it opens is taken out of it first.
        const std::function<void()> openOnce = std::move(open);
        self->m_overlayState.onFailedTapped = nullptr;
        if (openOnce)
            openOnce();
    };
    setIgnoresMouseEvents(false);
}

void RecordingOverlayPanel::showHint(const CapsuleOverlayContent &content, std::optional<double> autoHideSeconds)
{
    beginPresentation(content.mode);
    const bool wasVisible = m_overlayState.isVisible();
    cancelFailedDismissal();
    stopProgressTimer();
    publish(content.mode);
    m_overlayState.setTranscriptionProgress(0);
    resetPublishedLevel();
    stopWaveformTimer();
    m_audioLevelProvider.isPublishingEnabled = false;
    fadeInIfWasHidden(wasVisible);
    cancelDismissal();
    // Without a duration the hint stays until the next look. Zero or a negative duration ends it
    // on the next timer run.
    if (autoHideSeconds)
        scheduleTransientDismissal(*autoHideSeconds);
}

void RecordingOverlayPanel::hide()
{
    // The capsule fades out showing what it said last ("Inserting text"), never the plain
    // transcribing look behind it; the next presentation starts from no wait.
    m_qualityWaitSessionID.reset();
    // Hiding takes a generation of its own, so a second hide or a new show makes this fade's
    // completion stand back.
    const int generation = ++m_presentationGeneration;
    cancelFailedDismissal();
    cancelDismissal();
    m_overlayState.setMicrophoneIndicatorState(std::nullopt);
    // Read after the indicator has been cleared above, so that hide's own change cannot be taken
    // for a newer recording's configuration.
    const int feedbackGeneration = m_overlayState.feedbackGeneration();
    stopProgressTimer();
    stopWaveformTimer();
    m_audioLevelProvider.isPublishingEnabled = false;
    setIgnoresMouseEvents(true);
    m_overlayState.onCompletedTapped = nullptr;
    m_overlayState.onCancelTapped = nullptr;
    m_overlayState.onFailedTapped = nullptr;

    QPointer<RecordingOverlayPanel> self(this);
    m_fade->fadeOut([self, generation, feedbackGeneration] {
        // A show or a new recording's configuration since then owns the window now.
        if (!self || self->m_presentationGeneration != generation
            || self->m_overlayState.feedbackGeneration() != feedbackGeneration)
            return;
        OverlayStateProvider &state = self->m_overlayState;
        // The values at rest come from a default look through the same table as the others, so the
        // resting state is defined in one place.
        const CapsuleOverlayContent rest = capsuleOverlayContent(CapsuleLook{});
        state.setMicrophoneIndicatorState(rest.microphoneIndicator);
        state.setReservesMicrophoneIndicatorWidth(rest.reservesMicrophoneIndicatorWidth);
        // The window goes first, so the return to the resting mode below is never seen on screen.
        self->m_window->hide();
        self->resetPublishedLevel();
        state.setTranscriptionProgress(0);
        state.setAudioDuration(rest.audioDuration);
        state.setMode(rest.mode);
        state.setVisible(rest.isVisible);
        self->log(QStringLiteral("[Capsule] hidden"));
    });
}

// ---- Transient dismissal --------------------------------------------------------------------

void RecordingOverlayPanel::scheduleTransientDismissal(double seconds)
{
    // Callers cancel the earlier dismissal first; this only fills the shared closure and starts
    // the shared timer.
    const int generation = m_presentationGeneration;
    m_dismissal = [this, generation] {
        if (m_presentationGeneration != generation)
            return;
        endTransientFeedback();
    };
    // Seconds are rounded to whole milliseconds and negative values become zero: 2.5 gives 2500
    // and -1 gives 0.
    m_dismissTimer->start(std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000)));
}

void RecordingOverlayPanel::scheduleFailedDismissal(double seconds)
{
    cancelDismissal();
    const int generation = m_failedDismissalGeneration;
    // Besides the generation the mode is checked, because a look of another kind may have replaced
    // the failed one by the time this runs.
    m_dismissal = [this, generation] {
        if (m_failedDismissalGeneration != generation
            || !m_overlayState.mode().is<OverlayMode::TranscriptionFailed>())
            return;
        endTransientFeedback();
    };
    m_dismissTimer->start(std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000)));
}

void RecordingOverlayPanel::handleFailedHover(bool hovering)
{
    if (m_failedPurpose != FailedCapsulePurpose::transcriptionRetry
        || !m_overlayState.mode().is<OverlayMode::TranscriptionFailed>())
        return;
    // Entering and leaving both drop the running dismissal; leaving then schedules a new one for
    // the time that is left.
    cancelDismissal();
    const MonotonicTime now = m_clock.monotonicNow();
    if (hovering) {
        // The countdown pauses with what is left.
        if (m_failedCountdown.deadline) {
            // With the deadline 2.5 seconds away, 2.5 is kept, and leaving starts a 2500 ms timer
            // however long the pointer stayed. Clearing the deadline makes a repeated enter
            // harmless: it does not subtract the time spent hovering.
            m_failedCountdown.remaining =
                std::max(0.0, std::chrono::duration<double>(*m_failedCountdown.deadline - now).count());
            m_failedCountdown.deadline.reset();
        }
        return;
    }
    if (m_failedCountdown.remaining > 0) {
        m_failedCountdown.deadline =
            now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(m_failedCountdown.remaining));
        scheduleFailedDismissal(m_failedCountdown.remaining);
        return;
    }
    // Nothing was left when the pointer arrived, so the capsule ends as soon as it leaves.
    m_failedCountdown.deadline.reset();
    endTransientFeedback();
}

void RecordingOverlayPanel::endTransientFeedback()
{
    hide();
    // Set after hide() and before the signal, so a listener that applies a hidden look at once
    // finds the flag. m_look still holds the ended look, so showing the same kind again takes a
    // new presentation value.
    m_hidByItself = true;
    Q_EMIT transientLookEnded();
}

// ---- Progress -------------------------------------------------------------------------------

void RecordingOverlayPanel::startProgressTimer()
{
    m_progressTimer->start(kProgressInterval, ClockTimer::Mode::Repeating);
}

void RecordingOverlayPanel::stopProgressTimer()
{
    m_progressTimer->stop();
}

void RecordingOverlayPanel::advanceProgress()
{
    m_progress.tick();
    m_overlayState.setTranscriptionProgress(m_progress.value);
}

void RecordingOverlayPanel::beginStreamingProgress()
{
    // Stopping and starting again gives the streaming stage a full first interval instead of the
    // remainder of the old one.
    stopProgressTimer();
    m_progress.beginStreaming();
    m_overlayState.setTranscriptionProgress(m_progress.value);
    startProgressTimer();
}

void RecordingOverlayPanel::advanceStreamingProgress()
{
    m_progress.advance();
    m_overlayState.setTranscriptionProgress(m_progress.value);
}

// Unlike beginStreamingProgress, this changes the stage without calling beginStreaming, so the bar
// goes on from the value it has reached. A finished progress stays finished.
void RecordingOverlayPanel::switchProgressToStreaming()
{
    if (m_progress.stage != TranscriptionProgressStage::finished)
        m_progress.stage = TranscriptionProgressStage::streaming;
    m_overlayState.setTranscriptionProgress(m_progress.value);
    startProgressTimer();
}

void RecordingOverlayPanel::finishProgress()
{
    stopQualityWait();
    stopProgressTimer();
    m_progress.finish();
    // The full value is published directly, so the bar ends complete whatever m_progress holds.
    m_overlayState.setTranscriptionProgress(1.0);
}

// ---- Quality wait ---------------------------------------------------------------------------

void RecordingOverlayPanel::updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                              std::optional<QString> messageKey)
{
    if (!m_overlayState.mode().is<OverlayMode::Transcribing>())
        return;
    // The first session to report a wait owns it until stopQualityWait or hide releases it.
    // Reports from another session in between are ignored, so a late one cannot overwrite the
    // current message.
    if (m_qualityWaitSessionID && *m_qualityWaitSessionID != sessionID)
        return;
    m_qualityWaitSessionID = sessionID;
    m_overlayState.setQualityWaitStage(stage);
    m_overlayState.setAiWaitMessageKey(std::move(messageKey));
}

void RecordingOverlayPanel::stopQualityWait()
{
    m_qualityWaitSessionID.reset();
    m_overlayState.setQualityWaitStage(std::nullopt);
    m_overlayState.setQualityWaitSeconds(std::nullopt);
    m_overlayState.setAiWaitMessageKey(std::nullopt);
}

// ---- Waveform -------------------------------------------------------------------------------

WaveformSpectrumConfig RecordingOverlayPanel::waveformConfiguration(bool isWhisperMode)
{
    return isWhisperMode ? WaveformSpectrumConfig::whisper() : WaveformSpectrumConfig::standard();
}

void RecordingOverlayPanel::applyWaveformMode()
{
    // The driver is reset along with its configuration, so the bars of the last recording do not
    // run on into this one. The silent frame is published at once instead of waiting for the first
    // tick.
    m_spectrumDriver->updateConfiguration(waveformConfiguration(m_isWhisperMode));
    m_spectrumDriver->reset();
    m_latestSpectrum = silentBands();
    if (m_audioLevelProvider.isPublishingEnabled)
        m_audioLevelProvider.setFrame(WaveformSpectrumFrame{m_pendingAudioLevel, silentBands()});
}

void RecordingOverlayPanel::startWaveformTimer()
{
    m_audioLevelProvider.isPublishingEnabled = true;
    m_waveformTimer->start(kWaveformInterval, ClockTimer::Mode::Repeating);
}

void RecordingOverlayPanel::stopWaveformTimer()
{
    m_waveformTimer->stop();
}

void RecordingOverlayPanel::publishWaveformFrame()
{
    // While recording, level and bands both come from the driver, which replaces a level set
    // through setWaveformLevel since the last tick. In other modes only a pending level is
    // published, with the bands as they were.
    if (m_overlayState.mode().is<OverlayMode::Recording>()) {
        m_spectrumDriver->updateConfiguration(waveformConfiguration(m_isWhisperMode));
        const WaveformSpectrumFrame frame = m_spectrumDriver->nextFrame();
        m_pendingAudioLevel = frame.level;
        m_latestSpectrum = frame.spectrum;
        m_hasPendingWaveformUpdate = true;
    }
    // The flag is consumed before the publishing check, so an update that arrives while publishing
    // is off is dropped and not kept for later.
    if (!std::exchange(m_hasPendingWaveformUpdate, false))
        return;
    if (!m_audioLevelProvider.isPublishingEnabled)
        return;
    const WaveformSpectrumFrame next{m_pendingAudioLevel, m_latestSpectrum};
    // An unchanged frame is neither sent nor counted, so the frame rate in the performance line
    // tells how often the picture changed, not how often the timer ran.
    if (m_audioLevelProvider.frame() == next)
        return;
    m_audioLevelProvider.setFrame(next);
    ++m_waveformFramePublishCount;
}

void RecordingOverlayPanel::resetPublishedLevel()
{
    m_pendingAudioLevel = 0;
    m_hasPendingWaveformUpdate = true;
    // Only the level drops to zero and the bands stay; applyWaveformMode is what silences those.
    // The test for a level other than zero avoids a needless frame.
    if (m_audioLevelProvider.isPublishingEnabled && m_audioLevelProvider.frame().level != 0)
        m_audioLevelProvider.setFrame(WaveformSpectrumFrame{0, m_audioLevelProvider.frame().spectrum});
}

void RecordingOverlayPanel::setPendingAudioLevel(float level)
{
    m_pendingAudioLevel = level;
    m_hasPendingWaveformUpdate = true;
}

void RecordingOverlayPanel::logWaveformPerformance(std::optional<MonotonicTime> captureTime)
{
    ++m_audioLevelUpdateCount;
    const MonotonicTime now = m_clock.monotonicNow();
    // Keeps the longest time between a level's capture and its arrival here within the current
    // window.
    if (captureTime)
        m_maxMainThreadDelayMs =
            std::max(m_maxMainThreadDelayMs, std::chrono::duration<double, std::milli>(now - *captureTime).count());
    const double elapsed = std::chrono::duration<double>(now - m_audioPerfWindowStart).count();
    // The window closes with the first level that arrives after a full second, so it can be longer
    // than that, and without levels no line is written. This is why the counts are divided by the
    // elapsed time: 50 levels and 60 frames in 1.25 seconds give 40.0 and 48.0.
    if (elapsed < 1.0)
        return;
    log(QString::asprintf("[WaveformPerf] levelHz=%.1f frameHz=%.1f maxMainDelayMs=%.1f mode=%s queue=%d",
                          m_audioLevelUpdateCount / elapsed, m_waveformFramePublishCount / elapsed, m_maxMainThreadDelayMs,
                          describeOverlayMode(m_overlayState.mode()).toUtf8().constData(), m_overlayState.queueCount()));
    // Start and counters are reset together, or the next rates would mix two windows.
    m_audioPerfWindowStart = now;
    m_audioLevelUpdateCount = 0;
    m_waveformFramePublishCount = 0;
    m_maxMainThreadDelayMs = 0;
}

} // namespace talvenor
