#pragma once

#include "dictation/reply/ReplyAssistant.h"
#include "dictation/take/DictationStatus.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace talvenor {

class CapsulePresenter;
class Clock;
class DictationController;
class DictationQueue;
class DictationRun;
class DictationSettings;
class HistoryStore;
class LiveTranscriptionDeliveryState;
class LiveTyping;
class QueuedSessionProcessor;
class RecordingCapturePreparation;
class RecordingCaptureSource;
class ResultPresenter;
class TextInserter;
class TextInsertionTarget;

// The dictation of the program: its controller (the capture and the app state), its queue (the
// takes waiting for processing) and its live typing, made together and wired to each other and
// to the two presenters of what the user sees (the capsule and the result panel) by their
// signals. It is also what a take's processing and the presenters read of the dictation around
// them. Parts are made in that order and go in the reverse one. Main thread only.
class Dictation final : public DictationStatus {
public:
    struct Dependencies {
        RecordingCaptureSource &capture;
        Clock &clock;
        CapsulePresenter &capsule;
        ResultPresenter &results;
        QueuedSessionProcessor &processor;
        DictationSettings &settings;
        // Refreshes the permission state and answers whether every required permission is there.
        std::function<bool()> refreshRequiredPermissions = [] { return true; };
        // Re-reads the microphone authorisation and answers whether it is granted.
        std::function<bool()> refreshMicrophoneGranted = [] { return true; };
        std::function<bool()> isWhisperModeEnabled = [] { return false; };
        // The focused field, captured for the text; null when there is none.
        std::function<std::shared_ptr<TextInsertionTarget>()> captureTarget = [] { return nullptr; };
        std::function<void(const QString &)> log = [](const QString &) {};
        // Configuration, segmentation and live typing of a new capture; without it a capture
        // keeps only its audio and target.
        RecordingCapturePreparation *preparation = nullptr;
        // Where live typing writes; without it nothing is typed while the user speaks.
        TextInserter *liveInserter = nullptr;
        // What a spoken reply command needs beyond the result panel; without it (or without the
        // panel) a reply command is delivered as plain dictation.
        std::optional<ReplyAssistant::Services> reply = std::nullopt;
        // Where the capture thread hands every captured block for the waveform; none feeds no
        // waveform. It runs on the capture thread.
        std::function<void(std::span<const float>)> waveformSamples = {};
        // Keeps each take's audio on disk from its queuing to its outcome; none keeps takes in
        // memory only.
        HistoryStore *history = nullptr;
    };

    explicit Dictation(Dependencies dependencies);
    ~Dictation() override;
    Dictation(const Dictation &) = delete;
    Dictation &operator=(const Dictation &) = delete;

    DictationController &controller() const { return *m_controller; }
    DictationQueue &queue() const { return *m_queue; }
    CapsulePresenter &capsulePresenter() const { return m_capsule; }
    ResultPresenter &resultPresenter() const { return m_results; }
    // Live typing of the capture and of the take in front, with its recovery preview.
    LiveTyping &liveTyping() const { return *m_liveTyping; }
    // Null without a result panel or the reply's services.
    ReplyAssistant *replyAssistant() const { return m_replyAssistant.get(); }

    // The presenters and live typing listen to the reports of `run`; every run the queue starts
    // is presented.
    void presentRun(DictationRun &run);

    // DictationStatus.
    bool isCaptureInProgress() const override;
    bool isShowingCaptureInterruptionHint() const override;
    bool hasPendingTakes() const override;
    bool isIdleForResults() const override;
    bool isTranscribingDue() const override;
    const DictationSettings &settings() const override { return m_settings; }
private:
    // A failed live write shows the recovery preview only for the capture or the take in front,
    // and never while a reply run holds the target.
    bool mayShowRecoveryPreview(const LiveTranscriptionDeliveryState &state) const;

    DictationSettings &m_settings;
    CapsulePresenter &m_capsule;
    ResultPresenter &m_results;
    std::unique_ptr<LiveTyping> m_liveTyping;
    std::unique_ptr<DictationQueue> m_queue;
    std::unique_ptr<DictationController> m_controller;
    std::unique_ptr<ReplyAssistant> m_replyAssistant;
};

} // namespace talvenor
