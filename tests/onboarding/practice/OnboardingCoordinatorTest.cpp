/*
 * Checks the onboarding coordinator: the values derived from the current step, which operations
 * may change that step, what is written to the progress store, and how the frame moves between
 * phases. CoordinatorFixture ties a coordinator to a store, a manual clock and an EntranceView. In
 * the entrance run tests a step change makes the view cancel its run and start another, whose
 * phases are logged with their time. The guard tests leave the view unconnected, so they see what
 * an operation itself does to the transition flag. Time moves only when a test advances the clock.
 */
#include "onboarding/practice/OnboardingCoordinator.h"
#include "ProgressStoreFixture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::ProgressStoreFixture;
using Phase = OnboardingEntrancePhase;
using Step = OnboardingStep;
using Write = ProgressStoreFixture::Write;

// What the onboarding root view does with the coordinator: keeps the frame's phase, and on every
// step change cancels the running entrance and starts the next one from the phase it shows.
struct EntranceView {
    // Times are measured from the view's origin, so a test can compare the whole log with literal
    // milliseconds.
    struct Applied {
        std::chrono::milliseconds at;
        Phase phase;
        bool operator==(const Applied &) const = default;
    };

    EntranceView(OnboardingCoordinator &coordinator, testing::ManualClock &clock, Phase restingPhase)
        : coordinator(coordinator)
        , clock(clock)
        , phase(restingPhase)
        , origin(clock.monotonicNow())
    {
    }

    // Opt-in, because the guard tests must not have a run started by their navigation. The
    // connection captures this, so the view has to stay at its address while the coordinator can
    // still emit.
    void followSteps()
    {
        QObject::connect(&coordinator, &OnboardingCoordinator::stepChanged, &coordinator, [this] { restart(); });
    }

    void restart()
    {
        // The old run is cancelled before phase is read for the new one. After a step change the
        // old run no longer owns the page, so its cancel applies nothing and phase is still where
        // the frame stood. A run that does own the page would jump to its resting phase here.
        if (run)
            run->cancel();
        // The first phase is applied inside this call, before run is assigned, so during that
        // callback run still points to the previous run. The window state is passed as a function
        // so that a run which resumes after a pause sees the current value.
        run = coordinator.runTransition(
            phase, reduceMotion, [this] { return isWindowClosed; },
            [this](Phase applied) {
                phase = applied;
                log.append({std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - origin),
                            applied});
            });
    }

    OnboardingCoordinator &coordinator;
    testing::ManualClock &clock;
    Phase phase;
    // Tests that care only about a later stretch move this to the current time and clear the log,
    // so that their expected times start at 0 again.
    MonotonicTime origin;
    // Read when a run starts, so it has to be set before the navigation it should affect.
    bool reduceMotion = false;
    bool isWindowClosed = false;
    std::unique_ptr<OnboardingEntranceRun> run;
    QList<Applied> log;
};

class CoordinatorFixture {
public:
    // The view begins in the resting phase of the start step, as if its entrance were already
    // over. No run exists until restart is called.
    explicit CoordinatorFixture(Step start, QList<Step> steps = onboardingStep::allSteps())
        : coordinator({.steps = std::move(steps), .startStep = start, .defaults = store.store, .clock = clock})
        , view(coordinator, clock, onboardingEntrance::restingPhase(start))
    {
    }

    // Declaration order matters: the coordinator is built from the store and the clock, and the
    // view from the coordinator and the clock. Destruction goes the other way, so the view and its
    // run are gone before the coordinator and clock they use.
    ProgressStoreFixture store;
    testing::ManualClock clock;
    OnboardingCoordinator coordinator;
    EntranceView view;
};

// ---- Derived values

TEST(OnboardingCoordinatorDerivedTest, IndexProgressAndFirstStep)
{
    // The index counts from 0 and the progress position from 1. Completion is not a progress step,
    // so its position stays at 6 although its index is 6 as well, where index + 1 would give 7.
    struct Row {
        Step step;
        qsizetype index;
        qsizetype progressPosition;
        bool isOnFirstStep;
    };
    for (const Row &row : {Row{Step::permissions, 0, 1, true}, Row{Step::microphone, 1, 2, false},
                           Row{Step::glossary, 5, 6, false}, Row{Step::completion, 6, 6, false}}) {
        CoordinatorFixture fixture(row.step);
        EXPECT_EQ(fixture.coordinator.currentIndex(), row.index) << int(row.step);
        EXPECT_EQ(fixture.coordinator.progressPosition(), row.progressPosition) << int(row.step);
        EXPECT_EQ(fixture.coordinator.isOnFirstStep(), row.isOnFirstStep) << int(row.step);
        EXPECT_EQ(fixture.coordinator.progressSteps().size(), 6);
        EXPECT_FALSE(fixture.coordinator.progressSteps().contains(Step::completion));
    }

    // A step outside the window's list counts as the first position.
    CoordinatorFixture partial(Step::glossary, {Step::permissions, Step::microphone, Step::completion});
    EXPECT_EQ(partial.coordinator.currentIndex(), 0);
    EXPECT_EQ(partial.coordinator.progressPosition(), 1);
    // Being at index 0 is therefore not the same as being on the first step: glossary falls back
    // to index 0 but is not the step at the head of the list.
    EXPECT_FALSE(partial.coordinator.isOnFirstStep());

    // With an empty list there is no first step and nowhere to go; both moves must leave the step
    // and the store untouched.
    CoordinatorFixture empty(Step::permissions, {});
    EXPECT_FALSE(empty.coordinator.isOnFirstStep());
    empty.coordinator.advance();
    empty.coordinator.back();
    EXPECT_EQ(empty.coordinator.step(), Step::permissions);
    EXPECT_TRUE(empty.store.writes.isEmpty());
}

// ---- Guard matrix

enum class Situation { atRest, transitioning, completing, windowClosed };
// The coordinator's public ways to change the step or finish; complete is the one whose result is
// checked.
enum class Operation { advance, back, practiceAgain, returnToPermissions, complete };

struct GuardCase {
    const char *name;
    Step start;
    Situation situation;
    Operation operation;
    Step expectedStep;
    // Only writes made by the operation itself count; those of the setup are cleared first.
    QList<Write> expectedWrites;
    // The flag right after the operation, with no view starting a run in response.
    bool expectedTransitioning;
    bool expectedCompleteResult = false;
    // Rows override this only when a page has to be absent, as for practising again without a
    // hotkey page.
    QList<Step> steps = onboardingStep::allSteps();
};

class CoordinatorGuardTest : public ::testing::TestWithParam<GuardCase> {};

// Each row puts a fresh coordinator into one situation, performs one operation, and checks step,
// writes, flag and result together, so that a refused operation is shown to have no partial
// effect.
TEST_P(CoordinatorGuardTest, OperationMovesOnlyWhenItsGuardsAllow)
{
    const GuardCase &row = GetParam();
    CoordinatorFixture fixture(row.start, row.steps);
    OnboardingCoordinator &coordinator = fixture.coordinator;
    switch (row.situation) {
    case Situation::atRest:
        break;
    case Situation::transitioning:
        // An entrance that is still pausing: from the retracted frame, or for completion from the
        // ordinary one.
        fixture.view.phase = row.start == Step::completion ? Phase::complete : Phase::retracting;
        // For microphone this applies headerAppearing and for completion headerDisappearing, and
        // either is followed by a 250 ms pause. The clock never moves, so the run is still pausing
        // when the operation comes. From the resting phase the run would end at once and the
        // assertion below would fail.
        fixture.view.restart();
        ASSERT_TRUE(coordinator.isTransitioning());
        break;
    case Situation::completing:
        ASSERT_TRUE(coordinator.complete());
        break;
    case Situation::windowClosed:
        coordinator.markWindowClosed();
        break;
    }
    // Completing in the setup has already written to the store; without this, CompleteTwice would
    // see the first call's writes.
    fixture.store.writes.clear();

    // Stays false for the other operations, which matches the default of expectedCompleteResult.
    bool completeResult = false;
    switch (row.operation) {
    case Operation::advance:
        coordinator.advance();
        break;
    case Operation::back:
        coordinator.back();
        break;
    case Operation::practiceAgain:
        coordinator.practiceAgain();
        break;
    case Operation::returnToPermissions:
        coordinator.returnToPermissions();
        break;
    case Operation::complete:
        completeResult = coordinator.complete();
        break;
    }

    EXPECT_EQ(coordinator.step(), row.expectedStep);
    EXPECT_EQ(fixture.store.writes, row.expectedWrites);
    EXPECT_EQ(coordinator.isTransitioning(), row.expectedTransitioning);
    EXPECT_EQ(completeResult, row.expectedCompleteResult);
    // Every navigation that acts clears the running transition's id.
    if (!row.expectedWrites.isEmpty()) {
        // This bites in the rows that start during a transition, where an id existed before.
        // Clearing it is what tells the old run that it has lost the page.
        EXPECT_EQ(coordinator.transitionID(), std::nullopt);
    }
}

const QList<Write> kNoWrites;
Write stepWrite(int raw)
{
    return ProgressStoreFixture::stepWrite(raw);
}

// A step is stored as its number counted from 1, so glossary at index 5 is written as 6. Moves
// into or out of completion by advance, back or practiceAgain raise the transition flag
// themselves; moves between ordinary pages do not. A running entrance blocks advance, and blocks
// back except on completion. Returning to permissions ignores both a transition and a completion
// in progress, and leaves the flag as it was. Completing lowers the flag and writes the completed
// mark before the step. A closed window blocks all five operations.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, CoordinatorGuardTest,
    ::testing::Values(
        // advance
        GuardCase{"AdvanceBetweenOrdinaryPages", Step::permissions, Situation::atRest, Operation::advance,
                  Step::microphone, {stepWrite(2)}, false},
        GuardCase{"AdvanceIntoCompletion", Step::glossary, Situation::atRest, Operation::advance, Step::completion,
                  {stepWrite(7)}, true},
        GuardCase{"AdvanceOnLastStep", Step::completion, Situation::atRest, Operation::advance, Step::completion,
                  kNoWrites, false},
        GuardCase{"AdvanceWhileTransitioning", Step::microphone, Situation::transitioning, Operation::advance,
                  Step::microphone, kNoWrites, true},
        GuardCase{"AdvanceWhileCompleting", Step::completion, Situation::completing, Operation::advance,
                  Step::completion, kNoWrites, false},
        GuardCase{"AdvanceAfterWindowClosed", Step::microphone, Situation::windowClosed, Operation::advance,
                  Step::microphone, kNoWrites, false},
        // back
        GuardCase{"BackOnFirstStep", Step::permissions, Situation::atRest, Operation::back, Step::permissions,
                  kNoWrites, false},
        GuardCase{"BackBetweenOrdinaryPages", Step::microphone, Situation::atRest, Operation::back,
                  Step::permissions, {stepWrite(1)}, false},
        GuardCase{"BackWhileTransitioning", Step::microphone, Situation::transitioning, Operation::back,
                  Step::microphone, kNoWrites, true},
        GuardCase{"BackOutOfCompletionAtRest", Step::completion, Situation::atRest, Operation::back, Step::glossary,
                  {stepWrite(6)}, true},
        GuardCase{"BackOutOfCompletionDuringItsEntrance", Step::completion, Situation::transitioning,
                  Operation::back, Step::glossary, {stepWrite(6)}, true},
        GuardCase{"BackWhileCompleting", Step::completion, Situation::completing, Operation::back, Step::completion,
                  kNoWrites, false},
        GuardCase{"BackAfterWindowClosed", Step::completion, Situation::windowClosed, Operation::back,
                  Step::completion, kNoWrites, false},
        // practice again
        GuardCase{"PracticeAgainOffCompletion", Step::glossary, Situation::atRest, Operation::practiceAgain,
                  Step::glossary, kNoWrites, false},
        GuardCase{"PracticeAgainOnCompletion", Step::completion, Situation::atRest, Operation::practiceAgain,
                  Step::hotkey, {stepWrite(3)}, true},
        GuardCase{"PracticeAgainDuringCompletionEntrance", Step::completion, Situation::transitioning,
                  Operation::practiceAgain, Step::hotkey, {stepWrite(3)}, true},
        GuardCase{"PracticeAgainWhileCompleting", Step::completion, Situation::completing, Operation::practiceAgain,
                  Step::completion, kNoWrites, false},
        GuardCase{"PracticeAgainAfterWindowClosed", Step::completion, Situation::windowClosed,
                  Operation::practiceAgain, Step::completion, kNoWrites, false},
        GuardCase{"PracticeAgainWithoutHotkeyPage", Step::completion, Situation::atRest, Operation::practiceAgain,
                  Step::completion, kNoWrites, false, false,
                  {Step::permissions, Step::microphone, Step::completion}},
        // return to permissions
        GuardCase{"ReturnToPermissionsDuringTransition", Step::microphone, Situation::transitioning,
                  Operation::returnToPermissions, Step::permissions, {stepWrite(1)}, true},
        GuardCase{"ReturnToPermissionsFromCompletion", Step::completion, Situation::atRest,
                  Operation::returnToPermissions, Step::permissions, {stepWrite(1)}, false},
        GuardCase{"ReturnToPermissionsWhileCompleting", Step::completion, Situation::completing,
                  Operation::returnToPermissions, Step::permissions, {stepWrite(1)}, false},
        GuardCase{"ReturnToPermissionsAfterWindowClosed", Step::cleanup, Situation::windowClosed,
                  Operation::returnToPermissions, Step::cleanup, kNoWrites, false},
        // complete
        GuardCase{"CompleteOffCompletion", Step::glossary, Situation::atRest, Operation::complete, Step::glossary,
                  kNoWrites, false},
        GuardCase{"CompleteOnCompletion", Step::completion, Situation::atRest, Operation::complete, Step::completion,
                  {ProgressStoreFixture::completedWrite(), stepWrite(7)}, false, true},
        GuardCase{"CompleteDuringItsEntrance", Step::completion, Situation::transitioning, Operation::complete,
                  Step::completion, {ProgressStoreFixture::completedWrite(), stepWrite(7)}, false, true},
        GuardCase{"CompleteTwice", Step::completion, Situation::completing, Operation::complete, Step::completion,
                  kNoWrites, false},
        GuardCase{"CompleteAfterWindowClosed", Step::completion, Situation::windowClosed, Operation::complete,
                  Step::completion, kNoWrites, false}),
    [](const ::testing::TestParamInfo<GuardCase> &info) { return std::string(info.param.name); });

TEST(OnboardingCoordinatorCompleteTest, CompletingStopsEverythingAndIsStored)
{
    CoordinatorFixture fixture(Step::completion);
    QList<bool> completing;
    QObject::connect(&fixture.coordinator, &OnboardingCoordinator::isCompletingChanged,
                     [&completing](bool value) { completing.append(value); });
    ASSERT_TRUE(fixture.coordinator.complete());
    // The signal must arrive exactly once and with true.
    EXPECT_EQ(completing, QList{true});
    EXPECT_TRUE(OnboardingCoordinator::isOnboardingCompleted(fixture.store.store));

    // The phase is set away from rest on purpose: before completing, a restart from here would
    // play three phases with pauses. Now runTransition must still return a run, but one that is
    // already finished and leaves no timer behind.
    fixture.view.phase = Phase::complete;
    fixture.view.restart();
    EXPECT_TRUE(fixture.view.log.isEmpty()) << "no entrance after completion";
    EXPECT_TRUE(fixture.view.run->isFinished());
    EXPECT_FALSE(fixture.coordinator.isTransitioning());
    EXPECT_EQ(fixture.clock.activeTimerCount(), 0);
}

// ---- Entrance sequences

struct SequenceCase {
    const char *name;
    // The phase the frame shows when the run starts, which may be the middle of another entrance.
    Phase current;
    Step target;
    bool reduceMotion;
    QList<Phase> expected;
};

// Tests the sequence as a pure function of phase, target step and motion setting, without a
// coordinator or clock.
class EntranceSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EntranceSequenceTest, LeadsToTheRestingPhaseOfTheTarget)
{
    const SequenceCase &row = GetParam();
    EXPECT_EQ(onboardingEntrance::sequence(row.current, row.target, row.reduceMotion), row.expected);
}

// Each sequence ends in the target's resting phase. What comes before depends on how far the frame
// has got: leaving completion starts with retracting only from completion or expanding, while from
// headerDisappearing it goes straight to headerAppearing. Entering completion from retracting
// plays the full entrance again. Reduced motion leaves just the resting phase.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, EntranceSequenceTest,
    ::testing::Values(
        SequenceCase{"OrdinaryPageChange", Phase::complete, Step::microphone, false, {Phase::complete}},
        SequenceCase{"EnteringCompletion", Phase::complete, Step::completion, false,
                     {Phase::headerDisappearing, Phase::expanding, Phase::completion}},
        SequenceCase{"CompletionAtRest", Phase::completion, Step::completion, false, {Phase::completion}},
        SequenceCase{"LeavingExpandedCompletion", Phase::completion, Step::glossary, false,
                     {Phase::retracting, Phase::headerAppearing, Phase::complete}},
        SequenceCase{"LeavingWhileExpanding", Phase::expanding, Step::hotkey, false,
                     {Phase::retracting, Phase::headerAppearing, Phase::complete}},
        SequenceCase{"LeavingWhileHeaderDisappears", Phase::headerDisappearing, Step::glossary, false,
                     {Phase::headerAppearing, Phase::complete}},
        SequenceCase{"LeavingWhileRetracting", Phase::retracting, Step::glossary, false,
                     {Phase::headerAppearing, Phase::complete}},
        SequenceCase{"EnteringCompletionFromRetracting", Phase::retracting, Step::completion, false,
                     {Phase::headerDisappearing, Phase::expanding, Phase::completion}},
        SequenceCase{"ReduceMotionEnteringCompletion", Phase::complete, Step::completion, true, {Phase::completion}},
        SequenceCase{"ReduceMotionLeavingCompletion", Phase::completion, Step::glossary, true, {Phase::complete}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

// These values fix the times in the run tests. Entering completion takes 250 + 350 = 600 ms and
// leaving it 350 + 250 = 600 ms. The two resting phases have no pause, so a run ends as soon as it
// applies one.
TEST(EntrancePauseTest, OnlyTheInBetweenPhasesPause)
{
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::retracting), 350ms);
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::headerAppearing), 250ms);
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::complete), 0ms);
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::headerDisappearing), 250ms);
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::expanding), 350ms);
    EXPECT_EQ(onboardingEntrance::pauseAfter(Phase::completion), 0ms);
}

// ---- Entrance runs under a manual clock

using Applied = EntranceView::Applied;

// Starts on glossary, one step before completion, so a single advance begins the long entrance.
// The view follows step changes here, so every navigation that changes the step also starts a run.
class EntranceRunTest : public ::testing::Test {
protected:
    explicit EntranceRunTest(Step start = Step::glossary)
        : m_fixture(start)
    {
        m_fixture.view.followSteps();
    }

    OnboardingCoordinator &coordinator() { return m_fixture.coordinator; }
    EntranceView &view() { return m_fixture.view; }
    void advanceClock(std::chrono::milliseconds duration) { m_fixture.clock.advance(duration); }

    CoordinatorFixture m_fixture;
};

TEST_F(EntranceRunTest, OrdinaryAdvanceAppliesOnlyTheRestingPhase)
{
    // Moves to permissions first, because an advance from glossary would lead into completion.
    // That move plays its own phase, hence the cleared log and the signal connected only
    // afterwards.
    coordinator().returnToPermissions();
    view().log.clear();
    QList<bool> transitioning;
    QObject::connect(&coordinator(), &OnboardingCoordinator::isTransitioningChanged,
                     [&transitioning](bool value) { transitioning.append(value); });

    coordinator().advance();

    EXPECT_EQ(coordinator().step(), Step::microphone);
    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::complete}}));
    EXPECT_EQ(transitioning, (QList{true, false})) << "the run owns the flag for its one phase";
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(coordinator().transitionID(), std::nullopt);
    EXPECT_EQ(m_fixture.clock.activeTimerCount(), 0);
}

// The phases fall at 0, 250 and 600 ms, so at 599 ms the run is still in its last pause and one
// more millisecond ends it.
TEST_F(EntranceRunTest, EnteringCompletionPlaysItsPausesAndBlocksAdvance)
{
    coordinator().advance();
    ASSERT_EQ(coordinator().step(), Step::completion);
    EXPECT_EQ(m_fixture.store.writes, QList{stepWrite(7)});
    EXPECT_TRUE(coordinator().isTransitioning());

    advanceClock(599ms);
    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::headerDisappearing}, Applied{250ms, Phase::expanding}}));
    EXPECT_TRUE(coordinator().isTransitioning());
    coordinator().advance(); // a second tap before the entrance ends
    EXPECT_EQ(coordinator().step(), Step::completion);

    advanceClock(1ms);
    EXPECT_EQ(view().log.last(), (Applied{600ms, Phase::completion}));
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(coordinator().transitionID(), std::nullopt);

    coordinator().advance(); // completion is the last step
    EXPECT_EQ(coordinator().step(), Step::completion);
    EXPECT_EQ(m_fixture.store.writes, QList{stepWrite(7)});
}

// The old run would have gone on at 250 ms. Instead the new one applies headerAppearing at 100 ms
// and, after its 250 ms pause, complete at 350 ms.
TEST_F(EntranceRunTest, GoingBackDuringTheCompletionEntranceTakesOverAtOnce)
{
    coordinator().advance();
    advanceClock(100ms); // pausing after headerDisappearing
    ASSERT_EQ(view().phase, Phase::headerDisappearing);

    coordinator().back();

    EXPECT_EQ(coordinator().step(), Step::glossary);
    EXPECT_EQ(m_fixture.store.writes, (QList{stepWrite(7), stepWrite(6)}));
    // Long enough to pass the times at which the cancelled run would have applied its remaining
    // phases.
    advanceClock(1000ms);
    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::headerDisappearing}, Applied{100ms, Phase::headerAppearing},
                                 Applied{350ms, Phase::complete}}))
        << "the completion run applies nothing more; the new run plays from where the frame was";
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(coordinator().transitionID(), std::nullopt);
}

// Back may interrupt the entrance of completion but not that of an ordinary page, so a quick
// second back does not skip a page.
TEST_F(EntranceRunTest, GoingBackWhileTheNewRunPausesIsBlocked)
{
    coordinator().advance();
    advanceClock(100ms);
    coordinator().back(); // to glossary, whose entrance now pauses after headerAppearing
    ASSERT_TRUE(coordinator().isTransitioning());

    coordinator().back();
    coordinator().advance();
    EXPECT_EQ(coordinator().step(), Step::glossary);

    // Exactly the pause after headerAppearing, which brings the run to its end and lifts the
    // block.
    advanceClock(250ms);
    EXPECT_FALSE(coordinator().isTransitioning());
    coordinator().back();
    EXPECT_EQ(coordinator().step(), Step::translation);
}

TEST_F(EntranceRunTest, LeavingCompletionAtRestRetractsFirst)
{
    coordinator().advance();
    advanceClock(600ms);
    view().log.clear();
    // From here the retraction reads as 0, 350 and 600 ms; otherwise each time would be 600 ms
    // later.
    view().origin = m_fixture.clock.monotonicNow();

    coordinator().back();
    advanceClock(1000ms);

    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::retracting}, Applied{350ms, Phase::headerAppearing},
                                 Applied{600ms, Phase::complete}}));
    EXPECT_FALSE(coordinator().isTransitioning());
}

// Practising again jumps back several pages, yet uses the same retracting sequence as back, and
// the 600 ms it takes also block advance on the hotkey page.
TEST_F(EntranceRunTest, PracticeAgainLeavesCompletionForTheHotkeyPage)
{
    coordinator().advance();
    advanceClock(600ms);
    view().log.clear();
    view().origin = m_fixture.clock.monotonicNow();

    coordinator().practiceAgain();
    EXPECT_EQ(coordinator().step(), Step::hotkey);
    EXPECT_TRUE(coordinator().isTransitioning());
    coordinator().advance();
    EXPECT_EQ(coordinator().step(), Step::hotkey) << "blocked until the entrance ends";

    advanceClock(600ms);
    EXPECT_EQ(view().log.last(), (Applied{600ms, Phase::complete}));
    EXPECT_FALSE(coordinator().isTransitioning());
    coordinator().advance();
    EXPECT_EQ(coordinator().step(), Step::cleanup);
}

TEST_F(EntranceRunTest, ACancelledRunJumpsToTheRestingPhase)
{
    coordinator().advance();
    advanceClock(100ms);
    ASSERT_EQ(view().phase, Phase::headerDisappearing);

    // The step has not changed, so this run still owns the page. Cancelling it skips expanding,
    // applies the resting phase at once, and clears flag, id and timer, so the frame is not left
    // half way.
    view().run->cancel(); // the view goes away

    EXPECT_EQ(view().log.last(), (Applied{100ms, Phase::completion}));
    EXPECT_EQ(view().log.size(), 2);
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(coordinator().transitionID(), std::nullopt);
    EXPECT_EQ(m_fixture.clock.activeTimerCount(), 0);
}

TEST_F(EntranceRunTest, ACancelledRunThatLostThePageLeavesTheNewRunAlone)
{
    coordinator().advance();
    advanceClock(100ms);
    // Taking the run out leaves the view's pointer null, so its restart finds nothing to cancel
    // and the old run is still pausing when the new one starts.
    std::unique_ptr<OnboardingEntranceRun> completionRun = std::move(view().run);
    coordinator().back(); // the view starts glossary's run
    ASSERT_TRUE(coordinator().isTransitioning());
    // Kept to show that the late cancel leaves the new run's id in place, not merely some id.
    const std::optional<QUuid> glossaryRun = coordinator().transitionID();

    completionRun->cancel();

    EXPECT_EQ(view().phase, Phase::headerAppearing) << "no jump to completion's resting phase";
    EXPECT_TRUE(coordinator().isTransitioning());
    EXPECT_EQ(coordinator().transitionID(), glossaryRun);
}

TEST_F(EntranceRunTest, AfterTheWindowClosedARunAppliesNothingMore)
{
    coordinator().advance();
    advanceClock(100ms);

    coordinator().markWindowClosed();
    // Set together with the coordinator's own mark; the phases due at 250 and 600 ms must then not
    // be applied.
    view().isWindowClosed = true;
    advanceClock(1000ms);

    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::headerDisappearing}}));
}

// Here the view alone reports the window as closed. The cancel must skip the jump to the resting
// phase but still lower the flag.
TEST_F(EntranceRunTest, ARunCancelledAfterTheWindowClosedDoesNotJumpToRest)
{
    coordinator().advance();
    advanceClock(100ms);

    view().isWindowClosed = true;
    view().run->cancel();

    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::headerDisappearing}}));
    EXPECT_FALSE(coordinator().isTransitioning());
}

// Without pauses each run ends inside the navigation call, so back works directly after advance
// and both phases carry the time 0 ms.
TEST_F(EntranceRunTest, ReduceMotionAppliesOnlyRestingPhasesWithoutPauses)
{
    view().reduceMotion = true;
    coordinator().advance();
    EXPECT_EQ(view().log, (QList{Applied{0ms, Phase::completion}}));
    EXPECT_FALSE(coordinator().isTransitioning());

    coordinator().back();
    EXPECT_EQ(view().log.last(), (Applied{0ms, Phase::complete}));
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(m_fixture.clock.activeTimerCount(), 0);
}

TEST_F(EntranceRunTest, ReturnToPermissionsInterruptsTheCompletionEntrance)
{
    coordinator().advance();
    // Expanding was applied at 250 ms and pauses until 600 ms, so 300 ms lies inside that pause.
    advanceClock(300ms); // pausing after expanding
    ASSERT_EQ(view().phase, Phase::expanding);

    coordinator().returnToPermissions();
    advanceClock(1000ms);

    EXPECT_EQ(coordinator().step(), Step::permissions);
    // The first two entries belong to the interrupted completion entrance. The new run leaves from
    // expanding and so retracts first: 300, then 300 + 350 = 650, then 650 + 250 = 900 ms.
    EXPECT_EQ(view().log.mid(2), (QList{Applied{300ms, Phase::retracting}, Applied{650ms, Phase::headerAppearing},
                                        Applied{900ms, Phase::complete}}));
    EXPECT_FALSE(coordinator().isTransitioning());
    EXPECT_EQ(m_fixture.store.writes.last(), stepWrite(1));
}

} // namespace
} // namespace talvenor
