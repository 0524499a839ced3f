/*
 * Answers microphone queries by reading the device catalog on each call. A list of device numbers
 * is taken once and passed to inputDeviceUsability for each entry, so one pass judges presence
 * against the same list, while the descriptions are read afresh. The UID lookup applies the same
 * usability test as the microphone list, so a device that is dead or has no input is not found by
 * its UID either.
 */
#include "audio/AudioInputDeviceList.h"

#include "audio/AudioLogging.h"
#include "core/LogText.h"
#include "platform/AudioDeviceCatalog.h"


namespace talvenor {

QList<AudioInputDevice> AudioInputDeviceList::currentInputDevices() const
{
    QList<AudioInputDevice> devices{AudioInputDevice::systemDefault()};
    const QList<quint32> numbers = deviceNumbers();
    for (quint32 number : numbers) {
        const AudioInputDeviceUsability usability = inputDeviceUsability(number, numbers);
        if (!usability.isPresent || !usability.isAlive) {
            // Output-only devices are skipped silently; the log line is kept for a device that has
            // input channels but is absent or dead.
            if (usability.hasInputChannels) {
                audioLog::inputDeviceSystemLine(QStringLiteral("Excluded unusable input coreAudioId=%1 present=%2 alive=%3")
                                                    .arg(number)
                                                    .arg(logText::boolText(usability.isPresent),
                                                         logText::boolText(usability.isAlive)));
            }
            continue;
        }
        if (!usability.hasInputChannels)
            continue;
        // This is a second read after the usability test, and the device may have gone in between,
        // so the description is checked again.
        const auto description = m_catalog.device(number);
        if (!description || description->uid.isEmpty())
            continue;
        // A nameless device is listed under its UID, so the entry still has a name to show.
        devices.append({description->uid, description->name.isEmpty() ? description->uid : description->name,
                        description->modelId, description->manufacturer,
                        describeTransportType(description->transportType)});
    }
    return devices;
}

QList<quint32> AudioInputDeviceList::deviceNumbers() const
{
    return m_catalog.deviceNumbers();
}

AudioInputDeviceUsability AudioInputDeviceList::inputDeviceUsability(quint32 deviceNumber,
                                                                     const std::optional<QList<quint32>> &numbers) const
{
    AudioInputDeviceUsability usability;
    // Without a list from the caller the catalog is asked for the current one.
    usability.isPresent = (numbers ? *numbers : deviceNumbers()).contains(deviceNumber);
    const auto description = m_catalog.device(deviceNumber);
    // A missing description makes both flags false, whatever the presence flag says.
    usability.isAlive = description && description->isAlive;
    usability.hasInputChannels = description && description->inputChannelCount > 0;
    return usability;
}

bool AudioInputDeviceList::hasInputChannels(quint32 deviceNumber) const
{
    const auto description = m_catalog.device(deviceNumber);
    return description && description->inputChannelCount > 0;
}

std::optional<quint32> AudioInputDeviceList::defaultInputDevice() const
{
    return m_catalog.defaultInputDevice();
}

std::optional<quint32> AudioInputDeviceList::deviceNumber(const QString &uid) const
{
    const QList<quint32> numbers = deviceNumbers();
    // If two usable devices share a UID, the first in catalog order wins.
    for (quint32 number : numbers) {
        if (!inputDeviceUsability(number, numbers).isUsable())
            continue;
        const auto description = m_catalog.device(number);
        if (description && description->uid == uid)
            return number;
    }
    return std::nullopt;
}

QString AudioInputDeviceList::describeTransportType(quint32 code)
{
    if (code == 0)
        return QStringLiteral("0");
    // The code is split from the highest byte down, so 0x626C746E reads as "bltn".
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    // Qt has no Mac OS Roman codec; its printable ASCII range, which every transport code uses,
    // is the same as Latin-1, and any other byte makes the code print in decimal.
    bool isAscii = true;
    for (char byte : bytes)
        isAscii = isAscii && quint8(byte) < 0x80;
    if (isAscii) {
        const QString text = QString::fromLatin1(bytes, 4);
        QString trimmed = text;
        while (!trimmed.isEmpty() && (trimmed.front().isSpace() || trimmed.front().category() == QChar::Other_Control))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back().isSpace() || trimmed.back().category() == QChar::Other_Control))
            trimmed.chop(1);
        // Text shortened by trimming is dropped in favour of the number: 0x75736220 is "usb" plus
        // a space, trims to three characters and prints as 1970496032.
        if (trimmed.size() == 4)
            return trimmed;
    }
    return QString::number(code);
}

} // namespace talvenor
