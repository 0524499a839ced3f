#pragma once

#include "ui/SettingsPageScaffold.h"

namespace talvenor {

class DictationSettings;
class LanguageManager;
class MultimodalConfigStore;
class PreferenceStore;
class SettingsPanelCard;
class SettingsPanelRow;
class SettingsSwitch;
class TriggerPhraseDraft;
class TriggerPhraseEditor;

// The Labs tab: the master switch with its warning, and while it is on the explain command and
// the reply assistant, each with its switch and, while switched on and a model can serve it,
// its trigger phrase editor. Switching the master off turns every lab feature off, in both
// preference stores.
class LabScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        DictationSettings &settings;
        MultimodalConfigStore &multimodalStore;
        LanguageManager &language;
        PreferenceStore &standard;
        PreferenceStore &shared;
    };

    explicit LabScreen(Dependencies dependencies, QWidget *parent = nullptr);

    void setLabsEnabled(bool enabled);

    SettingsSwitch *masterSwitch() const { return m_master; }
    SettingsPanelCard *explainCard() const { return m_explainCard; }
    SettingsPanelCard *replyCard() const { return m_replyCard; }
    SettingsSwitch *explainSwitch() const { return m_explainSwitch; }
    SettingsSwitch *replySwitch() const { return m_replySwitch; }
    SettingsPanelRow *explainRow() const { return m_explainRow; }
    SettingsPanelRow *replyRow() const { return m_replyRow; }
    QWidget *explainPhraseRow() const { return m_explainPhraseRow; }
    QWidget *replyPhraseRow() const { return m_replyPhraseRow; }
    TriggerPhraseDraft &explainDraft() const { return *m_explainDraft; }
    TriggerPhraseDraft &replyDraft() const { return *m_replyDraft; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Dependencies m_dependencies;
    TriggerPhraseDraft *m_explainDraft = nullptr;
    TriggerPhraseDraft *m_replyDraft = nullptr;
    SettingsSwitch *m_master = nullptr;
    SettingsPanelCard *m_explainCard = nullptr;
    SettingsSwitch *m_explainSwitch = nullptr;
    SettingsPanelRow *m_explainRow = nullptr;
    QWidget *m_explainDivider = nullptr;
    QWidget *m_explainPhraseRow = nullptr;
    SettingsPanelCard *m_replyCard = nullptr;
    SettingsSwitch *m_replySwitch = nullptr;
    SettingsPanelRow *m_replyRow = nullptr;
    QWidget *m_replyDivider = nullptr;
    QWidget *m_replyPhraseRow = nullptr;
};

} // namespace talvenor
