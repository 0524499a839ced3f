#pragma once

namespace talvenor::themekeys {

inline constexpr auto kSelectedThemeId = "Talvenor.selectedThemeID";
// The selection's key before themes could be installed.
inline constexpr auto kLegacySelectedSkinId = "Talvenor.selectedSkinID";
inline constexpr auto kThemeSelectionMigrationDone = "Talvenor.themeSelectionMigrationV1Done";

} // namespace talvenor::themekeys
