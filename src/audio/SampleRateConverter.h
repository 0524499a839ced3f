#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct SwrContext;

namespace talvenor {

// A streaming mono float resampler (libswresample). Samples a call cannot emit yet stay in its
// filter and come out with the next call, so consecutive blocks join without a seam.
//
// Thread contract: one thread at a time.
class SampleRateConverter {
public:
    // Null when the resampler cannot be set up for these rates.
    static std::unique_ptr<SampleRateConverter> create(double inputSampleRate, double outputSampleRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter &) = delete;
    SampleRateConverter &operator=(const SampleRateConverter &) = delete;

    // Converts into `output` (its size is the capacity); returns the frames written, or a
    // negative value on failure.
    int convert(std::span<const float> input, std::span<float> output);

private:
    explicit SampleRateConverter(SwrContext *context)
        : m_context(context)
    {
    }

    SwrContext *m_context;
};

} // namespace talvenor
