/*
 * Holds the phrase being edited apart from the stored one and decides when it may be stored.
 * Typing changes only the draft; save() validates it and either stores it or keeps it with an
 * error. Each change of draft or error ends in assign(), which emits changed, and the note is
 * worked out afresh from both and the settings. The language function is called whenever the
 * built-in translate phrase is needed, so it must stay callable for the object's whole life.
 */
#include "screens/main/TriggerPhraseDraft.h"

#include "core/EnumTable.h"
#include "session/DictationSettings.h"

namespace talvenor {

namespace {

QString validationErrorKey(VoiceCommandSettingsValidationError error)
{
    // Any error other than an empty trigger is reported as a duplicate, so a new error value would
    // need its own key here.
    return error == VoiceCommandSettingsValidationError::emptyTrigger ? QStringLiteral("lab.trigger_error_empty")
                                                                      : QStringLiteral("lab.trigger_error_duplicate");
}

} // namespace

TriggerPhraseDraft::TriggerPhraseDraft(VoiceCommandAction action, DictationSettings &settings,
                                       std::function<AppLanguage()> language, QObject *parent)
    : QObject(parent)
    , m_action(action)
    , m_settings(settings)
    , m_language(std::move(language))
{
    m_draft = currentPhrase();
}

void TriggerPhraseDraft::setDraft(const QString &draft)
{
    // Setting the same text emits nothing, so listeners are not refreshed without need.
    if (draft == m_draft)
        return;
    // An error stays while the user keeps typing.
    assign(draft, m_error);
}

TriggerPhraseDraft::Note TriggerPhraseDraft::note() const
{
    // An error outranks the unsaved note. The comparison below uses the untrimmed draft, so one
    // added trailing space already counts as unsaved.
    if (m_error)
        return Note::error;
    return m_draft != currentPhrase() ? Note::unsaved : Note::none;
}

QString TriggerPhraseDraft::noteKey() const
{
    switch (note()) {
    case Note::error:
        // note() returns error only while m_error is set, so it can be dereferenced here.
        return validationErrorKey(*m_error);
    case Note::unsaved:
        return QStringLiteral("lab.trigger_unsaved");
    case Note::none:
        break;
    }
    return {};
}

std::optional<QString> TriggerPhraseDraft::storedPhrase() const
{
    switch (m_action) {
    case VoiceCommandAction::translate:
        return m_settings.translateTriggerOverride();
    case VoiceCommandAction::explain:
        return m_settings.explainTrigger();
    case VoiceCommandAction::reply:
        return m_settings.replyTrigger();
    }
    return std::nullopt;
}

QString TriggerPhraseDraft::currentPhrase() const
{
    // value_or() takes a ready value, so defaultPhrase() runs even when a phrase is stored.
    return storedPhrase().value_or(defaultPhrase());
}

QString TriggerPhraseDraft::defaultPhrase() const
{
    switch (m_action) {
    case VoiceCommandAction::translate:
        return VoiceCommandSettings::defaultTranslateTrigger(std::nullopt, m_language());
    case VoiceCommandAction::explain:
        return QString::fromUtf8(VoiceCommandSettings::kExplainTrigger);
    case VoiceCommandAction::reply:
        return QString::fromUtf8(VoiceCommandSettings::kReplyTrigger);
    }
    return {};
}

VoiceCommandSettings TriggerPhraseDraft::currentSettings() const
{
    const std::optional<QString> translate = m_settings.translateTriggerOverride();
    VoiceCommandSettings settings;
    settings.translateTrigger = VoiceCommandSettings::defaultTranslateTrigger(translate, m_language());
    settings.explainTrigger = m_settings.explainTrigger();
    settings.replyTrigger = m_settings.replyTrigger();
    settings.translationTarget = kTranslationTargetLanguageTable.value(m_settings.translationTargetRaw())
                                     .value_or(TranslationTargetLanguage::english);
    settings.customTranslationTarget = m_settings.customTranslationTarget();
    // Tells whether an override exists, not whether the texts differ: an override that reads the
    // same as the built-in phrase still makes this false.
    settings.usesDefaultTranslateTrigger = !translate.has_value();
    return settings;
}

void TriggerPhraseDraft::save()
{
    // A draft of " ask " is checked and stored as "ask"; if it is refused, the draft keeps its
    // spaces.
    const QString trimmed = m_draft.trimmed();
    if (const auto error = currentSettings().validate(trimmed, m_action)) {
        assign(m_draft, error);
        return;
    }
    // Stored before assign() emits changed, so a listener that asks for the note compares the
    // draft with the new phrase.
    store(trimmed);
    assign(trimmed, std::nullopt);
}

void TriggerPhraseDraft::revert()
{
    assign(currentPhrase(), std::nullopt);
}

void TriggerPhraseDraft::reset()
{
    const QString phrase = defaultPhrase();
    if (m_action != VoiceCommandAction::translate) {
        // Explain and reply save their built-in phrase like a typed one. The draft is set without
        // a signal because both ways through save() emit changed.
        m_draft = phrase;
        save();
        return;
    }
    // The built-in phrase is checked too, as another command may already use it. If it is refused,
    // the draft and any override stay as they were.
    const auto error = currentSettings().validate(phrase, m_action);
    if (error) {
        assign(m_draft, error);
        return;
    }
    m_settings.setTranslateTriggerOverride(std::nullopt);
    assign(phrase, std::nullopt);
}

void TriggerPhraseDraft::followLanguage(AppLanguage previous, AppLanguage current)
{
    if (m_action != VoiceCommandAction::translate || storedPhrase())
        return;
    // The draft counts as untouched while it equals the previous language's phrase. The caller
    // passes that language in because m_language may already return the new one. Other text stays,
    // and then changed is not emitted.
    if (m_draft == VoiceCommandSettings::defaultTranslateTrigger(std::nullopt, previous))
        assign(VoiceCommandSettings::defaultTranslateTrigger(std::nullopt, current), m_error);
}

void TriggerPhraseDraft::store(const QString &phrase)
{
    switch (m_action) {
    case VoiceCommandAction::translate:
        m_settings.setTranslateTriggerOverride(phrase);
        break;
    case VoiceCommandAction::explain:
        m_settings.setExplainTrigger(phrase);
        break;
    case VoiceCommandAction::reply:
        m_settings.setReplyTrigger(phrase);
        break;
    }
}

void TriggerPhraseDraft::assign(const QString &draft, std::optional<VoiceCommandSettingsValidationError> error)
{
    m_draft = draft;
    m_error = error;
    Q_EMIT changed();
}

} // namespace talvenor
