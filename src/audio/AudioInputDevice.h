#pragma once

#include "audio/AudioInputRouteRecords.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

namespace talvenor {

// One entry of the microphone list; "system_default" is the pseudo-device for the system's
// default input.
struct AudioInputDevice {
    QString id;
    QString name;
    QString modelID;
    QString manufacturer;
    QString transportTypeDescription;

    static AudioInputDevice systemDefault()
    {
        return {kSystemDefaultDeviceId, kSystemDefaultDeviceName, {}, {}, kSystemDefaultDeviceId};
    }

    // The name a screen shows for the device: the pseudo-device's in the interface language,
    // any other device's own. `name` is what is stored and logged.
    QString shownName() const;

    friend bool operator==(const AudioInputDevice &, const AudioInputDevice &) = default;
};

// A device's name as screens show it where the name comes without its device (a route's, the
// stored preferred one): the pseudo-device's stored name in the interface language, any other
// name as it is.
QString shownInputDeviceName(const QString &storedName);

inline size_t qHash(const AudioInputDevice &device, size_t seed = 0)
{
    return qHashMulti(seed, device.id, device.name, device.modelID, device.manufacturer, device.transportTypeDescription);
}

} // namespace talvenor

Q_DECLARE_METATYPE(talvenor::AudioInputDevice)
