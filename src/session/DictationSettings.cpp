/*
 * Maps dictation settings to keys in two preference stores. The public getters and setters pick a
 * key and, for reads, a fallback; private helpers do the store access, with flags going to the
 * standard store and texts to the shared one. Two paths leave that pattern: the translate switch
 * is read through a free function that needs just a store, and clearing the translate phrase
 * removes its key directly.
 */
#include "session/DictationSettings.h"

#include "platform/PreferenceStore.h"
#include "session/SessionPreferenceKeys.h"

namespace talvenor {

namespace {

// fromLatin1 maps one byte to one character, so a key with characters outside Latin-1 would reach
// the store garbled.
QString keyName(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

bool isAutoTranslateEnabled(const PreferenceStore &standard)
{
    const QVariant value = standard.value(keyName(sessionkeys::kAutoTranslateEnabled));
    // The type is tested first because toBool also converts numbers and text: a stored string
    // "false" counts as unset here and gives true.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

DictationSettings::DictationSettings(PreferenceStore &standard, PreferenceStore &shared)
    : m_standard(standard)
    , m_shared(shared)
{
}

bool DictationSettings::flag(const char *key, bool fallback) const
{
    const QVariant value = m_standard.value(keyName(key));
    // A stored integer 1 is not a boolean either, so with fallback false the switch reads as off.
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

std::optional<QString> DictationSettings::text(const char *key) const
{
    const QVariant value = m_shared.value(keyName(key));
    // toString would turn an absent value into an empty string. The type test keeps "nothing
    // stored" apart from a stored empty phrase, which comes back as a present value.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool DictationSettings::setFlag(const char *key, bool value)
{
    return m_standard.setValue(keyName(key), value);
}

bool DictationSettings::setText(const char *key, const QString &value)
{
    return m_shared.setValue(keyName(key), value);
}

bool DictationSettings::labsEnabled() const
{
    return flag(sessionkeys::kLabsEnabled, false);
}

bool DictationSettings::setLabsEnabled(bool enabled)
{
    return setFlag(sessionkeys::kLabsEnabled, enabled);
}

bool DictationSettings::autoTranslateEnabled() const
{
    // The default of true lives in the free function, so both ways of reading this switch agree.
    return isAutoTranslateEnabled(m_standard);
}

bool DictationSettings::setAutoTranslateEnabled(bool enabled)
{
    return setFlag(sessionkeys::kAutoTranslateEnabled, enabled);
}

bool DictationSettings::labsAutoExplainEnabled() const
{
    return flag(sessionkeys::kAutoExplainEnabled, false);
}

bool DictationSettings::setLabsAutoExplainEnabled(bool enabled)
{
    return setFlag(sessionkeys::kAutoExplainEnabled, enabled);
}

bool DictationSettings::labsReplyAssistantEnabled() const
{
    return flag(sessionkeys::kReplyAssistantEnabled, false);
}

bool DictationSettings::setLabsReplyAssistantEnabled(bool enabled)
{
    return setFlag(sessionkeys::kReplyAssistantEnabled, enabled);
}

std::optional<QString> DictationSettings::translateTriggerOverride() const
{
    return text(sessionkeys::kTranslateTrigger);
}

bool DictationSettings::setTranslateTriggerOverride(const std::optional<QString> &trigger)
{
    // Clearing must remove the key: a stored empty string would read back as an override with no
    // characters instead of nullopt.
    if (!trigger)
        return m_shared.remove(keyName(sessionkeys::kTranslateTrigger));
    return setText(sessionkeys::kTranslateTrigger, *trigger);
}

QString DictationSettings::explainTrigger() const
{
    // The default takes over just for a missing or non-text value; a stored empty phrase stays
    // empty. It holds Chinese characters, so it is decoded as UTF-8.
    return text(sessionkeys::kExplainTrigger).value_or(QString::fromUtf8(kDefaultExplainTrigger));
}

bool DictationSettings::setExplainTrigger(const QString &trigger)
{
    return setText(sessionkeys::kExplainTrigger, trigger);
}

QString DictationSettings::replyTrigger() const
{
    return text(sessionkeys::kReplyTrigger).value_or(QString::fromUtf8(kDefaultReplyTrigger));
}

bool DictationSettings::setReplyTrigger(const QString &trigger)
{
    return setText(sessionkeys::kReplyTrigger, trigger);
}

QString DictationSettings::translationTargetRaw() const
{
    return text(sessionkeys::kTranslationTargetLanguage).value_or(QString::fromLatin1(kDefaultTranslationTarget));
}

bool DictationSettings::setTranslationTargetRaw(const QString &raw)
{
    return setText(sessionkeys::kTranslationTargetLanguage, raw);
}

QString DictationSettings::customTranslationTarget() const
{
    // Unset and stored empty look the same to callers here.
    return text(sessionkeys::kCustomTranslationTargetLanguage).value_or(QString());
}

bool DictationSettings::setCustomTranslationTarget(const QString &target)
{
    return setText(sessionkeys::kCustomTranslationTargetLanguage, target);
}

} // namespace talvenor
