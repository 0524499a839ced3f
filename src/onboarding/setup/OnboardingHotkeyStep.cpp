/*
 * Builds the hotkey page's controls and keeps them in step with the page model and the stored
 * interaction mode. Picks and recordings go to the model first; the page then reads the mode and
 * hotkey back and hands them to the picker, the recorder and the demo card. Changes of the mode or
 * the model come in through refresh(), which also reports a change of canContinue(). The demo card
 * is made without a parent, so it is tracked by a guarded pointer and checked before use.
 */
#include "onboarding/setup/OnboardingHotkeyStep.h"

#include "core/LanguageManager.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace talvenor {

// The model gets a copy of its dependencies, not a move, because currentHotkey, interaction and
// the demo controller are read from the same struct again below.
OnboardingHotkeyStep::OnboardingHotkeyStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_model(dependencies.model)
    , m_currentHotkey(dependencies.model.currentHotkey)
    , m_interaction(dependencies.model.interaction)
{
    setObjectName(QStringLiteral("onboarding-hotkey-step"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    auto *modeCard = new SettingsPanelCard(QMargins(16, 16, 16, 16));
    m_modePicker = new QComboBox;
    m_modePicker->setObjectName(QStringLiteral("onboarding-hotkey-mode-picker"));
    m_modePicker->setAccessibleName(localizedString("settings.hotkey_interaction_mode"));
    // The enum value travels as item data, so the order of the entries does not matter to the
    // lookups by data.
    m_modePicker->addItem(localizedString("settings.hotkey_mode_hold"), int(RecordingHotkeyInteractionMode::hold));
    m_modePicker->addItem(localizedString("settings.hotkey_mode_toggle"), int(RecordingHotkeyInteractionMode::toggle));
    applyMenuPickerStyle(*m_modePicker, kControlWidth);
    // activated fires only for a choice made by the user, so the setCurrentIndex() in refresh()
    // does not come back here as a new choice.
    connect(m_modePicker, &QComboBox::activated, this, [this](int index) {
        m_model.setInteractionMode(RecordingHotkeyInteractionMode(m_modePicker->itemData(index).toInt()));
    });
    modeCard->addWidget(
        new SettingsPanelRow(localizedString("settings.hotkey_interaction_mode"), {}, kControlWidth, m_modePicker));
    column->addWidget(modeCard);

    HotkeyRecorderView::Host host;
    host.onHotkeyRecorded = [this](const HotkeyConfig &config) {
        m_model.hotkeyRecorded(config);
        hotkeyApplied();
    };
    host.onResetToDefault = [this] {
        m_model.resetToDefault();
        hotkeyApplied();
    };
    host.actionButtonWidth = kRecorderButtonWidth;
    host.actionAlignedRight = false;
    host.showResetButtonInline = true;
    host.defaultDisplayString = HotkeyConfig::defaultConfig().displayString;
    m_recorder = new HotkeyRecorderView(m_currentHotkey(), host, dependencies.recorder);
    m_recorder->setObjectName(QStringLiteral("onboarding-hotkey-recorder"));
    connect(m_recorder, &HotkeyRecorderView::isRecordingChanged, &m_model, &OnboardingHotkeyPageModel::setRecordingHotkey);
    column->addWidget(m_recorder);
    column->addStretch(1);

    // The recorder's dependencies are read a second time here for the keycaps, so they must not be
    // moved into the recorder above.
    m_demoCard = new OnboardingHotkeyDemoCard({.controller = dependencies.model.demo,
                                               .levels = dependencies.demoLevels,
                                               .mode = m_interaction.mode(),
                                               .isWindowFocused = std::move(dependencies.isWindowFocused),
                                               .theme = std::move(dependencies.demoTheme),
                                               .hotkey = m_currentHotkey(),
                                               .keycaps = {.feedback = dependencies.recorder.keycapFeedback,
                                                           .keyboardLayout = dependencies.recorder.keyboardLayout,
                                                           .language = dependencies.recorder.language,
                                                           .reduceMotion = dependencies.recorder.reduceMotion}});

    connect(&m_interaction, &RecordingHotkeyInteractionSettings::modeChanged, this, &OnboardingHotkeyStep::refresh);
    connect(&m_model, &OnboardingHotkeyPageModel::changed, this, &OnboardingHotkeyStep::refresh);
    refresh();
}

// The guarded pointer is null if an owner has already destroyed the card, and a card with a parent
// is left to that parent.
OnboardingHotkeyStep::~OnboardingHotkeyStep()
{
    // Nobody took the card: it goes with the page.
    if (m_demoCard && !m_demoCard->parent())
        delete m_demoCard.data();
}

void OnboardingHotkeyStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The recorder still holds the hotkey this page last showed, so the comparison has to come
    // before setConfig().
    const HotkeyConfig current = m_currentHotkey();
    // Changed elsewhere (the settings' recorder) while the page was away: a new take is due.
    if (current != m_recorder->config())
        m_model.currentHotkeyChanged();
    m_recorder->setConfig(current);
    m_recorder->setCurrentDisplay(current.displayString);
    if (m_demoCard)
        m_demoCard->setHotkey(current);
}

// Reads the hotkey back instead of using the recorded one: the model does not save a hotkey with a
// configuration issue, and the recorder and card must show the one in force.
void OnboardingHotkeyStep::hotkeyApplied()
{
    const HotkeyConfig current = m_currentHotkey();
    if (current != m_recorder->config())
        m_model.currentHotkeyChanged();
    m_recorder->setConfig(current);
    if (m_demoCard)
        m_demoCard->setHotkey(current);
    refresh();
}

void OnboardingHotkeyStep::refresh()
{
    const RecordingHotkeyInteractionMode mode = m_interaction.mode();
    m_modePicker->setCurrentIndex(m_modePicker->findData(int(mode)));
    if (m_demoCard)
        m_demoCard->setMode(mode);
    const bool canContinue = m_model.canContinue();
    // exchange stores the new value and returns the old one: going from false to true emits once,
    // and a second refresh with true emits nothing.
    if (std::exchange(m_lastCanContinue, canContinue) != canContinue)
        Q_EMIT canContinueChanged(canContinue);
}

} // namespace talvenor
