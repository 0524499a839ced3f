#pragma once

// Every preference key the application shell reads or writes, in one place.
namespace talvenor::appkeys {

// Stages of the launch bootstrap.
inline constexpr auto kSharedStorageMigrationDone = "Talvenor.sharedStorageMigrationV1Done";
// The copy of older data folders, and how many launches have tried it while it stays open.
inline constexpr auto kLegacyDataMigrationDone = "Talvenor.legacyDataMigrationV1Done";
inline constexpr auto kLegacyDataMigrationAttempts = "Talvenor.legacyDataMigrationAttempts";
inline constexpr auto kInstallationDefaultsDone = "Talvenor.installationDefaultsV1Done";
inline constexpr auto kLabsEnabledMigrationDone = "Talvenor.labsEnabledMigrationV1Done";
inline constexpr auto kNumeralNormalizationModeCleanupDone = "Talvenor.numeralNormalizationModeCleanupV1Done";

// Settings the bootstrap seeds for their owners.
inline constexpr auto kLanguage = "Talvenor.language";
inline constexpr auto kRecordingHotkeyInteractionMode = "Talvenor.recordingHotkeyInteractionMode";
inline constexpr auto kLabsEnabled = "Talvenor.labsEnabled";
inline constexpr auto kPromptConfiguration = "Talvenor.promptConfiguration";
inline constexpr auto kMultimodalConfig = "Talvenor.multimodalConfig";
inline constexpr auto kLegacyNumeralNormalizationMode = "Talvenor.numeralNormalizationMode";

// Standard store.
inline constexpr auto kFoundationRuntimeMode = "Talvenor.foundationRuntimeMode";
inline constexpr auto kDebugViewMode = "Talvenor.debugViewMode";
inline constexpr auto kShowWarmupSuccessHint = "Talvenor.showWarmupSuccessHint";

// Shared store.
inline constexpr auto kStartHidden = "Talvenor.startHidden";
inline constexpr auto kConfirmBeforeQuit = "Talvenor.confirmBeforeQuit";
inline constexpr auto kWidgetVisible = "Talvenor.widgetVisible";
inline constexpr auto kWidgetPositionX = "Talvenor.widgetPositionX";
inline constexpr auto kWidgetPositionY = "Talvenor.widgetPositionY";

} // namespace talvenor::appkeys
