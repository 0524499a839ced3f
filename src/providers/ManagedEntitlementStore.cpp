/*
 * Holds the managed entitlement, the loading flag, the last error and the privacy choice, and
 * signals their changes. refresh reads the installation id and then calls fetchEntitlement, which
 * loads the settings, signs a GET request, sends it, checks the status and decodes the body,
 * returning the first failure as a value. refresh passes the outcome to the setters and the
 * preferred audio format to the upload format cache. Request numbers decide which of several
 * overlapping refreshes is shown, and a count of running fetches drives the loading flag.
 */
#include "providers/ManagedEntitlementStore.h"

#include "core/LanguageManager.h"
#include "net/HttpExchange.h"
#include "platform/PreferenceStore.h"
#include "providers/ManagedBackendErrorBody.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "providers/ProviderPreferenceKeys.h"
#include "providers/ProvidersLogging.h"

#include <QPointer>
#include <QUrl>

namespace talvenor {

namespace {

// Joins several lambdas into one object whose call operators overload one another. std::visit then
// picks the handler by the type of the error, and an alternative without a matching handler does
// not compile.
template<typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template<typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

ManagedEntitlementStore::ManagedEntitlementStore(ManagedInstallationIdentity &identity,
                                                 ManagedUploadFormatCache &formatCache,
                                                 PreferenceStore &sharedPreferences, QNetworkAccessManager &network,
                                                 Clock &clock, ConfigLoader loadConfig, QObject *parent)
    : QObject(parent)
    , m_identity(identity)
    , m_formatCache(formatCache)
    , m_sharedPreferences(sharedPreferences)
    , m_network(network)
    , m_clock(clock)
    , m_loadConfig(std::move(loadConfig))
{
    const QVariant stored = m_sharedPreferences.value(QString::fromLatin1(providerPreferenceKeys::kManagedPrivacyAccepted));
    // Only a stored boolean true counts as accepted; a text "true", a number or a missing value
    // does not.
    m_privacyAccepted = stored.typeId() == QMetaType::Bool && stored.toBool();
}

void ManagedEntitlementStore::setPrivacyAccepted(bool accepted)
{
    const bool changed = accepted != m_privacyAccepted;
    m_privacyAccepted = accepted;
    // Written even when the choice is unchanged, which gives an earlier failed write another try.
    // On failure the new choice still holds in memory and a change is still signalled.
    if (!m_sharedPreferences.setValue(QString::fromLatin1(providerPreferenceKeys::kManagedPrivacyAccepted), accepted))
        qCWarning(lcProviders) << "[Managed] The privacy choice could not be stored";
    if (changed)
        Q_EMIT privacyAcceptedChanged();
}

// Trims slashes from both ends before the path is added: for "//a/b/" start stops at 2 and end at
// 5, which leaves "a/b". Each loop is bounded by the other's index, so a text of slashes alone
// ends up empty.
QString ManagedEntitlementStore::entitlementUrlText(const QString &baseUrl)
{
    qsizetype start = 0;
    qsizetype end = baseUrl.size();
    while (start < end && baseUrl.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && baseUrl.at(end - 1) == QLatin1Char('/'))
        --end;
    return baseUrl.mid(start, end - start) + QLatin1String(kEntitlementPath);
}

QString ManagedEntitlementStore::describe(const EntitlementFetchError &error)
{
    return std::visit(Overloaded{
                          [](const ManagedBFFError &managed) { return managed.errorDescription(); },
                          [](const NetworkRequestError &network) { return network.description; },
                          [](const EntitlementDecodingError &decoding) { return decoding.errorDescription(); },
                      },
                      error);
}

QCoro::Task<EntitlementFetchResult> ManagedEntitlementStore::fetchEntitlement()
{
    const ManagedBFFError missingConfiguration = ManagedBFFError::of(ManagedBFFError::Kind::missingConfiguration);
    // A loader that was not set counts as no configuration.
    const std::optional<BFFClientConfig> config = m_loadConfig ? m_loadConfig() : std::nullopt;
    if (!config)
        co_return EntitlementFetchError(missingConfiguration);
    const QUrl url(entitlementUrlText(config->baseURL), QUrl::StrictMode);
    // A text without a scheme, such as "host/api", can still be a valid relative URL, so scheme
    // and host are checked as well.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        co_return EntitlementFetchError(missingConfiguration);

    SignedRequestResult signedRequest = co_await m_identity.signedRequest(url, "GET", {}, true);
    if (auto *error = std::get_if<ManagedBFFError>(&signedRequest))
        co_return EntitlementFetchError(*error);

    // Refers into signedRequest, which lives in the coroutine frame, so it stays valid across the
    // send and for reading the secrets afterwards.
    const HttpExchangeRequest &exchange = std::get<SignedRequest>(signedRequest).exchange;
    const HttpExchangeResult result = co_await sendHttpRequest(m_network, m_clock, exchange);
    // Relies on a result without a response carrying an error, which is dereferenced unchecked.
    if (!result.hasResponse())
        co_return EntitlementFetchError(*result.error);
    if (std::optional<ManagedBFFError> error =
            managedBackendErrorBody::parse(result.response->statusCode, result.response->body, exchange.secrets))
        co_return EntitlementFetchError(*error);

    auto decoded = ManagedEntitlement::decode(result.response->body);
    if (auto *error = std::get_if<EntitlementDecodingError>(&decoded))
        co_return EntitlementFetchError(*error);
    co_return std::get<ManagedEntitlement>(std::move(decoded));
}

QCoro::Task<> ManagedEntitlementStore::refresh()
{
    // The store may be destroyed while this coroutine is suspended, so self has to be tested after
    // each co_await before a member is touched. The lambdas below use this directly, which is why
    // self comes first in the conditions.
    QPointer<ManagedEntitlementStore> self(this);
    // Refreshes may overlap (the page's own and the user's); their answers may come back in any
    // order, and one older than what is shown already must not replace it.
    const quint64 request = ++m_lastRefreshStarted;
    // Strictly older, not equal: if refreshes 1 and 2 run and 2 is shown first, 1 < 2 drops the
    // answer of 1. If 1 comes back first it is shown, and 2 then replaces it.
    const auto isStale = [this, request] { return request < m_newestRefreshShown; };
    const auto markShown = [this, request] { m_newestRefreshShown = request; };
    const KeychainTextRead installationId = co_await m_identity.readInstallationID();
    if (!self || isStale())
        co_return;
    if (installationId.isFailed()) {
        // A keychain that cannot be read now says nothing about whether an id is stored: the
        // last good entitlement stays, as after any other failed refresh.
        const QString description = localizedString(QStringLiteral("managed.error.installation_unreadable"));
        qCInfo(lcProviders).noquote() << "[Managed] Entitlement refresh failed:" << description;
        markShown();
        setErrorMessage(description);
        co_return;
    }
    // The keychain was readable and holds no id, so the entitlement and the cached format are
    // cleared and no request is sent.
    if (!installationId.isFound()) {
        markShown();
        setEntitlement(std::nullopt);
        m_formatCache.setPreferredAudioFormat(std::nullopt);
        co_return;
    }

    ++m_fetchesRunning;
    setLoading(true);
    const EntitlementFetchResult result = co_await fetchEntitlement();
    if (!self)
        co_return;
    // Counted down before the test for staleness, so that a dropped answer still ends its share of
    // the loading. With two fetches the count goes 2, 1, 0 and the flag clears at 0.
    --m_fetchesRunning;
    if (!isStale()) {
        markShown();
        if (const auto *entitlement = std::get_if<ManagedEntitlement>(&result)) {
            setEntitlement(*entitlement);
            m_formatCache.setPreferredAudioFormat(entitlement->preferredAudioFormat);
            setErrorMessage(std::nullopt);
        } else {
            const QString description = describe(std::get<EntitlementFetchError>(result));
            qCInfo(lcProviders).noquote() << "[Managed] Entitlement refresh failed:" << description;
            setErrorMessage(description);
        }
    }
    // Loading ends with the last fetch, not with the first one to come back.
    setLoading(m_fetchesRunning > 0);
}

// An unchanged value emits nothing, so repeated refreshes with the same answer stay silent. The
// new value is in place before the signal, so a directly connected receiver already reads it; the
// two setters below work the same way.
void ManagedEntitlementStore::setEntitlement(std::optional<ManagedEntitlement> entitlement)
{
    if (entitlement == m_entitlement)
        return;
    m_entitlement = std::move(entitlement);
    Q_EMIT entitlementChanged();
}

void ManagedEntitlementStore::setLoading(bool isLoading)
{
    if (isLoading == m_isLoading)
        return;
    m_isLoading = isLoading;
    Q_EMIT isLoadingChanged();
}

void ManagedEntitlementStore::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace talvenor
