#pragma once

#include "audio/OnboardingMicrophoneInputPolicy.h"
#include "core/AppLanguage.h"
#include "hotkey/RecordingHotkeyTypes.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeError.h"
#include "onboarding/practice/OnboardingPracticePageModels.h"
#include "onboarding/practice/OnboardingTranslationPracticeState.h"
#include "prompts/GlossaryCapacityPolicy.h"
#include "prompts/OnboardingPracticeKind.h"
#include "providers/MultimodalConfig.h"
#include "providers/ProviderKinds.h"

#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecordingStartupMetrics;
class OnboardingPracticeRecognition;
class PracticeCaptureSource;
class RealtimeRecognitionSession;
struct OnboardingPracticeRequest;

// A finished take, handed to processing.
struct OnboardingPracticeTake {
    std::vector<float> samples; // 16 kHz mono
    OnboardingPracticeKind kind = OnboardingPracticeKind::cleanup;
    MultimodalConfig configuration;
    QStringList hotwords;
    bool languageConfigured = false;
    std::optional<OnboardingTranslationPracticeState::Capture> translation;
    QUuid generation;
    // The realtime recognition that listened to the take, if any: its final text is the take's
    // transcript.
    std::shared_ptr<OnboardingPracticeRecognition> recognition;
};

// Samples of the take being captured: appended on the audio thread, taken whole on the main thread.
class OnboardingAudioBuffer {
public:
    void append(std::span<const float> block);
    std::vector<float> takeAll();

private:
    std::mutex m_lock;
    std::vector<float> m_samples; // guarded by m_lock
};

enum class GlossaryPracticeReadiness { sampleTermMissing, speechUnavailable, ready };

// The engine behind onboarding's hands-on pages: the microphone page's level check and the
// practice takes of the cleanup, translation and glossary pages, recorded with the dictation's
// capture engine when the user presses the hotkey. Every capture has a generation; anything that
// arrives for an older one is dropped.
// Main thread only.
class OnboardingPracticeService : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMinimumTakeSamples = 1600; // 0.1 s at 16 kHz
    // How often the main thread takes in the levels the capture reported meanwhile: a meter's
    // frame. The audio thread only sets them aside, so a capture's blocks wake no one, and
    // while the microphone is silent the collection rests.
    static constexpr std::chrono::milliseconds kLevelGathering{33};

    struct Dependencies {
        PracticeCaptureSource &capture;
        OnboardingPracticeCapsulePresentation &capsule;
        // Refreshes the permission state (source "practice-capture") and answers whether the
        // microphone and the accessibility permission are both granted.
        std::function<bool()> refreshRequiredPermissions;
        std::function<bool()> isSpeechRouteAvailable;
        std::function<bool()> isLanguageRouteAvailable;
        std::function<MultimodalConfig()> effectiveConfig;
        std::function<bool()> isWhisperModeEnabled;
        std::function<AppLanguage()> interfaceLanguage;
        std::function<VoiceCommandSettings()> loadVoiceCommandSettings;
        std::function<QStringList()> glossaryTerms;
        std::function<GlossaryCapacityPolicy::AdditionResult(const QString &term)> addGlossaryTerm;
        // The route monitor of the preferred microphone; its changes come back through
        // handleInputRouteChange().
        std::function<void()> startRouteMonitor;
        std::function<void()> stopRouteMonitor;
        // Releases any keycap shown held and its capture-release monitor.
        std::function<void()> clearKeycapFeedback;
        // A realtime session for a take whose request asks for realtime recognition (its
        // profile, or a Fun-ASR realtime configuration with the vocabulary ready); none
        // otherwise.
        std::function<std::unique_ptr<RealtimeRecognitionSession>(const OnboardingPracticeRequest &request)>
            createRealtimeSession;
        // Processing of a finished take; it answers through completeTake() or failTake().
        std::function<void(OnboardingPracticeTake take)> processTake;
        // Cancels the processing of the take of that generation, if it still runs.
        std::function<void(const QUuid &generation)> cancelProcessing;
        // Adds one practice take to the usage statistics (characters of its result, seconds of
        // speech): the totals and charts count it like a dictation; no history row is made.
        std::function<void(qint64 characters, double seconds)> recordStatistics;
        std::function<QString(const QString &key)> localized;
        std::function<void(const QString &line)> log;
        // Opens the place where the service of that role is set up (the External API tab at
        // its card) while onboarding stays open; none: the pages offer no such action.
        std::function<void(ModelRole role)> openServiceSetup = {};
    };

    explicit OnboardingPracticeService(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingPracticeService() override;

    OnboardingPracticePhase phase() const { return m_phase; }
    bool isCapturing() const
    {
        return m_phase == OnboardingPracticePhase::starting || m_phase == OnboardingPracticePhase::recording;
    }
    const OnboardingPracticeCompletionState &completion() const { return m_completion; }
    const OnboardingTranslationPracticeState &translationProgress() const { return m_translationProgress; }
    AppLanguage practiceLanguage() const { return m_practiceLanguage; }
    float level() const { return m_level; }
    bool hasDetectedInput() const { return m_hasDetectedInput; }
    const std::optional<QString> &activeDeviceName() const { return m_activeDeviceName; }
    const QString &result() const { return m_result; }
    const QString &rawTranscript() const { return m_rawTranscript; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The last take (or press) was refused because the service of this role is not set up; the
    // pages then offer openServiceSetup(). Cleared by the next take, and re-read as soon as the
    // configuration changes. None when there is no place to set one up.
    std::optional<ModelRole> missingService() const
    {
        return canOpenServiceSetup() ? m_missingService : std::nullopt;
    }
    void openServiceSetup(ModelRole role);
    bool canOpenServiceSetup() const { return static_cast<bool>(m_dependencies.openServiceSetup); }
    int focusRequest() const { return m_focusRequest; }
    const std::optional<QString> &preparationFeedbackKey() const { return m_preparationFeedbackKey; }
    std::optional<OnboardingPracticeKind> selectedKind() const { return m_selectedKind; }
    const QUuid &generation() const { return m_generation; }

    void handleHotkeyAction(RecordingHotkeyAction action);
    // Stops whatever runs and returns the page to idle.
    void stopCapture();
    void selectKind(std::optional<OnboardingPracticeKind> kind);
    // `monitoring`: the microphone page's check, which never produces a take.
    void startCapture(bool monitoring);
    // Leaves the microphone check: a running check ends with the engine parked for a fast next
    // start, a start-up still under way is cancelled. Nothing while a practice kind is chosen.
    void leaveMicrophoneCheck();
    void handleInputRouteChange();
    // The speech or language configuration changed: a take refused for a missing service says
    // what is still missing, or nothing once the page can take one.
    void handleServiceConfigurationChange();

    QString sampleGlossaryTerm() const;
    GlossaryPracticeReadiness glossaryPracticeReadiness() const;
    void addSampleGlossaryTerm();

    // Processing's answers for the take of `generation`; ignored for any other. A completed take
    // publishes its texts, advances a translation page and is counted once in the statistics.
    void completeTake(const QUuid &generation, const QString &rawTranscript, const QString &result,
                      double durationSeconds);
    void setRawTranscript(const QUuid &generation, const QString &text);
    void failTake(OnboardingPracticeError error, const QUuid &generation);
    void failTake(const QString &message, const QUuid &generation);
    void advanceTranslationProgress(OnboardingTranslationPracticeState progress);

Q_SIGNALS:
    // The state changed (the level may have too).
    void changed();
    // Only level() moved.
    void levelChanged();

private:
    void stopAndTranscribe();
    void recordPracticeStatistics(const QUuid &generation, const QString &result, double durationSeconds);
    void handleStartupFinished(const QUuid &generation, bool monitoring, std::exception_ptr error);
    struct GatheredLevels;
    void resumeLevelCollection(const std::shared_ptr<GatheredLevels> &gathered);
    void collectLevels();
    void setPhase(OnboardingPracticePhase phase);
    void resetTakeState();
    void logAndDropMetrics();
    // Cancels the start-up while starting, else the running capture; then forgets both.
    void abandonCapture();
    void stopRecognition();
    // The service a take of `kind` would lack now: speech first, then a language model where
    // the page needs one.
    std::optional<ModelRole> missingServiceFor(OnboardingPracticeKind kind) const;

    Dependencies m_dependencies;
    OnboardingPracticePhase m_phase = OnboardingPracticePhase::idle;
    OnboardingPracticeCompletionState m_completion;
    OnboardingTranslationPracticeState m_translationProgress;
    AppLanguage m_practiceLanguage;
    float m_level = 0;
    bool m_hasDetectedInput = false;
    std::optional<QString> m_activeDeviceName;
    QString m_result;
    QString m_rawTranscript;
    std::optional<QString> m_errorMessage;
    std::optional<ModelRole> m_missingService;
    // Set by the error form of failTake() for the message form it calls.
    std::optional<ModelRole> m_failingForMissingService;
    int m_focusRequest = 0;
    std::optional<QString> m_preparationFeedbackKey;

    std::optional<OnboardingPracticeKind> m_selectedKind;
    bool m_isCaptureActive = false;
    QTimer m_levelCollection;
    std::shared_ptr<GatheredLevels> m_gatheredLevels; // the current capture's
    std::shared_ptr<OnboardingAudioBuffer> m_buffer = std::make_shared<OnboardingAudioBuffer>();
    std::shared_ptr<AudioCaptureStartup> m_captureStartup;
    std::shared_ptr<AudioRecordingStartupMetrics> m_startupMetrics;
    std::optional<MultimodalConfig> m_captureConfiguration;
    QStringList m_captureHotwords;
    bool m_captureLanguageConfigured = false;
    std::optional<OnboardingTranslationPracticeState::Capture> m_captureTranslation;
    bool m_deferredStop = false;
    QUuid m_generation = QUuid::createUuid();
    std::optional<QUuid> m_processingGeneration;
    std::shared_ptr<OnboardingPracticeRecognition> m_recognition;
    OnboardingMicrophoneInputPolicy m_inputDetection;
    // The last take counted in the statistics, so that no take counts twice.
    std::optional<QUuid> m_lastRecordedGeneration;
    // Lets callbacks from other threads see whether the service still exists.
    std::shared_ptr<OnboardingPracticeService *> m_alive;
};

} // namespace talvenor
