/*
 * Replaces the pseudo-device's stored name with the localized one for display, recognising it by
 * id when the device is at hand, otherwise by its stored name.
 */
#include "audio/AudioInputDevice.h"

#include "core/LanguageManager.h"

namespace talvenor {

namespace {
QString systemDefaultShownName()
{
    return localizedString("settings.audio_input_device_default");
}
} // namespace

QString AudioInputDevice::shownName() const
{
    return id == kSystemDefaultDeviceId ? systemDefaultShownName() : name;
}

QString shownInputDeviceName(const QString &storedName)
{
    return storedName == kSystemDefaultDeviceName ? systemDefaultShownName() : storedName;
}

} // namespace talvenor
