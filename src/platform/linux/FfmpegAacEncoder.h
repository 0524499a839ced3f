#pragma once

#include "platform/AacEncoder.h"

namespace talvenor {

// FFmpeg's native AAC encoder into the "ipod" (M4A) muxer. Every call builds and frees its own
// codec and format contexts, so calls share nothing.
class FfmpegAacEncoder final : public AacEncoder {
public:
    std::optional<AacEncoderError> writeM4aFile(const QString &filePath, std::span<const float> samples,
                                                const AacEncoderSettings &settings) const override;
};

} // namespace talvenor
