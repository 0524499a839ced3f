// The result panel's write-backs over the fake insertion platform, a real history store on a
// store file of its own and the looks of a result presenter applied by a fake panel: what each
// write outcome makes of the panel, the capsule, the quiet results and the history row. The
// presenter owns the write-back, as in the program; the panel's buttons start each write.

#include "FakeResultPanel.h"
#include "SessionFakes.h"
#include "history/support/HistoryStoreFixture.h"
#include "insertion/DeliveryFixture.h"
#include "dictation/presentation/ResultPresenter.h"
#include "dictation/presentation/TextResultWriteBack.h"
#include "dictation/take/DictationRun.h"
#include "dictation/take/TextResultState.h"

#include <QCoreApplication>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using TargetPtr = TextInsertionService::TargetPtr;
using Outcome = DictationRunOutcome::Kind;

// A result presenter whose panel actions write through `world`, with the capsule and the panel
// that show it.
struct PresentedResults {
    // The write-back works on `world`'s delivery and on `history`, so both have to outlive this
    // object. Capsule and panel follow the presenter from here on, before a result arrives, so
    // they see its first look too.
    PresentedResults(DeliveryFixture &world, HistoryStore &history, std::function<void()> snapshot = [] {})
        : presenter({.resultPanel = TextResultWriteBack::Dependencies{world.m_delivery, history, std::move(snapshot)}})
        , m_world(world)
    {
        capsule.presenter().followResults(presenter);
        panel.follow(presenter);
        // The lambda keeps `this`, so the object has to stay where it was built. The connection
        // ends with its sender, `presenter`, which is a member of the same object.
        QObject::connect(&presenter, &ResultPresenter::presentationEnded, [this] { ++resumes; });
    }

    const TextResultState &state() const { return presenter.textResults(); }

    // Moves the world's clock in small steps until `done` holds (up to 50 s of it).
    void runUntil(const std::function<bool()> &done)
    {
        // Each step runs the queued events and then adds 5 ms, so posted work and the fake clock
        // take turns. Reaching the limit reports no failure: the loop just ends, and the caller's
        // next expectations have to notice that `done` does not hold.
        for (int step = 0; step < 10000 && !done(); ++step) {
            QCoreApplication::processEvents();
            m_world.m_clock.advance(std::chrono::milliseconds(5));
        }
        // Runs what the last step posted, and gives one pass of the event loop even when `done`
        // held from the start.
        QCoreApplication::processEvents();
    }

    // `result` arrives to be reviewed, and the panel shows it once its selection is prepared.
    void review(const RecordingTextResult &result)
    {
        presenter.presentOutcome(DictationRunOutcome::of(Outcome::reviewResult, result));
        runUntil([this] { return panel.shown; });
        // Drops the calls that brought the panel up, so a test's `calls` begin with what its own
        // tap causes.
        panel.calls.clear();
    }

    // The panel's apply tapped with `text`, and the write it starts run to its end.
    void apply(const QString &text)
    {
        // An ignored tap leaves isApplying false, so the wait ends at once and the clock stands
        // still.
        panel.actions.apply(text);
        runUntil([this] { return !state().isApplying; });
    }

    FakeCapsule capsule;
    ResultPresenter presenter;
    FakeResultPanel panel;
    int resumes = 0;

private:
    DeliveryFixture &m_world;
};

// Runs one `m_results` over both base fixtures. As a member of the derived class it is destroyed
// before the bases, and so before the store and the delivery it works on.
class TextResultWriteBackTest : public HistoryStoreFixture, public DeliveryFixture {
protected:
    void SetUp() override
    {
        // The store has to be open before `*m_history` is dereferenced for the presenter.
        open();
        m_results = std::make_unique<PresentedResults>(*this, *m_history, [this] { ++m_snapshots; });
    }

    const TextResultState &state() const { return m_results->state(); }
    void apply(const QString &text) { m_results->apply(text); }

    // The panel shows `target`'s result, saved in history as "dictated".
    RecordingTextResult show(const TargetPtr &target, bool replacesInsertion = false)
    {
        // The row is saved first because the result carries its id. The returned copy holds the
        // same target pointer as the presented result, so a test can read through it what a write
        // marks on the target.
        m_rowID = save(draft(QStringLiteral("dictated")));
        const RecordingTextResult result{QUuid::createUuid(), QStringLiteral("dictated"), target, m_rowID,
                                         replacesInsertion, false};
        m_results->review(result);
        return result;
    }

    // The panel shows a drafted reply for `target`, whose composer read "hello world".
    void showReply(const TargetPtr &target, const QString &suggestion)
    {
        m_rowID = save(draft(QStringLiteral("reply to this")));
        ActiveReplyContext reply;
        reply.target.draftText = QStringLiteral("hello world");
        reply.session.id = QUuid::createUuid();
        reply.session.insertionTarget = target;
        reply.suggestion = suggestion;
        reply.historyRecordingID = m_rowID;
        // The reply is presented first and its draft second, both with the writeback action.
        // Unlike `review`, nothing here waits for the panel.
        m_results->presenter.presentReply(reply, std::nullopt, TextResultAction::writeback);
        m_results->presenter.presentReplyDraft(reply, TextResultAction::writeback);
        m_results->panel.calls.clear();
    }

    // Reads the row of the latest `show` or `showReply`; one of them has to run first, since an
    // empty `m_rowID` must not be dereferenced. An empty answer means that no edit was recorded.
    std::optional<QString> editedText() const { return row(*m_rowID)->userEditedText; }

    // The presentation ended: the panel, hidden for the write, stays away; results handed on.
    void expectFinished() const
    {
        // `resumes` counts from the construction of `m_results`, so 1 means a single ended
        // presentation in its whole life; a test that ends several needs a new `m_results` for
        // each. `calls` must not be empty, as `back()` requires.
        EXPECT_TRUE(state().requiresUserOpen);
        EXPECT_FALSE(state().isApplying);
        EXPECT_FALSE(m_results->presenter.look().isShown());
        EXPECT_FALSE(m_results->panel.shown);
        EXPECT_EQ(m_results->panel.calls.back(), "hide");
        EXPECT_EQ(m_results->resumes, 1);
    }

    FakeResultPanel &panel() { return m_results->panel; }
    FakeCapsule &capsule() { return m_results->capsule; }

    int m_snapshots = 0;
    std::unique_ptr<PresentedResults> m_results;
    std::optional<QUuid> m_rowID;
};

TEST_F(TextResultWriteBackTest, AVerifiedWriteBackHidesThePanelFirstKeepsTheEditAndHandsOn)
{
    const RecordingTextResult result = show(capture());
    // The text goes in at the end of "hello world", so its leading space counts both in the field
    // and in the recorded edit.
    apply(QStringLiteral(" and more"));

    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world and more"));
    EXPECT_EQ(panel().calls, (QStringList{"hide"}));
    // isApplying was already true at the moment of the hide: the write is marked as running before
    // the panel goes.
    EXPECT_EQ(panel().applyingWhenHidden, std::vector<bool>{true});
    EXPECT_EQ(editedText(), QStringLiteral(" and more"));
    // One more pass of the event loop comes before the count, so a snapshot still queued when the
    // write ended is included.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_snapshots, 1) << "the correction reaches the context memory";
    EXPECT_FALSE(state().active);
    EXPECT_TRUE(state().quiet.pending.empty());
    EXPECT_EQ(capsule().look, FakeCapsule::Look::none);
    EXPECT_TRUE(capsule().completed.empty());
    expectFinished();
}

TEST_F(TextResultWriteBackTest, WritesThatNeedTheUserBringThePanelBackWithTheReason)
{
    struct Case {
        const char *name;
        std::function<void(TextResultWriteBackTest &)> arrange;
        QString message;
        bool isUncertain;
    };
    const std::vector<Case> cases{
        {"another write in flight",
         [](TextResultWriteBackTest &f) { f.m_service.setDelivering(true); }, "insertion.unavailable", false},
        {"keys stop half way",
         [](TextResultWriteBackTest &f) {
             // The hook outlives this call, which works because `f` is the fixture itself. It
             // types the chunk and then leaves the application, so part of the text is in the
             // field when the keys stop; that makes this case uncertain, while the refused write
             // of the first case is not. The hook stays set, so a case added after this one would
             // inherit it.
             f.m_backend.afterChunk = [&f](QStringView chunk) {
                 f.typeIntoFocus(chunk.toString());
                 f.switchAway();
             };
         },
         "insertion.uncertain", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingTextResult result = show(capture());
        c.arrange(*this);
        apply(QStringLiteral("twenty-five units of text"));
        // Both settings go back to normal once the write has ended, so the next case can capture a
        // target and show its result.
        m_service.setDelivering(false);
        m_backend.elementValid = [](const AccessibleElementPtr &) { return true; };

        EXPECT_EQ(panel().calls, (QStringList{"hide", "present(activating)"}));
        EXPECT_EQ(panel().message, c.message);
        EXPECT_EQ(panel().action, TextResultAction::copyAndReturn) << "the application still runs";
        EXPECT_FALSE(panel().isApplying);
        ASSERT_TRUE(state().active);
        EXPECT_EQ(state().active->uncertain, c.isUncertain);
        EXPECT_EQ(state().active->text, QStringLiteral("twenty-five units of text"));
        // The mark sits on the target itself and is seen here through the copy that `show`
        // returned.
        EXPECT_TRUE(result.target->writebackUnavailable);
        EXPECT_FALSE(state().requiresUserOpen);
        // The count runs on across the cases, so 0 in the second one also shows that closing the
        // first panel did not emit presentationEnded.
        EXPECT_EQ(m_results->resumes, 0);
        panel().actions.close(); // the next case shows a result of its own
    }
}

TEST_F(TextResultWriteBackTest, KeysSentButNeverReadBackSetTheTextAsideAsAQuietResult)
{
    const RecordingTextResult result = show(capture());
    // The keys are sent but leave the field unchanged, so the write can be neither confirmed nor
    // ruled out. Unlike the interrupted write above, this one does not bring the panel back.
    m_keysIgnored = true;
    apply(QStringLiteral("edited"));

    ASSERT_EQ(state().quiet.pending.size(), 1u);
    // The quiet result keeps the identity, target and history row of the shown one, but takes the
    // text as applied, "edited" instead of "dictated", and is now uncertain.
    const RecordingTextResult &quiet = state().quiet.pending[0];
    EXPECT_EQ(quiet.id, result.id);
    EXPECT_EQ(quiet.text, QStringLiteral("edited"));
    EXPECT_EQ(quiet.target, result.target);
    EXPECT_EQ(quiet.historyRecordingID, m_rowID);
    EXPECT_FALSE(quiet.replacesInsertion);
    EXPECT_TRUE(quiet.uncertain);
    expectFinished();
}

TEST_F(TextResultWriteBackTest, AfterTheTargetApplicationQuitApplyOnlyOffersCopying)
{
    const RecordingTextResult result = show(capture());
    // Its process and with it the field are gone.
    m_backend.m_running.erase(kPid);
    // With the process no longer running and its elements invalid, there is neither a field to
    // write to nor an application to return to.
    m_backend.elementValid = [](const AccessibleElementPtr &) { return false; };
    apply(QStringLiteral("edited"));
    // The first tap just changes what the panel offers; the result stays active and the panel is
    // not hidden.
    EXPECT_EQ(panel().action, TextResultAction::copyOnly);

    apply(QStringLiteral("edited"));
    // Covers both taps, since `calls` was last cleared in `review`. The empty clipboard below
    // shows that apply does not copy by itself under copyOnly.
    EXPECT_TRUE(panel().calls.isEmpty());
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world"));
    EXPECT_TRUE(m_backend.m_clipboard.m_items.empty());
    EXPECT_FALSE(editedText()) << "nothing happened, so nothing was recorded";
    EXPECT_TRUE(state().active);
    EXPECT_EQ(m_results->resumes, 0);
}

TEST_F(TextResultWriteBackTest, PanelTapsAreIgnoredForAResultNoLongerShownAndWhileAWriteRuns)
{
    // A tap on a panel whose result was closed writes nothing.
    show(capture());
    // The actions are copied while the result is still shown, so the late tap goes through the
    // callbacks of the closed result.
    const FakeResultPanel::Actions closed = panel().actions;
    closed.close();
    closed.apply(QStringLiteral(" again"));
    m_results->runUntil([this] { return !state().isApplying; });
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world"));
    EXPECT_FALSE(editedText());

    // Apply and close tapped again while the first write types do nothing.
    show(capture());
    bool tappedAgain = false;
    // The hook types each chunk itself and then taps, so the taps land inside the running write.
    // std::exchange returns false for the first chunk and true from then on, which limits the taps
    // to one round.
    m_backend.afterChunk = [this, &tappedAgain](QStringView chunk) {
        typeIntoFocus(chunk.toString());
        if (std::exchange(tappedAgain, true))
            return;
        panel().actions.apply(QStringLiteral(" twice"));
        panel().actions.close();
    };
    apply(QStringLiteral(" once"));
    EXPECT_TRUE(tappedAgain);
    EXPECT_EQ(panel().calls, QStringList{"hide"}) << "one write, and it ended the presentation";
    EXPECT_EQ(m_results->resumes, 1);
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world once"));
    EXPECT_EQ(editedText(), QStringLiteral(" once"));
}

TEST_F(TextResultWriteBackTest, AReplacingResultThatCouldNotBeWrittenIsCopiedWithTheEarlierTextSelected)
{
    // The insertion puts "abc" behind the 11 units of "hello world", so the earlier text is the
    // range at 11 with length 3.
    const TargetPtr target = captureLive();
    ASSERT_EQ(insert("abc", target, false, true), InsertionResult::verified);
    show(target, true); // opens with the earlier text selected again
    // Set after the insertion and after the panel is up, so it blocks nothing but the apply. The
    // same obstacle brings the panel back for a result that replaces nothing; here
    // replacesInsertion is true and the text is copied instead.
    m_service.setDelivering(true);

    apply(QStringLiteral("abd"));

    EXPECT_EQ(m_backend.m_clipboard.m_items.front().second, QByteArray("abd"));
    // With "abc" still selected, pasting "abd" would replace it and give "hello worldabd".
    EXPECT_EQ(m_field->m_selection, (TextRange{11, 3}));
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello worldabc")) << "nothing was written";
    ASSERT_EQ(capsule().completed.size(), 1u);
    EXPECT_EQ(capsule().completed[0].message, QStringLiteral("overlay.copied"));
    EXPECT_FALSE(capsule().completed[0].onTap);
    EXPECT_EQ(panel().calls, (QStringList{"hide"})) << "hidden once, for the write, and no more";
    EXPECT_FALSE(state().active);
    expectFinished();
}

TEST_F(TextResultWriteBackTest, CopyAndReturnOutcomes)
{
    // How the panel's apply comes to copy the text and bring its application back: an uncertain
    // result is only ever copied; a delivered text opened to edit, whose field changed since, is
    // copied to be pasted over its own text, selected again.
    enum class Shown { uncertainResult, editedDelivery };
    struct Case {
        const char *name;
        Shown shown;
        std::function<void(DeliveryFixture &)> arrange;
        std::optional<QString> capsuleMessage; // the presentation ended with this message
        std::optional<QString> panelMessage;   // else the panel came back with this reason
    };
    const std::vector<Case> cases{
        {"returned", Shown::uncertainResult, nullptr, QStringLiteral("overlay.copied"), std::nullopt},
        {"selection not restored", Shown::editedDelivery,
         [](DeliveryFixture &w) { w.m_field->m_value = "hello worldabc!"; },
         QStringLiteral("overlay.copied_selection_unavailable"), std::nullopt},
        {"application never comes forward", Shown::uncertainResult,
         [](DeliveryFixture &w) {
             // Activation is accepted, but the hook brings nothing forward, so the wait for the
             // application has to run out.
             w.switchAway();
             w.m_backend.onActivate = [](qint64) { return true; };
         },
         std::nullopt, QStringLiteral("insertion.return_failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world and new results for each case keep clipboard, capsule and `resumes` from
        // carrying over. `results` is declared second, so it is destroyed before the world it
        // refers to.
        DeliveryFixture world;
        PresentedResults results(world, *m_history);
        const TargetPtr target = world.captureLive();
        ASSERT_EQ(world.insert("abc", target, false, true), InsertionResult::verified);
        if (c.shown == Shown::uncertainResult) {
            // The last flag marks the result uncertain, and there is no history row. The
            // arrangement follows the review because the application has to leave after the panel
            // is up.
            results.review({QUuid::createUuid(), QStringLiteral("abc"), target, std::nullopt, false, true});
            if (c.arrange)
                c.arrange(world);
        } else {
            // Here the field changes before the result is opened: it reads "hello worldabc!"
            // instead of "hello worldabc" when the panel prepares its selection, so the earlier
            // text cannot be selected again.
            if (c.arrange)
                c.arrange(world);
            results.presenter.presentOutcome(DictationRunOutcome::of(
                Outcome::delivered, {QUuid::createUuid(), QStringLiteral("abc"), target, std::nullopt, true, false}));
            // A delivered outcome reaches the panel by being opened, so `review` does not fit; the
            // wait and the clearing of `calls` are repeated by hand.
            results.presenter.openCompleted();
            results.runUntil([&results] { return results.panel.shown; });
            results.panel.calls.clear();
        }
        ASSERT_EQ(results.panel.action, TextResultAction::copyAndReturn);
        results.apply(QStringLiteral("edited"));

        // The text is on the clipboard even when the application did not come forward.
        EXPECT_EQ(world.m_backend.m_clipboard.m_items.front().second, QByteArray("edited"));
        EXPECT_FALSE(results.state().isApplying);
        if (c.capsuleMessage) {
            ASSERT_EQ(results.capsule.completed.size(), 1u);
            EXPECT_EQ(results.capsule.completed[0].message, c.capsuleMessage);
            EXPECT_EQ(results.panel.calls, (QStringList{"hide"}));
            EXPECT_FALSE(results.panel.shown);
            EXPECT_FALSE(results.state().active);
            EXPECT_EQ(results.resumes, 1);
        } else {
            EXPECT_TRUE(results.capsule.completed.empty());
            EXPECT_EQ(results.panel.message, c.panelMessage);
            EXPECT_FALSE(results.panel.isApplying);
            EXPECT_EQ(results.panel.action, TextResultAction::copyAndReturn) << "the application still runs";
            EXPECT_EQ(results.panel.calls, (QStringList{"hide", "present(activating)"}));
            ASSERT_TRUE(results.state().active);
            EXPECT_EQ(results.state().active->text, QStringLiteral("edited")) << "the text as applied is kept";
            EXPECT_EQ(results.resumes, 0);
        }
    }
}

TEST_F(TextResultWriteBackTest, AWrittenReplyEndsOnlyTheReplyAndRecordsTheDraftOnlyWhenEdited)
{
    struct Case {
        const char *name;
        QString written;
        std::optional<QString> edited;
    };
    const std::vector<Case> cases{
        {"unchanged draft", QStringLiteral("Sure, see you at 5."), std::nullopt},
        {"edited draft", QStringLiteral("Sure, see you at 6."), QStringLiteral("Sure, see you at 6.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `expectFinished` wants exactly one ended presentation, so each case starts with its own
        // count. The field is reset as well, because the first case replaces its content.
        m_results = std::make_unique<PresentedResults>(*this, *m_history);
        m_field->m_value = QStringLiteral("hello world");
        m_field->m_selection = TextRange{11, 0};
        const RecordingTextResult pushedAside{QUuid::createUuid(), QStringLiteral("earlier"), nullptr, std::nullopt,
                                              false, false};
        m_results->review(pushedAside);
        // The reply arrives while the earlier result is active. `showReply` also saves a new row,
        // so `editedText` reads this case's own.
        showReply(capture(), QStringLiteral("Sure, see you at 5."));

        ASSERT_TRUE(panel().replyActions.apply);
        panel().replyActions.apply(c.written);
        m_results->runUntil([this] { return !state().isApplying; });

        EXPECT_EQ(m_field->m_value, c.written) << "the reply replaces the composer's draft";
        // The written text is compared with the suggestion: ending in "5." it matches and records
        // nothing, ending in "6." it is recorded whole.
        EXPECT_EQ(editedText(), c.edited);
        EXPECT_FALSE(state().activeReplyContext);
        EXPECT_FALSE(state().replyAssistantOwnsTarget);
        ASSERT_TRUE(state().active) << "the text result the reply pushed aside stays";
        EXPECT_EQ(state().active->id, pushedAside.id);
        EXPECT_EQ(panel().calls, (QStringList{"hide"}));
        // The earlier result is active again, yet the panel stays hidden: requiresUserOpen leaves
        // it to the user to open it.
        expectFinished();
    }
}

} // namespace
