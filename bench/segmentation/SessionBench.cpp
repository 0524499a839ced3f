// The segmented transcription session: how long the final transcript takes once the last
// segment's answer is in, and how many speech requests a minute of speech costs under each text
// display setting (the real voice-activity model on speech made by espeak-ng).
#include "core/DebugLogger.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "segmentation/SileroVoiceDetector.h"
#include "segmentation/TextDisplay.h"
#include "support/SpokenSpeech.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = AccelerationConfiguration::kSampleRate;

// A transcription the benchmark answers when it chooses.
struct PendingCall {
    // Empty until the benchmark answers. It has to be set before the wakeup, because the waiting
    // coroutine looks at it when it resumes.
    std::optional<TextResult> answer;
    RequestContext context;
    AsyncWakeup wakeup;
};

// Checks again after each wakeup, so a wakeup without an answer just waits on. If the request is
// cancelled and an answer is there too, the answer wins. The coroutine shares ownership of the
// call, which keeps it alive while suspended.
QCoro::Task<TextResult> answerWhenTold(std::shared_ptr<PendingCall> call)
{
    while (!call->answer && !call->context.isCancelled())
        co_await call->wakeup.wait();
    co_return call->answer ? *call->answer : TextResult(RequestCancelled{});
}

// Counts the request and finishes without suspending, so the transcript never waits for a service.
QCoro::Task<TextResult> answerAtOnce(std::shared_ptr<int> count)
{
    ++*count;
    co_return QStringLiteral("text");
}

// Runs this thread's event loop in short slices until the condition holds or the limit passes. The
// condition is asked once more at the end, so one that comes true in the last slice still counts.
bool spinUntil(const std::function<bool()> &isDone, std::chrono::milliseconds limit = 30s)
{
    QDeadlineTimer deadline(limit);
    while (!isDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return isDone();
}

// Awaits the transcript, drops its text and raises the flag that spinUntil() watches. The flag is
// shared, so it stays valid even if the benchmark gives up first.
QCoro::Task<> keep(QCoro::Task<AccelerationTranscriptResult> transcript, std::shared_ptr<bool> done)
{
    co_await std::move(transcript);
    *done = true;
}

// Rates a window by its loudest sample.
class LevelDetector final : public VoiceDetector {
public:
    // The largest signed value, not the largest magnitude: enough for the recording below, whose
    // samples are 0.9 or 0. The window must not be empty, since the result of max_element is
    // dereferenced.
    std::variant<float, VoiceDetectorError> speechProbability(std::span<const float> window) override
    {
        return *std::max_element(window.begin(), window.end());
    }
};

AccelerationSession::Environment environment(AccelerationScheduler &scheduler, DebugLogger &logger,
                                             AccelerationCaptureWorker::DetectorFactory detector)
{
    return {scheduler, SystemClock::instance(), logger, std::move(detector), QStringLiteral("bench.segmentation"), {}};
}

// The recording in blocks of 100 ms, as captured, then its end.
void speak(AccelerationSession &session, const std::vector<float> &recording)
{
    // 1600 samples are 100 ms at 16 kHz. The last block may be shorter: 5000 samples give three
    // blocks of 1600 and one of 200. Blocks are appended without waiting for real time to pass.
    for (std::size_t at = 0; at < recording.size(); at += 1600)
        session.append(std::vector<float>(recording.begin() + std::ptrdiff_t(at),
                                          recording.begin() + std::ptrdiff_t(std::min(at + 1600, recording.size()))));
    session.release();
}

// Three segments of one second each; every answer waits until the last segment's comes in,
// and the time runs from that answer to the transcript.
void lastAnswerToTranscript(benchmark::State &state)
{
    AccelerationScheduler scheduler(SystemClock::instance());
    DebugLogger logger;
    AccelerationConfiguration configuration;
    // Segments of 1 s exceed the 0.5 s minimum, and pauses of 0.5 s exceed the 0.3 s of silence,
    // so the recording is cut at its pauses.
    configuration.values[AccelerationTunable::minimumSegment] = 0.5;
    configuration.values[AccelerationTunable::silence] = 0.3;
    // Room for more than three requests at once. None is answered before all three have arrived,
    // so a limit below three would leave the wait below hanging until its deadline.
    configuration.values[AccelerationTunable::concurrency] = 4;
    configuration.values[AccelerationTunable::asrConcurrency] = 4;
    std::vector<float> recording;
    // Speech, pause, speech, pause, speech: 4 s in all. No pause follows the third segment, so the
    // release ends it.
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            recording.insert(recording.end(), kRate / 2, 0.0f);
        recording.insert(recording.end(), kRate, 0.9f);
    }

    for (auto _ : state) {
        // Declared before the session, whose transcribe callback refers to it, and so destroyed
        // after it.
        std::vector<std::shared_ptr<PendingCall>> calls;
        AccelerationSession::Settings settings;
        settings.configuration = configuration;
        settings.supportsLiveSegmentation = true;
        settings.transcribe = [&calls](std::vector<float>, QStringList, MultimodalConfig, RequestContext context) {
            auto call = std::make_shared<PendingCall>();
            call->context = std::move(context);
            calls.push_back(call);
            return answerWhenTold(call);
        };
        auto session = AccelerationSession::start(
            environment(scheduler, logger, [] { return VoiceDetectorCreation(std::make_unique<LevelDetector>()); }),
            std::move(settings));
        speak(*session, recording);
        auto done = std::make_shared<bool>(false);
        // The transcript is asked for before any answer exists, so it is already waiting when the
        // last one arrives.
        keep(session->transcript(recording, {}, 0), done);
        if (!spinUntil([&] { return calls.size() == 3; })) {
            state.SkipWithError("the segments were not requested");
            break;
        }
        // Answers all calls but the last: with three calls, numbers 0 and 1.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            calls[i]->answer = QStringLiteral("segment");
            calls[i]->wakeup.wake();
        }
        // The condition never holds, so this simply runs events for 5 ms. The earlier answers are
        // worked through here and stay out of the measured time.
        spinUntil([] { return false; }, 5ms);

        const auto answered = std::chrono::steady_clock::now();
        calls.back()->answer = QStringLiteral("last");
        calls.back()->wakeup.wake();
        spinUntil([&] { return *done; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count());
        // The scheduler is shared by all iterations, so each session is closed before the next one
        // starts.
        session->close();
    }
}

// espeak-ng sentences, 16 kHz mono, with a pause of `pauseSeconds` after each, until the speech
// lasts `minutes`.
std::vector<float> speech(double minutes, double pauseSeconds)
{
    const QStringList &sentences = talvenor::testing::everydaySentences();
    QTemporaryDir dir;
    std::vector<float> recording;
    // The pauses count towards the length, and the last sentence is kept whole, so the result
    // usually runs somewhat over. One minute at 16 kHz is 960,000 samples.
    for (int i = 0; double(recording.size()) < minutes * 60 * kRate; ++i) {
        const std::vector<float> sentence =
            talvenor::testing::spokenSpeech(dir.path(), QStringLiteral("s"), sentences[i % sentences.size()], kRate);
        // One failed sentence empties the whole result, which the caller takes as a sign that no
        // speech could be made.
        if (sentence.empty())
            return {};
        recording.insert(recording.end(), sentence.begin(), sentence.end());
        recording.insert(recording.end(), std::size_t(pauseSeconds * kRate), 0.0f);
    }
    return recording;
}

// One iteration transcribes a minute of speech with pauses of state.range(1) tenths of a second
// between sentences, under the text display setting state.range(0): 0 after recording, 1 while
// speaking, 2 while speaking and aggressive.
void requestsPerMinuteOfSpeech(benchmark::State &state)
{
    const std::vector<float> recording = speech(1.0, double(state.range(1)) / 10);
    if (recording.empty()) {
        state.SkipWithError("espeak-ng and sox made no speech");
        return;
    }
    const Bundle bundle = Bundle::fromEnvironment();
    AccelerationConfiguration configuration;
    // Setting 0 keeps the default configuration; 1 and 2 differ in the display frequency alone.
    if (state.range(0) > 0)
        configuration = configuration.applyingTextDisplay(
            TextDisplayMode::whileSpeaking, state.range(0) == 2 ? TextDisplayFrequency::aggressive : TextDisplayFrequency::normal);
    AccelerationScheduler scheduler(SystemClock::instance());
    DebugLogger logger;
    double requests = 0;
    for (auto _ : state) {
        auto count = std::make_shared<int>(0);
        AccelerationSession::Settings settings;
        settings.configuration = configuration;
        settings.supportsLiveSegmentation = true;
        settings.longPauseOverride = state.range(0) > 0;
        settings.transcribe = [count](std::vector<float>, QStringList, MultimodalConfig, RequestContext) {
            return answerAtOnce(count);
        };
        auto session = AccelerationSession::start(
            environment(scheduler, logger, [&bundle] { return SileroVoiceDetector::create(bundle); }), std::move(settings));
        speak(*session, recording);
        auto done = std::make_shared<bool>(false);
        keep(session->transcript(recording, {}, 0), done);
        // A longer limit than the default, as the real model has to rate a whole minute of speech
        // first.
        if (!spinUntil([&] { return *done; }, 120s)) {
            state.SkipWithError("the transcript did not come");
            break;
        }
        requests += *count;
        session->close();
    }
    // Divides by the real length, since speech() overshoots: 16 requests for 64 s of audio would
    // be 15 a minute.
    const double minutes = double(recording.size()) / kRate / 60;
    state.counters["requests_per_minute"] = requests / double(state.iterations()) / minutes;
}

BENCHMARK(lastAnswerToTranscript)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
// Three display settings by two pause lengths (0.5 s and 1 s) make six runs. One iteration each is
// enough, because the result of interest is the request count, not the time.
BENCHMARK(requestsPerMinuteOfSpeech)
    ->ArgNames({"display", "pause_ds"})
    ->ArgsProduct({{0, 1, 2}, {5, 10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // spinUntil() processes this application's events, so it has to exist before the benchmarks
    // run.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
