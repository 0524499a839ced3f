#pragma once

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/processing/QueuedSessionProcessor.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/DictationStatus.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "session/DictationSettings.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingCapturePreparation.h"
#include "session/RecordingCaptureSource.h"
#include "session/TranscriptionProgressModel.h"
#include "support/ManualClock.h"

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

// The capsule on screen as a test sees it: it applies the looks a capsule presenter publishes
// and keeps what they showed, in the capsule's own terms (each hint, recording, transcribing,
// completed and failed capsule, the waiting messages and the progress). Its taps go to the
// presenter, as the panel's do. It follows a presenter of its own, on a clock of its own, unless
// told to follow another.
class FakeCapsule final {
public:
    // What the capsule shows after its latest look; the transient looks stay until replaced.
    enum class Look { none, hint, recording, transcribing, completed, failed, pendingResults };
    Look look = Look::none;
    struct PendingResults {
        int count = 0;
        std::function<void()> open;
    };
    std::vector<PendingResults> pendingResults;
    std::vector<CapsuleHint> hints;
    std::vector<int> queueCounts;
    std::vector<double> transcribing;
    std::vector<CapsuleWait> waits;
    std::function<void()> cancel;
    int hides = 0;
    int recordings = 0;
    // The microphone indicator as the recording look shows it: none, or its value.
    std::optional<RecordingMicrophoneIndicatorState> microphoneIndicator;
    bool reservesMicrophoneIndicator = false;
    // Live-finishing presentations shown, and those that completed and went.
    std::vector<int> liveFinishing;
    std::vector<int> endedPresentations;
    int streamingSwitches = 0;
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
    // Every look applied, in order.
    std::vector<CapsuleLook> looks;
    // The waveform's data, which goes from the capture to the capsule beside the looks: the
    // levels the test hands over, and the samples of the sink below.
    std::vector<float> levels;
    std::shared_ptr<std::atomic<std::size_t>> waveformSampleCount = std::make_shared<std::atomic<std::size_t>>(0);
    std::function<void(std::span<const float>)> waveformSamples() const
    {
        return [count = waveformSampleCount](std::span<const float> block) { *count += block.size(); };
    }

    FakeCapsule() = default;
    FakeCapsule(const FakeCapsule &) = delete;
    FakeCapsule &operator=(const FakeCapsule &) = delete;

    // Follows `presenter` from now on instead of a presenter of its own.
    void follow(CapsulePresenter &presenter)
    {
        m_presenter = &presenter;
        looks.clear();
        QObject::connect(&presenter, &CapsulePresenter::lookChanged, &m_context,
                         [this](const CapsuleLook &shown) { apply(shown); });
    }
    CapsulePresenter &presenter()
    {
        if (!m_presenter) {
            m_ownPresenter = std::make_unique<CapsulePresenter>(
                CapsulePresenter::Dependencies{.clock = m_ownClock, .uptimeSeconds = [] { return 100.0; }});
            follow(*m_ownPresenter);
        }
        return *m_presenter;
    }
    operator CapsulePresenter &() { return presenter(); }

    // Forgets what was shown so far; the capsule keeps following its presenter.
    void clear()
    {
        look = Look::none;
        pendingResults.clear();
        hints.clear();
        queueCounts.clear();
        transcribing.clear();
        waits.clear();
        cancel = nullptr;
        hides = 0;
        recordings = 0;
        microphoneIndicator.reset();
        reservesMicrophoneIndicator = false;
        liveFinishing.clear();
        endedPresentations.clear();
        streamingSwitches = 0;
        progress = {};
        streamingBegins = 0;
        progressSteps = 0;
        progressFinishes = 0;
        completed.clear();
        failed.clear();
        levels.clear();
        // The look on screen stays the base of the next change.
        if (looks.size() > 1)
            looks.erase(looks.begin(), looks.end() - 1);
    }

    // The capsule ended its hint, completed or failed look by itself.
    void endTransientLook() { presenter().endTransientLook(); }

    void apply(const CapsuleLook &shown)
    {
        const CapsuleLook before = looks.empty() ? CapsuleLook{} : looks.back();
        looks.push_back(shown);
        const bool isNew = shown.presentation != before.presentation || shown.kind != before.kind;
        if (isNew)
            present(shown, before);
        if (shown.kind == CapsuleLook::Kind::recording) {
            reservesMicrophoneIndicator = shown.showsMicrophoneIndicator;
            microphoneIndicator = shown.showsMicrophoneIndicator ? shown.microphoneIndicator : std::nullopt;
            if (isNew || shown.queueCount != before.queueCount)
                queueCounts.push_back(shown.queueCount);
            return;
        }
        if (!shown.isTranscribing())
            return;
        const CapsuleLook from = isNew ? CapsuleLook{.kind = shown.kind, .presentation = shown.presentation} : before;
        if (shown.sessionID != from.sessionID || shown.waitStage != from.waitStage
            || shown.waitMessageKey != from.waitMessageKey)
            waits.push_back({shown.sessionID, shown.waitStage, shown.waitMessageKey});
        if (shown.progress != from.progress) {
            switch (shown.progress) {
            case CapsuleLook::ProgressPhase::waiting:
                break;
            case CapsuleLook::ProgressPhase::streaming:
                ++streamingBegins;
                progress.beginStreaming();
                break;
            case CapsuleLook::ProgressPhase::streamingInPlace:
                ++streamingSwitches;
                if (progress.stage != TranscriptionProgressStage::finished)
                    progress.stage = TranscriptionProgressStage::streaming;
                break;
            case CapsuleLook::ProgressPhase::finished:
                ++progressFinishes;
                progress.finish();
                break;
            }
        }
        for (int piece = from.streamedPieces; piece < shown.streamedPieces; ++piece) {
            ++progressSteps;
            progress.advance();
        }
    }

private:
    void present(const CapsuleLook &shown, const CapsuleLook &before)
    {
        CapsulePresenter *presenter = m_presenter;
        switch (shown.kind) {
        case CapsuleLook::Kind::hidden:
            ++hides;
            if (before.kind == CapsuleLook::Kind::liveFinishing)
                endedPresentations.push_back(before.presentation);
            look = Look::none;
            return;
        case CapsuleLook::Kind::hint:
            hints.push_back({shown.message.value_or(QString()), shown.hintSeconds.value_or(0),
                             !shown.hintSeconds.has_value()});
            look = Look::hint;
            return;
        case CapsuleLook::Kind::recording:
            ++recordings;
            look = Look::recording;
            return;
        case CapsuleLook::Kind::transcribing:
        case CapsuleLook::Kind::liveFinishing:
            look = Look::transcribing;
            progress = {};
            if (shown.kind == CapsuleLook::Kind::liveFinishing)
                liveFinishing.push_back(shown.presentation);
            else
                transcribing.push_back(shown.durationSeconds);
            cancel = [presenter] { presenter->cancel(); };
            microphoneIndicator.reset();
            return;
        case CapsuleLook::Kind::completed:
            completed.push_back({shown.message, shown.opensResult ? std::function<void()>([presenter] {
                presenter->openCompleted();
            })
                                                                  : std::function<void()>()});
            look = Look::completed;
            return;
        case CapsuleLook::Kind::failed:
            failed.push_back({shown.message, [presenter] { presenter->retry(); }});
            look = Look::failed;
            return;
        case CapsuleLook::Kind::pendingResults:
            pendingResults.push_back({shown.pendingCount, [presenter] { presenter->openPending(); }});
            look = Look::pendingResults;
            return;
        }
    }

    QObject m_context;
    ManualClock m_ownClock;
    std::unique_ptr<CapsulePresenter> m_ownPresenter;
    CapsulePresenter *m_presenter = nullptr;
};

// Processing the test finishes by hand.
class FakeProcessor final : public QueuedSessionProcessor {
public:
    std::vector<QueuedRecordingSession> sessions;
    std::vector<std::shared_ptr<DictationRun>> runs; // of `sessions`, in order
    std::function<void()> finished;
    int cancels = 0;
    // Called with each session as its processing begins.
    std::function<void(const QueuedRecordingSession &)> onProcess;

    void process(std::shared_ptr<DictationRun> run, std::function<void()> done) override
    {
        if (onProcess)
            onProcess(run->session());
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
    void release(const std::optional<QUuid> &id, const std::optional<QUuid> &) override
    {
        if (id)
            calls.append("release" + index(*id));
    }
    void cancel(const std::optional<QUuid> &id, const std::optional<QUuid> &) override
    {
        if (id)
            calls.append("cancel" + index(*id));
    }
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

// Live typing's recovery preview as the result panel shows it: it follows a result presenter's
// looks and keeps the previews shown, the texts they changed to and how often one went at once;
// `close` is the user's close of the preview shown.
class FakeRecoveryPreview final {
public:
    QStringList shown;
    QStringList texts;
    int hides = 0;
    std::function<void()> close;

    void follow(ResultPresenter &presenter)
    {
        QObject::connect(&presenter, &ResultPresenter::lookChanged, &m_context, [this, &presenter](const ResultPanelLook &look) {
            const ResultPanelLook before = std::exchange(m_last, look);
            const bool wasPreview = before.kind == ResultPanelLook::Kind::recoveryPreview;
            if (look.kind == ResultPanelLook::Kind::recoveryPreview) {
                if (look.presentation != before.presentation || !wasPreview) {
                    shown.append(look.text);
                    close = [&presenter] { presenter.close(); };
                } else if (look.text != before.text) {
                    texts.append(look.text);
                }
                return;
            }
            if (wasPreview && look.kind == ResultPanelLook::Kind::hidden && look.hidesAtOnce)
                ++hides;
        });
    }

private:
    QObject m_context;
    ResultPanelLook m_last;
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
    bool idleForResults = true;
    bool transcribingDue = false;

    bool isCaptureInProgress() const override { return capturing; }
    bool isShowingCaptureInterruptionHint() const override { return showingInterruptionHint; }
    bool hasPendingTakes() const override { return pendingTakes; }
    bool isIdleForResults() const override { return idleForResults; }
    bool isTranscribingDue() const override { return transcribingDue; }
    const DictationSettings &settings() const override { return scratch.settings; }
};

// A take of `seconds` with an id of its own, as the queue hands it over.
inline QueuedRecordingSession queuedTake(double seconds = 1.0)
{
    QueuedRecordingSession session;
    session.id = QUuid::createUuid();
    session.duration = seconds;
    return session;
}

// One take's processing reporting itself as the queue's runs do, over a status the test sets;
// the presenters listen to `run` as they do to the queue's.
struct ScriptedRun {
    explicit ScriptedRun(QueuedRecordingSession session = queuedTake())
        : run(std::move(session), status)
    {
    }

    FakeDictationStatus status;
    DictationRun run;
};

} // namespace talvenor::testing
