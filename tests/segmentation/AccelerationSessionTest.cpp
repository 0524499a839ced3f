/*
 * Runs whole acceleration sessions against a scripted transcriber, a clock moved by hand and a
 * detector that reads loudness, and checks the live events, the final transcript, the requests
 * made and the log. The fixture starts a session, feeds it audio while keeping a copy in
 * recording, and collects results through coroutines driven by the Qt event loop. Request timeouts
 * and back-offs follow the manual clock, whereas runUntil and runFor spend real time to let queued
 * work happen. Later fixtures bring in a slow detector for shutdown and a fake realtime
 * recognition that takes the place of segment requests.
 */
#include "core/DebugLogger.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "segmentation/JournalledTake.h"
#include "support/ManualClock.h"
#include "support/ProcessThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = AccelerationConfiguration::kSampleRate;
constexpr float kSilence = 0.0f;

// Speech of segment k is written at level 0.6 + 0.1 k, so a clip tells which segments it holds.
float speechLevel(int k)
{
    // With LevelDetector the level is also the speech probability, so 0.6 for segment 0 already
    // lies above the 0.5 that the segmenter counts as speech.
    return 0.6f + 0.1f * float(k);
}

// Inverts speechLevel for the loudest sample: 0.8 gives (0.8 - 0.6) / 0.1 = 2, rounded because the
// float result may land just beside the integer. A clip with several segments reports the highest
// k; an empty or silent one gives -6, which matches no segment.
int loudestSegment(const std::vector<float> &clip)
{
    const float loudest = clip.empty() ? 0.0f : *std::max_element(clip.begin(), clip.end());
    return int(std::lround((loudest - 0.6f) / 0.1f));
}

// Rates a window by its loudest sample: the test's speech is "certain", its silence is not speech.
class LevelDetector final : public VoiceDetector {
public:
    std::variant<float, VoiceDetectorError> speechProbability(std::span<const float> window) override
    {
        // Dereferencing the maximum needs at least one sample, so a window must not be empty.
        return *std::max_element(window.begin(), window.end());
    }
};

// One call of the transcription operation, answered by the test.
struct Call {
    std::vector<float> samples;
    QStringList hotwords;
    MultimodalConfig configuration;
    RequestContext context;
    // Empty while the request is pending; the test fills it in.
    std::optional<TextResult> answer;
    AsyncWakeup wakeup;

    int segment() const { return loudestSegment(samples); }
};

// Stays suspended until the test stores an answer or the context is cancelled, and rechecks both
// after each wake-up. The shared pointer keeps the call alive in the coroutine frame. Cancellation
// is tested again after the loop, so it wins when both have happened.
QCoro::Task<TextResult> answered(std::shared_ptr<Call> call)
{
    // The call's own wakeup is the context object, so the connection goes when the call does. The
    // lambda takes a raw pointer, since a shared one would let the flag's connection own the very
    // call that holds the flag.
    QObject::connect(call->context.cancellation.get(), &CancellationFlag::cancelled, &call->wakeup,
                     [call = call.get()] { call->wakeup.wake(); });
    while (!call->answer && !call->context.isCancelled())
        co_await call->wakeup.wait();
    if (call->context.isCancelled())
        co_return RequestCancelled{};
    co_return *call->answer;
}

class ScriptedTranscriber {
public:
    // The operation captures this, so the transcriber must outlive a session that can still make
    // requests. A request is put into calls before its coroutine starts, so positions there give
    // the order in which requests were made.
    AccelerationTranscribeOperation operation()
    {
        return [this](std::vector<float> samples, QStringList hotwords, MultimodalConfig configuration,
                      RequestContext context) {
            auto call = std::make_shared<Call>();
            call->samples = std::move(samples);
            call->hotwords = std::move(hotwords);
            call->configuration = std::move(configuration);
            call->context = std::move(context);
            calls.push_back(call);
            return answered(call);
        };
    }

    // The first call whose loudest speech is segment `k`.
    std::shared_ptr<Call> callFor(int k) const
    {
        // Searching from the front matters once a fallback was made: a whole recording of segments
        // 0 and 1 also has 1 as its loudest, and the earlier request for the segment itself is the
        // one to find.
        for (auto call = calls.begin(); call != calls.end(); ++call) {
            if ((*call)->segment() == k)
                return *call;
        }
        return nullptr;
    }
    void answer(const std::shared_ptr<Call> &call, TextResult result)
    {
        // Stored before the wake-up, because the coroutine looks for the answer when it resumes.
        call->answer = std::move(result);
        call->wakeup.wake();
    }

    std::vector<std::shared_ptr<Call>> calls;
};

// Alternates between checking the condition and processing events, for real time up to the limit;
// the manual clock does not move. The check after the loop still counts a condition that became
// true in the last round.
bool runUntil(const std::function<bool()> &isDone, std::chrono::milliseconds limit = 10s)
{
    QDeadlineTimer deadline(limit);
    while (!isDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return isDone();
}

// The condition is never met, so the full duration passes. This gives unwanted events the chance
// to arrive before a test checks that none did.
void runFor(std::chrono::milliseconds duration)
{
    runUntil([] { return false; }, duration);
}

// Puts the result where a test can poll for it. The coroutine holds the shared pointer itself, so
// the result has a place to go even after the test body has returned.
QCoro::Task<> track(QCoro::Task<AccelerationTranscriptResult> transcript,
                    std::shared_ptr<std::optional<AccelerationTranscriptResult>> outcome)
{
    *outcome = co_await std::move(transcript);
}

// An empty event is the end of the stream. ended is set only after that, so once it is true,
// events holds everything this reader was given.
QCoro::Task<> readLive(AccelerationLiveSegmentStream &stream, std::shared_ptr<std::vector<AccelerationLiveSegmentEvent>> events,
                       std::shared_ptr<bool> ended)
{
    while (auto event = co_await stream.next())
        events->push_back(std::move(*event));
    *ended = true;
}

std::vector<float> level(double seconds, float value)
{
    // Rounded rather than truncated, so that a product just under an integer does not lose a
    // sample; 0.1 s gives 1600.
    return std::vector<float>(std::size_t(std::lround(seconds * kRate)), value);
}

AccelerationTranscriptOutcome textOutcome(const QString &text)
{
    return {AccelerationTranscriptOutcome::Kind::text, text};
}

// Members are destroyed in reverse order, so session, declared after the clock, scheduler, logger
// and transcriber, goes before what it was lent. Tests change configuration and
// speechConfiguration before starting a session, because the settings are filled from them at that
// moment.
class AccelerationSessionTest : public ::testing::Test {
protected:
    AccelerationSessionTest()
    {
        // Short pauses cut short segments; four requests may run at once.
        configuration.values[AccelerationTunable::minimumSegment] = 0.5;
        // With the 0.5 s minimum, a segment of 8000 samples may be cut once a pause has lasted
        // 4800. The usual feed of 1 s of speech and 0.5 s of silence, 16000 and 8000 samples,
        // meets both.
        configuration.values[AccelerationTunable::silence] = 0.3;
        configuration.values[AccelerationTunable::concurrency] = 4;
        configuration.values[AccelerationTunable::asrConcurrency] = 4;
    }

    // The dropped session's reader and collector wind down in the event loop.
    void TearDown() override
    {
        // The session goes first, since its destruction ends the live stream that liveEnded
        // reports. The event loop then turns while the fixture's other members still exist for
        // whatever the coroutines touch.
        session.reset();
        runUntil([&] { return *liveEnded; }, 2s);
        runFor(50ms);
    }

    AccelerationSession &startSession(std::optional<bool> supportsLiveSegmentation = true)
    {
        return startSession(environment(), supportsLiveSegmentation);
    }

    // Attaches the reader right after the start, so that events are collected from the first
    // segment on. On a second call the new session is started before the old one is destroyed, and
    // both share live and liveEnded.
    AccelerationSession &startSession(AccelerationSession::Environment lent, std::optional<bool> supportsLiveSegmentation)
    {
        AccelerationSession::Settings settings;
        settings.configuration = configuration;
        settings.speechConfiguration = speechConfiguration;
        settings.hotwords = {QStringLiteral("Talvenor")};
        settings.supportsLiveSegmentation = supportsLiveSegmentation;
        settings.transcribe = transcriber.operation();
        session = AccelerationSession::start(std::move(lent), std::move(settings));
        readLive(session->liveSegments(), live, liveEnded);
        return *session;
    }

    // The detector is passed as a factory, so each call makes a fresh one. Tests may replace
    // single fields of the returned value before starting a session with it.
    AccelerationSession::Environment environment()
    {
        return {scheduler, clock, logger, [] { return VoiceDetectorCreation(std::make_unique<LevelDetector>()); },
                QStringLiteral("test.segmentation"), {}};
    }

    // Speech for each of `segments`, a pause between them, then the release.
    void speak(int segments, double trailingSilence = 0)
    {
        // For three segments the two pauses give two cuts, and the release closes the third as the
        // tail. Trailing silence long enough for one more cut leaves a silent tail, so speak(1,
        // 2.0) gives two segments.
        for (int k = 0; k < segments; ++k) {
            if (k > 0)
                feed(level(0.5, kSilence));
            feed(level(1.0, speechLevel(k)));
        }
        if (trailingSilence > 0)
            feed(level(trailingSilence, kSilence));
        session->release();
    }

    void feed(std::vector<float> block)
    {
        // Copied before the block is moved into the session, as there would be nothing dependable
        // left to copy afterwards.
        recording.insert(recording.end(), block.begin(), block.end());
        session->append(std::move(block));
    }

    // Starts the transcript and returns at once; the outcome stays empty until the transcript has
    // finished. The two recognized values tell how much the live text already covers. By default
    // that is nothing, so a fallback asks for the whole recording.
    std::shared_ptr<std::optional<AccelerationTranscriptResult>> transcript(QString recognizedText = {},
                                                                            std::int64_t recognizedSamples = 0,
                                                                            std::shared_ptr<CancellationFlag> cancel = {})
    {
        auto outcome = std::make_shared<std::optional<AccelerationTranscriptResult>>();
        track(session->transcript(recording, std::move(recognizedText), recognizedSamples, std::move(cancel)), outcome);
        return outcome;
    }

    // True once there are at least count requests, so a test that allows no more of them has to
    // compare the exact size itself.
    bool waitForCalls(std::size_t count) { return runUntil([&] { return transcriber.calls.size() >= count; }); }

    // The log lines, with the session id written as SESSION.
    QStringList lines() const
    {
        // The id differs from session to session. The log writes it in upper case without braces,
        // so it takes that form here before it is replaced.
        const QString id = session->id().toString(QUuid::WithoutBraces).toUpper();
        QStringList result;
        for (const DebugLogger::Entry &entry : logger.entries())
            result.append(QString(entry.message).replace(id, QStringLiteral("SESSION")));
        return result;
    }

    std::vector<int> liveIndexes() const
    {
        std::vector<int> indexes;
        for (const auto &event : *live)
            indexes.push_back(event.segment.index);
        return indexes;
    }

    // Time stands still until a test advances it, which is why logged durations can be compared
    // exactly.
    talvenor::testing::ManualClock clock;
    AccelerationScheduler scheduler{clock};
    DebugLogger logger;
    ScriptedTranscriber transcriber;
    AccelerationConfiguration configuration;
    MultimodalConfig speechConfiguration;
    std::vector<float> recording;
    std::unique_ptr<AccelerationSession> session;
    std::shared_ptr<std::vector<AccelerationLiveSegmentEvent>> live = std::make_shared<std::vector<AccelerationLiveSegmentEvent>>();
    std::shared_ptr<bool> liveEnded = std::make_shared<bool>(false);
};

TEST_F(AccelerationSessionTest, SegmentsFinishingOutOfOrderLeaveLiveAndJoinInRecordingOrder)
{
    startSession();
    speak(3);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(transcriber.calls[0]->hotwords, QStringList{QStringLiteral("Talvenor")});
    EXPECT_EQ(transcriber.calls[0]->context.timeoutOverride, 60000ms) << "the request carries asrTimeout";

    // The three requests started at 0 and are answered at 250, hence duration_ms=250 in each
    // completed line, however much real time runFor spends.
    clock.advance(250ms);
    // The answers come in reverse order. Tags and outer whitespace are taken off before counting,
    // so the texts have 1, 7 and 5 characters, and the joined text has 13 because no separator is
    // added here.
    transcriber.answer(transcriber.callFor(2), QStringLiteral("<transcription>\n三\n</transcription>"));
    transcriber.answer(transcriber.callFor(1), QStringLiteral(" , world "));
    runFor(50ms);
    EXPECT_TRUE(live->empty()) << "later segments wait for segment 1";

    auto outcome = transcript();
    transcriber.answer(transcriber.callFor(0), QStringLiteral("Hello"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value() && *liveEnded; }));

    EXPECT_EQ(liveIndexes(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((*live)[1].text, QStringLiteral(", world"));
    EXPECT_EQ((*live)[2].text, QStringLiteral("三"));
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("Hello, world三")));

    // The log numbers segments from 1, whereas segment.index starts at 0, and completions appear
    // in the order of the answers rather than of the recording.
    EXPECT_EQ(lines(), (QStringList{
                           "[TranscriptionPipeline] stage=asr_segment event=started session=SESSION segment=1",
                           "[TranscriptionPipeline] stage=asr_segment event=started session=SESSION segment=2",
                           "[TranscriptionPipeline] stage=asr_segment event=started session=SESSION segment=3",
                           "[TranscriptionPipeline] stage=asr_segment event=completed session=SESSION segment=3 "
                           "duration_ms=250 chars=1",
                           "[TranscriptionPipeline] stage=asr_segment event=completed session=SESSION segment=2 "
                           "duration_ms=250 chars=7",
                           "[TranscriptionPipeline] stage=asr_segment event=completed session=SESSION segment=1 "
                           "duration_ms=250 chars=5",
                           "[TranscriptionPipeline] stage=asr_assembled session=SESSION segments=3 chars=13",
                       }));
}

TEST_F(AccelerationSessionTest, TheFirstFailureInOrderEndsTheLiveEventsAnd401IsNeitherRetriedNorFallenBackOn)
{
    startSession();
    speak(3);
    ASSERT_TRUE(waitForCalls(3));
    // Index 1 has its text but has to wait for index 0. When 0 fails, that text is not delivered
    // any more, so the failure is the only live event.
    transcriber.answer(transcriber.callFor(1), QStringLiteral("one"));
    runFor(20ms);
    transcriber.answer(transcriber.callFor(0), MultimodalServiceError::httpError(401, QStringLiteral("no key")));
    ASSERT_TRUE(runUntil([&] { return *liveEnded; }));
    // This answer comes after the stream has ended and must add nothing to it.
    transcriber.answer(transcriber.callFor(2), QStringLiteral("two"));
    runFor(20ms);

    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ((*live)[0].kind, AccelerationLiveSegmentEvent::Kind::failed);
    EXPECT_EQ((*live)[0].segment.index, 0);

    auto outcome = transcript();
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    const auto &error = std::get<CloudRequestError>(**outcome);
    EXPECT_EQ(std::get<MultimodalServiceError>(error).statusCode, 401);
    EXPECT_EQ(transcriber.calls.size(), 3u) << "no retry and no fallback";
    EXPECT_TRUE(lines().contains("[TranscriptionPipeline] stage=asr_segment event=failed session=SESSION segment=1 "
                                 "duration_ms=0 error=MultimodalServiceError"));
    EXPECT_EQ(lines().last(), "[Acceleration] session=SESSION event=fallback_skipped error=http_error http=401");
}

TEST_F(AccelerationSessionTest, ASegmentWithoutSpeechTakesTheEmptyTextWithoutARequest)
{
    startSession();
    speak(1, 2.0); // the silence after the last cut becomes a tail the detector heard nothing in
    auto outcome = transcript();
    ASSERT_TRUE(waitForCalls(1));
    transcriber.answer(transcriber.calls[0], QStringLiteral("only"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value() && *liveEnded; }));

    EXPECT_EQ(transcriber.calls.size(), 1u);
    ASSERT_EQ(live->size(), 2u);
    EXPECT_TRUE((*live)[1].segment.isTail);
    EXPECT_EQ((*live)[1].kind, AccelerationLiveSegmentEvent::Kind::completed);
    EXPECT_EQ((*live)[1].text, QString());
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("only")));
    // One request serves two segments. The silent tail still counts in segments=2 but adds nothing
    // to the 4 characters.
    EXPECT_EQ(lines().filter("event=started").size(), 1);
    EXPECT_EQ(lines().last(), "[TranscriptionPipeline] stage=asr_assembled session=SESSION segments=2 chars=4");
}

TEST_F(AccelerationSessionTest, WithoutLiveSegmentationOneRequestFollowsTheStopAndEverySilentSegmentGivesNoSpeech)
{
    startSession(false);
    feed(level(1.0, speechLevel(0)));
    // A pause of 16000 samples is well beyond the 4800 that cut a live recording, so it is the
    // switched-off live segmentation that keeps this one whole.
    feed(level(1.0, kSilence));
    feed(level(1.0, speechLevel(1)));
    runFor(50ms);
    EXPECT_TRUE(transcriber.calls.empty());
    session->release();
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(transcriber.calls[0]->samples.size(), recording.size()) << "the whole recording as the tail";
    // Whitespace is trimmed to nothing, and when no segment has text the outcome is noSpeech
    // rather than an empty text.
    transcriber.answer(transcriber.calls[0], QStringLiteral("  "));
    auto outcome = transcript();
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), AccelerationTranscriptOutcome::noSpeech());
}

TEST_F(AccelerationSessionTest, RateLimitingPausesEveryoneFiveThenTwoSecondsAndThenFails)
{
    startSession(false);
    feed(level(1.0, speechLevel(0)));
    session->release();
    ASSERT_TRUE(waitForCalls(1));

    transcriber.answer(transcriber.calls[0], AccelerationRateLimit{5.0});
    // The refusal has to be handled before the clock moves. The pause is counted from the clock's
    // time at that moment, so advancing first would shift its end.
    runFor(30ms);
    EXPECT_TRUE(scheduler.isPaused());
    // Stopping one millisecond short and then adding it shows that the wait is exactly 5000 ms.
    // The same pair of steps, 1999 and 1, checks the second wait.
    clock.advance(4999ms);
    runFor(30ms);
    EXPECT_EQ(transcriber.calls.size(), 1u) << "the retry waits out Retry-After";
    clock.advance(1ms);
    ASSERT_TRUE(waitForCalls(2));

    transcriber.answer(transcriber.calls[1], AccelerationRateLimit{std::nullopt});
    runFor(30ms);
    clock.advance(1999ms);
    runFor(30ms);
    EXPECT_EQ(transcriber.calls.size(), 2u) << "second back-off: 1 s x 2";
    clock.advance(1ms);
    ASSERT_TRUE(waitForCalls(3));

    transcriber.answer(transcriber.calls[2], AccelerationRateLimit{std::nullopt});
    ASSERT_TRUE(runUntil([&] { return *liveEnded; }));
    ASSERT_EQ(live->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AccelerationRateLimit>(*(*live)[0].error)) << "thrown after three attempts";
    EXPECT_EQ(lines().filter("event=started").size(), 1) << "a retry writes no new started line";
    EXPECT_EQ(lines().filter("event=failed").size(), 3);

    // Rate limiting is worth one request for the whole recording, once the pause is over.
    auto outcome = transcript();
    // The third refusal has paused the scheduler again, and the fallback waits its turn like other
    // requests. 4 s is enough to end that pause, which fits a back-off doubling from 1 s to 2 s to
    // 4 s.
    clock.advance(4s);
    ASSERT_TRUE(waitForCalls(4));
    transcriber.answer(transcriber.calls[3], QStringLiteral("whole"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("whole")));
    EXPECT_TRUE(lines().contains("[Acceleration] session=SESSION fallback=started error=rate_limited http=429"));
    EXPECT_EQ(scheduler.activeCount(), 0u) << "every slot was given back";
}

TEST_F(AccelerationSessionTest, ATimedOutSegmentFallsBackOnTheWholeRecording)
{
    configuration.values[AccelerationTunable::asrTimeout] = 5;
    startSession();
    speak(2);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(transcriber.calls[0]->context.timeoutOverride, 5000ms);
    transcriber.answer(transcriber.callFor(0), QStringLiteral("zero"));
    // Segment 0 has to be through before the clock moves, because both requests carry the same 5 s
    // limit and the advance would otherwise reach it for both.
    ASSERT_TRUE(runUntil([&] { return live->size() == 1u; }));
    auto outcome = transcript();
    clock.advance(5s);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_TRUE(transcriber.callFor(1)->context.isCancelled());
    // The transcript was asked for without recognized text, so the fallback starts at sample 0
    // even though segment 0 already has its text.
    EXPECT_EQ(transcriber.calls[2]->samples.size(), recording.size());
    transcriber.answer(transcriber.calls[2], QStringLiteral("zero one"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));

    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("zero one")));
    const QStringList tail = lines().mid(lines().size() - 4);
    EXPECT_EQ(tail, (QStringList{
                        "[TranscriptionPipeline] stage=asr_segment event=failed session=SESSION segment=2 "
                        "duration_ms=5000 error=RequestCancelled",
                        "[Acceleration] session=SESSION fallback=started error=url_-1001",
                        "[Acceleration] session=SESSION fallback=completed",
                        "[TranscriptionPipeline] stage=asr_assembled session=SESSION segments=2 chars=8",
                    }));
}

TEST_F(AccelerationSessionTest, TheFallbackCoversOnlyWhatTheLiveTextDoesNotAndJoinsOntoIt)
{
    startSession();
    speak(3);
    ASSERT_TRUE(waitForCalls(3));
    transcriber.answer(transcriber.callFor(0), QStringLiteral("Typed"));
    ASSERT_TRUE(runUntil([&] { return live->size() == 1u; }));
    // The end of the first live segment is the boundary: the typed text stands for the samples
    // before it, and the fallback for those from it on.
    const std::int64_t covered = (*live)[0].segment.end;
    transcriber.answer(transcriber.callFor(1), MultimodalServiceError::httpError(503, QStringLiteral("busy")));
    auto outcome = transcript(QStringLiteral("Typed"), covered);
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_TRUE(transcriber.callFor(2)->context.isCancelled()) << "the other requests stop at the first failure";
    // A 503 is not repeated for the segment, so the fourth request is already the fallback.
    const auto &fallback = transcriber.calls[3];
    EXPECT_EQ(std::int64_t(fallback->samples.size()), std::int64_t(recording.size()) - covered);
    transcriber.answer(fallback, QStringLiteral("rest of it"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));

    // A space goes between two Latin words here, whereas the joins before a comma and before a
    // Chinese character in the first test get none.
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("Typed rest of it")));
    EXPECT_TRUE(lines().contains("[Acceleration] session=SESSION fallback=started error=http_error http=503"));
    EXPECT_EQ(lines().last(), "[Acceleration] session=SESSION fallback=completed") << "no assembled line";
}

// One fallback that hears nothing, with what the live text covers beforehand. recognizedSamples
// may be larger than the recording.
struct FallbackNoSpeechCase {
    const char *name;
    QString recognizedText;
    std::int64_t recognizedSamples;
    AccelerationTranscriptOutcome expected;
};

class FallbackNoSpeechTest : public AccelerationSessionTest,
                             public ::testing::WithParamInterface<FallbackNoSpeechCase> {};

TEST_P(FallbackNoSpeechTest, AFallbackWithoutSpeechKeepsTheLiveText)
{
    startSession(false);
    feed(level(4.0, speechLevel(0)));
    session->release();
    ASSERT_TRUE(waitForCalls(1));
    transcriber.answer(transcriber.calls[0], MultimodalServiceError::of(MultimodalServiceError::Kind::invalidResponse));
    auto outcome = transcript(GetParam().recognizedText, GetParam().recognizedSamples);
    ASSERT_TRUE(waitForCalls(2));
    // The recording has 64000 samples. With 16000 covered the fallback sends 48000; with 10000000
    // the covered part is held to the recording's length, so the request is still made but with an
    // empty clip.
    EXPECT_EQ(std::int64_t(transcriber.calls[1]->samples.size()),
              std::int64_t(recording.size()) - std::min<std::int64_t>(GetParam().recognizedSamples, recording.size()));
    transcriber.answer(transcriber.calls[1], MultimodalServiceError::noSpeechRecognized(QStringLiteral("silence")));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), GetParam().expected);
    EXPECT_TRUE(lines().contains("[Acceleration] session=SESSION fallback=no_speech"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackNoSpeechTest,
    ::testing::Values(FallbackNoSpeechCase{"NothingTyped", {}, 0, AccelerationTranscriptOutcome::noSpeech()},
                      FallbackNoSpeechCase{"Typed", "Typed", 16000, {AccelerationTranscriptOutcome::Kind::text, "Typed"}},
                      FallbackNoSpeechCase{"CoveredBeyondTheEnd", "Typed", 10'000'000,
                                           {AccelerationTranscriptOutcome::Kind::text, "Typed"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AccelerationSessionTest, AFailedFallbackIsFinal)
{
    startSession(false);
    feed(level(1.0, speechLevel(0)));
    session->release();
    ASSERT_TRUE(waitForCalls(1));
    transcriber.answer(transcriber.calls[0], MultimodalServiceError::httpError(502, {}));
    auto outcome = transcript();
    ASSERT_TRUE(waitForCalls(2));
    // The two status codes differ so that the test can tell which error is reported: the
    // fallback's 500, not the 502 that led to it.
    transcriber.answer(transcriber.calls[1], MultimodalServiceError::httpError(500, {}));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<MultimodalServiceError>(std::get<CloudRequestError>(**outcome)).statusCode, 500);
    runFor(30ms);
    EXPECT_EQ(transcriber.calls.size(), 2u) << "no second fallback";
    EXPECT_EQ(lines().mid(lines().size() - 2),
              (QStringList{"[Acceleration] session=SESSION fallback=started error=http_error http=502",
                           "[Acceleration] session=SESSION event=fallback_failed error=http_error http=500"}));
}

TEST_F(AccelerationSessionTest, AShortTailWithoutConfirmedSpeechMayFindNoSpeech)
{
    startSession();
    feed(level(1.0, speechLevel(0)));
    feed(level(0.5, kSilence));
    // 1600 samples are far below the 5600 that confirm speech in the segmenter tests. The evidence
    // is enough for a request to be made, and because nothing was confirmed, its "no speech"
    // counts as an empty text instead of a failure.
    feed(level(0.1, speechLevel(1))); // too short to confirm speech, but evidence of it
    session->release();
    ASSERT_TRUE(waitForCalls(2));
    transcriber.answer(transcriber.callFor(0), QStringLiteral("zero"));
    transcriber.answer(transcriber.callFor(1), MultimodalServiceError::noSpeechRecognized({}));
    auto outcome = transcript();
    ASSERT_TRUE(runUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("zero")));
    EXPECT_EQ(transcriber.calls.size(), 2u) << "no fallback";
}

TEST_F(AccelerationSessionTest, CancelStopsEverythingOnceAndCloseAfterItChangesNothing)
{
    startSession();
    feed(level(1.0, speechLevel(0)));
    // This silence cuts the first segment, so a request is under way while the recording still
    // goes on.
    feed(level(0.5, kSilence));
    ASSERT_TRUE(waitForCalls(1));
    auto cancelTranscript = std::make_shared<CancellationFlag>();
    auto outcome = transcript({}, 0, cancelTranscript);
    cancelTranscript->cancel(); // the owner's cancellation cancels the session
    ASSERT_TRUE(runUntil([&] { return outcome->has_value() && *liveEnded; }));
    EXPECT_TRUE(std::holds_alternative<RequestCancelled>(std::get<CloudRequestError>(**outcome)));
    EXPECT_TRUE(transcriber.calls[0]->context.isCancelled());

    // The session has ended by now. These calls must neither add a live event nor leave anything
    // active or waiting in the scheduler.
    session->cancel();
    session->close();
    session->release();
    runFor(30ms);
    EXPECT_TRUE(live->empty());
    EXPECT_EQ(scheduler.activeCount(), 0u);
    EXPECT_EQ(scheduler.waitingCount(), 0u);

    // The scheduler forgot the session: a new one starts from a fresh batch.
    configuration.values[AccelerationTunable::concurrency] = 1;
    // The limit of 1 differs from the first session's 4, so a value left over from the earlier
    // batch would show.
    startSession();
    EXPECT_EQ(session->configuration().integerValue(AccelerationTunable::concurrency), 1);
}

TEST_F(AccelerationSessionTest, CloseLeavesTheSchedulerAndEndsTheLiveEventsOnce)
{
    startSession();
    feed(level(1.0, speechLevel(0)));
    feed(level(0.5, kSilence));
    ASSERT_TRUE(waitForCalls(1));
    // No transcript is awaited here, so close alone has to cancel the running request and end the
    // stream. The second call must do nothing.
    session->close();
    session->close();
    ASSERT_TRUE(runUntil([&] { return *liveEnded; }));
    EXPECT_TRUE(transcriber.calls[0]->context.isCancelled());
    runFor(30ms);
    EXPECT_EQ(scheduler.activeCount(), 0u);
    session->cancel(); // after close: nothing
    EXPECT_TRUE(live->empty());
}

TEST_F(AccelerationSessionTest, AReaderStillWaitingWhenTheSessionIsDroppedGetsTheEnd)
{
    startSession();
    // Speech without a pause gives no cut, so the reader is still suspended before its first event
    // when the session goes.
    feed(level(1.0, speechLevel(0)));
    session.reset();
    EXPECT_TRUE(runUntil([&] { return *liveEnded; }));
}

// Takes its time over every window, so that a session can end while its worker is busy.
class SlowDetector final : public VoiceDetector {
public:
    std::variant<float, VoiceDetectorError> speechProbability(std::span<const float>) override
    {
        // Real time, not the manual clock: the worker thread has to be occupied for as long as
        // there are windows left.
        std::this_thread::sleep_for(1ms);
        return 0.9f;
    }
};

struct EndingCase {
    const char *name;
    double secondsQueued; // audio still waiting for the detector when the session ends
    bool isReleased;
};

// GoogleTest finds this through the argument's namespace and uses it to show a parameter by name;
// otherwise it would fall back on printing the object's bytes.
void PrintTo(const EndingCase &ending, std::ostream *os)
{
    *os << ending.name;
}

class SessionEndingTest : public AccelerationSessionTest, public ::testing::WithParamInterface<EndingCase> {};

// The program's end: the session goes and the event loop never turns again, so nothing may wait
// for it to wind the worker down.
TEST_P(SessionEndingTest, TheWorkerThreadHasEndedWhenTheSessionIsGone)
{
    // A name of its own, so that the count by name cannot include the worker of a session started
    // under the fixture's usual name.
    const QString threadName = QStringLiteral("ending.segments");
    AccelerationSession::Environment ending = environment();
    ending.workerThreadName = threadName;
    ending.createDetector = [] { return VoiceDetectorCreation(std::make_unique<SlowDetector>()); };
    startSession(std::move(ending), true);
    // Without this wait, the final count of 0 could also be met by a worker that had not started
    // yet.
    ASSERT_TRUE(runUntil([&] { return talvenor::testing::threadsNamed(threadName) == 1; }));

    feed(level(GetParam().secondsQueued, speechLevel(0)));
    if (GetParam().isReleased)
        session->release();
    // No events are processed between this line and the count, so the destructor itself has to
    // wait until the thread has ended.
    session.reset();
    EXPECT_EQ(talvenor::testing::threadsNamed(threadName), 0);
}

// Idle queues only 0.1 s and is released. MidAnalysis queues 48000 samples; in windows of 512, as
// the segmenter tests use, that is 93 windows of at least 1 ms each, so the worker is still busy
// when the session is destroyed without a release.
INSTANTIATE_TEST_SUITE_P(AccelerationSession, SessionEndingTest,
                         ::testing::Values(EndingCase{"Idle", 0.1, true}, EndingCase{"MidAnalysis", 3.0, false}),
                         [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

// Inputs and result of one capping case. An empty callerCap or configured leaves that setting as
// it is by default; an empty entitlementCap means that there is no entitlement at all.
struct CapCase {
    const char *name;
    TranscriptionRoute route;
    std::optional<int> callerCap;
    std::optional<int> entitlementCap;
    std::optional<double> configured;
    double expected;
};

class RequestCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(RequestCapTest, TheManagedRouteCapsConcurrency)
{
    AccelerationSession::Settings settings;
    settings.speechConfiguration.transcriptionRoute = GetParam().route;
    settings.maximumConcurrentRequests = GetParam().callerCap;
    if (GetParam().entitlementCap) {
        settings.entitlement = ManagedEntitlement{};
        // 99 is this test's mark for an entitlement that states no maximum, which is not the same
        // as having no entitlement.
        settings.entitlement->maxConcurrentRequests = *GetParam().entitlementCap == 99 ? std::nullopt
                                                                                         : GetParam().entitlementCap;
    }
    if (GetParam().configured)
        settings.configuration.values[AccelerationTunable::concurrency] = *GetParam().configured;
    EXPECT_EQ(AccelerationSession::cappedConfiguration(settings).value(AccelerationTunable::concurrency),
              GetParam().expected);
}

// On the managed route the smaller of the configured value and the cap applies. The caller's cap
// goes before the entitlement's: with 5 and 1 given, a configured 3 stays 3. An entitlement of 0
// or -4 is raised to 1, and one without a maximum caps 5 at 2. A custom provider keeps its 6
// although both caps say 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestCapTest,
    ::testing::Values(CapCase{"EntitlementWithoutMaximum", TranscriptionRoute::defaultBFF, {}, 99, 5, 2},
                      CapCase{"NoEntitlement", TranscriptionRoute::defaultBFF, {}, {}, 1, 1},
                      CapCase{"EntitlementZero", TranscriptionRoute::defaultBFF, {}, 0, 3, 1},
                      CapCase{"EntitlementNegative", TranscriptionRoute::defaultBFF, {}, -4, 3, 1},
                      CapCase{"EntitlementFour", TranscriptionRoute::defaultBFF, {}, 4, 3, 3},
                      CapCase{"CallerBeforeEntitlement", TranscriptionRoute::defaultBFF, 5, 1, 3, 3},
                      CapCase{"UnconfiguredIsTwo", TranscriptionRoute::defaultBFF, 8, {}, {}, 2},
                      CapCase{"CustomProviderUntouched", TranscriptionRoute::customProvider, 1, 1, 6, 6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AccelerationSessionLiveSegmentation, FollowsTheRouteUnlessTheCallerDecides)
{
    AccelerationSession::Settings settings;
    // Default settings are on the custom provider route and leave the caller's choice open.
    EXPECT_FALSE(AccelerationSession::supportsLiveSegmentation(settings)) << "a custom provider";
    settings.supportsLiveSegmentation = true;
    EXPECT_TRUE(AccelerationSession::supportsLiveSegmentation(settings));
    // Emptying the caller's choice hands the decision back to the route and the entitlement; the
    // true set above would still win otherwise.
    settings.supportsLiveSegmentation.reset();
    settings.speechConfiguration.transcriptionRoute = TranscriptionRoute::defaultBFF;
    EXPECT_FALSE(AccelerationSession::supportsLiveSegmentation(settings)) << "no entitlement";
    settings.entitlement = ManagedEntitlement{};
    // On the managed route the entitlement has to grant segmented recognition; its mere presence
    // is not what decides.
    settings.entitlement->supportsSegmentedASR = true;
    EXPECT_TRUE(AccelerationSession::supportsLiveSegmentation(settings));
}

// A realtime recognition the test drives: it records what the session did to it and completes
// when the test (or a cancellation) says so.
class FakeRealtime final : public RealtimeRecognitionSession {
public:
    void openSocket() override { isOpen = true; }
    void appendSamples(std::span<const float> samples) override
    {
        // Added before the hook runs, so the hook sees a total that includes this block.
        appended += qsizetype(samples.size());
        if (onAppended)
            onAppended();
    }
    void finishCapture() override
    {
        // Only the first call records the sample count, so audio arriving after the input ended
        // shows as a difference from appended, and a repeated finish shows in the counter.
        if (++captureFinishes == 1)
            appendedAtFinish = appended;
    }
    QCoro::Task<TextResult> finalText() override
    {
        // If the recognition completed before anyone asked, result is already set and nothing is
        // awaited.
        while (!result)
            co_await m_wakeup.wait();
        co_return *result;
    }
    void finish(CloudRequestError error) override { complete(std::move(error)); }
    // The first ending wins; a later answer from the test or a finish from the session changes
    // nothing. result is set before the signal and the wake-up, so whoever reacts to either finds
    // it in place.
    void complete(TextResult ending)
    {
        if (result)
            return;
        result = std::move(ending);
        Q_EMIT completed();
        m_wakeup.wake();
    }

    bool isOpen = false;
    qsizetype appended = 0;
    std::function<void()> onAppended;
    int captureFinishes = 0;
    // -1 until the input ends, which keeps that state apart from an input that ended without audio
    // and gives 0.
    qsizetype appendedAtFinish = -1;
    std::optional<TextResult> result;

private:
    AsyncWakeup m_wakeup;
};

class RealtimeSessionTest : public AccelerationSessionTest {
protected:
    // Sets the provider, model and key that select the realtime route and lends a factory for the
    // fake recognition. The session owns the fake, while realtime is only a raw pointer to it, so
    // it must not be used once the session is gone.
    AccelerationSession &startRealtime(std::shared_ptr<TakeJournal> journal = {})
    {
        speechConfiguration.speechRecognition.provider = MultimodalProvider::dashscope;
        speechConfiguration.speechRecognition.selectedModelId = QStringLiteral("fun-asr-realtime-2026-02-28");
        speechConfiguration.apiKeys[MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition,
                                                                          MultimodalProvider::dashscope)] = "sk-test";
        // An ASSERT macro returns without a value and cannot stand in a method that returns a
        // reference, so this is an EXPECT.
        EXPECT_TRUE(speechConfiguration.usesFunASRRealtime());
        AccelerationSession::Environment env = environment();
        env.realtime.createSession = [this](const QString &apiKey, const std::optional<QString> &vocabularyId) {
            seenKey = apiKey;
            seenVocabulary = vocabularyId;
            auto created = std::make_unique<FakeRealtime>();
            realtime = created.get();
            return std::unique_ptr<RealtimeRecognitionSession>(std::move(created));
        };
        env.realtime.vocabularyId = [](const MultimodalConfig &) { return std::optional<QString>("vocab-1"); };
        AccelerationSession::Settings settings;
        settings.configuration = configuration;
        settings.speechConfiguration = speechConfiguration;
        settings.transcribe = transcriber.operation();
        settings.journal = std::move(journal);
        session = AccelerationSession::start(std::move(env), std::move(settings));
        readLive(session->liveSegments(), live, liveEnded);
        return *session;
    }

    FakeRealtime *realtime = nullptr;
    QString seenKey;
    std::optional<QString> seenVocabulary;
};

TEST_F(RealtimeSessionTest, SentencesAreTheLiveEventsAndTheFinalTextIsTheTranscript)
{
    startRealtime();
    // The event loop has not turned yet, so the recognition must have been created and opened
    // during the start itself.
    ASSERT_NE(realtime, nullptr);
    EXPECT_TRUE(realtime->isOpen);
    EXPECT_EQ(seenKey, "sk-test");
    EXPECT_EQ(seenVocabulary, "vocab-1");

    feed(level(0.5, speechLevel(0)));
    ASSERT_TRUE(runUntil([&] { return realtime->appended == 8000; }));
    // Sentence 3 becomes index 2, because sentences count from 1 and segments from 0. Its end,
    // 48000, is passed on as given, although only 8000 samples were fed.
    Q_EMIT realtime->sentenceAccepted(FunASRFinalSentence{3, QStringLiteral("第三句"), 48000});
    session->release();
    session->release();
    ASSERT_TRUE(runUntil([&] { return realtime->captureFinishes > 0; }));
    EXPECT_EQ(realtime->captureFinishes, 1);

    auto outcome = transcript();
    realtime->complete(QStringLiteral("全文"));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value() && *liveEnded; }));
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ((*live)[0].segment.index, 2);
    EXPECT_EQ((*live)[0].segment.end, 48000);
    EXPECT_EQ((*live)[0].segment.reason, "server_vad");
    EXPECT_EQ((*live)[0].text, "第三句");
    EXPECT_EQ(std::get<AccelerationTranscriptOutcome>(**outcome), textOutcome(QStringLiteral("全文")));
    EXPECT_TRUE(transcriber.calls.empty()) << "no segment requests on this route";
    EXPECT_TRUE(logger.entries().isEmpty());
}

// The recognition gets each block only once it is on disk, beside the take's entry, so a program
// that ends mid-take has kept at least what left; and every block appended before the release
// reaches it before its input ends.
TEST_F(RealtimeSessionTest, EachBlockReachesTheRecognitionOnlyOnceItIsKeptAndAllBeforeTheInputEnds)
{
    const talvenor::testing::JournalledTake take;
    ASSERT_TRUE(take.folder.isValid());
    startRealtime(take.journal());
    QStringList faults;
    // Compares the samples on disk with the total delivered, this block included. Faults are
    // collected so that one comparison at the end lists them all. The hook refers to take and
    // faults, so deliveries must be over before the test returns; waiting for the end of the input
    // sees to that.
    realtime->onAppended = [&] {
        if (take.journalledSamples() < realtime->appended)
            faults << QStringLiteral("sample %1 reached the recognition before it was kept").arg(realtime->appended);
        if (!take.hasEntry())
            faults << QStringLiteral("audio reached the recognition before the take's entry was written");
    };
    for (int n = 0; n < 30; ++n)
        feed(level(0.1, speechLevel(n % 3)));
    session->release();
    ASSERT_TRUE(runUntil([&] { return realtime->captureFinishes > 0; }));

    // The 30 blocks make 48000 samples, and all of them must have arrived by the time the input
    // ends, not merely at some later point.
    EXPECT_EQ(realtime->appendedAtFinish, qsizetype(recording.size()));
    EXPECT_EQ(faults, QStringList());
    EXPECT_EQ(take.journalledSamples(), qint64(recording.size()));
}

// Dropped mid-take (the program ends) with audio still on its way to the recognition, the session
// ends its reader, the worker still keeps every block appended before, and nothing reaches the
// recognition it no longer has.
TEST_F(RealtimeSessionTest, ADroppedSessionWithAudioOnItsWayKeepsItAndEndsItsReader)
{
    const talvenor::testing::JournalledTake take;
    ASSERT_TRUE(take.folder.isValid());
    startRealtime(take.journal());
    // 50 × 1600 = 80000 samples are appended without turning the event loop, so deliveries to the
    // recognition can still be outstanding at the reset.
    for (int n = 0; n < 50; ++n)
        feed(level(0.1, speechLevel(0)));
    session.reset();
    // The fake was owned by the session and went with it.
    realtime = nullptr;
    EXPECT_TRUE(runUntil([&] { return *liveEnded && take.journalledSamples() == qint64(recording.size()); }))
        << take.journalledSamples() << " of " << recording.size() << " samples kept";
    runFor(100ms); // the deliveries queued for the recognition that is gone
}

TEST_F(RealtimeSessionTest, AFailedRecognitionEndsTheLiveEventsAndIsThrownWithoutFallback)
{
    startRealtime();
    session->release();
    auto outcome = transcript();
    // On the segment route a 502 or 503 leads to a fallback request. Here the server error goes
    // straight to the caller, and the transcriber stays unused.
    realtime->complete(MultimodalServiceError::httpError(500, {}));
    ASSERT_TRUE(runUntil([&] { return outcome->has_value() && *liveEnded; }));
    EXPECT_TRUE(std::holds_alternative<MultimodalServiceError>(std::get<CloudRequestError>(**outcome)));
    EXPECT_TRUE(transcriber.calls.empty());
}

} // namespace
