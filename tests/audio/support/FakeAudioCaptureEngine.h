#pragma once

#include "platform/AudioCaptureEngine.h"

#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talvenor::testing {

class FakeAudioCaptureEngineFactory;

// An engine without a sound server. Binding, formats and start failures are set by the test
// through its factory; buffers are handed to the tap by `deliver`, on the calling thread.
class FakeAudioCaptureEngine final : public AudioCaptureEngine {
public:
    FakeAudioCaptureEngine(FakeAudioCaptureEngineFactory &factory, int serial);
    ~FakeAudioCaptureEngine() override;

    void bindInputDevice(quint32 deviceNumber) override;
    std::optional<quint32> boundInputDevice() const override;
    AudioCaptureStreamFormat inputFormat() const override;
    void installTap(quint32 bufferFrames, const AudioCaptureStreamFormat &format, Tap tap) override;
    void removeTap() override;
    void prepare() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // One buffer, one vector per channel, in the tap's format.
    void deliver(const std::vector<std::vector<float>> &channels);
    void changeConfiguration();
    void setInputFormat(const AudioCaptureStreamFormat &format);
    // From now on prepare() fails, as for a microphone that was unplugged.
    void failPrepare() { m_failsToPrepare = true; }
    int serial() const { return m_serial; }
    bool hasTap() const;
    int startCount() const { return m_startCount; }

private:
    FakeAudioCaptureEngineFactory &m_factory;
    const int m_serial;
    mutable std::recursive_mutex m_mutex;
    std::optional<quint32> m_boundDevice;
    std::optional<AudioCaptureStreamFormat> m_inputFormat;
    AudioCaptureStreamFormat m_tapFormat;
    Tap m_tap;
    std::function<void()> m_changeHandler;
    bool m_isRunning = false;
    std::atomic<int> m_startCount{0};
    std::atomic<bool> m_failsToPrepare{false};
};

class FakeAudioCaptureEngineFactory final : public AudioCaptureEngineFactory {
public:
    std::unique_ptr<AudioCaptureEngine> createEngine() override;

    // What new engines report as their input format.
    AudioCaptureStreamFormat inputFormat{48000.0, 2, 1, false};
    // Per device: what the engine's start does (feeds buffers, fails); runs on the start's thread.
    std::function<void(FakeAudioCaptureEngine &engine, quint32 boundDevice)> onStart;
    // Throws from bindInputDevice when set.
    std::function<void(quint32 deviceNumber)> onBind;

    int createdCount() const { return m_created.load(); }
    int liveCount() const;
    int runningCount() const;
    // The engine with this serial (1 is the first created), or null when it is gone.
    FakeAudioCaptureEngine *engine(int serial) const;

private:
    friend class FakeAudioCaptureEngine;
    std::atomic<int> m_created{0};
    mutable std::mutex m_mutex;
    QList<FakeAudioCaptureEngine *> m_live; // guarded by m_mutex
};

// Buffers for tests: a 1024-frame buffer of zeros or of a sine per channel.
std::vector<std::vector<float>> silentBuffer(int channels, int frames = 1024);
std::vector<std::vector<float>> toneBuffer(int channels, int frames = 1024, float amplitude = 0.25f,
                                           int silentChannel = -1);

} // namespace talvenor::testing
