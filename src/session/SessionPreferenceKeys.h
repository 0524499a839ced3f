#pragma once

#include "core/AppPreferenceKeys.h"

// Every preference key the dictation coordinator reads or writes, in one place; post-processing
// reads the voice-command phrases under the same keys.
namespace talvenor::sessionkeys {

// Standard store.
inline constexpr auto kLabsEnabled = appkeys::kLabsEnabled; // seeded by the launch bootstrap
inline constexpr auto kAutoTranslateEnabled = "Talvenor.labsAutoTranslateEnabled";
inline constexpr auto kAutoExplainEnabled = "Talvenor.labsAutoExplainEnabled";
inline constexpr auto kReplyAssistantEnabled = "Talvenor.labsReplyAssistantEnabled";

// Shared store.
inline constexpr auto kTranslateTrigger = "Talvenor.labsTranslateTrigger";
inline constexpr auto kExplainTrigger = "Talvenor.labsExplainTrigger";
inline constexpr auto kReplyTrigger = "Talvenor.labsReplyTrigger";
inline constexpr auto kTranslationTargetLanguage = "Talvenor.labsTranslationTargetLanguage";
inline constexpr auto kCustomTranslationTargetLanguage = "Talvenor.labsCustomTranslationTargetLanguage";

} // namespace talvenor::sessionkeys
