/*
 * Fills the settings from three sources: build-time macros give the identifier and version, the
 * bundled JSON gives the addresses, and environment variables override those one by one. A missing
 * or malformed file is logged but does not stop loading; the environment alone can then supply an
 * address.
 */
#include "platform/BundleInfo.h"

#include "platform/Bundle.h"
#include "platform/PlatformLogging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvenor {

QString BundleInfo::buildBundleIdentifier()
{
#ifdef TALVENOR_DEBUG_BUNDLE
    return QString::fromLatin1(kDebugBundleIdentifier);
#else
    return QString::fromLatin1(kReleaseBundleIdentifier);
#endif
}

BundleInfo BundleInfo::load(const Bundle &bundle)
{
    BundleInfo info;
    info.bundleIdentifier = buildBundleIdentifier();
    info.version = QStringLiteral(TALVENOR_VERSION);

    QJsonObject keys;
    const QString path = bundle.path(QStringLiteral("BundleInfo"), QStringLiteral("json"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "[Bundle] BundleInfo.json not found; the managed backend is unavailable";
    } else {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            qCWarning(lcPlatform) << "[Bundle] BundleInfo.json is not a JSON object";
        // After a failed parse or a top-level array this is an empty object, so the lookups below
        // find nothing instead of failing.
        keys = document.object();
    }

    const auto setting = [&keys](const char *key, const char *environmentVariable) -> std::optional<QString> {
        // Being set is enough: an empty variable replaces the file's value with an empty string,
        // which counts as present, not absent.
        if (qEnvironmentVariableIsSet(environmentVariable))
            return qEnvironmentVariable(environmentVariable);
        const QJsonValue value = keys.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    info.bffBaseUrl = setting("BFFBaseURL", "TALVENOR_BFF_BASE_URL");
    info.bffAudience = setting("BFFAudience", "TALVENOR_BFF_AUDIENCE");
    info.bffEnvironment = setting("BFFEnvironment", "TALVENOR_BFF_ENVIRONMENT");
    info.dashScopeServiceUrl = setting("DashScopeServiceURL", "TALVENOR_DASHSCOPE_SERVICE_URL");
    info.dashScopeSocketUrl = setting("DashScopeSocketURL", "TALVENOR_DASHSCOPE_SOCKET_URL");
    return info;
}

} // namespace talvenor
