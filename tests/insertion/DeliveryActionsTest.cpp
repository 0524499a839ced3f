// The actions a waiting result offers, over a fake platform: write-back availability and
// return-and-write, copy-and-return, removal and replacement of inserted text, and the reply
// target handed to the reply assistant; and the lease-span and continuation rules beneath them.

#include "DeliveryFixture.h"
#include "insertion/TextReadBack.h"

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

using TargetPtr = TextInsertionService::TargetPtr;

// The fake world with a few ready targets; table rows make one each.
class ActionWorld : public DeliveryFixture {
public:
    // A target that typed "abc" live at the end of "hello world".
    TargetPtr typedLive()
    {
        // Leaves the field as "hello worldabc" with the inserted span at {11, 3}. The last
        // argument of insert marks a live piece, the one before it a write that replaces earlier
        // text.
        TargetPtr target = captureLive();
        EXPECT_EQ(insert("abc", target, false, true), InsertionResult::verified);
        return target;
    }

    // A target whose live piece "abc" is only predicted by a lease.
    TargetPtr leased()
    {
        // The keys are dropped while the flag is on, so the field still reads "hello world"
        // although the target now predicts "hello worldabc". The flag goes off again before the
        // return, so that a later write in the same test is blocked by the lease and not by dead
        // keys.
        TargetPtr target = captureLive();
        m_keysIgnored = true;
        EXPECT_EQ(insert("abc", target, false, true), InsertionResult::provisional);
        m_keysIgnored = false;
        return target;
    }

    // The focus goes to another application's field.
    void focusElsewhere()
    {
        // The new focus differs in window and in process id, so code that compares either one sees
        // that the target's field has been left. A test that expects the field to come back must
        // also say how it regains the focus, through onGrabFocus.
        switchAway();
        auto otherWindow = std::make_shared<FakeAccessibleElement>(AccessibleRole::window);
        focusOn(makeField("elsewhere", {0, 0}), otherWindow);
        m_backend.m_observation->processIdentifier = kOtherPid;
    }
};

// The world is kept apart from ::testing::Test so that a table row can construct a plain
// ActionWorld of its own, while tests without a table use the one they inherit, which googletest
// builds afresh for each test.
class DeliveryActions : public ::testing::Test, public ActionWorld {};

// ---- write-back availability and return-and-write ------------------------------------------

TEST_F(DeliveryActions, WritebackIsOfferedOnlyForAnIntactFieldAndOtherwiseTheBestFallback)
{
    // The steps below change one condition at a time. A draft of nullopt sets no condition on the
    // text, while a given draft must equal what the field reads, here "hello world".
    const TargetPtr target = capture();
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, std::nullopt, true), TextResultAction::writeback);
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, QString("hello world"), true), TextResultAction::writeback);
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, QString("another draft"), true),
              TextResultAction::copyAndReturn) << "the draft differs from the field";
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, std::nullopt, false), TextResultAction::copyAndReturn)
        << "an uncertain result is never written in place";
    EXPECT_EQ(m_delivery.writebackAvailability(target, true, std::nullopt, true), TextResultAction::copyAndReturn)
        << "nothing was inserted yet";
    // The flag stays set from here on, so the answers after it show the order of the fallbacks:
    // with the application running, copy-and-return is still possible.
    target->writebackUnavailable = true;
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, std::nullopt, true), TextResultAction::copyAndReturn);

    // Once the process is gone there is no application to return to, which leaves plain copying. A
    // null target gets the same answer instead of a crash.
    m_backend.m_running.erase(kPid);
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, std::nullopt, true), TextResultAction::copyOnly);
    EXPECT_EQ(m_delivery.writebackAvailability(nullptr, false, std::nullopt, true), TextResultAction::copyOnly);
}

TEST_F(DeliveryActions, ALeaseNeverOffersWritebackEvenWhenTheFieldReadsAsPredicted)
{
    // The field is made to read just as the lease predicts: 11 units plus the 3 of "abc", with the
    // caret at 14. The answer must still be the fallback, because availability goes by the lease
    // that is outstanding and not by a lucky match of the text.
    const TargetPtr target = leased();
    m_field->m_value = "hello worldabc";
    m_field->m_selection = TextRange{14, 0};
    EXPECT_EQ(m_delivery.writebackAvailability(target, false, std::nullopt, true), TextResultAction::copyAndReturn);
}

TEST_F(DeliveryActions, ReturnAndWriteBringsTheFieldBackAndReplacesTheWholeDraft)
{
    const TargetPtr target = capture();
    focusElsewhere();
    // The fake moves the focus only as far as the test tells it to. This hook plays an application
    // that honours the request, which lets the wait for the field end in success.
    m_field->onGrabFocus = [this] { focusOn(m_field); };

    // The last argument is the draft the caller believes is in the field. It matches "hello
    // world", so the whole body is replaced and not just a span typed earlier.
    EXPECT_EQ(drive(m_delivery.returnAndWrite("Sure, see you at 5.", target, "hello world")), InsertionResult::verified);
    EXPECT_EQ(m_field->m_value, QString("Sure, see you at 5."));
    EXPECT_EQ(m_backend.m_frontmost, m_application);
    EXPECT_TRUE(logged(*target, {"return=verified", "route=keyboard_exact_focus intent=returnAndWrite",
                                 "delivery=verified method=keyboard"}));
}

TEST_F(DeliveryActions, ReturnAndWriteSkipsActivationWhenTheFieldIsAlreadyFocused)
{
    const TargetPtr target = capture();
    int activations = 0;
    // The hook counts and still reports success, so a needless activation would show up in the
    // count below and not as a failed return.
    m_backend.onActivate = [&](qint64) { return ++activations > 0; };
    EXPECT_EQ(drive(m_delivery.returnAndWrite("reply", target, "hello world")), InsertionResult::verified);
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(logged(*target, {"return=verified"}));
}

TEST_F(DeliveryActions, ReturnAndWriteNeverTouchesADraftTheUserChanged)
{
    // The draft passed in is the one from the capture, and the field has since grown past it. The
    // write is refused, and the baseline keeps the captured text, so the user's additions are not
    // taken for a state that a later write may build on.
    const TargetPtr target = capture();
    m_field->m_value = "hello world, and more";
    EXPECT_EQ(drive(m_delivery.returnAndWrite("reply", target, "hello world")), InsertionResult::notInserted);
    EXPECT_EQ(m_field->m_value, QString("hello world, and more"));
    EXPECT_EQ(target->baseline, QString("hello world")) << "nothing re-anchored";
}

TEST_F(DeliveryActions, ReturnFailuresAreLoggedAndNothingIsWritten)
{
    // Each row sets up one way for the return to fail, and names the reason that must be logged
    // for it.
    struct Case {
        const char *name;
        std::function<void(ActionWorld &)> arrange;
        QString line;
    };
    const std::vector<Case> cases{
        {"activation refused", [](ActionWorld &f) { f.m_backend.onActivate = [](qint64) { return false; }; },
         "return=failed reason=activation_rejected"},
        // The application comes forward but another of its windows keeps the focus.
        {"focus kept elsewhere", [](ActionWorld &f) {
             // Replaces the activation hook with one that makes the application frontmost but
             // leaves the focus where it was. Being frontmost is not enough for a return, so the
             // wait for the field runs out.
             f.m_backend.onActivate = [&f](qint64) {
                 f.m_backend.m_frontmost = f.m_application;
                 return true;
             };
         }, "return=failed reason=timeout"},
        {"field changed while waiting", [](ActionWorld &f) {
             // The activation is accepted but the application is not made frontmost, so the wait
             // is still going on when the text changes. The reason has to be the changed content
             // and not the timeout, which shows that the field is compared during the wait as
             // well.
             f.m_backend.onActivate = [&f](qint64) {
                 f.m_field->m_value = "typed meanwhile";
                 return true;
             };
         }, "return=failed reason=target_or_content_changed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one world, and a row may leave other text behind. The body is put back
        // before the capture, so that each target starts from the same baseline.
        m_field->m_value = "hello world";
        const TargetPtr target = capture();
        focusElsewhere();
        c.arrange(*this);
        // Time here is the fake clock's, which is moved forward while the task is driven. The
        // bound checks how long the return may wait, whatever the speed of the machine.
        const auto start = m_clock.monotonicNow();
        EXPECT_EQ(drive(m_delivery.insert("x", target, false, false, TextInsertionIntent::returnAndWrite)),
                  InsertionResult::notInserted);
        EXPECT_LE(m_clock.monotonicNow() - start, 600ms);
        EXPECT_TRUE(logged(*target, {c.line}));
        // A route line is written for a write that goes ahead, as in the successful return above.
        // Its absence shows that the failure came before any way of typing was chosen.
        EXPECT_TRUE(linesOf(*target).filter("route=").isEmpty());
        EXPECT_NE(m_field->m_value, QString("x"));
        // Puts back what the row changed: the activation hook, the frontmost application and the
        // focus. Without this the next row would capture in the wrong application or fail for the
        // previous row's reason.
        m_backend.onActivate = [](qint64) { return true; };
        m_backend.m_frontmost = m_application;
        focusOn(m_field);
    }
}

TEST_F(DeliveryActions, ReturnAndWriteIsBlockedByAnUnconfirmedLease)
{
    // The predicted "abc" is still absent from the field, so the lease cannot be confirmed. A
    // replacement now could miss keys that land late, so the final text is held back and the
    // result stays provisional.
    const TargetPtr target = leased();
    m_field->m_value = "hello world";
    EXPECT_EQ(drive(m_delivery.insert("final", target, true, false, TextInsertionIntent::returnAndWrite)),
              InsertionResult::provisional);
    EXPECT_TRUE(logged(*target, {"lease=unrecovered replacement_blocked=true"}));
}

// ---- copy-and-return ---------------------------------------------------------------------

TEST_F(DeliveryActions, CopyAndReturnSelectsTheInsertedTextAgainInTheReturnedApplication)
{
    const TargetPtr target = typedLive();
    focusElsewhere();
    m_field->onGrabFocus = [this] { focusOn(m_field); };
    // Moves the caret away from the inserted text, so the selection {11, 3} expected below can
    // come only from the call and not from what typing left behind.
    m_field->m_selection = TextRange{0, 0};

    EXPECT_EQ(drive(m_delivery.copyAndReturn("edited", target, true)), CopyAndReturnOutcome::selectionRestored);
    EXPECT_EQ(m_backend.m_clipboard.m_items.front().second, QByteArray("edited"));
    EXPECT_EQ(m_backend.m_frontmost, m_application);
    EXPECT_EQ(m_field->m_selection, (TextRange{11, 3}));
    EXPECT_TRUE(logged(*target, {"copy_return=returned", "copy_return_selection=selected"}));
}

TEST_F(DeliveryActions, CopyAndReturnWaitsForAnApplicationThatComesForwardLate)
{
    const TargetPtr target = typedLive();
    switchAway();
    // The activation is accepted at once, but the application becomes frontmost 300 ms later on
    // the fake clock. The call must keep waiting after the accepted request instead of checking a
    // single time.
    m_backend.onActivate = [this](qint64) {
        m_clock.singleShot(300ms, &m_service, [this] { m_backend.m_frontmost = m_application; });
        return true;
    };
    EXPECT_EQ(drive(m_delivery.copyAndReturn("edited", target, true)), CopyAndReturnOutcome::selectionRestored);
}

TEST_F(DeliveryActions, CopyAndReturnOutcomes)
{
    // Besides the outcome and the log lines, each row states whether the text reached the
    // clipboard. That is false just for the application that has quit: this is checked before
    // copying, whereas the later failures leave the text ready to paste.
    struct Case {
        const char *name;
        std::function<void(ActionWorld &, const TargetPtr &)> arrange;
        bool restoresSelection;
        CopyAndReturnOutcome outcome;
        QStringList lines;
        bool isCopied;
    };
    const std::vector<Case> cases{
        {"no selection asked for", nullptr, false, CopyAndReturnOutcome::returned, {"copy_return=returned"}, true},
        {"application quit", [](ActionWorld &f, const TargetPtr &) { f.m_backend.m_running.erase(kPid); }, true,
         CopyAndReturnOutcome::applicationUnavailable, {"copy_return=app_unavailable"}, false},
        {"never comes forward", [](ActionWorld &f, const TargetPtr &) {
             // The request is accepted, yet the application stays in the background. The return
             // fails, but the copy has already been made and is kept.
             f.switchAway();
             f.m_backend.onActivate = [](qint64) { return true; };
         }, true, CopyAndReturnOutcome::returnFailed, {"copy_return=return_failed"}, true},
        {"field edited since", [](ActionWorld &f, const TargetPtr &) { f.m_field->m_value = "hello worldabc!"; },
         true, CopyAndReturnOutcome::selectionUnavailable,
         {"copy_return=returned", "copy_return_selection=unavailable reason=target_changed"}, true},
        {"delivery uncertain", [](ActionWorld &, const TargetPtr &t) { t->deliveryUncertain = true; }, true,
         CopyAndReturnOutcome::selectionUnavailable,
         {"copy_return=returned", "copy_return_selection=unavailable reason=target_changed"}, true},
        {"range splits a surrogate pair", [](ActionWorld &f, const TargetPtr &t) {
             // In UTF-16 the emoji takes units 1 and 2, so a range starting at 2 begins between
             // its two halves. The baseline is changed along with the field, so the text
             // comparison passes and the split pair is the one reason left to refuse the
             // selection.
             f.m_field->m_value = QString::fromUtf8("a😀b");
             t->baseline = QString::fromUtf8("a😀b");
             t->insertedRange = TextRange{2, 1};
         }, true, CopyAndReturnOutcome::selectionUnavailable,
         {"copy_return=returned", "copy_return_selection=unavailable reason=target_changed"}, true},
        {"selection refused", [](ActionWorld &f, const TargetPtr &) {
             // Text and range are still right here and the platform call itself fails, which is
             // why the reason differs from the target_changed of the rows before.
             f.m_field->m_setSelectionError = accessibleError::kFailure;
         }, true, CopyAndReturnOutcome::selectionUnavailable,
         {"copy_return=returned", "copy_return_selection=unavailable reason=selection_unverified"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row keeps hooks, errors and clipboard contents from reaching the
        // next one, so nothing has to be put back.
        ActionWorld f;
        const TargetPtr target = f.typedLive();
        f.m_field->m_selection = TextRange{0, 0};
        // The first row passes nullptr, which makes an empty std::function, and calling that would
        // throw.
        if (c.arrange)
            c.arrange(f, target);
        const auto selectionBefore = f.m_field->m_selection;
        EXPECT_EQ(int(f.drive(f.m_delivery.copyAndReturn("edited", target, c.restoresSelection))), int(c.outcome));
        EXPECT_TRUE(f.logged(*target, c.lines));
        // The check for an empty clipboard comes first because front() on an empty container is
        // undefined behaviour.
        EXPECT_EQ(!f.m_backend.m_clipboard.m_items.empty() && f.m_backend.m_clipboard.m_items.front().second == "edited",
                  c.isCopied);
        if (c.outcome != CopyAndReturnOutcome::selectionRestored) {
            EXPECT_EQ(f.m_field->m_selection, selectionBefore) << "no selection was made";
        }
        // The one chunk posted is the "abc" from typedLive.
        EXPECT_TRUE(f.m_backend.m_postedChunks == QStringList{"abc"}) << "copy-and-return never types";
    }
    // Without a target there is no application to return to, and no target to write log lines for,
    // so the log stays empty.
    ActionWorld f;
    EXPECT_EQ(f.drive(f.m_delivery.copyAndReturn("edited", nullptr, true)), CopyAndReturnOutcome::applicationUnavailable);
    EXPECT_TRUE(f.m_lines.isEmpty());
}


// ---- removal and replacement ------------------------------------------------------------

TEST_F(DeliveryActions, RemovalDeletesExactlyTheInsertedText)
{
    // A second target captured on the same field is alive during the removal, and must not keep it
    // from being verified.
    const TargetPtr waiting = capture();
    const TargetPtr target = typedLive();
    // The field goes from 14 units back to 11, which is the length the log reports as expected.
    // The target follows: its baseline loses "abc" and its span shrinks from {11, 3} to the empty
    // {11, 0}, keeping its place.
    EXPECT_EQ(drive(m_delivery.removeInsertedText(target)), InsertionResult::verified);
    EXPECT_EQ(m_field->m_value, QString("hello world"));
    EXPECT_EQ(target->baseline, QString("hello world"));
    EXPECT_EQ(target->insertedRange, (TextRange{11, 0}));
    EXPECT_TRUE(logged(*target, {"readback=expected relation=exact method=ax_remove attempt=1 expected_length=11 actual_length=11",
                                 "delivery=verified method=ax_remove"}));
}

TEST_F(DeliveryActions, RemovalWaitsForThePendingCapture)
{
    // The first reading of the value yields nothing, so the capture stays pending. The retry finds
    // the real value, which is why the log says attempt=2.
    m_field->m_valueReadings = {std::nullopt};
    const TargetPtr target = m_service.captureTarget();
    ASSERT_TRUE(target && target->isCapturePending());
    // Stands in for an earlier insertion of "world", units 6 to 10. The range is set while the
    // capture is pending and must survive its completion, for the removal to leave "hello ".
    target->insertedRange = TextRange{6, 5};
    const InsertionResult result = drive(m_delivery.removeInsertedText(target));
    EXPECT_FALSE(target->isCapturePending());
    EXPECT_TRUE(logged(*target, {"capture=resolved attempt=2"}));
    EXPECT_EQ(result, InsertionResult::verified);
    EXPECT_EQ(m_field->m_value, QString("hello "));
}

TEST_F(DeliveryActions, AWriteWaitsForThePendingCaptureAndIsRefusedWhenItFindsNoField)
{
    // Used by two rows that differ only in being live or final, so their different results come
    // from that alone: a live piece may be tried again, a final text is given up.
    const auto noField = [](DeliveryActions &t) { t.focusOn(nullptr); };
    const struct {
        const char *name;
        std::function<void(DeliveryActions &)> arrange;
        bool isLive;
        InsertionResult result;
        QString fieldAfter;
    } cases[] = {
        {"live, the field read on a retry", [](DeliveryActions &t) { t.m_field->m_valueReadings = {std::nullopt}; },
         true, InsertionResult::verified, "hello world Yes."},
        // Live typing tries again later: the focus is still in the target's window.
        {"live, no field has the focus", noField, true, InsertionResult::retryable, "hello world"},
        {"final text, no field has the focus", noField, false, InsertionResult::notInserted, "hello world"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share this fixture, so focus, text and caret are put back first. With the caret
        // at 11 the piece " Yes." lands at the end.
        focusOn(m_field);
        m_field->m_value = "hello world";
        m_field->m_selection = TextRange{11, 0};
        c.arrange(*this);
        const TargetPtr target = m_service.captureTarget();
        // The target comes from captureTarget and not from captureLive, so a live row has to
        // record the current interaction generation itself.
        if (c.isLive)
            target->liveInteractionGeneration = m_interactions.value();
        ASSERT_TRUE(target->isCapturePending());
        std::optional<InsertionResult> result;
        // Starts the insertion without waiting for it, so that the loop below can look at the
        // field between steps. The task is moved into a parameter and so lives in the coroutine's
        // own frame, and the lambda captures nothing, because the closure is gone after this
        // statement. The result arrives through the pointer, so it has to outlive the coroutine.
        [](QCoro::Task<InsertionResult> running, std::optional<InsertionResult> *out) -> QCoro::Task<> {
            *out = co_await std::move(running);
        }(m_delivery.insert(" Yes.", target, false, c.isLive, TextInsertionIntent::automatic), &result);
        // At most 2000 steps of 5 ms, that is 10 seconds of fake time, so an insertion that hangs
        // fails the assertion below instead of blocking the run.
        for (int step = 0; step < 2000 && !result; ++step) {
            if (target->isCapturePending()) {
                EXPECT_EQ(m_field->m_value, QString("hello world")) << "typed before the capture ended";
            }
            QCoreApplication::processEvents();
            m_clock.advance(5ms);
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(m_field->m_value, c.fieldAfter);
    }
    // One line for each of the two rows without a field: their captures end with the fourth
    // attempt. The row whose field was read on a retry adds none.
    EXPECT_EQ(m_lines.filter("capture=unavailable attempt=4").size(), 2) << "the captures without a field gave up";
}

TEST_F(DeliveryActions, RemovalRefusals)
{
    // Each row gives the result and the text the field must still hold, since a refused removal
    // may not change the field.
    struct Case {
        const char *name;
        std::function<TargetPtr(ActionWorld &)> arrange;
        InsertionResult result;
        QString field;
    };
    const std::vector<Case> cases{
        {"lease", [](ActionWorld &f) { return f.leased(); }, InsertionResult::provisional, "hello world"},
        {"user typed after the insertion", [](ActionWorld &f) {
             // The added "d" follows the inserted span directly. Although "abc" is still at {11,
             // 3}, the body no longer equals the baseline, and that is enough to refuse.
             TargetPtr t = f.typedLive();
             f.m_field->m_value = "hello worldabcd";
             return t;
         }, InsertionResult::notInserted, "hello worldabcd"},
        {"own delivery uncertain", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             // The field reads as expected here, but the target's own doubt decides, and it is
             // reported as uncertain and not as a plain refusal.
             t->deliveryUncertain = true;
             return t;
         }, InsertionResult::uncertain, "hello worldabc"},
        {"busy", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             // Marks a delivery as already running. The removal does not queue behind it but
             // returns at once without touching the field.
             f.m_service.setDelivering(true);
             return t;
         }, InsertionResult::notInserted, "hello worldabc"},
        {"write unsupported", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             // Removal works by setting the selected text through accessibility, as the ax_remove
             // method in the log shows. If the field does not allow that, no key presses are tried
             // in its place.
             f.m_field->m_selectedTextSettable = false;
             return t;
         }, InsertionResult::notInserted, "hello worldabc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld f;
        const TargetPtr target = c.arrange(f);
        EXPECT_EQ(insertionResultName(f.drive(f.m_delivery.removeInsertedText(target))), insertionResultName(c.result));
        EXPECT_EQ(f.m_field->m_value, c.field);
        // A refused removal may not leave the target looking as if a write were still running.
        EXPECT_NE(target->writeState, TextWriteState::inFlight);
        if (c.result == InsertionResult::provisional) {
            EXPECT_TRUE(f.logged(*target, {"lease=unrecovered removal_blocked=true"}));
        }
    }
}

TEST_F(DeliveryActions, RemovalNotReadBackMarksTheFieldUncertain)
{
    const TargetPtr waiting = capture();
    const TargetPtr target = typedLive();
    // The call reports an error that does not say whether the text was changed, so the removal can
    // claim neither success nor failure. The doubt concerns the field and not just this target, so
    // the other target on it is marked as well.
    m_field->m_setSelectedTextError = accessibleError::kCannotComplete;
    EXPECT_EQ(drive(m_delivery.removeInsertedText(target)), InsertionResult::uncertain);
    EXPECT_TRUE(target->deliveryUncertain);
    EXPECT_TRUE(waiting->predecessorUncertain);
}

TEST_F(DeliveryActions, AnEmptyInsertedRangeIsRemovedAsNothingAndNeverSelectedForReplacement)
{
    const TargetPtr target = capture();
    // The span has a place but no length. There is nothing to select, so preparing a replacement
    // fails, while removing nothing counts as done and leaves the body alone.
    target->insertedRange = TextRange{11, 0};
    EXPECT_FALSE(drive(m_delivery.prepareReplacementSelection(target)));
    EXPECT_EQ(drive(m_delivery.removeInsertedText(target)), InsertionResult::verified);
    EXPECT_EQ(m_field->m_value, QString("hello world"));
}

TEST_F(DeliveryActions, ReplacementSelectionStandsUntilTheUserMovesIt)
{
    const TargetPtr target = typedLive();
    // Set beforehand so that the test can see a prepared selection clear it: with the span
    // selected, the result can be written in place again.
    target->writebackUnavailable = true;
    EXPECT_TRUE(drive(m_delivery.prepareReplacementSelection(target)));
    EXPECT_EQ(m_field->m_selection, (TextRange{11, 3}));
    EXPECT_TRUE(target->replacementSelectionPrepared);
    EXPECT_FALSE(target->writebackUnavailable);
    EXPECT_TRUE(m_delivery.isReplacementSelectionCurrent(target));
    // Preparing claims the service for the time of the selection and must release it, or the write
    // that follows would be refused as busy.
    EXPECT_FALSE(m_service.isDelivering());

    // The user clicks elsewhere in the same field.
    m_field->m_selection = TextRange{3, 0};
    // The answer comes from the selection the field has now. The prepared flag alone would still
    // say yes after the caret has moved to 3, and typing there would put the text in the wrong
    // place.
    EXPECT_FALSE(m_delivery.isReplacementSelectionCurrent(target));
}

TEST_F(DeliveryActions, ReplacementSelectionRefusals)
{
    struct Case {
        const char *name;
        std::function<TargetPtr(ActionWorld &)> arrange;
    };
    const std::vector<Case> cases{
        {"unconfirmed lease", [](ActionWorld &f) { return f.leased(); }},
        {"user typed after the insertion", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             f.m_field->m_value = "hello worldabcd";
             return t;
         }},
        {"user activity", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             // Text and selection are untouched in this row, so the recorded activity alone has to
             // stop the selection from being moved under the user's hands.
             f.m_interactions.recordUserActivity();
             return t;
         }},
        {"selection never settles", [](ActionWorld &f) {
             TargetPtr t = f.typedLive();
             f.m_field->m_setSelectionError = accessibleError::kFailure;
             return t;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionWorld f;
        const TargetPtr target = c.arrange(f);
        // A refusal must leave neither the prepared flag nor the service's claim behind, or a
        // later write could trust a selection that was not made.
        EXPECT_FALSE(f.drive(f.m_delivery.prepareReplacementSelection(target)));
        EXPECT_FALSE(target->replacementSelectionPrepared);
        EXPECT_FALSE(f.m_delivery.isReplacementSelectionCurrent(target));
        EXPECT_FALSE(f.m_service.isDelivering());
    }
}

// ---- keys that came out as other characters -------------------------------------------------

// Keys typed while the field's program took them with another keyboard layout: a period lands as
// a slash and a quotation mark as an at sign, nothing else differs. The field is read back, the
// log says which units differ, the target keeps what the field holds with the take's own span,
// and the right text replaces exactly that span once the keys land as chosen.
TEST_F(DeliveryActions, KeysThatCameOutAsOtherCharactersAreKeptAsTheTakesTextAndReplacedByTheRightOne)
{
    for (const bool isLive : {false, true}) {
        SCOPED_TRACE(isLive ? "live piece" : "final text");
        ActionWorld world;
        const TargetPtr target = isLive ? world.captureLive() : world.capture();
        ASSERT_TRUE(target);
        // This hook decides what the field receives for each posted chunk. It swaps the two
        // characters one for one, so the length stays the same and only units differ.
        world.m_backend.afterChunk = [&world](QStringView chunk) {
            world.typeIntoFocus(
                chunk.toString().replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('"'), QLatin1Char('@')));
        };
        // Eight units typed at 11: the period falls on 13 and the quotation marks on 15 and 18,
        // which are the three positions in the log line.
        const QString text = QStringLiteral("Hi. \"Ok\"");
        EXPECT_EQ(world.insert(text, target, false, isLive), InsertionResult::uncertain);
        EXPECT_EQ(world.m_field->m_value, QStringLiteral("hello worldHi/ @Ok@"));
        EXPECT_TRUE(world.logged(*target, {"readback=mismatch span=11,8 differing_units=3 "
                                           "at=13:U+002E>U+002F,15:U+0022>U+0040,18:U+0022>U+0040",
                                           "delivery=uncertain method=keyboard field=different"}));
        ASSERT_TRUE(target->fieldMismatch);
        EXPECT_EQ(target->fieldMismatch->span, (TextRange{11, 8}));
        EXPECT_FALSE(target->deliveryUncertain) << "what the field holds is known";
        EXPECT_FALSE(target->continuityLease) << "no prediction of text the field does not hold";
        // The baseline takes over the text as it really stands, wrong characters included. The
        // selection below depends on this, since it is refused when the field differs from the
        // baseline.
        EXPECT_EQ(target->baseline, world.m_field->m_value);
        EXPECT_EQ(target->insertedRange, (TextRange{11, 8}));

        // The result panel selects the span and the user applies the text.
        world.m_backend.afterChunk = [&world](QStringView chunk) { world.typeIntoFocus(chunk.toString()); };
        ASSERT_TRUE(world.drive(world.m_delivery.prepareReplacementSelection(target)));
        EXPECT_EQ(world.m_field->m_selection, (TextRange{11, 8}));
        // Types over the selected eight units, so the span is replaced and not extended. A
        // verified write also clears the recorded mismatch.
        EXPECT_EQ(world.insert(text, target, true, false, TextInsertionIntent::returnAndWrite), InsertionResult::verified)
            << world.linesOf(*target).join('\n').toStdString();
        EXPECT_EQ(world.m_field->m_value, QStringLiteral("hello worldHi. \"Ok\""));
        EXPECT_FALSE(target->fieldMismatch);
    }
}

// Only keys that all landed, where they were sent, count as characters that came out otherwise:
// a field that took fewer of them, or changed around them, is no known text.
TEST(DifferentlyTypedSpan, IsTheWritesOwnSpanOnlyWhenEverythingAroundItStayed)
{
    // There are two spaces, and the caret at 4 stands between them. Typing "a.b" there has to give
    // "one " + three units + " two", 11 units in all.
    const QString before = QStringLiteral("one  two");
    const TextRange caret{4, 0};
    EXPECT_EQ(TextReadBack::differentlyTypedSpan(before, caret, "a.b", "one a/b two"), (TextRange{4, 3}));
    EXPECT_EQ(TextReadBack::differentlyTypedSpan(before, TextRange{0, 3}, "ONE", "0NE  two"), (TextRange{0, 3}))
        << "a replaced selection";
    EXPECT_FALSE(TextReadBack::differentlyTypedSpan(before, caret, "a.b", "one a.b two")) << "nothing differs";
    // Ten units instead of eleven: the length gives the missing key away, although both sides of
    // the caret are unchanged.
    EXPECT_FALSE(TextReadBack::differentlyTypedSpan(before, caret, "a.b", "one a/ two")) << "a key is missing";
    // The length is right this time, so the text behind the typed units has to be compared too.
    EXPECT_FALSE(TextReadBack::differentlyTypedSpan(before, caret, "a.b", "one a/b tw0")) << "the field changed elsewhere";
    EXPECT_FALSE(TextReadBack::differentlyTypedSpan(before, caret, "a.b", "one  two")) << "nothing landed";
}

TEST(InsertionResultAttention, OnlyVerifiedAndSentUnverifiedNeedNoAttention)
{
    // result, needs attention, may or may not be in the field
    const std::vector<std::tuple<InsertionResult, bool, bool>> table{
        {InsertionResult::verified, false, false},   {InsertionResult::retryable, true, false},
        {InsertionResult::provisional, true, true},  {InsertionResult::eventsSentUnverified, false, true},
        {InsertionResult::notInserted, true, false}, {InsertionResult::uncertain, true, true},
    };
    for (const auto &[result, needsAttention, isUncertain] : table) {
        EXPECT_EQ(requiresAttention(result), needsAttention) << insertionResultName(result).toStdString();
        EXPECT_EQ(leavesUncertainText(result), isUncertain) << insertionResultName(result).toStdString();
    }
}

// ---- reply target ------------------------------------------------------------------------

TEST_F(DeliveryActions, ReplySnapshotCopiesTheCapturedConversation)
{
    const auto pane = std::make_shared<FakeAccessibleElement>(AccessibleRole::group);
    focusOn(m_field);
    // The pane is added before the capture because the snapshot is built from what the capture
    // recorded.
    m_backend.m_observation->messagePane = pane;
    m_backend.m_observation->messagePaneFrame = QRectF(60, 0, 400, 250);
    const TargetPtr target = capture();
    m_field->m_value = "changed since";

    const std::optional<ReplyTargetSnapshot> snapshot = m_delivery.replyCaptureTarget(target);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->processIdentifier, kPid);
    EXPECT_EQ(snapshot->appName, QString("qt_text_app"));
    EXPECT_EQ(snapshot->bundleIdentifier, QString("qt_text_app"));
    EXPECT_EQ(snapshot->windowTitle, QString("qt_text_app"));
    EXPECT_EQ(snapshot->windowFrame, QRectF(0, 0, 480, 320));
    EXPECT_EQ(snapshot->messagePaneFrame, QRectF(60, 0, 400, 250));
    EXPECT_EQ(snapshot->draftText, QString("hello world")) << "the draft as captured, not as it reads now";
    // These compare pointers: the snapshot must hand on the very elements that were captured, not
    // lookalikes found again later.
    EXPECT_EQ(snapshot->accessibilityTarget.composer, m_field);
    EXPECT_EQ(snapshot->accessibilityTarget.window, m_window);
    EXPECT_EQ(snapshot->accessibilityTarget.messagePane, pane);
    EXPECT_EQ(snapshot->accessibilityTarget.applicationIdentity, target->applicationIdentity);
}

TEST_F(DeliveryActions, ReplySnapshotWithoutAMessagePaneLeavesBothPaneFieldsEmpty)
{
    // The message pane is optional: its absence empties both places that carry its frame and the
    // element, but the snapshot is still made.
    const std::optional<ReplyTargetSnapshot> snapshot = m_delivery.replyCaptureTarget(capture());
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->messagePaneFrame);
    EXPECT_FALSE(snapshot->accessibilityTarget.messagePane);
    EXPECT_FALSE(snapshot->accessibilityTarget.messagePaneFrame);
}

TEST_F(DeliveryActions, NoReplySnapshotForATargetThatIsNoLongerClean)
{
    // Each row spoils one condition of a fresh target that would otherwise give a snapshot, so
    // each condition is shown to be enough to refuse.
    const std::vector<std::pair<const char *, std::function<void(ActionWorld &, TextInsertionTarget &)>>> cases{
        {"no draft read at capture", [](ActionWorld &, TextInsertionTarget &t) { t.originalDraft.reset(); }},
        {"delivery uncertain", [](ActionWorld &, TextInsertionTarget &t) { t.deliveryUncertain = true; }},
        {"anchor conflict", [](ActionWorld &, TextInsertionTarget &t) { t.anchorConflict = true; }},
        {"cancelled", [](ActionWorld &, TextInsertionTarget &t) { t.cancel(); }},
        {"composer no longer editable", [](ActionWorld &f, TextInsertionTarget &) {
             // The hook is set after the capture, so the refusal shows that the composer is
             // checked again when the snapshot is asked for.
             f.m_backend.elementValid = [](const AccessibleElementPtr &) { return false; };
         }},
    };
    for (const auto &[name, spoil] : cases) {
        SCOPED_TRACE(name);
        ActionWorld f;
        const TargetPtr target = f.capture();
        spoil(f, *target);
        EXPECT_FALSE(f.m_delivery.replyCaptureTarget(target));
    }
    ActionWorld f;
    // Unlike the message pane, the window frame is required. It is removed before the capture, so
    // the target has none to offer.
    f.m_backend.m_observation->windowFrame.reset();
    EXPECT_FALSE(f.m_delivery.replyCaptureTarget(f.capture())) << "no window frame at capture";
    EXPECT_FALSE(f.m_delivery.replyCaptureTarget(nullptr));
}

} // namespace

namespace {

// ---- lease spans and continuation states ------------------------------------------------------

TEST_F(DeliveryActions, LeaseSpansMergeContiguousPiecesAndRestartElsewhere)
{
    const TargetPtr target = captureLive();
    TextContinuityLeases &leases = m_delivery.leases();
    // The numbers after the predicted body are the place of the write, the length it replaced and
    // the length it typed. The first span ends at 11 + 3 = 14, where the next piece begins, so the
    // two join into {11, 5}.
    leases.createLease(*target, "hello worldabc", 11, 0, 3, 0, true);
    leases.createLease(*target, "hello worldabcde", 14, 0, 2, 0, true);
    EXPECT_EQ(target->continuityLease->insertedRange, (TextRange{11, 5})) << "typed right after: one span";
    // The write begins at 0 and not at 16, the end of the span so far, so the span starts over.
    leases.createLease(*target, "XYhello worldabcde", 0, 0, 2, 0, true);
    EXPECT_EQ(target->continuityLease->insertedRange, (TextRange{0, 2})) << "typed elsewhere: a new span";
    // Place 2 is just where the span {0, 2} ends, so by position alone it would be joined. The 16
    // replaced units, "hello worldabcde", make it a replacement, and the new span covers the "Z"
    // alone.
    leases.createLease(*target, "XYZ", 2, 16, 1, 0, true);
    EXPECT_EQ(target->continuityLease->insertedRange, (TextRange{2, 1})) << "a replacement never extends";
    EXPECT_EQ(target->continuityLease->caretRange, (TextRange{3, 0}));
    EXPECT_EQ(target->baseline, QString("XYZ"));
}

TEST_F(DeliveryActions, AnEmptyLeaseSpanConfirmsOnlyOnThePredictedBody)
{
    const TargetPtr target = captureLive();
    // A lease whose write typed nothing. Its own text is the empty string, which an empty field
    // would match if the span's text alone were enough to confirm it.
    m_delivery.leases().createLease(*target, "hello world", 11, 0, 0, 0, true);
    m_field->m_value = QString();
    m_field->m_selection = TextRange{0, 0};
    EXPECT_FALSE(m_delivery.leases().recoverLease(*target)) << "an empty field is not 'only the own text'";
    m_field->m_value = "hello world";
    m_field->m_selection = TextRange{11, 0};
    EXPECT_TRUE(m_delivery.leases().recoverLease(*target));
}

TEST_F(DeliveryActions, OnlyAContinuationOfAKnownKeyboardWriteRefreshes)
{
    const std::vector<std::pair<TextWriteState, bool>> table{
        {TextWriteState::verified, true},     {TextWriteState::completeEvents, true},
        {TextWriteState::provisional, false}, {TextWriteState::uncertain, false},
        {TextWriteState::inFlight, false},    {TextWriteState::idle, false},
    };
    for (const auto &[state, refreshes] : table) {
        SCOPED_TRACE(textWriteStateName(state).toStdString());
        ActionWorld f;
        const TargetPtr target = f.capture();
        // Focus generation and text are those of the capture, so the write state is the one thing
        // that differs between rows and decides the result.
        target->continuation = TextWriteContinuation{3, state, target->captureFocusGeneration, QString("hello world")};
        // Moves the caret from the captured 11 to 5. A refresh takes over the new place and drops
        // the continuation, while a declined one keeps both the continuation and the caret at 11.
        f.m_field->m_selection = TextRange{5, 0};
        f.m_delivery.continuations().refreshContinuation(*target);
        EXPECT_EQ(!target->continuation, refreshes);
        EXPECT_EQ(target->selectionRange, (refreshes ? TextRange{5, 0} : TextRange{11, 0}));
        EXPECT_TRUE(f.logged(*target, {refreshes ? "continuation=refreshed sequence=3"
                                                 : "continuation=declined reason=focus_or_dependency"}));
    }
}

} // namespace
