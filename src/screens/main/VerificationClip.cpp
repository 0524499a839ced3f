#include "screens/main/VerificationClip.h"

#include "platform/linux/QtAudioClipPlayer.h"

namespace talvenor::verificationClip {

std::optional<Format> format(const QByteArray &wav)
{
    const std::optional<WavClip> clip = WavClip::parse(wav);
    if (!clip)
        return std::nullopt;
    const int rate = clip->format.sampleRate();
    const qsizetype frames = clip->samples.size() / clip->format.bytesPerFrame();
    return Format{rate, rate >= 1 ? double(frames) / rate : 0};
}

} // namespace talvenor::verificationClip
