// The insertion service over a fake backend: capture and its retries, the target tests,
// keyboard and paste primitives, activation, read-back, commit and the closing record.

#include "FakeInsertionWorld.h"
#include "insertion/TextReadBack.h"
#include "platform/KeyEvent.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

// The held key is described by both the general modifier bit and the bit for its left-hand key.
// The tests hand this value to the fake backend as the full set of modifiers held at that moment.
constexpr std::uint64_t kLeftAltHeld = keyflags::kOption | keyflags::kLeftOptionDevice;

// Typing into the fake backend completes at once.
TextEventWriteResult typed(QCoro::Task<TextEventWriteResult> task)
{
    // Blocks until the task has ended, while nobody moves the test clock. Use it only for typing
    // that has no timed wait. Where typing has to wait, as under a held modifier, the tests use
    // store() and then run().
    return QCoro::waitFor(std::move(task));
}

// Starts a task and leaves its result in `out` when it ends, so a test can look between steps: an
// empty optional means the task is still waiting. A QCoro task starts running at the call, so one
// that needs no wait has filled `out` before the next statement. `out` is a plain pointer and has
// to outlive the task.
template<typename T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// Joins the fake world with a service and a clock that stands still until run() moves it.
// Deadlines are therefore tested exactly and without real waiting, and a coroutine that sleeps
// makes no progress until the test calls run().
class InsertionServiceTest : public ::testing::Test, public FakeInsertionWorld {
protected:
    // A read-back of the field whose end sets `verified`.
    void readBack(std::shared_ptr<TextInsertionTarget> target, QString before, QString expected, QString method,
                  std::optional<bool> *verified)
    {
        // The lambda captures nothing and takes the task and the pointer as parameters. A
        // coroutine keeps its parameters in its own frame, while captures would live in the lambda
        // object, which is gone at the end of this statement although the reading goes on.
        [](QCoro::Task<TextReadBack::Outcome> reading, std::optional<bool> *out) -> QCoro::Task<> {
            *out = (co_await std::move(reading)).isExpected;
        }(m_readBack.read(std::move(target), std::move(before), std::move(expected), std::move(method)), verified);
    }

    // Moves the test clock in small steps, letting the queued coroutine resumptions run.
    void run(std::chrono::milliseconds duration)
    {
        // A duration that is not a multiple of 5 ms is rounded up to the next step: 12 ms moves
        // the clock by 15 ms.
        for (auto passed = 0ms; passed < duration; passed += 5ms) {
            // The clock moves before the events are handled, so a coroutine woken in this step
            // sees the new time. One large jump would not do: a poll that sleeps again after
            // waking needs further steps to reach its next look.
            m_clock.advance(5ms);
            QCoreApplication::processEvents();
        }
        // A last turn without moving the clock, for resumptions that the final step queued while
        // its own events were handled.
        QCoreApplication::processEvents();
    }

    // The focused program has started a moment ago.
    void startTheProgramNow()
    {
        // The launch time comes first because the next two lines assign the whole application
        // record to the front and running entries. In the other order those would still carry the
        // old launch time, and the program would not count as the captured one.
        m_application.launchTime = m_clock.wallNow();
        m_backend.m_frontmost = m_application;
        m_backend.m_running[kPid] = m_application;
        focusOn(m_field); // with the new launch time
    }

    // The tree names no window yet; gives back the look that names it.
    TextFocusObservation leaveTheWindowUnnamed()
    {
        const TextFocusObservation named = *m_backend.m_observation;
        // Only the window and the element are taken out. The process stays the same, so the
        // capture sees its own program with a window still to come, not a change of focus. No
        // error is reported either, which is what tells an unnamed window from an unanswered
        // question.
        TextFocusObservation notYetNamed = named;
        notYetNamed.window.reset();
        notYetNamed.element.reset();
        m_backend.m_observation = notYetNamed;
        return named;
    }

    // Built on the service of the base class, which exists before this member and is destroyed
    // after it.
    TextReadBack m_readBack{m_service};
};

// ---- capture -------------------------------------------------------------------------------

TEST_F(InsertionServiceTest, CaptureReturnsAtOnceAndReadsTheFieldOnTheNextTurn)
{
    // captureTarget() fills in what is known of the application and puts off the look at the
    // field, so the caller gets a pending target at once. The checks before the loop describe that
    // first half, those after it the second.
    const auto target = m_service.captureTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(m_backend.m_observations, 0) << "the hotkey path asked the application nothing";
    EXPECT_TRUE(target->isCapturePending());
    EXPECT_EQ(target->element, nullptr);
    EXPECT_EQ(target->applicationIdentity.pid, kPid);
    EXPECT_EQ(target->applicationIdentity.bundleID, QString("qt_text_app"));
    EXPECT_EQ(target->sourceContext.appName, QString("qt_text_app"));
    EXPECT_TRUE(linesOf(*target).isEmpty());

    // The clock is not moved here: the first look needs turns of the event loop and no time. The
    // limit of ten turns makes a capture that never settles fail the test instead of hanging it.
    for (int turn = 0; turn < 10 && target->isCapturePending(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(m_backend.m_observations, 1);
    EXPECT_EQ(target->window, m_window);
    EXPECT_EQ(target->windowFrame, QRectF(0, 0, 480, 320));
    EXPECT_EQ(target->sourceContext.windowTitle, QString("qt_text_app"));
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(target->baseline, QString("hello world"));
    EXPECT_EQ(target->originalDraft, QString("hello world"));
    // Position and length: the caret stands after the 11 characters of "hello world" and nothing
    // is selected.
    EXPECT_EQ(target->selectionRange, (TextRange{11, 0}));
    EXPECT_EQ(target->writeState, TextWriteState::idle);
    // 36 characters is the length of a UUID written with its hyphens and without braces. The next
    // check pins it to upper case.
    EXPECT_EQ(target->logId().size(), 36);
    EXPECT_EQ(target->logId(), target->logId().toUpper());
    EXPECT_EQ(linesOf(*target), QStringList{"capture=resolved attempt=1"});
    EXPECT_EQ(m_service.liveTargets().size(), 1u);
}

// With nothing in focus at the moment of the call there is no target to fill in later, so the
// result is null. Focus that vanishes after the call has a different result, a cancelled target,
// because the caller already holds the pointer.
TEST_F(InsertionServiceTest, NothingObservedGivesNoTargetAndNoLine)
{
    m_backend.m_observation.reset();
    EXPECT_EQ(m_service.captureTarget(), nullptr);
    EXPECT_TRUE(m_lines.isEmpty());
}

// The window manager made the program's window the active one, but its tree names no window yet
// (a window that has just opened, in a program still busy): the capture waits for the tree.
TEST_F(InsertionServiceTest, AWindowJustOpenedIsCapturedOnceItsTreeNamesIt)
{
    const TextFocusObservation named = leaveTheWindowUnnamed();
    const auto target = captureNow();
    ASSERT_TRUE(target);
    run(1000ms);
    EXPECT_TRUE(target->isCapturePending()) << "a second after the capture began, the window is still waited for";
    m_backend.m_observation = named;
    // The new observation is not announced to the capture, which finds it at its next look. 100 ms
    // is enough because the looks come more closely than that.
    run(100ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(target->window, m_window);
    EXPECT_EQ(target->captureOutcome, TextInsertionTarget::CaptureOutcome::resolved);
    const QStringList lines = linesOf(*target);
    // Two lines for more than a second of looks: the wait is logged when it begins and again when
    // it ends. The attempt number of the last line is left open, as it depends on how many looks
    // fitted in.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "capture=window_pending attempt=1");
    EXPECT_TRUE(lines.last().startsWith("capture=resolved attempt=")) << lines.last().toStdString();
}

// The first window of a program started a moment ago is waited for longer: on a busy machine its
// tree names it later than a window of a program that has run for a while.
TEST_F(InsertionServiceTest, AJustStartedProgramsWindowIsWaitedForLongerThanAnOlderProgramsWindow)
{
    // This has to run before the window is taken out of the observation, because it focuses the
    // field again and so puts a complete observation in place.
    startTheProgramNow();
    const TextFocusObservation named = leaveTheWindowUnnamed();
    const auto target = captureNow();
    ASSERT_TRUE(target);
    // An older program's capture has ended by this time, as
    // AWindowTheTreeNeverNamesEndsTheCaptureWithoutElement shows with the same deadline. The
    // launch a moment ago is the one difference that keeps this capture waiting.
    run(TextInsertionService::kWindowNamingDeadline + 1000ms);
    EXPECT_TRUE(target->isCapturePending()) << "the young program's window was given up on as an old one's";
    m_backend.m_observation = named;
    run(100ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(target->captureOutcome, TextInsertionTarget::CaptureOutcome::resolved);
}

// A program whose tree was still naming its window and that then goes busy for a moment is asked
// again as a window just found is, not taken at once for one without a window.
TEST_F(InsertionServiceTest, AProgramThatGoesBusyWhileItsWindowIsAwaitedIsAskedAgain)
{
    const TextFocusObservation named = leaveTheWindowUnnamed();
    const auto target = captureNow();
    ASSERT_TRUE(target);
    run(1000ms); // past the looks a found window gets
    ASSERT_TRUE(target->isCapturePending());
    // The hook runs before each look. The first look after it is installed takes the counter from
    // 1 to 0 and gets an error with the window still missing; the looks after that find the named
    // window.
    int unanswered = 1;
    m_backend.beforeObservation = [&] {
        if (unanswered-- > 0)
            m_backend.reportError("AXFocusedWindow", accessibleError::kCannotComplete);
        else
            m_backend.m_observation = named;
    };
    // Covers the unanswered look and the one that follows it. Were the error treated as the final
    // word on the window, the capture would end here with windowNotShown.
    run(400ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(target->captureOutcome, TextInsertionTarget::CaptureOutcome::resolved);
    EXPECT_TRUE(linesOf(*target).join('\n').contains("capture=window_unanswered")) << linesOf(*target).join('\n').toStdString();
}

// A program that has just started and is too busy to answer while its window is awaited (reading
// the keymap changes of the typing before, on a busy machine, for a second and more) is asked for
// the window as long as one whose tree does not name it yet; one that never answers is given up on
// then.
TEST_F(InsertionServiceTest, AProgramTooBusyToAnswerIsAskedForItsWindowUntilTheNamingDeadline)
{
    startTheProgramNow();
    const TextFocusObservation named = leaveTheWindowUnnamed();
    bool isBusy = true;
    m_backend.beforeObservation = [&] {
        if (isBusy)
            m_backend.reportError("AXFocusedWindow", accessibleError::kCannotComplete);
        else
            m_backend.m_observation = named;
    };
    const auto busyForLong = captureNow();
    ASSERT_TRUE(busyForLong);
    // The error comes back at each look for longer than an older program would be given. The
    // capture may not use up its patience on errors sooner than it would on a window that is
    // merely unnamed.
    run(TextInsertionService::kWindowNamingDeadline + 1000ms);
    EXPECT_TRUE(busyForLong->isCapturePending()) << "the busy program was given up on with time left to name its window";
    // The hook refers to this variable, so the change takes effect at the capture's next look
    // without a new hook.
    isBusy = false;
    run(100ms);
    EXPECT_FALSE(busyForLong->isCapturePending());
    EXPECT_EQ(busyForLong->element, m_field);
    EXPECT_EQ(busyForLong->captureOutcome, TextInsertionTarget::CaptureOutcome::resolved);

    // The hook put the named observation back when the first capture resolved, so the window has
    // to be taken out again for the second one.
    leaveTheWindowUnnamed();
    isBusy = true;
    const auto neverAnswering = captureNow();
    ASSERT_TRUE(neverAnswering);
    // The longer deadline counts from this capture's own start, not from the program's launch: the
    // program has already lived through the whole first capture, and the second still gets its
    // full wait.
    run(TextInsertionService::kYoungProgramWindowNamingDeadline - 100ms);
    EXPECT_TRUE(neverAnswering->isCapturePending());
    // The end may come somewhat after the naming deadline. Together with the run above, the test
    // allows it until kCaptureDeadline + 100 ms past that deadline.
    run(TextInsertionService::kCaptureDeadline + 200ms);
    EXPECT_FALSE(neverAnswering->isCapturePending());
    EXPECT_EQ(neverAnswering->element, nullptr);
    EXPECT_EQ(neverAnswering->captureOutcome, TextInsertionTarget::CaptureOutcome::windowNotShown);
}

TEST_F(InsertionServiceTest, AWindowTheTreeNeverNamesEndsTheCaptureWithoutElement)
{
    // Window and element are missing for good and no error is reported, so the looks go on until
    // the naming deadline. The program is not a young one here, so the shorter deadline holds.
    m_backend.m_observation->window.reset();
    m_backend.m_observation->element.reset();
    const auto target = captureNow();
    ASSERT_TRUE(target);
    run(TextInsertionService::kWindowNamingDeadline + 100ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, nullptr);
    EXPECT_EQ(target->captureOutcome, TextInsertionTarget::CaptureOutcome::windowNotShown);
    const QStringList lines = linesOf(*target);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "capture=window_pending attempt=1");
    EXPECT_TRUE(lines.last().startsWith("capture=window_unavailable attempt=")) << lines.last().toStdString();
}

// An unanswered look is logged with its own attempt number each time, unlike a window that is
// merely unnamed, which gets a single line at the start of the wait.
TEST_F(InsertionServiceTest, AWindowTheProgramDidNotAnswerForIsAskedForAgain)
{
    const TextFocusObservation answered = *m_backend.m_observation;
    TextFocusObservation unanswered = answered;
    unanswered.window.reset();
    unanswered.element.reset();
    int misses = 2;
    // The first two looks take `misses` from 2 to 0 and find no window, and the third finds it,
    // hence the three lines expected below. The error is reported only with a missing window,
    // since an error beside a window would mix the two cases.
    m_backend.beforeObservation = [&] {
        m_backend.m_observation = misses-- > 0 ? unanswered : answered;
        if (!m_backend.m_observation->window)
            m_backend.reportError("AXFocusedWindow", accessibleError::kCannotComplete);
    };
    const auto target = captureNow();
    run(300ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(linesOf(*target), QStringList({"capture=window_unanswered attempt=1", "capture=window_unanswered attempt=2",
                                             "capture=resolved attempt=3"}));
}

TEST_F(InsertionServiceTest, AFieldStillUpdatingResolvesOnARetryOnceStable)
{
    // First attempt: the second reading differs. Attempt 2: unreadable. Attempt 3: stable.
    m_field->m_valueReadings = {QString("hello world"), QString("hello world."), std::nullopt};
    // The prepared readings are handed out one by one, and once they are used up the field answers
    // with its m_value. The first attempt takes two of them, which differ by the full stop; the
    // second takes the empty one; the third reads "hello world" twice and accepts it.
    const auto target = captureNow();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, nullptr);
    EXPECT_TRUE(target->isCapturePending());
    run(200ms);
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_EQ(target->element, m_field);
    EXPECT_EQ(target->baseline, QString("hello world"));
    // The first failed attempt leaves no line of its own: a field that is still settling right
    // after the hotkey is common enough to be retried silently. The log begins with the second
    // attempt.
    EXPECT_EQ(linesOf(*target), QStringList({"capture=unavailable attempt=2", "capture=resolved attempt=3"}));
}

TEST_F(InsertionServiceTest, SelectionBeyondTheEndNeverResolves)
{
    // The selection would end at 10 + 5 = 15, while the text has 11 characters. The value itself
    // is readable and stable, so it is the range alone that keeps the field from being accepted.
    m_field->m_selection = TextRange{10, 5};
    const auto target = captureNow();
    run(400ms);
    EXPECT_EQ(target->element, nullptr);
    // Four attempts and then no more, although the run goes on to 400 ms. The first is again
    // without a line, so three remain.
    EXPECT_EQ(linesOf(*target), QStringList({"capture=unavailable attempt=2", "capture=unavailable attempt=3",
                                             "capture=unavailable attempt=4"}));
}

TEST_F(InsertionServiceTest, FocusMovingToAnotherWindowStopsTheRetries)
{
    // One unreadable reading fails the first attempt. From then on the field would read well, so a
    // second attempt in the same window would resolve; the test relies on the focus moving before
    // it.
    m_field->m_valueReadings = {std::nullopt};
    const auto target = captureNow();
    auto otherWindow = std::make_shared<FakeAccessibleElement>(AccessibleRole::window);
    // Short enough to stay before the second attempt. Were it longer, that attempt would find the
    // old field readable and the capture would resolve before the focus moves.
    run(40ms);
    focusOn(makeField("other", {0, 0}), otherWindow);
    run(200ms);
    EXPECT_EQ(target->element, nullptr);
    EXPECT_EQ(linesOf(*target), QStringList{"capture=target_changed attempt=2"});
}

TEST_F(InsertionServiceTest, FocusGoneOrMovedBeforeTheFirstLookLeavesATargetWithoutField)
{
    const struct {
        const char *name;
        std::function<void(InsertionServiceTest &)> change;
        QStringList lines;
        // The target was already given out when the look found nothing, so it is cancelled to mean
        // what a null result means at the call. With another application in front it is not
        // cancelled and its log says why it has no field.
        bool standsForNoTarget;
    } cases[] = {
        {"nothing observable any more", [](InsertionServiceTest &t) { t.m_backend.m_observation.reset(); }, {}, true},
        {"another application in front",
         [](InsertionServiceTest &t) { t.m_backend.m_observation->processIdentifier = 7; },
         {"capture=target_changed attempt=1"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back a complete observation, which the case before has emptied or given another
        // process.
        focusOn(m_field);
        const auto target = m_service.captureTarget();
        ASSERT_TRUE(target);
        // The change falls between the call and the first look, since no event has been handled
        // yet. This is the gap that putting off the look opens.
        c.change(*this);
        run(400ms);
        EXPECT_FALSE(target->isCapturePending());
        EXPECT_EQ(target->element, nullptr);
        EXPECT_EQ(target->window, nullptr);
        EXPECT_EQ(linesOf(*target), c.lines);
        EXPECT_EQ(target->isCancelled(), c.standsForNoTarget);
        EXPECT_FALSE(m_service.isTargetWritable(*target));
    }
}

TEST_F(InsertionServiceTest, ReleasingOrCancellingATargetEndsItsRetriesSilently)
{
    // Enough unreadable readings for all four attempts, so a capture that went on in spite of the
    // cancel could not end early by resolving and hide its further looks.
    m_field->m_valueReadings = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    auto cancelled = m_service.captureTarget();
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isCapturePending());
    // The returned pointer is dropped in this statement. The service must not keep a target alive
    // by itself, or its retries would run for a result nobody can receive.
    m_service.captureTarget(); // released at once
    // Counted before any event is handled, so the first look of both captures is covered as well
    // as the retries.
    const int observationsBefore = m_backend.m_observations;
    run(400ms);
    EXPECT_EQ(m_backend.m_observations, observationsBefore) << "no retry observed the focus again";
    EXPECT_EQ(linesOf(*cancelled).size(), 0);
    // The cancelled target still counts, because `cancelled` holds it. The released one is gone.
    EXPECT_EQ(m_service.liveTargets().size(), 1u);
}

TEST_F(InsertionServiceTest, ASecondCaptureAfterAnUncertainWriteInheritsTheUncertainty)
{
    const auto first = captureNow();
    first->writeState = TextWriteState::uncertain;
    // The new target is on the same field, whose contents are in doubt after the first write. It
    // must not be written to, and asking for its text gives nothing, whereas the first target can
    // still be read to find out what happened.
    const auto second = captureNow();
    EXPECT_TRUE(second->predecessorUncertain);
    EXPECT_FALSE(m_service.isTargetWritable(*second));
    EXPECT_EQ(m_service.currentText(second), std::nullopt);
    EXPECT_EQ(m_service.currentText(first), QString("hello world"));
}

TEST_F(InsertionServiceTest, ARelaunchedApplicationIsNotTheCapturedOne)
{
    const auto target = captureNow();
    EXPECT_TRUE(m_service.runningApplication(target->applicationIdentity));
    // Same process number and bundle, but launched 30 seconds later: process numbers are reused,
    // so the launch time has to agree before a program counts as the captured one.
    RunningApplication relaunched = m_application;
    relaunched.launchTime = m_application.launchTime->addSecs(30);
    m_backend.m_running[kPid] = relaunched;
    EXPECT_FALSE(m_service.runningApplication(target->applicationIdentity));

    TextApplicationIdentity withoutLaunchDate = target->applicationIdentity;
    withoutLaunchDate.launchDate.reset();
    // The original program is put back first, so the missing launch date alone decides the next
    // check. An unknown date does not match a known one, which errs on the side of not typing.
    m_backend.m_running[kPid] = m_application;
    EXPECT_FALSE(m_service.runningApplication(withoutLaunchDate));
    TextApplicationIdentity otherBundle = target->applicationIdentity;
    otherBundle.bundleID = "other";
    EXPECT_FALSE(m_service.runningApplication(otherBundle));
}

TEST_F(InsertionServiceTest, OneUserClickEndsLiveTypingEligibility)
{
    const auto target = captureNow();
    EXPECT_FALSE(m_service.isLiveTypingEligible(*target)) << "not a live-typing target";
    // Eligibility compares this stored value with the current count of user actions. Without a
    // stored value the target is not for live typing; after one recorded action the two differ and
    // the target does not become eligible again by itself.
    target->liveInteractionGeneration = m_interactions.value();
    EXPECT_TRUE(m_service.isLiveTypingEligible(*target));
    m_interactions.recordUserActivity();
    EXPECT_FALSE(m_service.isLiveTypingEligible(*target));
}

TEST_F(InsertionServiceTest, FocusAndFrontmostChecks)
{
    const auto target = captureNow();
    EXPECT_TRUE(m_service.isFocusOnTarget(*target));
    EXPECT_TRUE(m_service.frontmostTargetObservation(*target));
    // A new field in the same window. The strict check asks for the captured element, the looser
    // one only for the window and the application in front of it.
    focusOn(makeField("x", {0, 0}));
    EXPECT_FALSE(m_service.isFocusOnTarget(*target)) << "another element of the same window";
    EXPECT_TRUE(m_service.frontmostTargetObservation(*target)) << "same window is enough";
    m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt};
    EXPECT_FALSE(m_service.frontmostTargetObservation(*target));
}

// ---- keyboard and paste --------------------------------------------------------------------

TEST_F(InsertionServiceTest, KeyboardTextIsPostedInChunksAfterTheConfirmation)
{
    const auto target = captureNow();
    // 19 + 2 + 24 = 45 UTF-16 units, the emoji being a surrogate pair at units 20 and 21, right
    // across a 20-unit chunk boundary. Keeping the pair whole gives three chunks either way: 19 +
    // 20 + 6 or 21 + 20 + 4.
    const QString text = QString(19, QChar('a')) + QString::fromUtf8("😀") + QString(24, QChar('b'));
    int confirmations = 0;
    const TextEventWriteResult result = typed(m_service.postKeyboardText(
        text, kPid, target, false, m_interactions.value(), [&] { return ++confirmations > 0; }));
    EXPECT_EQ(result, TextEventWriteResult::sent);
    EXPECT_EQ(confirmations, 1) << "the full confirmation runs before the first chunk only";
    ASSERT_EQ(m_backend.m_postedChunks.size(), 3);
    EXPECT_EQ(m_backend.m_postedChunks.join(QString()), text);

    m_backend.m_postedChunks.clear();
    EXPECT_EQ(typed(m_service.postKeyboardText(text, kPid, target, false, 0, [] { return false; })),
              TextEventWriteResult::notSent);
    // An empty text is notSent even though the confirmation agrees: no key went out, so the caller
    // must not wait for a change in the field.
    EXPECT_EQ(typed(m_service.postKeyboardText(QString(), kPid, target, false, 0, [] { return true; })),
              TextEventWriteResult::notSent);
    EXPECT_TRUE(m_backend.m_postedChunks.isEmpty());
}

TEST_F(InsertionServiceTest, AUserKeyBetweenTwoLiveChunksStopsTheRestAsPartial)
{
    const auto target = captureNow();
    target->liveInteractionGeneration = m_interactions.value();
    // 30 units make a chunk of 20 and one of 10. The user's key is recorded after the first, so
    // the check before the second finds the count moved. The result is partial, not notSent,
    // because 20 units are already in the field.
    m_backend.afterChunk = [this](QStringView) { m_interactions.recordUserActivity(); };
    const TextEventWriteResult result = typed(m_service.postKeyboardText(
        QString(30, QChar('x')), kPid, target, true, m_interactions.value(), [] { return true; }));
    EXPECT_EQ(result, TextEventWriteResult::partial);
    EXPECT_EQ(m_backend.m_postedChunks.size(), 1);
}

TEST_F(InsertionServiceTest, LaterLiveChunksTakeOnlyACheapFocusCheck)
{
    const auto target = captureNow();
    target->liveInteractionGeneration = m_interactions.value();
    int elementChecks = 0;
    // Counts the questions and answers yes to each, so an unwanted question shows up in the count
    // and not as interrupted typing.
    m_backend.elementValid = [&](const AccessibleElementPtr &) { return ++elementChecks > 0; };
    const int observationsBefore = m_backend.m_observations;
    const TextEventWriteResult result = typed(m_service.postKeyboardText(
        QString(300, QChar('x')), kPid, target, true, m_interactions.value(), [] { return true; }));
    EXPECT_EQ(result, TextEventWriteResult::sent);
    // 300 units in chunks of 20.
    EXPECT_EQ(m_backend.m_postedChunks.size(), 15);
    EXPECT_EQ(m_backend.m_observations - observationsBefore, 1) << "one full observation, before the first chunk";
    EXPECT_EQ(elementChecks, 0);

    // An application switch between two chunks moves the focus generation: the rest stops.
    m_backend.m_postedChunks.clear();
    // The generation is taken anew for each call, so the first chunk still goes out; the step made
    // after it is what stops the second.
    m_backend.afterChunk = [this](QStringView) { ++m_backend.m_focusGeneration; };
    EXPECT_EQ(typed(m_service.postKeyboardText(QString(30, QChar('x')), kPid, target, true, m_interactions.value(),
                                               [] { return true; })),
              TextEventWriteResult::partial);
}

TEST_F(InsertionServiceTest, LaterPiecesOfAFinalTextAskTheTargetProgramNothing)
{
    const auto target = captureNow();
    // The target program is busy taking in the keys: any question to it between pieces would
    // hold the typing up until it answers.
    int elementChecks = 0;
    m_backend.elementValid = [&](const AccessibleElementPtr &) { return ++elementChecks > 0; };
    const int observationsBefore = m_backend.m_observations;
    int confirmations = 0;
    // For a final text the caller's confirmation takes the place of the service's own observation.
    // The number of observations therefore stays where it was, while live typing above makes one.
    EXPECT_EQ(typed(m_service.postKeyboardText(QString(300, QChar('x')), kPid, target, false, m_interactions.value(),
                                               [&] { return ++confirmations > 0; })),
              TextEventWriteResult::sent);
    EXPECT_EQ(m_backend.m_postedChunks.size(), 15);
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(elementChecks, 0);
    EXPECT_EQ(m_backend.m_observations, observationsBefore);

    // What the window system says still counts: another application in front, or a focus that
    // moved, stops the rest.
    const std::vector<std::pair<const char *, std::function<void()>>> interruptions{
        {"another application in front",
         [this] { m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt}; }},
        {"focus moved", [this] { ++m_backend.m_focusGeneration; }},
        {"target cancelled", [&target] { target->cancel(); }},
    };
    // The cancelled target comes last because nothing in this loop undoes a cancel. A case placed
    // after it would find the target dead before its first chunk and get notSent instead of
    // partial.
    for (const auto &[name, interrupt] : interruptions) {
        SCOPED_TRACE(name);
        // The first case leaves another application in front; without this line the next one would
        // be stopped before it had typed anything.
        m_backend.m_frontmost = m_application;
        m_backend.m_postedChunks.clear();
        m_backend.afterChunk = [&](QStringView) { interrupt(); };
        EXPECT_EQ(typed(m_service.postKeyboardText(QString(30, QChar('x')), kPid, target, false,
                                                   m_interactions.value(), [] { return true; })),
                  TextEventWriteResult::partial);
        EXPECT_EQ(m_backend.m_postedChunks.size(), 1);
    }
}

TEST_F(InsertionServiceTest, KeysAreNotSentWhileAnotherApplicationIsFrontmost)
{
    const auto target = captureNow();
    m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt};
    // The confirmation agrees, and the text is still held back: the service makes its own check of
    // the application in front, so a careless confirmation cannot send keys to another program.
    EXPECT_EQ(typed(m_service.postKeyboardText("abc", kPid, target, false, 0, [] { return true; })),
              TextEventWriteResult::notSent);
    EXPECT_TRUE(m_backend.m_postedChunks.isEmpty());
}

// Keys posted under a modifier the user holds (the hotkey, held for the next take) would arrive
// as Alt+letters: typing waits until the user lets go, then runs its checks, final and live alike.
struct HeldModifierCase {
    const char *name;
    bool isLive;
    int heldFromChunk;     // the chunk before which the user presses the modifier
    bool switchesAway;     // another application comes to the front while the key is held
    TextEventWriteResult result;
    int postedChunks;
};

class TypingUnderHeldModifier : public InsertionServiceTest, public ::testing::WithParamInterface<HeldModifierCase> {};

TEST_P(TypingUnderHeldModifier, WaitsForTheReleaseAndChecksAgain)
{
    const HeldModifierCase &c = GetParam();
    const auto target = captureNow();
    target->liveInteractionGeneration = m_interactions.value();
    // Shared by both hooks and the test body, and read afresh whenever the typing asks for the
    // held modifiers. Setting it to false further down is the user letting go.
    bool isHeld = c.heldFromChunk == 0;
    int chunksWhileHeld = 0;
    m_backend.heldModifiers = [&] { return isHeld ? kLeftAltHeld : std::uint64_t(0); };
    // The chunk is counted before the key goes down, so the chunk that brings on the press does
    // not count as typed under it. The comparison is for equality: with heldFromChunk 1 the key
    // goes down after chunk 1 and, once released, stays up after chunks 2 and 3. With 0 it matches
    // no count, as at least one chunk is there by then.
    m_backend.afterChunk = [&](QStringView) {
        chunksWhileHeld += isHeld ? 1 : 0;
        isHeld = isHeld || m_backend.m_postedChunks.size() == c.heldFromChunk;
    };
    int confirmations = 0;
    std::optional<TextEventWriteResult> result;
    store(m_service.postKeyboardText(QString(50, QChar('x')), kPid, target, c.isLive, m_interactions.value(),
                                     [&] { return ++confirmations > 0; }),
          &result);
    // Well below the patience of 3 seconds, so the typing is still waiting and has not given up.
    run(2s);
    EXPECT_FALSE(result) << "typing waits while the key is held";
    EXPECT_EQ(m_backend.m_postedChunks.size(), c.heldFromChunk);
    EXPECT_EQ(confirmations, c.heldFromChunk == 0 ? 0 : 1) << "the confirmation runs after the wait";

    // The switch happens before the release, so it can only be noticed by checks made after the
    // wait. Typing that relied on checks made before it would send the rest to the other program.
    if (c.switchesAway)
        m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt};
    isHeld = false;
    run(100ms);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m_backend.m_postedChunks.size(), c.postedChunks);
    EXPECT_EQ(chunksWhileHeld, 0) << "no key went out under the held modifier";
    ASSERT_FALSE(linesOf(*target).isEmpty());
    // The prefix accepts 2000 to 2099 ms, since the release is noticed at the next look and not at
    // the exact moment.
    EXPECT_TRUE(linesOf(*target).last().startsWith("keyboard=held_modifiers released=true waited_ms=20"))
        << linesOf(*target).join('\n').toStdString();
}

// The 50 units make three chunks, 20 + 20 + 10. A switch before the first leaves nothing typed,
// hence notSent; a switch after the first leaves 20 units in the field, hence partial. A plain
// release lets the remaining chunks follow with the confirmation still asked just once.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypingUnderHeldModifier,
    ::testing::Values(HeldModifierCase{"final_held_before_the_first_chunk", false, 0, false, TextEventWriteResult::sent, 3},
                      HeldModifierCase{"live_held_before_the_first_chunk", true, 0, false, TextEventWriteResult::sent, 3},
                      HeldModifierCase{"final_held_between_chunks", false, 1, false, TextEventWriteResult::sent, 3},
                      HeldModifierCase{"live_held_between_chunks", true, 2, false, TextEventWriteResult::sent, 3},
                      HeldModifierCase{"switched_away_while_held", false, 0, true, TextEventWriteResult::notSent, 0},
                      HeldModifierCase{"switched_away_between_chunks", false, 1, true, TextEventWriteResult::partial, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InsertionServiceTest, AModifierHeldPastThePatienceStopsTypingAndPasting)
{
    const auto target = captureNow();
    m_backend.heldModifiers = [] { return kLeftAltHeld; };
    std::optional<TextEventWriteResult> result;
    store(m_service.postKeyboardText("abc", kPid, target, false, m_interactions.value(), [] { return true; }), &result);
    // Stops 100 ms short of the patience, and the next run goes 100 ms past it, so both an early
    // and a late end would fail.
    run(TextInsertionService::kHeldModifierPatience - 100ms);
    EXPECT_FALSE(result);
    run(200ms);
    EXPECT_EQ(result, TextEventWriteResult::notSent);
    EXPECT_TRUE(m_backend.m_postedChunks.isEmpty());
    ASSERT_FALSE(linesOf(*target).isEmpty());
    EXPECT_EQ(linesOf(*target).last(), "keyboard=held_modifiers released=false waited_ms=3000");

    // Control+V under the held key would be no paste either: the clipboard is not touched.
    m_backend.m_clipboard.m_items = {{"text/plain", "mine"}};
    result.reset();
    store(m_service.pasteText("abc", kPid, [] { return true; }), &result);
    // One turn of the event loop and no time: unlike typing, a paste does not wait for the release
    // but refuses at once.
    QCoreApplication::processEvents();
    EXPECT_EQ(result, TextEventWriteResult::notSent);
    EXPECT_EQ(m_backend.m_pasteShortcuts, 0);
    // The items were put in directly, which does not count as a change, so a count of 0 shows that
    // nothing was written. A clipboard written and then restored would look the same by its
    // contents but not by this count.
    EXPECT_EQ(m_backend.m_clipboard.m_changeCount, 0u);
    EXPECT_EQ(m_lines.last(), "[TextInsertion] paste=refused reason=held_modifiers");
}

// A keyboard that lifts the held modifiers for its own keys types at once, live and final alike:
// a modifier held longer than the take (or the hotkey while speaking) holds no text up.
TEST_F(InsertionServiceTest, AKeyboardThatLiftsHeldModifiersTypesWithoutWaiting)
{
    for (const bool isLive : {false, true}) {
        m_backend.m_postedChunks.clear();
        const auto target = captureNow();
        target->liveInteractionGeneration = m_interactions.value();
        m_backend.m_liftsModifiers = true;
        m_backend.heldModifiers = [] { return kLeftAltHeld; };
        std::optional<TextEventWriteResult> result;
        store(m_service.postKeyboardText(QString(50, QChar('x')), kPid, target, isLive, m_interactions.value(),
                                         [] { return true; }),
              &result);
        // Far shorter than the wait that a held key causes elsewhere, so a result here means that
        // no wait was begun. The key stays down throughout.
        run(10ms);
        EXPECT_EQ(result, TextEventWriteResult::sent) << isLive;
        EXPECT_EQ(m_backend.m_postedChunks.size(), 3) << isLive;
        for (const QString &line : linesOf(*target))
            EXPECT_FALSE(line.startsWith("keyboard=held_modifiers")) << line.toStdString();
    }
}

TEST_F(InsertionServiceTest, PasteRestoresTheClipboardUnlessTheUserCopiedMeanwhile)
{
    // Two formats, one of them binary: the restore has to bring back everything that was on the
    // clipboard and not just its text. The length is given because the bytes are data, not a
    // string.
    const std::vector<ClipboardItem> before{{"text/plain", "mine"}, {"image/png", QByteArray("\x89PNG", 4)}};
    m_backend.m_clipboard.m_items = before;
    std::vector<ClipboardItem> duringPaste;
    // The dictated text is on the clipboard only for a while, so its contents are recorded at the
    // moment the shortcut is pressed, which is when the target program would ask for them.
    m_backend.onPasteShortcut = [&] { duringPaste = m_backend.m_clipboard.items(); };

    std::optional<TextEventWriteResult> result;
    store(m_service.pasteText("dictated", kPid, [] { return true; }), &result);
    // The result comes with the restore, not with the key press: at 400 ms the old contents are
    // not back yet, at 600 ms they are. Restoring sooner could hand a slow program the old
    // clipboard instead of the dictated text.
    run(400ms);
    EXPECT_FALSE(result) << "the clipboard is held for 500 ms";
    run(200ms);
    EXPECT_EQ(result, TextEventWriteResult::sent);
    EXPECT_EQ(duringPaste, (std::vector<ClipboardItem>{{"text/plain", "dictated"}}));
    EXPECT_EQ(m_backend.m_clipboard.items(), before);

    result.reset();
    store(m_service.pasteText("second", kPid, [] { return true; }), &result);
    run(100ms);
    // The copy falls inside the 500 ms hold. Putting the earlier contents back would now destroy
    // what the user has just copied, so the restore is skipped, while the paste itself still
    // counts as sent.
    m_backend.m_clipboard.copyFromElsewhere("copied by the user");
    run(600ms);
    EXPECT_EQ(result, TextEventWriteResult::sent);
    EXPECT_EQ(m_backend.m_clipboard.items(), (std::vector<ClipboardItem>{{"text/plain", "copied by the user"}}));
}

TEST_F(InsertionServiceTest, PasteRefusedByTheSecondConfirmationPutsTheClipboardBack)
{
    m_backend.m_clipboard.m_items = {{"text/plain", "mine"}};
    int calls = 0;
    std::optional<TextEventWriteResult> result;
    // Agrees the first time and refuses the second. By then the dictated text is already on the
    // clipboard, so a refusal has to undo that as well as leave the shortcut unpressed.
    store(m_service.pasteText("dictated", kPid, [&] { return ++calls == 1; }), &result);
    // No time passes: with no shortcut pressed, no program is about to read the clipboard, and the
    // old contents can return without the usual hold.
    QCoreApplication::processEvents();
    EXPECT_EQ(result, TextEventWriteResult::notSent);
    EXPECT_EQ(m_backend.m_pasteShortcuts, 0);
    EXPECT_EQ(m_backend.m_clipboard.items(), (std::vector<ClipboardItem>{{"text/plain", "mine"}}));
}

TEST_F(InsertionServiceTest, PasteWhereNoKeyPastesIsNotSentAndSaysWhy)
{
    m_backend.m_clipboard.m_items = {{"text/plain", "mine"}};
    // The backend now has no paste shortcut for the program. This is looked up before the
    // clipboard is written, so a paste that cannot work costs the user nothing, and the reason
    // goes to the log.
    m_backend.m_pasteShortcut.reset();
    std::optional<TextEventWriteResult> result;
    store(m_service.pasteText("dictated", kPid, [] { return true; }), &result);
    QCoreApplication::processEvents();
    EXPECT_EQ(result, TextEventWriteResult::notSent);
    EXPECT_EQ(m_backend.m_pasteShortcuts, 0);
    EXPECT_EQ(m_backend.m_clipboard.m_changeCount, 0u) << "the clipboard is not touched";
    ASSERT_FALSE(m_lines.isEmpty());
    EXPECT_EQ(m_lines.last(), "[TextInsertion] paste=unavailable reason=the terminal qt_text_app has no key that pastes the clipboard");
}

TEST_F(InsertionServiceTest, ActivationWaitsUntilTheApplicationIsFrontmost)
{
    const auto target = captureNow();
    m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt};
    std::optional<bool> result;
    // The activation was accepted, but that alone is not success: the task goes on looking until
    // the application really is in front, and keys sent before that would land in the other
    // program.
    store(m_service.activateAndWaitFrontmost(target->applicationIdentity), &result);
    run(300ms);
    EXPECT_FALSE(result);
    m_backend.m_frontmost = m_application;
    run(30ms);
    EXPECT_EQ(result, true);

    m_backend.m_frontmost = RunningApplication{7, QString("other"), "other", std::nullopt};
    result.reset();
    store(m_service.activateAndWaitFrontmost(target->applicationIdentity), &result);
    // Together with the next run this brackets the limit: still waiting after 490 ms, given up by
    // 550 ms.
    run(490ms);
    EXPECT_FALSE(result);
    run(60ms);
    EXPECT_EQ(result, false);

    result.reset();
    m_backend.onActivate = [](qint64) { return false; };
    store(m_service.activateAndWaitFrontmost(target->applicationIdentity), &result);
    // No run() comes before this check, so a refused activation has to end the task within the
    // call itself instead of using up the wait.
    EXPECT_EQ(result, false) << "a refused activation";
}

// ---- read-back -----------------------------------------------------------------------------

TEST_F(InsertionServiceTest, ReadBackWaitsForALateField)
{
    const auto target = captureNow();
    m_lines.clear();
    // The write lands 60 ms later: readings at 0, 25 and 50 ms still see the old text.
    m_field->m_valueReadings = {QString("hello world"), QString("hello world"), QString("hello world")};
    // The value that readings see once the three prepared ones are used up, so the fourth reading
    // is the first to find the exclamation mark: 12 characters where 11 were before.
    m_field->m_value = "hello world!";
    std::optional<bool> verified;
    readBack(target, "hello world", "hello world!", "ax", &verified);
    run(250ms);
    EXPECT_EQ(verified, true);
    EXPECT_EQ(linesOf(*target),
              QStringList({"readback=unchanged relation=other method=ax attempt=1 expected_length=12 actual_length=11",
                           "readback=unchanged relation=other method=ax attempt=2 expected_length=12 actual_length=11",
                           "readback=unchanged relation=other method=ax attempt=3 expected_length=12 actual_length=11",
                           "readback=expected relation=exact method=ax attempt=4 expected_length=12 actual_length=12",
                           "delivery=verified method=ax"}));
}

TEST_F(InsertionServiceTest, ReadBackOfAnAutocompletingOrUnreadableFieldFails)
{
    const auto target = captureNow();
    m_lines.clear();
    // The field holds all that was expected and more, as when a program completes the text by
    // itself. Containing the expected text is not enough: the read-back asks for an exact match,
    // since a later edit would otherwise work from a wrong idea of the contents.
    m_field->m_value = "hello world! and more";
    std::optional<bool> verified;
    readBack(target, "hello world", "hello world!", "keyboard", &verified);
    run(150ms);
    EXPECT_FALSE(verified) << "five readings take 200 ms";
    run(100ms);
    EXPECT_EQ(verified, false);
    QStringList lines = linesOf(*target);
    ASSERT_EQ(lines.size(), 5);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("readback=different relation=expected_prefix method=keyboard")) << line.toStdString();

    m_lines.clear();
    // An unreadable field is retried like a wrong one and uses up the same five readings. The
    // result is false and not an error, with the length logged as nil.
    m_field->m_value.reset();
    verified.reset();
    readBack(target, "hello world", "hello world!", "clipboard", &verified);
    run(250ms);
    EXPECT_EQ(verified, false);
    lines = linesOf(*target);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[4], "readback=unavailable relation=unavailable method=clipboard attempt=5 expected_length=12 actual_length=nil");
}

TEST_F(InsertionServiceTest, TypedTextIsReadBackWhileTheFieldStillTakesItIn)
{
    const auto target = captureNow();
    // 300 typed units that the field shows bit by bit over half a second.
    const QString expected = "hello world" + QString(300, QChar('x'));
    // Ten readings show 0, 30, 60 and so on up to 270 of the units, and the next one shows all
    // 300. For 300 units the typed limit is 1700 ms, so this growth ends long before the read-back
    // would give up.
    for (int shown = 0; shown < 300; shown += 30)
        m_field->m_valueReadings.push_back("hello world" + QString(shown, QChar('x')));
    m_field->m_value = expected;
    std::optional<bool> verified;
    readBack(target, "hello world", expected, "keyboard", &verified);
    run(700ms);
    EXPECT_EQ(verified, true) << m_lines.join('\n').toStdString();

    // Accessibility writes keep the fixed 200 ms.
    m_field->m_valueReadings.assign(6, QString("hello world"));
    verified.reset();
    // The six old readings prepared above outlast the five that fit into 200 ms, so this read-back
    // ends without having seen the new value. An accessibility write does not arrive key by key,
    // and there is nothing to gain from waiting longer.
    readBack(target, "hello world", expected, "ax", &verified);
    run(250ms);
    EXPECT_EQ(verified, false);
}

TEST_F(InsertionServiceTest, TypedTextIsWaitedForWhileABusyFieldHasNotBegunToTakeItIn)
{
    const auto target = captureNow();
    // One typed key that a busy program takes in 600 ms late: the field reads as before until then.
    for (int reading = 0; reading < 13; ++reading)
        m_field->m_valueReadings.push_back(QString("hello world"));
    m_field->m_value = "hello world!";
    std::optional<bool> verified;
    readBack(target, "hello world", "hello world!", "keyboard", &verified);
    run(500ms);
    EXPECT_FALSE(verified.has_value()) << "still waiting for the keys";
    run(200ms);
    EXPECT_EQ(verified, true) << m_lines.join('\n').toStdString();

    // Keys that never arrive are not waited for beyond the start allowance.
    m_field->m_valueReadings.clear();
    m_field->m_value = "hello world";
    verified.reset();
    readBack(target, "hello world", "hello world!", "keyboard", &verified);
    // The field stays unchanged for good. The checks 100 ms before and 100 ms after the allowance
    // show that it is the allowance, and not the length of the text, that ends the wait.
    run(TextReadBack::kTypedStartAllowance - 100ms);
    EXPECT_FALSE(verified.has_value());
    run(200ms);
    EXPECT_EQ(verified, false);
}

// A program under load takes typed keys in bursts, resting between them longer than one poll and
// for longer in all than a field taking them in steadily would: while what it shows is the
// beginning of the typed text, the read-back waits for the rest; a field that rests on part of
// it for the quiet window is not waited for further.
TEST_F(InsertionServiceTest, TypedTextIsWaitedForWhileAFieldUnderLoadStillGrowsTowardIt)
{
    const auto target = captureNow();
    const QString typedText = "The meeting starts at noon, bring notes.";
    ASSERT_EQ(typedText.size(), 40);
    const QString expected = "hello world" + typedText;
    // Readings at 0, 25 and 50 ms see the old text; then 10, 20, 30 and 38 of the 40 units, each
    // for five readings (250 ms), and at last the whole text, 1150 ms after the keys were sent.
    m_field->m_valueReadings.assign(3, QString("hello world"));
    // The last step adds 8 units instead of 10, so growth is recognised by more of the text
    // appearing and not by a regular amount. At the rate checked in GrowsWithEveryTypedUnit, 40
    // units would get 200 + 40 * 5 = 400 ms, much less than the 1150 ms needed here.
    for (const int landed : {10, 20, 30, 38}) {
        for (int reading = 0; reading < 5; ++reading)
            m_field->m_valueReadings.push_back("hello world" + typedText.left(landed));
    }
    m_field->m_value = expected;
    std::optional<bool> verified;
    readBack(target, "hello world", expected, "keyboard", &verified);
    run(1100ms);
    EXPECT_FALSE(verified.has_value()) << "given up while the field still grew\n" << m_lines.join('\n').toStdString();
    run(100ms);
    EXPECT_EQ(verified, true) << m_lines.join('\n').toStdString();

    // 38 units and no more: ended once the field has rested for the quiet window.
    m_lines.clear();
    m_field->m_valueReadings.assign(3, QString("hello world"));
    // Two units short of the whole, and it stays there. What is shown is a correct beginning of
    // the typed text, so only the lack of further growth can end the wait.
    m_field->m_value = "hello world" + typedText.left(38);
    verified.reset();
    readBack(target, "hello world", expected, "keyboard", &verified);
    run(350ms);
    EXPECT_FALSE(verified.has_value()) << m_lines.join('\n').toStdString();
    // The quiet window begins when the 38 units are first seen, shortly after 50 ms. The 350 ms
    // already run plus a whole window reach past its end.
    run(TextReadBack::kSettleQuiet);
    EXPECT_EQ(verified, false) << "waited past the quiet window\n" << m_lines.join('\n').toStdString();
}

// A slow toolkit takes a typed key in every few milliseconds: the read-back of a text that had to
// be typed waits as long as the typing needs, however long the text.
TEST(TypedReadBackLimit, GrowsWithEveryTypedUnit)
{
    // The count is what remains of the new text without the beginning and the end it shares with
    // the old: 15 - 6 for "hello " - 5 for "world" = 4.
    EXPECT_EQ(TextReadBack::insertedUnits("hello world", "hello big world"), 4);
    // The shared beginning takes three letters, and the shared end may not use them again: 4 - 3 -
    // 0 = 1. Counting the three letters at both ends would give less than nothing.
    EXPECT_EQ(TextReadBack::insertedUnits("aaa", "aaaa"), 1);
    EXPECT_EQ(TextReadBack::insertedUnits("abc", "xyz"), 3);
    EXPECT_EQ(TextReadBack::typedLimit(0), 200ms);
    // A base of 200 ms and 5 ms for each unit: 200 + 300 * 5 = 1700. The next line shows that a
    // long text meets no upper bound: 200 + 10000 * 5 = 50200.
    EXPECT_EQ(TextReadBack::typedLimit(300), 1700ms);
    EXPECT_EQ(TextReadBack::typedLimit(10000), 50200ms);
    // The longer limit for a field that keeps growing: 2500 ms for the 40 units that would get 400
    // ms by the steady rate.
    EXPECT_EQ(TextReadBack::typedGrowthLimit(40), 2500ms);
}

// What a field shows while typed keys still come in, and what it does not.
TEST(TypedReadBackLimit, TellsAFieldStillTakingTheKeysInFromOtherText)
{
    struct Case {
        const char *before;
        const char *expected;
        const char *actual;
        bool isUnderWay;
    };
    // The text around the insertion has to be intact, and what stands between has to be a real
    // beginning of the typed part, neither empty nor whole. For "one XYZ two" the frame is "one "
    // and " two", and the "a" between them begins "abc". In "hello wor there!" the beginning fits,
    // but the end is no longer " there".
    const Case cases[] = {
        {"hello ", "hello world", "hello wor", true},
        {"one XYZ two", "one abc two", "one a two", true}, // the selection went with the first key
        {"a  b", "a xyz b", "a x b", true},
        {"hello ", "hello world", "hello ", false},       // nothing landed yet
        {"hello ", "hello world", "hello world", false},  // all of it
        {"hello ", "hello world", "hello wpr", false},    // other keys
        {"hello ", "hello world", "hello world!", false}, // more than typed
        {"hello  there", "hello world there", "hello wor there!", false},
        {"", "abc", "a", true},
        {"", "abc", "b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextReadBack::isTypingUnderWay(c.before, c.expected, c.actual), c.isUnderWay)
            << c.before << " -> " << c.expected << ": " << c.actual;
}

// ---- commit and closing record -------------------------------------------------------------

TEST_F(InsertionServiceTest, TwoQueuedDictationsOnOneCaretFollowEachOther)
{
    m_field->m_value = "hello world";
    m_field->m_selection = TextRange{10, 0};
    const auto first = captureNow();
    // Both targets are captured before either is written, so they hold the same caret and the same
    // text. Without an update from the first commit the second dictation would go in front of the
    // first.
    const auto second = captureNow();
    first->writeSequence = m_service.advanceWriteSequence();
    // The new caret comes from the edited range and the number of units put in: 10 + 6 = 16. The
    // written range is {10, 6}.
    m_service.commitVerifiedWrite(*first, "hello world", "hello abcdefworld", {10, 0}, 6, false, false);

    EXPECT_EQ(first->writeState, TextWriteState::verified);
    EXPECT_EQ(first->selectionRange, (TextRange{16, 0}));
    EXPECT_EQ(first->insertedRange, (TextRange{10, 6}));
    // The other target's caret stood at the very place of the insertion and is moved behind it,
    // not left in front, which gives the dictations their spoken order. Its baseline follows too,
    // so its own write later compares with the text as it now is.
    EXPECT_EQ(second->selectionRange, (TextRange{16, 0}));
    EXPECT_EQ(second->baseline, QString("hello abcdefworld"));
    ASSERT_TRUE(second->continuation);
    // The first sequence number the service gave out, carried over from the writer. The
    // continuation tells the waiting target which write it follows and how that one ended.
    EXPECT_EQ(second->continuation->sequence, 1u);
    EXPECT_EQ(second->continuation->state, TextWriteState::verified);
    EXPECT_EQ(second->continuation->observedBody, QString("hello abcdefworld"));
    EXPECT_EQ(linesOf(*first).last(), "write_finished=verified sequence=1");
}

TEST_F(InsertionServiceTest, AnOverlappingWriteMarksTheOtherTargetsAnchorConflict)
{
    m_field->m_value = "0123456789AB";
    m_field->m_selection = TextRange{8, 4};
    const auto writer = captureNow();
    // Each capture takes the selection of its moment. The writer replaces units 8 to 12 and the
    // other target has 5 to 10 selected, so they share 8 to 10. Part of the other's selection is
    // gone after the write, and no shifted range would describe it.
    m_field->m_selection = TextRange{5, 5};
    const auto other = captureNow();
    m_service.commitVerifiedWrite(*writer, "0123456789AB", "01234567x", {8, 4}, 1, false, false);
    EXPECT_TRUE(other->anchorConflict);
    EXPECT_EQ(other->baseline, QString("0123456789AB")) << "nothing else of the other target changes";
    EXPECT_EQ(other->selectionRange, (TextRange{5, 5}));
    EXPECT_FALSE(m_service.isTargetWritable(*other));
}

TEST_F(InsertionServiceTest, ALivePieceTypedRightAfterTheLastGrowsTheInsertedRange)
{
    m_field->m_value = "ab";
    m_field->m_selection = TextRange{2, 0};
    const auto target = captureNow();
    m_service.commitVerifiedWrite(*target, "ab", "abxyz", {2, 0}, 3, true, true);
    EXPECT_EQ(target->insertedRange, (TextRange{2, 3}));
    // The piece starts at 5, which is where the inserted range {2, 3} ends, so the two are joined:
    // 3 + 2 = 5 units from position 2. Keeping one range over all live pieces lets the final text
    // replace them in a single edit.
    m_service.commitVerifiedWrite(*target, "abxyz", "abxyzuv", {5, 0}, 2, true, true);
    EXPECT_EQ(target->insertedRange, (TextRange{2, 5}));
    EXPECT_EQ(target->selectionRange, (TextRange{7, 0}));
    // The final text replaces the whole range of live pieces with five units of its own. The range
    // is that of the replacement, {2, 5}, and is not added to the earlier length.
    m_service.commitVerifiedWrite(*target, "abxyzuv", "abFINAL", {2, 5}, 5, true, false);
    EXPECT_EQ(target->insertedRange, (TextRange{2, 5}));
}

TEST_F(InsertionServiceTest, OtherTargetsInsertedRangesMoveOrVanish)
{
    m_field->m_value = "0123456789";
    m_field->m_selection = TextRange{10, 0};
    const auto writer = captureNow();
    m_field->m_selection = TextRange{0, 0};
    const auto before = captureNow();
    const auto after = captureNow();
    // The ranges are set by hand to place one target's earlier text before the edit and the
    // other's behind it: units 0 to 4 and 6 to 10 around the edit of unit 5.
    before->selectionRange = TextRange{0, 0};
    before->insertedRange = TextRange{0, 4};
    after->selectionRange = TextRange{10, 0};
    after->insertedRange = TextRange{6, 4};
    m_service.commitVerifiedWrite(*writer, "0123456789", "01234X6789", {5, 1}, 1, false, false);
    EXPECT_EQ(before->insertedRange, (TextRange{0, 4})) << "starts before the edit";
    // The range starts at 6, right where the replaced unit ends, so it would shift by the
    // difference in length, which is 1 - 1 = 0.
    EXPECT_EQ(after->insertedRange, (TextRange{6, 4})) << "a one-for-one replacement moves nothing";

    after->baseline = "01234X6789";
    // Position 7 lies strictly between 6 and 10, so the two new units would split the other
    // target's text. A range over both would claim text that target did not write, and replacing
    // it later would delete the other dictation, so the range is dropped.
    m_service.commitVerifiedWrite(*writer, "01234X6789", "01234X6789", {7, 0}, 2, false, false);
    EXPECT_EQ(after->insertedRange, std::nullopt) << "an insertion strictly inside removes it";
}

TEST_F(InsertionServiceTest, ALaterContinuationIsNotReplacedByAnEarlierWrite)
{
    const auto writer = captureNow();
    const auto waiting = captureNow();
    // The waiting target already follows write 7. Write 6, finished late, must not take it back to
    // an older state, nor mark it as having a change still to be verified.
    waiting->continuation = TextWriteContinuation{7, TextWriteState::verified, std::nullopt, QString("x")};
    writer->writeSequence = 6;
    m_service.finishWrite(*writer, TextWriteState::completeEvents, false);
    EXPECT_EQ(waiting->continuation->sequence, 7u);
    EXPECT_FALSE(waiting->pendingUnverifiedChange);

    writer->writeSequence = 8;
    // Changed between the two finishes, to show that the continuation takes the text the field
    // holds at the end of write 8 and not the one read at capture. The focus generation of that
    // moment is stored beside it.
    m_field->m_value = "body now";
    m_service.finishWrite(*writer, TextWriteState::completeEvents, true);
    EXPECT_EQ(waiting->continuation->sequence, 8u);
    EXPECT_EQ(waiting->continuation->observedBody, QString("body now"));
    EXPECT_EQ(waiting->continuation->foregroundGeneration, m_backend.m_focusGeneration);
    EXPECT_TRUE(waiting->pendingUnverifiedChange);
    EXPECT_EQ(linesOf(*writer).last(), "write_finished=completeEvents sequence=8");
}

TEST_F(InsertionServiceTest, FinishingATargetWithoutElementOnlySetsItsState)
{
    TextFocusObservation observation = *m_backend.m_observation;
    // Without a window the capture finds no field, so there is no element by which other targets
    // could be found to share this one.
    observation.window.reset();
    m_backend.m_observation = observation;
    const auto target = captureNow();
    // Drops the lines of the capture itself, so the empty log below speaks of finishWrite() alone.
    m_lines.clear();
    m_service.finishWrite(*target, TextWriteState::uncertain, false);
    EXPECT_EQ(target->writeState, TextWriteState::uncertain);
    EXPECT_TRUE(m_lines.isEmpty());
}

TEST_F(InsertionServiceTest, AccessibilityErrorsBecomeDiagnosticLines)
{
    // No target exists at this point: the service passes on what the backend reports by itself, so
    // the line carries the operation and the error code and no target's id.
    m_backend.reportError("AXSelectedTextRange", -25204);
    EXPECT_EQ(m_lines, QStringList{"[TextInsertion] ax_operation=AXSelectedTextRange error=-25204"});
}

} // namespace
