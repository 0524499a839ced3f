#include "audio/AudioInputDevice.h"

#include "core/LanguageManager.h"

namespace talvenor {

QString AudioInputDevice::shownName() const
{
    return id == kSystemDefaultDeviceId ? localizedString("settings.audio_input_device_default") : name;
}

} // namespace talvenor
