#pragma once

#include "core/AppLanguage.h"
#include "postprocess/VoiceCommandSettings.h"

#include <QObject>

#include <functional>
#include <optional>

namespace talvenor {

class DictationSettings;

// The text in the editor of one command's trigger phrase, with explicit save, cancel and reset.
// Saving trims the text, checks it against the other commands' phrases and stores it only when
// it is valid; a refused phrase leaves the stored one and shows why. The translate phrase may
// also be absent (the interface language's built-in phrase is used then): resetting it removes
// the stored phrase, and an untouched draft follows a change of the interface language. Main
// thread only.
class TriggerPhraseDraft : public QObject {
    Q_OBJECT
public:
    // What the note under the editor says.
    enum class Note { none, unsaved, error };

    TriggerPhraseDraft(VoiceCommandAction action, DictationSettings &settings, std::function<AppLanguage()> language,
                       QObject *parent = nullptr);

    VoiceCommandAction action() const { return m_action; }
    QString draft() const { return m_draft; }
    void setDraft(const QString &draft);
    std::optional<VoiceCommandSettingsValidationError> error() const { return m_error; }
    Note note() const;
    // The localisation key of the note, empty for none.
    QString noteKey() const;

    // The phrase in force: the stored one, else (translate only) the built-in one.
    QString currentPhrase() const;
    // The built-in phrase of the action (translate: of the interface language).
    QString defaultPhrase() const;
    VoiceCommandSettings currentSettings() const;

    void save();
    // Back to the phrase in force, without an error (also what coming on screen does).
    void revert();
    void reset();
    // The interface language changed: an untouched draft of the built-in translate phrase takes
    // the new language's phrase.
    void followLanguage(AppLanguage previous, AppLanguage current);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> storedPhrase() const;
    void store(const QString &phrase);
    void assign(const QString &draft, std::optional<VoiceCommandSettingsValidationError> error);

    VoiceCommandAction m_action;
    DictationSettings &m_settings;
    std::function<AppLanguage()> m_language;
    QString m_draft;
    std::optional<VoiceCommandSettingsValidationError> m_error;
};

} // namespace talvenor
