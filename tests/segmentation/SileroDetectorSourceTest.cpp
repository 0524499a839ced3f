// The detector source shared by every take, on the real model in this process and in the
// program's helper: takes on several threads at once load, rate with and drop their detectors
// while the program lets go of the model between them, and the helper rates as this process does.

#include "platform/Bundle.h"
#include "segmentation/SileroDetectorSource.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace talvenor;

namespace {

// A hum that rises and falls, so the ratings depend on each window and on the state before it.
std::vector<float> hum(std::size_t windows)
{
    std::vector<float> samples(windows * VoiceDetector::kWindowSamples);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(2.0 * M_PI * 180.0 * double(i) / 16000.0) * std::sin(double(i) / 3000.0));
    return samples;
}

// The ratings of a fresh detector from `source` over `stream`; empty when none could be made or a
// window could not be rated.
std::vector<float> rateOnce(SileroDetectorSource &source, const std::vector<float> &stream)
{
    VoiceDetectorCreation created = source.create();
    auto *detector = std::get_if<std::unique_ptr<VoiceDetector>>(&created);
    if (!detector || !*detector)
        return {};
    std::vector<float> ratings;
    for (std::size_t at = 0; at + VoiceDetector::kWindowSamples <= stream.size(); at += VoiceDetector::kWindowSamples) {
        const auto rated = (*detector)->speechProbability(std::span(stream).subspan(at, VoiceDetector::kWindowSamples));
        if (!std::holds_alternative<float>(rated))
            return {};
        ratings.push_back(std::get<float>(rated));
    }
    return ratings;
}

QString voiceActivityHelper()
{
    return QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("bin/talvenor-voice-activity"));
}

enum class ModelPlace { thisProcess, helper };

class SileroDetectorSourceTest : public ::testing::TestWithParam<ModelPlace> {
protected:
    QString helperProgram() const { return GetParam() == ModelPlace::helper ? voiceActivityHelper() : QString(); }
};

TEST_P(SileroDetectorSourceTest, TakesOnSeveralThreadsRateAlikeWhileTheModelIsReleasedBetweenThem)
{
    const std::vector<float> stream = hum(24);
    SileroDetectorSource source(Bundle::fromEnvironment(), helperProgram());
    if (const VoiceDetectorCreation created = source.create(); !std::holds_alternative<std::unique_ptr<VoiceDetector>>(created))
        FAIL() << describe(std::get<VoiceDetectorError>(created)).toStdString();
    const std::vector<float> expected = rateOnce(source, stream);
    ASSERT_EQ(expected.size(), 24u);

    std::atomic<int> mismatches = 0;
    std::atomic<int> running = 3;
    std::vector<std::thread> takes;
    for (int thread = 0; thread < 3; ++thread) {
        takes.emplace_back([&] {
            for (int take = 0; take < 4; ++take) {
                if (rateOnce(source, stream) != expected)
                    ++mismatches;
            }
            --running;
        });
    }
    int releases = 0;
    while (running.load() > 0) {
        source.releaseUnused();
        ++releases;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread &take : takes)
        take.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(releases, 0);
    source.releaseUnused();
    EXPECT_EQ(rateOnce(source, stream), expected);

    // The same network gives the same ratings wherever it runs.
    SileroDetectorSource inThisProcess(Bundle::fromEnvironment());
    EXPECT_EQ(rateOnce(inThisProcess, stream), expected);
}

INSTANTIATE_TEST_SUITE_P(Places, SileroDetectorSourceTest, ::testing::Values(ModelPlace::thisProcess, ModelPlace::helper),
                         [](const auto &info) { return info.param == ModelPlace::helper ? "Helper" : "ThisProcess"; });

// A helper that cannot load the model says why, in the runtime's words.
TEST(SileroDetectorSource, AHelperThatCannotLoadTheModelSaysWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("VAD")));
    QFile model(QDir(folder.path()).filePath(QStringLiteral("VAD/silero_vad.onnx")));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("not a model");
    model.close();
    SileroDetectorSource source(Bundle({folder.path()}), voiceActivityHelper());
    const VoiceDetectorCreation created = source.create();
    ASSERT_TRUE(std::holds_alternative<VoiceDetectorError>(created));
    const QString message = describe(std::get<VoiceDetectorError>(created));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains(QStringLiteral("stopped answering"))) << message.toStdString();
}

} // namespace
