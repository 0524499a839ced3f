// The voice-activity detector against a bare ONNX Runtime loop over the same model and audio (the
// detector's own cost is the difference), in this process and through the program's helper, and
// the segmenter's cost per second of audio.
#include "platform/Bundle.h"
#include "segmentation/AccelerationSegmenter.h"
#include "segmentation/SileroDetectorSource.h"
#include "segmentation/SileroVoiceDetector.h"
#include "segmentation/TextDisplay.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace talvenor;

namespace {

constexpr int kWindow = 512;
constexpr int kSampleRate = 16000;
const QString kHelper = QStringLiteral(TALVENOR_BUILD_DIR "/bin/talvenor-voice-activity");

// Ten seconds of voiced sound, syllables at 4 Hz, with a pause every third second.
const std::vector<float> &audio()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(std::size_t(10 * kSampleRate));
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / kSampleRate;
            const bool pause = std::fmod(t, 3.0) > 2.2;
            s[i] = pause ? 0.0f
                         : float(0.3 * std::sin(2 * std::numbers::pi * 160 * t) * std::fabs(std::sin(2 * std::numbers::pi * 4 * t))
                                 + 0.05 * std::sin(2 * std::numbers::pi * 1100 * t));
        }
        return s;
    }();
    return samples;
}

std::span<const float> window(std::size_t n)
{
    const std::size_t windows = audio().size() / kWindow;
    return std::span(audio()).subspan((n % windows) * kWindow, kWindow);
}

QString modelPath()
{
    return Bundle::fromEnvironment().path("silero_vad", "onnx", "VAD");
}

// Windows rated one after another by the detector `created`.
void rateWindows(benchmark::State &state, VoiceDetectorCreation created)
{
    if (!std::holds_alternative<std::unique_ptr<VoiceDetector>>(created)) {
        state.SkipWithError(describe(std::get<VoiceDetectorError>(created)).toStdString().c_str());
        return;
    }
    VoiceDetector &detector = *std::get<std::unique_ptr<VoiceDetector>>(created);
    std::size_t n = 0;
    for (auto _ : state) {
        auto probability = detector.speechProbability(window(n++));
        benchmark::DoNotOptimize(probability);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void speechProbability(benchmark::State &state)
{
    rateWindows(state, SileroVoiceDetector::create(Bundle::fromEnvironment()));
}

// The same through the program's voice-activity helper: each window's round trip to it included.
void speechProbabilityInHelper(benchmark::State &state)
{
    SileroDetectorSource source(Bundle::fromEnvironment(), kHelper);
    rateWindows(state, source.create());
}

// A take's detector after the program let go of the model between takes: the model unloaded and
// loaded again, as on the take's worker thread. The runtime library itself stays mapped here
// (this program links it for the bare loop), so mapping it is not counted.
// With arg 1, through the program's voice-activity helper: the helper started, loading the
// runtime and the model, and ended each time.
void detectorAfterRelease(benchmark::State &state)
{
    SileroDetectorSource source(Bundle::fromEnvironment(), state.range(0) == 1 ? kHelper : QString());
    for (auto _ : state) {
        source.releaseUnused();
        VoiceDetectorCreation created = source.create();
        if (!std::holds_alternative<std::unique_ptr<VoiceDetector>>(created)) {
            state.SkipWithError(describe(std::get<VoiceDetectorError>(created)).toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(created);
    }
}

// What one window costs with nothing around the runtime: the same model, tensors, run and
// state copy, written straight against the C API.
class RawSileroLoop {
public:
    RawSileroLoop()
        : m_ort(OrtGetApiBase()->GetApi(ORT_API_VERSION))
    {
        m_isReady = ok(m_ort->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "bench", &m_env)) && ok(m_ort->CreateSessionOptions(&m_options))
            && ok(m_ort->SetIntraOpNumThreads(m_options, 1))
            && ok(m_ort->CreateSession(m_env, modelPath().toUtf8().constData(), m_options, &m_session))
            && ok(m_ort->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &m_memory));
    }

    ~RawSileroLoop()
    {
        if (m_memory)
            m_ort->ReleaseMemoryInfo(m_memory);
        if (m_session)
            m_ort->ReleaseSession(m_session);
        if (m_options)
            m_ort->ReleaseSessionOptions(m_options);
        if (m_env)
            m_ort->ReleaseEnv(m_env);
    }

    const std::string &error() const { return m_error; }
    bool isReady() const { return m_isReady; }

    bool step(std::span<const float> samples)
    {
        std::copy(samples.begin(), samples.end(), m_input.begin() + 64);
        OrtValue *inputs[3] = {};
        OrtValue *outputs[2] = {};
        float *probability = nullptr;
        float *next = nullptr;
        const bool ran =
            ok(m_ort->CreateTensorWithDataAsOrtValue(m_memory, m_input.data(), m_input.size() * sizeof(float), kInputShape,
                                                     2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0]))
            && ok(m_ort->CreateTensorWithDataAsOrtValue(m_memory, m_state.data(), m_state.size() * sizeof(float),
                                                        kStateShape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1]))
            && ok(m_ort->CreateTensorWithDataAsOrtValue(m_memory, &m_rate, sizeof m_rate, nullptr, 0,
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[2]))
            && ok(m_ort->Run(m_session, nullptr, kInputNames, inputs, 3, kOutputNames, 2, outputs))
            && ok(m_ort->GetTensorMutableData(outputs[0], reinterpret_cast<void **>(&probability)))
            && ok(m_ort->GetTensorMutableData(outputs[1], reinterpret_cast<void **>(&next)));
        if (ran) {
            benchmark::DoNotOptimize(*probability);
            std::copy(next, next + 256, m_state.begin());
            std::copy(samples.end() - 64, samples.end(), m_input.begin());
        }
        for (OrtValue *value : inputs)
            if (value)
                m_ort->ReleaseValue(value);
        for (OrtValue *value : outputs)
            if (value)
                m_ort->ReleaseValue(value);
        return ran;
    }

private:
    static constexpr std::int64_t kInputShape[] = {1, 64 + kWindow};
    static constexpr std::int64_t kStateShape[] = {2, 1, 128};
    static constexpr const char *kInputNames[] = {"input", "state", "sr"};
    static constexpr const char *kOutputNames[] = {"output", "stateN"};

    bool ok(OrtStatus *status)
    {
        if (!status)
            return true;
        m_error = m_ort->GetErrorMessage(status);
        m_ort->ReleaseStatus(status);
        return false;
    }

    const OrtApi *m_ort;
    OrtEnv *m_env = nullptr;
    OrtSessionOptions *m_options = nullptr;
    OrtSession *m_session = nullptr;
    OrtMemoryInfo *m_memory = nullptr;
    bool m_isReady = false;
    std::string m_error;
    std::vector<float> m_input = std::vector<float>(64 + kWindow, 0.0f);
    std::vector<float> m_state = std::vector<float>(256, 0.0f);
    std::int64_t m_rate = kSampleRate;
};

void rawOnnxLoop(benchmark::State &state)
{
    RawSileroLoop loop;
    if (!loop.isReady()) {
        state.SkipWithError(loop.error().c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        if (!loop.step(window(n++))) {
            state.SkipWithError(loop.error().c_str());
            break;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// Both side by side in blocks of 32 windows, so that a busy machine slows both alike;
// "ratio" is the detector's time over the bare loop's.
void detectorOverRawLoop(benchmark::State &state)
{
    RawSileroLoop loop;
    VoiceDetectorCreation created = SileroVoiceDetector::create(Bundle::fromEnvironment());
    if (!loop.isReady() || !std::holds_alternative<std::unique_ptr<VoiceDetector>>(created)) {
        state.SkipWithError("the model did not load");
        return;
    }
    VoiceDetector &detector = *std::get<std::unique_ptr<VoiceDetector>>(created);
    using Clock = std::chrono::steady_clock;
    Clock::duration detectorTime{}, rawTime{};
    std::size_t n = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        for (int i = 0; i < 32; ++i) {
            auto probability = detector.speechProbability(window(n + std::size_t(i)));
            benchmark::DoNotOptimize(probability);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < 32; ++i)
            loop.step(window(n + std::size_t(i)));
        const Clock::time_point end = Clock::now();
        detectorTime += middle - begin;
        rawTime += end - middle;
        n += 32;
    }
    state.counters["ratio"] = double(detectorTime.count()) / double(rawTime.count());
}

// One iteration is 100 s of audio (3125 windows) under the while-speaking settings: 2.2 s of
// speech, then 0.8 s of pause, so the segmenter confirms, pauses and cuts throughout.
void segmenterPerHundredSecondsOfAudio(benchmark::State &state)
{
    const AccelerationConfiguration configuration =
        AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::aggressive);
    constexpr int kWindows = 100 * kSampleRate / kWindow;
    std::vector<float> probabilities(kWindows);
    for (int n = 0; n < kWindows; ++n)
        probabilities[std::size_t(n)] = std::fmod(double(n) * kWindow / kSampleRate, 3.0) > 2.2 ? 0.05f : 0.9f;
    std::int64_t cuts = 0;
    for (auto _ : state) {
        AccelerationSegmenter segmenter(configuration);
        for (int n = 0; n < kWindows; ++n) {
            if (segmenter.process(std::int64_t(n + 1) * kWindow, kWindow, false, {}, probabilities[std::size_t(n)]))
                ++cuts;
        }
    }
    state.counters["cuts_per_iteration"] = double(cuts) / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100); // seconds of audio
}

BENCHMARK(rawOnnxLoop)->MinTime(2.0);
BENCHMARK(speechProbability)->MinTime(2.0);
BENCHMARK(speechProbabilityInHelper)->MinTime(2.0);
BENCHMARK(detectorAfterRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(detectorOverRawLoop)->MinTime(4.0);
BENCHMARK(segmenterPerHundredSecondsOfAudio);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
