#pragma once

#include "providers/ProviderKinds.h"

#include <QObject>

#include <optional>
#include <utility>

namespace talvenor {

// The process-wide requests for the main window's tabs: the six open-tab notifications, the one
// pending destination that the general-settings and dashboard notifications stand for, and the
// flag that spares the window from the start-hidden setting the next time it comes on screen.
// One instance for the process, made by the composition root. Main thread.
class MainWindowRequests : public QObject {
    Q_OBJECT
public:
    static constexpr auto kOpenGeneralSettingsTab = "Talvenor.openGeneralSettingsTab";
    static constexpr auto kOpenDashboardTab = "Talvenor.openDashboardTab";
    static constexpr auto kOpenHistoryTab = "Talvenor.openHistoryTab";
    static constexpr auto kOpenInputSettingsTab = "Talvenor.openInputSettingsTab";
    static constexpr auto kOpenMembershipTab = "Talvenor.openMembershipTab";
    static constexpr auto kOpenExternalAPITab = "Talvenor.openExternalAPITab";

    enum class Destination { settings, dashboard };

    using QObject::QObject;

    // At most one request; the last writer wins.
    void setPendingDestination(Destination destination) { m_pending = destination; }
    std::optional<Destination> pendingDestination() const { return m_pending; }
    // Takes the request and clears it in one step.
    std::optional<Destination> takePendingDestination() { return std::exchange(m_pending, std::nullopt); }

    // The External API tab, brought to the card of `role`: the page takes the card when it shows
    // the tab.
    void openExternalAPI(ModelRole role)
    {
        m_pendingExternalAPIRole = role;
        post(QString::fromLatin1(kOpenExternalAPITab));
    }
    std::optional<ModelRole> takePendingExternalAPIRole() { return std::exchange(m_pendingExternalAPIRole, std::nullopt); }

    bool skipNextStartHidden() const { return m_skipNextStartHidden; }
    void setSkipNextStartHidden(bool skip) { m_skipNextStartHidden = skip; }

    // Posts one of the open-tab notifications to every main window.
    void post(const QString &name) { Q_EMIT tabRequested(name); }
    // What an opener does: the general settings and dashboard notifications name no tab of
    // their own, so their destination is set first; then the notification is posted.
    void open(const QString &name)
    {
        if (name == QLatin1String(kOpenDashboardTab))
            setPendingDestination(Destination::dashboard);
        else if (name == QLatin1String(kOpenGeneralSettingsTab))
            setPendingDestination(Destination::settings);
        post(name);
    }

Q_SIGNALS:
    void tabRequested(const QString &name);

private:
    std::optional<Destination> m_pending;
    std::optional<ModelRole> m_pendingExternalAPIRole;
    bool m_skipNextStartHidden = false;
};

} // namespace talvenor
