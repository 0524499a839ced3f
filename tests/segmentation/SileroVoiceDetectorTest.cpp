/*
 * Checks how the voice detector feeds a network and what it makes of the answers, using a scripted
 * stub in place of the real model. The stub records its inputs into a vector owned by the test, so
 * carried-over state and context can be read back after calls that succeed and calls that fail.
 * Two further tests go through the real creation path, with a folder that lacks the model file and
 * with a file that holds no model.
 */
#include "platform/Bundle.h"
#include "segmentation/SileroVoiceDetector.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

using namespace talvenor;

namespace {

// Records what the detector hands the network and answers from a script. Each answer's state
// is filled with the call number, so carry-over is visible.
class StubModel final : public VoiceActivityModel {
public:
    // Holds copies, because the spans passed to run only view memory that belongs to the caller.
    struct Call {
        std::vector<float> input;
        std::vector<float> state;
        std::int64_t sampleRate;
    };
    enum class Answer { ok, runtimeError, noStateN, twoOutputs, shortState };

    std::vector<Answer> script; // one per call; ok once it runs out
    // Owned by the test: the stub itself is moved into the detector and out of reach, so the
    // record has to live outside it and outlast it.
    std::vector<Call> *calls;

    explicit StubModel(std::vector<Call> *record)
        : calls(record)
    {
    }

    std::variant<Outputs, InferenceError> run(std::span<const float> input, std::span<const float> state,
                                              std::int64_t sampleRate) override
    {
        // Recorded before the answer is chosen, so failed calls count too. The first call makes
        // the size 1 and reads script[0].
        calls->push_back({{input.begin(), input.end()}, {state.begin(), state.end()}, sampleRate});
        const float callNumber = float(calls->size());
        const Answer answer = calls->size() <= script.size() ? script[calls->size() - 1] : Answer::ok;
        switch (answer) {
        case Answer::runtimeError:
            return InferenceError{"stub failure"};
        case Answer::noStateN:
            return Outputs{std::vector<float>{0.5f}, std::nullopt};
        case Answer::twoOutputs:
            return Outputs{std::vector<float>{0.5f, 0.5f}, std::vector<float>(256, callNumber)};
        case Answer::shortState:
            return Outputs{std::vector<float>{0.5f}, std::vector<float>(255, callNumber)};
        case Answer::ok:
            break;
        }
        // The probability also names the call: call 1 gives 0.1 and call 6 gives 0.6.
        return Outputs{std::vector<float>{callNumber / 10}, std::vector<float>(256, callNumber)};
    }
};

// Each sample has its own value, so a misplaced window shows up: ramp(1000) runs from 1000 to
// 1511, and its last 64 samples start at 1448.
std::vector<float> ramp(float from)
{
    std::vector<float> window(512);
    std::iota(window.begin(), window.end(), from);
    return window;
}

// Five calls are scripted and four of them fail. The sixth runs past the script and succeeds,
// which shows that the detector still works after a row of failures.
TEST(SileroVoiceDetector, CarriesStateAndContextOnlyFromSuccessfulCalls)
{
    std::vector<StubModel::Call> calls;
    auto model = std::make_unique<StubModel>(&calls);
    model->script = {StubModel::Answer::ok, StubModel::Answer::runtimeError, StubModel::Answer::noStateN,
                     StubModel::Answer::twoOutputs, StubModel::Answer::shortState};
    SileroVoiceDetector detector(std::move(model));

    EXPECT_EQ(std::get<float>(detector.speechProbability(ramp(1000))), 0.1f);
    const VoiceDetectorError failures[] = {
        std::get<VoiceDetectorError>(detector.speechProbability(ramp(2000))),
        std::get<VoiceDetectorError>(detector.speechProbability(ramp(3000))),
        std::get<VoiceDetectorError>(detector.speechProbability(ramp(4000))),
        std::get<VoiceDetectorError>(detector.speechProbability(ramp(5000))),
    };
    EXPECT_EQ(describe(failures[0]), QString("stub failure"));
    EXPECT_EQ(failures[1], VoiceDetectorError(AccelerationConfigurationError{"VAD 输出不完整"}));
    EXPECT_EQ(failures[2], VoiceDetectorError(AccelerationConfigurationError{"VAD 输出维度不正确"}));
    EXPECT_EQ(failures[3], VoiceDetectorError(AccelerationConfigurationError{"VAD 输出维度不正确"}));
    EXPECT_EQ(describe(failures[3]), QString("无效的并发加速配置：VAD 输出维度不正确"));
    // A result of 0.6 means that the four failed windows did reach the network, as calls 2 to 5.
    EXPECT_EQ(std::get<float>(detector.speechProbability(ramp(6000))), 0.6f);

    ASSERT_EQ(calls.size(), 6u);
    // 64 samples of context plus the window of 512.
    EXPECT_EQ(calls[0].input.size(), 576u);
    EXPECT_EQ(calls[0].sampleRate, 16000);
    EXPECT_EQ(std::vector<float>(calls[0].input.begin(), calls[0].input.begin() + 64), std::vector<float>(64, 0.0f))
        << "the first window follows 64 zeros";
    EXPECT_EQ(std::vector<float>(calls[0].input.begin() + 64, calls[0].input.end()), ramp(1000));
    EXPECT_EQ(calls[0].state, std::vector<float>(256, 0.0f));
    // Index 5 is the successful sixth call. Its input was put together before its answer came, so
    // it too still carries what call 1 left behind.
    for (std::size_t failed = 1; failed < 6; ++failed) {
        const std::vector<float> lastGoodWindow = ramp(1000);
        EXPECT_EQ(std::vector<float>(calls[failed].input.begin(), calls[failed].input.begin() + 64),
                  std::vector<float>(lastGoodWindow.end() - 64, lastGoodWindow.end()))
            << "call " << failed + 1 << " keeps the context of the last successful call";
        EXPECT_EQ(calls[failed].state, std::vector<float>(256, 1.0f)) << "call " << failed + 1;
    }
    EXPECT_EQ(std::get<float>(detector.speechProbability(ramp(7000))), 0.7f);
    // The seventh call carries on from the sixth: state 6, and a context that starts 64 samples
    // before the end of ramp(6000), at offset 512 - 64 = 448.
    EXPECT_EQ(calls[6].state, std::vector<float>(256, 6.0f));
    EXPECT_EQ(calls[6].input[0], 6000 + 448);
}

TEST(SileroVoiceDetector, WithoutTheModelFileCreationFails)
{
    QTemporaryDir empty;
    const VoiceDetectorCreation created = SileroVoiceDetector::create(Bundle({empty.path()}));
    ASSERT_TRUE(std::holds_alternative<VoiceDetectorError>(created));
    EXPECT_EQ(std::get<VoiceDetectorError>(created), VoiceDetectorError(AccelerationConfigurationError{"缺少 VAD 模型"}));
}

// Here the file exists, so the failure comes from loading it and is an InferenceError, not the
// configuration error of a missing file.
TEST(SileroVoiceDetector, AnUnreadableModelFileIsTheRuntimesError)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("VAD"));
    QFile file(dir.filePath("VAD/silero_vad.onnx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a model");
    file.close();
    const VoiceDetectorCreation created = SileroVoiceDetector::create(Bundle({dir.path()}));
    ASSERT_TRUE(std::holds_alternative<VoiceDetectorError>(created));
    EXPECT_TRUE(std::holds_alternative<InferenceError>(std::get<VoiceDetectorError>(created)));
    EXPECT_FALSE(describe(std::get<VoiceDetectorError>(created)).isEmpty());
}

} // namespace
