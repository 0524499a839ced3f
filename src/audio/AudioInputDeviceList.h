#pragma once

#include "audio/AudioInputDevice.h"

#include <optional>

namespace talvenor {

class AudioDeviceCatalog;

struct AudioInputDeviceUsability {
    bool isPresent = false;
    bool isAlive = false;
    bool hasInputChannels = false;

    bool isUsable() const { return isPresent && isAlive && hasInputChannels; }
};

// The microphone list and the usability queries, read from the catalog at the moment of the
// call. Keeps no state; any thread may call it at any time.
class AudioInputDeviceList {
public:
    explicit AudioInputDeviceList(const AudioDeviceCatalog &catalog)
        : m_catalog(catalog)
    {
    }

    // The pseudo-device, then every usable device with a non-empty UID, in the catalog's order.
    QList<AudioInputDevice> currentInputDevices() const;
    QList<quint32> deviceNumbers() const;
    AudioInputDeviceUsability inputDeviceUsability(quint32 deviceNumber,
                                                   const std::optional<QList<quint32>> &numbers = std::nullopt) const;
    bool isUsable(quint32 deviceNumber) const { return inputDeviceUsability(deviceNumber).isUsable(); }
    bool hasInputChannels(quint32 deviceNumber) const;
    std::optional<quint32> defaultInputDevice() const;
    // The number of the first usable device whose UID is exactly `uid`.
    std::optional<quint32> deviceNumber(const QString &uid) const;

    // "0" for 0; the four characters when they survive trimming; else the code in decimal.
    static QString describeTransportType(quint32 code);

    const AudioDeviceCatalog &catalog() const { return m_catalog; }

private:
    const AudioDeviceCatalog &m_catalog;
};

} // namespace talvenor
