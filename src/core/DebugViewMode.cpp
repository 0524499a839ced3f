/*
 * Stores the debug view mode as text in the preference store and reads it back, falling back to
 * the default for whatever it cannot recognise.
 */
#include "core/DebugViewMode.h"

#include "core/AppPreferenceKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor::debugViewMode {

QString rawValue(DebugViewMode mode)
{
    switch (mode) {
    case DebugViewMode::release:
        return QStringLiteral("release");
    case DebugViewMode::alpha:
        return QStringLiteral("alpha");
    case DebugViewMode::dev:
        return QStringLiteral("dev");
    }
    return QStringLiteral("alpha");
}

std::optional<DebugViewMode> fromRawValue(const QString &raw)
{
    // Matching is exact and case-sensitive; a new mode must be added to kAllCases as well, or its
    // stored text would read as the default.
    for (DebugViewMode mode : kAllCases) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

DebugViewMode read(const PreferenceStore &standardStore)
{
    const QVariant stored = standardStore.value(QLatin1String(appkeys::kDebugViewMode));
    // An absent key gives an invalid variant, which fails this test, as does a stored number or
    // flag.
    if (stored.typeId() != QMetaType::QString)
        return kDefault;
    return fromRawValue(stored.toString()).value_or(kDefault);
}

bool write(PreferenceStore &standardStore, DebugViewMode mode)
{
    return standardStore.setValue(QLatin1String(appkeys::kDebugViewMode), rawValue(mode));
}

} // namespace talvenor::debugViewMode
