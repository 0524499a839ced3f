#include "theme/ThemeStore.h"

#include "platform/PreferenceStore.h"
#include "theme/ThemePreferenceKeys.h"

namespace talvenor {

void ThemeStore::migrateSelection(PreferenceStore &store)
{
    const QVariant done = store.value(QLatin1String(themekeys::kThemeSelectionMigrationDone));
    if (done.typeId() == QMetaType::Bool && done.toBool())
        return;
    const QVariant legacy = store.value(QLatin1String(themekeys::kLegacySelectedSkinId));
    const QString selected = legacy.typeId() == QMetaType::QString ? legacy.toString() : QLatin1String(kDefaultThemeId);
    store.setValue(QLatin1String(themekeys::kSelectedThemeId), selected);
    store.remove(QLatin1String(themekeys::kLegacySelectedSkinId));
    store.setValue(QLatin1String(themekeys::kThemeSelectionMigrationDone), true);
}

} // namespace talvenor
