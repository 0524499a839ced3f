#pragma once

#include "platform/AudioDeviceCatalog.h"

#include <QMutex>

#include <memory>

namespace talvenor {

class PulseConnection;

// The sound server's sources that are not monitors of an output, kept as a snapshot that the
// event thread replaces after every source or server event.
//
// Thread contract: the snapshot is guarded by `m_snapshotMutex` and read by the queries from any
// thread; the refresh runs entirely on the connection's event thread through asynchronous
// introspection calls (never a blocking query there); change signals are queued to the
// catalog's thread after the new snapshot is in place. While the sound server is away the list
// is empty; it is read again when the connection is back.
class PulseAudioDeviceCatalog final : public AudioDeviceCatalog {
    Q_OBJECT
public:
    static std::unique_ptr<PulseAudioDeviceCatalog> create(QString *errorMessage, QObject *parent = nullptr);
    ~PulseAudioDeviceCatalog() override;

    QList<quint32> deviceNumbers() const override;
    std::optional<AudioSourceDescription> device(quint32 deviceNumber) const override;
    std::optional<quint32> defaultInputDevice() const override;
    bool canReportChanges() const override { return true; }

    // The transport code for a source's "device.bus", "device.api" and "device.form_factor".
    static quint32 transportTypeFor(const QString &bus, const QString &api, const QString &formFactor);

    struct Refresh;

private:
    explicit PulseAudioDeviceCatalog(std::shared_ptr<PulseConnection> connection, QObject *parent);
    void startRefresh();
    void publish(QList<AudioSourceDescription> devices, QString defaultSourceName);

    std::shared_ptr<PulseConnection> m_connection;
    std::unique_ptr<Refresh> m_refresh; // guarded by the main-loop lock
    int m_listenerId = 0;
    int m_connectionListenerId = 0;

    mutable QMutex m_snapshotMutex;
    QList<AudioSourceDescription> m_devices;
    QString m_defaultSourceName;
    bool m_hasSnapshot = false;
};

} // namespace talvenor
