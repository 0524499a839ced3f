/*
 * Builds the input settings page once in the constructor and from then on only updates the widgets
 * it made. Controls write to the preference store, the settings objects or the permission model,
 * and the change signals of these lead back to code that reads the source again instead of relying
 * on the widget. Hotkey changes take their own path through applyHotkey(), which reads the hotkey
 * in force back into the recorder. Showing and hiding the page start and stop the permission
 * polling, with m_monitoringToken as the record of whether it runs.
 */
#include "screens/main/InputSetupScreen.h"

#include "audio/WhisperModeSettings.h"
#include "core/LanguageManager.h"
#include "core/TextDisplayMode.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "hotkey/views/HotkeyRecorderView.h"
#include "platform/PreferenceStore.h"
#include "screens/main/InputPermissionModel.h"
#include "screens/main/RecordingDeviceSettingsSection.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "segmentation/TextDisplay.h"
#include "ui/PermissionStatusIndicatorRow.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"
#include "ui/TextActionButton.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace talvenor {

namespace {

constexpr int kInputControlWidth = 200;
// The display string of an Fn hotkey.
constexpr auto kFnDisplay = "FN";

QString keyName(const char *key)
{
    return QString::fromLatin1(key);
}

// A card title, after a glyph when the desktop's fonts have one that stands for its symbol.
QLabel *cardTitle(const QString &glyph, const char *key)
{
    return settingsText::optionTitle(glyph.isEmpty() ? localizedString(key)
                                                     : glyph + QStringLiteral("  ") + localizedString(key));
}

QComboBox *menuPicker(const char *objectName, const char *accessibleKey)
{
    auto *picker = new QComboBox;
    picker->setObjectName(QLatin1String(objectName));
    if (accessibleKey)
        picker->setAccessibleName(localizedString(accessibleKey));
    applyMenuPickerStyle(*picker, kInputControlWidth);
    return picker;
}

// Treats anything but the exact text of afterRecording as whileSpeaking, so a missing or unknown
// value still gives the picker an entry to select.
TextDisplayMode shownTextDisplayMode(const PreferenceStore &standard)
{
    return standard.value(keyName(segmentationkeys::kTextDisplayMode)).toString()
            == kTextDisplayModeTable.text(TextDisplayMode::afterRecording)
        ? TextDisplayMode::afterRecording
        : TextDisplayMode::whileSpeaking;
}

} // namespace

// The parameter is moved into m_dependencies, so the body has to use the member. Most dependencies
// are references, and the objects behind them must live at least as long as the page uses them.
InputSetupScreen::InputSetupScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("input_setup.title"), localizedString("input_setup.subtitle"),
                           Scrolling::vertical, nullptr, parent)
    , m_dependencies(std::move(dependencies))
    , m_buttonWidth(actionButtonWidth())
{
    setObjectName(QStringLiteral("input-setup-screen"));
    // Settles an unknown stored mode once, from the settings of earlier versions.
    storedTextDisplayMode(m_dependencies.standard);
    // The cards have to exist before the connections and refreshes below, because
    // refreshPermissions() and refreshTextDisplay() use the widget pointers without a null check.
    // The order of these calls is also the order in which the content is added to the page.
    buildPermissionsCard();
    buildWhisperCard();
    buildTextDisplayCard();
    m_deviceSection = new RecordingDeviceSettingsSection(m_dependencies.deviceSettings, m_dependencies.devices,
                                                         m_dependencies.choosePreferredDevice);
    addContent(m_deviceSection);
    buildHotkeyCard();

    connect(&m_dependencies.permissions, &InputPermissionModel::changed, this, &InputSetupScreen::refreshPermissions);
    // Reacts to a write of either key from anywhere, the pickers' own handlers included. That
    // return path is what shows or hides the frequency row after a mode is picked.
    connect(&m_dependencies.standard, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(segmentationkeys::kTextDisplayMode)
            || key == QLatin1String(segmentationkeys::kTextDisplayFrequency))
            refreshTextDisplay();
    });
    connect(&m_dependencies.whisperMode, &WhisperModeSettings::isEnabledChanged, this, [this](bool enabled) {
        // Mirrors the state of the settings object without the switch announcing the update
        // through signals of its own.
        const QSignalBlocker blocker(m_whisperSwitch);
        m_whisperSwitch->setChecked(enabled);
    });
    connect(&m_dependencies.interaction, &RecordingHotkeyInteractionSettings::modeChanged, this,
            &InputSetupScreen::refreshHotkey);
    refreshPermissions();
    refreshTextDisplay();
    refreshHotkey();
}

InputSetupScreen::~InputSetupScreen()
{
    // Covers a page destroyed while its monitoring still runs; after hideEvent() the token is null
    // and nothing is left to stop. The permission model must still exist at this point.
    if (!m_monitoringToken.isNull())
        m_dependencies.permissions.stopMonitoring(m_monitoringToken);
}

int InputSetupScreen::actionButtonWidth()
{
    // A default QFont is the application's font, so the result depends on that font as well as on
    // the language. A widest label of 80 pixels gives 108 and is raised to 120, while one of 130
    // gives 158. The page keeps the width its constructor measured.
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const char *key : {"input_setup.authorize_accessibility", "settings.authorize", "settings.record_hotkey",
                            "input_setup.authorize_keyboard_response"})
        widest = std::max(widest, metrics.horizontalAdvance(localizedString(key)));
    return std::max(120, widest + 28);
}

// Creates the two rows without content. Titles, granted state and button actions come from
// refreshPermissions(), which must run before the card is of use.
void InputSetupScreen::buildPermissionsCard()
{
    auto *card = new SettingsPanelCard;
    card->setObjectName(QStringLiteral("permissions-card"));
    card->addWidget(cardTitle({}, "settings.permission_status"));
    m_accessibilityRow = new PermissionStatusIndicatorRow({});
    m_accessibilityRow->setObjectName(QStringLiteral("accessibility-row"));
    card->addWidget(m_accessibilityRow);
    m_microphoneRow = new PermissionStatusIndicatorRow({});
    m_microphoneRow->setObjectName(QStringLiteral("microphone-row"));
    card->addWidget(m_microphoneRow);

    // One container holds both the text and the restart button, so refreshPermissions() can show
    // or hide them with a single call.
    m_recovery = new QWidget;
    m_recovery->setObjectName(QStringLiteral("accessibility-recovery"));
    auto *recovery = new QVBoxLayout(m_recovery);
    recovery->setContentsMargins(0, 0, 0, 0);
    auto *recoveryText = new QLabel(localizedString("permissions.accessibility_recovery"));
    recoveryText->setWordWrap(true);
    recoveryText->setForegroundRole(QPalette::PlaceholderText);
    recovery->addWidget(recoveryText);
    auto *restart = new TextActionButton(localizedString("permissions.restart"));
    restart->setObjectName(QStringLiteral("permission-restart-button"));
    connect(restart, &QPushButton::clicked, &m_dependencies.permissions,
            &InputPermissionModel::restartAfterPermissionChange);
    recovery->addWidget(restart, 0, Qt::AlignLeft);
    card->addWidget(m_recovery);
    addContent(card);
}

void InputSetupScreen::buildWhisperCard()
{
    auto *card = new SettingsPanelCard;
    m_whisperSwitch = new SettingsSwitch;
    m_whisperSwitch->setObjectName(QStringLiteral("whisper-mode-switch"));
    m_whisperSwitch->setAccessibleName(localizedString("input_setup.whisper_mode"));
    m_whisperSwitch->setChecked(m_dependencies.whisperMode.isEnabled());
    // The click goes straight to the settings object, and isEnabledChanged carries the resulting
    // state back to the switch, as it does for a change made elsewhere.
    connect(m_whisperSwitch, &SettingsSwitch::clicked, &m_dependencies.whisperMode, &WhisperModeSettings::setEnabled);
    card->addWidget(new SettingsPanelRow(localizedString("input_setup.whisper_mode"),
                                         localizedString("input_setup.whisper_mode_desc"), kInputControlWidth,
                                         m_whisperSwitch));
    addContent(card);
}

void InputSetupScreen::buildTextDisplayCard()
{
    auto *card = new SettingsPanelCard;
    m_modePicker = menuPicker("text-display-mode-picker", "input_setup.text_display_mode");
    // The raw text serves twice: as the end of the translation key and as the item data. Because
    // the data is the stored form itself, the handler below can write it unchanged and
    // refreshTextDisplay() can look it up with findData(). A new case in the table therefore also
    // needs its own translation.
    for (TextDisplayMode mode : kTextDisplayModeTable.allCases()) {
        const QString raw = kTextDisplayModeTable.text(mode);
        m_modePicker->addItem(localizedString(QStringLiteral("input_setup.text_display_mode.") + raw), raw);
    }
    card->addWidget(new SettingsPanelRow(localizedString("input_setup.text_display_mode"),
                                         localizedString("input_setup.text_display_mode_desc"), kInputControlWidth,
                                         m_modePicker));
    // Kept as a member, unlike the divider of the hotkey card, because it disappears together with
    // the frequency row.
    m_frequencyDivider = new SettingsPanelDivider;
    card->addWidget(m_frequencyDivider);
    m_frequencyPicker = menuPicker("text-display-frequency-picker", "input_setup.text_display_frequency");
    for (TextDisplayFrequency frequency : kTextDisplayFrequencyTable.allCases()) {
        const QString raw = kTextDisplayFrequencyTable.text(frequency);
        m_frequencyPicker->addItem(localizedString(QStringLiteral("input_setup.text_display_frequency.") + raw), raw);
    }
    m_frequencyRow = new SettingsPanelRow(localizedString("input_setup.text_display_frequency"),
                                          localizedString("input_setup.text_display_frequency_desc"), kInputControlWidth,
                                          m_frequencyPicker);
    card->addWidget(m_frequencyRow);
    // QComboBox sends activated for a choice by the user and not for setCurrentIndex(), so
    // selecting an entry in a refresh never writes to the store. Picking the entry that is already
    // selected sends it too and writes the same value again.
    connect(m_modePicker, &QComboBox::activated, this, [this](int index) {
        m_dependencies.standard.setValue(keyName(segmentationkeys::kTextDisplayMode), m_modePicker->itemData(index));
    });
    connect(m_frequencyPicker, &QComboBox::activated, this, [this](int index) {
        m_dependencies.standard.setValue(keyName(segmentationkeys::kTextDisplayFrequency),
                                         m_frequencyPicker->itemData(index));
    });
    addContent(card);
}

void InputSetupScreen::buildHotkeyCard()
{
    auto *card = new SettingsPanelCard;
    card->setObjectName(QStringLiteral("hotkey-card"));
    card->addWidget(cardTitle({}, "settings.hotkey"));
    m_interactionPicker = menuPicker("hotkey-interaction-picker", "settings.hotkey_interaction_mode");
    // The mode is stored as an int in the item data. The handler below casts it back, and
    // refreshHotkey() has to search with the same int form to find the entry.
    m_interactionPicker->addItem(localizedString("settings.hotkey_mode_hold"),
                                 int(RecordingHotkeyInteractionMode::hold));
    m_interactionPicker->addItem(localizedString("settings.hotkey_mode_toggle"),
                                 int(RecordingHotkeyInteractionMode::toggle));
    connect(m_interactionPicker, &QComboBox::activated, this, [this](int index) {
        m_dependencies.interaction.setMode(RecordingHotkeyInteractionMode(m_interactionPicker->itemData(index).toInt()));
    });
    card->addWidget(new SettingsPanelRow(localizedString("settings.hotkey_interaction_mode"),
                                         localizedString("settings.hotkey_interaction_mode_desc"), kInputControlWidth,
                                         m_interactionPicker));
    card->addWidget(new SettingsPanelDivider);

    HotkeyRecorderView::Host host;
    // Both callbacks hold a plain pointer to the page, so the recorder must not call them once the
    // page is gone.
    host.onHotkeyRecorded = [this](const HotkeyConfig &config) { handleHotkeyRecorded(config); };
    host.onResetToDefault = [this] { resetHotkeyToDefault(); };
    host.actionButtonWidth = m_buttonWidth;
    host.actionAlignedRight = false;
    host.showResetButtonInline = true;
    host.defaultDisplayString = HotkeyConfig::defaultConfig().displayString;
    m_recorder = new HotkeyRecorderView(m_dependencies.currentHotkey(), host,
                                        {.language = m_dependencies.language,
                                         .keyboardLayout = m_dependencies.keyboardLayout,
                                         .keycapFeedback = m_dependencies.keycapFeedback,
                                         .interceptor = m_dependencies.keyInterceptor,
                                         .focusRegistry = m_dependencies.focusRegistry,
                                         .reduceMotion = m_dependencies.reduceMotion});
    m_recorder->setObjectName(QStringLiteral("hotkey-recorder"));
    // The Fn row depends on what the recorder displays at the moment, not just on the hotkey in
    // force, so a change of the display has to run the refresh as well.
    connect(m_recorder, &HotkeyRecorderView::currentDisplayChanged, this, &InputSetupScreen::refreshHotkey);
    card->addWidget(m_recorder);

    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("hotkey-hint"));
    m_hint->setWordWrap(true);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(m_hint);
    m_fnRow = new PermissionStatusIndicatorRow({});
    m_fnRow->setObjectName(QStringLiteral("fn-key-row"));
    card->addWidget(m_fnRow);
    addContent(card);
}

// Runs once at construction and then on every changed() of the model. It sets the full content of
// both rows each time, so no earlier state needs to be compared.
void InputSetupScreen::refreshPermissions()
{
    InputPermissionModel &permissions = m_dependencies.permissions;
    // Disabling the page disables the controls inside it. Enabling it again leaves a child that
    // was disabled explicitly as it is, so the microphone row's own state below is kept apart.
    setEnabled(!permissions.isSuspended());
    // The action is run long after this function has returned. That works because the captured
    // reference refers to the model itself, not to a local object, and so the model has to outlive
    // the row's use of it.
    m_accessibilityRow->setContent({
        .title = localizedString("settings.accessibility_permission"),
        .description = localizedString("settings.accessibility_desc"),
        .isGranted = permissions.isAccessibilityGranted(),
        .actionTitle = localizedString("input_setup.authorize_accessibility"),
        .authorizedTitle = localizedString("settings.authorized"),
        .alwaysShowAction = false,
        .buttonWidth = m_buttonWidth,
        .usesAccentCTA = true,
        .showsStatusDot = true,
        .action = [&permissions] { permissions.requestAccessibility(); },
    });
    m_microphoneRow->setContent({
        .title = localizedString("onboarding.permissions.microphone"),
        .description = localizedString("onboarding.permissions.microphone_detail"),
        .isGranted = permissions.isMicrophoneGranted(),
        .actionTitle = localizedString("settings.authorize"),
        .authorizedTitle = localizedString("settings.authorized"),
        .alwaysShowAction = false,
        .buttonWidth = m_buttonWidth,
        .usesAccentCTA = true,
        .showsStatusDot = true,
        .action =
            [&permissions] {
                // The grant is read at the click, not when the row was filled. If it arrived in
                // between, the button opens the privacy settings instead of requesting again,
                // unless the permission state is suspended.
                if (!permissions.isMicrophoneGranted())
                    permissions.requestMicrophone();
                else if (!permissions.isSuspended())
                    permissions.openPrivacySettings(QStringLiteral("Microphone"));
            },
    });
    // Keeps a second request from being started here while one is running.
    m_microphoneRow->setEnabled(!permissions.isRequestingMicrophone());
    m_recovery->setVisible(permissions.showsAccessibilityRecovery());
    // Whether the Fn key is configured correctly comes from the same model, so a permission change
    // has to reach the hotkey card too.
    refreshHotkey();
}

// Takes both values from the store and selects the entries whose data matches. findData() would
// return -1 for an unknown text and clear the selection, but the texts come from the same tables
// that filled the pickers.
void InputSetupScreen::refreshTextDisplay()
{
    const TextDisplayMode mode = shownTextDisplayMode(m_dependencies.standard);
    const TextDisplayFrequency frequency = storedTextDisplayFrequency(m_dependencies.standard);
    {
        const QSignalBlocker blocker(m_modePicker);
        m_modePicker->setCurrentIndex(m_modePicker->findData(kTextDisplayModeTable.text(mode)));
    }
    {
        const QSignalBlocker blocker(m_frequencyPicker);
        m_frequencyPicker->setCurrentIndex(m_frequencyPicker->findData(kTextDisplayFrequencyTable.text(frequency)));
    }
    // Hiding the row leaves the stored frequency alone, so the earlier choice is selected again
    // when the mode goes back to whileSpeaking.
    const bool showsFrequency = mode == TextDisplayMode::whileSpeaking;
    m_frequencyDivider->setVisible(showsFrequency);
    m_frequencyRow->setVisible(showsFrequency);
}

// Brings the picker, the hint and the Fn row into line with the interaction mode, the recorder's
// display and the permission model. A signal from any of these sources ends up here.
void InputSetupScreen::refreshHotkey()
{
    // The recorder's display decides about the Fn row below, so there is nothing to work out
    // before the recorder exists.
    if (!m_recorder)
        return;
    const RecordingHotkeyInteractionMode mode = m_dependencies.interaction.mode();
    {
        const QSignalBlocker blocker(m_interactionPicker);
        m_interactionPicker->setCurrentIndex(m_interactionPicker->findData(int(mode)));
    }
    m_hint->setText(QStringLiteral("ⓘ ")
                    + localizedString(mode == RecordingHotkeyInteractionMode::toggle ? "settings.hotkey_hint_toggle"
                                                                                       : "settings.hotkey_hint_hold"));
    // The display must equal "FN" exactly. An empty fnKeyReachesDesktop counts as yes; testing it
    // first also avoids the std::bad_function_call that calling an empty std::function throws.
    const bool showsFnRow = m_recorder->currentDisplay() == QLatin1String(kFnDisplay)
        && (!m_dependencies.fnKeyReachesDesktop || m_dependencies.fnKeyReachesDesktop());
    InputPermissionModel &permissions = m_dependencies.permissions;
    // Filled even when the row stays hidden, so it is up to date as soon as it appears.
    m_fnRow->setContent({
        .title = localizedString("settings.fn_key_setup"),
        .description = localizedString("settings.fn_key_desc"),
        .isGranted = permissions.isFnKeyConfiguredCorrectly(),
        .actionTitle = localizedString("input_setup.authorize_keyboard_response"),
        .authorizedTitle = localizedString("settings.authorized"),
        .alwaysShowAction = false,
        .buttonWidth = m_buttonWidth,
        .usesAccentCTA = false,
        .showsStatusDot = false,
        .action = [&permissions] { permissions.openKeyboardSettings(); },
    });
    m_fnRow->setVisible(showsFnRow);
}

void InputSetupScreen::handleHotkeyRecorded(const HotkeyConfig &config)
{
    // Returning here skips applyHotkey() entirely, so the keycap feedback, the hotkey in force and
    // the recorder's configuration stay as they were.
    if (HotkeyConfigurationPolicy::issue(config))
        return;
    applyHotkey(config);
}

void InputSetupScreen::resetHotkeyToDefault()
{
    // The default is applied without the policy check that a recorded hotkey has to pass.
    applyHotkey(HotkeyConfig::defaultConfig());
}

void InputSetupScreen::applyHotkey(const HotkeyConfig &config)
{
    // The keycaps stop showing the recorded keys as held.
    m_dependencies.keycapFeedback.clear();
    m_dependencies.keycapFeedback.removeCaptureReleaseMonitor();
    m_dependencies.updateHotkey(config);
    // Reads the hotkey back after the update instead of passing config on, so the recorder gets
    // what is really in force. This must therefore follow updateHotkey().
    m_recorder->setConfig(m_dependencies.currentHotkey());
    refreshHotkey();
}

void InputSetupScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    // Starts monitoring only when no token is held. A second start would overwrite the first
    // token, and that monitoring could no longer be stopped.
    if (m_monitoringToken.isNull())
        m_monitoringToken = m_dependencies.permissions.startMonitoring(std::chrono::seconds(1));
    // The page listens to no signal for a changed hotkey, so one set while it was hidden is picked
    // up here. The display is set before refreshHotkey(), which decides about the Fn row from it.
    m_recorder->setConfig(m_dependencies.currentHotkey());
    m_recorder->setCurrentDisplay(m_dependencies.currentHotkey().displayString);
    refreshHotkey();
}

void InputSetupScreen::hideEvent(QHideEvent *event)
{
    SettingsPageScaffold::hideEvent(event);
    if (!m_monitoringToken.isNull()) {
        m_dependencies.permissions.stopMonitoring(m_monitoringToken);
        // A null token keeps the destructor from stopping the same monitoring twice and lets the
        // next showEvent() start a new one.
        m_monitoringToken = QUuid();
    }
}

} // namespace talvenor
