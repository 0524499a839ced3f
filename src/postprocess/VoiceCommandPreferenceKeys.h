#pragma once

// The voice-command settings in the shared preference store; every value is a string.
namespace talvenor::voiceCommandKeys {

inline constexpr auto kTranslateTrigger = "Talvenor.labsTranslateTrigger";
inline constexpr auto kExplainTrigger = "Talvenor.labsExplainTrigger";
inline constexpr auto kReplyTrigger = "Talvenor.labsReplyTrigger";
inline constexpr auto kTranslationTargetLanguage = "Talvenor.labsTranslationTargetLanguage";
inline constexpr auto kCustomTranslationTargetLanguage = "Talvenor.labsCustomTranslationTargetLanguage";

} // namespace talvenor::voiceCommandKeys
