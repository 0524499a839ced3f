/*
 * Lets the user grant accessibility and microphone access and choose launch at login, and opens
 * the way on when both grants are there. The switches hold no truth of their own: a flip becomes a
 * request to the permission or launch model, and applyState() sets the rows from those models when
 * they report a change. While the page is shown it holds a monitoring token, so grants changed
 * outside the application are noticed too. Hiding or destroying the page gives the token back. The
 * privacy card is built alongside without a parent, for whoever places it.
 */
#include "onboarding/setup/OnboardingPermissionsStep.h"

#include "core/LanguageManager.h"
#include "onboarding/setup/OnboardingPrivacyCard.h"
#include "onboarding/setup/OnboardingSwitchRow.h"
#include "screens/main/InputPermissionModel.h"
#include "screens/main/LaunchSettingsModel.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/TextActionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace talvenor {

namespace {

// Grants can change in the desktop's settings without any action on this page, so they are polled
// while it is visible.
constexpr std::chrono::milliseconds kPermissionPollInterval{1000};

// Makes a wrapping label at 85 percent of the normal size, so 10 points become 8.5. It has no
// parent until it is added to a layout.
QLabel *permissionsCaption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

} // namespace

// The parameter is moved into m_dependencies, so the body and the connections use the member; the
// models it refers to must outlive the page, as the destructor still stops the monitoring.
OnboardingPermissionsStep::OnboardingPermissionsStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("onboarding-permissions-step"));
    // The shell gives the page its margins; the page is only its column of controls.
    auto *actions = new QVBoxLayout(this);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(16);
    const QString hint = localizedString("onboarding.permissions.system_settings_hint");
    auto *permissionsCard = new SettingsPanelCard;
    m_accessibilityRow =
        new OnboardingSwitchRow(localizedString("onboarding.permissions.accessibility_request"), {}, hint);
    m_accessibilityRow->setObjectName(QStringLiteral("accessibility-switch-row"));
    permissionsCard->addWidget(m_accessibilityRow);
    permissionsCard->addWidget(new SettingsPanelDivider);
    m_microphoneRow = new OnboardingSwitchRow(localizedString("onboarding.permissions.microphone_request"), {}, hint);
    m_microphoneRow->setObjectName(QStringLiteral("microphone-switch-row"));
    permissionsCard->addWidget(m_microphoneRow);
    actions->addWidget(permissionsCard);

    // One container for the text and both buttons, so applyState() shows or hides the whole
    // recovery part with a single call.
    m_recovery = new QWidget;
    auto *recovery = new QVBoxLayout(m_recovery);
    recovery->setContentsMargins(0, 0, 0, 0);
    recovery->setSpacing(16);
    auto *recoveryText = permissionsCaption(localizedString("permissions.accessibility_recovery"));
    // A palette role instead of a fixed colour, so the muted text follows the palette in use.
    recoveryText->setForegroundRole(QPalette::PlaceholderText);
    recovery->addWidget(recoveryText);
    auto *buttons = new QHBoxLayout;
    auto *openSettings = new TextActionButton(localizedString("permissions.open_settings"));
    m_restart = new TextActionButton(localizedString("permissions.restart"));
    buttons->addWidget(openSettings);
    buttons->addWidget(m_restart);
    buttons->addStretch(1);
    // The button row was made without a widget; adding it here makes the buttons children of
    // m_recovery, so they hide with it.
    recovery->addLayout(buttons);
    actions->addWidget(m_recovery);

    auto *launchCard = new SettingsPanelCard;
    m_launchRow = new OnboardingSwitchRow(localizedString("onboarding.permissions.launch_at_login"), {}, {});
    launchCard->addWidget(m_launchRow);
    actions->addWidget(launchCard);
    // Starts empty and takes no room until the launch settings report an error.
    m_launchError = permissionsCaption({});
    QPalette orange = m_launchError->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    m_launchError->setPalette(orange);
    actions->addWidget(m_launchError);
    actions->addStretch(1);

    m_preview = new OnboardingPrivacyCard;

    // A flip only asks for a change. Where the grant does not follow, the next applyState() puts
    // the switch back to what is really granted.
    connect(m_accessibilityRow, &OnboardingSwitchRow::flipped, this,
            &OnboardingPermissionsStep::accessibilitySwitchChanged);
    connect(m_microphoneRow, &OnboardingSwitchRow::flipped, this, &OnboardingPermissionsStep::microphoneSwitchChanged);
    connect(m_launchRow, &OnboardingSwitchRow::flipped, this,
            [this](bool enabled) { m_dependencies.launchSettings.setLaunchAtLogin(enabled); });
    connect(openSettings, &QPushButton::clicked, this, &OnboardingPermissionsStep::openAccessibilitySettings);
    connect(m_restart, &QPushButton::clicked, this, &OnboardingPermissionsStep::requestRestart);
    connect(&m_dependencies.permissions, &InputPermissionModel::changed, this, &OnboardingPermissionsStep::applyState);
    connect(&m_dependencies.launchSettings, &LaunchSettingsModel::changed, this,
            &OnboardingPermissionsStep::applyState);
    applyState();
}

// A page destroyed while visible still holds its token, and the monitoring has to be stopped here
// because the hide event override no longer runs from the base destructor.
OnboardingPermissionsStep::~OnboardingPermissionsStep()
{
    pageDisappeared();
    // Never placed (a page built without its shell): nobody else owns it.
    if (m_preview && !m_preview->parent())
        delete m_preview;
}

// Suspension closes the way on even when both grants are present.
bool OnboardingPermissionsStep::canContinue() const
{
    const InputPermissionModel &permissions = m_dependencies.permissions;
    return !permissions.isSuspended() && permissions.isMicrophoneGranted() && permissions.isAccessibilityGranted();
}

// The null check keeps it to one token: a second start would overwrite the first, which could then
// no longer be stopped. applyState() is called directly, so the rows are current even if neither
// model reports a change.
void OnboardingPermissionsStep::pageAppeared()
{
    if (m_monitoringToken.isNull())
        m_monitoringToken = m_dependencies.permissions.startMonitoring(kPermissionPollInterval);
    m_dependencies.launchSettings.refreshLaunchAtLogin();
    applyState();
}

// A null token means that no monitoring runs, so the call from the destructor after a hide does
// nothing.
void OnboardingPermissionsStep::pageDisappeared()
{
    if (m_monitoringToken.isNull())
        return;
    m_dependencies.permissions.stopMonitoring(m_monitoringToken);
    m_monitoringToken = QUuid();
}

void OnboardingPermissionsStep::continueIfReady()
{
    // The last poll can be about a second old, and a grant may have been taken back since;
    // canContinue() below has to see the current state.
    m_dependencies.permissions.refresh(QStringLiteral("continue"));
    if (canContinue() && m_dependencies.advance)
        m_dependencies.advance();
}

// Switching on asks for the grant. Switching off opens the settings page and refreshes at once,
// when the user has hardly had time to change anything; a later withdrawal is picked up by the
// polling.
void OnboardingPermissionsStep::accessibilitySwitchChanged(bool requested)
{
    InputPermissionModel &permissions = m_dependencies.permissions;
    if (requested) {
        permissions.requestAccessibility();
        return;
    }
    // Only the desktop's settings can take a grant back.
    if (!permissions.isSuspended())
        permissions.openPrivacySettings(QStringLiteral("Accessibility"));
    permissions.refresh(QStringLiteral("accessibility"));
}

// Works like the accessibility switch, except that applyState() disables this row while a request
// is under way.
void OnboardingPermissionsStep::microphoneSwitchChanged(bool requested)
{
    InputPermissionModel &permissions = m_dependencies.permissions;
    if (requested) {
        permissions.requestMicrophone();
        return;
    }
    if (!permissions.isSuspended())
        permissions.openPrivacySettings(QStringLiteral("Microphone"));
    permissions.refresh(QStringLiteral("microphone"));
}

// Opens the same settings page as switching accessibility off, but without a refresh, leaving any
// change to the polling.
void OnboardingPermissionsStep::openAccessibilitySettings()
{
    if (!m_dependencies.permissions.isSuspended())
        m_dependencies.permissions.openPrivacySettings(QStringLiteral("Accessibility"));
}

void OnboardingPermissionsStep::requestRestart()
{
    // Shared with the input settings' restart button: one relaunch at a time.
    if (m_dependencies.permissions.isRestartInProgress())
        return;
    m_dependencies.permissions.restartAfterPermissionChange();
}

void OnboardingPermissionsStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    pageAppeared();
}

void OnboardingPermissionsStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    pageDisappeared();
}

// Can run at any time and in any number, since it sets the widgets from the models' present state
// and emits only on a change of canContinue().
void OnboardingPermissionsStep::applyState()
{
    const InputPermissionModel &permissions = m_dependencies.permissions;
    m_accessibilityRow->setOn(permissions.isAccessibilityGranted());
    m_microphoneRow->setOn(permissions.isMicrophoneGranted());
    // Keeps the user from starting a second microphone request before the first is answered.
    m_microphoneRow->setEnabled(!permissions.isRequestingMicrophone());
    m_recovery->setVisible(permissions.showsAccessibilityRecovery());
    m_launchRow->setOn(m_dependencies.launchSettings.launchAtLogin());
    const QString launchError = m_dependencies.launchSettings.errorMessage();
    m_launchError->setText(launchError);
    m_launchError->setVisible(!launchError.isEmpty());
    // Disables all controls on the page at once. When the page is enabled again, Qt keeps the
    // microphone row disabled if it was disabled on its own above.
    setEnabled(!permissions.isSuspended());
    const bool ready = canContinue();
    if (ready != m_lastCanContinue) {
        // Stored before the signal, so a slot that causes another applyState() does not get the
        // same change reported twice.
        m_lastCanContinue = ready;
        Q_EMIT canContinueChanged(ready);
    }
}

} // namespace talvenor
