/*
 * Runs one recording's transcription as coroutines that meet in shared state. collectSegments()
 * pulls segments from the capture worker, addRequest() gives each a slot in m_requests, and
 * requestFinished() fills the slot, records it in m_completionOrder, offers it to the live stream
 * and wakes the assembly. On the segment route transcript() stays suspended until the segment
 * stream has ended, then reads the slots and may fall back to one request for the remaining audio.
 * With a realtime recognition the transcript is that recognition's final text instead. A coroutine
 * can resume after the session is destroyed, so it tests a QPointer before touching members again.
 */
#include "segmentation/AccelerationSession.h"

#include "core/DebugLogger.h"
#include "core/Graphemes.h"
#include "history/TakeJournal.h"
#include "segmentation/AccelerationFallbackPolicy.h"
#include "segmentation/AccelerationScheduler.h"
#include "transports/FunASRAudioBridge.h"
#include "transports/MultimodalService.h"

#include <algorithm>

namespace talvenor {

namespace {

// Without the entitlement's own figure the managed route takes two requests at once.
constexpr int kDefaultManagedRequestCap = 2;
// Stands in when the configuration has no concurrency entry; a double because the tunables are
// stored as doubles.
constexpr double kDefaultConfiguredConcurrency = 2;
// A tail this short without confirmed speech may come back empty: a breath at the end.
constexpr double kShortTailSeconds = 3.0;

// All three conditions must hold: a 2.9 second tail without confirmed speech qualifies, one of
// exactly 3.0 seconds does not, and neither does a short segment from mid-recording.
bool isNoisyTailWithoutSpeech(const SpeechSegment &segment)
{
    const double seconds = double(segment.end - segment.start) / AccelerationConfiguration::kSampleRate;
    return segment.isTail && seconds < kShortTailSeconds && !segment.hasConfirmedSpeech;
}

} // namespace

// Works on a copy, so the caller's settings keep their own concurrency. Routes other than the
// managed one pass through unchanged.
AccelerationConfiguration AccelerationSession::cappedConfiguration(const Settings &settings)
{
    AccelerationConfiguration configuration = settings.configuration;
    if (settings.speechConfiguration.transcriptionRoute != TranscriptionRoute::defaultBFF)
        return configuration;
    // The recording's own maximum wins over the entitlement's. Either is raised to at least 1, so
    // a figure of 0 still lets one request run.
    int cap = kDefaultManagedRequestCap;
    if (settings.maximumConcurrentRequests)
        cap = std::max(1, *settings.maximumConcurrentRequests);
    else if (settings.entitlement && settings.entitlement->maxConcurrentRequests)
        cap = std::max(1, *settings.entitlement->maxConcurrentRequests);
    const auto configured = configuration.values.find(AccelerationTunable::concurrency);
    const double configuredValue =
        configured == configuration.values.end() ? kDefaultConfiguredConcurrency : configured->second;
    // The cap can only lower the value: a cap of 5 with 3 configured gives 3, and 8 configured
    // with no cap figure gives 2. Without a configured entry a cap of 5 still gives 2.
    configuration.values[AccelerationTunable::concurrency] = std::min(double(cap), configuredValue);
    return configuration;
}

// An explicit setting decides first, then the speech service, then the managed entitlement; a
// route that matches none of them gets no live segmentation.
bool AccelerationSession::supportsLiveSegmentation(const Settings &settings)
{
    if (settings.supportsLiveSegmentation)
        return *settings.supportsLiveSegmentation;
    const MultimodalConfig &speech = settings.speechConfiguration;
    if (speech.usesDashScopeNativeASR() || speech.usesFunASRRealtime())
        return true;
    // A missing entitlement and an entitlement that leaves the flag unset both count as no.
    if (speech.transcriptionRoute == TranscriptionRoute::defaultBFF)
        return settings.entitlement && settings.entitlement->supportsSegmentedASR.value_or(false);
    return false;
}

AccelerationTranscribeOperation AccelerationSession::transcribeWithService(MultimodalService &service)
{
    // The lambda holds only a reference to the service. Its parameters arrive by value, so the
    // samples are moved on rather than copied.
    return [&service](std::vector<float> samples, QStringList hotwords, MultimodalConfig configuration,
                      RequestContext context) {
        return service.transcribe(std::move(samples), std::nullopt, std::move(hotwords), std::move(configuration),
                                  std::move(context));
    };
}

std::unique_ptr<AccelerationSession> AccelerationSession::start(Environment environment, Settings settings)
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<AccelerationSession>(new AccelerationSession(std::move(environment), std::move(settings)));
}

AccelerationSession::AccelerationSession(Environment environment, Settings settings)
    : m_id(QUuid::createUuid())
    , m_scheduler(environment.scheduler)
    , m_clock(environment.clock)
    , m_logger(environment.logger)
{
    // Filled in while still mutable, then kept as a pointer to const. Request coroutines hold it
    // themselves, so these settings stay readable to a request that outlives the session.
    auto shared = std::make_shared<AccelerationClipRequest::Session>();
    shared->scheduler = &m_scheduler;
    shared->clock = &m_clock;
    shared->logger = &m_logger;
    shared->id = m_id;
    shared->configuration = m_scheduler.registerSession(m_id, cappedConfiguration(settings));
    shared->speechConfiguration = settings.speechConfiguration;
    shared->hotwords = settings.hotwords;
    shared->transcribe = std::move(settings.transcribe);
    m_shared = std::move(shared);
    m_supportsLiveSegmentation = supportsLiveSegmentation(settings);
    // Must run after m_shared is set, which startRealtime() reads, and before the worker is set
    // up, because the relay is installed only if the bridge exists by then.
    if (settings.speechConfiguration.usesFunASRRealtime() && environment.realtime.createSession)
        startRealtime(environment.realtime);

    // Cutting at pauses needs both the configuration's switch and a route that supports it.
    AccelerationCaptureWorker::Setup setup{
        .configuration = settings.configuration, // the segmenter follows the caller's configuration, not the batch's
        .allowsSegmentation = settings.configuration.segmentation && m_supportsLiveSegmentation,
        .longPauseOverride = settings.longPauseOverride,
        .threadName = environment.workerThreadName,
        .journal = std::move(settings.journal),
        .relay = {},
    };
    // The realtime recognition gets each block only once the worker has kept it.
    if (m_realtimeAudioBridge)
        setup.relay = [bridge = m_realtimeAudioBridge](std::vector<float> block) { bridge->append(std::move(block)); };
    m_worker = std::make_shared<AccelerationCaptureWorker>(std::move(setup), std::move(environment.createDetector));
    m_hasCollector = true;
    collectSegments(this, m_worker);
}

// close() does not stop the worker; only cancel() does, so a session that was merely closed still
// has its thread to end here.
AccelerationSession::~AccelerationSession()
{
    close();
    // The collector holds the worker until the event loop resumes it with the stream's end, which
    // it may never do again (the program's end): the worker's thread ends here instead, before
    // anything it uses goes.
    m_worker->stopAndWait();
}

void AccelerationSession::startRealtime(const RealtimeRecognitionHooks &hooks)
{
    const MultimodalConfig &speech = m_shared->speechConfiguration;
    const std::optional<QString> vocabularyId = hooks.vocabularyId ? hooks.vocabularyId(speech) : std::nullopt;
    m_realtime = hooks.createSession(speech.apiKeyForRequestRole(), vocabularyId);
    m_realtimeAudioBridge = FunASRAudioBridge::feeding(m_realtime.get());
    // Both signals are connected before the socket opens, so nothing the recognition reports from
    // then on can be missed.
    connect(m_realtime.get(), &RealtimeRecognitionSession::sentenceAccepted, this,
            &AccelerationSession::handleRealtimeSentence);
    connect(m_realtime.get(), &RealtimeRecognitionSession::completed, this, &AccelerationSession::finishLive);
    m_realtime->openSocket();
}

void AccelerationSession::append(std::vector<float> block)
{
    // Touches nothing but m_worker, which the constructor sets and nothing replaces afterwards.
    // That is what lets the audio thread call this while the main thread uses the other members.
    m_worker->append(std::move(block));
}

void AccelerationSession::release()
{
    if (m_released)
        return;
    // A repeated call returns above, so the worker is told of the end once. The session learns
    // that the last segment is out only when the stream ends in collectSegments().
    m_released = true;
    m_worker->release();
}

// Static, with the session held weakly and the worker strongly, so the coroutine's own parameters
// remain valid whatever happens to the session while it is suspended.
QCoro::Task<> AccelerationSession::collectSegments(QPointer<AccelerationSession> self,
                                                   std::shared_ptr<AccelerationCaptureWorker> worker)
{
    while (self && !self->m_cancelled) {
        std::optional<SpeechSegment> segment = co_await worker->segments().next();
        // Tested again after the wait because the session may have been destroyed or cancelled
        // meanwhile; a segment that arrives then is dropped. An empty optional is the end of the
        // stream.
        if (!self || self->m_cancelled || !segment)
            break;
        self->addRequest(std::move(*segment));
    }
    // Reached after a cancellation too: an assembly waiting for the collection to end has to be
    // woken before it can return RequestCancelled.
    if (self)
        self->collectionEnded();
}

void AccelerationSession::addRequest(SpeechSegment segment)
{
    // The slot number is fixed here, before any request runs, so results can finish in any order
    // and still be joined in the order the segments were cut.
    const std::size_t position = m_requests.size();
    auto cancellation = std::make_shared<CancellationFlag>();
    // Analysis that heard no speech at all needs no request.
    const bool isSilent = segment.vadAnalysisComplete && !segment.hasSpeechEvidence;
    // The request takes the audio; the segment stays for its place and its speech evidence.
    AccelerationClipRequest::Clip clip{std::exchange(segment.samples, {}), segment.isTail, segment.index + 1,
                                       AccelerationClipRequest::Logging::segmentLines};
    // The slot must exist before either path below, since both lead to requestFinished(), which
    // indexes m_requests by position. It keeps a share of the flag so that cancelRequests() can
    // reach the running request.
    m_requests.push_back({std::move(segment), cancellation, std::nullopt});
    // A silent segment still takes a slot and finishes with empty text. Left out, it would leave a
    // gap in the order the live buffer follows.
    if (isSilent) {
        requestFinished(position, QString());
        return;
    }
    runSegmentRequest(this, m_shared, std::move(clip), std::move(cancellation), position);
}

// Static, so the request runs without keeping the session alive. If the session is gone when the
// result arrives, the result is dropped.
QCoro::Task<> AccelerationSession::runSegmentRequest(QPointer<AccelerationSession> self,
                                                     std::shared_ptr<const AccelerationClipRequest::Session> shared,
                                                     AccelerationClipRequest::Clip clip,
                                                     std::shared_ptr<CancellationFlag> cancellation,
                                                     std::size_t position)
{
    QCoro::Task<TextResult> request = AccelerationClipRequest::run(std::move(shared), std::move(clip), std::move(cancellation));
    TextResult result = co_await std::move(request);
    if (self)
        self->requestFinished(position, std::move(result));
}

// Called once, when the collector leaves its loop. From here on m_requests no longer grows, which
// the assembly relies on.
void AccelerationSession::collectionEnded()
{
    if (m_realtimeAudioBridge) {
        // Every block appended before the release has reached the bridge: the input ends after them.
        m_realtimeAudioBridge->takeSamples();
        return;
    }
    m_liveCollectionFinished = true;
    // Covers the case where the last request finished before the stream ended, or where there were
    // no segments: no later deliverLive() call would end the live events.
    if (std::size_t(m_liveBuffer.nextIndex()) == m_requests.size())
        finishLive();
    m_assemblyWakeup.wake();
}

// Runs once per slot. The result is stored before the position is published in m_completionOrder,
// because the assembly dereferences the result of every position it finds there.
void AccelerationSession::requestFinished(std::size_t position, TextResult result)
{
    m_requests[position].result = std::move(result);
    m_completionOrder.push_back(position);
    deliverLive(position);
    m_assemblyWakeup.wake();
}

void AccelerationSession::deliverLive(std::size_t position)
{
    if (m_cancelled || m_live.isFinished())
        return;
    const Request &request = m_requests[position];
    // Finishing one segment can release several events or none. If segment 1 finishes before
    // segment 0, its text has to wait, since live events leave in segment order.
    for (AccelerationLiveSegmentEvent &event : m_liveBuffer.accept(request.segment, *request.result))
        m_live.yield(std::move(event));
    // The counterpart of the check in collectionEnded(): whichever comes last, the final result or
    // the end of the stream, ends the live events. A failure ends them at once, and later results
    // stop at the isFinished() test above.
    if (m_liveBuffer.hasFailed() ||
        (m_liveCollectionFinished && std::size_t(m_liveBuffer.nextIndex()) == m_requests.size()))
        finishLive();
}

// Can run more than once for a session, for instance from cancel() and then again from the close()
// it calls.
void AccelerationSession::finishLive()
{
    m_live.finish();
}

void AccelerationSession::handleRealtimeSentence(const FunASRFinalSentence &sentence)
{
    if (m_cancelled)
        return;
    SpeechSegment segment;
    // Sentence ids count from 1 and segment indexes from 0, so sentence 1 becomes segment 0.
    segment.index = int(sentence.id - 1);
    // The start is 0 for every sentence, so end minus start is not the sentence's length; the end
    // is the position to go by.
    segment.start = 0;
    segment.end = sentence.endSample;
    segment.reason = QStringLiteral("server_vad");
    segment.hasConfirmedSpeech = true;
    segment.hasSpeechEvidence = true;
    m_live.yield(AccelerationLiveSegmentEvent::completed(std::move(segment), sentence.text));
}

// Flags of finished requests are cancelled as well. The fallback's flag exists from construction,
// so this needs no check for whether a fallback has begun.
void AccelerationSession::cancelRequests()
{
    for (const Request &request : m_requests)
        request.cancellation->cancel();
    m_fallbackCancellation->cancel();
}

// Does nothing once the session is closed, so a late cancellation cannot undo a finished session.
void AccelerationSession::cancel()
{
    if (m_cancelled || m_closed)
        return;
    // Set before anything is stopped, so that results arriving because of the cancellation produce
    // no more live events.
    m_cancelled = true;
    m_worker->stop(); // ends the segment stream, and with it the collector
    if (m_realtime)
        m_realtime->finish(RequestCancelled{});
    cancelRequests();
    finishLive();
    close();
}

// Leaves m_cancelled alone, which is how a session that is done differs from one the user
// cancelled. The flag set first makes the scheduler registration end exactly once, though
// cancel(), the owner and the destructor can all come here.
void AccelerationSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    cancelRequests();
    if (m_realtime)
        m_realtime->finish(RequestCancelled{});
    finishLive();
    m_scheduler.unregisterSession(m_id);
}

QCoro::Task<AccelerationTranscriptResult> AccelerationSession::transcript(TakeAudio audio,
                                                                          QString recognizedText,
                                                                          std::int64_t recognizedSamples,
                                                                          std::shared_ptr<CancellationFlag> cancellation)
{
    // A missing flag is replaced by one that nobody fires, so the code below can connect to it and
    // query it without null checks.
    if (!cancellation)
        cancellation = std::make_shared<CancellationFlag>();
    // The realtime route needs neither the audio nor the text typed live.
    if (m_realtime) {
        QCoro::Task<AccelerationTranscriptResult> realtime = realtimeTranscript(std::move(cancellation));
        co_return co_await std::move(realtime);
    }

    // The owner's cancellation cancels the whole session.
    const QPointer<AccelerationSession> self(this);
    const QMetaObject::Connection onCancel = connect(cancellation.get(), &CancellationFlag::cancelled, this, [self] {
        if (self)
            self->cancel();
    });
    // A flag that fired before the connection was made sends no further signal, so its state is
    // checked once by hand.
    if (cancellation->isCancelled())
        cancel();
    QCoro::Task<AccelerationTranscriptResult> assembling =
        assembleSegments(std::move(audio), std::move(recognizedText), recognizedSamples, cancellation);
    AccelerationTranscriptResult result = co_await std::move(assembling);
    // Uses only locals from here on, because the session may have been destroyed during the wait.
    QObject::disconnect(onCancel);
    co_return result;
}

// Here the cancellation finishes the recognition directly instead of going through cancel(). The
// handler holds the recognition weakly, as it may be gone when the flag fires.
QCoro::Task<AccelerationTranscriptResult> AccelerationSession::realtimeTranscript(std::shared_ptr<CancellationFlag> cancellation)
{
    const QPointer<RealtimeRecognitionSession> realtime(m_realtime.get());
    const QMetaObject::Connection onCancel = connect(cancellation.get(), &CancellationFlag::cancelled, this, [realtime] {
        if (realtime)
            realtime->finish(RequestCancelled{});
    });
    if (cancellation->isCancelled())
        m_realtime->finish(RequestCancelled{});
    const QPointer<AccelerationSession> self(this);
    TextResult text = co_await m_realtime->finalText();
    QObject::disconnect(onCancel);
    if (!self)
        co_return RequestCancelled{};
    finishLive();
    if (auto *error = std::get_if<CloudRequestError>(&text))
        co_return std::move(*error);
    co_return AccelerationTranscriptOutcome::fromText(std::get<QString>(text));
}

QCoro::Task<AccelerationTranscriptResult> AccelerationSession::assembleSegments(TakeAudio audio,
                                                                                QString recognizedText,
                                                                                std::int64_t recognizedSamples,
                                                                                std::shared_ptr<CancellationFlag> cancellation)
{
    const QPointer<AccelerationSession> self(this);
    // The same wakeup also fires for each finished request, so the condition is tested again after
    // every wait.
    while (m_hasCollector && !m_liveCollectionFinished) {
        co_await m_assemblyWakeup.wait();
        if (!self)
            co_return RequestCancelled{};
    }
    if (cancellation->isCancelled() || m_cancelled)
        co_return RequestCancelled{};

    // The audio is a by-value parameter and lives in the coroutine's frame, so this reference
    // stays valid across the waits below.
    const std::vector<float> &samples = audio.samples();
    // Clamped to the recording, because the fallback clip starts at this offset. Of 160000 samples
    // with 48000 recognized, the fallback gets the last 112000; a negative count means all of
    // them.
    const std::int64_t offset = std::min(std::int64_t(samples.size()), std::max<std::int64_t>(0, recognizedSamples));
    bool fellBack = false;
    QCoro::Task<AccelerationTranscriptResult> assembling = assembledSegmentTexts(cancellation);
    AccelerationTranscriptResult result = co_await std::move(assembling);
    if (!self)
        co_return RequestCancelled{};
    if (auto *error = std::get_if<CloudRequestError>(&result)) {
        // One failed segment makes the other texts useless, so the requests still running are
        // stopped before the fallback is considered.
        cancelRequests();
        if (cancellation->isCancelled()) {
            logEvent("fallback_skipped", RequestCancelled{});
            co_return RequestCancelled{};
        }
        if (!accelerationFallback::isFallbackEligible(*error)) {
            logEvent("fallback_skipped", *error);
            co_return result;
        }
        fellBack = true;
        log(QStringLiteral("[Acceleration] session=%1 fallback=started").arg(sessionText()) +
            accelerationFallback::errorClass(*error).logText());
        // The cancellations of the failed assembly are spent; the fallback has its own.
        m_fallbackCancellation = CancellationFlag::linkedTo(cancellation);
        // A close() during the assembly cancelled the previous flag, not this new one, so the
        // cancellation is carried over.
        if (m_closed)
            m_fallbackCancellation->cancel();
        QCoro::Task<AccelerationTranscriptResult> fallback =
            transcribeFallback(std::vector<float>(samples.begin() + offset, samples.end()), cancellation);
        result = co_await std::move(fallback);
        if (!self)
            co_return RequestCancelled{};
        if (std::holds_alternative<CloudRequestError>(result))
            co_return result;
    }

    const auto &outcome = std::get<AccelerationTranscriptOutcome>(result);
    // Only a fallback that skipped the recognized part needs the live text put back. Assembled
    // segments, or a fallback from offset 0, already cover the whole recording.
    if (fellBack && offset > 0) {
        // The second argument is the text that comes first: "hello" typed live and "world" from
        // the fallback give "hello world".
        if (outcome.kind == AccelerationTranscriptOutcome::Kind::text)
            co_return AccelerationTranscriptOutcome{AccelerationTranscriptOutcome::Kind::text,
                                                    accelerationTranscript::joined(outcome.text, recognizedText)};
        // The rest held no speech, so the text typed live is the whole transcript.
        if (!recognizedText.isEmpty())
            co_return AccelerationTranscriptOutcome{AccelerationTranscriptOutcome::Kind::text, recognizedText};
        co_return outcome;
    }
    log(QStringLiteral("[TranscriptionPipeline] stage=asr_assembled session=%1 segments=%2 chars=%3")
            .arg(sessionText())
            .arg(m_requests.size())
            .arg(graphemes::count(outcome.text)));
    co_return result;
}

QCoro::Task<AccelerationTranscriptResult> AccelerationSession::assembledSegmentTexts(std::shared_ptr<CancellationFlag> cancellation)
{
    const QPointer<AccelerationSession> self(this);
    std::vector<std::optional<QString>> texts(m_requests.size());
    std::size_t taken = 0;
    // Walks the results as they finish rather than in segment order, so a failure in a late
    // segment is seen without waiting for earlier ones. If segments finish as 2, 0, 1, the texts
    // fill slots 2, 0 and 1 in turn.
    while (taken < m_requests.size()) {
        if (taken == m_completionOrder.size()) {
            co_await m_assemblyWakeup.wait();
            if (!self)
                co_return RequestCancelled{};
            continue;
        }
        const std::size_t position = m_completionOrder[taken++];
        const Request &request = m_requests[position];
        if (const auto *text = std::get_if<QString>(&*request.result)) {
            texts[position] = *text;
            continue;
        }
        const auto &error = std::get<CloudRequestError>(*request.result);
        // The short tail's no-speech error counts as empty text, so a closing breath does not
        // discard the segments already transcribed.
        if (accelerationFallback::isNoSpeech(error) && isNoisyTailWithoutSpeech(request.segment)) {
            texts[position] = QString();
            continue;
        }
        cancelRequests();
        co_return error;
    }
    if (cancellation->isCancelled())
        co_return RequestCancelled{};
    QStringList present;
    // Slot order restores the spoken order. Blank pieces add nothing when joined: "Hi", an empty
    // text and "there" become "Hi there".
    for (const std::optional<QString> &text : texts) {
        if (text)
            present.append(*text);
    }
    co_return AccelerationTranscriptOutcome::fromText(accelerationTranscript::joined(present));
}

QCoro::Task<AccelerationTranscriptResult> AccelerationSession::transcribeFallback(std::vector<float> clip,
                                                                                  std::shared_ptr<CancellationFlag> cancellation)
{
    const QPointer<AccelerationSession> self(this);
    if (cancellation->isCancelled())
        co_return RequestCancelled{};
    // The clip is marked as a tail and numbered 0, while segment requests count from 1. It listens
    // to m_fallbackCancellation, which close() and cancel() can reach.
    QCoro::Task<TextResult> request = AccelerationClipRequest::run(
        m_shared, AccelerationClipRequest::Clip{std::move(clip), true, 0, AccelerationClipRequest::Logging::none},
        m_fallbackCancellation);
    TextResult result = co_await std::move(request);
    if (!self)
        co_return RequestCancelled{};
    // A text that arrives after the owner cancelled is discarded and reported as a cancellation.
    if (std::holds_alternative<QString>(result) && cancellation->isCancelled())
        result = RequestCancelled{};
    if (const auto *text = std::get_if<QString>(&result)) {
        log(QStringLiteral("[Acceleration] session=%1 fallback=completed").arg(sessionText()));
        co_return AccelerationTranscriptOutcome::fromText(*text);
    }
    const auto &error = std::get<CloudRequestError>(result);
    // Hearing no speech is a result here, not a failure: the caller can then still return the text
    // typed live.
    if (accelerationFallback::isNoSpeech(error)) {
        if (!cancellation->isCancelled()) {
            log(QStringLiteral("[Acceleration] session=%1 fallback=no_speech").arg(sessionText()));
            co_return AccelerationTranscriptOutcome::noSpeech();
        }
        logEvent("fallback_failed", RequestCancelled{});
        co_return RequestCancelled{};
    }
    logEvent("fallback_failed", error);
    co_return error;
}

void AccelerationSession::logEvent(const char *event, const CloudRequestError &error) const
{
    // The error text is appended after the placeholders are filled, so a percent sign in it is not
    // taken for one.
    log(QStringLiteral("[Acceleration] session=%1 event=%2").arg(sessionText(), QLatin1String(event)) +
        accelerationFallback::errorClass(error).logText());
}

void AccelerationSession::log(const QString &line) const
{
    m_logger.log(line);
}

QString AccelerationSession::sessionText() const
{
    // QUuid prints lower case; the upper-case form without braces is used in every session log
    // line here, so one search finds them all.
    return m_id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace talvenor
