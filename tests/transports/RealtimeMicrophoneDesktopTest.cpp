// Speech played into the headless desktop's virtual microphone, captured for real, handed
// through the audio bridge to a realtime session and streamed to the fake recognition socket.
#include "SpokenPhrase.h"

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderService.h"
#include "fakes/FakeFunASRServer.h"
#include "platform/Clock.h"
#include "support/CaptureWaits.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/SpokenCaptureSetUp.h"
#include "transports/FunASRAudioBridge.h"
#include "transports/FunASRRealtimeSession.h"


#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr double kMicRate = 48000;

// Turns samples into 16-bit values through the protocol's own conversion, so that rounding cannot
// differ from what was streamed. The low byte comes first: 0x34 0x12 gives 0x1234. The quint8
// casts stop a byte above 0x7F from spreading its sign into the high half.
std::vector<qint16> pcm(const std::vector<float> &samples)
{
    const QByteArray data = funASRProtocol::pcm16Data(samples);
    std::vector<qint16> values;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        values.push_back(qint16(quint16(quint8(data[i]) | (quint8(data[i + 1]) << 8))));
    return values;
}

// Root mean square over a window. The sum stops at the end of the samples but the divisor stays
// count, so a window running past the end reads quieter. A count of 0 divides by 1.
double rms(const std::vector<qint16> &samples, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / double(std::max<size_t>(count, 1)));
}

class RealtimeMicrophone : public ::testing::Test, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        setUpSpokenCapture([this] { return build(); });
        // A skip or a fatal failure inside the helper only returns from the helper, so it has to
        // be checked here before the server is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server.start());
    }

    FakeFunASRServer server;
};

TEST_F(RealtimeMicrophone, SpeechStreamsThroughTheBridgeAndTheScriptedSentencesComeBackInOrder)
{
    // The phrase as mono floats at the virtual microphone's rate (the feeder writes each value
    // to both channels).
    const std::vector<float> speech = spokenSpeech(dir.path(), QStringLiteral("speech"), kSpokenPhrase, int(kMicRate));
    ASSERT_GT(speech.size(), size_t(kMicRate / 2)) << "espeak-ng and sox made no speech";

    // A faint tone keeps the microphone healthy before and after the speech, which starts once
    // the capture is ready.
    std::atomic<qint64> speechStart{-1};
    // The feeder asks for each frame by its number. While speechStart is -1, and again once the
    // phrase has run out, it gets the tone; in between it gets the sample at its distance from the
    // start.
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), [&](qint64 frame) {
        const qint64 start = speechStart.load();
        if (start >= 0 && frame >= start && frame - start < qint64(speech.size()))
            return speech.at(size_t(frame - start));
        return 0.01f * float(std::sin(2.0 * M_PI * 200.0 * double(frame) / kMicRate));
    });

    // The sentences are scripted back to front. The signal must report them as they arrive, while
    // the final text must put "Hello from" first again.
    server.setScript({FakeFunASRScript::Start::answer,
                      {{2, QStringLiteral("the test microphone"), 2100}, {1, QStringLiteral("Hello from"), 900}},
                      FakeFunASRScript::Ending::finished,
                      {}});
    FunASRRealtimeSession session(QStringLiteral("sk-desktop"), FunASRRequestProfile::precompiled(std::nullopt),
                                  DashScopeEndpoint{QUrl(QStringLiteral("http://127.0.0.1:1")), QUrl(server.baseUrl())},
                                  SystemClock::instance());
    QStringList sentences;
    QObject::connect(&session, &RealtimeRecognitionSession::sentenceAccepted,
                     [&](const FunASRFinalSentence &sentence) { sentences.append(sentence.text); });
    const std::shared_ptr<FunASRAudioBridge> bridge = FunASRAudioBridge::feeding(&session);
    session.openSocket();

    // The capture thread keeps its own copy of what it handed over, for the comparison.
    std::mutex capturedMutex;
    std::vector<float> captured;
    auto recorder = pool->leaseSharedRecorder(AudioCaptureProcessingMode::standard, AudioInputRouteMode::configured);
    auto startup = std::make_shared<AudioCaptureStartup>();
    // The consumer is set before the capture starts, so the first block is not missed. The lock
    // covers only the copy and is released before the bridge is called.
    startup->samples().setConsumer([&](const std::vector<float> &block) {
        {
            std::lock_guard lock(capturedMutex);
            captured.insert(captured.end(), block.begin(), block.end());
        }
        bridge->append(block);
    });
    ASSERT_EQ(startCaptureAndWait(*recorder, startup), nullptr);
    // The start lies 4800 frames, a tenth of a second, ahead of what is already written. Were it
    // already past, the feeder would begin in the middle of the phrase.
    const qint64 start = feeder.framesWritten() + qint64(kMicRate / 10);
    speechStart = start;
    // Another 19200 frames, 0.4 seconds, let the end of the phrase get through the capture before
    // it is stopped.
    const qint64 end = start + qint64(speech.size()) + qint64(kMicRate * 0.4);
    ASSERT_TRUE(spinUntil([&] { return feeder.framesWritten() >= end; }, 20000));
    // Stopping comes first; in the other order, blocks could still be appended after the bridge
    // was emptied.
    recorder->stopCapture();
    bridge->takeSamples();

    const TextResult result = QCoro::waitFor(session.finalText());
    ASSERT_TRUE(std::holds_alternative<QString>(result))
        << cloudRequestError::debugDescription(std::get<CloudRequestError>(result)).toStdString();
    EXPECT_EQ(std::get<QString>(result), kSpokenPhrase);
    EXPECT_EQ(sentences, (QStringList{QStringLiteral("the test microphone"), QStringLiteral("Hello from")}));

    std::vector<float> handedOver;
    {
        std::lock_guard lock(capturedMutex);
        handedOver = captured;
    }
    const std::vector<qint16> expected = pcm(handedOver);
    // Guards the comparison below, which two empty lists would pass.
    ASSERT_GT(expected.size(), size_t(16000));
    EXPECT_TRUE(server.receivedSamples() == expected) << "received " << server.receivedSamples().size()
                                                      << " samples, captured " << expected.size();
    // The speech is in there: somewhere a quarter second is far louder than the faint tone.
    double loudest = 0;
    // The windows overlap by half, so a loud stretch across one border is caught by the next
    // window. The limit is about 1638, while the tone of amplitude 0.01 has a level of about 232
    // at unchanged gain.
    for (size_t from = 0; from + 4000 <= expected.size(); from += 2000)
        loudest = std::max(loudest, rms(expected, from, 4000));
    EXPECT_GT(loudest, 0.05 * 32767);
    EXPECT_EQ(server.finishTaskCount(), 1);
    EXPECT_TRUE(server.violations().isEmpty()) << server.violations().join('\n').toStdString();
}

} // namespace
