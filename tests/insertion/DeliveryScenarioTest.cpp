// Automatic delivery over a fake platform, one row per outcome, route and log line of the
// delivery flow, the continuity lease, the route choice and the live-focus and continuation
// checks. Each row arranges the world, makes one call and names the result and the lines that
// must appear in that order.

#include "DeliveryFixture.h"
#include "platform/KeyEvent.h"

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

using TargetPtr = TextInsertionService::TargetPtr;

// The arguments of one DeliveryFixture::insert, filled by position in the rows: {"abc", true}
// replaces, {"a", false, true} is a live piece, and a bare {"!"} is a plain final write with the
// automatic intent.
struct Call {
    QString text;
    // True when the text takes the place of what this target wrote earlier: "?" sent after a
    // verified "!" turns "hello world!" into "hello world?".
    bool isReplacing = false;
    bool isLive = false;
    TextInsertionIntent intent = TextInsertionIntent::automatic;
};

// One row of the table. The test body runs arrange on a fresh world, makes the call on the target
// it returned, compares the result and the lines, then runs check. Anything a row needs in place
// before the write therefore belongs in arrange, and whatever it must undo can go in check.
struct Scenario {
    // Also becomes the last part of the gtest name, so it has to be unique in the table and may
    // hold only letters, digits and underscores.
    const char *name;
    // Returns the target the call writes into.
    std::function<TargetPtr(DeliveryFixture &)> arrange;
    Call call;
    // Compared through insertionResultName, so a failing row prints the two outcomes as words
    // instead of numbers.
    InsertionResult expected;
    // Whole log lines, matched exactly and in order, with other lines allowed in between. An empty
    // list matches whatever was logged, so rows that pass {} have to prove their point in the
    // result and in check.
    QStringList lines;
    std::function<void(DeliveryFixture &, const TargetPtr &)> check;
};

// The starting point of the simplest rows: a field that reads "hello world" with the caret at 11,
// the application in front and the field focused. A row that needs anything else changes the world
// before or after its own capture.
TargetPtr plainTarget(DeliveryFixture &f)
{
    return f.capture();
}

// A live piece "abc" whose keys the field did not show in time: a lease predicts it.
TargetPtr leasedTarget(DeliveryFixture &f)
{
    // Captured as live so that the target carries the current interaction generation. A
    // recordUserActivity() after this helper therefore counts as activity since live typing began.
    TargetPtr target = f.captureLive();
    // With this set, typeIntoFocus drops the text although the backend still records the chunk.
    // The field keeps reading "hello world" while m_postedChunks already holds "abc", which is why
    // rows built on this helper expect that one chunk even when their own call types nothing.
    f.m_keysIgnored = true;
    EXPECT_EQ(f.insert("abc", target, false, true), InsertionResult::provisional);
    // Keys land again for the row's own call. The lost "abc" is not made up for: unless the row
    // changes the field itself, the prediction "hello worldabc" stays unconfirmed.
    f.m_keysIgnored = false;
    return target;
}

// A second target waiting on the field while a first one writes "!" by keys.
TargetPtr waitingBehindKeyboardWrite(DeliveryFixture &f)
{
    // Both captures come before the write, so the second target remembers "hello world" although
    // the field reads "hello world!" when its turn comes. Without a continuation from the first
    // write, that difference would look like a foreign edit.
    TargetPtr first = f.capture();
    TargetPtr second = f.capture();
    EXPECT_EQ(f.insert("!", first, false, false), InsertionResult::verified);
    // Keeps a reference to the first target after this function returns, so the second one still
    // has a living predecessor while the row makes its call.
    f.m_kept.push_back(first);
    return second;
}

// One unit longer than the longest text that is typed whatever the field takes.
QString longText()
{
    // The limit is 1000 units, so this gives 1001. Rows using it spell that number out in their
    // log lines, the inserted range and the chunk count, and those literals have to move with the
    // constant.
    return QString(TextDeliveryFlow::kLongTextUnits + 1, QChar('w'));
}

// One unit longer than the longest final text that is typed whatever the field takes.
QString fewSentences()
{
    // The limit for final texts is 200 units, so this gives 201: past the final text limit but far
    // below that of longText(). The rows expecting units=201 depend on it.
    return QString(TextDeliveryFlow::kLongFinalTextUnits + 1, QChar('s'));
}

// Reads the fake's member directly instead of asking through value(), so a check can call this
// before or after looking at m_valueReads without changing the count. A field whose value is unset
// equals no text, not even an empty one.
void expectField(DeliveryFixture &f, const QString &text)
{
    EXPECT_EQ(f.m_field->m_value, text);
}

// Builds the table before any test runs. Only the texts and expected lines are computed here; the
// arrange and check closures run later, each against its own fixture. Counters a row needs are
// created inside arrange for that reason, so they start afresh on every run, also when tests are
// repeated.
std::vector<Scenario> scenarios()
{
    std::vector<Scenario> rows;

    // ---- one row per result --------------------------------------------------------------
    rows.push_back({"VerifiedByKeys", plainTarget, {"!"}, InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "events=sent method=keyboard",
                     "readback=expected relation=exact method=keyboard attempt=1 expected_length=12 actual_length=12",
                     "delivery=verified method=keyboard", "write_finished=verified sequence=1"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        // Ranges are {start, length} in UTF-16 units. "hello world" has 11, so "!"
                        // occupies {11, 1}, the field ends at 12 units and the caret rests behind
                        // the text at {12, 0}.
                        expectField(f, "hello world!");
                        EXPECT_EQ(t->writeState, TextWriteState::verified);
                        EXPECT_EQ(t->insertedRange, (TextRange{11, 1}));
                        EXPECT_EQ(t->selectionRange, (TextRange{12, 0}));
                    }});
    // Every question to the target program holds the write up: the focus is looked at for the
    // route and once more right before the keys, the element is checked once before the route
    // (the route that follows at once sees it focused, so the selection is placed without asking
    // again; the field, its text and its selection just confirmed are not asked for again before
    // the keys), and nothing is asked between the pieces or after the read-back.
    rows.push_back({"VerifiedByKeysAskingTheProgramOnlyWhatTheChecksNeed",
                    [](DeliveryFixture &f) {
                        // The counters are zeroed only after the capture, so the numbers below are
                        // the questions of the write alone.
                        TargetPtr t = f.capture();
                        f.m_backend.m_observations = 0;
                        f.m_backend.m_elementChecks = 0;
                        f.m_field->m_valueReads = 0;
                        return t;
                    },
                    {" and forty-five units of text in three pieces"}, InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "events=sent method=keyboard",
                     "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        // Keys go out in pieces of 20 units: 45 units make 20 + 20 + 5, three
                        // chunks. The text is this long so that a question asked between pieces
                        // would show up in the counts.
                        EXPECT_EQ(f.m_backend.m_postedChunks.size(), 3);
                        EXPECT_EQ(f.m_backend.m_observations, 2);
                        EXPECT_EQ(f.m_backend.m_elementChecks, 1);
                        EXPECT_EQ(f.m_field->m_valueReads, 2) << "the element check and the read-back";
                    }});
    // Text that replaces a selection is put there only once the field has been read again
    // right before: a program that rewrote its field since the element check gets no keys.
    rows.push_back({"ASelectionToReplaceIsReadAgainBeforeTheKeys",
                    [](DeliveryFixture &f) {
                        // Selects "world", so the text would replace it and not merely be added at
                        // a caret. That is what makes the extra read necessary.
                        f.m_field->m_selection = TextRange{6, 5};
                        TargetPtr t = f.capture();
                        f.m_field->m_valueReads = 0;
                        // The hook runs before each look at the focus. Once the element check has
                        // made the first read, the next look finds the field rewritten. "hello
                        // there" has the same 11 units, so {6, 5} is still a valid range, and only
                        // reading the text again shows that it now covers "there".
                        f.m_backend.beforeObservation = [&f] {
                            if (f.m_field->m_valueReads == 1)
                                f.m_field->m_value = "hello there";
                        };
                        return t;
                    },
                    {"moon"}, InsertionResult::notInserted,
                    {"route=keyboard_exact_focus intent=automatic", "delivery=not_inserted reason=selection_unverified"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        expectField(f, "hello there");
                    }});
    // Once the route has waited for an answer, the element is checked again before the
    // selection is placed: a field that stopped being one meanwhile is not written.
    rows.push_back({"AFieldLostWhileTheRouteWaitedIsNotWritten",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // A copy of the good answer, kept so that the hook can put it back after
                        // taking it away.
                        const TextFocusObservation answered = *f.m_backend.m_observation;
                        // The first look finds no observation and every later one finds the saved
                        // answer. The observation is restored before it may be cleared, so one
                        // miss does not leave the focus unanswered for good.
                        f.m_backend.beforeObservation = [&f, answered, misses = 1]() mutable {
                            f.m_backend.m_observation = answered;
                            if (misses-- > 0)
                                f.m_backend.m_observation.reset();
                        };
                        // True for the first check and false afterwards. The check ahead of the
                        // route passes, and the one after the wait fails, so the refusal is
                        // selection_unverified; a field that failed the very first check would end
                        // as target_invalid.
                        f.m_backend.elementValid = [checks = 0](const AccessibleElementPtr &) mutable {
                            return checks++ == 0;
                        };
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted,
                    {"route=keyboard_exact_focus intent=automatic", "delivery=not_inserted reason=selection_unverified"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        expectField(f, "hello world");
                    }});
    // A long final text is not typed where the field takes it another way: one accessibility
    // write, else one paste; only a field that takes neither is typed into.
    rows.push_back({"ALongFinalTextGoesInOneAccessibilityWrite", plainTarget, {longText()}, InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "long_text=true units=1001 ax_result=accepted",
                     "delivery=verified method=ax", "write_finished=verified sequence=1"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        // The field holds the text although no chunk and no paste went out, so the
                        // accessibility write alone must have put it there. The inserted range
                        // still has to be right, {11, 1001}, since a later replacement relies on
                        // it.
                        expectField(f, "hello world" + longText());
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0);
                        EXPECT_EQ(t->insertedRange, (TextRange{11, 1001}));
                    }});
    // Taking away the settable selected text makes the first choice report unsupported without
    // changing the field, so the paste that follows cannot double the text. The fixture answers
    // the paste shortcut by putting the first clipboard item into the focused field.
    rows.push_back({"ALongFinalTextIsPastedWhereTheFieldTakesNoAccessibilityWrite",
                    [](DeliveryFixture &f) {
                        f.m_field->m_selectedTextSettable = false;
                        return f.capture();
                    },
                    {longText()}, InsertionResult::verified,
                    {"long_text=true units=1001 ax_result=unsupported", "events=sent method=clipboard",
                     "delivery=verified method=clipboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world" + longText());
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        // Exactly one shortcut: the 1001 units go over as a whole and are not cut
                        // into pieces as keys are.
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 1);
                    }});
    // Both faster ways are closed here, the accessibility write by the field and the paste by a
    // backend that has no shortcut to send. Typing is the last resort and still has to deliver the
    // whole text.
    rows.push_back({"ALongFinalTextIsTypedWhereNothingElseReachesTheField",
                    [](DeliveryFixture &f) {
                        f.m_field->m_selectedTextSettable = false;
                        f.m_backend.m_pasteShortcut.reset();
                        return f.capture();
                    },
                    {longText()}, InsertionResult::verified,
                    {"long_text=true units=1001 ax_result=unsupported", "events=sent method=keyboard",
                     "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world" + longText());
                        // 1001 units in pieces of 20 are 50 full chunks and one of a single unit.
                        EXPECT_EQ(f.m_backend.m_postedChunks.size(), 51);
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0);
                    }});
    // A final text of a few sentences goes in one accessibility write too, but is typed where
    // the field takes none (never pasted); a live piece of that length is typed.
    rows.push_back({"AFinalTextOfAFewSentencesGoesInOneAccessibilityWrite", plainTarget, {fewSentences()},
                    InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "long_text=true units=201 ax_result=accepted",
                     "delivery=verified method=ax"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world" + fewSentences());
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                    }});
    // The paste shortcut is still available in this world, which sets the row apart from the
    // 1001-unit one: at 201 units a refused accessibility write leads straight to the keyboard.
    rows.push_back({"AFinalTextOfAFewSentencesIsTypedWhereTheFieldTakesNoAccessibilityWrite",
                    [](DeliveryFixture &f) {
                        f.m_field->m_selectedTextSettable = false;
                        return f.capture();
                    },
                    {fewSentences()}, InsertionResult::verified,
                    {"long_text=true units=201 ax_result=unsupported", "events=sent method=keyboard",
                     "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world" + fewSentences());
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0);
                    }});
    // The same 201 units as the final text above, and the field would take an accessibility write.
    // Only isLive differs, and it is enough to keep the long-text choice from being made at all,
    // hence the check that no long_text line was logged.
    rows.push_back({"ALivePieceOfAFewSentencesIsTyped", [](DeliveryFixture &f) { return f.captureLive(); },
                    {fewSentences(), false, true}, InsertionResult::verified,
                    {"events=sent method=keyboard", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        expectField(f, "hello world" + fewSentences());
                        EXPECT_TRUE(f.linesOf(*t).filter("long_text=").isEmpty());
                    }});
    // switchAway changes only the application in front; the field itself stays valid and readable.
    // typeIntoFocus drops keys while another program is in front, so " again" can reach the field
    // only through accessibility.
    rows.push_back({"VerifiedByAccessibilityInTheBackground",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.switchAway();
                        return t;
                    },
                    {" again"}, InsertionResult::verified,
                    {"route=ax_background intent=automatic", "ax_result=accepted", "delivery=verified method=ax",
                     "write_finished=verified sequence=1"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world again");
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                    }});
    // The live piece already left "abc" in the field, and the final text replaces it with the same
    // "abc". Writing again would be pointless, so the call has to end verified with nothing sent.
    rows.push_back({"VerifiedWithoutWritingWhenTheFinalTextIsWhatWasTypedLive",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        EXPECT_EQ(f.insert("abc", t, false, true), InsertionResult::verified);
                        return t;
                    },
                    {"abc", true}, InsertionResult::verified, {},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        // One chunk and one route line, both from the live piece in arrange. A
                        // second of either would mean that the final text was written after all.
                        EXPECT_EQ(f.m_backend.m_postedChunks, QStringList{"abc"});
                        EXPECT_EQ(f.linesOf(*t).filter("route=").size(), 1);
                    }});
    // Read back as verified a moment ago with nothing written, typed or focused since, the live
    // text is not asked for again: only the application in front and the focus are looked at.
    rows.push_back({"AFinalTextJustReadBackLiveIsConfirmedByTheFocusAlone",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        EXPECT_EQ(f.insert("abc", t, false, true), InsertionResult::verified);
                        // Zeroed after the live piece, whose own checks would otherwise hide
                        // whether the final text asked anything.
                        f.m_backend.m_observations = 0;
                        f.m_backend.m_elementChecks = 0;
                        f.m_field->m_valueReads = 0;
                        return t;
                    },
                    {"abc", true}, InsertionResult::verified, {"replacement=unchanged verified_sequence=1"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_EQ(f.m_backend.m_postedChunks, QStringList{"abc"});
                        // One look at the focus is the whole price of the confirmation: no element
                        // check and no read of the field. The sequence 1 in the expected line is
                        // that of the live piece, since this call starts no write of its own.
                        EXPECT_EQ(f.m_backend.m_observations, 1);
                        EXPECT_EQ(f.m_backend.m_elementChecks, 0);
                        EXPECT_EQ(f.m_field->m_valueReads, 0);
                    }});
    // Once the user typed, or the focus moved, the field is asked again in full.
    rows.push_back({"AFinalTextEqualToTheLiveTextAfterTheUserTypedIsNotWritten",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        EXPECT_EQ(f.insert("abc", t, false, true), InsertionResult::verified);
                        // Two changes with different jobs. The recorded activity ends the shortcut
                        // of the previous row, so the field is asked again; the extra "!" is what
                        // that reading then finds, and it makes the call refuse.
                        f.m_field->m_value = "hello worldabc!";
                        f.m_interactions.recordUserActivity();
                        return t;
                    },
                    {"abc", true}, InsertionResult::notInserted, {},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        expectField(f, "hello worldabc!");
                        EXPECT_TRUE(f.linesOf(*t).filter("replacement=unchanged").isEmpty());
                    }});
    rows.push_back({"AFinalTextEqualToTheLiveTextAfterAFocusChangeAsksTheFieldAgain",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        EXPECT_EQ(f.insert("abc", t, false, true), InsertionResult::verified);
                        // Only the focus counter moves; the same field keeps the focus and still
                        // reads "hello worldabc". The shortcut is lost, but the full check finds
                        // the text in place, so the result remains verified.
                        ++f.m_backend.m_focusGeneration;
                        f.m_backend.m_elementChecks = 0;
                        return t;
                    },
                    {"abc", true}, InsertionResult::verified, {},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_GT(f.m_backend.m_elementChecks, 0);
                        EXPECT_TRUE(f.linesOf(*t).filter("replacement=unchanged").isEmpty());
                    }});
    rows.push_back({"RetryableWhileAnotherDeliveryRuns",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // Raises the service's flag by hand, as if another delivery were under
                        // way. The call has to back off before it touches the target, so its log
                        // still holds the capture line alone.
                        f.m_service.setDelivering(true);
                        return t;
                    },
                    {"a", false, true}, InsertionResult::retryable, {},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_EQ(f.linesOf(*t), QStringList{"capture=resolved attempt=1"});
                        // Lowered here because the test body asserts after check that no delivery
                        // is running. Left raised, the row would fail on its own setup.
                        f.m_service.setDelivering(false);
                    }});
    rows.push_back({"ProvisionalLeaseAfterUnreadKeys",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // The keys are sent but leave no trace in the field, so the read-back
                        // finds the old text. For a live piece that is no failure yet, and a lease
                        // records what the field should come to hold.
                        f.m_keysIgnored = true;
                        return t;
                    },
                    {"abc", false, true}, InsertionResult::provisional,
                    {"route=keyboard_exact_focus intent=automatic", "events=sent method=keyboard",
                     "lease=created generation=0 predicted_length=14", "delivery=provisional method=keyboard"},
                    [](DeliveryFixture &, const TargetPtr &t) {
                        ASSERT_TRUE(t->continuityLease);
                        // The prediction is the old text with the piece put in at the caret: 11 +
                        // 3 = 14 units, caret {14, 0}, inserted span {11, 3}. The next live piece
                        // starts from these values although the field still reads "hello world".
                        EXPECT_EQ(t->continuityLease->predictedBody, QString("hello worldabc"));
                        EXPECT_EQ(t->continuityLease->caretRange, (TextRange{14, 0}));
                        EXPECT_EQ(t->continuityLease->insertedRange, (TextRange{11, 3}));
                        EXPECT_EQ(t->writeState, TextWriteState::provisional);
                        EXPECT_TRUE(t->writebackUnavailable);
                    }});
    // The field does not show "abc", so there is no confirmed text for "final" to replace. The
    // call stays provisional and sends nothing; the single chunk in the check is the one
    // leasedTarget typed.
    rows.push_back({"ProvisionalFinalTextRefusedWhileTheLeaseIsUnconfirmed", leasedTarget, {"final", true},
                    InsertionResult::provisional, {"lease=unrecovered replacement_blocked=true"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world");
                        EXPECT_EQ(f.m_backend.m_postedChunks, QStringList{"abc"});
                    }});
    // The same lost keys as in ProvisionalLeaseAfterUnreadKeys, but for a final write. No lease is
    // made, because a lease serves the live pieces that follow. The target is marked uncertain
    // instead, so that the text is not sent a second time.
    rows.push_back({"EventsSentUnverifiedForAFinalWrite",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.m_keysIgnored = true;
                        return t;
                    },
                    {"abc"}, InsertionResult::eventsSentUnverified,
                    {"events=sent method=keyboard", "write_finished=completeEvents sequence=1",
                     "delivery=events_sent_unverified method=keyboard"},
                    [](DeliveryFixture &, const TargetPtr &t) {
                        EXPECT_TRUE(t->deliveryUncertain);
                        EXPECT_EQ(t->writeState, TextWriteState::completeEvents);
                        EXPECT_FALSE(t->continuityLease);
                    }});
    // The field is edited between capture and write. "hello there" is as long as "hello world" and
    // the caret has not moved, so comparing lengths or ranges would miss the change; the text
    // itself has to be compared.
    rows.push_back({"NotInsertedWhenTheFieldChanged",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.m_field->m_value = "hello there";
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=content_changed"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello there"); }});
    rows.push_back({"UncertainWhenKeysStopHalfWay",
                    [](DeliveryFixture &f) {
                        // A second target on the same field, captured first and kept alive. It is
                        // there to show that a half-finished write also marks the others waiting
                        // on the field.
                        f.m_kept.push_back(f.capture());
                        TargetPtr t = f.capture();
                        // Replaces the fixture's own hook, so it has to put the chunk into the
                        // field itself. It does so before switching away, since typeIntoFocus
                        // drops text once another program is in front.
                        f.m_backend.afterChunk = [&f](QStringView chunk) {
                            f.typeIntoFocus(chunk.toString());
                            f.switchAway();
                        };
                        return t;
                    },
                    {"twenty-five units of text"}, InsertionResult::uncertain,
                    {"events=partial method=keyboard", "delivery=uncertain method=keyboard partial=true"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_TRUE(t->deliveryUncertain);
                        EXPECT_EQ(t->writeState, TextWriteState::uncertain);
                        // The text is 25 units, 20 + 5. The first chunk landed, and the second was
                        // held back because the application had left the front. Part of the text
                        // is in the field, so the result can be neither verified nor notInserted.
                        EXPECT_EQ(f.m_backend.m_postedChunks.size(), 1);
                        const auto others = f.m_service.liveTargets();
                        ASSERT_EQ(others.size(), 2u);
                        EXPECT_TRUE(others.front()->predecessorUncertain) << "the waiting target no longer writes there";
                    }});
    // The window manager names the active window a moment after the server moved the keyboard
    // focus: the keys follow the server's focus, bound to the window it had at the first piece.
    rows.push_back({"NotInsertedWhileTheServerFocusIsOnAnotherProgram",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The pair is a window and the process that owns it, here not the target's
                        // process. The application in front and the observed focus still name the
                        // field, so only the server's own focus can stop the keys.
                        f.m_backend.m_keyboardFocus = KeyboardFocus{0x600007, 999};
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"keyboard=focus_elsewhere typed_units=0", "events=notSent method=clipboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world");
                        EXPECT_TRUE(f.m_backend.m_chunkWindows.isEmpty());
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0) << "no paste into the other program either";
                    }});
    rows.push_back({"UncertainWhenTheServerFocusLeavesBetweenPieces",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The window the write gets bound to at its first piece. The process
                        // matches the target's, so the write may begin.
                        f.m_backend.m_keyboardFocus = KeyboardFocus{0x400003, DeliveryFixture::kPid};
                        f.m_backend.afterChunk = [&f](QStringView chunk) {
                            f.typeIntoFocus(chunk.toString());
                            // Another window of the same program: still not where the write began.
                            f.m_backend.m_keyboardFocus = KeyboardFocus{0x400009, DeliveryFixture::kPid};
                        };
                        return t;
                    },
                    {"twenty-five units of text"}, InsertionResult::uncertain,
                    {"keyboard=focus_elsewhere typed_units=0", "events=partial method=keyboard",
                     "delivery=uncertain method=keyboard partial=true"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_TRUE(t->deliveryUncertain);
                        // Two windows but one posted chunk: the second piece was offered, still
                        // bound to 0x400003, and refused because the focus had moved to 0x400009.
                        // That refusal is the typed_units=0 in the log; it counts the piece, not
                        // the whole text.
                        EXPECT_EQ(f.m_backend.m_postedChunks, QStringList{"twenty-five units of"});
                        EXPECT_EQ(f.m_backend.m_chunkWindows,
                                  (QList<std::optional<std::uint32_t>>{0x400003u, 0x400003u}));
                    }});
    rows.push_back({"UncertainWhenAnAccessibilityWriteIsNotReadBack",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.switchAway();
                        // The field accepts the write and keeps none of it, so the read-back goes
                        // on seeing 11 units where 12 are expected, up to its fifth attempt. After
                        // an accepted accessibility write this ends uncertain, whereas unread keys
                        // of a final text end as events sent but unverified.
                        f.m_field->m_keptWrittenUnits = 0;
                        return t;
                    },
                    {"!"}, InsertionResult::uncertain,
                    {"ax_result=accepted",
                     "readback=unchanged relation=other method=ax attempt=5 expected_length=12 actual_length=11",
                     "delivery=uncertain method=ax"},
                    [](DeliveryFixture &, const TargetPtr &t) { EXPECT_TRUE(t->deliveryUncertain); }});

    // ---- routes ----------------------------------------------------------------------------
    rows.push_back({"KeyboardContinuationWhenTheFocusIsUnobservableButUnmoved",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The target needs a verified keyboard write of its own first. The next
                        // row has the same unobservable focus without such a write and is blocked.
                        EXPECT_EQ(f.insert("!", t, false, false), InsertionResult::verified);
                        f.focusOn(nullptr);
                        // focusOn(nullptr) hides the element from the observation, yet keys still
                        // have to land somewhere. This tells typeIntoFocus where, as on a desktop
                        // whose program does not say what has its focus.
                        f.m_unobservedFocus = f.m_field;
                        return t;
                    },
                    {"?", true}, InsertionResult::verified,
                    {"route=keyboard_continuation intent=automatic", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world?"); }});
    rows.push_back({"BlockedContentOrRangeChangeForAPlainWriteWithoutObservableFocus",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.focusOn(nullptr);
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted,
                    {"route=blocked_content_or_range_change intent=automatic",
                     "delivery=not_inserted reason=blocked_content_or_range_change"},
                    nullptr});
    // Unlike the row before, the focus is known and lies on a different field of the same
    // application. Keys would go into "other", so the route is blocked outright.
    rows.push_back({"BlockedExplicitFocusChangeWhenAnotherFieldHasTheFocus",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.focusOn(f.makeField("other", {5, 0}));
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted,
                    {"route=blocked_explicit_focus_change intent=automatic",
                     "delivery=not_inserted reason=blocked_explicit_focus_change"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world"); }});
    // No observation at all, as opposed to one that names no element. The route keeps asking and
    // gives up after the third empty answer, which the count confirms; it was zeroed after the
    // capture.
    rows.push_back({"BlockedFocusUnavailableAfterThreeEmptyObservations",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.m_backend.m_observation.reset();
                        f.m_backend.m_observations = 0;
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted,
                    {"route=blocked_focus_unavailable intent=automatic",
                     "delivery=not_inserted reason=blocked_focus_unavailable"},
                    [](DeliveryFixture &f, const TargetPtr &) { EXPECT_EQ(f.m_backend.m_observations, 3); }});
    rows.push_back({"AFocusedWindowTheProgramDidNotAnswerForIsLookedAtAgain",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        const TextFocusObservation answered = *f.m_backend.m_observation;
                        // Only the first look lacks the window and the element, and it comes with
                        // an error. The error separates "the program did not answer" from "nothing
                        // is focused": the look is repeated and the write goes through instead of
                        // being blocked.
                        f.m_backend.beforeObservation = [&f, answered, misses = 1]() mutable {
                            f.m_backend.m_observation = answered;
                            if (misses-- > 0) {
                                f.m_backend.m_observation->window.reset();
                                f.m_backend.m_observation->element.reset();
                                f.m_backend.reportError("AXFocusedWindow", accessibleError::kCannotComplete);
                            }
                        };
                        return t;
                    },
                    {"!"}, InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world!"); }});
    rows.push_back({"RetryableLiveWriteWhenTheFocusMovedInsideTheWindow",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        f.m_backend.m_observations = 0;
                        // The hook sees the number of the look it precedes. The first belongs to
                        // the live focus check and passes; at the second, made for the route, the
                        // focus is gone and the generation has moved. For a live piece with
                        // nothing sent yet this is retryable, where a plain write would end
                        // notInserted.
                        f.m_backend.beforeObservation = [&f] {
                            if (f.m_backend.m_observations == 2) {
                                f.focusOn(nullptr);
                                ++f.m_backend.m_focusGeneration;
                            }
                        };
                        return t;
                    },
                    {"a", false, true}, InsertionResult::retryable,
                    {"route=blocked_explicit_focus_change intent=automatic",
                     "delivery=not_inserted reason=blocked_explicit_focus_change"},
                    nullptr});

    // ---- the remaining lines of the delivery flow --------------------------------------------
    rows.push_back({"OwnUncertainDeliveryIsReportedUncertain",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // Set by hand to the state a half-typed or unread write leaves behind. The
                        // result repeats that uncertainty, although the log line says that this
                        // call inserted nothing.
                        t->deliveryUncertain = true;
                        return t;
                    },
                    {"!"}, InsertionResult::uncertain, {"delivery=not_inserted reason=own_delivery_uncertain"}, nullptr});
    rows.push_back({"UncertainPredecessorBlocksTheWrite",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The mark that UncertainWhenKeysStopHalfWay shows being set on a waiting
                        // target. This target sent nothing itself, so its result is notInserted
                        // and not uncertain.
                        t->predecessorUncertain = true;
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=predecessor_dependency"}, nullptr});
    rows.push_back({"AnchorConflictBlocksTheWrite",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        t->anchorConflict = true;
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=anchor_conflict"}, nullptr});
    rows.push_back({"IntactFieldThatIsNoLongerATargetIsTargetInvalid",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // Every check fails while the text still reads as captured. That keeps the
                        // reason at target_invalid and apart from content_changed, which a
                        // differing text would give.
                        f.m_backend.elementValid = [](const AccessibleElementPtr &) { return false; };
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=target_invalid"}, nullptr});
    rows.push_back({"SelectionThatCannotBePlacedIsNotWritten",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The field refuses to have its caret placed. Keys sent anyway would land
                        // wherever the caret happens to be, so the write has to stop before the
                        // first chunk.
                        f.m_field->m_setSelectionError = accessibleError::kFailure;
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=selection_unverified"},
                    [](DeliveryFixture &f, const TargetPtr &) { EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty()); }});
    rows.push_back({"FocusMovingBetweenConfirmationAndKeysStopsTheWrite",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.m_backend.m_observations = 0;
                        // A plain write looks at the focus twice, for the route and right before
                        // the keys. The generation moves at the second look although the same
                        // field is still named, and that alone has to stop the write.
                        f.m_backend.beforeObservation = [&f] {
                            if (f.m_backend.m_observations == 2)
                                ++f.m_backend.m_focusGeneration;
                        };
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted, {"delivery=not_inserted reason=foreground_target_changed"},
                    [](DeliveryFixture &f, const TargetPtr &) { EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty()); }});
    // The look at the focus after the confirmation, asked again while the program leaves it
    // unanswered: once answered, the write goes on; never answered, nothing is written, and
    // the target is not said to have changed.
    for (const int misses : {2, 10}) {
        // Both names are string literals, so the pointer stored in the row stays valid after the
        // loop has ended.
        rows.push_back({misses == 2 ? "AFocusUnansweredAfterTheConfirmationIsAskedAgain"
                                    : "AFocusThatStaysUnansweredIsNoChangeOfTarget",
                        [misses](DeliveryFixture &f) {
                            TargetPtr t = f.capture();
                            const TextFocusObservation answered = *f.m_backend.m_observation;
                            f.m_backend.m_observations = 0;
                            f.m_backend.beforeObservation = [&f, answered, left = misses]() mutable {
                                f.m_backend.m_observation = answered;
                                // The first look, made for the route, is answered; the misses
                                // start with the second. With 2 misses, looks 2 and 3 fail and
                                // look 4 succeeds, which gives the lines attempt=2 and attempt=3.
                                // With 10, the third attempt fails too and the write is given up.
                                // The order of the condition matters: left is not counted down
                                // during the first look.
                                if (f.m_backend.m_observations >= 2 && left-- > 0) {
                                    f.m_backend.m_observation->window.reset();
                                    f.m_backend.m_observation->element.reset();
                                    f.m_backend.reportError("AXFocusedWindow", accessibleError::kCannotComplete);
                                }
                            };
                            return t;
                        },
                        {"!"}, misses == 2 ? InsertionResult::verified : InsertionResult::notInserted,
                        misses == 2 ? QStringList{"confirmation=asked_again reason=unanswered attempt=2",
                                                  "confirmation=asked_again reason=unanswered attempt=3",
                                                  "delivery=verified method=keyboard"}
                                    : QStringList{"confirmation=asked_again reason=unanswered attempt=3",
                                                  "delivery=not_inserted reason=target_unanswered"},
                        [misses](DeliveryFixture &f, const TargetPtr &t) {
                            expectField(f, misses == 2 ? "hello world!" : "hello world");
                            // Silence from the program is no proof that the user went elsewhere,
                            // so neither row may log the reason meant for a focus that really
                            // moved.
                            EXPECT_FALSE(f.linesOf(*t).contains("delivery=not_inserted reason=foreground_target_changed"));
                        }});
    }
    // Keys need the application in front, and this field refuses the accessibility write that is
    // left to a background field. No way in remains, and the clipboard is not tried as a
    // substitute.
    rows.push_back({"BackgroundFieldWithoutSettableSelectedTextIsNotWritten",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.switchAway();
                        f.m_field->m_selectedTextSettable = false;
                        return t;
                    },
                    {"!"}, InsertionResult::notInserted,
                    {"ax_result=unsupported", "delivery=not_inserted reason=background_ax_unsupported"}, nullptr});
    rows.push_back({"LivePieceIsNeverWrittenIntoABackgroundApplication",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // The user switches away right after the live focus was checked.
                        f.m_backend.m_observations = 0;
                        // The switch happens during the first look, so the live check has already
                        // begun with the application in front and the route then finds it behind.
                        // A plain write would go on by accessibility here; a live piece stops,
                        // although the route line is still logged.
                        f.m_backend.beforeObservation = [&f] {
                            if (f.m_backend.m_observations == 1)
                                f.switchAway();
                        };
                        return t;
                    },
                    {"a", false, true}, InsertionResult::notInserted, {"route=ax_background intent=automatic"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world"); }});
    rows.push_back({"KeysRefusedWhileConfirmedArePasted",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // The backend takes no keys although application and focus are confirmed.
                        // Nothing has been typed at that point, so a paste cannot double any text.
                        f.m_backend.m_keysRefused = true;
                        f.m_backend.m_clipboard.copyFromElsewhere("the user's copy");
                        return t;
                    },
                    {" pasted"}, InsertionResult::verified,
                    {"events=sent method=clipboard", "delivery=verified method=clipboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world pasted");
                        // The paste has to borrow the clipboard, so afterwards the user's own copy
                        // must be back as its only item. Reading the field first shows that the
                        // borrowed text was really used.
                        ASSERT_EQ(f.m_backend.m_clipboard.m_items.size(), 1u);
                        EXPECT_EQ(f.m_backend.m_clipboard.m_items.front().second, QByteArray("the user's copy"));
                    }});
    rows.push_back({"KeysStoppedByUserActivityAreNeverPasted",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // Rebinding, the route, then the check right before the keys: the
                        // user types while the write is about to start.
                        f.m_backend.m_observations = 0;
                        // The third look is the last one before the keys, so the activity arrives
                        // after the live check and the route have passed. Keys that were stopped
                        // because of the user must not be followed by a paste, unlike keys the
                        // backend merely refused.
                        f.m_backend.beforeObservation = [&f] {
                            if (f.m_backend.m_observations == 3)
                                f.m_interactions.recordUserActivity();
                        };
                        return t;
                    },
                    {"abc", false, true}, InsertionResult::notInserted, {"events=notSent method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0);
                        EXPECT_EQ(f.m_backend.m_clipboard.m_changeCount, 0u) << "the clipboard is untouched";
                        expectField(f, "hello world");
                    }});

    // The user holds a modifier (the hotkey, held while speaking) when the text arrives: keys
    // would land as Alt+letters, so a field that takes an accessibility write gets one, with no
    // key at all; elsewhere a keyboard that cannot lift the modifier waits for the release, or
    // leaves the field alone.
    rows.push_back({"AHeldModifierSendsTheTextByAccessibilityWithoutAKey",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // Held for the whole call and never released. If the write waited for the
                        // release it could not end verified, so the result shows that the
                        // accessibility way was taken.
                        f.m_backend.heldModifiers = [] { return keyflags::kOption; };
                        return t;
                    },
                    {" spoken", false, true}, InsertionResult::verified,
                    {"held_modifiers=true units=7 ax_result=accepted", "delivery=verified method=ax"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        expectField(f, "hello world spoken");
                    }});
    rows.push_back({"KeysWaitUntilTheUserLetsGoOfAModifier",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        // Closes the accessibility way, which would otherwise deliver the text at
                        // once as in the row before. Only then does the call have to wait for the
                        // keyboard.
                        f.m_field->m_setSelectedTextError = accessibleError::kNotImplemented;
                        // Measured on the test clock, which drive moves in steps of 5 ms. The
                        // modifier is let go after some 400 steps, well within the 50 s that drive
                        // allows.
                        const MonotonicTime release = f.m_clock.monotonicNow() + std::chrono::seconds(2);
                        f.m_backend.heldModifiers = [&f, release] {
                            return f.m_clock.monotonicNow() < release ? keyflags::kOption : std::uint64_t(0);
                        };
                        f.m_backend.afterChunk = [&f](QStringView chunk) {
                            // Asserted at each chunk and not once at the end, because the modifier
                            // is up by then in any case and a key sent too early would go
                            // unnoticed.
                            EXPECT_EQ(f.m_backend.heldModifierFlags(), 0u) << "a key went out under the modifier";
                            // Typed keys reach the field; only its accessibility write is refused.
                            f.m_field->m_setSelectedTextError = accessibleError::kNone;
                            f.typeIntoFocus(chunk.toString());
                        };
                        return t;
                    },
                    {" typed"}, InsertionResult::verified,
                    {"events=sent method=keyboard", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world typed"); }});
    rows.push_back({"AModifierHeldPastThePatienceLeavesTheFieldAndClipboardAlone",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.capture();
                        f.m_field->m_setSelectedTextError = accessibleError::kNotImplemented;
                        // The modifier does not come up, and there is no accessibility write to
                        // fall back on. A paste is a key press as well, so it is held back too,
                        // and the clipboard must not even be filled for it: its change count stays
                        // 0.
                        f.m_backend.heldModifiers = [] { return keyflags::kOption; };
                        return t;
                    },
                    {" typed"}, InsertionResult::notInserted, {"events=notSent method=clipboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        EXPECT_EQ(f.m_backend.m_pasteShortcuts, 0);
                        EXPECT_EQ(f.m_backend.m_clipboard.m_changeCount, 0u);
                        expectField(f, "hello world");
                    }});

    // ---- live focus ------------------------------------------------------------------------
    rows.push_back({"UserActivitySinceLiveTypingBeganEndsLiveWrites",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // The target keeps the generation 0 from its capture while the counter
                        // moves to 1. Any difference ends live typing, even with the field, its
                        // text and the focus untouched.
                        f.m_interactions.recordUserActivity();
                        return t;
                    },
                    {"a", false, true}, InsertionResult::notInserted,
                    {"live_focus=notInserted interaction_generation=1"}, nullptr});
    rows.push_back({"LiveFocusElsewhereInTheWindowThatCannotBeRestoredIsRetryable",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // The focus sits in another field and the captured one has no onGrabFocus
                        // handler, so asking for the focus back has no effect. The window is
                        // raised once and not over and over, and the piece stays retryable since
                        // nothing was sent.
                        f.focusOn(f.makeField("other", {5, 0}));
                        return t;
                    },
                    {"a", false, true}, InsertionResult::retryable,
                    {"live_focus=retryable interaction_generation=0"},
                    [](DeliveryFixture &f, const TargetPtr &) { EXPECT_EQ(f.m_backend.m_raises, 1); }});
    rows.push_back({"LiveFocusIsGivenBackToTheCapturedField",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        f.focusOn(f.makeField("other", {5, 0}));
                        // Lets the request for the focus succeed. This is the only difference from
                        // the previous row, and it turns retryable into verified.
                        f.m_field->onGrabFocus = [&f] { f.focusOn(f.m_field); };
                        return t;
                    },
                    {"a", false, true}, InsertionResult::verified,
                    {"live_focus=restored generation=1", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello worlda"); }});
    rows.push_back({"RebuiltFieldIsAdoptedOnce",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // A new element with the same text and caret takes the old one's place, as
                        // when a program rebuilds its widgets. The target still points to the old
                        // element and may move to the new one only because what it reads is the
                        // same.
                        f.m_field = f.makeField("hello world", {11, 0});
                        f.focusOn(f.m_field);
                        return t;
                    },
                    {"a", false, true}, InsertionResult::verified,
                    {"live_focus=rebound generation=1", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_EQ(t->element, f.m_field);
                        expectField(f, "hello worlda");
                        // A second piece on the adopted element. If the target had not really
                        // switched over, the field would count as rebuilt again and a second
                        // rebound line would appear.
                        EXPECT_EQ(f.insert("b", t, false, true), InsertionResult::verified);
                        EXPECT_EQ(f.linesOf(*t).filter("live_focus=rebound").size(), 1) << "the same element again: no line";
                    }});
    // The live focus check reads the field, its text and the caret; with nothing run since, the
    // piece goes there without asking the program for them again: the focus alone is looked at
    // for the route and by the keys themselves.
    rows.push_back({"ALivePieceAsksForItsFieldOnce",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        // Cleared after the capture. The expected totals are one element check,
                        // two reads of the text and three looks at the focus: the live check, the
                        // route and the keys.
                        f.m_backend.m_observations = 0;
                        f.m_backend.m_elementChecks = 0;
                        f.m_field->m_valueReads = 0;
                        return t;
                    },
                    {" and forty-five units of text in three pieces", false, true}, InsertionResult::verified,
                    {"route=keyboard_exact_focus intent=automatic", "events=sent method=keyboard",
                     "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        expectField(f, "hello world and forty-five units of text in three pieces");
                        EXPECT_EQ(f.m_backend.m_elementChecks, 1);
                        EXPECT_EQ(f.m_field->m_valueReads, 2) << "the live focus check and the read-back";
                        EXPECT_EQ(f.m_backend.m_observations, 3);
                    }});
    // What the live focus check saw does not outlast a wait: a program that rewrites its field
    // while the route waits for its answer gets no keys.
    rows.push_back({"ALivePieceWhoseRouteWaitedAsksForTheFieldAgain",
                    [](DeliveryFixture &f) {
                        TargetPtr t = f.captureLive();
                        const TextFocusObservation answered = *f.m_backend.m_observation;
                        f.m_backend.m_observations = 0;
                        f.m_backend.beforeObservation = [&f, answered] {
                            // Each look starts from the good answer again, so the second is the
                            // only one that goes unanswered.
                            f.m_backend.m_observation = answered;
                            if (f.m_backend.m_observations == 2) {
                                f.m_backend.m_observation.reset();
                                // The rewrite happens during the route's look, after the live
                                // check has read "hello world". If the write still trusted that
                                // reading, the piece would be typed into a text it has not seen.
                                // Nothing was sent, so the live piece is retryable.
                                f.m_field->m_value = "hello world?";
                            }
                        };
                        return t;
                    },
                    {"a", false, true}, InsertionResult::retryable,
                    {"route=keyboard_exact_focus intent=automatic", "delivery=not_inserted reason=selection_unverified"},
                    [](DeliveryFixture &f, const TargetPtr &) {
                        EXPECT_TRUE(f.m_backend.m_postedChunks.isEmpty());
                        expectField(f, "hello world?");
                    }});

    // ---- continuity lease ----------------------------------------------------------------------
    rows.push_back({"LiveWriteUnderTheLeaseExtendsItsSpan", leasedTarget, {"de", false, true},
                    InsertionResult::provisional,
                    {"lease_events=sent generation=0", "delivery=provisional method=keyboard_lease predicted_length=16"},
                    [](DeliveryFixture &, const TargetPtr &t) {
                        ASSERT_TRUE(t->continuityLease);
                        EXPECT_EQ(t->continuityLease->insertedRange, (TextRange{11, 5}));
                        EXPECT_EQ(t->continuityLease->caretRange, (TextRange{16, 0}));
                        EXPECT_EQ(t->insertedRange, (TextRange{11, 5}));
                    }});
    rows.push_back({"LiveWriteUnderTheLeaseConfirmedAfterItsKeys",
                    [](DeliveryFixture &f) {
                        TargetPtr t = leasedTarget(f);
                        // Stands for a program that catches up with all its keys at once: text and
                        // caret jump to the full prediction when "de" is posted. Both are set
                        // because the caret is part of what the lease predicts.
                        f.m_backend.afterChunk = [&f](QStringView) {
                            f.m_field->m_value = "hello worldabcde";
                            f.m_field->m_selection = TextRange{16, 0};
                        };
                        return t;
                    },
                    {"de", false, true}, InsertionResult::verified,
                    {"lease_events=sent generation=0", "lease=recovered element_rebuilt=false own_text_only=false",
                     "delivery=verified method=keyboard_lease"},
                    [](DeliveryFixture &, const TargetPtr &t) {
                        // Once the field confirms the prediction the lease is dropped and the
                        // target is in the ordinary verified state, with one span over both
                        // pieces.
                        EXPECT_FALSE(t->continuityLease);
                        EXPECT_EQ(t->writeState, TextWriteState::verified);
                        EXPECT_EQ(t->insertedRange, (TextRange{11, 5}));
                    }});
    rows.push_back({"LeaseConfirmedBeforeTheNextPiece",
                    [](DeliveryFixture &f) {
                        TargetPtr t = leasedTarget(f);
                        // Here the field catches up before the call. The lease is settled first,
                        // and "de" then goes the ordinary way, which is why the method is keyboard
                        // and not keyboard_lease.
                        f.m_field->m_value = "hello worldabc";
                        f.m_field->m_selection = TextRange{14, 0};
                        return t;
                    },
                    {"de", false, true}, InsertionResult::verified,
                    {"lease=recovered element_rebuilt=false own_text_only=false", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        expectField(f, "hello worldabcde");
                        EXPECT_EQ(t->insertedRange, (TextRange{11, 5}));
                    }});
    rows.push_back({"LeaseConfirmedOnARebuiltFieldHoldingOnlyTheTypedText",
                    [](DeliveryFixture &f) {
                        TargetPtr t = leasedTarget(f);
                        // The rebuilt field has lost "hello world" and holds only the dictated
                        // "abc". It can still be matched because that is exactly the text this
                        // target typed.
                        f.m_field = f.makeField("abc", {3, 0});
                        f.focusOn(f.m_field);
                        return t;
                    },
                    {"de", false, true}, InsertionResult::verified,
                    {"lease=recovered element_rebuilt=true own_text_only=true", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        expectField(f, "abcde");
                        // The span is counted anew in the rebuilt field: "abc" starts at 0, and
                        // with "de" it becomes {0, 5}. Keeping the old start of 11 would point
                        // past the end of the text.
                        EXPECT_EQ(t->insertedRange, (TextRange{0, 5}));
                    }});
    rows.push_back({"UserClickBetweenPiecesInvalidatesTheLease",
                    [](DeliveryFixture &f) {
                        TargetPtr t = leasedTarget(f);
                        // One recorded activity is enough, whatever it did to the field. From then
                        // on the prediction cannot be told apart from the user's own work, so the
                        // lease ends and the piece is not typed.
                        f.m_interactions.recordUserActivity();
                        return t;
                    },
                    {"de", false, true}, InsertionResult::uncertain,
                    {"lease=invalidated reason=activity_or_target generation=1"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        EXPECT_TRUE(t->deliveryUncertain);
                        EXPECT_EQ(t->writeState, TextWriteState::completeEvents);
                        EXPECT_EQ(f.m_backend.m_postedChunks, QStringList{"abc"}) << "the piece is not typed";
                        // The user's own edit stays: the final text is not written over it.
                        f.m_field->m_value = "hello world, user's edit";
                        // A second call on the same target, since the row is about what happens
                        // afterwards too. The final text is meant to replace the live one, but its
                        // place is no longer known, so the field has to stay as the user left it.
                        EXPECT_EQ(f.insert("final", t, true, false), InsertionResult::notInserted);
                        expectField(f, "hello world, user's edit");
                    }});

    // ---- continuation between consecutive dictations --------------------------------------------
    rows.push_back({"ContinuationRefreshFollowsTheUsersCaret",
                    [](DeliveryFixture &f) {
                        TargetPtr second = waitingBehindKeyboardWrite(f);
                        EXPECT_TRUE(second->continuation);
                        // The caret moves from the end to just behind "hello". The waiting target
                        // takes over both the new text and this caret, so "X" lands at 5 and not
                        // at the 11 it was captured with.
                        f.m_field->m_selection = TextRange{5, 0};
                        return second;
                    },
                    {"X"}, InsertionResult::verified, {"continuation=refreshed sequence=1", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &t) {
                        expectField(f, "helloX world!");
                        // A continuation serves one write: once used it is gone, and the target
                        // stands on its own result.
                        EXPECT_FALSE(t->continuation);
                    }});
    rows.push_back({"ContinuationOfAnAccessibilityWriteIsDeclined",
                    [](DeliveryFixture &f) {
                        TargetPtr first = f.capture();
                        TargetPtr second = f.capture();
                        // Sends the first text by accessibility. A continuation is meant to follow
                        // keys typed into the focused field, so this one is declined.
                        f.switchAway();
                        EXPECT_EQ(f.insert("!", first, false, false), InsertionResult::verified);
                        f.m_kept.push_back(first);
                        // Back in front before the second call, which can then type. Declining the
                        // continuation is not a refusal: the write still finds its place behind
                        // the "!" and ends verified.
                        f.m_backend.m_frontmost = f.m_application;
                        return second;
                    },
                    {"?"}, InsertionResult::verified,
                    {"continuation=declined reason=focus_or_dependency", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world!?"); }});
    rows.push_back({"ContinuationDeclinedWhenTheFieldChanged",
                    [](DeliveryFixture &f) {
                        TargetPtr second = waitingBehindKeyboardWrite(f);
                        // One more "!" than the first write left. The text matches neither the
                        // second target's own capture nor the first write's result, so here the
                        // declined continuation is followed by a refusal.
                        f.m_field->m_value = "hello world!!";
                        return second;
                    },
                    {"X"}, InsertionResult::notInserted,
                    {"continuation=declined reason=content_changed", "delivery=not_inserted reason=content_changed"},
                    nullptr});
    rows.push_back({"ContinuationDeclinedWhileTheFieldIsStillChanging",
                    [](DeliveryFixture &f) {
                        TargetPtr second = waitingBehindKeyboardWrite(f);
                        // Two successive readings that disagree, as from a field still being
                        // updated, while m_value stays "hello world!". The continuation is given
                        // up because of the difference, and the ordinary checks then find a
                        // settled field, so "X" is still written.
                        f.m_field->m_valueReadings = {QString("hello world!"), QString("hello world!?")};
                        return second;
                    },
                    {"X"}, InsertionResult::verified,
                    {"continuation=declined reason=snapshot_changed", "delivery=verified method=keyboard"},
                    [](DeliveryFixture &f, const TargetPtr &) { expectField(f, "hello world!X"); }});
    return rows;
}

// gtest finds this by argument lookup, so it has to stay in the namespace of Scenario. Without it
// a failing row would be printed as the raw bytes of a struct full of std::function objects.
void PrintTo(const Scenario &scenario, std::ostream *out)
{
    *out << scenario.name;
}

// Empty on purpose of the parameter alone: the fake world is a local of the test body, so arrange
// and check receive it as an argument and no state passes from one row to the next.
class DeliveryScenario : public ::testing::TestWithParam<Scenario> {};

// Each row goes through arrange, one insert driven to its end on the test clock, the comparison of
// result and lines, and the row's own check. The closing assertions hold for all rows, whichever
// way the call ended.
TEST_P(DeliveryScenario, EndsAsExpected)
{
    const Scenario &scenario = GetParam();
    // Declared before the target, so it is destroyed after it: the target is released while the
    // service and the backend it came from still exist.
    DeliveryFixture fixture;
    const TargetPtr target = scenario.arrange(fixture);
    // Stops here on a failed capture, because the lines below dereference the target.
    ASSERT_TRUE(target);
    const Call &call = scenario.call;
    const InsertionResult result = fixture.insert(call.text, target, call.isReplacing, call.isLive, call.intent);
    EXPECT_EQ(insertionResultName(result), insertionResultName(scenario.expected));
    EXPECT_TRUE(fixture.logged(*target, scenario.lines));
    if (scenario.check)
        scenario.check(fixture, target);
    // An early refusal has to clean up as well as a finished write. A flag left raised would make
    // every later delivery retryable, and a state left in flight would belong to a write that has
    // already ended. This comes after check, so calls made there are covered too.
    EXPECT_FALSE(fixture.m_service.isDelivering());
    EXPECT_NE(target->writeState, TextWriteState::inFlight);
}

INSTANTIATE_TEST_SUITE_P(Delivery, DeliveryScenario, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace

// The live piece "abc" was typed but the field had not shown it when it was read back: the lease
// predicts "hello worldabc". Settling waits for the field, as far as a typed read-back may.
struct SettleCase {
    const char *name;
    // What the field shows from a time on (ms after settling began); the selection follows.
    std::vector<std::pair<int, const char *>> field;
    // Records user activity after the lease was made and before settling begins, so the generation
    // the lease was made under is out of date.
    bool isUserActive = false;
    // Whether the settling confirms the prediction. It also decides the state to expect
    // afterwards: verified without a lease, or provisional with the lease still in place.
    bool expected;
    // Looked for as part of a log line, so "lease=settled attempt=" accepts any attempt number. An
    // empty string skips the look at the log.
    const char *line;
    // The settling ends within this.
    int withinMs;
};

class LeaseSettling : public ::testing::TestWithParam<SettleCase> {};

// Runs the settling by hand instead of through drive, because the field has to change at given
// times and the test needs to know how much clock time passed.
TEST_P(LeaseSettling, ConfirmsAFieldThatComesToHoldThePrediction)
{
    const SettleCase &c = GetParam();
    DeliveryFixture f;
    const TargetPtr target = leasedTarget(f);
    ASSERT_TRUE(target->continuityLease);
    if (c.isUserActive)
        f.m_interactions.recordUserActivity();

    // Applies the entries whose time equals the elapsed time exactly. The clock moves in steps of
    // 5 ms, so an entry at a time that is no multiple of 5 would not be shown. Between entries the
    // field keeps its last text.
    const auto showFieldAt = [&](int elapsed) {
        for (const auto &[at, text] : c.field) {
            if (at == elapsed) {
                f.m_field->m_value = QString::fromUtf8(text);
                // The caret goes to the end of the text just set, where typed keys would leave it.
                // The order matters, as the length is taken from the new value.
                f.m_field->m_selection = TextRange{f.m_field->m_value->size(), 0};
            }
        }
    };
    // Has to come before the task is started: a QCoro task runs at once up to its first wait, and
    // the case with a limit of 0 ms settles in that first stretch.
    showFieldAt(0);
    std::optional<bool> settled;
    // The task and the result pointer are passed as parameters, not captured. Parameters are kept
    // in the coroutine's frame, whereas captures would go away with the temporary lambda while the
    // coroutine is still waiting.
    [](QCoro::Task<bool> running, std::optional<bool> *out) -> QCoro::Task<> {
        *out = co_await std::move(running);
    }(f.m_delivery.settlePredictedText(target), &settled);
    int elapsed = 0;
    // Counted on the test clock, so no real time is spent waiting. 5000 ms is well above the
    // longest limit of any case, 1800, and only ends a settling that hangs.
    while (elapsed < 5000 && !settled) {
        // Pending work runs before the clock moves, and a result ends the loop at once. Elapsed is
        // therefore not raised by a step the settling did not need.
        QCoreApplication::processEvents();
        if (settled)
            break;
        f.m_clock.advance(5ms);
        elapsed += 5;
        // The field changes right after the clock does, so the next round of events meets the text
        // that belongs to this time.
        showFieldAt(elapsed);
    }
    ASSERT_TRUE(settled) << "settling never ended";
    EXPECT_EQ(*settled, c.expected);
    // Holds for refusals as well: a field that will not come to match must not keep the caller
    // waiting. With a limit of 0 the clock may not have moved at all.
    EXPECT_LE(elapsed, c.withinMs);
    EXPECT_EQ(target->writeState, c.expected ? TextWriteState::verified : TextWriteState::provisional);
    // An unconfirmed prediction is not thrown away. The lease survives a failed settling, even
    // after user activity, and what becomes of it is left to the next write.
    EXPECT_EQ(target->continuityLease.has_value(), !c.expected);
    EXPECT_FALSE(f.m_service.isDelivering());
    if (*c.line) {
        EXPECT_FALSE(f.linesOf(*target).filter(QString::fromUtf8(c.line)).isEmpty())
            << f.linesOf(*target).join('\n').toStdString();
    }
}

// The bursts show why a pause must not end the wait: nothing arrives for the first 400 ms, and 250
// ms lie between the second and the last change, yet the field is confirmed by 800. A field that
// rests on a longer text is given up by 600, sooner than one that still reads as before the keys,
// which is waited for up to 1800.
INSTANTIATE_TEST_SUITE_P(
    Lease, LeaseSettling,
    ::testing::Values(
        // A busy program takes the keys in bursts, the last one 700 ms on, after a pause of 300 ms.
        SettleCase{"KeysTakenInBurstsByABusyProgram",
                   {{0, "hello world"}, {400, "hello worlda"}, {450, "hello worldab"}, {700, "hello worldabc"}},
                   false, true, "lease=settled attempt=", 800},
        SettleCase{"FieldAlreadyHoldingThePrediction", {{0, "hello worldabc"}}, false, true, "lease=settled attempt=1", 0},
        // An auto-completing field rests on more than was typed: not confirmed, soon.
        SettleCase{"FieldRestingOnSomethingElse", {{0, "hello worldabc and more"}}, false, false, "lease=unsettled", 600},
        // Keys that never reach the field are waited for up to the bound, not longer.
        SettleCase{"KeysNeverTakenIn", {{0, "hello world"}}, false, false, "lease=unsettled", 1800},
        // The user typed or clicked since: what the field holds is no longer the program's alone.
        SettleCase{"UserActedSinceTheKeys", {{0, "hello worldabc"}}, true, false, "", 0}),
    [](const ::testing::TestParamInfo<SettleCase> &info) { return std::string(info.param.name); });
