/*
 * Shows a master switch and two feature cards, explain and reply, and works out their state in
 * refresh() from the dictation settings and the model routes available. Clicks write to the
 * settings, while changes in either preference store or in the model configuration run refresh()
 * again. Turning the master switch off hides the cards and also clears the features behind them.
 * Each trigger phrase is edited through a draft that belongs to the page and is reverted whenever
 * the page is shown.
 */
#include "screens/main/LabScreen.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/LabFeatures.h"
#include "screens/main/MainPreferenceKeys.h"
#include "screens/main/TriggerPhraseDraft.h"
#include "screens/main/TriggerPhraseEditor.h"
#include "session/DictationSettings.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace talvenor {

namespace {

SettingsSwitch *labSwitch(const char *objectName, const char *titleKey)
{
    auto *toggle = new SettingsSwitch;
    toggle->setObjectName(QLatin1String(objectName));
    toggle->setAccessibleName(localizedString(titleKey));
    return toggle;
}

QWidget *labWarningLine()
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *symbol = new QLabel(QStringLiteral("⚠"));
    settingsText::setForeground(*symbol, appPalette::warning());
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *text = new QLabel(localizedString("lab.warning_desc"));
    text->setObjectName(QStringLiteral("lab-warning"));
    text->setWordWrap(true);
    QFont font = text->font();
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    settingsText::setForeground(*text, appPalette::warning());
    layout->addWidget(text, 1);
    return line;
}

} // namespace

LabScreen::LabScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("lab.title"), localizedString("lab.subtitle"), Scrolling::vertical, nullptr,
                           parent)
    , m_dependencies(dependencies)
{
    setObjectName(QStringLiteral("lab-screen"));
    LanguageManager *language = &m_dependencies.language;
    // Asks the manager at every call, so a draft gets the language in force then and not the one
    // at construction. The pointer leads to the manager itself, which has to outlive the drafts.
    const auto interfaceLanguage = [language] { return language->language(); };
    // The drafts are created before the cards because the phrase editors below take them by
    // reference. With the page as parent they are deleted along with it.
    m_explainDraft = new TriggerPhraseDraft(VoiceCommandAction::explain, m_dependencies.settings, interfaceLanguage, this);
    m_replyDraft = new TriggerPhraseDraft(VoiceCommandAction::reply, m_dependencies.settings, interfaceLanguage, this);

    auto *masterCard = new SettingsPanelCard;
    masterCard->setObjectName(QStringLiteral("lab-master-card"));
    m_master = labSwitch("labs-master-switch", "lab.master_toggle");
    // Goes through setLabsEnabled() and not straight to the settings, because turning the labs off
    // has to clear the features as well.
    connect(m_master, &SettingsSwitch::clicked, this, &LabScreen::setLabsEnabled);
    masterCard->addWidget(new SettingsPanelRow(localizedString("lab.master_toggle"),
                                               localizedString("lab.master_toggle_desc"), 200, m_master));
    masterCard->addWidget(new SettingsPanelDivider);
    masterCard->addWidget(labWarningLine());
    addContent(masterCard);

    m_explainCard = new SettingsPanelCard;
    m_explainCard->setObjectName(QStringLiteral("lab-explain-card"));
    m_explainSwitch = labSwitch("explain-switch", "lab.auto_explain_toggle");
    connect(m_explainSwitch, &SettingsSwitch::clicked, this,
            [this](bool on) { m_dependencies.settings.setLabsAutoExplainEnabled(on); });
    m_explainRow = new SettingsPanelRow(localizedString("lab.auto_explain_toggle"),
                                        localizedString("lab.auto_explain_toggle_desc"), 200, m_explainSwitch);
    m_explainCard->addWidget(m_explainRow);
    // The divider and the phrase row are members so that refresh() can hide them while the switch
    // row above stays visible.
    m_explainDivider = new SettingsPanelDivider;
    m_explainCard->addWidget(m_explainDivider);
    m_explainPhraseRow = new SettingsPanelRow(localizedString("lab.trigger_word.explain"),
                                              localizedString("lab.trigger_word_desc"), 320,
                                              new TriggerPhraseEditor(*m_explainDraft));
    m_explainCard->addWidget(m_explainPhraseRow);
    addContent(m_explainCard);

    m_replyCard = new SettingsPanelCard;
    m_replyCard->setObjectName(QStringLiteral("lab-reply-card"));
    m_replySwitch = labSwitch("reply-switch", "lab.reply_assistant_toggle");
    connect(m_replySwitch, &SettingsSwitch::clicked, this,
            [this](bool on) { m_dependencies.settings.setLabsReplyAssistantEnabled(on); });
    // The description follows the models' availability (refresh).
    m_replyRow = new SettingsPanelRow(localizedString("lab.reply_assistant_toggle"), {}, 200, m_replySwitch);
    m_replyCard->addWidget(m_replyRow);
    m_replyDivider = new SettingsPanelDivider;
    m_replyCard->addWidget(m_replyDivider);
    m_replyPhraseRow = new SettingsPanelRow(localizedString("lab.trigger_word.reply"),
                                            localizedString("lab.trigger_word_desc"), 320,
                                            new TriggerPhraseEditor(*m_replyDraft));
    m_replyCard->addWidget(m_replyPhraseRow);
    addContent(m_replyCard);

    // refresh() takes no arguments, so Qt drops the key that valueChanged carries, and a change of
    // any key recomputes the page. If both references name one store, a change runs it twice with
    // the same result.
    connect(&m_dependencies.multimodalStore, &MultimodalConfigStore::configChanged, this, &LabScreen::refresh);
    connect(&m_dependencies.standard, &PreferenceStore::valueChanged, this, &LabScreen::refresh);
    connect(&m_dependencies.shared, &PreferenceStore::valueChanged, this, &LabScreen::refresh);
    // Without this first call the switches and the visibility of the cards would not match the
    // settings until some change signal arrived.
    refresh();
}

// Turning the labs on sets only the master flag. As turning them off has cleared the features, an
// off followed by an on brings the cards back with their features off.
void LabScreen::setLabsEnabled(bool enabled)
{
    DictationSettings &settings = m_dependencies.settings;
    settings.setLabsEnabled(enabled);
    if (!enabled) {
        settings.setLabsAutoExplainEnabled(false);
        m_dependencies.standard.setValue(QLatin1String(mainkeys::kLabsEnableLocalAsr), false);
        settings.setLabsReplyAssistantEnabled(false);
        m_dependencies.standard.setValue(QLatin1String(mainkeys::kLabsEnablePinyinInput), false);
        // Writes the sub-feature keys directly in both stores, so neither is left with a feature
        // still on, whichever of them is read later.
        disableLabSubFeatures(m_dependencies.standard, m_dependencies.shared);
    }
    // The writes above can already have run refresh() through valueChanged with only some features
    // cleared; this last call shows the final state.
    refresh();
}

void LabScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    // Reverting on show rather than on hide means that editing starts over each time the page
    // comes back, however it was left.
    m_explainDraft->revert();
    m_replyDraft->revert();
}

// Reads the settings and routes and changes only widgets, so running it in answer to a store
// change causes no further store change.
void LabScreen::refresh()
{
    const DictationSettings &settings = m_dependencies.settings;
    const bool labsEnabled = settings.labsEnabled();
    const bool hasLanguage = m_dependencies.multimodalStore.isLanguageRouteAvailable();
    // Reply works with either route, while explain needs the language route. With only a vision
    // route, the reply switch is usable and the explain switch is disabled.
    const bool hasReplyRoute = hasLanguage || m_dependencies.multimodalStore.isVisionRouteAvailable();
    const bool explainOn = settings.labsAutoExplainEnabled();
    const bool replyOn = settings.labsReplyAssistantEnabled();

    const auto show = [](SettingsSwitch *toggle, bool checked, bool enabled) {
        // Stops the switch from signalling this update as if it were a new choice.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(checked);
        toggle->setEnabled(enabled);
    };
    show(m_master, labsEnabled, true);
    m_explainCard->setVisible(labsEnabled);
    m_replyCard->setVisible(labsEnabled);
    // Without a language model the explain switch reads off; the stored value is kept.
    show(m_explainSwitch, explainOn && hasLanguage, hasLanguage);
    // A switch that cannot be turned on says why.
    m_explainRow->setDescription(localizedString(hasLanguage ? "lab.auto_explain_toggle_desc"
                                                             : "lab.auto_explain_requires_model"));
    // The phrase row needs both the stored setting and the route: explain stored as on but without
    // a language route hides it just as off does.
    m_explainDivider->setVisible(explainOn && hasLanguage);
    m_explainPhraseRow->setVisible(explainOn && hasLanguage);
    show(m_replySwitch, replyOn, hasReplyRoute);
    m_replyRow->setDescription(localizedString(hasReplyRoute ? "lab.reply_assistant_toggle_desc"
                                                             : "lab.reply_assistant_requires_model"));
    m_replyDivider->setVisible(replyOn && hasReplyRoute);
    m_replyPhraseRow->setVisible(replyOn && hasReplyRoute);
}

} // namespace talvenor
