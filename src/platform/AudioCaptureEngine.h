#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace talvenor {

// The layout of the buffers an engine delivers. `commonFormat` uses the capture path's codes
// (1 is 32-bit float).
struct AudioCaptureStreamFormat {
    double sampleRate = 0;
    quint32 channelCount = 0;
    quint32 commonFormat = 1;
    bool isInterleaved = false;

    friend bool operator==(const AudioCaptureStreamFormat &, const AudioCaptureStreamFormat &) = default;
};

// A binding, format or start failure of the sound server, with its status code.
class AudioCaptureEngineError : public std::runtime_error {
public:
    AudioCaptureEngineError(int status, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// One microphone input: bound to one device, tapped, prepared (ready to start at once) and
// started or stopped. A stopped engine keeps its binding and tap, which is what makes a parked
// engine start fast.
//
// Thread contract: every operation may be called from any thread except the tap's own, and
// blocks until the sound server answered. The tap runs on the engine's audio thread, one
// buffer after another, with the channels deinterleaved (one array per channel in the order
// received); once removeTap() returned it runs no more. The configuration-change handler runs
// on the audio thread or the server's event thread.
//
// The rule for every tap and handler: the audio thread may be the sound server's event thread,
// running with the connection's lock held. A tap copies or hands its data off and returns; it
// never calls an engine operation, never waits for another thread (the main thread included),
// and never takes a lock that is held around an engine operation, since each of those waits
// for the sound server, which cannot answer until the tap returns.
class AudioCaptureEngine {
public:
    using Channels = std::vector<std::span<const float>>;
    using Tap = std::function<void(const AudioCaptureStreamFormat &format, const Channels &channels)>;

    virtual ~AudioCaptureEngine() = default;

    // Binds the input to the device with this server number. Throws AudioCaptureEngineError.
    virtual void bindInputDevice(quint32 deviceNumber) = 0;
    // The device the input is bound to now, none before the first binding. Throws
    // AudioCaptureEngineError when it cannot be read.
    virtual std::optional<quint32> boundInputDevice() const = 0;
    // The format the bound input delivers now; a zero rate when it cannot be read.
    virtual AudioCaptureStreamFormat inputFormat() const = 0;
    virtual void installTap(quint32 bufferFrames, const AudioCaptureStreamFormat &format, Tap tap) = 0;
    virtual void removeTap() = 0;
    // Readies the input so that start() only has to let data flow. Throws AudioCaptureEngineError.
    virtual void prepare() = 0;
    // Throws AudioCaptureEngineError.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The binding or format changed, or the input was lost.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

class AudioCaptureEngineFactory {
public:
    virtual ~AudioCaptureEngineFactory() = default;
    virtual std::unique_ptr<AudioCaptureEngine> createEngine() = 0;
};

// The sound server's engines (a record stream each, on the shared connection); null with the
// reason when no server can be reached.
std::unique_ptr<AudioCaptureEngineFactory> createPulseAudioCaptureEngineFactory(QString *errorMessage = nullptr);

} // namespace talvenor
