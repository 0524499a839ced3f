/*
 * Loads the trigger phrases and translation target from the preference store, checks a proposed
 * trigger, and finds the command a transcript calls for. load turns the store into a plain value,
 * and validate and matchCommand work on that value alone, so a later change in the store shows
 * only after another load. Both trim the phrases themselves and share one rule for ignoring case.
 * When matching, each enabled action yields at most one candidate, the best candidate wins, and
 * only the winner is tested for further words.
 */
#include "postprocess/VoiceCommandSettings.h"

#include "core/AppPreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "postprocess/CanonicalTextSearch.h"
#include "session/SessionPreferenceKeys.h"

#include <QVariant>

#include <algorithm>

namespace talvenor {

namespace {

// A value of any type but string counts as absent, so the caller's default applies. A stored empty
// string is still a value and is returned as one.
std::optional<QString> storedText(const PreferenceStore &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

AppLanguage interfaceLanguage(const PreferenceStore &store, const QStringList &systemLanguages)
{
    // A stored text that names no known language is treated like a missing one and falls through
    // to the system languages.
    if (const auto stored = storedText(store, appkeys::kLanguage)) {
        if (const auto language = appLanguage::fromRawValue(*stored))
            return *language;
    }
    return appLanguage::preferredBySystem(systemLanguages);
}

// Whether anything besides white space, line breaks and punctuation is left.
bool hasOtherText(const QString &text)
{
    // Testing whole code points matters beyond the basic plane: a punctuation mark stored as two
    // UTF-16 surrogates would otherwise count as other text, since neither half is punctuation.
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(),
                       [](uint scalar) { return !QChar::isSpace(scalar) && !QChar::isPunct(scalar); });
}

struct Candidate {
    VoiceCommandAction action;
    CanonicalTextSearch::Match match;
    qsizetype triggerCharacters;
};

// Earlier first; at one start the longer trigger; then the raw value that sorts first.
bool precedes(const Candidate &a, const Candidate &b)
{
    // For triggers "ab" and "abc" both found at 0, the second wins with 3 characters against 2.
    if (a.match.start != b.match.start)
        return a.match.start < b.match.start;
    if (a.triggerCharacters != b.triggerCharacters)
        return a.triggerCharacters > b.triggerCharacters;
    // Two actions can hold the same trigger, because load does not check for duplicates. The raw
    // value then settles the tie independently of the order in which the actions are tried.
    return kVoiceCommandActionTable.text(a.action) < kVoiceCommandActionTable.text(b.action);
}

} // namespace

VoiceCommandSettings VoiceCommandSettings::load(const PreferenceStore &store, const QStringList &systemLanguages)
{
    VoiceCommandSettings settings;
    // Kept as an optional because its presence is needed twice: for the phrase and for
    // usesDefaultTranslateTrigger. A stored text equal to the built-in English phrase therefore
    // still counts as the user's own and is matched with regard to case.
    const std::optional<QString> storedTranslate = storedText(store, sessionkeys::kTranslateTrigger);
    settings.translateTrigger =
        defaultTranslateTrigger(storedTranslate, interfaceLanguage(store, systemLanguages));
    settings.usesDefaultTranslateTrigger = !storedTranslate.has_value();
    settings.explainTrigger =
        storedText(store, sessionkeys::kExplainTrigger).value_or(QString::fromUtf8(kExplainTrigger));
    settings.replyTrigger = storedText(store, sessionkeys::kReplyTrigger).value_or(QString::fromUtf8(kReplyTrigger));
    // A raw value missing from the table becomes English, the same result as when nothing is
    // stored.
    if (const auto target = storedText(store, sessionkeys::kTranslationTargetLanguage))
        settings.translationTarget =
            kTranslationTargetLanguageTable.value(*target).value_or(TranslationTargetLanguage::english);
    settings.customTranslationTarget = storedText(store, sessionkeys::kCustomTranslationTargetLanguage).value_or(QString());
    return settings;
}

QString VoiceCommandSettings::defaultTranslateTrigger(const std::optional<QString> &stored, AppLanguage language)
{
    if (stored)
        return *stored;
    // Every language other than English gets the Chinese phrase.
    return QString::fromUtf8(language == AppLanguage::en ? kEnglishTranslateTrigger : kChineseTranslateTrigger);
}

QString VoiceCommandSettings::trigger(VoiceCommandAction action) const
{
    switch (action) {
    case VoiceCommandAction::translate:
        return translateTrigger;
    case VoiceCommandAction::explain:
        return explainTrigger;
    case VoiceCommandAction::reply:
        return replyTrigger;
    }
    return {};
}

QString VoiceCommandSettings::translationTargetName() const
{
    // A blank custom text does not end the lookup: it goes on to the table, and an empty name
    // there gives way to the fallback.
    if (translationTarget == TranslationTargetLanguage::custom) {
        const QString custom = customTranslationTarget.trimmed();
        if (!custom.isEmpty())
            return custom;
    }
    const QString name = kTranslationTargetEnglishNameTable.text(translationTarget);
    return name.isEmpty() ? QString::fromLatin1(kFallbackTargetName) : name;
}

bool VoiceCommandSettings::isCaseInsensitiveTrigger(VoiceCommandAction action, const QString &trimmedTrigger) const
{
    // The phrase is compared exactly, so the caller must trim it first. With the built-in Chinese
    // trigger in use the answer is false.
    return action == VoiceCommandAction::translate && usesDefaultTranslateTrigger
        && trimmedTrigger == QLatin1String(kEnglishTranslateTrigger);
}

std::optional<VoiceCommandSettingsValidationError> VoiceCommandSettings::validate(const QString &proposed,
                                                                                  VoiceCommandAction action) const
{
    const QString candidate = proposed.trimmed();
    if (candidate.isEmpty())
        return VoiceCommandSettingsValidationError::emptyTrigger;
    // The action's own trigger is left out, so saving it unchanged is not reported as a duplicate.
    for (VoiceCommandAction other : kVoiceCommandActionTable.allCases()) {
        if (other == action)
            continue;
        const QString existing = trigger(other).trimmed();
        // The existing trigger decides whether case counts. While the built-in English phrase is
        // in use, "please translate" is refused for reply; against a stored phrase, a difference
        // in case is enough to pass.
        const Qt::CaseSensitivity sensitivity =
            isCaseInsensitiveTrigger(other, existing) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (CanonicalTextSearch::isEquivalent(existing, candidate, sensitivity))
            return VoiceCommandSettingsValidationError::duplicateTrigger;
    }
    return std::nullopt;
}

std::optional<VoiceCommandMatch> VoiceCommandSettings::matchCommand(
    const QString &transcript, const std::vector<VoiceCommandAction> &enabledActions) const
{
    const QString trimmedTranscript = transcript.trimmed();
    if (trimmedTranscript.isEmpty())
        return std::nullopt;

    const CanonicalTextSearch search(trimmedTranscript);
    std::optional<Candidate> first;
    for (VoiceCommandAction action : kVoiceCommandActionTable.allCases()) {
        if (std::find(enabledActions.begin(), enabledActions.end(), action) == enabledActions.end())
            continue;
        // A blank trigger is skipped: it would be found at the start of every transcript.
        const QString phrase = trigger(action).trimmed();
        if (phrase.isEmpty())
            continue;
        const auto found = search.find(
            phrase, isCaseInsensitiveTrigger(action, phrase) ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (!found)
            continue;
        // The length is counted by the search class rather than taken from the match, so precedes
        // compares the phrases themselves and not the stretch of transcript they matched.
        const Candidate candidate{action, *found, CanonicalTextSearch::characterCount(phrase)};
        if (!first || precedes(candidate, *first))
            first = candidate;
    }
    if (!first)
        return std::nullopt;

    // Only the first candidate is considered; its remainder decides.
    if (first->action != VoiceCommandAction::reply) {
        // The match offsets belong to the search's own text, so the trigger must be cut from that
        // and not from trimmedTranscript. "Please translate." leaves only "." and gives no
        // command, even if another trigger occurs later; "Please translate hello" leaves " hello"
        // and passes.
        QString remainder = search.text();
        remainder.remove(first->match.start, first->match.length);
        if (!hasOtherText(remainder))
            return std::nullopt;
    }
    return VoiceCommandMatch{first->action, trimmedTranscript};
}

} // namespace talvenor
