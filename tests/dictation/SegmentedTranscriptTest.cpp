/*
 * Feeds one recording through an AccelerationSession and checks the SpeechRequestOutcome that
 * collectSegmentedTranscript makes of it, together with the log line written on the way.
 * transcribeAnswering drives each case: it starts a session whose speech operation returns a
 * scripted TextResult, appends the samples, releases the session and waits for the outcome. Sample
 * counts and log lines gather in fixture members, which the tests read afterwards. The session
 * stays in the fixture until TearDown closes it.
 */
#include "DictationConfigs.h"

#include "core/DebugLogger.h"
#include "dictation/processing/QueuedSpeechRequest.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "session/SessionFakes.h"
#include "transports/CloudClientFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using namespace std::chrono_literals;

// A segmented session whose detector cannot start keeps the whole recording for one tail
// request: the speech operation below answers it.
class SegmentedTranscriptTest : public CloudClientFixture {
protected:
    void TearDown() override
    {
        if (m_session)
            m_session->close();
        m_session.reset();
        // Turns the event loop for the full 100 ms, so that work still queued by the closed
        // session runs while the scheduler, the logger and the base fixture exist.
        const QDeadlineTimer settle(100ms);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        CloudClientFixture::TearDown();
    }

    SpeechRequestOutcome transcribeAnswering(TextResult answer, QString recognizedText = {},
                                             std::int64_t recognizedSamples = 0)
    {
        AccelerationSession::Settings settings;
        settings.speechConfiguration = dictationConfigs::gemini();
        settings.supportsLiveSegmentation = true;
        settings.transcribe = [this, answer](std::vector<float> samples, QStringList, MultimodalConfig,
                                             RequestContext) -> QCoro::Task<TextResult> {
            // Noted before answering, so a test can tell one request for the whole recording from
            // several partial ones.
            m_requestedSamples.push_back(samples.size());
            co_return answer;
        };
        m_session = AccelerationSession::start(
            {m_scheduler, m_clock, m_logger,
             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
             QStringLiteral("test.segmentation"), {}},
            std::move(settings));
        const std::vector<float> recording(16000, 0.2f);
        m_session->append(recording);
        m_session->release();
        // The temporary request lives until this full expression ends, and waitFor runs an event
        // loop inside it until the task is done, so the coroutine does not outlive its object.
        return QCoro::waitFor(request().collectSegmentedTranscript(*m_session, recording, std::move(recognizedText),
                                                                   recognizedSamples, {}));
    }

    QueuedSpeechRequest request()
    {
        return QueuedSpeechRequest({.service = service(),
                                    .scheduler = m_scheduler,
                                    .log = [this](const QString &line) { m_lines.append(line); }});
    }

    // Declared before m_session, as the logger is, so both are destroyed after the session that
    // was given them.
    AccelerationScheduler m_scheduler{m_clock};
    DebugLogger m_logger;
    std::unique_ptr<AccelerationSession> m_session;
    std::vector<std::size_t> m_requestedSamples;
    QStringList m_lines;
};

TEST_F(SegmentedTranscriptTest, TranscriptOfTheSessionIsTheText)
{
    const SpeechRequestOutcome outcome = transcribeAnswering(QStringLiteral("hello there"));
    EXPECT_EQ(outcome.text, QStringLiteral("hello there"));
    EXPECT_FALSE(outcome.failed);
    EXPECT_FALSE(outcome.transcriptMissing);
    EXPECT_FALSE(outcome.error.has_value());
    // The braces make a list of one element, 16000: a single request that carried every sample.
    EXPECT_EQ(m_requestedSamples, std::vector<std::size_t>{16000});
    EXPECT_EQ(m_lines, QStringList{QStringLiteral("[App] speech_request=completed chars=11")});
    EXPECT_TRUE(m_openAI.requests().isEmpty()); // the session's own request, not one of ours
}

TEST_F(SegmentedTranscriptTest, NoTranscriptAtAllIsMissingNotFailed)
{
    // A successful answer of two spaces: blank text counts as no transcript, and the line reports
    // 0 characters rather than 2.
    const SpeechRequestOutcome outcome = transcribeAnswering(QStringLiteral("  "));
    EXPECT_TRUE(outcome.text.isEmpty());
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.transcriptMissing);
    EXPECT_EQ(m_lines, QStringList{QStringLiteral("[App] speech_request=completed chars=0")});
}

TEST_F(SegmentedTranscriptTest, FailureComesBackWithoutText)
{
    MultimodalServiceError refused;
    refused.kind = MultimodalServiceError::Kind::serviceDisabled;
    const SpeechRequestOutcome outcome = transcribeAnswering(CloudRequestError(refused));
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.text.isEmpty());
    EXPECT_FALSE(outcome.transcriptMissing);
    ASSERT_TRUE(outcome.error.has_value());
    // Built from the outcome's own error, so the line and the outcome must describe the same
    // failure.
    EXPECT_EQ(m_lines, QStringList{QStringLiteral("[App] Multimodal API error: ") +
                                   cloudRequestError::description(*outcome.error)});
}

} // namespace
