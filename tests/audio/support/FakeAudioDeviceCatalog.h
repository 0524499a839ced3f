#pragma once

#include "platform/AudioDeviceCatalog.h"

#include <QMutex>

namespace talvenor::testing {

// A catalog the test edits by hand. Queries are safe from any thread; the change signals are
// emitted synchronously on the editing thread, which the tests keep on the main thread.
class FakeAudioDeviceCatalog final : public AudioDeviceCatalog {
    Q_OBJECT
public:
    using AudioDeviceCatalog::AudioDeviceCatalog;

    // Adds a live device with two input channels unless told otherwise; returns its number.
    quint32 addDevice(const QString &uid, const QString &name, const QString &manufacturer = {},
                      quint32 transport = 0, int channels = 2, bool isAlive = true);
    void addRaw(const AudioSourceDescription &device);
    void removeDevice(quint32 deviceNumber);
    void updateDevice(quint32 deviceNumber, const std::function<void(AudioSourceDescription &)> &change);
    void setDefaultInputDevice(std::optional<quint32> deviceNumber);
    void setCanReportChanges(bool canReport) { m_canReportChanges = canReport; }
    // Lists a number without describing it (a device that vanished between two reads).
    void addUndescribedNumber(quint32 deviceNumber);

    QList<quint32> deviceNumbers() const override;
    std::optional<AudioSourceDescription> device(quint32 deviceNumber) const override;
    std::optional<quint32> defaultInputDevice() const override;
    bool canReportChanges() const override { return m_canReportChanges; }

private:
    mutable QMutex m_mutex;
    QList<AudioSourceDescription> m_devices;
    QList<quint32> m_undescribed;
    std::optional<quint32> m_default;
    quint32 m_nextNumber = 40;
    bool m_canReportChanges = true;
};

} // namespace talvenor::testing
