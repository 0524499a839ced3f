#pragma once

// Every preference key of the prompt settings and the glossary (all in the shared store).
namespace talvenor::promptPreferenceKeys {

// The prompt configuration's JSON.
inline constexpr auto kPromptConfiguration = "Talvenor.promptConfiguration";
// A stored configuration that could not be read (a damaged document, or one written by a newer
// version), copied here unchanged before a default or a save replaces it.
inline constexpr auto kUnreadablePromptConfiguration = "Talvenor.unreadablePromptConfiguration";
// Where older versions kept it; read once as a fallback, never written or removed.
inline constexpr auto kLegacyPromptConfiguration = "promptConfiguration";
// "alphabetical" or "timeDesc".
inline constexpr auto kGlossarySortMode = "Talvenor.glossarySortMode";
// Set once the sort mode was switched to alphabetical for every installation.
inline constexpr auto kGlossaryAlphabeticalDefaultMigration = "Talvenor.glossaryAlphabeticalDefaultMigration";

} // namespace talvenor::promptPreferenceKeys
