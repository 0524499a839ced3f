#pragma once

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "dictation/DictationRun.h"
#include "dictation/DictationStatus.h"
#include "dictation/QueuedSessionProcessor.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "session/DictationSettings.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingCapsule.h"
#include "session/RecordingCapturePreparation.h"
#include "session/RecordingCaptureSource.h"
#include "session/RecoveryPreviewPanel.h"
#include "session/TranscriptionProgressModel.h"

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace talvenor::testing {

// A microphone the test drives: its start finishes (or fails) when the test says so, and its
// blocks and levels come from a capture thread of its own, as a real recorder's do.
class FakeCaptureSource final : public RecordingCaptureSource {
public:
    std::shared_ptr<AudioCaptureStartup> startup;
    std::function<void(float)> onLevel;
    std::function<void(const AudioCaptureInvalidation &)> onInvalidated;
    std::function<void(const AudioInputRoutePreparation &)> onRouteReady;
    // The route of the engine the recorder had prepared, answered by the next start.
    std::optional<AudioInputRoutePreparation> preparedRoute;
    MicrophoneIndicatorPreference indicatorPreference;
    std::optional<RecordingMicrophoneIndicatorState> recentRoute;
    std::optional<RecordingMicrophoneIndicatorState> prediction;
    std::shared_ptr<std::latch> release;
    bool failStart = false;
    bool lastWhisper = false;
    QStringList calls;

    std::optional<AudioInputRoutePreparation>
    startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> newStartup,
                 std::shared_ptr<AudioRecordingStartupMetrics>, std::function<void(float)> level,
                 std::function<void(const AudioCaptureInvalidation &)> invalidated,
                 std::function<void(const AudioInputRoutePreparation &)> routeReady) override
    {
        calls.append("start");
        lastWhisper = whisperMode;
        startup = std::move(newStartup);
        onLevel = std::move(level);
        onInvalidated = std::move(invalidated);
        onRouteReady = std::move(routeReady);
        release = std::make_shared<std::latch>(1);
        auto gate = release;
        const bool fails = failStart;
        startup->begin(
            [gate, fails](std::stop_token token) {
                // A start that is given up (its startup goes away) stops waiting.
                while (!gate->try_wait()) {
                    if (token.stop_requested())
                        throw AudioCaptureCancelled();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (fails)
                    throw std::runtime_error("no signal");
            },
            [] {});
        return preparedRoute;
    }
    MicrophoneIndicatorPreference microphoneIndicatorPreference() const override { return indicatorPreference; }
    std::optional<RecordingMicrophoneIndicatorState> recentMicrophoneRoute() const override { return recentRoute; }
    std::optional<RecordingMicrophoneIndicatorState> predictedMicrophone() const override { return prediction; }
    void stopCapture() override { calls.append("stop"); }
    void cancelCapture() override { calls.append("cancel"); }
    // Follows `clock` when one is given, as the real source follows the system clock.
    const Clock *clock = nullptr;
    double uptimeSeconds() const override
    {
        return clock ? std::chrono::duration<double>(clock->monotonicNow().time_since_epoch()).count() : 100.0;
    }

    void finishStart() { release->count_down(); }
    // The running capture lost its route or its data path.
    void invalidate(AudioCaptureInvalidationKind kind = AudioCaptureInvalidationKind::routeChanged)
    {
        onInvalidated({kind, std::make_exception_ptr(std::runtime_error("device gone"))});
    }

    // `seconds` of 16 kHz samples in 0.1 s blocks, each with the level `level`, sent from a
    // capture thread of their own.
    void capture(double seconds, float level)
    {
        auto target = startup;
        auto levels = onLevel;
        std::thread thread([target, levels, seconds, level] {
            auto remaining = std::size_t(seconds * 16000.0 + 0.5);
            while (remaining > 0) {
                const std::size_t count = std::min<std::size_t>(remaining, 1600);
                target->samples().append(std::vector<float>(count, level));
                levels(level);
                remaining -= count;
            }
        });
        thread.join();
    }
};

struct CapsuleWait {
    QUuid sessionID;
    std::optional<QualityWaitStage> stage;
    std::optional<QString> messageKey;
};

struct CapsuleHint {
    QString text;
    double seconds = 0;
    bool persistent = false;
};

class FakeCapsule final : public RecordingCapsule {
public:
    // What the capsule shows after its latest call; the transient looks stay until replaced.
    enum class Look { none, hint, recording, transcribing, completed, failed, pendingResults };
    Look look = Look::none;
    struct PendingResults {
        int count = 0;
        std::function<void()> open;
    };
    std::vector<PendingResults> pendingResults;
    std::vector<CapsuleHint> hints;
    std::vector<int> queueCounts;
    std::vector<float> levels;
    std::vector<double> transcribing;
    std::vector<CapsuleWait> waits;
    std::function<void()> cancel;
    int hides = 0;
    int recordings = 0;
    int preparedRecordings = 0;
    // The microphone indicator as the capsule holds it: none, or the value it shows.
    std::optional<RecordingMicrophoneIndicatorState> microphoneIndicator;
    bool reservesMicrophoneIndicator = false;
    // Live-finishing presentations handed out, and those ended.
    int presentation = 0;
    std::vector<int> liveFinishing;
    std::vector<int> endedPresentations;
    int streamingSwitches = 0;
    // Samples the capture thread handed to the waveform.
    std::shared_ptr<std::atomic<std::size_t>> waveformSampleCount = std::make_shared<std::atomic<std::size_t>>(0);
    TranscriptionProgressModel progress;
    int streamingBegins = 0;
    int progressSteps = 0;
    int progressFinishes = 0;
    struct Completed {
        std::optional<QString> message;
        std::function<void()> onTap;
    };
    std::vector<Completed> completed;
    struct Failed {
        std::optional<QString> message;
        std::function<void()> retry;
    };
    std::vector<Failed> failed;

    void showHint(const QString &text, double seconds, bool persistent) override
    {
        hints.push_back({text, seconds, persistent});
        look = Look::hint;
    }
    void prepareRecording(std::optional<RecordingMicrophoneIndicatorState> indicator, bool showsIndicator) override
    {
        ++preparedRecordings;
        reservesMicrophoneIndicator = showsIndicator;
        microphoneIndicator = showsIndicator ? std::move(indicator) : std::nullopt;
    }
    // As the panel: the route is named only while room for it is kept.
    void resolveMicrophoneIndicator(const QString &deviceName, AudioInputRouteSource source) override
    {
        microphoneIndicator = reservesMicrophoneIndicator
                                  ? std::optional(RecordingMicrophoneIndicatorState::resolved(
                                        source == AudioInputRouteSource::primary ? RecordingMicrophoneRole::preferred
                                                                                 : RecordingMicrophoneRole::fallback,
                                        deviceName))
                                  : std::nullopt;
    }
    void clearMicrophoneIndicator() override { microphoneIndicator.reset(); }
    void showRecording(bool) override
    {
        ++recordings;
        look = Look::recording;
    }
    std::function<void(std::span<const float>)> waveformSampleSink() override
    {
        return [count = waveformSampleCount](std::span<const float> block) { *count += block.size(); };
    }
    void showTranscribing(double duration, std::function<void()> cancelAction) override
    {
        look = Look::transcribing;
        transcribing.push_back(duration);
        cancel = std::move(cancelAction);
        ++presentation;
        microphoneIndicator.reset();
    }
    int showLiveFinishing(std::function<void()> cancelAction) override
    {
        look = Look::transcribing;
        cancel = std::move(cancelAction);
        liveFinishing.push_back(++presentation);
        microphoneIndicator.reset();
        return presentation;
    }
    void endTranscribing(int ended) override
    {
        endedPresentations.push_back(ended);
        if (ended == presentation && look == Look::transcribing)
            look = Look::none;
    }
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey) override
    {
        waits.push_back({sessionID, stage, std::move(messageKey)});
    }
    void switchProgressToStreaming() override
    {
        ++streamingSwitches;
        if (progress.stage != TranscriptionProgressStage::finished)
            progress.stage = TranscriptionProgressStage::streaming;
    }
    void beginStreamingProgress() override
    {
        ++streamingBegins;
        progress.beginStreaming();
    }
    void advanceStreamingProgress() override
    {
        ++progressSteps;
        progress.advance();
    }
    void finishProgress() override
    {
        ++progressFinishes;
        progress.finish();
    }
    void showCompleted(std::optional<QString> message, std::function<void()> onTap) override
    {
        completed.push_back({std::move(message), std::move(onTap)});
        look = Look::completed;
    }
    void showFailed(std::optional<QString> message, std::function<void()> retry) override
    {
        failed.push_back({std::move(message), std::move(retry)});
        look = Look::failed;
    }
    void showPendingResults(int count, std::function<void()> open) override
    {
        if (count <= 0)
            return;
        pendingResults.push_back({count, std::move(open)});
        look = Look::pendingResults;
    }
    bool hasTransientFeedback() const override
    {
        return look == Look::hint || look == Look::completed || look == Look::failed;
    }
    void hide() override
    {
        ++hides;
        look = Look::none;
    }
    void setQueueCount(int count) override { queueCounts.push_back(count); }
    void setWaveformLevel(float level, MonotonicTime) override { levels.push_back(level); }
};

// Processing the test finishes by hand.
class FakeProcessor final : public QueuedSessionProcessor {
public:
    std::vector<QueuedRecordingSession> sessions;
    std::vector<std::shared_ptr<DictationRun>> runs; // of `sessions`, in order
    std::function<void()> finished;
    int cancels = 0;

    void process(std::shared_ptr<DictationRun> run, std::function<void()> done) override
    {
        sessions.push_back(run->session());
        runs.push_back(std::move(run));
        finished = std::move(done);
    }
    void cancel() override
    {
        ++cancels;
        finished = nullptr;
    }
    void finish() { std::exchange(finished, nullptr)(); }
};

// The transcription side of a start, scripted: it segments and types live when told to, and
// records what the coordinator asks of it.
class FakeCapturePreparation final : public RecordingCapturePreparation {
public:
    bool segmented = false;
    bool live = false;
    TextDisplayMode mode = TextDisplayMode::whileSpeaking;
    QStringList calls;
    std::vector<QUuid> accelerationIDs;
    std::vector<std::shared_ptr<LiveTranscriptionDeliveryState>> states;
    std::shared_ptr<std::atomic<std::size_t>> segmentedSamples = std::make_shared<std::atomic<std::size_t>>(0);

    RecordingCaptureSetup prepare(LiveTyping &, const std::shared_ptr<TextInsertionTarget> &target) override
    {
        calls.append("prepare");
        RecordingCaptureSetup setup;
        setup.textDisplayMode = mode;
        if (segmented) {
            accelerationIDs.push_back(QUuid::createUuid());
            setup.accelerationID = accelerationIDs.back();
            setup.appendSamples = [count = segmentedSamples](const std::vector<float> &block) { *count += block.size(); };
        }
        if (live && target) {
            states.push_back(std::make_shared<LiveTranscriptionDeliveryState>(target, false, false));
            setup.liveDelivery = states.back();
        }
        return setup;
    }
    void release(const QUuid &id) override { calls.append("release" + index(id)); }
    void cancel(const QUuid &id) override { calls.append("cancel" + index(id)); }
    NumeralNormalizationMode numeralNormalizationMode() const override
    {
        return NumeralNormalizationMode::transcriptionOnly;
    }

private:
    QString index(const QUuid &id) const
    {
        const auto found = std::find(accelerationIDs.begin(), accelerationIDs.end(), id);
        return found == accelerationIDs.end() ? QStringLiteral("?") : QString::number(found - accelerationIDs.begin());
    }
};

// The result panel's recovery preview, recorded.
class FakeRecoveryPreview final : public RecoveryPreviewPanel {
public:
    QStringList shown;
    QStringList texts;
    int hides = 0;
    std::function<void()> close;

    void showRecovering(const QString &text, std::function<void()> onClose) override
    {
        shown.append(text);
        close = std::move(onClose);
    }
    void setEditableText(const QString &text) override { texts.append(text); }
    void hideAtOnce() override { ++hides; }
};

// Dictation settings over a standard and a shared store of their own, in a folder removed
// afterwards.
struct ScratchDictationSettings {
    QTemporaryDir folder;
    PreferenceStore standard{folder.filePath("standard.json")};
    PreferenceStore shared{folder.filePath("shared.json")};
    DictationSettings settings{standard, shared};
};

// What a run reads of the dictation around it, set by the test.
struct FakeDictationStatus final : public DictationStatus {
    ScratchDictationSettings scratch;
    bool capturing = false;
    bool showingInterruptionHint = false;
    bool pendingTakes = false;

    bool isCaptureInProgress() const override { return capturing; }
    bool isShowingCaptureInterruptionHint() const override { return showingInterruptionHint; }
    bool hasPendingTakes() const override { return pendingTakes; }
    const DictationSettings &settings() const override { return scratch.settings; }
};

} // namespace talvenor::testing
