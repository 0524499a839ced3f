// The result panel's write-backs over the fake insertion platform, a real history store on a
// store file of its own and the looks of a result presenter applied by a fake panel: what each
// write outcome makes of the panel, the capsule, the quiet results and the history row.

#include "FakeResultPanel.h"
#include "SessionFakes.h"
#include "history/support/HistoryStoreFixture.h"
#include "insertion/DeliveryFixture.h"
#include "dictation/ResultPresenter.h"
#include "dictation/TextResultState.h"
#include "dictation/TextResultWriteBack.h"

#include <QCoreApplication>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using TargetPtr = TextInsertionService::TargetPtr;

// Runs a panel action to its end on `world`'s clock.
void runIn(DeliveryFixture &world, QCoro::Task<> task)
{
    world.drive([](QCoro::Task<> action) -> QCoro::Task<bool> {
        co_await std::move(action);
        co_return true;
    }(std::move(task)));
}

class TextResultWriteBackTest : public HistoryStoreFixture, public DeliveryFixture {
protected:
    void SetUp() override
    {
        open();
        m_capsule.presenter().followResults(m_presenter);
        m_panel.follow(m_presenter);
        m_writeBack = std::make_unique<TextResultWriteBack>(
            TextResultWriteBack::Dependencies{m_delivery, *m_history, [this] { ++m_snapshots; }},
            TextResultWriteBack::Presentation{.state = m_state, .localized = [](const QString &key) { return key; }});
        m_presenter.showWritesOf(*m_writeBack);
        QObject::connect(&m_presenter, &ResultPresenter::presentationEnded, [this] { ++m_resumes; });
    }

    void run(QCoro::Task<> task) { runIn(*this, std::move(task)); }

    // The panel's apply tapped for `result` with what its button names now.
    QCoro::Task<> apply(const QString &text, const RecordingTextResult &result)
    {
        return m_writeBack->applyTextResult(text, result, m_presenter.resultAction());
    }

    // The panel shows `target`'s result, saved in history as "dictated".
    RecordingTextResult show(const TargetPtr &target, bool replacesInsertion = false)
    {
        m_rowID = save(draft(QStringLiteral("dictated")));
        RecordingTextResult result{QUuid::createUuid(), QStringLiteral("dictated"), target, m_rowID, replacesInsertion,
                                   false};
        m_state.active = result;
        m_presenter.showResult(result.text, true);
        m_presenter.setResultAction(TextResultAction::writeback);
        m_panel.calls.clear();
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
        m_state.activeReplyContext = reply;
        m_state.replyAssistantOwnsTarget = true;
        m_presenter.showReplyLoading();
        m_presenter.setResultAction(TextResultAction::writeback);
        m_presenter.showReplyDraft(suggestion);
        m_panel.calls.clear();
    }

    std::optional<QString> editedText() const { return row(*m_rowID)->userEditedText; }

    // The presentation ended: the panel, hidden for the write, stays away; results handed on.
    void expectFinished() const
    {
        EXPECT_TRUE(m_state.requiresUserOpen);
        EXPECT_FALSE(m_state.isApplying);
        EXPECT_FALSE(m_presenter.look().isShown());
        EXPECT_FALSE(m_panel.shown);
        EXPECT_EQ(m_panel.calls.back(), "hide");
        EXPECT_EQ(m_resumes, 1);
    }

    TextResultState m_state;
    FakeCapsule m_capsule;
    // Only the looks: the write-back under test is made beside it.
    ResultPresenter m_presenter{{}};
    FakeResultPanel m_panel;
    int m_resumes = 0;
    int m_snapshots = 0;
    std::optional<QUuid> m_rowID;
    std::unique_ptr<TextResultWriteBack> m_writeBack;
};

TEST_F(TextResultWriteBackTest, AVerifiedWriteBackHidesThePanelFirstKeepsTheEditAndHandsOn)
{
    const RecordingTextResult result = show(capture());
    run(apply(QStringLiteral(" and more"), result));

    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world and more"));
    EXPECT_EQ(m_panel.calls, (QStringList{"hide"}));
    EXPECT_EQ(m_panel.applyingWhenHidden, std::vector<bool>{true});
    EXPECT_EQ(editedText(), QStringLiteral(" and more"));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_snapshots, 1) << "the correction reaches the context memory";
    EXPECT_FALSE(m_state.active);
    EXPECT_TRUE(m_state.quiet.pending.empty());
    EXPECT_EQ(m_capsule.look, FakeCapsule::Look::none);
    EXPECT_TRUE(m_capsule.completed.empty());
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
             f.m_backend.afterChunk = [&f](QStringView chunk) {
                 f.typeIntoFocus(chunk.toString());
                 f.switchAway();
             };
         },
         "insertion.uncertain", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_state = TextResultState{};
        const RecordingTextResult result = show(capture());
        c.arrange(*this);
        run(apply(QStringLiteral("twenty-five units of text"), result));
        m_service.setDelivering(false);
        m_backend.elementValid = [](const AccessibleElementPtr &) { return true; };

        EXPECT_EQ(m_panel.calls, (QStringList{"hide", "present(activating)"}));
        EXPECT_EQ(m_panel.message, c.message);
        EXPECT_EQ(m_panel.action, TextResultAction::copyAndReturn) << "the application still runs";
        EXPECT_FALSE(m_panel.isApplying);
        ASSERT_TRUE(m_state.active);
        EXPECT_EQ(m_state.active->uncertain, c.isUncertain);
        EXPECT_EQ(m_state.active->text, QStringLiteral("twenty-five units of text"));
        EXPECT_TRUE(result.target->writebackUnavailable);
        EXPECT_FALSE(m_state.requiresUserOpen);
        EXPECT_EQ(m_resumes, 0);
    }
}

TEST_F(TextResultWriteBackTest, KeysSentButNeverReadBackSetTheTextAsideAsAQuietResult)
{
    const RecordingTextResult result = show(capture());
    m_keysIgnored = true;
    run(apply(QStringLiteral("edited"), result));

    ASSERT_EQ(m_state.quiet.pending.size(), 1u);
    const RecordingTextResult &quiet = m_state.quiet.pending[0];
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
    m_backend.elementValid = [](const AccessibleElementPtr &) { return false; };
    run(apply(QStringLiteral("edited"), result));
    EXPECT_EQ(m_panel.action, TextResultAction::copyOnly);

    run(apply(QStringLiteral("edited"), result));
    EXPECT_TRUE(m_panel.calls.isEmpty());
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world"));
    EXPECT_TRUE(m_backend.m_clipboard.m_items.empty());
    EXPECT_FALSE(editedText()) << "nothing happened, so nothing was recorded";
    EXPECT_TRUE(m_state.active);
    EXPECT_EQ(m_resumes, 0);
}

TEST_F(TextResultWriteBackTest, ApplyIsIgnoredForAResultNoLongerShownAndWhileAnotherWriteRuns)
{
    const RecordingTextResult result = show(capture());
    RecordingTextResult stale = result;
    stale.id = QUuid::createUuid();
    run(apply(QStringLiteral("edited"), stale));
    m_state.isApplying = true;
    run(apply(QStringLiteral("edited"), result));

    EXPECT_TRUE(m_panel.calls.isEmpty());
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello world"));
    EXPECT_FALSE(editedText());
}

TEST_F(TextResultWriteBackTest, AReplacingResultThatCouldNotBeWrittenIsCopiedWithTheEarlierTextSelected)
{
    const TargetPtr target = captureLive();
    ASSERT_EQ(insert("abc", target, false, true), InsertionResult::verified);
    ASSERT_TRUE(drive(m_delivery.prepareReplacementSelection(target)));
    const RecordingTextResult result = show(target, true);
    m_service.setDelivering(true);

    run(apply(QStringLiteral("abd"), result));

    EXPECT_EQ(m_backend.m_clipboard.m_items.front().second, QByteArray("abd"));
    EXPECT_EQ(m_field->m_selection, (TextRange{11, 3}));
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello worldabc")) << "nothing was written";
    ASSERT_EQ(m_capsule.completed.size(), 1u);
    EXPECT_EQ(m_capsule.completed[0].message, QStringLiteral("overlay.copied"));
    EXPECT_FALSE(m_capsule.completed[0].onTap);
    EXPECT_EQ(m_panel.calls, (QStringList{"hide"})) << "hidden once, for the write, and no more";
    EXPECT_FALSE(m_state.active);
    expectFinished();
}

TEST_F(TextResultWriteBackTest, CopyAndReturnOutcomes)
{
    struct Case {
        const char *name;
        std::function<void(DeliveryFixture &)> arrange;
        bool selectsInsertedRange;
        std::optional<QString> capsuleMessage; // the presentation ended with this message
        std::optional<QString> panelMessage;   // else the panel came back with this reason
        TextResultAction action;
    };
    const std::vector<Case> cases{
        {"returned", nullptr, false, QStringLiteral("overlay.copied"), std::nullopt, TextResultAction::copyAndReturn},
        {"selection not restored", [](DeliveryFixture &w) { w.m_field->m_value = "hello worldabc!"; }, true,
         QStringLiteral("overlay.copied_selection_unavailable"), std::nullopt, TextResultAction::copyAndReturn},
        {"application never comes forward",
         [](DeliveryFixture &w) {
             w.switchAway();
             w.m_backend.onActivate = [](qint64) { return true; };
         },
         true, std::nullopt, QStringLiteral("insertion.return_failed"), TextResultAction::copyAndReturn},
        {"application quit", [](DeliveryFixture &w) { w.m_backend.m_running.erase(kPid); }, true, std::nullopt,
         QStringLiteral("insertion.return_failed"), TextResultAction::copyOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryFixture world;
        FakeCapsule capsule;
        ResultPresenter presenter({});
        capsule.presenter().followResults(presenter);
        FakeResultPanel panel;
        panel.follow(presenter);
        TextResultState state;
        int resumes = 0;
        TextResultWriteBack writeBack({world.m_delivery, *m_history},
                                      {.state = state, .localized = [](const QString &key) { return key; }});
        presenter.showWritesOf(writeBack);
        QObject::connect(&presenter, &ResultPresenter::presentationEnded, [&] { ++resumes; });
        presenter.showResult(QStringLiteral("edited"), true);
        panel.calls.clear();
        const TargetPtr target = world.captureLive();
        ASSERT_EQ(world.insert("abc", target, false, true), InsertionResult::verified);
        if (c.arrange)
            c.arrange(world);
        runIn(world, writeBack.copyResultAndReturn(QStringLiteral("edited"), target, c.selectsInsertedRange));

        EXPECT_FALSE(state.isApplying);
        EXPECT_EQ(presenter.resultAction(), c.action);
        if (c.capsuleMessage) {
            ASSERT_EQ(capsule.completed.size(), 1u);
            EXPECT_EQ(capsule.completed[0].message, c.capsuleMessage);
            EXPECT_EQ(panel.calls, (QStringList{"hide"}));
            EXPECT_FALSE(panel.shown);
            EXPECT_EQ(resumes, 1);
        } else {
            EXPECT_TRUE(capsule.completed.empty());
            EXPECT_EQ(panel.message, c.panelMessage);
            EXPECT_FALSE(panel.isApplying);
            EXPECT_EQ(panel.action, c.action);
            EXPECT_EQ(panel.calls, (QStringList{"hide", "present(activating)"}));
            EXPECT_EQ(resumes, 0);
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
        m_resumes = 0;
        m_field->m_value = QStringLiteral("hello world");
        m_field->m_selection = TextRange{11, 0};
        const RecordingTextResult pushedAside{QUuid::createUuid(), QStringLiteral("earlier"), nullptr, std::nullopt,
                                              false, false};
        m_state = TextResultState{};
        m_state.active = pushedAside;
        showReply(capture(), QStringLiteral("Sure, see you at 5."));

        run(m_writeBack->applyReplyDraft(c.written, m_presenter.resultAction()));

        EXPECT_EQ(m_field->m_value, c.written) << "the reply replaces the composer's draft";
        EXPECT_EQ(editedText(), c.edited);
        EXPECT_FALSE(m_state.activeReplyContext);
        EXPECT_FALSE(m_state.replyAssistantOwnsTarget);
        ASSERT_TRUE(m_state.active) << "the text result the reply pushed aside stays";
        EXPECT_EQ(m_state.active->id, pushedAside.id);
        EXPECT_EQ(m_panel.calls, (QStringList{"hide"}));
        expectFinished();
    }
}

} // namespace
