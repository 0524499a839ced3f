#pragma once

#include "platform/AudioCaptureEngine.h"

#include <memory>
#include <optional>


namespace talvenor {

class PulseConnection;

// A record stream on the shared sound-server connection. Binding connects the stream, corked,
// to one source with that source's own rate and channels as 32-bit float; start uncorks it,
// stop corks it again. The stream is not allowed to move: when its source goes away it fails,
// and that (like a move or a lost connection) is reported as a configuration change.
//
// Lock contract: the stream's state is guarded by the main-loop lock. The tap and the change
// handler run on the connection's event thread with that lock held. Operations called on the
// event thread itself (the last owner let go inside a tap) skip the lock and every wait. The
// state is shared with the read loop, which keeps it alive across each tap call: a tap may drop
// the last owner of this engine.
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
    struct Stream;

    void cork(bool corked, bool waits);

    std::shared_ptr<PulseConnection> m_connection;
    std::shared_ptr<Stream> m_stream;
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
