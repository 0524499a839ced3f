/*
 * Binds the encoder interface to its FFmpeg implementation on Linux.
 */
#include "platform/AacEncoder.h"

#include "platform/linux/FfmpegAacEncoder.h"

namespace talvenor {

std::unique_ptr<AacEncoder> AacEncoder::create()
{
    return std::make_unique<FfmpegAacEncoder>();
}

} // namespace talvenor
