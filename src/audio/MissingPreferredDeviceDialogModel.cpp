/*
 * Holds the dialog's values and announces each real change, so the view can follow without
 * polling. Every setter compares first, stores second and emits last, because the connected slots
 * read the new value back through the getters.
 */
#include "audio/MissingPreferredDeviceDialogModel.h"

namespace talvenor {

MissingPreferredDeviceDialogModel::MissingPreferredDeviceDialogModel(QString title, QString subtitle,
                                                                     QList<AudioInputDevice> availableDevices,
                                                                     QString selectedDeviceId, bool suppress,
                                                                     ConfirmAction onConfirm, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_availableDevices(std::move(availableDevices))
    , m_selectedDeviceId(std::move(selectedDeviceId))
    , m_suppress(suppress)
    , m_onConfirm(std::move(onConfirm))
{
}

void MissingPreferredDeviceDialogModel::setAvailableDevices(const QList<AudioInputDevice> &devices)
{
    if (devices == m_availableDevices)
        return;
    m_availableDevices = devices;
    Q_EMIT availableDevicesChanged();
}

void MissingPreferredDeviceDialogModel::setSelectedDeviceId(const QString &deviceId)
{
    if (deviceId == m_selectedDeviceId)
        return;
    m_selectedDeviceId = deviceId;
    Q_EMIT selectedDeviceIdChanged();
}

void MissingPreferredDeviceDialogModel::setSuppressPreferredDeviceOfflineReminder(bool suppress)
{
    // This comparison also ends the round trip with the check box: a change made here ticks the
    // box, whose toggled signal calls this setter again with the value already stored.
    if (suppress == m_suppress)
        return;
    m_suppress = suppress;
    Q_EMIT suppressPreferredDeviceOfflineReminderChanged();
}

void MissingPreferredDeviceDialogModel::setSuccessMessage(const std::optional<QString> &message)
{
    // No message and an empty message count as different, and the view shows its success row for
    // the latter.
    if (message == m_successMessage)
        return;
    m_successMessage = message;
    Q_EMIT successMessageChanged();
}

void MissingPreferredDeviceDialogModel::confirm()
{
    // Calling an empty std::function would throw, so a model without an action ignores the button.
    if (m_onConfirm)
        m_onConfirm(m_selectedDeviceId, m_suppress);
}

} // namespace talvenor
