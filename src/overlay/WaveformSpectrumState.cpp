/*
 * Keeps a rolling buffer of samples, turns its newest window into a target level and spectrum, and
 * eases the displayed values towards that target. process() buffers and copies the window under
 * the lock, analyses the copy without it, then locks again to publish; nextFrame() advances the
 * display. The generation ties these together: clearLocked() raises it, and process() gives up
 * when its stamp no longer matches.
 */
#include "overlay/WaveformSpectrumState.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

constexpr float kVoiceSmoothingFactor = 0.42f;
constexpr float kDbSmoothingFactor = 0.25f;
// The rolling buffer holds this many windows.
constexpr std::size_t kRollingWindows = 3;

std::size_t bandSlots(const WaveformSpectrumConfig &config)
{
    // A negative count would become a huge size in the cast.
    return static_cast<std::size_t>(std::max(config.bandCount, 0));
}

} // namespace

WaveformSpectrumState::WaveformSpectrumState(WaveformSpectrumConfig config)
    : m_config(config)
    , m_targetSpectrum(bandSlots(config), 0.0f)
    , m_displayedSpectrum(bandSlots(config), 0.0f)
{
}

std::uint64_t WaveformSpectrumState::generation() const
{
    const std::lock_guard guard(m_lock);
    return m_generation;
}

WaveformSpectrumConfig WaveformSpectrumState::configuration() const
{
    const std::lock_guard guard(m_lock);
    return m_config;
}

void WaveformSpectrumState::process(std::span<const float> block, std::uint64_t stamp)
{
    WaveformSpectrumConfig config;
    {
        const std::lock_guard guard(m_lock);
        if (m_generation != stamp)
            return;
        config = m_config;
        const std::size_t oldSize = m_rollingSamples.size();
        m_rollingSamples.insert(m_rollingSamples.end(), block.begin(), block.end());
        // A single NaN left in the buffer would make the RMS of each window holding it NaN, and
        // the gate would then zero the whole window.
        for (auto it = m_rollingSamples.begin() + static_cast<std::ptrdiff_t>(oldSize); it != m_rollingSamples.end(); ++it) {
            if (!std::isfinite(*it))
                *it = 0;
        }
        const std::size_t fftSize = static_cast<std::size_t>(std::max(config.fftSize, 0));
        const std::size_t capacity = std::max(fftSize, kRollingWindows * fftSize);
        // With fftSize 1024 the capacity is 3072: 3000 buffered samples plus a block of 512 make
        // 3512, so the oldest 440 go.
        if (m_rollingSamples.size() > capacity)
            m_rollingSamples.erase(m_rollingSamples.begin(),
                                   m_rollingSamples.end() - static_cast<std::ptrdiff_t>(capacity));
        const std::size_t windowSize = std::min(fftSize, m_rollingSamples.size());
        m_window.assign(m_rollingSamples.end() - static_cast<std::ptrdiff_t>(windowSize), m_rollingSamples.end());
    }

    waveformSpectrum::conditionWindow(m_window, config);
    std::vector<float> spectrum = m_analyzer.analyze(m_window, config);
    // Taken after the gain, so this is the level of the amplified samples, and 0 for a gated
    // window.
    const float level = waveformSpectrum::rms(m_window);

    const std::lock_guard guard(m_lock);
    // A reset may have come while the lock was free; its cleared target must stay.
    if (m_generation != stamp)
        return;
    m_targetSpectrum = std::move(spectrum);
    m_targetLevel = level;
}

WaveformSpectrumFrame WaveformSpectrumState::nextFrame()
{
    const std::lock_guard guard(m_lock);
    // The analysis may return fewer bands than bandCount, and the loop below indexes both vectors,
    // so their sizes must match.
    if (m_displayedSpectrum.size() != m_targetSpectrum.size())
        m_displayedSpectrum.assign(m_targetSpectrum.size(), 0.0f);
    const float factor = m_config.recipe == WaveformSpectrumConfig::Recipe::dbSixBands ? kDbSmoothingFactor
                                                                                        : kVoiceSmoothingFactor;
    // From 0 towards a steady target of 1 at factor 0.25, successive calls give 0.25, 0.4375 and
    // about 0.578.
    for (std::size_t i = 0; i < m_displayedSpectrum.size(); ++i)
        m_displayedSpectrum[i] += (m_targetSpectrum[i] - m_displayedSpectrum[i]) * factor;
    m_displayedLevel += (m_targetLevel - m_displayedLevel) * factor;
    return {m_displayedLevel, m_displayedSpectrum};
}

void WaveformSpectrumState::reset()
{
    const std::lock_guard guard(m_lock);
    clearLocked();
}

void WaveformSpectrumState::updateConfiguration(const WaveformSpectrumConfig &config)
{
    const std::lock_guard guard(m_lock);
    if (config == m_config)
        return;
    m_config = config;
    clearLocked();
}

// The caller holds m_lock, which is not recursive and must not be locked again here.
void WaveformSpectrumState::clearLocked()
{
    ++m_generation;
    m_rollingSamples.clear();
    m_targetSpectrum.assign(bandSlots(m_config), 0.0f);
    m_displayedSpectrum.assign(bandSlots(m_config), 0.0f);
    m_targetLevel = 0;
    m_displayedLevel = 0;
}

WaveformSpectrumFrame WaveformSpectrumState::target() const
{
    const std::lock_guard guard(m_lock);
    return {m_targetLevel, m_targetSpectrum};
}

std::size_t WaveformSpectrumState::bufferedSampleCount() const
{
    const std::lock_guard guard(m_lock);
    return m_rollingSamples.size();
}

} // namespace talvenor
