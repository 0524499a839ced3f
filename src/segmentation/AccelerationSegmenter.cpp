#include "segmentation/AccelerationSegmenter.h"

#include <algorithm>

namespace talvenor {

namespace {

constexpr std::int64_t kLongPauseSamples = 16000; // one second

} // namespace

AccelerationSegmenter::AccelerationSegmenter(AccelerationConfiguration configuration)
    : m_configuration(std::move(configuration))
{
}

std::optional<AccelerationSegmenter::Cut> AccelerationSegmenter::process(std::int64_t end, std::int64_t windowLength,
                                                                         bool longPauseOverride, const Report &report,
                                                                         float probability)
{
    using enum AccelerationTunable;
    const auto notify = [&report](const char *event) {
        if (report)
            report(QString::fromLatin1(event));
    };
    const std::int64_t windowStart = end - windowLength;
    // In the model's own precision: a probability of exactly 0.35f meets a threshold of 0.35.
    const auto speechThreshold = float(m_configuration.value(speechStart));
    const auto silenceThreshold = float(m_configuration.value(speechEnd));
    const bool evidence = probability >= silenceThreshold;
    m_hasSpeechEvidence = m_hasSpeechEvidence || evidence;

    if (probability >= speechThreshold) {
        if (!m_speechStart)
            m_speechStart = windowStart;
        if (end - *m_speechStart >= m_configuration.sampleCount(speechConfirmation))
            m_confirmedSpeech = true;
        m_silenceStart.reset();
        m_didReportConfirmedPause = false;
    } else if (!evidence) {
        m_speechStart.reset();
        if (m_confirmedSpeech && !m_silenceStart) {
            m_silenceStart = windowStart;
            m_didReportConfirmedPause = false;
            notify("pause_candidate");
        }
    } else {
        m_silenceStart.reset();
        m_didReportConfirmedPause = false;
        if (!m_confirmedSpeech)
            m_speechStart.reset();
    }

    const std::int64_t pauseSamples = m_configuration.sampleCount(silence);
    if (m_silenceStart && end - *m_silenceStart >= pauseSamples) {
        if (!m_didReportConfirmedPause) {
            m_didReportConfirmedPause = true;
            notify("pause_confirmed");
        }
        // Kept inside the pause: a cut point beyond it would lie after the analysed audio.
        const double position = std::clamp(m_configuration.value(cutPosition), 0.0, 1.0);
        const std::int64_t cut = *m_silenceStart + saturatingTruncate(double(pauseSamples) * position);
        const bool isShort = cut - m_start < m_configuration.sampleCount(minimumSegment);
        const bool isLongPause = longPauseOverride && end - *m_silenceStart >= kLongPauseSamples;
        if (!isShort || isLongPause)
            return cutAt(cut, evidence, end, isShort ? "long_pause" : "pause");
        // The pause stays pending: later silent windows weigh the same cut point again.
    }

    // A length of zero or less would cut empty segments, or cut before the segment's start.
    const std::int64_t maximumSamples = m_configuration.sampleCount(maximumSegment);
    if (m_configuration.forceSegmentation && maximumSamples > 0 && end - m_start >= maximumSamples)
        return cutAt(m_start + maximumSamples, evidence, end, "forced");
    return std::nullopt;
}

AccelerationSegmenter::Cut AccelerationSegmenter::cutAt(std::int64_t cut, bool evidence, std::int64_t end,
                                                       const char *reason)
{
    m_lastEmissionHadConfirmedSpeech = m_confirmedSpeech;
    m_lastEmissionHadSpeechEvidence = m_hasSpeechEvidence;
    const std::int64_t previousStart = m_start;
    m_start = cut;
    m_confirmedSpeech = false;
    m_speechStart.reset();
    m_silenceStart.reset();
    m_didReportConfirmedPause = false;
    // Only the part of the deciding window after the cut belongs to the next segment.
    m_hasSpeechEvidence = evidence && cut < end;
    return {previousStart, cut, QString::fromLatin1(reason)};
}

void AccelerationSegmenter::closeTail(std::int64_t end)
{
    m_lastEmissionHadConfirmedSpeech = m_confirmedSpeech;
    m_lastEmissionHadSpeechEvidence = m_hasSpeechEvidence;
    m_start = end;
    m_hasSpeechEvidence = false;
}

} // namespace talvenor
