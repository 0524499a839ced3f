/*
 * Runs one microphone capture at a time, either as a level check or as a practice take.
 * startCapture opens it and, for a take, prepares the capsule and realtime recognition;
 * handleStartupFinished moves it to monitoring or recording, stopAndTranscribe hands the samples
 * on, and completeTake publishes the result. failTake or stopCapture ends it early. m_generation
 * identifies the current capture: ending one early replaces the ID, so late callbacks that carry
 * the old one are dropped. The audio thread fills the sample buffer and the gathered levels, which
 * the main thread empties under their locks.
 */
#include "onboarding/practice/OnboardingPracticeService.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "core/Graphemes.h"
#include "core/MainThreadQueue.h"
#include "onboarding/practice/OnboardingPracticeRecognition.h"
#include "onboarding/practice/OnboardingPracticeServiceNeeds.h"
#include "onboarding/practice/PracticeCaptureSource.h"
#include "prompts/OnboardingPracticeRequest.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace talvenor {

namespace {

OnboardingPracticeError missingServiceError(ModelRole missing)
{
    return missing == ModelRole::speechRecognition ? OnboardingPracticeError::speechUnavailable
                                                   : OnboardingPracticeError::modelUnavailable;
}

} // namespace

// The levels the audio thread reported since the main thread last took them. Everything is
// guarded by `lock`.
struct OnboardingPracticeService::GatheredLevels {
    std::mutex lock;
    std::vector<float> levels;
    // The last level kept was below the input threshold: another one changes nothing.
    bool lastWasQuiet = true;
    // The main thread was told that levels wait, or its collection is running.
    bool isCollectionDue = false;
};

void OnboardingAudioBuffer::append(std::span<const float> block)
{
    const std::lock_guard guard(m_lock);
    m_samples.insert(m_samples.end(), block.begin(), block.end());
}

std::vector<float> OnboardingAudioBuffer::takeAll()
{
    // Swapping with an empty vector hands over the whole storage without copying samples while the
    // audio thread may be waiting for the lock.
    std::vector<float> samples;
    const std::lock_guard guard(m_lock);
    samples.swap(m_samples);
    return samples;
}

OnboardingPracticeService::OnboardingPracticeService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_practiceLanguage(m_dependencies.interfaceLanguage())
    , m_alive(std::make_shared<OnboardingPracticeService *>(this))
{
    m_levelCollection.setInterval(kLevelGathering);
    connect(&m_levelCollection, &QTimer::timeout, this, &OnboardingPracticeService::collectLevels);
}

OnboardingPracticeService::~OnboardingPracticeService()
{
    // Dropped first, so callbacks that lock the weak pointer find no service while the capture is
    // being abandoned.
    m_alive.reset();
    if (m_isCaptureActive)
        abandonCapture();
}

void OnboardingPracticeService::handleHotkeyAction(RecordingHotkeyAction action)
{
    if (!m_selectedKind)
        return;
    switch (action) {
    case RecordingHotkeyAction::start:
        // A take under way is not restarted. From ready or failed, a new start replaces the
        // earlier take.
        if (m_phase == OnboardingPracticePhase::starting || m_phase == OnboardingPracticePhase::recording ||
            m_phase == OnboardingPracticePhase::processing)
            return;
        if (*m_selectedKind == OnboardingPracticeKind::glossary) {
            // A glossary take that is not ready leaves the phase alone and only sets the feedback
            // text, so nothing is recorded and the next start checks again.
            switch (glossaryPracticeReadiness()) {
            case GlossaryPracticeReadiness::sampleTermMissing:
                m_preparationFeedbackKey = QStringLiteral("onboarding.glossary.add_first");
                Q_EMIT changed();
                return;
            case GlossaryPracticeReadiness::speechUnavailable:
                m_preparationFeedbackKey = localizationKey(OnboardingPracticeError::speechUnavailable);
                m_missingService = ModelRole::speechRecognition;
                Q_EMIT changed();
                return;
            case GlossaryPracticeReadiness::ready:
                break;
            }
        }
        m_preparationFeedbackKey.reset();
        m_missingService.reset();
        startCapture(false);
        return;
    case RecordingHotkeyAction::stopAndTranscribe:
        stopAndTranscribe();
        return;
    case RecordingHotkeyAction::cancel:
        stopCapture();
        return;
    case RecordingHotkeyAction::none:
        return;
    }
}

void OnboardingPracticeService::startCapture(bool monitoring)
{
    // Read before the permission check, so the startup metrics also count the time spent there.
    const double intent = m_dependencies.capture.uptimeSeconds();
    // This comes before the check for a running capture, so a start attempted without permissions
    // also stops whatever is running.
    if (!m_dependencies.refreshRequiredPermissions()) {
        stopCapture();
        return;
    }
    if (m_phase == OnboardingPracticePhase::starting || m_phase == OnboardingPracticePhase::monitoring ||
        m_phase == OnboardingPracticePhase::recording || m_phase == OnboardingPracticePhase::processing)
        return;
    if (!monitoring && !m_selectedKind)
        return;

    // From here on, callbacks of earlier captures no longer match. The local copy is what this
    // capture's callbacks carry.
    m_generation = QUuid::createUuid();
    const QUuid generation = m_generation;
    if (m_selectedKind == OnboardingPracticeKind::translation) {
        // The take listens for the practice language's default trigger instead of the user's own.
        // Only this loaded copy is changed, and it is frozen with the due stage for the length of
        // the take.
        VoiceCommandSettings settings = m_dependencies.loadVoiceCommandSettings();
        settings.translateTrigger = QString::fromUtf8(m_practiceLanguage == AppLanguage::zhHans
                                                          ? VoiceCommandSettings::kChineseTranslateTrigger
                                                          : VoiceCommandSettings::kEnglishTranslateTrigger);
        settings.usesDefaultTranslateTrigger = true;
        m_captureTranslation = OnboardingTranslationPracticeState::Capture{
            .stage = m_translationProgress.dueStage(), .generation = generation, .settings = settings};
    } else {
        m_captureTranslation.reset();
    }
    resetTakeState();
    setPhase(OnboardingPracticePhase::starting);
    m_dependencies.startRouteMonitor();

    // A take that could not land is refused before anything is recorded or sent.
    if (!monitoring) {
        // Checked after the phase became starting, so the refusal goes through failTake like any
        // other failure and moves the page to failed.
        if (const std::optional<ModelRole> missing = missingServiceFor(*m_selectedKind)) {
            failTake(missingServiceError(*missing), generation);
            return;
        }
    }

    const bool whisper = m_dependencies.isWhisperModeEnabled();
    m_captureStartup = std::make_shared<AudioCaptureStartup>();
    m_startupMetrics = std::make_shared<AudioRecordingStartupMetrics>(
        intent, monitoring ? QStringLiteral("microphoneCheck") : QStringLiteral("onboardingPractice"));
    // Stays empty for a microphone check, which also gets no buffer below: it uses levels and
    // keeps no samples.
    OnboardingPracticeCapsulePresentation::SampleHandler capsuleSamples;
    if (!monitoring)
        capsuleSamples = m_dependencies.capsule.prepareRecording(whisper);

    const std::weak_ptr<OnboardingPracticeService *> alive = m_alive;
    // A capture of its own: what an earlier one still reports lands where nobody looks.
    m_gatheredLevels = std::make_shared<GatheredLevels>();
    PracticeCaptureSource::Callbacks callbacks{
        // Audio thread: the level is set aside for the main thread's next collection. Silence
        // after silence lights no segment and detects nothing, so it is not kept, and the main
        // thread hears of levels only when its collection rests.
        .onLevel =
            [gathered = m_gatheredLevels, alive](float level) {
                {
                    const std::lock_guard lock(gathered->lock);
                    // With lastWasQuiet initially true, the sequence quiet, loud, quiet, quiet
                    // keeps the loud level and the first quiet one after it. That one quiet level
                    // records the drop.
                    const bool quiet = !OnboardingMicrophoneInputPolicy::isInput(level);
                    if (quiet && gathered->lastWasQuiet)
                        return;
                    gathered->lastWasQuiet = quiet;
                    gathered->levels.push_back(level);
                    // Only the report that turns the flag from false to true posts to the main
                    // thread; later ones just join the vector until collectLevels clears the flag.
                    if (std::exchange(gathered->isCollectionDue, true))
                        return;
                }
                MainThreadQueue::shared().post([alive, gathered] {
                    if (const auto service = alive.lock())
                        (*service)->resumeLevelCollection(gathered);
                });
            },
        .onRouteReady =
            [alive, generation](const QString &deviceName) {
                // The service may be gone, or busy with another capture whose device name must not
                // be overwritten.
                const auto service = alive.lock();
                if (!service || (*service)->m_generation != generation)
                    return;
                (*service)->m_activeDeviceName = deviceName;
                Q_EMIT(*service)->changed();
            },
        .onInvalidated =
            [alive, generation](const AudioCaptureInvalidation &invalidation) {
                const auto service = alive.lock();
                if (!service)
                    return;
                if (invalidation.error)
                    (*service)->failTake(describeCaptureError(invalidation.error), generation);
                else
                    (*service)->failTake(OnboardingPracticeError::inputDeviceUnavailable, generation);
            },
    };
    m_isCaptureActive = true;
    m_dependencies.capture.startCapture(whisper, m_captureStartup, m_startupMetrics, std::move(callbacks));

    if (!monitoring) {
        if (!m_dependencies.isSpeechRouteAvailable()) {
            failTake(OnboardingPracticeError::speechUnavailable, generation);
            return;
        }
        // Configuration, hot words and language availability are fixed now, so settings changed
        // during the recording do not alter how this take is processed.
        const auto request =
            OnboardingPracticeRequest::make(*m_selectedKind, m_practiceLanguage, m_dependencies.effectiveConfig());
        m_captureConfiguration = request.config;
        m_captureHotwords = request.hotwords;
        m_captureLanguageConfigured = m_dependencies.isLanguageRouteAvailable();
        // Both a missing factory and a null session are accepted: m_recognition stays null, and
        // the take is handed on with its samples alone.
        if (auto session = m_dependencies.createRealtimeSession ? m_dependencies.createRealtimeSession(request) : nullptr) {
            m_recognition = std::make_shared<OnboardingPracticeRecognition>(
                std::move(session),
                [alive, generation](const QString &transcript) {
                    if (const auto service = alive.lock())
                        (*service)->setRawTranscript(generation, transcript);
                },
                [alive, generation](const CloudRequestError &error) {
                    if (const auto service = alive.lock())
                        (*service)->failTake(cloudRequestError::description(error), generation);
                });
            m_recognition->start();
        }
    }

    // Audio thread: the take's samples and the capsule's waveform; nothing else runs there.
    m_captureStartup->samples().setConsumer(
        [buffer = monitoring ? nullptr : m_buffer, capsuleSamples,
         bridge = m_recognition ? m_recognition->audioBridge() : nullptr](const std::vector<float> &block) {
            if (buffer)
                buffer->append(block);
            if (capsuleSamples)
                capsuleSamples(block);
            if (bridge)
                bridge->append(block);
        });
    // The phase leaves starting only when this callback arrives; until then a stop request is
    // merely remembered.
    m_captureStartup->whenStarted(this, [this, generation, monitoring](std::exception_ptr error) {
        handleStartupFinished(generation, monitoring, error);
    });
}

void OnboardingPracticeService::handleStartupFinished(const QUuid &generation, bool monitoring,
                                                      std::exception_ptr error)
{
    // A capture that was stopped or failed while starting has already been replaced, so its late
    // outcome must not move the phase.
    if (m_generation != generation)
        return;
    if (error) {
        if (m_startupMetrics)
            logAndDropMetrics();
        failTake(describeCaptureError(error), generation);
        return;
    }
    if (m_startupMetrics) {
        m_dependencies.log(m_startupMetrics->log(true));
        m_startupMetrics.reset();
    }
    if (monitoring) {
        setPhase(OnboardingPracticePhase::monitoring);
        return;
    }
    m_completion.hasUsedHotkey = true;
    setPhase(OnboardingPracticePhase::recording);
    // The user asked to stop before recording had begun. The phase is recording now, so the
    // request can be carried out.
    if (m_deferredStop)
        stopAndTranscribe();
}

void OnboardingPracticeService::resumeLevelCollection(const std::shared_ptr<GatheredLevels> &gathered)
{
    // A notice from an earlier capture carries another GatheredLevels object and is ignored; a
    // timer already running needs no restart.
    if (gathered != m_gatheredLevels || !m_isCaptureActive || m_levelCollection.isActive())
        return;
    m_levelCollection.start();
}

void OnboardingPracticeService::collectLevels()
{
    // Ending a capture does not stop this timer directly; it stops itself here at its next
    // timeout.
    if (!m_isCaptureActive || !m_gatheredLevels) {
        m_levelCollection.stop();
        return;
    }
    // The flag is cleared under the same lock that showed the vector empty. A level added
    // afterwards therefore sees false and posts a new notice, so no report is left waiting
    // unnoticed.
    std::vector<float> levels;
    {
        const std::lock_guard lock(m_gatheredLevels->lock);
        levels.swap(m_gatheredLevels->levels);
        // A frame without news: the collection rests until the audio thread reports again.
        if (levels.empty())
            m_gatheredLevels->isCollectionDue = false;
    }
    if (levels.empty())
        m_levelCollection.stop();
    const double now = m_dependencies.capture.uptimeSeconds();
    const bool hadDetectedInput = m_hasDetectedInput;
    // The loudest of the frame is what a meter shows; every report still counts for detection.
    // A frame without reports heard only silence.
    float loudest = 0;
    // Levels 0.2, 0.5 and 0.1 give a meter value of 0.5, while all three go to detection with the
    // same time. With no levels the loop is skipped: the meter falls to 0 and m_hasDetectedInput
    // keeps its value.
    for (const float level : levels) {
        loudest = std::max(loudest, level);
        m_hasDetectedInput = m_inputDetection.registerLevel(level, now);
    }
    const bool levelMoved = loudest != m_level;
    m_level = loudest;
    if (m_hasDetectedInput != hadDetectedInput)
        Q_EMIT changed();
    if (levelMoved)
        Q_EMIT levelChanged();
}

void OnboardingPracticeService::stopAndTranscribe()
{
    // There is nothing to transcribe yet, so the stop waits for handleStartupFinished. A hotkey
    // released very quickly ends up here.
    if (m_phase == OnboardingPracticePhase::starting) {
        m_deferredStop = true;
        return;
    }
    if (m_phase != OnboardingPracticePhase::recording || !m_selectedKind)
        return;
    m_completion.hasFinishedRecording = true;
    m_dependencies.capture.stopCapture();
    m_isCaptureActive = false;
    if (m_captureStartup)
        m_captureStartup->samples().close();
    m_captureStartup.reset();
    m_level = 0;

    // Taken after the capture is stopped and its sample stream closed; taking the buffer earlier
    // would leave out blocks appended in between.
    std::vector<float> samples = m_buffer->takeAll();
    // Too short a take fails before processing, so processTake is not called for it.
    if (samples.size() < kMinimumTakeSamples) {
        failTake(OnboardingPracticeError::tooShort, m_generation);
        return;
    }
    if (!m_captureConfiguration) {
        failTake(OnboardingPracticeError::speechUnavailable, m_generation);
        return;
    }
    // The phase and the processing ID are set before processTake, because completeTake accepts a
    // result only in processing and a cancellation needs the ID.
    setPhase(OnboardingPracticePhase::processing);
    m_processingGeneration = m_generation;
    m_dependencies.processTake(OnboardingPracticeTake{
        .samples = std::move(samples),
        .kind = *m_selectedKind,
        .configuration = *m_captureConfiguration,
        .hotwords = m_captureHotwords,
        .languageConfigured = m_captureLanguageConfigured,
        .translation = m_captureTranslation,
        .generation = m_generation,
        .recognition = m_recognition,
    });
}

// Returns to idle and wipes the take, including its result and messages. The selected kind, the
// completion state and the translation progress stay; selectKind resets those.
void OnboardingPracticeService::stopCapture()
{
    m_dependencies.stopRouteMonitor();
    m_dependencies.clearKeycapFeedback();
    if (m_startupMetrics)
        logAndDropMetrics();
    // Renewed before anything is cancelled, so callbacks set off by the cancellations below
    // already count as outdated.
    m_generation = QUuid::createUuid();
    // The ID is cleared as it is read, so the same processing is not cancelled twice.
    if (const auto processing = std::exchange(m_processingGeneration, std::nullopt))
        m_dependencies.cancelProcessing(*processing);
    stopRecognition();
    m_captureConfiguration.reset();
    m_captureHotwords.clear();
    m_captureLanguageConfigured = false;
    m_captureTranslation.reset();
    abandonCapture();
    m_buffer = std::make_shared<OnboardingAudioBuffer>();
    m_deferredStop = false;
    setPhase(OnboardingPracticePhase::idle);
    m_level = 0;
    m_hasDetectedInput = false;
    m_inputDetection = {};
    m_activeDeviceName.reset();
    m_result.clear();
    m_rawTranscript.clear();
    m_errorMessage.reset();
    m_missingService.reset();
    m_preparationFeedbackKey.reset();
    Q_EMIT changed();
}

void OnboardingPracticeService::leaveMicrophoneCheck()
{
    // With a kind selected, the running capture belongs to a practice page and is left alone.
    if (m_selectedKind)
        return;
    if (m_phase == OnboardingPracticePhase::monitoring && m_isCaptureActive) {
        m_dependencies.capture.stopCapture();
        // Already ended: the stop below must not cancel it as well.
        m_isCaptureActive = false;
    }
    stopCapture();
}

void OnboardingPracticeService::abandonCapture()
{
    // The phase decides how to cancel: through the startup object while starting, otherwise
    // through the capture source. Callers must therefore call this before they change the phase.
    if (m_isCaptureActive) {
        if (m_phase == OnboardingPracticePhase::starting && m_captureStartup)
            m_captureStartup->cancel();
        else
            m_dependencies.capture.cancelCapture();
    }
    m_isCaptureActive = false;
    if (m_captureStartup)
        m_captureStartup->samples().close();
    m_captureStartup.reset();
}

void OnboardingPracticeService::stopRecognition()
{
    // The member is emptied before stop runs, so code reached from stop no longer finds this
    // recognition.
    if (const auto recognition = std::exchange(m_recognition, nullptr))
        recognition->stop();
}

void OnboardingPracticeService::failTake(OnboardingPracticeError error, const QUuid &generation)
{
    // The role travels to the other overload through a member, which that overload takes at once.
    // Errors without a role leave it empty.
    if (error == OnboardingPracticeError::speechUnavailable)
        m_failingForMissingService = ModelRole::speechRecognition;
    else if (error == OnboardingPracticeError::modelUnavailable)
        m_failingForMissingService = ModelRole::language;
    failTake(m_dependencies.localized(localizationKey(error)), generation);
}

// Unlike stopCapture, a failure leaves m_result, m_rawTranscript and the route monitor as they
// are. Text heard so far stays until the next take or stop clears it.
void OnboardingPracticeService::failTake(const QString &message, const QUuid &generation)
{
    // Taken before the generation check, so a role set by an outdated failure cannot stick to a
    // later one.
    const std::optional<ModelRole> missingService = std::exchange(m_failingForMissingService, std::nullopt);
    if (generation != m_generation)
        return;
    if (m_startupMetrics)
        logAndDropMetrics();
    m_generation = QUuid::createUuid();
    if (const auto processing = std::exchange(m_processingGeneration, std::nullopt))
        m_dependencies.cancelProcessing(*processing);
    stopRecognition();
    abandonCapture();
    m_captureConfiguration.reset();
    m_captureHotwords.clear();
    m_captureLanguageConfigured = false;
    m_level = 0;
    m_hasDetectedInput = false;
    m_inputDetection = {};
    m_activeDeviceName.reset();
    setPhase(OnboardingPracticePhase::failed);
    m_errorMessage = message;
    m_missingService = missingService;
    // setPhase may already have signalled, but before the message and the missing service were
    // set; this signal lets listeners read both.
    Q_EMIT changed();
}

void OnboardingPracticeService::openServiceSetup(ModelRole role)
{
    if (m_dependencies.openServiceSetup)
        m_dependencies.openServiceSetup(role);
}

std::optional<ModelRole> OnboardingPracticeService::missingServiceFor(OnboardingPracticeKind kind) const
{
    return practiceServiceNeeds::missingService(kind, m_dependencies.effectiveConfig(),
                                                m_dependencies.isSpeechRouteAvailable(),
                                                m_dependencies.isLanguageRouteAvailable());
}

void OnboardingPracticeService::handleServiceConfigurationChange()
{
    const QString speechKey = localizationKey(OnboardingPracticeError::speechUnavailable);
    // Only the speech notice is withdrawn here. A notice about the sample term or the glossary
    // limit does not depend on the services.
    if (m_preparationFeedbackKey == speechKey && m_dependencies.isSpeechRouteAvailable()) {
        m_preparationFeedbackKey.reset();
        m_missingService.reset();
    }
    // Only failures that named a missing service are looked at again. With nothing missing, the
    // page returns to idle; if speech now works but the language model is missing, the message
    // changes to that and the phase stays failed.
    if (m_phase == OnboardingPracticePhase::failed && m_missingService && m_selectedKind) {
        const std::optional<ModelRole> missing = missingServiceFor(*m_selectedKind);
        if (!missing) {
            m_missingService.reset();
            m_errorMessage.reset();
            setPhase(OnboardingPracticePhase::idle);
        } else if (missing != m_missingService) {
            m_missingService = missing;
            m_errorMessage = m_dependencies.localized(localizationKey(missingServiceError(*missing)));
        }
    }
    // The glossary page reads its readiness afresh.
    Q_EMIT changed();
}

void OnboardingPracticeService::completeTake(const QUuid &generation, const QString &rawTranscript,
                                             const QString &result, double durationSeconds)
{
    // Completion does not renew the generation, so a second result for the same take is stopped by
    // the phase, which is ready by then.
    if (generation != m_generation || m_phase != OnboardingPracticePhase::processing)
        return;
    if (result.trimmed().isEmpty()) {
        failTake(OnboardingPracticeError::emptyResult, generation);
        return;
    }
    // The processing is over, so a later stop or failure must not try to cancel it.
    m_processingGeneration.reset();
    stopRecognition();
    m_rawTranscript = rawTranscript;
    m_result = result;
    m_completion.hasCompletedTake = true;
    // Uses the stage and settings captured at the start of the take, together with the take's own
    // ID.
    if (m_captureTranslation)
        m_translationProgress.recordResult(*m_captureTranslation, m_generation, result);
    recordPracticeStatistics(generation, result, durationSeconds);
    setPhase(OnboardingPracticePhase::ready);
    Q_EMIT changed();
}

void OnboardingPracticeService::recordPracticeStatistics(const QUuid &generation, const QString &result,
                                                         double durationSeconds)
{
    // Each generation is counted once at most. The finite check is needed as well as the
    // comparison, because NaN is not less than or equal to zero and would pass it.
    if (m_lastRecordedGeneration == generation || result.trimmed().isEmpty() || !std::isfinite(durationSeconds) ||
        durationSeconds <= 0)
        return;
    m_lastRecordedGeneration = generation;
    m_dependencies.recordStatistics(graphemes::count(result), durationSeconds);
}

void OnboardingPracticeService::setRawTranscript(const QUuid &generation, const QString &text)
{
    if (generation != m_generation)
        return;
    m_rawTranscript = text;
    Q_EMIT changed();
}

void OnboardingPracticeService::advanceTranslationProgress(OnboardingTranslationPracticeState progress)
{
    m_translationProgress = progress;
    Q_EMIT changed();
}

void OnboardingPracticeService::handleInputRouteChange()
{
    // Without a kind this is the microphone check, which moves to the new route by starting again.
    // The stop comes first because startCapture returns early while a capture is starting or
    // monitoring.
    if (!m_selectedKind) {
        if (m_phase != OnboardingPracticePhase::idle)
            stopCapture();
        startCapture(true);
        return;
    }
    // A running practice take fails instead of continuing on another device; outside a capture the
    // change has no effect.
    if (isCapturing())
        failTake(OnboardingPracticeError::inputDeviceUnavailable, m_generation);
}

void OnboardingPracticeService::selectKind(std::optional<OnboardingPracticeKind> kind)
{
    const AppLanguage language = m_dependencies.interfaceLanguage();
    // A changed interface language counts like a changed page: the take, the completion state and
    // the translation progress start over in the new language.
    if (kind == m_selectedKind && language == m_practiceLanguage)
        return;
    stopCapture();
    m_completion = {};
    m_translationProgress = {};
    m_practiceLanguage = language;
    m_selectedKind = kind;
    Q_EMIT changed();
}

QString OnboardingPracticeService::sampleGlossaryTerm() const
{
    return OnboardingPracticeRequest::glossarySampleTerm(m_practiceLanguage);
}

GlossaryPracticeReadiness OnboardingPracticeService::glossaryPracticeReadiness() const
{
    // The term is checked before the speech service, so when both are missing the user is first
    // asked to add the term. Spelling must match exactly, including case.
    if (!m_dependencies.glossaryTerms().contains(sampleGlossaryTerm(), Qt::CaseSensitive))
        return GlossaryPracticeReadiness::sampleTermMissing;
    if (!m_dependencies.isSpeechRouteAvailable())
        return GlossaryPracticeReadiness::speechUnavailable;
    return GlossaryPracticeReadiness::ready;
}

void OnboardingPracticeService::addSampleGlossaryTerm()
{
    // Any result other than overLimit counts as success. The focus request is a counter, so each
    // success yields a new value that can be told from the last.
    if (m_dependencies.addGlossaryTerm(sampleGlossaryTerm()) == GlossaryCapacityPolicy::AdditionResult::overLimit) {
        m_preparationFeedbackKey = QStringLiteral("onboarding.glossary.limit");
    } else {
        m_preparationFeedbackKey.reset();
        ++m_focusRequest;
    }
    Q_EMIT changed();
}

void OnboardingPracticeService::setPhase(OnboardingPracticePhase phase)
{
    // The capsule is told even when the phase stays the same, since apply can be repeated, but
    // changed is emitted only for a real change.
    const bool changes = phase != m_phase;
    m_phase = phase;
    m_dependencies.capsule.apply(phase);
    // The pages follow the phase itself: a take that starts, records or goes to processing
    // changes nothing else they could notice.
    if (changes)
        Q_EMIT changed();
}

void OnboardingPracticeService::resetTakeState()
{
    // A new object instead of a cleared one: the previous capture's consumer still holds the old
    // buffer, so a late block cannot end up in this take.
    m_buffer = std::make_shared<OnboardingAudioBuffer>();
    m_result.clear();
    m_rawTranscript.clear();
    m_errorMessage.reset();
    m_missingService.reset();
    m_level = 0;
    m_hasDetectedInput = false;
    m_inputDetection = {};
    m_activeDeviceName.reset();
    m_deferredStop = false;
}

void OnboardingPracticeService::logAndDropMetrics()
{
    m_dependencies.log(m_startupMetrics->log(false));
    m_startupMetrics.reset();
}

} // namespace talvenor
