/*
 * Hands each request to a core shared through m_core, so the work can wind down after the service
 * that started it is destroyed. The request coroutines copy the shared pointer into a local before
 * they suspend and pass the caller's context through bound(), which ties it to the core's detach
 * flag; the destructor raises that flag. Streams go through keepingCore, whose relaying producer
 * holds the core instead.
 */
#include "transports/MultimodalService.h"

#include "core/LogText.h"
#include "transports/MultimodalServiceCore.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

MultimodalService::MultimodalService(Dependencies dependencies)
    : m_core(std::make_shared<MultimodalServiceCore>(std::move(dependencies)))
{
}

MultimodalService::~MultimodalService()
{
    // Has to happen here and not in the core's destructor: running requests hold the core, so it
    // may be destroyed only after they have ended.
    m_core->detach();
}

QString MultimodalService::encodedAudioLine(const EncodedAudio &audio, qsizetype sampleCount)
{
    const qint64 bytes = audio.data.size();
    // Four characters for each started group of three bytes, padding included: 10 bytes give 4 *
    // (12 / 3) = 16.
    const qint64 base64Bytes = 4 * ((bytes + 2) / 3);
    const double milliseconds = audio.encodingDuration.count() * 1000.0;
    // pcm_bytes counts two bytes per sample, the size of 16-bit PCM and not of floats: 16000
    // samples are logged as 32000.
    return QStringLiteral("Encoded audio format=%1 samples=%2 pcm_bytes=%3 encoded_bytes=%4 base64_bytes=%5 "
                          "encode_ms=%6 fallback=%7")
        .arg(audioRequestFormat::rawValue(audio.format))
        .arg(sampleCount)
        .arg(qint64(sampleCount) * 2)
        .arg(bytes)
        .arg(base64Bytes)
        .arg(qint64(std::round(milliseconds)))
        .arg(logText::boolText(audio.fellBackToWAV));
}

// Splits half the time-out evenly over the blocks and caps the share at kReplayPause. With 60 s,
// 160000 samples are 100 blocks with room for 300 ms each, so they get 100; 960000 samples are 600
// blocks and get 30000 / 600 = 50 ms. Fractions are dropped, so a very long clip can reach a pause
// of 0.
std::chrono::milliseconds MultimodalService::replayPause(qsizetype samples, std::chrono::milliseconds requestTimeout)
{
    // Rounded up, so a last partial block counts: 1601 samples make 2 blocks. A negative count is
    // taken as 0.
    const qsizetype blocks = (std::max<qsizetype>(samples, 0) + kReplayBlockSamples - 1) / kReplayBlockSamples;
    // Keeps an empty clip from dividing by zero below.
    if (blocks == 0)
        return kReplayPause;
    return std::min(kReplayPause, std::chrono::milliseconds(requestTimeout.count() / 2 / blocks));
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>> MultimodalService::fetchDirect(HttpExchangeRequest request,
                                                                                         RequestContext context)
{
    const std::shared_ptr<MultimodalServiceCore> core = m_core;
    co_return co_await core->fetchDirect(std::move(request), core->bound(context));
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>>
MultimodalService::fetchManaged(const char *path, QByteArray body, std::chrono::milliseconds timeout,
                                RequestContext context)
{
    const std::shared_ptr<MultimodalServiceCore> core = m_core;
    co_return co_await core->fetchManaged(path, std::move(body), timeout, core->bound(context));
}

std::optional<BFFClientConfig> MultimodalService::managedConfig() const
{
    return m_core->managedConfig();
}

// Cuts up to the first opening tag and from the last closing one, each on its own, so an answer
// with just one of the tags is still cut at that tag. Text without tags is merely trimmed.
QString MultimodalService::stripTranscriptionTags(const QString &text)
{
    static const QString opening = QStringLiteral("<transcription>");
    static const QString closing = QStringLiteral("</transcription>");
    QString result = text;
    const qsizetype open = result.indexOf(opening);
    if (open >= 0)
        result = result.mid(open + opening.size());
    // Searched in what the first cut left, so a closing tag that stood before the opening one no
    // longer counts.
    const qsizetype close = result.lastIndexOf(closing);
    if (close >= 0)
        result = result.left(close);
    return result.trimmed();
}

TextDeltaStream MultimodalService::keepingCore(
    const RequestContext &context, std::function<TextDeltaStream(MultimodalServiceCore &, const RequestContext &)> open)
{
    // The lambda is itself a coroutine, and its captures stay in the lambda object, not in the
    // coroutine's frame: `core` and `open` are valid only while that object is kept.
    return TextDeltaStream::start(
        m_core->bound(context),
        [core = m_core, open = std::move(open)](std::shared_ptr<TextDeltaChannel> channel,
                                                RequestContext inherited) -> QCoro::Task<> {
            // Opened with the inherited context, so dropping this stream cancels the inner one;
            // read to its very end, so the core outlives its producer.
            TextDeltaStream inner = open(*core, inherited);
            for (;;) {
                TextDeltaEvent event = co_await inner.next();
                // An event without a piece is the end of the inner stream, and relayEnd passes on
                // how it ended.
                if (event.piece) {
                    channel->yield(std::move(*event.piece));
                } else {
                    channel->relayEnd(std::move(event));
                    co_return;
                }
            }
        });
}

TextDeltaStream MultimodalService::transcriptionStream(std::vector<float> samples, std::optional<QString> prompt,
                                                       QStringList hotWords, MultimodalConfig config,
                                                       const RequestContext &context)
{
    // The lambda moves its captures out when called, so it has its arguments for one call only;
    // the producer in keepingCore calls it once.
    return keepingCore(context, [samples = std::move(samples), prompt = std::move(prompt), hotWords = std::move(hotWords),
                                 config = std::move(config)](MultimodalServiceCore &core,
                                                             const RequestContext &inherited) mutable {
        return core.transcriptionStream(std::move(samples), std::move(prompt), std::move(hotWords), std::move(config),
                                        inherited);
    });
}

TextDeltaStream MultimodalService::streamTranscription(EncodedAudio audio, std::optional<QString> prompt,
                                                       QStringList hotWords, MultimodalConfig config,
                                                       const RequestContext &context)
{
    return keepingCore(context, [audio = std::move(audio), prompt = std::move(prompt), hotWords = std::move(hotWords),
                                 config = std::move(config)](MultimodalServiceCore &core,
                                                             const RequestContext &inherited) mutable {
        return core.streamTranscription(std::move(audio), std::move(prompt), std::move(hotWords), std::move(config),
                                        inherited);
    });
}

QCoro::Task<TextResult> MultimodalService::transcribe(std::vector<float> samples, std::optional<QString> prompt,
                                                      QStringList hotWords, MultimodalConfig config,
                                                      RequestContext context)
{
    const std::shared_ptr<MultimodalServiceCore> core = m_core; // until the answer, whatever becomes of the service
    co_return co_await core->transcribe(std::move(samples), std::move(prompt), std::move(hotWords), std::move(config),
                                        core->bound(context));
}

QCoro::Task<TextResult> MultimodalService::completeText(QString message, QString systemPrompt, MultimodalConfig config,
                                                        std::optional<VoiceCommandProcessingMode> mode,
                                                        QString operation, RequestContext context)
{
    const std::shared_ptr<MultimodalServiceCore> core = m_core;
    co_return co_await core->completeText(std::move(message), std::move(systemPrompt), std::move(config), mode,
                                          std::move(operation), core->bound(context));
}

QCoro::Task<TextResult> MultimodalService::transcribeWithDashScopeCompatible(QByteArray wav, MultimodalConfig config,
                                                                             RequestContext context)
{
    const std::shared_ptr<MultimodalServiceCore> core = m_core;
    co_return co_await core->transcribeWithDashScopeCompatible(std::move(wav), std::move(config),
                                                               core->bound(context));
}

void MultimodalService::log(const QString &message) const
{
    m_core->log(message);
}

void MultimodalService::logEncodedAudio(const EncodedAudio &audio, qsizetype sampleCount) const
{
    m_core->logEncodedAudio(audio, sampleCount);
}

// The reference gives no share in the core, so it must not be kept beyond the service. A request
// made through it runs with the context as given, without bound(), so the service has to stay
// alive until that request ends. The same holds for the accessors below.
GeminiRequests &MultimodalService::gemini()
{
    return m_core->gemini();
}

OpenAICompatibleRequests &MultimodalService::openAICompatible()
{
    return m_core->openAICompatible();
}

ManagedRequests &MultimodalService::managed()
{
    return m_core->managed();
}

DashScopeNativeRecognition &MultimodalService::dashScopeNative()
{
    return m_core->dashScopeNative();
}

} // namespace talvenor
