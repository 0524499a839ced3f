/*
 * Runs a take's live recognition against a scripted session, without a microphone or a network.
 * Samples go in through the audio bridge, while sentences and the final outcome are played through
 * the session pointer. What comes out is read from the two callback lists, the awaited result and
 * the log that fixture and session share. Audio counts only between start and the end of the
 * recognition, which comes with a transcript, a failure or stop.
 */
#include "onboarding/practice/OnboardingPracticeRecognition.h"
#include "ScriptedRealtimeSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::ScriptedRealtimeSession;

namespace {

// The recognition takes ownership of the session, so the raw pointer is only for scripting and
// must not be deleted here. The lists are declared before the recognition because its callbacks
// append to them, which also means they outlive it.
class PracticeRecognition : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedRealtimeSession::Log> log = std::make_shared<ScriptedRealtimeSession::Log>();
    ScriptedRealtimeSession *session = new ScriptedRealtimeSession(log);
    QStringList transcripts;
    QStringList failures;
    OnboardingPracticeRecognition recognition{std::unique_ptr<RealtimeRecognitionSession>(session),
                                              [this](const QString &text) { transcripts.append(text); },
                                              [this](const CloudRequestError &error) {
                                                  failures.append(cloudRequestError::description(error));
                                              }};
};

// Runs the event loop until the condition holds or two seconds have passed. It does not tell which
// of the two happened, so the caller has to check the condition again.
template<typename Condition>
void spinUntil(Condition condition)
{
    QDeadlineTimer deadline(2000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// Key 2 arrives first and gives "world"; key 1 then sorts before it and gives "hello world". The
// second text for key 1 changes nothing and is not reported either, hence two entries and not
// three.
TEST_F(PracticeRecognition, SentencesJoinInKeyOrderAndTheFirstTextOfAKeyStands)
{
    recognition.start();
    EXPECT_TRUE(log->opened);
    session->sentence(2, QStringLiteral("world"));
    session->sentence(1, QStringLiteral("hello"));
    session->sentence(1, QStringLiteral("HELLO"));
    EXPECT_EQ(transcripts, QStringList({"world", "hello world"}));
}

TEST_F(PracticeRecognition, TheFinalTextFollowsTheLastQueuedAudio)
{
    recognition.start();
    recognition.audioBridge()->append(std::vector<float>(1600, 0.1f));
    recognition.audioBridge()->append(std::vector<float>(800, 0.1f));
    // The log is checked before any event loop runs, so the flush (1600 + 800 = 2400 samples) and
    // the end of capture must happen within this call itself.
    auto waiting = recognition.awaitTranscript();
    // The flush delivered the queued blocks before capture was finished.
    EXPECT_EQ(log->samples, 2400u);
    EXPECT_EQ(log->captureFinishes, 1);
    session->complete(QStringLiteral("hello world"));
    const TextResult result = QCoro::waitFor(std::move(waiting));
    EXPECT_EQ(std::get<QString>(result), QStringLiteral("hello world"));
    EXPECT_EQ(transcripts.last(), QStringLiteral("hello world"));
    EXPECT_FALSE(recognition.isActive());

    // Over: no more audio, no second transcript.
    recognition.audioBridge()->append(std::vector<float>(160, 0.1f));
    // Gives a wrongly queued block the chance to arrive; without this the unchanged count would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(log->samples, 2400u);
    EXPECT_TRUE(std::holds_alternative<CloudRequestError>(QCoro::waitFor(recognition.awaitTranscript())));
}

TEST_F(PracticeRecognition, ASessionFailureWhileActiveIsReportedOnce)
{
    recognition.start();
    session->complete(CloudRequestError{NetworkRequestError{}});
    // The failure is reported through the event loop and not from within complete, so the test has
    // to wait for it.
    spinUntil([&] { return !failures.isEmpty(); });
    EXPECT_EQ(failures.size(), 1);
}

// Covers both ends: before start, audio is dropped and awaiting gives an error at once; after
// stop, late sentences and audio are ignored. The late sentence is played through the raw pointer,
// so the recognition must still hold its session after stop.
TEST_F(PracticeRecognition, AfterStopNothingIsReported)
{
    recognition.audioBridge()->append(std::vector<float>(160, 0.1f));
    EXPECT_TRUE(std::holds_alternative<CloudRequestError>(QCoro::waitFor(recognition.awaitTranscript())));
    recognition.start();
    recognition.stop();
    EXPECT_TRUE(log->finishedWithError);
    session->sentence(1, QStringLiteral("late"));
    recognition.audioBridge()->append(std::vector<float>(160, 0.1f));
    QCoreApplication::processEvents();
    EXPECT_TRUE(transcripts.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(log->samples, 0u);
}
