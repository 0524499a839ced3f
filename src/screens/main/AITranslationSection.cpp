/*
 * Builds the translation card and keeps it in step with the settings. The switch writes only to
 * the settings; the visible result comes back through the preference stores' signals, which all
 * end in refresh(). That method reads the current values and never writes a setting, so it can run
 * after any change. The trigger phrase draft is shared with its editor and follows the interface
 * language separately.
 */
#include "screens/main/AITranslationSection.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/TranslationTargetSettingsRows.h"
#include "screens/main/TriggerPhraseDraft.h"
#include "screens/main/TriggerPhraseEditor.h"
#include "session/DictationSettings.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"

#include <QLabel>

namespace talvenor {

AITranslationSection::AITranslationSection(Dependencies dependencies, QWidget *parent)
    : SettingsPanelCard(QMargins(16, 16, 16, 16), parent)
    , m_dependencies(dependencies)
{
    setObjectName(QStringLiteral("ai-translation-card"));
    LanguageManager *language = &m_dependencies.language;
    // Made before the editor, which takes a reference to it. The language is passed as a function,
    // so the draft can ask for the current one whenever it needs it.
    m_draft = new TriggerPhraseDraft(VoiceCommandAction::translate, m_dependencies.settings,
                                     [language] { return language->language(); }, this);

    m_switch = new SettingsSwitch;
    m_switch->setObjectName(QStringLiteral("auto-translate-switch"));
    m_switch->setAccessibleName(localizedString("lab.auto_translate_toggle"));
    connect(m_switch, &SettingsSwitch::clicked, this,
            [this](bool on) { m_dependencies.settings.setAutoTranslateEnabled(on); });
    // The description follows the language model's availability (refresh).
    m_switchRow = new SettingsPanelRow(localizedString("lab.auto_translate_toggle"), {}, 200, m_switch);
    addWidget(m_switchRow);

    m_phraseDivider = new SettingsPanelDivider;
    addWidget(m_phraseDivider);
    m_editor = new TriggerPhraseEditor(*m_draft);
    m_phraseRow = new SettingsPanelRow(localizedString("lab.trigger_word.translate"),
                                       localizedString("lab.trigger_word_desc"), 320, m_editor);
    addWidget(m_phraseRow);
    m_targetDivider = new SettingsPanelDivider;
    addWidget(m_targetDivider);
    m_targetRows = new TranslationTargetSettingsRows(false, m_dependencies.settings, m_dependencies.shared);
    addWidget(m_targetRows);

    connect(&m_dependencies.multimodalStore, &MultimodalConfigStore::configChanged, this, &AITranslationSection::refresh);
    connect(&m_dependencies.standard, &PreferenceStore::valueChanged, this, &AITranslationSection::refresh);
    connect(&m_dependencies.shared, &PreferenceStore::valueChanged, this, &AITranslationSection::refresh);
    connect(m_draft, &TriggerPhraseDraft::changed, this, &AITranslationSection::refresh);
    // The signal carries only the new language, but the draft needs the old one too. The mutable
    // lambda keeps its own copy: starting in A, changes to B and then C call followLanguage(A, B)
    // and followLanguage(B, C).
    AppLanguage shownLanguage = m_dependencies.language.language();
    connect(&m_dependencies.language, &LanguageManager::languageChanged, this,
            [this, shownLanguage](AppLanguage current) mutable {
                m_draft->followLanguage(std::exchange(shownLanguage, current), current);
            });
    refresh();
}

// The draft is reverted at each show, so the card does not reopen with the draft of an earlier
// visit.
void AITranslationSection::showEvent(QShowEvent *event)
{
    SettingsPanelCard::showEvent(event);
    m_draft->revert();
}

void AITranslationSection::refresh()
{
    const bool routeAvailable = m_dependencies.multimodalStore.isLanguageRouteAvailable();
    const bool enabled = m_dependencies.settings.autoTranslateEnabled();
    {
        // Signals are blocked so that setting the position from the stored value is not mistaken
        // for a user's change.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(enabled);
    }
    m_switch->setEnabled(routeAvailable);
    m_switchRow->setDescription(localizedString(routeAvailable ? "lab.auto_translate_toggle_desc"
                                                               : "ai.translation_requires_model"));
    // With the setting on but no language route, the switch stays on and disabled while the
    // details are hidden; they return once a route is available.
    const bool showsDetails = enabled && routeAvailable;
    m_phraseDivider->setVisible(showsDetails);
    m_phraseRow->setVisible(showsDetails);
    m_targetDivider->setVisible(showsDetails);
    m_targetRows->setVisible(showsDetails);
}

} // namespace talvenor
