// Key-up to text verified in the focused field of another program (the Qt helper): the
// program's own dictation road after the hotkey is let go (the controller's stop, the queue, the
// processing with its speech request to a fake managed backend on 127.0.0.1, and the final
// delivery with its read-back), timed from the stop to the end of the final text's verified
// write into the field.
//
//   road/take_5s_instant        a 5 s take, the backend answering at once (median of 20)
//   road/whole_clip             a 30 s take of sentences and pauses, sent as one request at key-up
//                               (a backend without segmented recognition); the backend has a 150 ms
//                               round trip and answers after 0.3 x the audio's length
//   road/segmented_live         the same take with segmented recognition and text shown while
//                               speaking: segments are cut at the pauses by the voice-activity model,
//                               recognised and typed while the take runs
//   road/segmented_after        the same with text shown after the recording (the default setting:
//                               longer segments, everything typed at key-up)
//   road/realtime_live          the same take on a realtime model: the audio streams to the fake
//                               realtime server, which answers each sentence 150 ms after its audio
//                               ends, and the sentences are typed while the take runs
//   road/realtime_after         the same with text shown after the recording
//   road/realtime_live/protocol_silence    the realtime cases against a server that closes a
//   road/realtime_after/protocol_silence   sentence only after the silence the task asked for
//                               ("max_sentence_silence", 600 ms), answers 150 ms after that, and
//                               answers what remains at key-up ("finish-task") after a 150 ms
//                               round trip, as the service across the network does
//   road/default_route          the default route as users run it: the managed backend with
//                               segmented recognition, text shown after the recording and AI
//                               enhancement on; every segment is heard with spoken numbers, and
//                               the language model answers the cleaned-up text (numbers still
//                               spoken, so the numeral step rewrites them) after a 150 ms round
//                               trip, 500 ms of thinking and 20 ms a word it writes
//   road/default_route_5s       the same on a 5 s take of one sentence (beside road/take_5s_instant)
//
// After each case a line on stderr gives the median moment of each step after key-up (the
// request at the backend, the last segment's answer taken in, the whole answer read, the numeral step, the route chosen, the keys sent or
// the accessibility write made, the text read back as verified).
//
// Run it inside a headless desktop:
//   scripts/with-desktop build/release/bench/dictation/dictation_key_up_bench
#include "DesktopInsertionPlatform.h"
#include "core/DebugLogger.h"
#include "core/MainThreadQueue.h"
#include "dictation/assembly/CloudServices.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/assembly/DictationRoad.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "fakes/FakeFunASRServer.h"
#include "fakes/FakeProviderServer.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "insertion/TextDeliveryService.h"
#include "insertion/TextInserter.h"
#include "platform/Bundle.h"
#include "platform/MotionPreferences.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "segmentation/SileroVoiceDetector.h"
#include "session/SessionFakes.h"
#include "support/CloudServicesOverClient.h"
#include "support/Median.h"
#include "support/SpokenSpeech.h"
#include "transports/FunASRRequestProfile.h"
#include "transports/ManagedSpeechRig.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

using namespace talvenor;
using talvenor::bench::median;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 16000;
constexpr int kWaitMs = 10000;
constexpr auto kAnswer = "The quick brown fox jumps over the lazy dog.";
// What the default route's cases hear in every clip: numbers spoken, as people dictate them.
constexpr auto kHeardWithNumbers = "so we meet at half past eight on the twenty first floor with twelve people";

// One spoken sentence of a take: its text and where its audio ends.
struct SpokenSentence {
    QString text;
    qint64 endMs = 0;
};

// `seconds` of espeak-ng sentences at 16 kHz, each followed by `pauseSeconds` of silence, as
// many whole sentences as fit; silence fills the rest, so the take ends as a speaker stops.
// `spoken`, when given, receives the sentences in order.
std::vector<float> speech(double seconds, double pauseSeconds, std::vector<SpokenSentence> *spoken = nullptr)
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
        if (spoken)
            spoken->push_back({sentences[i % sentences.size()], qint64(recording.size() * 1000 / kRate)});
        recording.insert(recording.end(), std::size_t(pauseSeconds * kRate), 0.0f);
    }
    if (recording.empty())
        return {};
    recording.resize(length, 0.0f);
    return recording;
}

std::chrono::steady_clock::time_point g_keyUp;
bool g_isAfterKeyUp = false;

// The steps of the road after key-up, each known by a line of the chain: when a take reached
// each, in milliseconds since key-up (the last such line after key-up: a segmented take sends
// several requests, and only its final write counts).
struct RoadStep {
    const char *name;
    const char *line;
};
constexpr RoadStep kRoadSteps[] = {
    {"request", "backend: transcription request received"},
    {"segment", "stage=asr_segment event=completed"},
    {"answer", "speech_request=completed"},
    {"numerals", "postprocess_normalization="},
    {"route", "route="},
    {"sent", "events="},
    {"written", "ax_result="},
    {"verified", "delivery=verified"},
};
constexpr std::size_t kRoadStepCount = std::size(kRoadSteps);
std::array<std::optional<double>, kRoadStepCount> g_stepsOfTake;

double millisecondsSinceKeyUp()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_keyUp).count();
}

void noteRoadStep(const QString &line)
{
    if (!g_isAfterKeyUp)
        return;
    for (std::size_t i = 0; i < kRoadStepCount; ++i) {
        if (line.contains(QLatin1String(kRoadSteps[i].line)))
            g_stepsOfTake[i] = millisecondsSinceKeyUp();
    }
}

// BENCH_LOG=1 prints the chain's lines with the milliseconds since key-up.
void benchLog(const QString &line)
{
    noteRoadStep(line);
    if (qEnvironmentVariableIsSet("BENCH_LOG"))
        std::fprintf(stderr, "%8.1f %s\n",
                     millisecondsSinceKeyUp(), qPrintable(line));
}

struct Desktop : talvenor::bench::DesktopInsertionPlatform {
    std::unique_ptr<TextDeliveryService> delivery;
    QProcess app;

    bool start()
    {
        if (!createService())
            return false;
        service->onDiagnostic = benchLog;
        delivery = std::make_unique<TextDeliveryService>(*service);
        // Never a pipe: the helper would block on its output while this process waits for it.
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        return launchHelper();
    }

    bool launchHelper()
    {
        app.start(QStringLiteral(TALVENOR_QT_TEXT_APP),
                  {QString(), QStringLiteral("900"), QStringLiteral("--focus"), QStringLiteral("text")});
        return app.waitForStarted() && bringForward();
    }

    // An empty field for the next case: the verifying read-back covers the whole field, so the
    // texts of earlier cases would slow this case's writes.
    bool relaunchHelper()
    {
        app.kill();
        app.waitForFinished();
        return launchHelper();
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

    // The focused field captured afresh, as at the start of a recording. Each take's text is
    // added after the earlier ones of its case: emptying the field between takes races with the
    // capture, so only a new case gets a new field.
    TextInsertionService::TargetPtr freshTarget() { return bringForward() ? captureField(kWaitMs) : nullptr; }

    ~Desktop()
    {
        app.kill();
        app.waitForFinished();
    }
};

// The managed backend as a distant cloud: each transcription is answered after `roundTrip` plus
// `perAudioSecond` times the clip's length.
struct Cloud {
    talvenor::testing::ManagedSpeechRig rig;
    talvenor::testing::FakeFunASRServer realtime;
    std::chrono::milliseconds roundTrip{0};
    double perAudioSecond = 0;
    QString heard = QString::fromLatin1(kAnswer);
    // The language model: `thinking` plus `perWrittenWord` for each word of its answer, after
    // the round trip.
    std::chrono::milliseconds thinking{0};
    std::chrono::milliseconds perWrittenWord{0};
    qsizetype transcriptions = 0;
    qsizetype completions = 0;
    QStringList problems;

    bool start()
    {
        if (!rig.start().isEmpty() || !realtime.start())
            return false;
        rig.backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [this](const talvenor::testing::FakeHttpRequest &request) {
            ++transcriptions;
            benchLog(QStringLiteral("backend: transcription request received"));
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            int rate = 0;
            const auto samples = talvenor::testing::FakeProviderServer::wavSamples(
                QByteArray::fromBase64(body.value(QStringLiteral("audioBase64")).toString().toLatin1()), &rate);
            if (!samples || rate <= 0)
                problems.append(QStringLiteral("a clip that is not a 16-bit mono WAV"));
            const double seconds = samples && rate > 0 ? double(samples->size()) / rate : 0;
            QJsonObject text;
            text.insert(QStringLiteral("text"), heard);
            talvenor::testing::FakeManagedBackend::Answer answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
            answer.delay = roundTrip + std::chrono::milliseconds(qRound64(perAudioSecond * seconds * 1000));
            return answer;
        });
        // The language model cleans the transcript up: a capital, commas, a full stop.
        rig.backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [this](const talvenor::testing::FakeHttpRequest &request) {
            ++completions;
            benchLog(QStringLiteral("backend: completion request received"));
            QString cleaned = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("message")).toString().simplified();
            cleaned.replace(QStringLiteral("so we "), QStringLiteral("So, we "));
            if (!cleaned.isEmpty() && !cleaned.endsWith(QLatin1Char('.')))
                cleaned += QLatin1Char('.');
            QJsonObject text;
            text.insert(QStringLiteral("text"), cleaned);
            talvenor::testing::FakeManagedBackend::Answer answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
            answer.delay = roundTrip + thinking + perWrittenWord * cleaned.count(QLatin1Char(' ')) + perWrittenWord;
            return answer;
        });
        return true;
    }
};

// Runs the event loop until `isDone` holds or `timeoutMs` pass, as the program's own loop runs:
// QTest::qWaitFor sleeps 10 ms between its rounds of events, which would hold up every hop
// between the network thread and this one.
bool runUntil(const std::function<bool()> &isDone, int timeoutMs)
{
    if (isDone())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (isDone())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return isDone();
}

Desktop *g_desktop = nullptr;
Cloud *g_cloud = nullptr;

enum class Recognition {
    wholeClip,       // the backend has no segmented recognition: the take goes as one clip
    segmentedLive,   // segmented, text shown while speaking
    segmentedAfter,  // segmented, text shown after the recording
    realtimeLive,    // a realtime model, text shown while speaking
    realtimeAfter,   // a realtime model, text shown after the recording
};

QString recognitionName(Recognition recognition)
{
    switch (recognition) {
    case Recognition::wholeClip:
        return QStringLiteral("whole_clip");
    case Recognition::segmentedLive:
        return QStringLiteral("segmented_live");
    case Recognition::segmentedAfter:
        return QStringLiteral("segmented_after");
    case Recognition::realtimeLive:
        return QStringLiteral("realtime_live");
    case Recognition::realtimeAfter:
        return QStringLiteral("realtime_after");
    }
    return {};
}

bool isShownWhileSpeaking(Recognition recognition)
{
    return recognition == Recognition::segmentedLive || recognition == Recognition::realtimeLive;
}

bool isRealtime(Recognition recognition)
{
    return recognition == Recognition::realtimeLive || recognition == Recognition::realtimeAfter;
}

// The real insertion service as the road's writer, noting when each write of a final text
// into the field ended (a predicted text once the field holds it, or not), with its result:
// the last such moment of a take is when its text is in the field.
class TimedInserter final : public TextInserter {
public:
    explicit TimedInserter(TextInserter &inner) : m_inner(inner) {}

    std::function<void(InsertionResult)> finalTextWritten = [](InsertionResult) {};

    QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget> target, bool isReplacing,
                                        bool isLive, TextInsertionIntent intent) override
    {
        QCoro::Task<InsertionResult> writing = m_inner.insert(std::move(text), std::move(target), isReplacing, isLive, intent);
        const InsertionResult result = co_await std::move(writing);
        if (!isLive)
            finalTextWritten(result);
        co_return result;
    }

    QCoro::Task<bool> settlePredictedText(std::shared_ptr<TextInsertionTarget> target) override
    {
        QCoro::Task<bool> settling = m_inner.settlePredictedText(std::move(target));
        const bool isSettled = co_await std::move(settling);
        finalTextWritten(isSettled ? InsertionResult::verified : InsertionResult::provisional);
        co_return isSettled;
    }

private:
    TextInserter &m_inner;
};

// The program's dictation road, built by the same class the composition root builds, over the
// real insertion service and the fake backend; only the microphone and the capsule are
// scripted, and history is kept in a folder of its own.
struct Road {
    explicit Road(Recognition recognition, bool isEnhanced = false)
    {
        scratch.standard.setValue(QLatin1String(segmentationkeys::kTextDisplayMode),
                                  isShownWhileSpeaking(recognition) ? QStringLiteral("whileSpeaking")
                                                                    : QStringLiteral("afterRecording"));
        config.transcriptionRoute = TranscriptionRoute::defaultBFF;
        MultimodalService::Dependencies cloud = g_cloud->rig.serviceDependencies();
        if (isRealtime(recognition)) {
            config.transcriptionRoute = TranscriptionRoute::customProvider;
            config.speechRecognition = {MultimodalProvider::dashscope,
                                        multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope),
                                        QString::fromLatin1(FunASRRequestProfile::kPrecompiledModel),
                                        {}};
            config.language = config.speechRecognition;
            config.apiKeys.insert(
                MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                QStringLiteral("sk-bench"));
            // No vocabulary request is made: the glossary is empty.
            cloud.dashScope =
                DashScopeEndpoint{QUrl(QStringLiteral("http://127.0.0.1:9")), QUrl(g_cloud->realtime.baseUrl())};
        }
        ManagedEntitlement entitlement;
        entitlement.supportsSegmentedASR = recognition != Recognition::wholeClip;
        entitlement.maxConcurrentRequests = 2;
        g_cloud->rig.backend.setDefaultEntitlementBody(QByteArray::fromStdString(entitlement.toJson().dump()));
        // Plain dictation (no language model after the speech) unless the case enhances.
        PromptConfiguration prompting = prompts.config();
        prompting.aiEnhancementEnabled = isEnhanced;
        prompts.setConfig(prompting);
        capture.clock = &clock;

        cloudServices = talvenor::testing::cloudServicesOver(cloud, clock, scratch.shared, prompts,
                                                             [this] { return config; }, DebugLogger::shared());
        road = std::make_unique<DictationRoad>(DictationRoad::Services{
            .cloud = *cloudServices,
            .standardStore = scratch.standard,
            .sharedStore = scratch.shared,
            .clock = clock,
            .prompts = prompts,
            .history = history,
            .settings = scratch.settings,
            .effectiveConfig = [this] { return config; },
            .segmentation = {scheduler, DebugLogger::shared(), [this] { return SileroVoiceDetector::create(bundle); },
                             QStringLiteral("bench.dictation")},
            .accelerationSettings = accelerationSettings,
            .interactionClock = g_desktop->interactions,
            .capture = &capture,
            .waveformSamples = capsule.waveformSamples(),
            .inserter = inserter,
            .motion = motion,
            .captureTarget = [this] { return captured; },
            .buildEnhancementPrompt =
                [isEnhanced](const EnhancementPromptInputs &) {
                    return isEnhanced ? QStringLiteral("Clean up the dictated text.") : QString();
                },
            .localized = [](const QString &key) { return key; },
            .log = logLine});
        capsule.follow(road->capsulePresenter());
        QCoro::waitFor(cloudServices->entitlements().refresh());
        coordinator = road->controller();
        QObject::connect(&road->dictation()->queue(), &DictationQueue::runStarted, [this](DictationRun *run) {
            QObject::connect(run, &DictationRun::stageReached, [this](QualityWaitStage stage) {
                if (stage != QualityWaitStage::inserting)
                    return;
                writeStart = std::chrono::steady_clock::now();
                requestsAtWrite = g_cloud->transcriptions;
            });
        });
        inserter.finalTextWritten = [this](InsertionResult result) {
            const auto now = std::chrono::steady_clock::now();
            const double writeSeconds = writeStart ? std::chrono::duration<double>(now - *writeStart).count() : 0;
            delivered = Delivered{now, result, writeSeconds, requestsAtWrite};
        };
    }

    bool isReady() const { return coordinator && cloudServices->entitlements().entitlement().has_value(); }

    struct Take {
        std::optional<double> seconds;
        QString problem;
        double writeSeconds = 0;
        qsizetype requestsAfterKeyUp = 0;
    };

    // Records `take` at the microphone's pace in blocks of 100 ms, lets go and waits for the
    // verified text in `target`'s field.
    Take dictate(const std::vector<float> &take, const TextInsertionService::TargetPtr &target)
    {
        if (!isReady())
            return {std::nullopt, QStringLiteral("the allowance was not read:\n") + log.join(QLatin1Char('\n'))};
        captured = target;
        delivered.reset();
        writeStart.reset();
        coordinator->startRecording();
        capture.finishStart();
        if (!runUntil([this] { return coordinator->hasAudioRecorder(); }, kWaitMs))
            return {std::nullopt, QStringLiteral("the recording did not start")};

        constexpr std::size_t kBlock = kRate / 10;
        std::size_t fed = 0;
        QTimer microphone;
        microphone.setTimerType(Qt::PreciseTimer);
        QObject::connect(&microphone, &QTimer::timeout, [&] {
            const std::size_t end = std::min(fed + kBlock, take.size());
            capture.startup->samples().append(
                std::vector<float>(take.begin() + std::ptrdiff_t(fed), take.begin() + std::ptrdiff_t(end)));
            fed = end;
        });
        microphone.start(100);
        if (!runUntil([&] { return fed == take.size(); }, int(take.size() / kRate) * 1000 + kWaitMs))
            return {std::nullopt, QStringLiteral("the take was not spoken in time")};
        microphone.stop();

        const qsizetype requests = g_cloud->transcriptions;
        const auto keyUp = g_keyUp = std::chrono::steady_clock::now();
        g_stepsOfTake.fill(std::nullopt);
        g_isAfterKeyUp = true;
        coordinator->stopRecording();
        const bool ended = runUntil([this] { return delivered && road->dictation()->queue().state().isIdle(); },
                                           kWaitMs * 3);
        g_isAfterKeyUp = false;
        if (!delivered)
            return {std::nullopt, QStringLiteral("nothing was delivered:\n") + log.join(QLatin1Char('\n'))};
        if (delivered->result != InsertionResult::verified)
            return {std::nullopt, QStringLiteral("the delivery ended ") + insertionResultName(delivered->result)};
        if (!ended)
            return {std::nullopt, QStringLiteral("the queue did not end")};
        return {std::chrono::duration<double>(delivered->at - keyUp).count(), {},
                delivered->writeSeconds, delivered->transcriptionsSoFar - requests};
    }

    struct Delivered {
        std::chrono::steady_clock::time_point at;
        InsertionResult result;
        double writeSeconds;
        qsizetype transcriptionsSoFar; // the backend's count when the final text's write began
    };

    SystemClock &clock = SystemClock::instance();
    talvenor::testing::ScratchDictationSettings scratch;
    MultimodalConfig config = MultimodalConfig::installationDefault();
    QStringList log;
    std::function<void(const QString &)> logLine = [this](const QString &line) {
        log.append(line);
        benchLog(line);
    };
    AccelerationScheduler scheduler{clock};
    AccelerationSettings accelerationSettings{scratch.standard};
    const Bundle bundle = Bundle::fromEnvironment();
    PromptStore prompts{PromptStore::Dependencies{scratch.shared, clock, [this] { return config; }}};
    QTemporaryDir historyFolder;
    PersistenceController persistence{historyFolder.path()};
    DashboardStatsStore stats{scratch.shared, clock};
    talvenor::testing::FakeAudioClipPlayerFactory players;
    HistoryPlayback playback{players, clock, [](const QString &key) { return key; }};
    HistoryStore history{HistoryStore::Dependencies{persistence, scratch.standard, stats, playback, clock}};
    talvenor::testing::FakeCaptureSource capture;
    talvenor::testing::FakeCapsule capsule;
    TimedInserter inserter{*g_desktop->delivery};
    FixedMotionPreferences motion{false};
    TextInsertionService::TargetPtr captured;
    std::optional<Delivered> delivered;
    std::optional<std::chrono::steady_clock::time_point> writeStart;
    qsizetype requestsAtWrite = 0;
    std::unique_ptr<CloudServices> cloudServices;
    std::unique_ptr<DictationRoad> road;
    DictationController *coordinator = nullptr; // the road's
};

// One line per case on stderr: the median moment of each step a take reached, in milliseconds
// since key-up, and what it took since the step before; a step some takes skipped says in how
// many it was reached.
void printRoadSteps(const QString &name, const std::array<std::vector<double>, kRoadStepCount> &steps,
                    std::size_t takes)
{
    QString line = QStringLiteral("%1 steps after key-up (median ms, +since the step before):").arg(name);
    double previous = 0;
    for (std::size_t i = 0; i < kRoadStepCount; ++i) {
        if (steps[i].empty())
            continue;
        const double at = median(steps[i]);
        line += QStringLiteral(" %1 %2 (+%3)").arg(QLatin1String(kRoadSteps[i].name)).arg(at, 0, 'f', 1).arg(at - previous, 0, 'f', 1);
        if (steps[i].size() != takes)
            line += QStringLiteral(" [%1/%2]").arg(steps[i].size()).arg(takes);
        previous = at;
    }
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// Takes `take` down the road `iterations` times and reports the medians.
void runTakes(benchmark::State &state, const QString &caseName, const std::vector<float> &take, Recognition recognition,
              bool isEnhanced = false)
{
    if (take.empty()) {
        state.SkipWithError("espeak-ng and sox made no speech");
        return;
    }
    if (!g_desktop->relaunchHelper()) {
        state.SkipWithError("the Qt helper did not start again");
        return;
    }
    Road road(recognition, isEnhanced);
    qsizetype requests = 0;
    const qsizetype completionsBefore = g_cloud->completions;
    qsizetype requestsAfterKeyUp = 0;
    std::vector<double> milliseconds;
    std::vector<double> writeMilliseconds;
    std::array<std::vector<double>, kRoadStepCount> stepMilliseconds;
    for (auto _ : state) {
        const TextInsertionService::TargetPtr target = g_desktop->freshTarget();
        const qsizetype before = g_cloud->transcriptions;
        const Road::Take result = target ? road.dictate(take, target)
                                         : Road::Take{std::nullopt, QStringLiteral("the field could not be captured")};
        if (!result.seconds) {
            state.SkipWithError(qPrintable(result.problem));
            break;
        }
        requests += g_cloud->transcriptions - before;
        requestsAfterKeyUp += result.requestsAfterKeyUp;
        state.SetIterationTime(*result.seconds);
        milliseconds.push_back(*result.seconds * 1000);
        writeMilliseconds.push_back(result.writeSeconds * 1000);
        for (std::size_t i = 0; i < kRoadStepCount; ++i) {
            if (g_stepsOfTake[i])
                stepMilliseconds[i].push_back(*g_stepsOfTake[i]);
        }
    }
    printRoadSteps(caseName, stepMilliseconds, milliseconds.size());
    state.counters["median_ms"] = median(milliseconds);
    state.counters["median_write_ms"] = median(writeMilliseconds);
    state.counters["requests_after_key_up"] =
        benchmark::Counter(double(requestsAfterKeyUp), benchmark::Counter::kAvgIterations);
    state.counters["requests"] = benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
    if (isEnhanced)
        state.counters["completions"] =
            benchmark::Counter(double(g_cloud->completions - completionsBefore), benchmark::Counter::kAvgIterations);
}

// The cloud as each case finds it: plain answers, no language model delay.
void resetCloud(std::chrono::milliseconds roundTrip, double perAudioSecond)
{
    g_cloud->roundTrip = roundTrip;
    g_cloud->perAudioSecond = perAudioSecond;
    g_cloud->heard = QString::fromLatin1(kAnswer);
    g_cloud->thinking = 0ms;
    g_cloud->perWrittenWord = 0ms;
}

void instantTake(benchmark::State &state)
{
    static const std::vector<float> take = speech(5.0, 0.5);
    resetCloud(0ms, 0);
    runTakes(state, QStringLiteral("road/take_5s_instant"), take, Recognition::wholeClip);
}

enum class RealtimeServer {
    prompt,          // each sentence 150 ms after its audio ends; at key-up, what remains at once
    protocolSilence, // each sentence after the requested silence, then 150 ms; at key-up a round trip
};

void cloudTake(benchmark::State &state, Recognition recognition, RealtimeServer server = RealtimeServer::prompt)
{
    static std::vector<SpokenSentence> sentences;
    static const std::vector<float> take = speech(30.0, 0.8, &sentences);
    resetCloud(150ms, 0.3);
    talvenor::testing::FakeFunASRScript script;
    for (std::size_t i = 0; i < sentences.size(); ++i)
        script.sentences.append({qint64(i + 1), sentences[i].text, sentences[i].endMs});
    script.liveDelay = 150ms;
    if (server == RealtimeServer::protocolSilence) {
        script.closesAfterRequestedSilence = true;
        script.finishRoundTrip = 150ms;
    }
    g_cloud->realtime.setScript(script);
    const QString caseName = QStringLiteral("road/%1%2").arg(recognitionName(recognition),
        server == RealtimeServer::protocolSilence ? QStringLiteral("/protocol_silence") : QString());
    runTakes(state, caseName, take, recognition);
}

// The default route: segmented recognition, text after the recording, enhancement on, over a
// take of `seconds`.
void defaultRouteTake(benchmark::State &state, double seconds)
{
    static const std::vector<float> longTake = speech(30.0, 0.8);
    static const std::vector<float> shortTake = speech(5.0, 0.5);
    resetCloud(150ms, 0.3);
    g_cloud->heard = QString::fromLatin1(kHeardWithNumbers);
    g_cloud->thinking = 500ms;
    g_cloud->perWrittenWord = 20ms;
    runTakes(state, seconds > 10 ? QStringLiteral("road/default_route") : QStringLiteral("road/default_route_5s"),
             seconds > 10 ? longTake : shortTake, Recognition::segmentedAfter, true);
}

} // namespace

// The library's own repetition statistics crash in the packaged build: the medians are counters.
BENCHMARK(instantTake)->Name("road/take_5s_instant")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(cloudTake, whole_clip, Recognition::wholeClip)->Name("road/whole_clip")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, segmented_live, Recognition::segmentedLive)->Name("road/segmented_live")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, segmented_after, Recognition::segmentedAfter)->Name("road/segmented_after")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, realtime_live, Recognition::realtimeLive)->Name("road/realtime_live")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, realtime_after, Recognition::realtimeAfter)->Name("road/realtime_after")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, realtime_live_protocol, Recognition::realtimeLive, RealtimeServer::protocolSilence)
    ->Name("road/realtime_live/protocol_silence")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(cloudTake, realtime_after_protocol, Recognition::realtimeAfter, RealtimeServer::protocolSilence)
    ->Name("road/realtime_after/protocol_silence")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(defaultRouteTake, default_route, 30.0)->Name("road/default_route")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(defaultRouteTake, default_route_5s, 5.0)->Name("road/default_route_5s")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    MainThreadQueue::shared(); // attached to this thread before the capture and segmentation threads use it
    Desktop desktop;
    Cloud cloud;
    if (!desktop.start() || !cloud.start()) {
        std::fprintf(stderr, "dictation_key_up_bench: needs a desktop with an accessibility bus (scripts/with-desktop)\n");
        return 1;
    }
    g_desktop = &desktop;
    g_cloud = &cloud;
    // The segmentation's own lines (a segment's request started, its answer taken in) go to the
    // recording path's log, and with BENCH_LOG to stderr with their moments.
    QObject::connect(&DebugLogger::shared(), &DebugLogger::entriesChanged, [] {
        if (!DebugLogger::shared().entries().isEmpty())
            benchLog(DebugLogger::shared().entries().constLast().message);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QStringList problems = cloud.problems + cloud.rig.backend.violations() + cloud.realtime.violations();
    for (const QString &problem : problems)
        std::fprintf(stderr, "fake backend: %s\n", qPrintable(problem));
    return problems.isEmpty() ? 0 : 1;
}
