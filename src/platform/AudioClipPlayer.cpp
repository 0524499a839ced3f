/*
 * Keeps the Qt Multimedia backend's header out of the interface that callers include.
 */
#include "platform/AudioClipPlayer.h"

#include "platform/linux/QtAudioClipPlayer.h"

namespace talvenor {

std::unique_ptr<AudioClipPlayerFactory> AudioClipPlayerFactory::createQtMultimedia()
{
    return std::make_unique<QtAudioClipPlayerFactory>();
}

} // namespace talvenor
