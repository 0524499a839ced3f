/*
 * Chooses the route of each request from its configuration and passes the work to one of the
 * request objects it owns. Raw samples are encoded and logged before they are sent; on the
 * realtime route they are replayed unencoded to a recognition session instead. One flag,
 * m_detached, winds the core down: contexts from bound() are cancelled with it, and the settings
 * loader, the allowance refresh and the log observer are no longer called. Producers and callbacks
 * capture a plain `this`, so whoever starts a request must hold the core until it has ended.
 */
#include "transports/MultimodalServiceCore.h"

#include "core/DebugLogger.h"
#include "platform/Clock.h"
#include "providers/ManagedUploadFormatCache.h"
#include "transports/FunASRRealtimeSession.h"
#include "transports/TransportsLogging.h"

#include <QCoreApplication>

namespace talvenor {

namespace {

CloudRequestError serviceError(MultimodalServiceError::Kind kind)
{
    return MultimodalServiceError::of(kind);
}

DashScopeASRAudioPayload payloadOf(const EncodedAudio &audio)
{
    return {audio.data, audioRequestFormat::rawValue(audio.format), audio.sampleRate, audio.duration.count()};
}

} // namespace

// The request objects are built from m_environment, which is built from m_dependencies, so these
// members must be initialised in that order. The lambdas hold `this`: the core must stay at one
// address, and none of them may run during construction, as they ask isDetached() and m_detached
// comes last in the list.
MultimodalServiceCore::MultimodalServiceCore(MultimodalService::Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_environment{m_dependencies.network, m_dependencies.clock, [this](const QString &message) { log(message); }}
    , m_gemini(m_environment)
    , m_openAICompatible(m_environment)
    , m_managed(m_environment, m_dependencies.identity, [this] { return loadManagedConfig(); },
                [this] {
                    // A refresh asked for while a request winds down is dropped, and a missing
                    // callback is accepted; calling an empty std::function would throw.
                    if (!isDetached() && m_dependencies.refreshManagedEntitlement)
                        m_dependencies.refreshManagedEntitlement();
                })
    , m_dashScopeNative(m_environment, m_dependencies.dashScope)
    , m_detached(std::make_shared<CancellationFlag>())
{
}

// Reaches the running requests through the connections made in bound(). Nothing here lowers the
// flag again, so contexts bound later start out cancelled.
void MultimodalServiceCore::detach()
{
    m_detached->cancel();
}

// Makes a context that ends with the caller's cancellation or with detach(), whichever comes
// first, and keeps the caller's time-out override.
RequestContext MultimodalServiceCore::bound(const RequestContext &context) const
{
    std::shared_ptr<CancellationFlag> cancellation = CancellationFlag::linkedTo(context.cancellation);
    // The signal of an earlier cancel() would not reach a connection made now, so a core already
    // detached cancels the new flag directly.
    if (isDetached())
        cancellation->cancel();
    else
        QObject::connect(m_detached.get(), &CancellationFlag::cancelled, cancellation.get(), &CancellationFlag::cancel);
    return {context.timeoutOverride, std::move(cancellation)};
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>> MultimodalServiceCore::fetchDirect(HttpExchangeRequest request,
                                                                                             RequestContext context)
{
    co_return co_await directProvider::fetch(m_environment.network, m_environment.clock, std::move(request),
                                             std::move(context));
}

QCoro::Task<std::variant<HttpResponse, CloudRequestError>>
MultimodalServiceCore::fetchManaged(const char *path, QByteArray body, std::chrono::milliseconds timeout,
                                    RequestContext context)
{
    co_return co_await m_managed.fetchSigned(path, std::move(body), timeout, std::move(context));
}

// Being detached, having no loader and having no settings all look the same to callers: no
// configuration. m_managed loads through this method too, so a request that is winding down finds
// none either.
std::optional<BFFClientConfig> MultimodalServiceCore::loadManagedConfig() const
{
    if (isDetached() || !m_dependencies.loadManagedConfig)
        return std::nullopt;
    return m_dependencies.loadManagedConfig();
}

void MultimodalServiceCore::log(const QString &message) const
{
    const QString line = QLatin1String(MultimodalService::kLogPrefix) + message;
    // Only the observer is dropped after detach(); the debug log still gets the last lines of
    // requests that are winding down.
    if (m_dependencies.logObserver && !isDetached())
        m_dependencies.logObserver(line);
    // The debug log writes the line to the system log itself; writing it there here as well
    // would print every line twice. Without an application there is no debug log to reach.
    if (QCoreApplication::instance())
        DebugLogger::shared().logFromAnyThread(line);
    else
        qCInfo(lcTransports).noquote() << line;
}

void MultimodalServiceCore::logEncodedAudio(const EncodedAudio &audio, qsizetype sampleCount) const
{
    log(MultimodalService::encodedAudioLine(audio, sampleCount));
}

// Asks the cache afresh on each call, so the answer may differ between clips. It is a preference:
// the encoded audio can still have fallen back to WAV, which encodedAudioLine reports.
bool MultimodalServiceCore::prefersM4A(const MultimodalConfig &config) const
{
    return audioRequestFormat::preferredForUpload(config.transcriptionRoute == TranscriptionRoute::defaultBFF,
                                                  config.usesDashScopeNativeASR(),
                                                  m_dependencies.uploadFormatCache.preferredAudioFormat()) ==
           AudioRequestFormat::m4a;
}

TextDeltaStream MultimodalServiceCore::transcriptionStream(std::vector<float> samples, std::optional<QString> prompt,
                                                       QStringList hotWords, MultimodalConfig config,
                                                       const RequestContext &context)
{
    if (config.transcriptionRoute == TranscriptionRoute::disabled)
        return TextDeltaStream::failed(serviceError(MultimodalServiceError::Kind::serviceDisabled));
    // Decided before the length limit, which binds the managed route alone. The replay takes
    // neither the prompt nor the hot words.
    if (config.usesFunASRRealtime()) {
        return TextDeltaStream::start(context, [this, samples = std::move(samples), config = std::move(config)](
                                                   std::shared_ptr<TextDeltaChannel> channel, RequestContext inherited) {
            // Passing the samples and configuration by value gives the coroutine its own copies in
            // its frame, independent of this lambda's captures.
            return runRealtimeReplay(std::move(channel), std::move(inherited), samples, config);
        });
    }
    // Exactly 4800000 samples still pass, one more fails. At the replay's pace of 1600 samples per
    // 100 ms that is 300 s of speech.
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF &&
        qsizetype(samples.size()) > MultimodalService::kManagedDurationLimitSamples)
        return TextDeltaStream::failed(serviceError(MultimodalServiceError::Kind::audioDurationExceeded));

    const bool preferM4A = prefersM4A(config); // chosen when the stream is created
    return TextDeltaStream::start(context, [this, samples = std::move(samples), preferM4A, prompt = std::move(prompt),
                                            hotWords = std::move(hotWords), config = std::move(config)](
                                               std::shared_ptr<TextDeltaChannel> channel, RequestContext inherited) {
        return runEncodedClipStream(std::move(channel), std::move(inherited), samples, preferM4A, prompt, hotWords,
                                    config);
    });
}

QCoro::Task<> MultimodalServiceCore::runEncodedClipStream(std::shared_ptr<TextDeltaChannel> channel,
                                                      RequestContext context, std::vector<float> samples,
                                                      bool preferM4A, std::optional<QString> prompt,
                                                      QStringList hotWords, MultimodalConfig config)
{
    // Read before the move below, which takes the contents of `samples` away.
    const qsizetype sampleCount = qsizetype(samples.size());
    EncodedAudio audio = co_await EncodedAudio::encode(std::move(samples), preferM4A, m_dependencies.m4aEncoder);
    // The context may have been cancelled while the encoding was awaited; ending here keeps an
    // abandoned clip from being logged and sent.
    if (context.isCancelled()) {
        channel->fail(RequestCancelled{});
        co_return;
    }
    logEncodedAudio(audio, sampleCount);
    // Given the same context, so a cancellation reaches the inner stream too. An immediate
    // refusal, such as missing managed settings, arrives through the loop below like any other
    // end.
    TextDeltaStream inner = streamTranscription(std::move(audio), std::move(prompt), std::move(hotWords),
                                                std::move(config), context);
    for (;;) {
        TextDeltaEvent event = co_await inner.next();
        if (event.piece) {
            channel->yield(std::move(*event.piece));
        } else {
            channel->relayEnd(std::move(event));
            co_return;
        }
    }
}

// Feeds a recorded clip to a realtime session block by block, then waits for the final text and
// yields it as one piece. Each way out after a cancellation or an error finishes the session first
// and then fails the channel.
QCoro::Task<> MultimodalServiceCore::runRealtimeReplay(std::shared_ptr<TextDeltaChannel> channel, RequestContext context,
                                                   std::vector<float> samples, MultimodalConfig config)
{
    std::unique_ptr<RealtimeRecognitionSession> session = createRealtimeSession(config);
    session->openSocket();

    const qsizetype count = qsizetype(samples.size());
    const std::chrono::milliseconds pause = MultimodalService::replayPause(count, context.timeout());
    // 4000 samples go out as 1600, 1600 and 800. An empty clip skips the loop and goes straight to
    // finishCapture().
    for (qsizetype offset = 0; offset < count; offset += MultimodalService::kReplayBlockSamples) {
        if (context.isCancelled()) {
            session->finish(RequestCancelled{});
            channel->fail(RequestCancelled{});
            co_return;
        }
        const qsizetype length = std::min(MultimodalService::kReplayBlockSamples, count - offset);
        session->appendSamples(std::span<const float>(samples.data() + offset, size_t(length)));
        // A false result is treated as the wait being cut short by the cancellation. The pause
        // follows the last block too.
        if (!co_await sleepFor(m_dependencies.clock, pause, context.cancellation)) {
            session->finish(RequestCancelled{});
            channel->fail(RequestCancelled{});
            co_return;
        }
    }
    session->finishCapture();

    RealtimeRecognitionSession *raw = session.get();
    // Bounds the life of the connection below. Declared after `session`, it is destroyed first, so
    // the signal is disconnected before `raw` can dangle.
    QObject cancelGuard;
    if (context.cancellation)
        QObject::connect(context.cancellation.get(), &CancellationFlag::cancelled, &cancelGuard,
                         [raw] { raw->finish(RequestCancelled{}); });
    TextResult result = co_await session->finalText();
    if (auto *text = std::get_if<QString>(&result)) {
        channel->yield(std::move(*text));
        channel->finish();
    } else {
        // The caller gets the error that finalText() returned; the RequestCancelled given here
        // goes to the session only.
        session->finish(RequestCancelled{});
        channel->fail(std::get<CloudRequestError>(std::move(result)));
    }
}

// Looks up the vocabulary id first, as both a session from the hook and the one built here take
// it. Without the vocabulary hook the id is simply absent.
std::unique_ptr<RealtimeRecognitionSession> MultimodalServiceCore::createRealtimeSession(const MultimodalConfig &config)
{
    const RealtimeRecognitionHooks &hooks = m_dependencies.realtime;
    const std::optional<QString> vocabularyId = hooks.vocabularyId ? hooks.vocabularyId(config) : std::nullopt;
    if (hooks.createSession)
        return hooks.createSession(config.apiKeyForRequestRole(), vocabularyId);
    return std::make_unique<FunASRRealtimeSession>(config.apiKeyForRequestRole(),
                                                   FunASRRequestProfile::precompiled(vocabularyId),
                                                   m_dependencies.dashScope, m_dependencies.clock);
}

// Checks in the same order as transcriptionStream(), then sends the encoded clip to exactly one
// route. Of those routes, only the managed and the native one get the hot words, and all but the
// native one get the prompt.
QCoro::Task<TextResult> MultimodalServiceCore::transcribe(std::vector<float> samples, std::optional<QString> prompt,
                                                      QStringList hotWords, MultimodalConfig config,
                                                      RequestContext context)
{
    if (config.transcriptionRoute == TranscriptionRoute::disabled)
        co_return serviceError(MultimodalServiceError::Kind::serviceDisabled);
    // Realtime recognition is built here only as a stream, so its pieces are gathered into one
    // text.
    if (config.usesFunASRRealtime())
        co_return co_await TextDeltaStream::collect(
            transcriptionStream(std::move(samples), std::move(prompt), std::move(hotWords), std::move(config), context));
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF &&
        qsizetype(samples.size()) > MultimodalService::kManagedDurationLimitSamples)
        co_return serviceError(MultimodalServiceError::Kind::audioDurationExceeded);

    const qsizetype sampleCount = qsizetype(samples.size());
    const EncodedAudio audio =
        co_await EncodedAudio::encode(std::move(samples), prefersM4A(config), m_dependencies.m4aEncoder);
    logEncodedAudio(audio, sampleCount);

    // Takes the encoded audio itself, so this route leaves before the Base64 conversion below.
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF)
        co_return co_await m_managed.transcribe(audio, std::move(prompt), std::move(hotWords), context);
    const QString base64 = QString::fromLatin1(audio.data.toBase64());
    if (config.speechRecognition.provider == MultimodalProvider::gemini)
        co_return co_await m_gemini.transcribe(base64, std::move(prompt), std::move(config), context);
    // `true` accepts an empty text as an answer; the streamed form passes false.
    if (config.usesDashScopeNativeASR())
        co_return co_await transcribeDashScopeNative(audio, std::move(hotWords), true, std::move(config), context);
    co_return co_await m_openAICompatible.transcribe(base64, std::move(prompt), std::move(config), context);
}

QCoro::Task<TextResult> MultimodalServiceCore::transcribeDashScopeNative(const EncodedAudio &audio, QStringList hotWords,
                                                                     bool acceptsEmpty, MultimodalConfig config,
                                                                     RequestContext context)
{
    return m_dashScopeNative.transcribe(payloadOf(audio), std::move(hotWords), acceptsEmpty, std::move(config),
                                        std::move(context));
}

QCoro::Task<TextResult> MultimodalServiceCore::transcribeWithDashScopeCompatible(QByteArray wav, MultimodalConfig config,
                                                                             RequestContext context)
{
    return m_dashScopeNative.checkRealtimeKey(std::move(wav), std::move(config), std::move(context));
}

// Chooses the route for a clip that is already encoded. runEncodedClipStream() comes here after
// encoding, and the service comes here directly with a finished clip, so nothing in it depends on
// the raw samples.
TextDeltaStream MultimodalServiceCore::streamTranscription(EncodedAudio audio, std::optional<QString> prompt,
                                                       QStringList hotWords, MultimodalConfig config,
                                                       const RequestContext &context)
{
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF) {
        const std::optional<BFFClientConfig> managedConfig = loadManagedConfig();
        // Missing settings are reported as invalidURL, the same error fetchSigned is documented to
        // give.
        if (!managedConfig)
            return TextDeltaStream::failed(serviceError(MultimodalServiceError::Kind::invalidURL));
        const QString addressText = ManagedRequests::address(managedConfig->baseURL, ManagedRequests::kStreamPath);
        log(QStringLiteral("Starting BFF stream: env=") + managedConfig->environment);
        return m_managed.transcriptionStream(addressText, std::move(audio), std::move(hotWords), std::move(prompt),
                                             context);
    }
    // Native recognition answers whole, so the stream carries the full text as its single piece.
    if (config.usesDashScopeNativeASR()) {
        return TextDeltaStream::start(context, [this, audio = std::move(audio), hotWords = std::move(hotWords),
                                                config = std::move(config)](std::shared_ptr<TextDeltaChannel> channel,
                                                                            RequestContext inherited) -> QCoro::Task<> {
            TextResult result = co_await transcribeDashScopeNative(audio, hotWords, false, config, inherited);
            if (auto *text = std::get_if<QString>(&result)) {
                channel->yield(std::move(*text));
                channel->finish();
            } else {
                const auto &error = std::get<CloudRequestError>(result);
                log(QStringLiteral("DashScope Native ASR error: ") + cloudRequestError::description(error));
                channel->fail(error);
            }
        });
    }
    const QString base64 = QString::fromLatin1(audio.data.toBase64());
    if (config.speechRecognition.provider == MultimodalProvider::gemini) {
        const QString model = config.effectiveSpeechModelId();
        const QString key = config.apiKeyForRequestRole();
        // The key goes into building this address, so the log line below names the model alone.
        const QString addressText = GeminiRequests::streamAddress(config.speechRecognition.endpoint, model, key);
        // Logged first: the producer starts at once and writes its own lines.
        log(QStringLiteral("Starting Gemini stream: model=") + model);
        return TextDeltaStream::start(context, [this, addressText, prompt = std::move(prompt), base64, model,
                                                key](std::shared_ptr<TextDeltaChannel> channel, RequestContext inherited) {
            return m_gemini.runTranscriptionStream(std::move(channel), std::move(inherited), addressText, prompt,
                                                   base64, model, key);
        });
    }
    // A configuration that matched none of the routes above ends up here.
    return m_openAICompatible.streamTranscription(base64, std::move(prompt), std::move(config), context);
}

// Answers disabled before unsupported, so a disabled configuration gets the same error as in
// transcribe(). `mode` goes to each route, `operation` to the managed one alone.
QCoro::Task<TextResult> MultimodalServiceCore::completeText(QString message, QString systemPrompt, MultimodalConfig config,
                                                        std::optional<VoiceCommandProcessingMode> mode,
                                                        QString operation, RequestContext context)
{
    if (config.transcriptionRoute == TranscriptionRoute::disabled)
        co_return serviceError(MultimodalServiceError::Kind::serviceDisabled);
    if (!config.supportsLanguageProcessing())
        co_return serviceError(MultimodalServiceError::Kind::textCompletionUnsupported);
    if (config.transcriptionRoute == TranscriptionRoute::defaultBFF)
        co_return co_await m_managed.completeText(std::move(message), std::move(systemPrompt), mode,
                                                  std::move(operation), context);
    if (config.speechRecognition.provider == MultimodalProvider::gemini)
        co_return co_await m_gemini.completeText(std::move(message), std::move(systemPrompt), std::move(config), mode,
                                                 context);
    co_return co_await m_openAICompatible.completeText(std::move(message), std::move(systemPrompt), std::move(config),
                                                       mode, context);
}

} // namespace talvenor
