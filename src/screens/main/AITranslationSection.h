#pragma once

#include "ui/SettingsPanelCard.h"

namespace talvenor {

class DictationSettings;
class LanguageManager;
class MultimodalConfigStore;
class PreferenceStore;
class SettingsPanelDivider;
class SettingsPanelRow;
class SettingsSwitch;
class TranslationTargetSettingsRows;
class TriggerPhraseDraft;
class TriggerPhraseEditor;

// The translate voice command's card: the switch, and while it is on and a language model is
// configured, the trigger phrase editor and the target language. Without a language model the
// switch is disabled and keeps its stored position.
class AITranslationSection : public SettingsPanelCard {
    Q_OBJECT
public:
    struct Dependencies {
        DictationSettings &settings;
        MultimodalConfigStore &multimodalStore;
        LanguageManager &language;
        // Watched: the switch lives in the standard store, the phrases and target in the shared one.
        PreferenceStore &standard;
        PreferenceStore &shared;
    };

    explicit AITranslationSection(Dependencies dependencies, QWidget *parent = nullptr);

    SettingsSwitch *translationSwitch() const { return m_switch; }
    SettingsPanelRow *switchRow() const { return m_switchRow; }
    TriggerPhraseDraft &draft() const { return *m_draft; }
    TriggerPhraseEditor *phraseEditor() const { return m_editor; }
    QWidget *phraseRow() const { return m_phraseRow; }
    TranslationTargetSettingsRows *targetRows() const { return m_targetRows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Dependencies m_dependencies;
    TriggerPhraseDraft *m_draft = nullptr;
    SettingsSwitch *m_switch = nullptr;
    SettingsPanelRow *m_switchRow = nullptr;
    SettingsPanelDivider *m_phraseDivider = nullptr;
    QWidget *m_phraseRow = nullptr;
    TriggerPhraseEditor *m_editor = nullptr;
    SettingsPanelDivider *m_targetDivider = nullptr;
    TranslationTargetSettingsRows *m_targetRows = nullptr;
};

} // namespace talvenor
