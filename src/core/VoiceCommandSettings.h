#pragma once

#include "core/TranslationTargetLanguage.h"

#include <QString>

namespace talvenor {

// The trigger phrases of the voice commands and the translate command's target, as
// post-processing reads them for one dictation.
struct VoiceCommandSettings {
    QString translateTrigger; // as stored, not trimmed
    QString explainTrigger;
    QString replyTrigger;
    TranslationTargetLanguage translationTarget = TranslationTargetLanguage::english;
    QString customTranslationTarget; // used when the target is `custom`
    bool usesDefaultTranslateTrigger = true; // no phrase stored: the built-in one applies

    friend bool operator==(const VoiceCommandSettings &, const VoiceCommandSettings &) = default;
};

} // namespace talvenor
