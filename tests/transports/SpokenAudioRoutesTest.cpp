/*
 * Sends one spoken phrase through the managed, Gemini and OpenAI routes and checks that each
 * uploads the samples it was given. The phrase is synthesised once, scaled to floats and streamed
 * to a fake server per route. The managed upload is decoded from its JSON body by the route's
 * handler, while the provider fakes decode theirs themselves. All uploads are compared with the
 * original integers only after the three runs have ended.
 */
#include "CloudClientFixture.h"
#include "SpokenPhrase.h"

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Real speech, resampled by sox to the capture format (16 kHz mono).
std::optional<std::vector<qint16>> spokenSamples(const QString &folder)
{
    const std::optional<QByteArray> wav =
        spokenPhrase(folder, {"-r", "16000", "-c", "1", "-b", "16"}, QStringLiteral("speech.wav"));
    return wav ? FakeProviderServer::wavSamples(*wav) : std::nullopt;
}

class SpokenAudioRoutesTest : public CloudClientFixture {};

TEST_F(SpokenAudioRoutesTest, EveryRouteUploadsTheSameSamples)
{
    if (!hasSpeechTools())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech";
    QTemporaryDir folder;
    const std::optional<std::vector<qint16>> spoken = spokenSamples(folder.path());
    ASSERT_TRUE(spoken.has_value());
    ASSERT_GT(spoken->size(), 8000u); // more than half a second of speech

    std::vector<float> samples;
    samples.reserve(spoken->size());
    // Full scale is 32767, so the lowest sample, -32768, lands just below -1.0.
    for (qint16 sample : *spoken)
        samples.push_back(float(sample) / 32767.0f);

    QList<std::vector<qint16>> managedUploads;
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [&managedUploads](const FakeHttpRequest &request) {
        const QByteArray audio = QByteArray::fromBase64(
            QJsonDocument::fromJson(request.body).object().value("audioBase64").toString().toLatin1());
        // An upload that is not readable WAV is not stored; the size check at the end then reports
        // it.
        if (auto decoded = FakeProviderServer::wavSamples(audio))
            managedUploads.append(*decoded);
        return FakeManagedBackend::Answer{200, "event: delta\ndata: {\"text\":\"Hello from the test microphone\"}\n"};
    });
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello from"), QStringLiteral(" the test microphone")}));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello from the test microphone")}));

    for (const MultimodalConfig &config : {managedConfig(), geminiConfig(), openAIConfig()}) {
        const StreamRun run = drain(service().transcriptionStream(samples, {}, {}, config, {}));
        // The message is built only when the check fails, so the error is not dereferenced while
        // it is empty.
        EXPECT_FALSE(run.error.has_value()) << cloudRequestError::debugDescription(*run.error).toStdString();
        EXPECT_EQ(run.pieces.join(QString()), QStringLiteral("Hello from the test microphone"));
    }

    // value(0) gives an empty vector when a route received nothing, which fails the size check
    // instead of reading out of range.
    const QList<std::vector<qint16>> received{managedUploads.value(0), m_gemini.receivedSamples().value(0),
                                              m_openAI.receivedSamples().value(0)};
    for (const std::vector<qint16> &upload : received) {
        ASSERT_EQ(upload.size(), spoken->size());
        int largestDifference = 0;
        for (size_t i = 0; i < upload.size(); ++i)
            largestDifference = std::max(largestDifference, std::abs(int(upload[i]) - int(spoken->at(i))));
        EXPECT_LE(largestDifference, 1); // float scaling may truncate by one step, never more
    }
}

} // namespace
