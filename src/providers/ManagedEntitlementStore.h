#pragma once

#include "net/NetworkRequestError.h"
#include "providers/BFFClientConfig.h"
#include "providers/ManagedBFFError.h"
#include "providers/ManagedEntitlement.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace talvenor {

class Clock;
class ManagedInstallationIdentity;
class ManagedUploadFormatCache;
class PreferenceStore;

using EntitlementFetchError = std::variant<ManagedBFFError, NetworkRequestError, EntitlementDecodingError>;
using EntitlementFetchResult = std::variant<ManagedEntitlement, EntitlementFetchError>;

// The latest entitlement of this installation, with a loading flag, the last error text and
// the user's acceptance of the managed service's privacy notice (the only part kept across
// runs). Lives on the main thread; refresh() never fails, errors become `errorMessage`.
class ManagedEntitlementStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool privacyAccepted READ privacyAccepted WRITE setPrivacyAccepted NOTIFY privacyAcceptedChanged)
public:
    static constexpr auto kEntitlementPath = "/v1/entitlement";

    using ConfigLoader = std::function<std::optional<BFFClientConfig>()>;

    // All collaborators must outlive the store. `loadConfig` is asked on every fetch.
    ManagedEntitlementStore(ManagedInstallationIdentity &identity, ManagedUploadFormatCache &formatCache,
                            PreferenceStore &sharedPreferences, QNetworkAccessManager &network, Clock &clock,
                            ConfigLoader loadConfig, QObject *parent = nullptr);

    // Whether this build names a managed service at all; without one there is nothing to fetch.
    bool isServiceOffered() const { return m_loadConfig && m_loadConfig().has_value(); }
    const std::optional<ManagedEntitlement> &entitlement() const { return m_entitlement; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool privacyAccepted() const { return m_privacyAccepted; }
    // Stores the choice under "Talvenor.managedPrivacyAccepted" on every assignment.
    void setPrivacyAccepted(bool accepted);

    // One signed GET of the entitlement. The network wait does not hold the main thread.
    QCoro::Task<EntitlementFetchResult> fetchEntitlement();
    // Fetches and publishes. Without an installation id it clears the entitlement and the
    // cached upload format and asks nothing. On failure the last good entitlement stays. When
    // refreshes overlap, an answer older than the one published is dropped, and loading lasts
    // until the last fetch ends.
    QCoro::Task<> refresh();

    // The address of the entitlement: the base address trimmed of "/" at both ends, then the path.
    static QString entitlementUrlText(const QString &baseUrl);
    static QString describe(const EntitlementFetchError &error);

Q_SIGNALS:
    void entitlementChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void privacyAcceptedChanged();

private:
    void setEntitlement(std::optional<ManagedEntitlement> entitlement);
    void setLoading(bool isLoading);
    void setErrorMessage(std::optional<QString> message);

    ManagedInstallationIdentity &m_identity;
    ManagedUploadFormatCache &m_formatCache;
    PreferenceStore &m_sharedPreferences;
    QNetworkAccessManager &m_network;
    Clock &m_clock;
    ConfigLoader m_loadConfig;

    std::optional<ManagedEntitlement> m_entitlement;
    bool m_isLoading = false;
    int m_fetchesRunning = 0;
    quint64 m_lastRefreshStarted = 0;
    quint64 m_newestRefreshShown = 0; // the refresh whose answer is published

    std::optional<QString> m_errorMessage;
    bool m_privacyAccepted = false;
};

} // namespace talvenor
