/*
 * Imitates a capture engine that the test drives by hand: sound reaches the tap only when deliver
 * is called while the engine runs. The factory numbers its engines and lists the live ones, so a
 * test can find an engine that the recorder owns. Hooks, taps and change handlers are called with
 * the engine's mutex released, so they can call back into it.
 */
#include "support/FakeAudioCaptureEngine.h"

#include <cmath>

namespace talvenor::testing {

FakeAudioCaptureEngine::FakeAudioCaptureEngine(FakeAudioCaptureEngineFactory &factory, int serial)
    : m_factory(factory)
    , m_serial(serial)
{
    std::lock_guard lock(m_factory.m_mutex);
    m_factory.m_live.append(this);
}

FakeAudioCaptureEngine::~FakeAudioCaptureEngine()
{
    // Unlisting uses the factory, so the factory must outlive its engines.
    std::lock_guard lock(m_factory.m_mutex);
    m_factory.m_live.removeOne(this);
}

void FakeAudioCaptureEngine::bindInputDevice(quint32 deviceNumber)
{
    // The hook runs before the number is stored, so a hook that throws leaves the earlier binding
    // as it was.
    if (m_factory.onBind)
        m_factory.onBind(deviceNumber);
    std::lock_guard lock(m_mutex);
    m_boundDevice = deviceNumber;
}

std::optional<quint32> FakeAudioCaptureEngine::boundInputDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_boundDevice;
}

AudioCaptureStreamFormat FakeAudioCaptureEngine::inputFormat() const
{
    std::lock_guard lock(m_mutex);
    // Until the engine gets a format of its own, it follows the factory's current one.
    return m_inputFormat.value_or(m_factory.inputFormat);
}

void FakeAudioCaptureEngine::setInputFormat(const AudioCaptureStreamFormat &format)
{
    std::lock_guard lock(m_mutex);
    m_inputFormat = format;
}

void FakeAudioCaptureEngine::installTap(quint32, const AudioCaptureStreamFormat &format, Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_tapFormat = format;
    m_tap = std::move(tap);
}

void FakeAudioCaptureEngine::removeTap()
{
    std::lock_guard lock(m_mutex);
    m_tap = nullptr;
}

bool FakeAudioCaptureEngine::hasTap() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_tap);
}

void FakeAudioCaptureEngine::prepare()
{
    std::lock_guard lock(m_mutex);
    if (!m_boundDevice)
        throw AudioCaptureEngineError(-1, QStringLiteral("not bound"));
    if (m_failsToPrepare)
        throw AudioCaptureEngineError(-2, QStringLiteral("device gone"));
}

void FakeAudioCaptureEngine::start()
{
    quint32 bound = 0;
    {
        std::lock_guard lock(m_mutex);
        // Set before the hook runs, because deliver ignores a stopped engine. The block then frees
        // the mutex, which deliver takes itself.
        m_isRunning = true;
        bound = m_boundDevice.value_or(0);
    }
    ++m_startCount;
    if (m_factory.onStart) {
        try {
            m_factory.onStart(*this, bound);
        } catch (...) {
            // A throwing hook acts as a failed start: the engine is stopped again, but the start
            // still counts.
            std::lock_guard lock(m_mutex);
            m_isRunning = false;
            throw;
        }
    }
}

void FakeAudioCaptureEngine::stop()
{
    std::lock_guard lock(m_mutex);
    m_isRunning = false;
}

bool FakeAudioCaptureEngine::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_isRunning;
}

void FakeAudioCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_changeHandler = std::move(handler);
}

void FakeAudioCaptureEngine::deliver(const std::vector<std::vector<float>> &channels)
{
    Tap tap;
    AudioCaptureStreamFormat format;
    {
        std::lock_guard lock(m_mutex);
        if (!m_isRunning || !m_tap)
            return;
        // The copy keeps the tap callable even if removeTap runs meanwhile. The format is the one
        // given at installation, not the current input format.
        tap = m_tap;
        format = m_tapFormat;
    }
    // The spans point into the caller's buffers and hold no samples of their own, so a tap must
    // copy what it wants to keep.
    Channels spans;
    for (const auto &channel : channels)
        spans.emplace_back(channel.data(), channel.size());
    tap(format, spans);
}

void FakeAudioCaptureEngine::changeConfiguration()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_changeHandler;
    }
    if (handler)
        handler();
}

std::unique_ptr<AudioCaptureEngine> FakeAudioCaptureEngineFactory::createEngine()
{
    return std::make_unique<FakeAudioCaptureEngine>(*this, ++m_created);
}

int FakeAudioCaptureEngineFactory::liveCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_live.size());
}

int FakeAudioCaptureEngineFactory::runningCount() const
{
    std::lock_guard lock(m_mutex);
    // This takes each engine's mutex while holding the factory's, so engine code must not lock
    // them in the opposite order.
    return int(std::count_if(m_live.begin(), m_live.end(), [](auto *engine) { return engine->isRunning(); }));
}

// The pointer does not own the engine and is valid only as long as the engine lives; null means no
// live engine has that serial.
FakeAudioCaptureEngine *FakeAudioCaptureEngineFactory::engine(int serial) const
{
    std::lock_guard lock(m_mutex);
    for (auto *engine : m_live) {
        if (engine->serial() == serial)
            return engine;
    }
    return nullptr;
}

std::vector<std::vector<float>> silentBuffer(int channels, int frames)
{
    return std::vector<std::vector<float>>(std::size_t(channels), std::vector<float>(std::size_t(frames), 0.0f));
}

std::vector<std::vector<float>> toneBuffer(int channels, int frames, float amplitude, int silentChannel)
{
    // Starting from silence lets the skipped channel stay at zero. A silentChannel outside the
    // range skips none.
    std::vector<std::vector<float>> buffer = silentBuffer(channels, frames);
    for (int channel = 0; channel < channels; ++channel) {
        if (channel == silentChannel)
            continue;
        for (int frame = 0; frame < frames; ++frame)
            buffer[std::size_t(channel)][std::size_t(frame)] =
                amplitude * float(std::sin(2.0 * M_PI * 440.0 * frame / 48000.0));
    }
    return buffer;
}

} // namespace talvenor::testing
