#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace talvenor {

// One capture device as the sound server describes it. `deviceNumber` is the server's own
// number for the device (stable while the device stays listed); `uid` is the name that
// identifies it across restarts and re-plugs.
struct AudioSourceDescription {
    quint32 deviceNumber = 0;
    QString uid;
    QString name;
    QString manufacturer;
    QString modelId;
    // Four-character transport code ('usb ', 'blue', 'bltn', 'virt'), 0 when unknown.
    quint32 transportType = 0;
    bool isAlive = false;
    int inputChannelCount = 0;

    friend bool operator==(const AudioSourceDescription &, const AudioSourceDescription &) = default;
};

namespace transportType {
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
         | quint32(quint8(code[3]));
}
inline constexpr quint32 kUsb = fourCharCode("usb ");
inline constexpr quint32 kBluetooth = fourCharCode("blue");
inline constexpr quint32 kBuiltIn = fourCharCode("bltn");
inline constexpr quint32 kVirtual = fourCharCode("virt");
} // namespace transportType

// The machine's microphones and the system default input, with change reports.
//
// Thread contract: every query may be called from any thread at any time and never waits for
// the sound server; it answers from the latest state the backend has received. The two change
// signals are emitted on the catalog's own (main) thread, after the queries already answer
// with the new state.
class AudioDeviceCatalog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioDeviceCatalog() override = default;

    // The numbers of every device the catalog lists, in the server's order.
    virtual QList<quint32> deviceNumbers() const = 0;
    // The description of a listed device; nothing when the number is not listed.
    virtual std::optional<AudioSourceDescription> device(quint32 deviceNumber) const = 0;
    // The number of the system default input device; nothing when it cannot be read.
    virtual std::optional<quint32> defaultInputDevice() const = 0;
    // Whether change reports arrive; when false, `unavailableReason()` says why.
    virtual bool canReportChanges() const = 0;
    virtual QString unavailableReason() const { return {}; }

Q_SIGNALS:
    // A device was added or removed.
    void deviceListChanged();
    // The system default input device changed.
    void defaultInputDeviceChanged();
};

// Picks the catalog backend: the sound server's when it can be reached, otherwise a catalog
// without devices that carries the reason. TALVENOR_AUDIO_DEVICES=none forces the latter.
std::unique_ptr<AudioDeviceCatalog> createAudioDeviceCatalog(QObject *parent = nullptr);

} // namespace talvenor
