// The real voice-activity model on synthetic speech: three spoken phrases joined by a second of
// silence each must come back as three segments, cut inside the silences.

#include "platform/Bundle.h"
#include "segmentation/AccelerationCaptureWorker.h"
#include "segmentation/SegmentDrain.h"
#include "segmentation/SileroVoiceDetector.h"
#include "support/SpokenSpeech.h"
#include "segmentation/TextDisplay.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cmath>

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
    AccelerationCaptureWorker worker({configuration, true, false}, [&bundle] { return SileroVoiceDetector::create(bundle); });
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

} // namespace
