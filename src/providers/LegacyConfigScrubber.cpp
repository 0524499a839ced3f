/*
 * Finds API keys in stored configuration JSON and takes them out of the preference suites.
 * holdsPlaintextKey decides whether a value needs action, and both public removal methods ask it
 * first; withoutKeys then rebuilds the JSON without the key members. removePlaintextCopies deletes
 * ordinary configuration entries whole, but only strips the copy of an unreadable one.
 */
#include "providers/LegacyConfigScrubber.h"

#include "platform/PreferenceStore.h"
#include "providers/ProviderPreferenceKeys.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <optional>

namespace talvenor {

namespace {

// The stored configuration without its keys; none when it is not a JSON object.
std::optional<QByteArray> withoutKeys(const QVariant &storedValue)
{
    const QByteArray bytes = storedValue.typeId() == QMetaType::QString ? storedValue.toString().toUtf8()
                                                                         : storedValue.toByteArray();
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so
    // stops at the check below.
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    json.erase("apiKey");
    json.erase("apiKeys");
    const std::string text = json.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// Values other than bytes or text, broken JSON and non-objects count as holding no key.
// {"apiKey":"","apiKeys":{"a":"k"}} does hold one, because the second member is still searched
// when the first is empty.
bool LegacyConfigScrubber::holdsPlaintextKey(const QVariant &storedValue)
{
    QByteArray bytes;
    if (storedValue.typeId() == QMetaType::QByteArray)
        bytes = storedValue.toByteArray();
    else if (storedValue.typeId() == QMetaType::QString)
        bytes = storedValue.toString().toUtf8();
    else
        return false;

    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object())
        return false;
    const auto isNonEmptyText = [](const nlohmann::json &value) {
        return value.is_string() && !value.get_ref<const std::string &>().empty();
    };
    if (const auto key = json.find("apiKey"); key != json.end() && isNonEmptyText(*key))
        return true;
    if (const auto keys = json.find("apiKeys"); keys != json.end() && keys->is_object()) {
        for (const auto &value : *keys) {
            if (isNonEmptyText(value))
                return true;
        }
    }
    return false;
}

QVariant LegacyConfigScrubber::withoutPlaintextKeys(const QVariant &storedValue)
{
    if (!holdsPlaintextKey(storedValue))
        return storedValue;
    // The check above passed, so the value is known to parse as an object; the invalid QVariant is
    // only a fallback.
    const std::optional<QByteArray> kept = withoutKeys(storedValue);
    return kept ? QVariant(*kept) : QVariant();
}

bool LegacyConfigScrubber::removePlaintextCopies(const QList<PreferenceStore *> &suites,
                                                 const PreferenceStore *sharedStore)
{
    const QString legacyKey = QLatin1String(providerPreferenceKeys::kLegacyMultimodalConfig);
    const QString currentKey = QLatin1String(providerPreferenceKeys::kMultimodalConfig);
    const QString copyKey = QLatin1String(providerPreferenceKeys::kUnreadableMultimodalConfig);

    bool allWritten = true;
    QSet<PreferenceStore *> visited;
    for (PreferenceStore *suite : suites) {
        if (!suite || visited.contains(suite))
            continue;
        visited.insert(suite);
        QStringList keys{legacyKey};
        if (suite != sharedStore)
            keys.append(currentKey);
        for (const QString &key : keys) {
            // The removal stands left of && so that it still runs after an earlier one has failed.
            if (suite->contains(key) && holdsPlaintextKey(suite->value(key)))
                allWritten = suite->remove(key) && allWritten;
        }
        // This step covers the shared store too, unlike the removal of the current entry.
        if (suite->contains(copyKey) && holdsPlaintextKey(suite->value(copyKey))) {
            const std::optional<QByteArray> kept = withoutKeys(suite->value(copyKey));
            allWritten = (kept ? suite->setValue(copyKey, *kept) : suite->remove(copyKey)) && allWritten;
        }
    }
    return allWritten;
}

} // namespace talvenor
