// Key-up to text verified in the focused field of another program (the Qt helper), the
// dictation's main road after the hotkey is let go: the speech request over HTTP to a fake
// OpenAI-compatible provider on 127.0.0.1, then the final delivery with its read-back.
//
//   keyUpToText/take_s:5        a 5 s take, the provider answering at once (median of 20)
//   cloudTake/whole_clip        a 30 s take of sentences and pauses, sent as one request to a
//   cloudTake/segmented         provider with a 150 ms round trip that answers after 0.3 x the
//                               audio's length, or cut at its pauses while it is spoken (the
//                               voice-activity model), so only the last segment is still out at key-up
//
// Run it inside a headless desktop:
//   scripts/with-desktop build/release/bench/dictation/dictation_key_up_bench
#include "DesktopInsertionPlatform.h"
#include "core/DebugLogger.h"
#include "dictation/QueuedSpeechRequest.h"
#include "fakes/FakeProviderServer.h"
#include "insertion/TextDeliveryService.h"
#include "platform/Bundle.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSession.h"
#include "segmentation/SileroVoiceDetector.h"
#include "session/SessionFakes.h"
#include "support/SpokenSpeech.h"
#include "transports/MultimodalService.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 16000;
constexpr int kWaitMs = 10000;
constexpr auto kAnswer = "The quick brown fox jumps over the lazy dog.";

// `seconds` of espeak-ng sentences at 16 kHz, each followed by `pauseSeconds` of silence, as
// many whole sentences as fit; silence fills the rest, so the take ends as a speaker stops.
std::vector<float> speech(double seconds, double pauseSeconds)
{
    const QStringList &sentences = talvenor::testing::everydaySentences();
    QTemporaryDir dir;
    std::vector<float> recording;
    const auto length = std::size_t(seconds * kRate);
    for (int i = 0;; ++i) {
        const std::vector<float> sentence = talvenor::testing::spokenSpeech(
            dir.path(), QStringLiteral("s%1").arg(i % sentences.size()), sentences[i % sentences.size()], kRate);
        if (sentence.empty())
            return {};
        if (recording.size() + sentence.size() > length)
            break;
        recording.insert(recording.end(), sentence.begin(), sentence.end());
        recording.insert(recording.end(), std::size_t(pauseSeconds * kRate), 0.0f);
    }
    if (recording.empty())
        return {};
    recording.resize(length, 0.0f);
    return recording;
}

struct Desktop : talvenor::bench::DesktopInsertionPlatform {
    std::unique_ptr<TextDeliveryService> delivery;
    QProcess app;

    bool start()
    {
        if (!createService())
            return false;
        delivery = std::make_unique<TextDeliveryService>(*service);
        // Never a pipe: the helper would block on its output while this process waits for it.
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(TALVENOR_QT_TEXT_APP),
                  {QString(), QStringLiteral("900"), QStringLiteral("--focus"), QStringLiteral("text")});
        return app.waitForStarted() && bringForward();
    }

    bool isFrontmost()
    {
        const auto frontmost = workspace->frontmostApplication();
        return frontmost && frontmost->processId == app.processId();
    }

    // Activates the helper unless it is in front; the focus events of an activation arrive late
    // on the accessibility bus, and a capture made before them is outdated at once.
    bool bringForward()
    {
        if (isFrontmost())
            return true;
        workspace->activate(app.processId());
        if (!QTest::qWaitFor([&] { return isFrontmost(); }, kWaitMs))
            return false;
        QTest::qWait(500);
        return true;
    }

    // The field captured with its text resolved, as at the start of a recording.
    TextInsertionService::TargetPtr capture()
    {
        TextInsertionService::TargetPtr target;
        (void)QTest::qWaitFor([&] {
            target = service->captureTarget();
            if (target && target->isCapturePending())
                (void)QTest::qWaitFor([&] { return !target->isCapturePending(); }, kWaitMs);
            return target && target->element && !target->isCapturePending();
        }, kWaitMs);
        return target && target->element ? target : nullptr;
    }

    // The focused field captured afresh, as at the start of a recording. Each take's text is
    // added after the earlier ones: emptying the field between takes races with the capture.
    TextInsertionService::TargetPtr freshTarget() { return bringForward() ? capture() : nullptr; }

    ~Desktop()
    {
        app.kill();
        app.waitForFinished();
    }
};

// The cloud client against the fake provider, with the provider's key in memory.
struct Cloud {
    QNetworkAccessManager network;
    InMemoryCredentialStore keychain;
    KeychainSigningKeyStore keys{keychain};
    ManagedInstallationIdentity identity{
        SecureCredentialStore(KeychainNamespace::forBundle(QStringLiteral("bench.dictation")), keychain), keys,
        SystemClock::instance()};
    ManagedUploadFormatCache formatCache;
    talvenor::testing::FakeOpenAICompatibleServer provider;
    MultimodalService service{MultimodalService::Dependencies{
        network, SystemClock::instance(), identity, formatCache, [] { return std::optional<BFFClientConfig>(); },
        [] {}, {}, {}, DashScopeEndpoint::standard(), {}}};
    talvenor::testing::FakeCapsule capsule;
    QueuedSpeechRequest request{QueuedSpeechRequest::Dependencies{
        service, capsule, [] { return false; }, [](const QString &) {}}};

    MultimodalConfig config() const
    {
        MultimodalConfig config;
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        config.speechRecognition = {MultimodalProvider::custom, provider.baseUrl() + QStringLiteral("/v1"),
                                    QStringLiteral("audio-chat"), {}};
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::custom),
                              QStringLiteral("sk-bench"));
        return config;
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Desktop *g_desktop = nullptr;
Cloud *g_cloud = nullptr;

// The seconds from key-up to verified text, or what went wrong.
struct Delivery {
    std::optional<double> seconds;
    QString problem;
    double writeSeconds = 0; // of which the write into the field and its read-back
    qsizetype requestsAfterKeyUp = 0;
};

// Delivers the transcript of a finished speech request, timed from `keyUp`.
Delivery deliver(const SpeechRequestOutcome &outcome, const TextInsertionService::TargetPtr &target,
                 std::chrono::steady_clock::time_point keyUp)
{
    if (outcome.failed || outcome.text.isEmpty())
        return {std::nullopt, QStringLiteral("the speech request failed or brought no text")};
    const auto written = std::chrono::steady_clock::now();
    const InsertionResult result = QCoro::waitFor(
        g_desktop->delivery->insert(outcome.text, target, false, false, TextInsertionIntent::automatic));
    if (result != InsertionResult::verified)
        return {std::nullopt, QStringLiteral("the delivery ended ") + insertionResultName(result)};
    const auto now = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(now - keyUp).count(), {}, std::chrono::duration<double>(now - written).count()};
}

// The whole clip as one request, then the delivery.
Delivery deliverWholeClip(const std::vector<float> &take, const TextInsertionService::TargetPtr &target)
{
    const auto keyUp = std::chrono::steady_clock::now();
    const qsizetype requests = g_cloud->provider.requests().size();
    const SpeechRequestOutcome outcome = QCoro::waitFor(g_cloud->request.transcribeRecording(
        take, RecordingProcessingMode::plainMultimodal, {}, {}, g_cloud->config(), {}, {}));
    Delivery delivery = deliver(outcome, target, keyUp);
    delivery.requestsAfterKeyUp = g_cloud->provider.requests().size() - requests;
    return delivery;
}

// The take spoken into a segmented session at the microphone's pace, in blocks of 100 ms; at
// key-up the session is released and its transcript delivered.
Delivery deliverSegmented(const std::vector<float> &take, const TextInsertionService::TargetPtr &target,
                                       AccelerationScheduler &scheduler, const Bundle &bundle)
{
    AccelerationSession::Settings settings;
    settings.configuration =
        AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::normal);
    settings.speechConfiguration = g_cloud->config();
    settings.supportsLiveSegmentation = true;
    settings.longPauseOverride = true;
    settings.transcribe = AccelerationSession::transcribeWithService(g_cloud->service);
    std::unique_ptr<AccelerationSession> session = AccelerationSession::start(
        {scheduler, SystemClock::instance(), DebugLogger::shared(),
         [&bundle] { return SileroVoiceDetector::create(bundle); }, QStringLiteral("bench.dictation"), {}},
        std::move(settings));

    constexpr std::size_t kBlock = kRate / 10;
    std::size_t fed = 0;
    QTimer microphone;
    microphone.setTimerType(Qt::PreciseTimer);
    QObject::connect(&microphone, &QTimer::timeout, [&] {
        const std::size_t end = std::min(fed + kBlock, take.size());
        session->append(std::vector<float>(take.begin() + std::ptrdiff_t(fed), take.begin() + std::ptrdiff_t(end)));
        fed = end;
    });
    microphone.start(100);
    if (!QTest::qWaitFor([&] { return fed == take.size(); }, int(take.size() / kRate) * 1000 + kWaitMs))
        return {std::nullopt, QStringLiteral("the take was not spoken in time")};
    microphone.stop();

    const auto keyUp = std::chrono::steady_clock::now();
    const qsizetype requests = g_cloud->provider.requests().size();
    session->release();
    const SpeechRequestOutcome outcome = QCoro::waitFor(g_cloud->request.collectSegmentedTranscript(
        *session, take, {}, 0, std::make_shared<CancellationFlag>()));
    Delivery delivery = deliver(outcome, target, keyUp);
    delivery.requestsAfterKeyUp = g_cloud->provider.requests().size() - requests;
    session->close();
    return delivery;
}

void keyUpToText(benchmark::State &state)
{
    const std::vector<float> take = speech(double(state.range(0)), 0.5);
    if (take.empty()) {
        state.SkipWithError("espeak-ng and sox made no speech");
        return;
    }
    g_cloud->provider.setLatency(0ms, 0);
    std::vector<double> milliseconds;
    std::vector<double> writeMilliseconds;
    for (auto _ : state) {
        const TextInsertionService::TargetPtr target = g_desktop->freshTarget();
        const Delivery delivery = target ? deliverWholeClip(take, target)
                                         : Delivery{std::nullopt, QStringLiteral("the field could not be captured")};
        if (!delivery.seconds) {
            state.SkipWithError(qPrintable(delivery.problem));
            break;
        }
        state.SetIterationTime(*delivery.seconds);
        milliseconds.push_back(*delivery.seconds * 1000);
        writeMilliseconds.push_back(delivery.writeSeconds * 1000);
    }
    state.counters["median_ms"] = median(milliseconds);
    state.counters["median_write_ms"] = median(writeMilliseconds);
}

enum class Transcription { wholeClip, segmented };

void cloudTake(benchmark::State &state, Transcription transcription)
{
    static const std::vector<float> take = speech(30.0, 0.8);
    if (take.empty()) {
        state.SkipWithError("espeak-ng and sox made no speech");
        return;
    }
    g_cloud->provider.setLatency(150ms, 0.3);
    AccelerationScheduler scheduler(SystemClock::instance());
    const Bundle bundle = Bundle::fromEnvironment();
    qsizetype requests = 0;
    qsizetype requestsAfterKeyUp = 0;
    std::vector<double> milliseconds;
    std::vector<double> writeMilliseconds;
    for (auto _ : state) {
        const TextInsertionService::TargetPtr target = g_desktop->freshTarget();
        const qsizetype before = g_cloud->provider.requests().size();
        Delivery delivery{std::nullopt, QStringLiteral("the field could not be captured")};
        if (target)
            delivery = transcription == Transcription::wholeClip ? deliverWholeClip(take, target)
                                                                 : deliverSegmented(take, target, scheduler, bundle);
        if (!delivery.seconds) {
            state.SkipWithError(qPrintable(delivery.problem));
            break;
        }
        requests += g_cloud->provider.requests().size() - before;
        requestsAfterKeyUp += delivery.requestsAfterKeyUp;
        state.SetIterationTime(*delivery.seconds);
        milliseconds.push_back(*delivery.seconds * 1000);
        writeMilliseconds.push_back(delivery.writeSeconds * 1000);
    }
    state.counters["median_ms"] = median(milliseconds);
    state.counters["median_write_ms"] = median(writeMilliseconds);
    state.counters["requests_after_key_up"] =
        benchmark::Counter(double(requestsAfterKeyUp), benchmark::Counter::kAvgIterations);
    state.counters["requests"] = benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}

} // namespace

// The library's own repetition statistics crash in the packaged build: the medians are counters.
BENCHMARK(keyUpToText)->ArgName("take_s")->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(cloudTake, whole_clip, Transcription::wholeClip)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, segmented, Transcription::segmented)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Desktop desktop;
    Cloud cloud;
    if (!desktop.start() || !cloud.provider.start()) {
        std::fprintf(stderr, "dictation_key_up_bench: needs a desktop with an accessibility bus (scripts/with-desktop)\n");
        return 1;
    }
    cloud.provider.setDefaultAnswer(talvenor::testing::FakeProviderAnswer::text({QString::fromLatin1(kAnswer)}));
    g_desktop = &desktop;
    g_cloud = &cloud;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QStringList violations = cloud.provider.violations();
    for (const QString &violation : violations)
        std::fprintf(stderr, "fake provider: %s\n", qPrintable(violation));
    return violations.isEmpty() ? 0 : 1;
}
