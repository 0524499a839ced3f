// The detector source shared by every take, on the real model: takes on several threads at once
// load, rate with and drop their detectors while the program lets go of the model between them.

#include "platform/Bundle.h"
#include "segmentation/SileroDetectorSource.h"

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

TEST(SileroDetectorSource, TakesOnSeveralThreadsRateAlikeWhileTheModelIsReleasedBetweenThem)
{
    const std::vector<float> stream = hum(24);
    SileroDetectorSource source(Bundle::fromEnvironment());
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
}

} // namespace
