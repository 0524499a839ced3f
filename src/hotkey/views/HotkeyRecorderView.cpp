/*
 * Shows a hotkey as keycaps and, on request, captures a new one from key events. startRecording()
 * clears the capture state and installs handleKeyDown() and handleFlagsChanged() as monitors; they
 * build a candidate, acceptedCandidate() checks it, and record() hands it to the host and ends the
 * capture. Both handlers share the held modifiers, the pending single modifier and the issue
 * found. refresh() derives what is visible from these and m_isRecording, so state changes first
 * and refresh() follows. stop() is the common end for cancel, success, hiding and loss of focus;
 * the last two put the refresh off to the event loop.
 */
#include "hotkey/views/HotkeyRecorderView.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/views/HotkeyCaptureReleaseMonitor.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/HotkeyRecorderMonitors.h"
#include "ui/AppFocusAnchorView.h"
#include "ui/TextActionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>
#include <numbers>

namespace talvenor {

namespace {

constexpr int kFieldMinimumHeight = 56;
constexpr int kActionRowMinimumHeight = 36;
constexpr qreal kPromptLowestOpacity = 0.4;
// One way of the prompt's pulse; it then comes back the same way.
constexpr std::chrono::milliseconds kPromptPulseHalfPeriod{800};

const QColor kCaptureBlue(10, 132, 255);
const QColor kIssueOrange(255, 149, 0);

QPushButton *plainTextButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it is.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setSecondaryText(QWidget *widget)
{
    QPalette palette = widget->palette();
    QColor secondary = palette.color(QPalette::ButtonText);
    secondary.setAlphaF(0.6f);
    palette.setColor(QPalette::ButtonText, secondary);
    widget->setPalette(palette);
}

} // namespace

// The rounded field the keys and the prompt sit in; blue while capturing.
class HotkeyRecorderView::Field final : public QWidget {
public:
    using QWidget::QWidget;

    void setCapturing(bool isCapturing)
    {
        // refresh() calls this whenever it runs, so an unchanged state must not cost a repaint.
        if (isCapturing == m_isCapturing)
            return;
        m_isCapturing = isCapturing;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        QColor outline;
        qreal lineWidth = 0;
        if (m_isCapturing) {
            fill = kCaptureBlue;
            fill.setAlphaF(0.06f);
            outline = kCaptureBlue;
            outline.setAlphaF(0.3f);
            lineWidth = 1.5;
        } else {
            // Read from the palette at paint time, so the resting look follows a palette change.
            fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.03f);
            outline = palette().color(QPalette::WindowText);
            outline.setAlphaF(0.1f);
            lineWidth = 0.5;
        }
        // A pen draws half its width to either side of the path. Pulling the shape in by that
        // half, 0.75 for the 1.5 line, keeps the outline within the widget instead of clipped at
        // its edge.
        const qreal inset = lineWidth / 2;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(outline, lineWidth));
        painter.drawPath(shape);
    }

private:
    bool m_isCapturing = false;
};

// Builds the widgets once; later refresh() only fills, shows and hides them. m_currentDisplay
// reads m_config, not the parameter, which has been moved from by then, so m_config must stay
// declared before it. The anchor has to exist before setRecording() and the widgets before
// retranslate().
HotkeyRecorderView::HotkeyRecorderView(HotkeyConfig config, Host host, Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_host(std::move(host))
    , m_dependencies(dependencies)
    , m_currentDisplay(m_config.displayString)
    , m_eventMonitors(
          new HotkeyRecorderMonitors(HotkeyRecorderMonitors::EventSource::of(dependencies.interceptor), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_field = new Field(this);
    m_field->setMinimumHeight(kFieldMinimumHeight);
    auto *fieldColumn = new QVBoxLayout(m_field);
    fieldColumn->setContentsMargins(12, 8, 12, 8);
    fieldColumn->setSpacing(6);

    m_keys = new HotkeyKeycapSequence(HotkeyConfig::keycaps(m_config, m_dependencies.keyboardLayout), false,
                                      {HotkeyKeycapSequence::DirectionStyle::full,
                                       HotkeyKeycapSequence::Arrangement::flow, false},
                                      m_dependencies.language, m_dependencies.reduceMotion, m_field);
    fieldColumn->addWidget(m_keys);

    m_prompt = new QLabel(m_field);
    QFont promptFont;
    promptFont.setPixelSize(13);
    promptFont.setWeight(QFont::Medium);
    m_prompt->setFont(promptFont);
    fieldColumn->addWidget(m_prompt);
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    // One loop covers the way down and the way back, 2 * 800 = 1600 ms.
    m_pulse->setDuration(static_cast<int>(2 * kPromptPulseHalfPeriod.count()));
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Ease in and out down to the lowest opacity and back up, once per period.
        const qreal wave = (1 - std::cos(2 * std::numbers::pi * value.toReal())) / 2;
        QPalette palette = m_prompt->palette();
        QColor blue = kCaptureBlue;
        // Progress 0 gives wave 0 and alpha 1, 0.25 gives 0.5 and 0.7, and 0.5 gives 1 and 0.4. At
        // 1 the alpha is back at 1, so the next loop starts without a jump.
        blue.setAlphaF(static_cast<float>(1 - (1 - kPromptLowestOpacity) * wave));
        palette.setColor(QPalette::WindowText, blue);
        m_prompt->setPalette(palette);
    });

    m_inlineButtons = new QWidget(m_field);
    auto *inlineRow = new QHBoxLayout(m_inlineButtons);
    inlineRow->setContentsMargins(0, 0, 0, 0);
    inlineRow->setSpacing(28);
    m_inlineRecord = plainTextButton(m_inlineButtons);
    m_inlineReset = plainTextButton(m_inlineButtons);
    setSecondaryText(m_inlineRecord);
    setSecondaryText(m_inlineReset);
    inlineRow->addWidget(m_inlineRecord);
    inlineRow->addWidget(m_inlineReset);
    inlineRow->addStretch(1);
    fieldColumn->addWidget(m_inlineButtons);
    connect(m_inlineRecord, &QPushButton::clicked, this, &HotkeyRecorderView::startRecording);
    connect(m_inlineReset, &QPushButton::clicked, this, &HotkeyRecorderView::resetToDefault);
    column->addWidget(m_field);

    m_message = new QLabel(this);
    QFont calloutFont;
    calloutFont.setPixelSize(12);
    m_message->setFont(calloutFont);
    m_message->setWordWrap(true);
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, kIssueOrange);
    m_message->setPalette(messagePalette);
    column->addWidget(m_message);

    m_actionRow = new QWidget(this);
    m_actionRow->setMinimumHeight(kActionRowMinimumHeight);
    auto *actionRow = new QHBoxLayout(m_actionRow);
    actionRow->setContentsMargins(0, 0, 0, 0);
    // refresh() finds this spacer by index 0, so it has to stay the first item of the row.
    actionRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_cancel = new TextActionButton({}, m_actionRow);
    m_cancel->setFixedWidth(m_host.actionButtonWidth);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_borderedRecord = new QPushButton(m_actionRow);
    m_borderedRecord->setFixedWidth(m_host.actionButtonWidth);
    m_borderedRecord->setFocusPolicy(Qt::NoFocus);
    actionRow->addWidget(m_cancel);
    actionRow->addWidget(m_borderedRecord);
    actionRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    connect(m_cancel, &QPushButton::clicked, this, &HotkeyRecorderView::stopRecording);
    connect(m_borderedRecord, &QPushButton::clicked, this, &HotkeyRecorderView::startRecording);
    column->addWidget(m_actionRow);

    m_focusAnchor = new AppFocusAnchorView(this, m_dependencies.focusRegistry);

    connect(&m_dependencies.language, &LanguageManager::languageChanged, this, &HotkeyRecorderView::retranslate);
    retranslate();
    // Gives the anchor its first state. No signal goes out, since m_isRecording is already false.
    setRecording(false);
}

HotkeyRecorderView::~HotkeyRecorderView()
{
    // A visible top-level recorder is hidden by QWidget's destructor, after this object's
    // members are gone; the deactivation that follows must not reach the anchor's blur action.
    delete m_focusAnchor;
    // From here on stop() and setRecording() must not be called, as they use the anchor; that is
    // why the monitors are stopped directly.
    m_focusAnchor = nullptr;
    // The monitors go with this object; nothing of a capture may outlive it.
    m_eventMonitors->stop();
}

// During a capture the new hotkey is stored but stays unseen until the end, because refresh()
// shows m_config only at rest. The display text is separate and is not touched here.
void HotkeyRecorderView::setConfig(const HotkeyConfig &config)
{
    if (config == m_config)
        return;
    m_config = config;
    refresh();
}

void HotkeyRecorderView::setCurrentDisplay(const QString &display)
{
    // A listener that writes the same text back causes no loop.
    if (display == m_currentDisplay)
        return;
    m_currentDisplay = display;
    Q_EMIT currentDisplayChanged(display);
}

// May be called during a capture, which then starts over: the held modifiers are forgotten and the
// monitors replaced, but isRecordingChanged is not emitted again.
void HotkeyRecorderView::startRecording()
{
    m_dependencies.keycapFeedback.clear();
    setRecording(true);
    m_captureIssue.reset();
    m_pendingModifierKeyCode.reset();
    m_activeModifierKeyCodes.clear();
    m_eventMonitors->start([this](const KeyEvent &event) { return handleKeyDown(event); },
                           [this](const KeyEvent &event) { return handleFlagsChanged(event); });
    refresh();
}

void HotkeyRecorderView::stopRecording()
{
    stop(Refresh::now);
}

// Clears the feedback, the monitors, the issue and the modifiers before setRecording(false) emits,
// so a listener to isRecordingChanged finds nothing left of the capture.
void HotkeyRecorderView::stop(Refresh refresh)
{
    m_dependencies.keycapFeedback.clear();
    m_eventMonitors->stop();
    m_captureIssue.reset();
    m_pendingModifierKeyCode.reset();
    m_activeModifierKeyCodes.clear();
    setRecording(false);
    // The queued call is dropped if the view is destroyed before the event loop reaches it.
    if (refresh == Refresh::now)
        this->refresh();
    else
        QMetaObject::invokeMethod(this, &HotkeyRecorderView::refresh, Qt::QueuedConnection);
}

// Only the display text changes here; the keys on screen follow m_config and so wait for
// setConfig().
void HotkeyRecorderView::resetToDefault()
{
    if (m_host.onResetToDefault)
        m_host.onResetToDefault();
    setCurrentDisplay(m_host.defaultDisplayString);
}

// Judges the candidate as it was pressed, before normalisation, and leaves the verdict in
// m_captureIssue for the next refresh() to show. Fn and single-modifier hotkeys are returned as
// they are; only the others are adapted to the keyboard layout.
std::optional<HotkeyConfig> HotkeyRecorderView::acceptedCandidate(const HotkeyConfig &candidate)
{
    m_captureIssue = HotkeyConfigurationPolicy::issue(candidate);
    if (m_captureIssue)
        return std::nullopt;
    if (candidate.isFnKey || candidate.isModifierOnly)
        return candidate;
    return HotkeyConfig::normalized(candidate, m_dependencies.keyboardLayout);
}

// While capturing, no key down gets through: Escape, a refused key and a recorded one are all
// swallowed, so they do not also act on the program.
std::optional<KeyEvent> HotkeyRecorderView::handleKeyDown(const KeyEvent &event)
{
    if (!m_isRecording)
        return event;
    // Escape cancels, whatever is held, and is never recorded.
    if (event.keyCode == keycodes::kEscape) {
        stopRecording();
        return std::nullopt;
    }
    // A key pressed while a modifier is held makes a combination, not a modifier-only hotkey.
    m_pendingModifierKeyCode.reset();
    // Bits outside the class mask reach neither the candidate nor its display text.
    const std::uint64_t flags = event.flags & keyflags::kClassMask;
    const HotkeyConfig candidate{event.keyCode, flags, 0, false, false,
                                 HotkeyConfig::makeDisplayString(event.keyCode, flags, m_dependencies.keyboardLayout)};
    const auto accepted = acceptedCandidate(candidate);
    // A refused key does not end the capture: the monitors stay installed and refresh() shows the
    // issue.
    if (!accepted) {
        refresh();
        return std::nullopt;
    }
    record(*accepted);
    // Has to follow record(), whose stop() clears the feedback and would wipe out the pressed
    // look.
    holdRecordedKeys(*accepted);
    return std::nullopt;
}

// Tracks the held modifiers and spots one that is pressed and released alone. If A goes down, it
// is pending; if B then goes down, nothing is pending, and releasing both records nothing. If A
// goes down and up with nothing in between, A becomes a candidate. Modifier events pass on to the
// program except the one that completes a hotkey.
std::optional<KeyEvent> HotkeyRecorderView::handleFlagsChanged(const KeyEvent &event)
{
    if (!m_isRecording)
        return event;
    // Fn alone is taken on the press, while the other modifiers are judged on release. The
    // function bit must be set, which tells the press from the release.
    const bool isFnAlone = event.keyCode == keycodes::kFunction && (event.flags & keyflags::kClassMask) == 0
                           && (event.flags & keyflags::kFunction) != 0;
    if (isFnAlone) {
        const HotkeyConfig &fn = HotkeyConfig::fnPreset(); // always passes the policy
        record(fn);
        holdRecordedKeys(fn);
        return std::nullopt;
    }
    // Caps Lock, Fn with other modifiers and Fn going up pass on untouched.
    if (!HotkeyConfigurationPolicy::modifierKeyCodes().contains(event.keyCode))
        return event;

    // Press and release arrive as the same kind of event; the key's own bit in the flags tells
    // which it was.
    const bool isPressed = (event.flags & HotkeyConfig::modifierDeviceBit(event.keyCode)) != 0;
    if (isPressed) {
        if (m_activeModifierKeyCodes.isEmpty())
            m_pendingModifierKeyCode = event.keyCode;
        else
            m_pendingModifierKeyCode.reset();
        // Inserted after the test above, which would otherwise never find the set empty.
        m_activeModifierKeyCodes.insert(event.keyCode);
        // A new press withdraws the message about the last attempt.
        m_captureIssue.reset();
        refresh();
        return event;
    }

    // Still pending means that neither a key down nor a second modifier came between this key's
    // press and its release.
    if (m_pendingModifierKeyCode == event.keyCode && m_activeModifierKeyCodes.size() == 1) {
        const HotkeyConfig candidate{event.keyCode, 0, 0, false, true, HotkeyConfig::modifierKeyName(event.keyCode)};
        if (const auto accepted = acceptedCandidate(candidate)) {
            // No pressed look: the key is already up.
            record(*accepted);
            return std::nullopt;
        }
        m_pendingModifierKeyCode.reset();
    }
    m_activeModifierKeyCodes.remove(event.keyCode);
    // Once the last modifier is up with nothing recorded, a combination is asked for. An issue
    // left by a refused candidate is more precise and is kept.
    if (m_activeModifierKeyCodes.isEmpty() && !m_captureIssue)
        m_captureIssue = HotkeyConfigurationPolicy::Issue::needsCombination;
    refresh();
    return event;
}

// Leaves m_config alone: unless the host calls setConfig(), the old keys come back when
// stopRecording() refreshes. The callback must not delete the view, which is still used after it.
void HotkeyRecorderView::record(const HotkeyConfig &config)
{
    setCurrentDisplay(config.displayString);
    if (m_host.onHotkeyRecorded)
        m_host.onHotkeyRecorded(config);
    stopRecording();
}

// The capture's own monitors are gone by now, so a separate one is installed to follow the release
// of the keys and is handed to the feedback.
void HotkeyRecorderView::holdRecordedKeys(const HotkeyConfig &config)
{
    HotkeyKeycapFeedback &feedback = m_dependencies.keycapFeedback;
    feedback.clear();
    feedback.update(RecordingHotkeyPhysicalEvent::down, config);
    if (auto monitor = HotkeyCaptureReleaseMonitor::install(m_dependencies.interceptor, feedback))
        feedback.setCaptureReleaseMonitor(std::move(monitor));
}

void HotkeyRecorderView::setRecording(bool isRecording)
{
    // Compared before the assignment. The anchor is updated either way, but the signal is sent for
    // a real change only, and both come after m_isRecording has its new value.
    const bool changed = isRecording != m_isRecording;
    m_isRecording = isRecording;
    // A click elsewhere, another window or another program taking over ends a capture.
    // Deactivation also arrives while the window closes in its destructor.
    m_focusAnchor->update({m_isRecording, true, [this] { stop(Refresh::later); }});
    if (changed)
        Q_EMIT isRecordingChanged(m_isRecording);
}

void HotkeyRecorderView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A view that is out of sight must not go on taking keys.
    if (m_isRecording)
        stop(Refresh::later);
}

// The issue of the running capture comes first. At rest the saved hotkey itself is checked, so one
// that the policy refuses is flagged without the user doing anything. An empty text makes
// refresh() hide the label.
QString HotkeyRecorderView::messageText() const
{
    if (m_captureIssue)
        return m_dependencies.language.localized(HotkeyConfigurationPolicy::rawValue(*m_captureIssue));
    if (!m_isRecording && HotkeyConfigurationPolicy::issue(m_config))
        return m_dependencies.language.localized(QStringLiteral("hotkey.validation.saved_unsupported"));
    return {};
}

void HotkeyRecorderView::retranslate()
{
    const LanguageManager &language = m_dependencies.language;
    m_prompt->setText(language.localized(QStringLiteral("settings.press_hotkey")));
    m_inlineRecord->setText(language.localized(QStringLiteral("settings.record_hotkey")));
    m_inlineReset->setText(language.localized(QStringLiteral("settings.reset_default")));
    m_borderedRecord->setText(language.localized(QStringLiteral("settings.record_hotkey")));
    m_cancel->setText(language.localized(QStringLiteral("settings.cancel")));
    // Also translates the message again, which refresh() sets.
    refresh();
}

void HotkeyRecorderView::refresh()
{
    m_field->setCapturing(m_isRecording);

    // There are three looks: at rest the keys of m_config, while capturing with nothing held the
    // prompt, and while capturing with modifiers held those modifiers as keys.
    const bool showsHeldKeys = m_isRecording && !m_activeModifierKeyCodes.isEmpty();
    if (!m_isRecording)
        m_keys->setKeys(HotkeyConfig::keycaps(m_config, m_dependencies.keyboardLayout));
    else if (showsHeldKeys)
        m_keys->setKeys(HotkeyKeycap::heldModifierKeycaps(m_activeModifierKeyCodes));
    m_keys->setVisible(!m_isRecording || showsHeldKeys);

    const bool showsPrompt = m_isRecording && !showsHeldKeys;
    // The pulse starts as the prompt appears, so this test has to come before setVisible() below.
    // isVisibleTo() asks about the prompt within this view, whether or not the window is on
    // screen.
    if (showsPrompt && !m_prompt->isVisibleTo(this)) {
        m_pulse->start();
    } else if (!showsPrompt) {
        m_pulse->stop();
        // The pulse may have stopped at a low opacity, so the full blue is put back.
        QPalette palette = m_prompt->palette();
        palette.setColor(QPalette::WindowText, kCaptureBlue);
        m_prompt->setPalette(palette);
    }
    m_prompt->setVisible(showsPrompt);
    m_inlineButtons->setVisible(!m_isRecording && m_host.showResetButtonInline);

    const QString message = messageText();
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());

    m_cancel->setVisible(m_isRecording);
    m_borderedRecord->setVisible(!m_isRecording && !m_host.showResetButtonInline);
    auto *actionRow = static_cast<QHBoxLayout *>(m_actionRow->layout());
    const bool centresAction = m_host.actionAlignedRight && !m_isRecording;
    // Two expanding spacers share the free width and put the button in the middle; a fixed one of
    // width 0 leaves it at the leading edge. The layout takes up a changed spacer only after
    // invalidate().
    actionRow->itemAt(0)->spacerItem()->changeSize(0, 0, centresAction ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                                   QSizePolicy::Minimum);
    actionRow->invalidate();
}

} // namespace talvenor
