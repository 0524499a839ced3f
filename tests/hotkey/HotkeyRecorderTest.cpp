/*
 * Drives a HotkeyRecorderView in a shown window with hand-made Qt key events and checks what it
 * records, swallows and displays. The fixture keeps the focus on a neighbouring KeySink, so each
 * key the capture does not swallow ends up in the sink's list. Most tests call startRecording,
 * send key steps and then compare the recorded configs, the sink's list and the number of
 * installed interceptors. The last tests leave the view out and run HotkeyRecorderMonitors against
 * RecordingEventSource, which keeps the handlers so that they can be called after their removal.
 */
#include "HotkeyTestSupport.h"

#include "core/LanguageManager.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyKeycap.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/HotkeyRecorderMonitors.h"
#include "hotkey/views/HotkeyRecorderView.h"
#include "platform/linux/QtLocalKeyEventInterceptor.h"
#include "ui/AppFocusRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {


// Looks the text up in the same shared manager that makeRecorder gives the recorder, so the
// comparisons hold in whatever language that manager is set to.
QString english(const char *key)
{
    return LanguageManager::shared()->localized(QString::fromLatin1(key));
}

// The focused field of the window: it writes down every key that reaches it, "+64" for a
// press of X11 keycode 64 and "-64" for its release.
class KeySink final : public QWidget {
public:
    explicit KeySink(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(100, 40);
    }
    QStringList received;

protected:
    void keyPressEvent(QKeyEvent *event) override { received << QStringLiteral("+%1").arg(event->nativeScanCode()); }
    void keyReleaseEvent(QKeyEvent *event) override { received << QStringLiteral("-%1").arg(event->nativeScanCode()); }
};

// Steps use X11 keycodes, while the recorded configs use the other numbering: K is 45 in a step
// and in the sink's list, but 40 in kOptionK.
struct KeyStep {
    bool isPress;
    quint32 x11KeyCode;
};

KeyStep press(quint32 code)
{
    return {true, code};
}
KeyStep release(quint32 code)
{
    return {false, code};
}

class HotkeyRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&m_window);
        m_sink = new KeySink(&m_window);
        layout->addWidget(m_sink);
        m_recorder = makeRecorder(HotkeyConfig::defaultConfig());
        layout->addWidget(m_recorder);
        m_window.resize(480, 320);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        // The sink has the focus, not the recorder, so a key that slips past the capture becomes
        // visible in its list.
        m_sink->setFocus();
    }

    // The recorder comes back without a parent: SetUp's layout hands it to m_window, and a caller
    // that uses it as a window of its own has to delete it. The callbacks read m_recorder when
    // they run, so a second recorder made here would have its recordings checked against the
    // fixture's first one.
    HotkeyRecorderView *makeRecorder(const HotkeyConfig &config)
    {
        HotkeyRecorderView::Host host;
        host.onHotkeyRecorded = [this](const HotkeyConfig &recorded) {
            // The display has the new text before the host hears of it, and capture still runs.
            EXPECT_EQ(m_recorder->currentDisplay(), recorded.displayString);
            EXPECT_TRUE(m_recorder->isRecording());
            m_recorded.push_back(recorded);
        };
        host.onResetToDefault = [this] { ++m_resets; };
        host.defaultDisplayString = HotkeyConfig::defaultConfig().displayString;
        return new HotkeyRecorderView(config, host,
                                      {.language = *LanguageManager::shared(),
                                       .keyboardLayout = usLayout(),
                                       .keycapFeedback = m_feedback,
                                       .interceptor = m_interceptor,
                                       .focusRegistry = m_focusRegistry});
    }

    // A real key event as the window system delivers it: to the window, which hands it to the
    // focused widget unless something swallowed it on the way.
    void send(KeyStep step)
    {
        // The key is unknown and the modifiers are empty on purpose: only the native scan code
        // says which key it is. A held modifier is therefore known only from its own earlier
        // press, so a combination needs the modifier's step first. sendEvent is synchronous, so
        // the effects can be checked as soon as it returns.
        QKeyEvent event(step.isPress ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                        step.x11KeyCode, 0, 0);
        QCoreApplication::sendEvent(m_window.windowHandle(), &event);
    }
    void send(std::initializer_list<KeyStep> steps)
    {
        for (const KeyStep &step : steps)
            send(step);
    }
    // Qt carries out deleteLater only from an event loop, which these tests do not return to.
    // Passing no receiver runs the pending deletions of all objects, so interceptor counts taken
    // afterwards are final.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // These three are handed to the recorder, which is a child of m_window. They are declared
    // before the window so that they are destroyed after it and its children.
    QtLocalKeyEventInterceptor m_interceptor;
    HotkeyKeycapFeedback m_feedback;
    AppFocusRegistry m_focusRegistry;
    QWidget m_window;
    KeySink *m_sink = nullptr;
    HotkeyRecorderView *m_recorder = nullptr;
    std::vector<HotkeyConfig> m_recorded;
    int m_resets = 0;
};

// One capture from startRecording to the last step. An empty recorded list means the host must not
// have been called at all, and issue is the complaint still standing after the last step.
struct SequenceCase {
    const char *name;
    std::vector<KeyStep> steps;
    std::vector<HotkeyConfig> recorded;
    bool stillRecording;
    std::optional<HotkeyConfigurationPolicy::Issue> issue;
    QStringList reachedField; // what the focused field saw of the keys
};

class HotkeyRecorderSequences : public HotkeyRecorder, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(HotkeyRecorderSequences, RealKeyEvents)
{
    const SequenceCase &sequence = GetParam();
    m_recorder->startRecording();
    for (const KeyStep &step : sequence.steps)
        send(step);
    EXPECT_EQ(m_recorded, sequence.recorded);
    EXPECT_EQ(m_recorder->isRecording(), sequence.stillRecording);
    EXPECT_EQ(m_recorder->captureIssue(), sequence.issue);
    EXPECT_EQ(m_sink->received, sequence.reachedField);
    // The text is fixed to the needs-combination message because that is the only issue in the
    // cases below. A case with another issue needs its own key here.
    if (sequence.issue) {
        EXPECT_EQ(m_recorder->messageText(), english("hotkey.validation.needs_combination"));
    }
    if (!sequence.stillRecording) {
        EXPECT_TRUE(m_recorder->eventMonitors().monitors().empty());
        runDeferredDeletes();
        // Nothing is left listening once the keys are up: no capture pair, no release monitor.
        EXPECT_EQ(m_interceptor.installedCount(), 0u);
    }
}

// The fifth value tells the two kinds apart: false for a key with modifiers, true for a modifier
// used alone. The lone one carries no modifier flags, only its keycode 61.
const HotkeyConfig kOptionK{40, keyflags::kOption, 0, false, false, QStringLiteral("Alt+K")};
const HotkeyConfig kRightOptionAlone{61, 0, 0, false, true, QStringLiteral("Right Alt")};
constexpr auto kNeedsCombination = HotkeyConfigurationPolicy::Issue::needsCombination;

// The reached lists follow from what the capture listens to: key presses and modifier changes, not
// the release of ordinary keys. In OptionAndLetter the Alt press passes as +64, the K press is
// recorded and swallowed, and then -45 and -64 pass. A lone modifier is decided on its release,
// since until then a letter could still follow, so LoneRightOption shows +108 without a -108.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyRecorderSequences,
    ::testing::Values(
        // Escape cancels even with a modifier held, is swallowed and is never recorded.
        SequenceCase{"EscapeWithOptionHeld",
                     {press(kX11LeftAlt), press(kX11Escape), release(kX11Escape), release(kX11LeftAlt)},
                     {}, false, std::nullopt, {"+64", "-9", "-64"}},
        // The letter makes a combination; releasing Option afterwards records nothing more.
        SequenceCase{"OptionAndLetter",
                     {press(kX11LeftAlt), press(kX11K), release(kX11K), release(kX11LeftAlt)},
                     {kOptionK}, false, std::nullopt, {"+64", "-45", "-64"}},
        SequenceCase{"LoneLeftShift", {press(kX11LeftShift), release(kX11LeftShift)},
                     {}, true, kNeedsCombination, {"+50", "-50"}},
        // The release that completes a lone-modifier hotkey is swallowed.
        SequenceCase{"LoneRightOption", {press(kX11RightAlt), release(kX11RightAlt)},
                     {kRightOptionAlone}, false, std::nullopt, {"+108"}},
        // The second Option clears the pending key, so neither counts as a lone modifier.
        SequenceCase{"LeftThenRightOption",
                     {press(kX11LeftAlt), press(kX11RightAlt), release(kX11RightAlt), release(kX11LeftAlt)},
                     {}, true, kNeedsCombination, {"+64", "+108", "-108", "-64"}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

// K without a modifier is refused but still kept from the field, so a failed attempt types nothing
// there. The final list is the release of the first K and the Control press; the second K press
// completes Ctrl+K and is swallowed too.
TEST_F(HotkeyRecorder, RejectedKeyIsSwallowedAndCaptureGoesOn)
{
    m_recorder->startRecording();
    send(press(kX11K));
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_EQ(m_recorder->captureIssue(), HotkeyConfigurationPolicy::Issue::needsModifier);
    EXPECT_EQ(m_recorder->messageText(), english("hotkey.validation.needs_modifier"));
    EXPECT_TRUE(m_sink->received.isEmpty());

    // Pressing a modifier clears the message; the next accepted key ends the capture.
    send({release(kX11K), press(kX11LeftControl)});
    EXPECT_EQ(m_recorder->captureIssue(), std::nullopt);
    EXPECT_EQ(m_recorder->keycapSequence()->keys(), HotkeyKeycap::heldModifierKeycaps({keycodes::kLeftControl}));
    send(press(kX11K));
    ASSERT_EQ(m_recorded.size(), 1u);
    EXPECT_EQ(m_recorded.front(), (HotkeyConfig{40, keyflags::kControl, 0, false, false, QStringLiteral("Ctrl+K")}));
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_EQ(m_sink->received, (QStringList{"-45", "+37"}));
}

// The combination is recorded on the press of K, while the keys are still down, so the feedback
// holds it and watches for the release. Letting go of K is enough to end it, although Alt has not
// been released.
TEST_F(HotkeyRecorder, RecordedCombinationStaysPressedUntilReleased)
{
    m_recorder->startRecording();
    send({press(kX11LeftAlt), press(kX11K)});
    EXPECT_EQ(m_feedback.state().heldConfig, kOptionK);
    EXPECT_TRUE(m_feedback.hasCaptureReleaseMonitor());
    send(release(kX11K));
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_FALSE(m_feedback.hasCaptureReleaseMonitor());
    runDeferredDeletes();
    EXPECT_EQ(m_interceptor.installedCount(), 0u);
}

// A lone modifier is recorded on its release, so no key is down any more and there is nothing to
// hold or wait for.
TEST_F(HotkeyRecorder, LoneModifierLeavesNothingPressed)
{
    m_recorder->startRecording();
    send({press(kX11RightAlt), release(kX11RightAlt)});
    ASSERT_EQ(m_recorded.size(), 1u);
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
    EXPECT_FALSE(m_feedback.hasCaptureReleaseMonitor());
}

// handleFlagsChanged returns the event to pass it on and nullopt to swallow it. Fn together with
// Shift is no hotkey, so the event comes back unchanged and the capture goes on.
TEST_F(HotkeyRecorder, FnAloneRecordsThePresetAndFnWithShiftPassesOn)
{
    // X11 has no key for Fn, so its flag change is handed over directly.
    m_recorder->startRecording();
    const KeyEvent fnWithShift = flagsChanged(keycodes::kFunction, keyflags::kFunction | kLeftShiftHeld);
    EXPECT_EQ(m_recorder->handleFlagsChanged(fnWithShift), fnWithShift);
    EXPECT_TRUE(m_recorder->isRecording());
    EXPECT_TRUE(m_recorded.empty());

    EXPECT_EQ(m_recorder->handleFlagsChanged(flagsChanged(keycodes::kFunction, keyflags::kFunction)), std::nullopt);
    ASSERT_EQ(m_recorded.size(), 1u);
    EXPECT_EQ(m_recorded.front(), HotkeyConfig::fnPreset());
    EXPECT_EQ(m_recorder->currentDisplay(), QStringLiteral("FN"));
    EXPECT_FALSE(m_recorder->isRecording());
    // Fn alone is recorded as soon as it goes down, unlike the other lone modifiers, so the key
    // still counts as held here.
    EXPECT_EQ(m_feedback.state().heldConfig, HotkeyConfig::fnPreset());
    // Fn going up lets the pressed look go.
    send(press(kX11LeftShift));
    EXPECT_EQ(m_feedback.state().heldConfig, std::nullopt);
}

TEST_F(HotkeyRecorder, SecondStartLeavesOnePairOfMonitors)
{
    QSignalSpy recordingChanges(m_recorder, &HotkeyRecorderView::isRecordingChanged);
    m_recorder->startRecording();
    m_recorder->startRecording();
    EXPECT_EQ(m_recorder->eventMonitors().monitors().size(), 2u);
    EXPECT_EQ(m_interceptor.installedCount(), 2u);
    // The second start must not end and restart the capture: off and on again would make this
    // count 3.
    EXPECT_EQ(recordingChanges.count(), 1);
    send({press(kX11LeftAlt), press(kX11K)});
    EXPECT_EQ(m_recorded.size(), 1u); // one key-down handler acted, not two
}

TEST_F(HotkeyRecorder, BlurCancelsWithoutRecording)
{
    m_recorder->startRecording();
    send(press(kX11LeftAlt));
    QTest::mouseClick(m_sink, Qt::LeftButton);
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_TRUE(m_recorded.empty());
    EXPECT_EQ(m_interceptor.installedCount(), 0u);

    // A click inside the control keeps the capture.
    m_recorder->startRecording();
    // The click lands near the corner of the widget that holds the keycaps, so it is inside the
    // control without hitting a button.
    QTest::mouseClick(m_recorder->keycapSequence()->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(m_recorder->isRecording());

    // The window losing the focus ends it too.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&m_window, &deactivate);
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_TRUE(m_recorded.empty());
}

TEST_F(HotkeyRecorder, HidingTheControlStopsTheCapture)
{
    m_recorder->startRecording();
    m_recorder->hide();
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_EQ(m_interceptor.installedCount(), 0u);
}

// A recorder that is its own window is hidden (and its window deactivated) by QWidget's
// destructor, after the recorder's own members are gone.
TEST_F(HotkeyRecorder, DestroyingARecorderWindowWhileCapturing)
{
    // Without a parent the recorder is a top-level window. m_recorder still points to the
    // fixture's own recorder, which is not capturing, so both installed monitors belong to this
    // one.
    auto *window = makeRecorder(HotkeyConfig::defaultConfig());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->startRecording();
    ASSERT_EQ(m_interceptor.installedCount(), 2u);

    delete window;
    EXPECT_EQ(m_interceptor.installedCount(), 0u);
    EXPECT_FALSE(m_feedback.state().heldConfig.has_value());
}

TEST_F(HotkeyRecorder, WhatIsShownInEachState)
{
    // Idle: the hotkey in force as keys, the two text buttons, no message.
    EXPECT_TRUE(m_recorder->keycapSequence()->isVisible());
    EXPECT_EQ(m_recorder->keycapSequence()->keys(), HotkeyConfig::keycaps(HotkeyConfig::defaultConfig(), usLayout()));
    EXPECT_TRUE(m_recorder->recordButton()->isVisible());
    EXPECT_FALSE(m_recorder->promptLabel()->isVisible());
    EXPECT_FALSE(m_recorder->cancelButton()->isVisible());
    EXPECT_TRUE(m_recorder->messageText().isEmpty());

    // Capturing with nothing held: the prompt and the cancel button.
    QTest::mouseClick(m_recorder->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(m_recorder->isRecording());
    EXPECT_FALSE(m_recorder->keycapSequence()->isVisible());
    EXPECT_TRUE(m_recorder->promptLabel()->isVisible());
    EXPECT_EQ(m_recorder->promptLabel()->text(), english("settings.press_hotkey"));
    EXPECT_TRUE(m_recorder->cancelButton()->isVisible());
    EXPECT_FALSE(m_recorder->recordButton()->isVisible());

    QTest::mouseClick(m_recorder->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_TRUE(m_recorded.empty());
}

TEST_F(HotkeyRecorder, UnsupportedSavedHotkeyIsReportedAtRest)
{
    // A lone Right Super can be stored but is not accepted as a hotkey, so the complaint shows
    // without any capture. Starting a capture clears it.
    m_recorder->setConfig(HotkeyConfig{54, 0, 0x10, false, true, QStringLiteral("Right Super")});
    EXPECT_EQ(m_recorder->messageText(), english("hotkey.validation.saved_unsupported"));
    m_recorder->startRecording();
    EXPECT_TRUE(m_recorder->messageText().isEmpty());
}

TEST_F(HotkeyRecorder, ResetTellsTheHostAndShowsTheDefault)
{
    // The display is changed before the spy is attached, so the single signal counted is the one
    // from the reset. The host callback only counts, which means the recorder puts the default
    // text back by itself.
    m_recorder->setCurrentDisplay(QStringLiteral("Alt+K"));
    QSignalSpy displays(m_recorder, &HotkeyRecorderView::currentDisplayChanged);
    QTest::mouseClick(m_recorder->resetButton(), Qt::LeftButton);
    EXPECT_EQ(m_resets, 1);
    EXPECT_EQ(m_recorder->currentDisplay(), HotkeyConfig::defaultConfig().displayString);
    EXPECT_EQ(displays.count(), 1);
}

// ---- The monitor pair, with a source that records what it is asked.

class RecordingEventSource {
public:
    // The callbacks capture this object, so it has to outlive the monitors built on it. With no
    // failing mask the comparison is false for every mask and each install succeeds. A refused
    // install uses up no token and leaves no entry.
    HotkeyRecorderMonitors::EventSource source(std::optional<KeyEventMask> failingMask = std::nullopt)
    {
        HotkeyRecorderMonitors::EventSource source;
        source.install = [this, failingMask](KeyEventMask mask, HotkeyRecorderMonitors::Handler handler)
            -> std::optional<HotkeyRecorderMonitors::Token> {
            if (mask == failingMask)
                return std::nullopt;
            const int token = m_nextToken++;
            installed.push_back({token, mask, std::move(handler)});
            return token;
        };
        source.remove = [this](HotkeyRecorderMonitors::Token token) { removed.push_back(token); };
        return source;
    }

    // Entries stay here after their token is removed, so a test can call a handler that should be
    // dead by then.
    struct Installed {
        int token;
        KeyEventMask mask;
        HotkeyRecorderMonitors::Handler handler;
    };
    std::vector<Installed> installed;
    std::vector<int> removed;

private:
    int m_nextToken = 1;
};

// The first start installs tokens 1 and 2. The second removes them and installs 3 and 4, which sit
// at indexes 2 and 3. A handler from an earlier start must return the event untouched and not call
// the callback, so calls stays at 1 after the old handler runs.
TEST(HotkeyRecorderMonitorPair, StaleHandlersLetEventsThrough)
{
    RecordingEventSource events;
    HotkeyRecorderMonitors monitors(events.source());
    int calls = 0;
    const auto swallow = [&calls](const KeyEvent &) -> std::optional<KeyEvent> {
        ++calls;
        return std::nullopt;
    };
    monitors.start(swallow, swallow);
    ASSERT_EQ(events.installed.size(), 2u);
    EXPECT_EQ(events.installed[0].mask, 1024u);
    EXPECT_EQ(events.installed[1].mask, 4096u);
    EXPECT_EQ(monitors.monitors(), (std::vector<int>{1, 2}));

    const KeyEvent down = keyDown(kKeyK, keyflags::kOption);
    EXPECT_EQ(events.installed[0].handler(down), std::nullopt);
    EXPECT_EQ(calls, 1);

    // Restarting removes the old pair in order and makes its handlers stale.
    monitors.start(swallow, swallow);
    EXPECT_EQ(events.removed, (std::vector<int>{1, 2}));
    EXPECT_EQ(monitors.generation(), 2);
    EXPECT_EQ(events.installed[0].handler(down), down);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(events.installed[2].handler(down), std::nullopt);

    monitors.stop();
    EXPECT_TRUE(monitors.monitors().empty());
    EXPECT_EQ(events.removed, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(events.installed[3].handler(down), down);
}

// The key-down monitor is refused and the one for modifier changes is still installed, so one
// failure does not give up the other. The handler outlives its owner in the source's list, so it
// has to notice that the monitors are gone before it uses them.
TEST(HotkeyRecorderMonitorPair, PairThatCannotBeInstalledIsSkipped)
{
    RecordingEventSource events;
    auto monitors = std::make_unique<HotkeyRecorderMonitors>(events.source(keyEventMaskBit(KeyEventType::KeyDown)));
    monitors->start([](const KeyEvent &) { return std::nullopt; }, [](const KeyEvent &) { return std::nullopt; });
    ASSERT_EQ(events.installed.size(), 1u);
    EXPECT_EQ(monitors->monitors().size(), 1u);
    // Once the monitors are gone, a late call lets the event through.
    const auto handler = events.installed[0].handler;
    monitors.reset();
    const KeyEvent change = flagsChanged(keycodes::kLeftOption, kLeftOptionHeld);
    EXPECT_EQ(handler(change), change);
}

} // namespace
