#pragma once

#include "core/AppLanguage.h"
#include "postprocess/TranslationTargetLanguage.h"
#include "postprocess/VoiceCommandAction.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talvenor {

class PreferenceStore;

enum class VoiceCommandSettingsValidationError { emptyTrigger, duplicateTrigger };

// A transcript in which a command's trigger phrase was found.
struct VoiceCommandMatch {
    VoiceCommandAction action = VoiceCommandAction::translate;
    QString text; // the whole transcript, trimmed, trigger phrase included

    friend bool operator==(const VoiceCommandMatch &, const VoiceCommandMatch &) = default;
};

// The spoken trigger phrases and the translation target, as stored. Read afresh by each caller
// when it needs them; only the settings screens write them.
struct VoiceCommandSettings {
    static constexpr auto kEnglishTranslateTrigger = "Please translate";
    static constexpr auto kChineseTranslateTrigger = "帮我翻译";
    static constexpr auto kExplainTrigger = "帮我解释";
    static constexpr auto kReplyTrigger = "帮我回复";
    static constexpr auto kFallbackTargetName = "English";

    QString translateTrigger; // as stored, not trimmed
    QString explainTrigger;
    QString replyTrigger;
    TranslationTargetLanguage translationTarget = TranslationTargetLanguage::english;
    QString customTranslationTarget;
    bool usesDefaultTranslateTrigger = true; // nothing stored: the built-in trigger is in use

    friend bool operator==(const VoiceCommandSettings &, const VoiceCommandSettings &) = default;

    // The stored settings, with the built-in values for whatever is absent or not a text. The
    // built-in translate trigger follows the interface language: the stored "Talvenor.language",
    // else the first of `systemLanguages` that names simplified Chinese or English.
    static VoiceCommandSettings load(const PreferenceStore &store,
                                     const QStringList &systemLanguages = appLanguage::systemPreferredLanguages());
    // The stored translate trigger, else the built-in one of `language`.
    static QString defaultTranslateTrigger(const std::optional<QString> &stored, AppLanguage language);

    QString trigger(VoiceCommandAction action) const;
    // The target language as the translate prompt names it: the custom text trimmed, else the
    // English name, else "English".
    QString translationTargetName() const;

    // Whether `proposed` may become the trigger of `action`: not blank, and not the trigger of
    // another command. Nothing is stored.
    std::optional<VoiceCommandSettingsValidationError> validate(const QString &proposed,
                                                                VoiceCommandAction action) const;

    // The command whose trigger phrase occurs first in `transcript`, among `enabledActions`.
    // Translate and explain need other words besides the trigger; reply does not.
    std::optional<VoiceCommandMatch> matchCommand(const QString &transcript,
                                                  const std::vector<VoiceCommandAction> &enabledActions) const;

private:
    // The built-in English translate trigger is matched and compared without regard to case.
    bool isCaseInsensitiveTrigger(VoiceCommandAction action, const QString &trimmedTrigger) const;
};

} // namespace talvenor
