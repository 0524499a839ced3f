#pragma once

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "session/DictationSettings.h"
#include "session/QueuedRecordingSession.h"
#include "session/QueuedSessionProcessor.h"
#include "session/RecordingCaptureSource.h"
#include "session/RecordingCapsule.h"
#include "session/TranscriptionProgressModel.h"

#include <QStringList>
#include <QTemporaryDir>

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
    std::function<void()> onInvalidated;
    std::shared_ptr<std::latch> release;
    bool failStart = false;
    bool lastWhisper = false;
    QStringList calls;

    void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> newStartup,
                      std::shared_ptr<AudioRecordingStartupMetrics>, std::function<void(float)> level,
                      std::function<void()> invalidated) override
    {
        calls.append("start");
        lastWhisper = whisperMode;
        startup = std::move(newStartup);
        onLevel = std::move(level);
        onInvalidated = std::move(invalidated);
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
    }
    void stopCapture() override { calls.append("stop"); }
    void cancelCapture() override { calls.append("cancel"); }
    // Follows `clock` when one is given, as the real source follows the system clock.
    const Clock *clock = nullptr;
    double uptimeSeconds() const override
    {
        return clock ? std::chrono::duration<double>(clock->monotonicNow().time_since_epoch()).count() : 100.0;
    }

    void finishStart() { release->count_down(); }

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
    std::vector<CapsuleHint> hints;
    std::vector<int> queueCounts;
    std::vector<float> levels;
    std::vector<double> transcribing;
    std::vector<CapsuleWait> waits;
    std::function<void()> cancel;
    int hides = 0;
    int recordings = 0;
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
    }
    void showRecording(bool) override { ++recordings; }
    void showTranscribing(double duration, std::function<void()> cancelAction) override
    {
        transcribing.push_back(duration);
        cancel = std::move(cancelAction);
    }
    void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey) override
    {
        waits.push_back({sessionID, stage, std::move(messageKey)});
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
    }
    void showFailed(std::optional<QString> message, std::function<void()> retry) override
    {
        failed.push_back({std::move(message), std::move(retry)});
    }
    void hide() override { ++hides; }
    void setQueueCount(int count) override { queueCounts.push_back(count); }
    void setWaveformLevel(float level) override { levels.push_back(level); }
};

// Processing the test finishes by hand.
class FakeProcessor final : public QueuedSessionProcessor {
public:
    std::vector<QueuedRecordingSession> sessions;
    std::function<void()> finished;
    int cancels = 0;

    void process(const QueuedRecordingSession &session, std::function<void()> done) override
    {
        sessions.push_back(session);
        finished = std::move(done);
    }
    void cancel() override
    {
        ++cancels;
        finished = nullptr;
    }
    void finish() { std::exchange(finished, nullptr)(); }
};

// Dictation settings over a standard and a shared store of their own, in a folder removed
// afterwards.
struct ScratchDictationSettings {
    QTemporaryDir folder;
    PreferenceStore standard{folder.filePath("standard.json")};
    PreferenceStore shared{folder.filePath("shared.json")};
    DictationSettings settings{standard, shared};
};

} // namespace talvenor::testing
