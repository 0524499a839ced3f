/*
 * Shared state between the missing-microphone dialog's widgets and the code that opens it. The
 * widgets write the user's choice through the setters and refresh on the change signals, while the
 * opening code can update the device list or the success message during the showing. Title and
 * subtitle have no setter and stay as constructed.
 */
#pragma once

#include "audio/AudioInputDevice.h"

#include <QObject>

#include <functional>
#include <optional>

namespace talvenor {

// What one showing of the missing-microphone dialog displays. Main thread only.
class MissingPreferredDeviceDialogModel : public QObject {
    Q_OBJECT
public:
    using ConfirmAction = std::function<void(const QString &selectedDeviceId, bool suppress)>;

    MissingPreferredDeviceDialogModel(QString title, QString subtitle, QList<AudioInputDevice> availableDevices,
                                      QString selectedDeviceId, bool suppressPreferredDeviceOfflineReminder,
                                      ConfirmAction onConfirm, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QList<AudioInputDevice> availableDevices() const { return m_availableDevices; }
    QString selectedDeviceId() const { return m_selectedDeviceId; }
    bool suppressPreferredDeviceOfflineReminder() const { return m_suppress; }
    std::optional<QString> successMessage() const { return m_successMessage; }

    // Leaves the selected id alone, even if that device is no longer listed; the picker then shows
    // no selection.
    void setAvailableDevices(const QList<AudioInputDevice> &devices);
    void setSelectedDeviceId(const QString &deviceId);
    void setSuppressPreferredDeviceOfflineReminder(bool suppress);
    // A value replaces the picker with the success row and disables OK; nullopt brings both back.
    void setSuccessMessage(const std::optional<QString> &message);

    // The OK button: hands the current choice to the confirm action, when there is one.
    void confirm();

Q_SIGNALS:
    void availableDevicesChanged();
    void selectedDeviceIdChanged();
    void suppressPreferredDeviceOfflineReminderChanged();
    void successMessageChanged();

private:
    QString m_title;
    QString m_subtitle;
    QList<AudioInputDevice> m_availableDevices;
    QString m_selectedDeviceId;
    bool m_suppress = false;
    std::optional<QString> m_successMessage;
    ConfirmAction m_onConfirm;
};

} // namespace talvenor
