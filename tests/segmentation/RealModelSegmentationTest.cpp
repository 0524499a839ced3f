// The real voice-activity model on synthetic speech: three spoken phrases joined by a second of
// silence each must come back as three segments, cut inside the silences.

#include "platform/Bundle.h"
#include "segmentation/AccelerationCaptureWorker.h"
#include "segmentation/SegmentDrain.h"
#include "segmentation/SileroDetectorSource.h"
#include "segmentation/SileroVoiceDetector.h"
#include "support/SpokenSpeech.h"
#include "segmentation/TextDisplay.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace talvenor;

namespace {

TEST(RealModelSegmentation, CutsSpeechInsideThePauses)
{
    QTemporaryDir dir;
    const QStringList phrases = {
        "The quick brown fox jumps over the lazy dog near the river bank",
        "Please send the quarterly report to everyone in the office today",
        "We will meet again tomorrow morning to talk about the new plan",
    };
    std::vector<float> recording;
    std::vector<std::pair<std::int64_t, std::int64_t>> speech; // first and last loud sample of each phrase
    for (int i = 0; i < phrases.size(); ++i) {
        if (i > 0)
            recording.insert(recording.end(), 16000, 0.0f);
        const std::vector<float> phrase = talvenor::testing::spokenSpeech(dir.path(), QString::number(i), phrases[i], 16000);
        ASSERT_GT(phrase.size(), 32000u) << "espeak-ng and sox made no speech";
        const auto loud = [](float s) { return std::fabs(s) > 0.01f; };
        const auto first = std::find_if(phrase.begin(), phrase.end(), loud) - phrase.begin();
        const auto last = phrase.rend() - std::find_if(phrase.rbegin(), phrase.rend(), loud) - 1;
        speech.emplace_back(std::int64_t(recording.size()) + first, std::int64_t(recording.size()) + last);
        recording.insert(recording.end(), phrase.begin(), phrase.end());
    }

    const Bundle bundle = Bundle::fromEnvironment();
    const AccelerationConfiguration configuration =
        AccelerationConfiguration{}.applyingTextDisplay(TextDisplayMode::whileSpeaking, TextDisplayFrequency::aggressive);
    AccelerationCaptureWorker worker({configuration, true, false, QStringLiteral("segmentation"), {}, {}}, [&bundle] { return SileroVoiceDetector::create(bundle); });
    QStringList reports;
    QObject context;
    QObject::connect(&worker, &AccelerationCaptureWorker::reported, &context,
                     [&reports](const QString &event, std::optional<int>) { reports << event; });
    for (std::size_t at = 0; at < recording.size(); at += 1600) // blocks of 100 ms, as captured
        worker.append(std::vector<float>(recording.begin() + std::ptrdiff_t(at),
                                         recording.begin() + std::ptrdiff_t(std::min(at + 1600, recording.size()))));
    worker.release();
    const std::vector<SpeechSegment> segments = QCoro::waitFor(talvenor::testing::drain(worker.segments()));

    EXPECT_FALSE(reports.contains("vad_unavailable:remaining_audio_preserved"));
    ASSERT_EQ(segments.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(segments[i].reason, QString("pause"));
        EXPECT_GT(segments[i].end, speech[i].second) << "segment " << i << " cut before the phrase ended";
        EXPECT_LT(segments[i].end, speech[i + 1].first) << "segment " << i << " cut after the next phrase began";
        EXPECT_TRUE(segments[i].hasConfirmedSpeech);
        EXPECT_TRUE(segments[i].vadAnalysisComplete);
    }
    EXPECT_TRUE(segments[2].isTail);
    EXPECT_EQ(segments[2].end, std::int64_t(recording.size()));
    EXPECT_TRUE(segments[2].hasConfirmedSpeech);
    EXPECT_TRUE(segments[2].vadAnalysisComplete);
}

// The speech probability of every 512-sample window of `stream`, in order; empty when a window
// could not be rated.
std::vector<float> rate(VoiceDetector &detector, const std::vector<float> &stream)
{
    std::vector<float> probabilities;
    for (std::size_t at = 0; at + 512 <= stream.size(); at += 512) {
        const auto rated = detector.speechProbability(std::span(stream).subspan(at, 512));
        if (!std::holds_alternative<float>(rated))
            return {};
        probabilities.push_back(std::get<float>(rated));
    }
    return probabilities;
}

std::unique_ptr<VoiceDetector> detectorOf(VoiceDetectorCreation created)
{
    auto *detector = std::get_if<std::unique_ptr<VoiceDetector>>(&created);
    return detector ? std::move(*detector) : nullptr;
}

// Two recordings at once (one still being cut while the next one records) on detectors of one
// shared network rate exactly as each would on a network of its own: no state of one stream
// reaches the other.
TEST(RealModelSegmentation, DetectorsSharingOneNetworkRateTheirStreamsAsAlone)
{
    QTemporaryDir dir;
    const std::vector<float> speech = talvenor::testing::spokenSpeech(
        dir.path(), QStringLiteral("a"), QStringLiteral("Please send the quarterly report to everyone"), 16000);
    ASSERT_GT(speech.size(), 32000u) << "espeak-ng and sox made no speech";
    std::vector<float> hum(speech.size());
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = 0.05f * float(std::sin(2.0 * M_PI * 120.0 * double(i) / 16000.0));

    const Bundle bundle = Bundle::fromEnvironment();
    const std::unique_ptr<VoiceDetector> alone = detectorOf(SileroVoiceDetector::create(bundle));
    const std::unique_ptr<VoiceDetector> humAlone = detectorOf(SileroVoiceDetector::create(bundle));
    ASSERT_TRUE(alone && humAlone);
    const std::vector<float> expected = rate(*alone, speech);
    const std::vector<float> expectedHum = rate(*humAlone, hum);
    ASSERT_FALSE(expected.empty());
    ASSERT_NE(expected, expectedHum);

    SileroDetectorSource source(bundle);
    const std::unique_ptr<VoiceDetector> first = detectorOf(source.create());
    const std::unique_ptr<VoiceDetector> second = detectorOf(source.create());
    ASSERT_TRUE(first && second);
    std::vector<float> shared, sharedHum;
    std::thread other([&] { sharedHum = rate(*second, hum); });
    shared = rate(*first, speech);
    other.join();
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(sharedHum, expectedHum);
    // A later recording starts from a clean state on the same network.
    const std::unique_ptr<VoiceDetector> later = detectorOf(source.create());
    ASSERT_TRUE(later);
    EXPECT_EQ(rate(*later, speech), expected);
}

// Whether the runtime library is mapped into this process (the test program does not link it).
bool isRuntimeLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libonnxruntime");
}

// Between takes the program lets go of the model: the runtime leaves the process once no
// detector uses it, a detector still rating keeps it (and rates on) until it goes, and the model
// loaded again for the next take rates as the first one did.
TEST(RealModelSegmentation, AReleasedModelLeavesWithItsLastDetectorAndLoadsAgainAlike)
{
    QTemporaryDir dir;
    const std::vector<float> speech = talvenor::testing::spokenSpeech(
        dir.path(), QStringLiteral("a"), QStringLiteral("Please send the quarterly report to everyone"), 16000);
    ASSERT_GT(speech.size(), 32000u) << "espeak-ng and sox made no speech";
    const std::vector<float> firstHalf(speech.begin(), speech.begin() + std::ptrdiff_t(speech.size() / 2 / 512 * 512));
    const std::vector<float> secondHalf(speech.begin() + std::ptrdiff_t(firstHalf.size()), speech.end());

    ASSERT_FALSE(isRuntimeLoaded());
    SileroDetectorSource source(Bundle::fromEnvironment());
    std::unique_ptr<VoiceDetector> first = detectorOf(source.create());
    ASSERT_TRUE(first);
    EXPECT_TRUE(isRuntimeLoaded());
    const std::vector<float> expected = rate(*first, speech);
    ASSERT_FALSE(expected.empty());

    // A take under way when the model is let go finishes on it.
    std::unique_ptr<VoiceDetector> during = detectorOf(source.create());
    ASSERT_TRUE(during);
    std::vector<float> rated = rate(*during, firstHalf);
    source.releaseUnused();
    first.reset();
    EXPECT_TRUE(isRuntimeLoaded());
    const std::vector<float> rest = rate(*during, secondHalf);
    rated.insert(rated.end(), rest.begin(), rest.end());
    EXPECT_EQ(rated, expected);
    during.reset();
    EXPECT_FALSE(isRuntimeLoaded()) << "the runtime stayed loaded with no detector left";

    // The next take loads it again, and a release with nothing loaded is harmless.
    source.releaseUnused();
    const std::unique_ptr<VoiceDetector> next = detectorOf(source.create());
    ASSERT_TRUE(next);
    EXPECT_EQ(rate(*next, speech), expected);
}

// The model missing at the first take does not stay missing: the next take loads it.
TEST(RealModelSegmentation, ASourceWhoseModelWasMissingLoadsItAtTheNextDetector)
{
    const QString installed = Bundle::fromEnvironment().path(QStringLiteral("silero_vad"), QStringLiteral("onnx"),
                                                             QStringLiteral("VAD"));
    ASSERT_FALSE(installed.isEmpty());
    QTemporaryDir folder;
    SileroDetectorSource source(Bundle({folder.path()}));
    const VoiceDetectorCreation missing = source.create();
    ASSERT_TRUE(std::holds_alternative<VoiceDetectorError>(missing));
    EXPECT_EQ(std::get<VoiceDetectorError>(missing), VoiceDetectorError(AccelerationConfigurationError{"缺少 VAD 模型"}));

    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("VAD"))));
    ASSERT_TRUE(QFile::copy(installed, folder.filePath(QStringLiteral("VAD/silero_vad.onnx"))));
    EXPECT_TRUE(detectorOf(source.create()));
}

} // namespace
