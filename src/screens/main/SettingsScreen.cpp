/*
 * Builds the general settings page as a column of cards and keeps its controls in step with the
 * launch model, two preference stores and the language manager. A user's action writes to one of
 * these sources, and their change signals all lead to refresh(), which reads the values again and
 * sets the controls without emitting signals. The history card is the exception: its section
 * updates itself. The controls must exist before the first refresh(), which therefore ends the
 * constructor.
 */
#include "screens/main/SettingsScreen.h"

#include "core/AppLanguage.h"
#include "core/AppPreferenceKeys.h"
#include "core/LanguageManager.h"
#include "overlay/OverlayPreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "screens/main/LaunchSettingsModel.h"
#include "screens/main/SettingsHistoryRetentionSection.h"
#include "ui/ActionButtonLabel.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <array>

namespace talvenor {

namespace {

using overlaykeys::kCompletedEditButtonDisplaySeconds;
// Shown while no duration is stored. It has to be one of the choices below, or the picker would
// start with no entry selected.
constexpr int kDefaultEditButtonSeconds = 3;
constexpr std::array kEditButtonSecondsChoices{3, 5, 8};

// The keys are plain char constants, while the stores are addressed with QString; the text is read
// as Latin-1.
QString keyText(const char *key)
{
    return QString::fromLatin1(key);
}

// A stored boolean, or `fallback` when the key holds none.
bool storedFlag(const PreferenceStore &store, const char *key, bool fallback)
{
    // The type has to match exactly and nothing is converted: a stored integer 0 with a fallback
    // of true gives true, not false.
    const QVariant value = store.value(keyText(key));
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

// Makes a switch without a parent or a connection; the constructor places it in a row and connects
// it. The title key also gives the accessible name, so pass the same key to switchRow() to keep
// the visible and the spoken name alike.
SettingsSwitch *settingSwitch(const char *objectName, const char *titleKey)
{
    auto *toggle = new SettingsSwitch;
    toggle->setObjectName(QLatin1String(objectName));
    toggle->setAccessibleName(localizedString(titleKey));
    return toggle;
}

SettingsPanelRow *switchRow(const char *titleKey, const char *descriptionKey, SettingsSwitch *toggle)
{
    return new SettingsPanelRow(localizedString(titleKey), localizedString(descriptionKey), 200, toggle);
}

} // namespace

// The parameter is moved into m_dependencies, so the body must use the member; the moved-from
// parameter may hold an empty callback. The services reached through it are used for as long as
// the page lives.
SettingsScreen::SettingsScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("settings.title"), localizedString("settings.subtitle"), Scrolling::vertical,
                           nullptr, parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("settings-screen"));

    auto *languageCard = new SettingsPanelCard;
    m_languagePicker = new QComboBox;
    m_languagePicker->setObjectName(QStringLiteral("interface-language-picker"));
    m_languagePicker->setAccessibleName(localizedString("settings.interface_language"));
    // The names of the languages are never translated.
    m_languagePicker->addItem(QStringLiteral("简体中文"), appLanguage::rawValue(AppLanguage::zhHans));
    // The order of these two entries matters: the handler below and refresh() both treat index 0
    // as Chinese and index 1 as English, and neither reads the item data.
    m_languagePicker->addItem(QStringLiteral("English"), appLanguage::rawValue(AppLanguage::en));
    applyMenuPickerStyle(*m_languagePicker, 200);
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        m_dependencies.language.setLanguage(index == 0 ? AppLanguage::zhHans : AppLanguage::en);
    });
    languageCard->addWidget(new SettingsPanelRow(localizedString("settings.interface_language"),
                                                 localizedString("settings.interface_language_desc"), 200,
                                                 m_languagePicker));
    addContent(languageCard);

    auto *onboardingCard = new SettingsPanelCard;
    m_onboardingButton = new QPushButton(localizedString("onboarding.settings.open"));
    m_onboardingButton->setObjectName(QStringLiteral("open-onboarding-button"));
    applyActionButtonLabel(*m_onboardingButton, ActionButtonProminence::regular);
    // The callback is optional and is checked at the click; without one the button stays visible
    // and does nothing.
    connect(m_onboardingButton, &QPushButton::clicked, this, [this] {
        if (m_dependencies.showOnboarding)
            m_dependencies.showOnboarding();
    });
    onboardingCard->addWidget(new SettingsPanelRow(localizedString("onboarding.settings.title"),
                                                   localizedString("onboarding.settings.description"), 200,
                                                   m_onboardingButton));
    addContent(onboardingCard);

    auto *launchCard = new SettingsPanelCard;
    launchCard->setObjectName(QStringLiteral("launch-card"));
    // The four switches are created first and wrapped in rows next; their connections follow once
    // the card is complete.
    m_launchAtLogin = settingSwitch("launch-at-login-switch", "settings.launch_at_login");
    m_startHidden = settingSwitch("start-hidden-switch", "settings.start_hidden");
    m_confirmBeforeQuit = settingSwitch("confirm-before-quit-switch", "settings.confirm_before_quit");
    m_warmupHint = settingSwitch("warmup-hint-switch", "settings.show_warmup_success_hint");
    launchCard->addWidget(switchRow("settings.launch_at_login", "settings.launch_at_login_desc", m_launchAtLogin));
    launchCard->addWidget(new SettingsPanelDivider);
    launchCard->addWidget(switchRow("settings.start_hidden", "settings.start_hidden_desc", m_startHidden));
    launchCard->addWidget(new SettingsPanelDivider);
    launchCard->addWidget(
        switchRow("settings.confirm_before_quit", "settings.confirm_before_quit_desc", m_confirmBeforeQuit));
    launchCard->addWidget(new SettingsPanelDivider);
    launchCard->addWidget(
        switchRow("settings.show_warmup_success_hint", "settings.show_warmup_success_hint_desc", m_warmupHint));
    // Created empty; refresh() fills it and hides it again whenever the model reports no error.
    m_launchError = settingsText::description({});
    m_launchError->setObjectName(QStringLiteral("launch-error"));
    settingsText::setForeground(*m_launchError, appPalette::failure());
    launchCard->addWidget(m_launchError);
    addContent(launchCard);

    // The first two switches go through the launch model, while the other two write directly to a
    // store. Quit confirmation belongs to the shared store and the warmup hint to the standard
    // one; refresh() must read each from the same store, or the switch would jump back after a
    // click.
    LaunchSettingsModel &launch = m_dependencies.launchSettings;
    connect(m_launchAtLogin, &SettingsSwitch::clicked, &launch, &LaunchSettingsModel::setLaunchAtLogin);
    connect(m_startHidden, &SettingsSwitch::clicked, &launch, &LaunchSettingsModel::setStartHidden);
    connect(m_confirmBeforeQuit, &SettingsSwitch::clicked, this,
            [this](bool on) { m_dependencies.shared.setValue(keyText(appkeys::kConfirmBeforeQuit), on); });
    connect(m_warmupHint, &SettingsSwitch::clicked, this,
            [this](bool on) { m_dependencies.standard.setValue(keyText(appkeys::kShowWarmupSuccessHint), on); });

    auto *editButtonCard = new SettingsPanelCard;
    m_editButtonDuration = new QComboBox;
    m_editButtonDuration->setObjectName(QStringLiteral("edit-button-duration-picker"));
    m_editButtonDuration->setAccessibleName(localizedString("settings.completed_edit_button_display_duration"));
    // The number of seconds is kept as item data, and both saving and refresh() use it instead of
    // the index, so choices can be added or reordered without changing the meaning of stored
    // values.
    for (int seconds : kEditButtonSecondsChoices)
        m_editButtonDuration->addItem(localizedString("settings.seconds_fmt").arg(seconds), seconds);
    applyMenuPickerStyle(*m_editButtonDuration, 200);
    connect(m_editButtonDuration, &QComboBox::activated, this, [this](int index) {
        m_dependencies.standard.setValue(keyText(kCompletedEditButtonDisplaySeconds),
                                         m_editButtonDuration->itemData(index).toInt());
    });
    editButtonCard->addWidget(new SettingsPanelRow(localizedString("settings.completed_edit_button_display_duration"),
                                                   localizedString("settings.completed_edit_button_display_duration_desc"),
                                                   200, m_editButtonDuration));
    addContent(editButtonCard);

    auto *historyCard = new SettingsPanelCard;
    // This section follows its own setting object, which is why refresh() below does not touch it.
    m_retention = new SettingsHistoryRetentionSection(m_dependencies.standard, m_dependencies.history);
    historyCard->addWidget(m_retention);
    addContent(historyCard);

    // The signals are not filtered by key: any change in either store refreshes the whole page,
    // including changes this page has just written itself.
    connect(&launch, &LaunchSettingsModel::changed, this, &SettingsScreen::refresh);
    connect(&m_dependencies.standard, &PreferenceStore::valueChanged, this, &SettingsScreen::refresh);
    connect(&m_dependencies.shared, &PreferenceStore::valueChanged, this, &SettingsScreen::refresh);
    connect(&m_dependencies.language, &LanguageManager::languageChanged, this, &SettingsScreen::refresh);
    refresh();
}

// The constructor's refresh() shows only what the launch model already holds, so the model is
// asked to renew the launch-at-login state each time the page is shown.
void SettingsScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    m_dependencies.launchSettings.refreshLaunchAtLogin();
}

// Copies the current state into the controls and must not write to a store or the model, because
// their change signals call it and a write could start a loop.
void SettingsScreen::refresh()
{
    // Signals are blocked while a switch is set, so showing a stored value is not reported as a
    // user's change.
    const auto show = [](SettingsSwitch *toggle, bool checked) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(checked);
    };
    const LaunchSettingsModel &launch = m_dependencies.launchSettings;
    show(m_launchAtLogin, launch.launchAtLogin());
    show(m_startHidden, launch.startHidden());
    // Both of these settings count as on until a boolean is stored for them.
    show(m_confirmBeforeQuit, storedFlag(m_dependencies.shared, appkeys::kConfirmBeforeQuit, true));
    show(m_warmupHint, storedFlag(m_dependencies.standard, appkeys::kShowWarmupSuccessHint, true));
    const QString error = launch.errorMessage();
    // The model's message is placed inside a localized sentence; with no error the label is
    // emptied and hidden, so it takes no room in the card.
    m_launchError->setText(error.isEmpty() ? QString() : localizedString("settings.launch_error_fmt").arg(error));
    m_launchError->setVisible(!error.isEmpty());
    {
        const QSignalBlocker blocker(m_languagePicker);
        // Any language other than Chinese selects the second entry.
        m_languagePicker->setCurrentIndex(m_dependencies.language.language() == AppLanguage::zhHans ? 0 : 1);
    }
    const QVariant seconds = m_dependencies.standard.value(keyText(kCompletedEditButtonDisplaySeconds));
    // Only a missing value gives the default of 3. A stored 5 selects the second entry, while a
    // stored 4, or text that converts to 0, is looked up as it is and not replaced by the default.
    const int shownSeconds = seconds.isValid() ? seconds.toInt() : kDefaultEditButtonSeconds;
    // Lasts to the end of the function, so it also covers the selection below.
    const QSignalBlocker blocker(m_editButtonDuration);
    // A stored number other than the three matches no entry until the user chooses one.
    m_editButtonDuration->setCurrentIndex(m_editButtonDuration->findData(shownSeconds));
}

} // namespace talvenor
