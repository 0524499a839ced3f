/*
 * Rates a recording window by window, lets the segmenter decide the cuts and publishes them, or
 * hands each block to a relay instead. The public methods only queue jobs; Analysis holds the
 * state and runs them one after another on the queue's thread, which is why it has no locks.
 * Samples gather in one buffer until the recording closes: the cursor marks how far they are
 * rated, the segmenter's start how far they are published. Release and stop both finish in
 * close(), and blocks that arrive after either are dropped.
 */
#include "segmentation/AccelerationCaptureWorker.h"

#include "core/MainThreadQueue.h"
#include "history/TakeJournal.h"
#include "segmentation/AccelerationSegmenter.h"

#include <algorithm>
#include <array>

namespace talvenor {

namespace {

constexpr std::int64_t kWindow = VoiceDetector::kWindowSamples;

} // namespace

// Everything here runs on the worker's thread, one job at a time, in the order the jobs were
// queued: the detector load first, then the appends in capture order, then release or stop.
class AccelerationCaptureWorker::Analysis {
public:
    Analysis(AccelerationCaptureWorker &worker, const Setup &setup, DetectorFactory createDetector)
        : m_worker(worker)
        , m_segmenter(setup.configuration)
        , m_allowsSegmentation(setup.allowsSegmentation && !setup.relay) // a relayed recording loads no detector
        , m_longPauseOverride(setup.longPauseOverride)
        , m_isAnalysisComplete(m_allowsSegmentation)
        , m_createDetector(std::move(createDetector))
        , m_journal(setup.journal)
        , m_relay(setup.relay)
    {
    }

    void loadDetector()
    {
        // Comes before the early return, because a recording that is not segmented is journalled
        // too.
        if (m_journal)
            m_journal->begin();
        if (!m_allowsSegmentation)
            return;
        VoiceDetectorCreation created = m_createDetector();
        // A creation that succeeds with a null pointer counts as a failure as well.
        if (auto *detector = std::get_if<std::unique_ptr<VoiceDetector>>(&created); detector && *detector) {
            m_detector = std::move(*detector);
            return;
        }
        m_isAnalysisComplete = false;
        report("vad_unavailable:remaining_audio_preserved");
    }

    void append(std::vector<float> block)
    {
        if (m_isClosed)
            return;
        // Must precede the relay, which moves the block away, and the rating below, which may
        // publish a segment holding these samples.
        if (m_journal)
            m_journal->append(block);
        if (m_relay) {
            m_relay(std::move(block));
            return;
        }
        // The buffer keeps published samples too, so the cursor and the cuts are plain offsets
        // from the start of the recording.
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        // Blocks need not match the window. With blocks of 800 samples, the first gives one window
        // (0 to 512) and leaves 288; the second brings the total to 1600, gives two more (up to
        // 1536) and leaves 64.
        while (m_detector && m_cursor + kWindow <= std::int64_t(m_samples.size())) {
            const auto rated = m_detector->speechProbability(std::span(m_samples).subspan(std::size_t(m_cursor), kWindow));
            if (!std::holds_alternative<float>(rated)) {
                // The unanalysed samples stay for the tail; no later window of this recording is rated.
                m_detector.reset();
                m_isAnalysisComplete = false;
                report("vad_failed:remaining_audio_preserved");
                return;
            }
            segment(m_cursor + kWindow, kWindow, std::get<float>(rated));
            m_cursor += kWindow;
        }
    }

    void release()
    {
        // Keeps a second release, or one queued after a stop, from publishing a tail out of the
        // emptied buffer.
        if (m_isClosed)
            return;
        m_isClosed = true;
        const std::int64_t total = std::int64_t(m_samples.size());
        if (m_cursor < total) {
            if (m_detector) {
                // The detector gets a full window, filled up with zeros, while the segmenter is
                // told the true length. With 1600 samples and the cursor at 1536, 64 real samples
                // are followed by 448 zeros, and the length passed on is 64.
                std::array<float, kWindow> padded{};
                std::copy(m_samples.begin() + m_cursor, m_samples.end(), padded.begin());
                const auto rated = m_detector->speechProbability(padded);
                if (std::holds_alternative<float>(rated)) {
                    segment(total, total - m_cursor, std::get<float>(rated));
                    m_cursor = total;
                } else {
                    // Set before the tail is published below, since publish() copies the flag into
                    // the segment.
                    m_isAnalysisComplete = false;
                    report("vad_failed:release_tail_preserved");
                }
            } else {
                m_isAnalysisComplete = false;
            }
        }
        // Read only after the last window was processed: that window may itself cause a cut, and
        // the tail then holds just what follows it. When nothing follows, no tail is published.
        const std::int64_t tailStart = m_segmenter.start();
        if (tailStart < total) {
            // Comes before publish(), which asks the segmenter about the speech in its latest
            // emission.
            m_segmenter.closeTail(total);
            publish(tailStart, total, QStringLiteral("release"), true);
        }
        close();
    }

    void stop()
    {
        // There is no check for an earlier close: the destructor also queues a stop, so close()
        // runs a second time after a release. Anything added to close() must bear being repeated.
        m_isClosed = true;
        close();
    }

private:
    void segment(std::int64_t end, std::int64_t windowLength, float probability)
    {
        // Events raised during processing carry the index of the segment still being gathered,
        // which is the one the next publish will use.
        const auto cut = m_segmenter.process(
            end, windowLength, m_longPauseOverride, [this](const QString &event) { report(event, m_index); }, probability);
        if (cut)
            publish(cut->start, cut->end, cut->reason, false);
    }

    void publish(std::int64_t start, std::int64_t end, const QString &reason, bool isTail)
    {
        report("segment_published", m_index);
        m_worker.m_segments.publish(SpeechSegment{
            m_index,
            start,
            end,
            std::vector<float>(m_samples.begin() + start, m_samples.begin() + end),
            reason,
            isTail,
            m_segmenter.lastEmissionHadConfirmedSpeech(),
            m_segmenter.lastEmissionHadSpeechEvidence(),
            m_isAnalysisComplete,
        });
        // Raised last, so that the report and the segment above carry the same index.
        ++m_index;
    }

    void close()
    {
        if (m_journal)
            m_journal->end();
        // The cursor is not reset and may now lie past the end of the buffer. Both callers set
        // m_isClosed first, which keeps append() and release() from using it again.
        m_samples = {};
        m_detector.reset();
        m_worker.m_segments.end();
    }

    void report(const QString &event, std::optional<int> segmentIndex = std::nullopt)
    {
        // The worker outlives this job (its destructor waits for the queue), so it can be
        // watched from here; it may be gone by the time the main thread gets to the report.
        MainThreadQueue::shared().post(&m_worker, [worker = &m_worker, event, segmentIndex] {
            Q_EMIT worker->reported(event, segmentIndex);
        });
    }
    void report(const char *event, std::optional<int> segmentIndex = std::nullopt)
    {
        report(QString::fromLatin1(event), segmentIndex);
    }

    AccelerationCaptureWorker &m_worker;
    AccelerationSegmenter m_segmenter;
    const bool m_allowsSegmentation;
    const bool m_longPauseOverride;
    // Starts true only if segmentation is allowed, and never returns to true once cleared.
    // Segments published before a detector failure keep their true; those after it carry false.
    bool m_isAnalysisComplete;
    DetectorFactory m_createDetector;
    const std::shared_ptr<TakeJournal> m_journal;
    const std::function<void(std::vector<float>)> m_relay;
    std::unique_ptr<VoiceDetector> m_detector;
    std::vector<float> m_samples;
    std::int64_t m_cursor = 0; // a multiple of the window until release
    int m_index = 0;
    bool m_isClosed = false;
};

AccelerationCaptureWorker::AccelerationCaptureWorker(Setup setup, DetectorFactory createDetector, QObject *parent)
    : QObject(parent)
    , m_analysis(std::make_unique<Analysis>(*this, setup, std::move(createDetector)))
    , m_queue(setup.threadName)
{
    // Queued here, ahead of any append a caller can make, so the journal is begun and the detector
    // tried before the first block. The jobs hold a bare pointer to the analysis, which works
    // because the queue is destroyed before it.
    m_queue.async([analysis = m_analysis.get()] { analysis->loadDetector(); });
}

AccelerationCaptureWorker::~AccelerationCaptureWorker()
{
    stopAndWait();
}

void AccelerationCaptureWorker::append(std::vector<float> block)
{
    // The lambda is mutable so that the block can be moved on into the job instead of copied.
    m_queue.async([analysis = m_analysis.get(), block = std::move(block)]() mutable { analysis->append(std::move(block)); });
}

void AccelerationCaptureWorker::release()
{
    m_queue.async([analysis = m_analysis.get()] { analysis->release(); });
}

void AccelerationCaptureWorker::stop()
{
    m_queue.async([analysis = m_analysis.get()] { analysis->stop(); });
}

void AccelerationCaptureWorker::stopAndWait()
{
    // The queue runs the jobs already queued and this stop before its thread ends, so the
    // detector is dropped on the thread that used it.
    stop();
    m_queue.finish();
}

} // namespace talvenor
