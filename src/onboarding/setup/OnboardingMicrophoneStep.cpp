/*
 * Lays out the microphone page and copies the check model's state onto its widgets. Showing the
 * page starts the check; hiding or destroying it leaves the check. The model's changed signal runs
 * applyState(), which rewrites texts, visibility and colours from the current state, while a level
 * change takes a shorter way and touches only the meter. The headline, meter and status sit in a
 * separate preview widget without a parent, which stays the page's to delete until a frame takes
 * it.
 */
#include "onboarding/setup/OnboardingMicrophoneStep.h"

#include "audio/WhisperModeSettings.h"
#include "core/LanguageManager.h"
#include "onboarding/setup/MicrophoneLevelMeter.h"
#include "onboarding/setup/OnboardingSwitchRow.h"
#include "platform/SystemSettingsLinks.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/TextActionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The label has no parent until the caller adds it to a layout. Its own palette is the starting
// point, so only the text colour differs from an ordinary label.
QLabel *microphoneStepWarning()
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    QPalette orange = label->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    label->setPalette(orange);
    return label;
}

} // namespace

// The model keeps references to the check, permissions, whisper mode and clock, and the destructor
// still leaves the check, so all of these must outlive the page.
OnboardingMicrophoneStep::OnboardingMicrophoneStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_settingsLinks(dependencies.settingsLinks)
    , m_whisperMode(dependencies.check.whisperMode)
    , m_model(std::move(dependencies.check))
{
    setObjectName(QStringLiteral("onboarding-microphone-step"));
    auto *actions = new QVBoxLayout(this);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(18);
    auto *deviceCard = new SettingsPanelCard;
    deviceCard->addWidget(new PreferredAudioInputDeviceRow(dependencies.deviceSettings, dependencies.devices,
                                                           std::move(dependencies.choosePreferredMicrophone)));
    actions->addWidget(deviceCard);
    auto *whisperCard = new SettingsPanelCard;
    m_whisperRow = new OnboardingSwitchRow(localizedString("input_setup.whisper_mode"),
                                           localizedString("onboarding.microphone.whisper_mode_description"), {});
    whisperCard->addWidget(m_whisperRow);
    actions->addWidget(whisperCard);
    m_noSignal = microphoneStepWarning();
    m_noSignal->setText(localizedString("onboarding.microphone.no_signal"));
    actions->addWidget(m_noSignal);
    // Its text is set in applyState(), since the message is known only once a check has failed.
    m_failure = microphoneStepWarning();
    actions->addWidget(m_failure);
    // Both buttons share one container, so applyState() shows or hides them together. A sound
    // settings button hidden on its own below stays hidden when the container is shown, as Qt
    // keeps an explicit hide.
    m_recoveryActions = new QWidget;
    auto *buttons = new QHBoxLayout(m_recoveryActions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_retry = new TextActionButton(localizedString("onboarding.retry"));
    m_soundSettings = new TextActionButton(localizedString("onboarding.microphone.sound_settings"));
    buttons->addWidget(m_retry);
    // Being in the layout gives the button its parent. Calling setVisible(true) on it before that
    // would open it as a window of its own.
    buttons->addWidget(m_soundSettings);
    // A button that could open nothing on this desktop is not offered.
    m_soundSettings->setVisible(m_settingsLinks.canOpen(SystemSettingsLinks::Pane::Microphone));
    buttons->addStretch(1);
    actions->addWidget(m_recoveryActions);
    actions->addStretch(1);

    // The check's headline, meter and status go in the page frame's preview column.
    m_preview = new QWidget;
    auto *previewCard = new QVBoxLayout(m_preview);
    previewCard->setContentsMargins(0, 0, 0, 0);
    previewCard->setSpacing(20);
    m_headline = new QLabel;
    QFont headlineFont = m_headline->font();
    headlineFont.setBold(true);
    // A 10 point font becomes 11.5 points.
    headlineFont.setPointSizeF(headlineFont.pointSizeF() * 1.15);
    m_headline->setFont(headlineFont);
    m_headline->setWordWrap(true);
    previewCard->addWidget(m_headline);
    m_meter = new MicrophoneLevelMeter;
    previewCard->addWidget(m_meter);
    m_status = new QLabel;
    previewCard->addWidget(m_status);

    connect(m_whisperRow, &OnboardingSwitchRow::flipped, &m_model, &OnboardingMicrophoneCheckModel::whisperModeChanged);
    connect(m_retry, &QPushButton::clicked, &m_model, &OnboardingMicrophoneCheckModel::restartMicrophoneCheck);
    connect(m_soundSettings, &QPushButton::clicked, this, &OnboardingMicrophoneStep::openSoundSettings);
    connect(&m_model, &OnboardingMicrophoneCheckModel::changed, this, &OnboardingMicrophoneStep::applyState);
    // A level alone moves the meter, which repaints only when a segment lights or goes out.
    connect(&m_model, &OnboardingMicrophoneCheckModel::levelChanged, this,
            [this] { m_meter->setLitSegmentCount(m_model.litSegmentCount()); });
    // Needed besides the model's signal: while the page is inactive the model does not react to a
    // whisper mode change, and the switch would show the old value.
    connect(&m_whisperMode, &WhisperModeSettings::isEnabledChanged, this, &OnboardingMicrophoneStep::applyState);
    // The check starts only when the page is shown, so this gives the widgets their first state
    // before that.
    applyState();
}

// Leaving here covers a page destroyed while still visible, because a hide event sent from the
// base destructor no longer reaches this class. The check is left before the preview is deleted,
// as a change it reports on the way runs applyState(), which writes to the preview's labels.
OnboardingMicrophoneStep::~OnboardingMicrophoneStep()
{
    m_model.pageDisappeared();
    // A preview that no frame took in is still this page's own.
    if (m_preview && !m_preview->parent())
        delete m_preview;
}

void OnboardingMicrophoneStep::openSoundSettings()
{
    // On Linux the microphone's settings page is the sound panel. A program found but failing to
    // start stays silent here: the retry beside the button is the way on.
    m_settingsLinks.open(SystemSettingsLinks::Pane::Microphone);
}

// Each show begins a new check, so silence from an earlier visit does not count towards the hint.
void OnboardingMicrophoneStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model.pageAppeared();
}

// Once hidden, the page is inactive and a whisper mode change no longer restarts the check.
void OnboardingMicrophoneStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model.pageDisappeared();
}

void OnboardingMicrophoneStep::applyState()
{
    m_whisperRow->setOn(m_whisperMode.isEnabled());
    m_noSignal->setVisible(m_model.showsNoInputHint());
    m_failure->setVisible(m_model.isFailed());
    m_failure->setText(m_model.failureText());
    m_recoveryActions->setVisible(m_model.showsRecoveryActions());
    m_headline->setText(m_model.headline());
    m_meter->setLitSegmentCount(m_model.litSegmentCount());
    // Starts from the page's font and palette, not from those of the label. Otherwise the 0.85
    // below would add up, 10 points becoming 8.5 and then about 7.2, and the bold of the listening
    // state would stick.
    QFont statusFont = font();
    QPalette statusPalette = palette();
    if (m_model.isListening()) {
        // Once speech was heard the check has done its job: say so rather than keep asking.
        m_status->setText(localizedString(m_model.canContinue() ? "onboarding.microphone.heard"
                                                                : "onboarding.microphone.listening"));
        statusFont.setBold(true);
        statusPalette.setColor(QPalette::WindowText, appPalette::brandSelection());
    } else {
        m_status->setText(localizedString(m_model.isFailed() ? "onboarding.microphone.error"
                                                             : "onboarding.microphone.connecting"));
        statusFont.setPointSizeF(statusFont.pointSizeF() * 0.85);
        statusPalette.setColor(QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    }
    m_status->setFont(statusFont);
    m_status->setPalette(statusPalette);
    const bool ready = m_model.canContinue();
    if (ready != m_lastCanContinue) {
        // Stored before the signal, so a slot that leads back into applyState() finds the new
        // value and does not emit it twice. The value can also fall back to false, for instance
        // when a restart takes the check out of monitoring.
        m_lastCanContinue = ready;
        Q_EMIT canContinueChanged(ready);
    }
}

} // namespace talvenor
