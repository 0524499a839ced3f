/*
 * Wraps one libswresample context that turns mono float samples at one fixed rate into another.
 * create() hands out a converter only after swr_init has accepted the rates, so convert() needs no
 * check of its own for a usable context. The object owns the context and frees it when destroyed.
 */
#include "audio/SampleRateConverter.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace talvenor {

std::unique_ptr<SampleRateConverter> SampleRateConverter::create(double inputSampleRate, double outputSampleRate)
{
    // libswresample takes whole rates; a fractional device rate is rounded.
    const auto inputRate = std::lround(inputSampleRate);
    const auto outputRate = std::lround(outputSampleRate);
    if (inputRate <= 0 || outputRate <= 0 || inputRate > std::numeric_limits<int>::max())
        return nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *context = nullptr;
    if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, int(outputRate), &mono, AV_SAMPLE_FMT_FLT,
                            int(inputRate), 0, nullptr)
            < 0
        || !context)
        return nullptr;
    if (swr_init(context) < 0) {
        // No converter exists yet whose destructor would free the allocated context.
        swr_free(&context);
        return nullptr;
    }
    return std::unique_ptr<SampleRateConverter>(new SampleRateConverter(context));
}

SampleRateConverter::~SampleRateConverter()
{
    swr_free(&m_context);
}

int SampleRateConverter::convert(std::span<const float> input, std::span<float> output)
{
    // libswresample counts frames in int; a longer span would be cut to a wrong count, so it is
    // refused first.
    if (input.size() > std::size_t(std::numeric_limits<int>::max())
        || output.size() > std::size_t(std::numeric_limits<int>::max()))
        return -1;
    const auto *in = reinterpret_cast<const uint8_t *>(input.data());
    auto *out = reinterpret_cast<uint8_t *>(output.data());
    return swr_convert(m_context, &out, int(output.size()), &in, int(input.size()));
}

} // namespace talvenor
