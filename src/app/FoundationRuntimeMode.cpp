/*
 * Converts a two-valued mode to and from its stored string and moves that string through a
 * PreferenceStore. fromStored() compares with rawValue(), so the spelling written and the spelling
 * recognised cannot drift apart.
 */
#include "app/FoundationRuntimeMode.h"

#include "core/AppPreferenceKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor::foundationRuntimeMode {

QString rawValue(FoundationRuntimeMode mode)
{
    switch (mode) {
    case FoundationRuntimeMode::foundationOnly:
        return QStringLiteral("foundationOnly");
    case FoundationRuntimeMode::foundationWithFallback:
        return QStringLiteral("foundationWithFallback");
    }
    return QStringLiteral("foundationWithFallback");
}

FoundationRuntimeMode fromStored(const QString &raw)
{
    return raw == rawValue(FoundationRuntimeMode::foundationOnly) ? FoundationRuntimeMode::foundationOnly
                                                                   : FoundationRuntimeMode::foundationWithFallback;
}

FoundationRuntimeMode read(const PreferenceStore &standardStore)
{
    const QVariant stored = standardStore.value(QLatin1String(appkeys::kFoundationRuntimeMode));
    // A value of another type is not converted; it takes the same path as a missing one and reads
    // as foundationWithFallback.
    return fromStored(stored.typeId() == QMetaType::QString ? stored.toString() : QString());
}

bool write(PreferenceStore &standardStore, FoundationRuntimeMode mode)
{
    return standardStore.setValue(QLatin1String(appkeys::kFoundationRuntimeMode), rawValue(mode));
}

} // namespace talvenor::foundationRuntimeMode
