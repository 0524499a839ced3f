#pragma once

#include "core/TakeAudio.h"
#include "platform/Clock.h"
#include "providers/ManagedEntitlement.h"
#include "providers/MultimodalConfig.h"
#include "segmentation/AccelerationCaptureWorker.h"
#include "segmentation/AccelerationClipRequest.h"
#include "segmentation/AccelerationConfiguration.h"
#include "segmentation/AccelerationLiveSegmentBuffer.h"
#include "segmentation/AccelerationLiveSegmentStream.h"
#include "segmentation/AccelerationTranscriptOutcome.h"
#include "transports/AsyncWakeup.h"
#include "transports/RealtimeRecognition.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class AccelerationScheduler;
class DebugLogger;
class FunASRAudioBridge;
class MultimodalService;
class TakeJournal;

// The segmented transcription of one recording. While the user speaks, its capture worker cuts
// the audio at pauses and every segment is transcribed at once, through the shared scheduler;
// the texts leave in segment order on liveSegments(), ending at the first failure. After the
// recording, transcript() joins every segment's text in order or, when a segment failed for a
// reason worth retrying, sends one request for the audio the live text does not cover yet. On
// the realtime route the worker only keeps the audio in the journal and relays it to one realtime
// recognition, whose sentences are the live events and whose final text is the transcript.
//
// Owned by the recording's coordinator; main thread, except append(). The owner calls release()
// when capture stops, awaits transcript() once, and ends the session with close() (done with
// it) or cancel() (the user cancelled). Requests and callbacks hold the session weakly.
class AccelerationSession : public QObject {
    Q_OBJECT
public:
    // What the program lends every session. Everything here outlives the sessions.
    struct Environment {
        AccelerationScheduler &scheduler;
        Clock &clock;
        DebugLogger &logger;
        AccelerationCaptureWorker::DetectorFactory createDetector;
        QString workerThreadName; // the program's identifier + ".segmentation"
        // Without createSession the realtime route is sent segment by segment like any other.
        RealtimeRecognitionHooks realtime;
    };

    // The recording's own settings.
    struct Settings {
        AccelerationConfiguration configuration; // display-adjusted
        MultimodalConfig speechConfiguration;
        QStringList hotwords;
        std::optional<bool> supportsLiveSegmentation;  // decided from the route when absent
        std::optional<int> maximumConcurrentRequests;  // the managed route's cap when given
        std::optional<ManagedEntitlement> entitlement; // the managed allowance at this moment
        bool longPauseOverride = false;
        AccelerationTranscribeOperation transcribe;
        // Keeps the recording on disk while it is captured; none keeps nothing.
        std::shared_ptr<TakeJournal> journal;
    };

    // Never fails: without a detector the worker keeps the audio for one tail segment.
    static std::unique_ptr<AccelerationSession> start(Environment environment, Settings settings);
    ~AccelerationSession() override;

    // One transcription of a clip through `service`, which must outlive the sessions using it.
    static AccelerationTranscribeOperation transcribeWithService(MultimodalService &service);
    // The configuration with the managed route's request cap applied to "concurrency".
    static AccelerationConfiguration cappedConfiguration(const Settings &settings);
    static bool supportsLiveSegmentation(const Settings &settings);

    const QUuid &id() const { return m_id; }
    // As registered with the scheduler: its batch limits written in.
    const AccelerationConfiguration &configuration() const { return m_shared->configuration; }
    // Where the session's language-model requests queue beside its speech segments.
    AccelerationScheduler &scheduler() const { return m_scheduler; }
    Clock &clock() const { return m_clock; }
    bool supportsLiveSegmentation() const { return m_supportsLiveSegmentation; }
    bool isRealtime() const { return m_realtime != nullptr; }
    std::size_t requestCount() const { return m_requests.size(); }
    AccelerationLiveSegmentStream &liveSegments() { return m_live; }

    // Any thread (the audio thread), in capture order, until release().
    void append(std::vector<float> block);
    // The end of the audio: the rest goes out as the tail. Once.
    void release();

    // The recording's transcript. `audio` is the whole recording; `recognizedText` the text
    // already typed live, covering the first `recognizedSamples` samples (empty and 0 without
    // live typing). Ends with RequestCancelled when `cancellation` fires (which cancels the
    // session) or the session was cancelled. Called once.
    QCoro::Task<AccelerationTranscriptResult> transcript(TakeAudio audio, QString recognizedText,
                                                         std::int64_t recognizedSamples,
                                                         std::shared_ptr<CancellationFlag> cancellation = {});

    // The user cancelled: stops the worker and every request, then closes. Once.
    void cancel();
    // Done with the session: stops its requests, ends the live events, leaves the scheduler. Once.
    void close();

private:
    struct Request {
        SpeechSegment segment; // without its samples, which went with the request
        std::shared_ptr<CancellationFlag> cancellation;
        std::optional<TextResult> result;
    };

    AccelerationSession(Environment environment, Settings settings);

    void startRealtime(const RealtimeRecognitionHooks &hooks);
    // Holds the worker until its segment stream has ended, so a session dropped while the
    // worker still runs leaves no collector waiting forever.
    static QCoro::Task<> collectSegments(QPointer<AccelerationSession> self,
                                         std::shared_ptr<AccelerationCaptureWorker> worker);
    static QCoro::Task<> runSegmentRequest(QPointer<AccelerationSession> self,
                                           std::shared_ptr<const AccelerationClipRequest::Session> shared,
                                           AccelerationClipRequest::Clip clip,
                                           std::shared_ptr<CancellationFlag> cancellation, std::size_t position);
    void addRequest(SpeechSegment segment);
    void collectionEnded();
    void requestFinished(std::size_t position, TextResult result);
    void deliverLive(std::size_t position);
    void finishLive();
    void cancelRequests();
    void handleRealtimeSentence(const FunASRFinalSentence &sentence);

    QCoro::Task<AccelerationTranscriptResult> realtimeTranscript(std::shared_ptr<CancellationFlag> cancellation);
    QCoro::Task<AccelerationTranscriptResult> assembleSegments(TakeAudio audio, QString recognizedText,
                                                               std::int64_t recognizedSamples,
                                                               std::shared_ptr<CancellationFlag> cancellation);
    // The first stage: every segment's text in order, or the first failure that counts.
    QCoro::Task<AccelerationTranscriptResult> assembledSegmentTexts(std::shared_ptr<CancellationFlag> cancellation);
    QCoro::Task<AccelerationTranscriptResult> transcribeFallback(std::vector<float> clip,
                                                                 std::shared_ptr<CancellationFlag> cancellation);
    void logEvent(const char *event, const CloudRequestError &error) const;
    void log(const QString &line) const;
    QString sessionText() const;

    const QUuid m_id;
    AccelerationScheduler &m_scheduler;
    Clock &m_clock;
    DebugLogger &m_logger;
    std::shared_ptr<const AccelerationClipRequest::Session> m_shared;
    bool m_supportsLiveSegmentation = false;
    std::shared_ptr<AccelerationCaptureWorker> m_worker; // shared with the collector
    std::unique_ptr<RealtimeRecognitionSession> m_realtime;
    std::shared_ptr<FunASRAudioBridge> m_realtimeAudioBridge;

    std::vector<Request> m_requests;          // in segment order
    std::vector<std::size_t> m_completionOrder; // positions in m_requests, as they finished
    std::shared_ptr<CancellationFlag> m_fallbackCancellation = std::make_shared<CancellationFlag>();
    AccelerationLiveSegmentStream m_live;
    AccelerationLiveSegmentBuffer m_liveBuffer;
    AsyncWakeup m_assemblyWakeup;

    bool m_hasCollector = false;
    bool m_liveCollectionFinished = false;
    bool m_cancelled = false;
    bool m_closed = false;
    bool m_released = false;
};

} // namespace talvenor
