#pragma once

namespace talvenor {

class PreferenceStore;

// The theme library.
class ThemeStore {
public:
    static constexpr auto kDefaultThemeId = "default";

    // Once per store: moves the older skin selection to the theme selection ("default" when
    // there was none) and removes the older key.
    static void migrateSelection(PreferenceStore &store);
};

} // namespace talvenor
