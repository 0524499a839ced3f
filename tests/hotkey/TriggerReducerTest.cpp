/*
 * Checks how presses and releases of the recording hotkey turn into start, stop and cancel, and
 * how the choice between hold and toggle is stored. The main test runs the reducer through every
 * combination of state, event, mode, kind and phase, against expectations written out as rules in
 * allSteps(). reducerIn() first brings a new reducer into the wanted state, using only events. A
 * few whole cycles then show how steps follow on each other, and the last tests cover the saved
 * mode and its text values.
 */
#include "hotkey/HotkeyPreferenceKeys.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "hotkey/RecordingHotkeyTriggerReducer.h"
#include "platform/PreferenceStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Reducer = RecordingHotkeyTriggerReducer;
using Stage = Reducer::Stage;
using Pending = Reducer::PendingToggleCompletion;
using Event = RecordingHotkeyPhysicalEvent;
using Phase = RecordingHotkeyRecordingPhase;
using Action = RecordingHotkeyAction;
using Mode = RecordingHotkeyInteractionMode;
using HotkeyKind = RecordingHotkeyKind;

// Every state the reducer can be in, reached through the table itself.
Reducer reducerIn(Reducer::State state)
{
    // The events replayed here are the shortest way into each state, and they rely on the very
    // steps that the table test checks.
    Reducer reducer;
    // The kind can stay fixed, as it only matters for usedAsModifier, which is not used on the
    // way.
    const auto step = [&](Event event, Mode mode, Phase phase) { reducer.reduce(event, mode, HotkeyKind::fn, phase); };
    switch (state.stage) {
    case Stage::idle:
        break;
    case Stage::holding:
        step(Event::down, Mode::hold, Phase::idle);
        break;
    case Stage::toggleAwaitingInitialRelease:
        step(Event::down, Mode::toggle, Phase::idle);
        break;
    case Stage::toggleArmed:
        step(Event::down, Mode::toggle, Phase::idle);
        // The phase must not be idle here: a release in the idle phase would end the cycle instead
        // of arming it.
        step(Event::up, Mode::toggle, Phase::starting);
        break;
    case Stage::toggleAwaitingCompletion:
        step(Event::down, Mode::toggle, Phase::idle);
        step(Event::up, Mode::toggle, Phase::starting);
        // The phase at the second press decides what its release will do: stop when the recording
        // is active, cancel while it is still starting.
        step(Event::down, Mode::toggle, state.pending == Pending::stop ? Phase::active : Phase::starting);
        break;
    }
    // A wrong path is reported here, so it is not mistaken for a failure of the step under test.
    EXPECT_EQ(reducer.state(), state);
    return reducer;
}

// These six are all the starting states of the table. A pending completion is given only with
// toggleAwaitingCompletion, where it tells two states apart.
constexpr Reducer::State kIdle{Stage::idle};
constexpr Reducer::State kHolding{Stage::holding};
constexpr Reducer::State kAwaitingRelease{Stage::toggleAwaitingInitialRelease};
constexpr Reducer::State kArmed{Stage::toggleArmed};
constexpr Reducer::State kAwaitingStop{Stage::toggleAwaitingCompletion, Pending::stop};
constexpr Reducer::State kAwaitingCancel{Stage::toggleAwaitingCompletion, Pending::cancel};

const char *name(Stage stage)
{
    switch (stage) {
    case Stage::idle: return "idle";
    case Stage::holding: return "holding";
    case Stage::toggleAwaitingInitialRelease: return "awaitingRelease";
    case Stage::toggleArmed: return "armed";
    case Stage::toggleAwaitingCompletion: return "awaitingCompletion";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// One row of the table: where the reducer stands, the four inputs of the call, and the state and
// action expected from it.
struct Step {
    Reducer::State from;
    Event event;
    Mode mode;
    HotkeyKind kind;
    Phase phase;
    Reducer::State to;
    Action action;
};

std::string stepName(const Step &step)
{
    // These arrays are indexed by the value of the enumerators, so they must keep the order in
    // which the enumerations declare them and grow with them. An armed reducer that gets a release
    // in toggle mode with fn while active reads "armed_up_toggle_fn_active".
    static const char *events[] = {"down", "up", "usedAsModifier"};
    static const char *modes[] = {"hold", "toggle"};
    static const char *kinds[] = {"fn", "modifierOnly", "combination"};
    static const char *phases[] = {"idle", "starting", "active"};
    std::string text = name(step.from.stage);
    // Both completion states share one stage, so the pending part is added to keep their names
    // apart.
    if (step.from.stage == Stage::toggleAwaitingCompletion)
        text += step.from.pending == Pending::stop ? "Stop" : "Cancel";
    return text + "_" + events[int(step.event)] + "_" + modes[int(step.mode)] + "_" + kinds[int(step.kind)] + "_"
        + phases[int(step.phase)];
}

// Every (state, event, mode, kind, phase) of the table with the next state and the action.
std::vector<Step> allSteps()
{
    // Ends up with 6 states x 3 events x 2 modes x 3 kinds x 3 phases = 324 rows.
    std::vector<Step> steps;
    const Reducer::State states[] = {kIdle, kHolding, kAwaitingRelease, kArmed, kAwaitingStop, kAwaitingCancel};
    for (const Reducer::State &from : states) {
        for (Event event : {Event::down, Event::up, Event::usedAsModifier}) {
            for (Mode mode : {Mode::hold, Mode::toggle}) {
                for (HotkeyKind kind : {HotkeyKind::fn, HotkeyKind::modifierOnly, HotkeyKind::combination}) {
                    for (Phase phase : {Phase::idle, Phase::starting, Phase::active}) {
                        // Starts out as a step that changes nothing, so the branches below state
                        // only the exceptions. Whatever they leave alone, such as a second press
                        // while holding, is expected to be ignored.
                        Step step{from, event, mode, kind, phase, from, Action::none};
                        const bool idlePhase = phase == Phase::idle;
                        // The only place where the mode counts. The phase does not: a press from
                        // idle always asks for a start.
                        if (from == kIdle) {
                            if (event == Event::down) {
                                step.to = mode == Mode::hold ? kHolding : kAwaitingRelease;
                                step.action = Action::start;
                            }
                        } else if (event == Event::usedAsModifier) {
                            // A combination ignores this event. For the other kinds the key turned
                            // out to be part of another shortcut, so the cycle ends, with a cancel
                            // only if there is a recording to cancel.
                            if (kind != HotkeyKind::combination) {
                                step.to = kIdle;
                                step.action = idlePhase ? Action::none : Action::cancel;
                            }
                        } else if (from == kHolding || from == kAwaitingStop) {
                            // Letting go of a held key and letting go after the second press of a
                            // toggle end in the same way. In the idle phase there is nothing to
                            // stop, so only the state goes back.
                            if (event == Event::up) {
                                step.to = kIdle;
                                step.action = idlePhase ? Action::none : Action::stopAndTranscribe;
                            }
                        } else if (from == kAwaitingRelease) {
                            // The first release does nothing to a running recording and only arms
                            // the toggle. If the phase is idle by then, the cycle is over instead.
                            if (event == Event::up)
                                step.to = idlePhase ? kIdle : kArmed;
                        } else if (from == kArmed) {
                            if (event == Event::down) {
                                // In the idle phase the earlier recording has ended, so this press
                                // begins a new one. Otherwise it only notes how to finish, and the
                                // action waits for the release.
                                step.to = phase == Phase::idle ? kAwaitingRelease
                                    : phase == Phase::starting ? kAwaitingCancel
                                                               : kAwaitingStop;
                                step.action = phase == Phase::idle ? Action::start : Action::none;
                            }
                        } else if (from == kAwaitingCancel) {
                            if (event == Event::up) {
                                // Unlike the other releases, this one cancels even in the idle
                                // phase.
                                step.to = kIdle;
                                step.action = Action::cancel;
                            }
                        }
                        steps.push_back(step);
                    }
                }
            }
        }
    }
    return steps;
}

TEST(ReducerTable, EveryStepGivesItsStateAndAction)
{
    for (const Step &step : allSteps()) {
        // Names the step in the message of a failed check, since all the rows run inside one test.
        SCOPED_TRACE(stepName(step));
        // A new reducer for each row, because the call under test changes its state.
        Reducer reducer = reducerIn(step.from);
        EXPECT_EQ(reducer.reduce(step.event, step.mode, step.kind, step.phase), step.action);
        EXPECT_EQ(reducer.state(), step.to);
    }
}

// Whole cycles as the root view model drives them.
TEST(ReducerCycles, ToggleSecondPressWhileStartingCancelsEvenIfActiveByRelease)
{
    Reducer reducer;
    EXPECT_EQ(reducer.reduce(Event::down, Mode::toggle, HotkeyKind::modifierOnly, Phase::idle), Action::start);
    EXPECT_EQ(reducer.reduce(Event::up, Mode::toggle, HotkeyKind::modifierOnly, Phase::starting), Action::none);
    EXPECT_EQ(reducer.reduce(Event::down, Mode::toggle, HotkeyKind::modifierOnly, Phase::starting), Action::none);
    // The recording became active between press and release, but the press had already settled on
    // cancelling.
    EXPECT_EQ(reducer.reduce(Event::up, Mode::toggle, HotkeyKind::modifierOnly, Phase::active), Action::cancel);
    EXPECT_EQ(reducer.state(), kIdle);
}

TEST(ReducerCycles, ModeChangeMidCycleAppliesToTheNextCycle)
{
    Reducer reducer;
    EXPECT_EQ(reducer.reduce(Event::down, Mode::hold, HotkeyKind::combination, Phase::idle), Action::start);
    // The user switched to toggle meanwhile: this cycle still ends as a hold.
    EXPECT_EQ(reducer.reduce(Event::up, Mode::toggle, HotkeyKind::combination, Phase::active), Action::stopAndTranscribe);
    // The mode is looked at only when a cycle begins, so this press is the first to follow the
    // switch to toggle.
    EXPECT_EQ(reducer.reduce(Event::down, Mode::toggle, HotkeyKind::combination, Phase::idle), Action::start);
    EXPECT_EQ(reducer.state(), kAwaitingRelease);
}

TEST(ReducerCycles, FnUsedAsModifierThenReleaseGivesNothingMore)
{
    Reducer reducer;
    reducer.reduce(Event::down, Mode::hold, HotkeyKind::fn, Phase::idle);
    // The cycle ends here already, so the release that follows finds the reducer idle and cannot
    // stop or cancel a second time.
    EXPECT_EQ(reducer.reduce(Event::usedAsModifier, Mode::hold, HotkeyKind::fn, Phase::active), Action::cancel);
    EXPECT_EQ(reducer.reduce(Event::up, Mode::hold, HotkeyKind::fn, Phase::idle), Action::none);
    EXPECT_EQ(reducer.state(), kIdle);
}

class InteractionSettings : public ::testing::Test {
protected:
    // Reads the store directly and not through the settings object, so the tests see the text that
    // was really written.
    QString stored() const
    {
        return m_store.value(QLatin1String(hotkeyPreferenceKeys::kRecordingHotkeyInteractionMode)).toString();
    }

    // Declared before the store, which takes its path from this folder and must be gone before the
    // folder is deleted.
    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath(QStringLiteral("shared.json"))};
};

TEST_F(InteractionSettings, StoredValuesRead)
{
    // The case with nothing stored has to stay first, because each later value remains in the
    // store. Anything other than the exact text "hold" counts as toggle, including "Hold" with a
    // capital and a value that is not text.
    const std::pair<QVariant, Mode> cases[] = {
        {QVariant(), Mode::toggle},
        {QStringLiteral("toggle"), Mode::toggle},
        {QStringLiteral("hold"), Mode::hold},
        {QStringLiteral("Hold"), Mode::toggle},
        {QStringLiteral("other"), Mode::toggle},
        {QVariant(true), Mode::toggle},
    };
    for (const auto &[value, expected] : cases) {
        if (value.isValid())
            m_store.setValue(QLatin1String(hotkeyPreferenceKeys::kRecordingHotkeyInteractionMode), value);
        // A new settings object for each value, so nothing read for an earlier case can linger.
        EXPECT_EQ(RecordingHotkeyInteractionSettings(m_store).mode(), expected) << value.toString().toStdString();
    }
}

TEST_F(InteractionSettings, SettingTheModeWritesOnlyChanges)
{
    RecordingHotkeyInteractionSettings settings(m_store);
    QSignalSpy changes(&settings, &RecordingHotkeyInteractionSettings::modeChanged);
    // Two spies, because a change of mode and a write to the store are separate things, and
    // setting the same mode again must cause neither.
    QSignalSpy writes(&m_store, &PreferenceStore::valueChanged);

    // Toggle is the mode when nothing is stored, so choosing it is no change, and the store stays
    // without an entry.
    settings.setMode(Mode::toggle); // already toggle (nothing stored)
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(m_store.contains(QLatin1String(hotkeyPreferenceKeys::kRecordingHotkeyInteractionMode)));

    settings.setMode(Mode::hold);
    EXPECT_EQ(settings.mode(), Mode::hold);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored(), "hold");

    settings.setMode(Mode::hold);
    // Still the single write from the first switch to hold.
    EXPECT_EQ(writes.count(), 1);
    settings.setMode(Mode::toggle);
    // Going back to toggle writes the value out instead of removing the entry.
    EXPECT_EQ(stored(), "toggle");
}

TEST(InteractionMode, RawValuesRoundTrip)
{
    for (Mode mode : recordingHotkeyInteractionMode::kAllCases)
        EXPECT_EQ(recordingHotkeyInteractionMode::fromRawValue(recordingHotkeyInteractionMode::rawValue(mode)), mode);
    // The exact words are checked as well as the round trip, because they are what the store
    // holds. With a different word for hold, a choice saved earlier would be read as toggle.
    EXPECT_EQ(recordingHotkeyInteractionMode::rawValue(Mode::hold), "hold");
    EXPECT_EQ(recordingHotkeyInteractionMode::rawValue(Mode::toggle), "toggle");
    // Unknown text gives no mode at all; falling back to toggle is a separate step, checked with
    // the stored values above.
    EXPECT_EQ(recordingHotkeyInteractionMode::fromRawValue(QStringLiteral("press")), std::nullopt);
}

} // namespace
