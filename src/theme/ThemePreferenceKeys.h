#pragma once

namespace talvenor::themekeys {

inline constexpr auto kSelectedThemeId = "Talvenor.selectedThemeID";
// The selection's key before themes could be installed.
inline constexpr auto kLegacySelectedSkinId = "Talvenor.selectedSkinID";
inline constexpr auto kThemeSelectionMigrationDone = "Talvenor.themeSelectionMigrationV1Done";
inline constexpr auto kSchemaV3ResetDone = "Talvenor.themeSchemaV3ResetDone";
inline constexpr auto kSchemaV2BackupPath = "Talvenor.themeSchemaV2BackupURL";
// Sorted ascending.
inline constexpr auto kPreinstalledThemeIds = "Talvenor.preinstalledThemeIDsV3";

} // namespace talvenor::themekeys
