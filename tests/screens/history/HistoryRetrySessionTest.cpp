/*
 * Drives one retry session through its states with a recognition whose answers each test hands
 * over itself: running, then a waiting candidate, a failure message, or nothing after a cancel.
 * The session tests without a fixture need no store; the last test saves a row, makes the store
 * read-only so that an adoption fails, then reopens it and lets the same candidate through. A run
 * resumes from the event loop, which answerWith turns before it returns, so checks can follow an
 * answer directly.
 */
#include "screens/history/HistoryRetrySession.h"

#include "screens/history/ScriptedRecognition.h"

#include "history/support/HistoryStoreFixture.h"
#include "transports/RequestContext.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvenor {
namespace {

using testing::candidateWith;
using testing::ScriptedRecognition;

TEST(HistoryRetrySession, ACancelledRunThatAnswersLateChangesNothingAndTheNextRunIsShown)
{
    HistoryRetrySession session;
    ScriptedRecognition first;
    // Each run needs its own script: a cancelled run stays suspended, and one shared answered
    // signal would resume both runs at once.
    ScriptedRecognition second;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    session.start(a, first.operation());
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.recordingID(), a);
    session.cancel();
    // The flag is shared with the suspended run, so the cancel shows here although that run has
    // not ended.
    EXPECT_TRUE(first.lastCancellation->isCancelled());
    EXPECT_FALSE(session.recordingID());
    session.start(b, second.operation());
    // The first run resumes only now, with the second already under way; its text must neither
    // become the candidate nor end the second run.
    first.answerWith(candidateWith(QStringLiteral("stale")));
    EXPECT_TRUE(session.isRunning());
    EXPECT_FALSE(session.candidate());
    second.answerWith(candidateWith(QStringLiteral("fresh")));
    EXPECT_FALSE(session.isRunning());
    ASSERT_TRUE(session.candidate());
    EXPECT_EQ(session.candidate()->text, QStringLiteral("fresh"));
    EXPECT_EQ(session.recordingID(), b);

    // While a candidate waits, another start does nothing.
    ScriptedRecognition third;
    session.start(a, third.operation());
    EXPECT_EQ(third.started, 0);
    EXPECT_EQ(session.recordingID(), b);
    EXPECT_EQ(session.candidate()->text, QStringLiteral("fresh"));
}

TEST(HistoryRetrySession, NoTextOrABlankTextIsTheRetryFailedMessageAndANewStartClearsIt)
{
    for (const std::optional<HistoryRetryCandidate> &answer :
         {std::optional<HistoryRetryCandidate>(), std::optional(candidateWith(QStringLiteral(" \n\t ")))}) {
        HistoryRetrySession session;
        // Declared after the session and so destroyed before it: the run cancelled at the end of
        // the pass still waits, and the script's destructor answers it while the session is alive.
        ScriptedRecognition recognition;
        const QUuid id = QUuid::createUuid();
        session.start(id, recognition.operation());
        // A second start while running does nothing.
        session.start(QUuid::createUuid(), recognition.operation());
        // The refused start never calls the operation, which is where the script counts.
        EXPECT_EQ(recognition.started, 1);
        recognition.answerWith(answer);
        EXPECT_FALSE(session.isRunning());
        EXPECT_FALSE(session.candidate());
        EXPECT_EQ(session.errorKey(), QStringLiteral("history.retry_failed"));
        // The id outlives the failed run, so the message still belongs to a known recording.
        EXPECT_EQ(session.recordingID(), id);

        // The failed state lets another recording be retried.
        session.start(QUuid::createUuid(), recognition.operation());
        EXPECT_EQ(recognition.started, 2);
        EXPECT_FALSE(session.errorKey());
        session.cancel();
    }
}

TEST(HistoryRetrySession, TheContextLevelFollowsTheRecordingsLength)
{
    struct LengthCase {
        double seconds;
        ContextLevel level;
    };
    // Each limit belongs to the longer level: 14.99 stays realtime and 15.0 is shortTerm, 44.99
    // stays shortTerm and 45.0 is longTerm. NaN compares false with every number and must still
    // end up at realtime.
    for (const LengthCase &c : {LengthCase{0, ContextLevel::realtime}, LengthCase{14.99, ContextLevel::realtime},
                                LengthCase{15.0, ContextLevel::shortTerm}, LengthCase{44.99, ContextLevel::shortTerm},
                                LengthCase{45.0, ContextLevel::longTerm},
                                LengthCase{std::numeric_limits<double>::quiet_NaN(), ContextLevel::realtime},
                                LengthCase{std::numeric_limits<double>::infinity(), ContextLevel::longTerm}})
        EXPECT_EQ(HistoryRetrySession::contextLevelFor(c.seconds), c.level) << c.seconds;
}

class HistoryRetryAdoptTest : public testing::HistoryStoreFixture {
protected:
    void SetUp() override { open(); }
};

TEST_F(HistoryRetryAdoptTest, AFailedSaveKeepsTheRowAndTheCandidateAndASuccessfulOneRewritesTheRow)
{
    RecordingDraft draft = HistoryStoreFixture::draft(QStringLiteral("old words"));
    // These values, and the user's edit below, give the adoption something to clear; otherwise the
    // empty fields checked at the end would prove nothing.
    draft.enhancedText = QStringLiteral("Old words.");
    draft.llmModelName = QStringLiteral("llm-1");
    draft.contextLevel = 2;
    const auto id = save(draft);
    ASSERT_TRUE(id);
    m_history->updateUserEditedText(*id, QStringLiteral("my words"));
    const Recording before = *row(*id);

    HistoryRetrySession session;
    ScriptedRecognition recognition;
    session.start(*id, recognition.operation());
    // The e and its combining accent are two QChars but one visible character, so the text has 121
    // QChars and 120 visible characters. A title of 50 visible characters takes 51 QChars: the
    // pair and 49 x. Cutting at 50 QChars would lose one x.
    const QString text = QString::fromUtf8("e\xcc\x81") + QString(119, QLatin1Char('x'));
    recognition.answerWith(candidateWith(text));
    ASSERT_TRUE(session.candidate());

    // Read-only access makes the write fail while the row can still be read for the comparison
    // below.
    open(PersistenceContainer::Access::readOnly);
    session.adopt(*m_history);
    EXPECT_EQ(session.errorKey(), QStringLiteral("history.save_failed"));
    ASSERT_TRUE(session.candidate());
    EXPECT_EQ(*row(*id), before);

    open();
    // The candidate kept after the failure is adopted as it is, without another recognition.
    session.adopt(*m_history);
    EXPECT_FALSE(session.candidate());
    EXPECT_FALSE(session.recordingID());
    EXPECT_FALSE(session.errorKey());
    const Recording &adopted = *row(*id);
    EXPECT_EQ(adopted.originalText, text);
    // 50 characters as a reader counts them: the accented letter is one.
    EXPECT_EQ(adopted.title, text.left(51));
    EXPECT_FALSE(adopted.enhancedText);
    EXPECT_FALSE(adopted.userEditedText);
    EXPECT_FALSE(adopted.llmModelName);
    EXPECT_EQ(adopted.contextLevelUsed, 0);
    // The name that candidateWith gives its candidates: the row now names the model behind the new
    // text.
    EXPECT_EQ(adopted.sttModelName, QStringLiteral("model-x"));
    EXPECT_TRUE(adopted.isRecoveredByRerecognition);
}

} // namespace
} // namespace talvenor
