#pragma once

#include <QString>

#include <optional>

namespace talvenor {

class PreferenceStore;

// The lab switches and voice-command phrases of dictation. Nothing is cached: every read goes to
// the preference store and every write is stored at once, so the settings screens, the
// coordinator and post-processing (which reads the phrases as its voice-command settings) always
// agree. A value that is missing, or stored with another type, reads as the
// default. The switches live in the standard store, the phrases and the translation target in
// the shared one. Setters report whether the value was stored. Main thread only.
// Whether the translate voice command is on in `standard`: the stored boolean, and true when the
// key is absent or holds anything else.
bool isAutoTranslateEnabled(const PreferenceStore &standard);

class DictationSettings {
public:
    static constexpr auto kDefaultExplainTrigger = "帮我解释";
    static constexpr auto kDefaultReplyTrigger = "帮我回复";
    static constexpr auto kDefaultTranslationTarget = "english";

    DictationSettings(PreferenceStore &standard, PreferenceStore &shared);

    bool labsEnabled() const;
    bool setLabsEnabled(bool enabled);
    bool autoTranslateEnabled() const;
    bool setAutoTranslateEnabled(bool enabled);
    bool labsAutoExplainEnabled() const;
    bool setLabsAutoExplainEnabled(bool enabled);
    bool labsReplyAssistantEnabled() const;
    bool setLabsReplyAssistantEnabled(bool enabled);

    // Absent: post-processing uses the built-in phrase of the interface language. An empty
    // phrase is still a phrase.
    std::optional<QString> translateTriggerOverride() const;
    bool setTranslateTriggerOverride(const std::optional<QString> &trigger);
    QString explainTrigger() const;
    bool setExplainTrigger(const QString &trigger);
    QString replyTrigger() const;
    bool setReplyTrigger(const QString &trigger);
    QString translationTargetRaw() const;
    bool setTranslationTargetRaw(const QString &raw);
    QString customTranslationTarget() const;
    bool setCustomTranslationTarget(const QString &target);

private:
    bool flag(const char *key, bool fallback) const;
    std::optional<QString> text(const char *key) const;
    bool setFlag(const char *key, bool value);
    bool setText(const char *key, const QString &value);

    PreferenceStore &m_standard;
    PreferenceStore &m_shared;
};

} // namespace talvenor
