#pragma once

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecordingStartupError.h"
#include "onboarding/practice/PracticeCaptureSource.h"

#include <QStringList>

#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace talvenor::testing {

// A preferred microphone the test drives: its start finishes or fails when the test says so, and
// its blocks and levels come from a capture thread of their own, as the engine's do.
class PracticeCaptureDouble final : public PracticeCaptureSource {
public:
    std::shared_ptr<AudioCaptureStartup> startup;
    Callbacks callbacks;
    bool failStart = false;
    QStringList calls;
    double uptime = 100;

    void startCapture(bool whisperMode, std::shared_ptr<AudioCaptureStartup> newStartup,
                      std::shared_ptr<AudioRecordingStartupMetrics>, Callbacks newCallbacks) override
    {
        calls.append(whisperMode ? QStringLiteral("start whisper") : QStringLiteral("start"));
        startup = std::move(newStartup);
        callbacks = std::move(newCallbacks);
        m_release = std::make_shared<std::latch>(1);
        auto gate = m_release;
        const bool fails = failStart;
        startup->begin(
            [gate, fails](std::stop_token token) {
                while (!gate->try_wait()) {
                    if (token.stop_requested())
                        throw AudioCaptureCancelled();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (fails)
                    throw std::runtime_error("no signal from the microphone");
            },
            [] {});
    }
    void stopCapture() override { calls.append(QStringLiteral("stop")); }
    void cancelCapture() override { calls.append(QStringLiteral("cancel")); }
    double uptimeSeconds() const override { return uptime; }

    void finishStart() { m_release->count_down(); }

    // `sampleCount` samples of `level` in 160-sample blocks (the last one shorter), each with its
    // level report, from a capture thread.
    void capture(std::size_t sampleCount, float level = 0.05f)
    {
        auto target = startup;
        auto levels = callbacks.onLevel;
        std::thread thread([target, levels, sampleCount, level] {
            for (std::size_t sent = 0; sent < sampleCount; sent += 160) {
                target->samples().append(std::vector<float>(std::min<std::size_t>(160, sampleCount - sent), level));
                levels(level);
            }
        });
        thread.join();
    }

private:
    std::shared_ptr<std::latch> m_release;
};

} // namespace talvenor::testing
