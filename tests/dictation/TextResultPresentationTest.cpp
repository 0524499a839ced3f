// Text results reaching the result panel: when they are shown, in which order, and what the
// panel's close and copy actions do, over the fake insertion platform and a real history store.
#include "dictation/Dictation.h"
#include "dictation/DictationController.h"
#include "dictation/DictationPresenter.h"
#include "dictation/DictationQueue.h"
#include "history/support/HistoryStoreFixture.h"
#include "insertion/DeliveryFixture.h"
#include "session/FakeResultPanel.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"

#include <QtTest/QTest>

namespace talvenor {
namespace {

using testing::FakeResultPanel;

class TextResultPresentationTest : public testing::HistoryStoreFixture, public testing::DeliveryFixture {
protected:
    void SetUp() override
    {
        open();
        Dictation::Dependencies dependencies{m_capture, m_dictationClock, m_capsule, m_processor, m_settings.settings};
        dependencies.refreshRequiredPermissions = [] { return true; };
        dependencies.captureTarget = [] { return std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}); };
        dependencies.preparation = &m_preparation;
        dependencies.liveInserter = &m_inserter;
        dependencies.recoveryPreview = &m_preview;
        dependencies.resultPanel.emplace(TextResultWriteBack::Dependencies{
            .delivery = m_delivery, .panel = m_panel, .history = *m_history, .generateSnapshot = [] {}});
        m_capture.clock = &m_dictationClock;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        m_presenter = &m_dictation->presenter();
        QObject::connect(m_presenter, &DictationPresenter::textResultShown,
                         [this](const QString &text) { m_shown.append(text); });
    }

    RecordingTextResult result(const QString &text, std::optional<QUuid> row = std::nullopt, bool uncertain = false)
    {
        return RecordingTextResult{QUuid::createUuid(), text, nullptr, row, false, uncertain};
    }

    // A take queued and held by the processing, so the queue is busy.
    void holdATake()
    {
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
        m_capture.capture(1.0, 0.2f);
        QCoreApplication::processEvents();
        m_dictation->controller().stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
    }

    testing::ManualClock m_dictationClock;
    testing::FakeCaptureSource m_capture;
    testing::FakeCapturePreparation m_preparation;
    testing::ScriptedInserter m_inserter{m_dictationClock};
    testing::FakeRecoveryPreview m_preview;
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    FakeResultPanel m_panel;
    std::unique_ptr<Dictation> m_dictation;
    DictationPresenter *m_presenter = nullptr;
    QStringList m_shown;
};

TEST_F(TextResultPresentationTest, ResultsOpenOneAfterAnotherOldestFirstAndNoneIsLost)
{
    const RecordingTextResult first = result(QStringLiteral("first take"));
    const RecordingTextResult second = result(QStringLiteral("second take"));
    m_presenter->appendTextResult(first);
    m_presenter->appendTextResult(second);
    m_presenter->appendTextResult(first); // once per id
    m_presenter->presentNextTextResult();

    EXPECT_EQ(m_shown, QStringList{"first take"});
    EXPECT_EQ(m_panel.text, QStringLiteral("first take"));
    EXPECT_EQ(m_panel.calls, QStringList{"show(activating)"});
    EXPECT_EQ(m_panel.message, QStringLiteral("insertion.unavailable"));
    EXPECT_EQ(m_panel.action, TextResultAction::copyOnly) << "no target to write back into";
    EXPECT_FALSE(m_panel.targetAppName);
    EXPECT_EQ(m_capsule.hides, 1);
    m_presenter->presentNextTextResult();
    EXPECT_EQ(m_shown, (QStringList{"first take", "first take"})) << "the shown result stays until it is closed";

    const TextResultPanelActions firstActions = m_panel.actions;
    m_panel.actions.close();
    EXPECT_EQ(m_shown.last(), QStringLiteral("second take")) << "closing opens the next at once";
    firstActions.close(); // a late close of the first result changes nothing
    EXPECT_EQ(m_presenter->textResults().active->text, QStringLiteral("second take"));
    m_panel.actions.close();
    EXPECT_FALSE(m_presenter->textResults().active);
    EXPECT_EQ(m_shown.size(), 3);
}

TEST_F(TextResultPresentationTest, NothingIsShownWhileATakeIsBusyOrTheUserIsToOpenThem)
{
    m_presenter->appendTextResult(result(QStringLiteral("waiting")));
    ASSERT_NO_FATAL_FAILURE(holdATake());
    m_presenter->presentNextTextResult();
    EXPECT_TRUE(m_shown.isEmpty());
    EXPECT_TRUE(m_capsule.pendingResults.empty()) << "not even the count";
}

TEST_F(TextResultPresentationTest, AResultTheUserIsToOpenIsCountedUntilTheCapsuleIsTapped)
{
    m_presenter->appendTextResult(result(QStringLiteral("one")));
    m_presenter->presentNextTextResult();
    ASSERT_EQ(m_shown.size(), 1);
    // The panel gave way (as to a new recording): the shown result waits with the next one.
    auto &state = const_cast<TextResultState &>(m_presenter->textResults());
    state.requiresUserOpen = true;
    m_presenter->appendTextResult(result(QStringLiteral("two")));
    m_presenter->presentNextTextResult();
    ASSERT_EQ(m_capsule.pendingResults.size(), 1u);
    EXPECT_EQ(m_capsule.pendingResults[0].count, 2);
    EXPECT_EQ(m_shown.size(), 1);

    m_capsule.pendingResults[0].open();
    EXPECT_EQ(m_shown, (QStringList{"one", "one"})) << "the active result opens again first";
    EXPECT_FALSE(m_presenter->textResults().requiresUserOpen);
}

TEST_F(TextResultPresentationTest, CopyKeepsAnEditedTextInHistoryOnlyWhenItChangedSomething)
{
    struct Case {
        const char *name;
        QString copied;
        std::optional<QString> stored;
    };
    for (const Case &c : {Case{"edited", QStringLiteral("dictated, then edited"), QStringLiteral("dictated, then edited")},
                          Case{"unchanged", QStringLiteral("dictated"), std::nullopt},
                          Case{"emptied", QString(), std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const std::optional<QUuid> row = save(draft(QStringLiteral("dictated")));
        ASSERT_TRUE(row);
        const RecordingTextResult shown = result(QStringLiteral("dictated"), row);
        m_presenter->appendTextResult(shown);
        m_presenter->appendTextResult(result(QStringLiteral("next")));
        m_presenter->presentNextTextResult();
        m_panel.actions.copy(c.copied);
        EXPECT_EQ(this->row(*row)->userEditedText, c.stored);
        EXPECT_EQ(m_panel.text, QStringLiteral("next")) << "copying closes and opens the next";
        m_panel.actions.close();
        EXPECT_EQ(m_presenter->lastSavedRecordingID(), std::nullopt);
    }
}

TEST_F(TextResultPresentationTest, AnUncertainResultSaysSo)
{
    m_presenter->appendTextResult(result(QStringLiteral("maybe written"), std::nullopt, true));
    m_presenter->presentNextTextResult();
    EXPECT_EQ(m_panel.message, QStringLiteral("insertion.uncertain"));
}

} // namespace
} // namespace talvenor
