#pragma once

#include "context/EnhancementSystemPrompt.h"
#include "core/DebugLogger.h"
#include "dictation/processing/QueuedSessionProcessing.h"
#include "dictation/reply/ReplyAssistant.h"
#include "providers/MultimodalConfig.h"
#include "segmentation/AccelerationSession.h"
#include "dictation/presentation/TextResultWriteBack.h"
#include "transports/MultimodalService.h"

#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace talvenor {

class AccelerationSessionRegistry;
class AccelerationSettings;
class CapsulePresenter;
class Clock;
class CloudServices;
class DictationCapturePreparation;
class Dictation;
class DictationController;
class DictationSettings;
class FinalTextDelivery;
class HistoryStore;
class MotionPreferences;
class PreferenceStore;
class ProcessedSessionOutcome;
class PromptStore;
class RecordingCaptureSource;
class RecordingSessionCoordinator;
class ReplyAccessibilityContextReader;
class ReplyAssistantService;
class ReplyWindowCaptureService;
class ResultPresenter;
class TextInputInteractionClock;
class TextInserter;
class TextInsertionTarget;
class TranscriptionEnhancementProcessor;
class VoiceCommandPostProcessor;

// The whole dictation chain, from the hotkey's start to what the user sees of a take, assembled
// in one place over the program's cloud side: the start's configuration and segmentation, the
// controller, the processing of each queued take, the final delivery and the outcome. The program's root and the tests build this same class; they differ only in the
// services they hand over. Every part lives as long as the road; parts are made in dependency
// order and go in the reverse one. Main thread only.
class DictationRoad {
public:
    // What the caller decides of the segmentation of takes recognised natively; the road adds
    // its clock and the cloud side's realtime sessions.
    struct Segmentation {
        AccelerationScheduler &scheduler;
        DebugLogger &logger;
        AccelerationCaptureWorker::DetectorFactory createDetector;
        QString workerThreadName; // the program's identifier + ".segmentation"
    };

    struct Services {
        // The allowance, the vocabulary and the cloud client the road's parts share.
        CloudServices &cloud;
        PreferenceStore &standardStore; // the text display mode and frequency
        PreferenceStore &sharedStore;   // the allowance, the stored trigger phrases
        Clock &clock;
        PromptStore &prompts;
        HistoryStore &history;
        DictationSettings &settings;
        // The published configuration with the transcription route applied.
        std::function<MultimodalConfig()> effectiveConfig;
        Segmentation segmentation;
        AccelerationSettings &accelerationSettings;
        TextInputInteractionClock &interactionClock;
        // The microphone; null when no sound server was reached: recording is then unavailable.
        RecordingCaptureSource *capture;
        // Where the capture thread hands every captured block for the capsule's waveform; none
        // feeds no waveform. It runs on the capture thread.
        std::function<void(std::span<const float>)> waveformSamples;
        // Where the final text and live typing write.
        TextInserter &inserter;
        // The desktop's reduce-motion setting: typing then writes the whole rest at once.
        const MotionPreferences &motion;
        // The focused field, captured for the text; null when there is none.
        std::function<std::shared_ptr<TextInsertionTarget>()> captureTarget;
        // The writes behind the result panel's actions; without them they do nothing.
        std::optional<TextResultWriteBack::Dependencies> resultPanel = std::nullopt;
        // How a spoken reply command sees the conversation window: its accessible text and a
        // picture of it. Without both (or without a result panel) a reply command is delivered
        // as plain dictation.
        const ReplyAccessibilityContextReader *replyReader = nullptr;
        const ReplyWindowCaptureService *replyCapture = nullptr;
        // Refreshes the permission state and answers whether every required permission is there;
        // a road without a permission model records at once.
        std::function<bool()> refreshRequiredPermissions = [] { return true; };
        // Re-reads the microphone authorisation; without a permission model it counts as granted.
        std::function<bool()> refreshMicrophoneGranted = [] { return true; };
        std::function<bool()> isWhisperModeEnabled = [] { return false; };
        // The context memory's prompt; without it the prompt has no remembered snapshot or profile.
        QueuedSessionProcessing::BuildEnhancementPrompt buildEnhancementPrompt = [](const EnhancementPromptInputs &inputs) {
            return enhancementSystemPrompt::build(inputs);
        };
        // Counts a delivered dictation for the context memory; a road without one counts nothing.
        std::function<void(const QString &text)> recordUtterance = [](const QString &) {};
        // The texts in the interface language, and where the road's log lines go: both given by
        // every caller.
        std::function<QString(const QString &key)> localized;
        std::function<void(const QString &)> log;
        // The seed of a take's waiting-message order.
        std::function<quint64()> drawWaitSeed = [] { return QRandomGenerator::system()->generate64(); };
    };

    explicit DictationRoad(Services services);
    ~DictationRoad();
    DictationRoad(const DictationRoad &) = delete;
    DictationRoad &operator=(const DictationRoad &) = delete;

    // What the hotkey path drives: the dictation's controller, or a refusing one without a
    // microphone.
    RecordingSessionCoordinator &recordingCoordinator() const;
    // Null without a microphone.
    Dictation *dictation() const { return m_dictation.get(); }
    DictationController *controller() const;
    // What the road shows on the capsule and on the result panel, each published as a look.
    CapsulePresenter &capsulePresenter() const { return *m_capsulePresenter; }
    ResultPresenter &resultPresenter() const { return *m_resultPresenter; }
    AccelerationSessionRegistry &accelerationSessions() const { return *m_accelerationSessions; }
    DictationCapturePreparation &capturePreparation() const { return *m_capturePreparation; }
    VoiceCommandPostProcessor &voiceCommands() const { return *m_voiceCommands; }
    TranscriptionEnhancementProcessor &enhancer() const { return *m_enhancer; }
    QueuedSessionProcessing &processing() const { return *m_processing; }

private:
    std::optional<ReplyAssistant::Services> replyServices(RecordingCaptureSource &capture) const;

    Services m_services;
    // The segmentation's environment: the caller's part with the road's clock and realtime sessions.
    std::optional<AccelerationSession::Environment> m_segmentation;
    std::unique_ptr<AccelerationSessionRegistry> m_accelerationSessions;
    std::unique_ptr<DictationCapturePreparation> m_capturePreparation;
    std::unique_ptr<VoiceCommandPostProcessor> m_voiceCommands;
    std::unique_ptr<TranscriptionEnhancementProcessor> m_enhancer;
    std::unique_ptr<ReplyAssistantService> m_replyService;
    std::unique_ptr<CapsulePresenter> m_capsulePresenter;
    std::unique_ptr<ResultPresenter> m_resultPresenter;
    std::unique_ptr<FinalTextDelivery> m_finalDelivery;
    std::unique_ptr<ProcessedSessionOutcome> m_outcome;
    std::unique_ptr<QueuedSessionProcessing> m_processing;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<RecordingSessionCoordinator> m_unavailable;
};

} // namespace talvenor
