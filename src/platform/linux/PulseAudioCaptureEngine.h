#pragma once

#include "platform/AudioCaptureEngine.h"

#include <memory>
#include <optional>
#include <vector>

struct pa_stream;

namespace talvenor {

class PulseConnection;

// A record stream on the shared sound-server connection. Binding connects the stream, corked,
// to one source with that source's own rate and channels as 32-bit float; start uncorks it,
// stop corks it again. The stream is not allowed to move: when its source goes away it fails,
// and that (like a move or a lost connection) is reported as a configuration change.
//
// Lock contract: every field below is guarded by the main-loop lock. The tap and the change
// handler run on the connection's event thread with that lock held. Operations called on the
// event thread itself (the last owner let go inside a tap) skip the lock and every wait.
class PulseAudioCaptureEngine final : public AudioCaptureEngine {
public:
    explicit PulseAudioCaptureEngine(std::shared_ptr<PulseConnection> connection);
    ~PulseAudioCaptureEngine() override;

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

private:
    friend struct PulseAudioCaptureEngineCallbacks;

    void disconnectStream(bool waits);
    void readAvailable();
    void reportConfigurationChange();
    void cork(bool corked, bool waits);

    std::shared_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    std::optional<quint32> m_boundDevice;
    quint32 m_bufferFrames = 1024;
    AudioCaptureStreamFormat m_streamFormat;
    Tap m_tap;
    std::function<void()> m_configurationChangeHandler;
    bool m_isRunning = false;
    bool m_hasFailed = false;
    std::vector<std::vector<float>> m_channelBuffers;
};

class PulseAudioCaptureEngineFactory final : public AudioCaptureEngineFactory {
public:
    explicit PulseAudioCaptureEngineFactory(std::shared_ptr<PulseConnection> connection)
        : m_connection(std::move(connection))
    {
    }
    std::unique_ptr<AudioCaptureEngine> createEngine() override;

private:
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace talvenor
