#include "onboarding/setup/ClipHotkeyDemoAudio.h"

#include "history/HistoryAudioFile.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

ClipHotkeyDemoAudio::ClipHotkeyDemoAudio(QString clipPath, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clipPath(std::move(clipPath))
    , m_clock(clock)
    , m_timer(clock.createTimer())
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &ClipHotkeyDemoAudio::publishFrame);
}

ClipHotkeyDemoAudio::~ClipHotkeyDemoAudio() = default;

bool ClipHotkeyDemoAudio::startPreview()
{
    stopPreview();
    if (m_samples.empty()) {
        auto samples = HistoryAudioFile::readSamples(m_clipPath);
        if (!samples || samples->empty())
            return false;
        m_samples = std::move(*samples);
    }
    m_startedAt = m_clock.monotonicNow();
    m_timer->start(kFrameInterval, ClockTimer::Mode::Repeating);
    publishFrame();
    return true;
}

void ClipHotkeyDemoAudio::stopPreview()
{
    m_timer->stop();
    m_levels.setFrame(WaveformSpectrumFrame::silent());
}

void ClipHotkeyDemoAudio::publishFrame()
{
    const WaveformSpectrumConfig config = WaveformSpectrumConfig::standard();
    const auto elapsed = std::chrono::duration<double>(m_clock.monotonicNow() - m_startedAt).count();
    const std::size_t window = std::size_t(config.fftSize);
    const std::size_t size = m_samples.size();
    const std::size_t end = std::size_t(elapsed * kClipSampleRate) % size;
    std::vector<float> recent(std::min(window, size));
    for (std::size_t index = 0; index < recent.size(); ++index)
        recent[index] = m_samples[(end + size - recent.size() + index) % size];
    double energy = 0;
    for (float sample : recent)
        energy += double(sample) * sample;
    const float level = recent.empty() ? 0.0f : float(std::sqrt(energy / double(recent.size())));
    m_levels.setFrame({level, m_analyzer.dbSixBands(recent, config)});
}

} // namespace talvenor
