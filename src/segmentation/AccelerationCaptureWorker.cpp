#include "segmentation/AccelerationCaptureWorker.h"

#include "core/ThreadHandOff.h"
#include "segmentation/AccelerationSegmenter.h"

#include <QMetaObject>

#include <algorithm>
#include <array>

namespace talvenor {

namespace {

constexpr std::int64_t kWindow = VoiceDetector::kWindowSamples;

} // namespace

// Everything here runs on the worker's thread, one job at a time, in the order the jobs were
// queued: the detector load first, then the appends in capture order, then release or stop.
class AccelerationCaptureWorker::Analysis : public QObject {
public:
    Analysis(AccelerationCaptureWorker &worker, Setup setup, DetectorFactory createDetector)
        : m_worker(worker)
        , m_segmenter(setup.configuration)
        , m_allowsSegmentation(setup.allowsSegmentation)
        , m_longPauseOverride(setup.longPauseOverride)
        , m_isAnalysisComplete(setup.allowsSegmentation)
        , m_createDetector(std::move(createDetector))
    {
    }

    void loadDetector()
    {
        if (!m_allowsSegmentation)
            return;
        VoiceDetectorCreation created = m_createDetector();
        if (auto *detector = std::get_if<std::unique_ptr<VoiceDetector>>(&created); detector && *detector) {
            m_detector = std::move(*detector);
            return;
        }
        m_isAnalysisComplete = false;
        report("vad_unavailable:remaining_audio_preserved");
    }

    void append(const std::vector<float> &block)
    {
        if (m_isClosed)
            return;
        m_samples.insert(m_samples.end(), block.begin(), block.end());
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
        if (m_isClosed)
            return;
        m_isClosed = true;
        const std::int64_t total = std::int64_t(m_samples.size());
        if (m_cursor < total) {
            if (m_detector) {
                std::array<float, kWindow> padded{};
                std::copy(m_samples.begin() + m_cursor, m_samples.end(), padded.begin());
                const auto rated = m_detector->speechProbability(padded);
                if (std::holds_alternative<float>(rated)) {
                    segment(total, total - m_cursor, std::get<float>(rated));
                    m_cursor = total;
                } else {
                    m_isAnalysisComplete = false;
                    report("vad_failed:release_tail_preserved");
                }
            } else {
                m_isAnalysisComplete = false;
            }
        }
        const std::int64_t tailStart = m_segmenter.start();
        if (tailStart < total) {
            m_segmenter.closeTail(total);
            publish(tailStart, total, QStringLiteral("release"), true);
        }
        close();
    }

    void stop()
    {
        m_isClosed = true;
        close();
    }

private:
    void segment(std::int64_t end, std::int64_t windowLength, float probability)
    {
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
        ++m_index;
    }

    void close()
    {
        m_samples = {};
        m_detector.reset();
        m_worker.m_segments.end();
    }

    void report(const QString &event, std::optional<int> segmentIndex = std::nullopt)
    {
        Q_EMIT m_worker.reported(event, segmentIndex);
    }
    void report(const char *event, std::optional<int> segmentIndex = std::nullopt)
    {
        report(QString::fromLatin1(event), segmentIndex);
    }

    AccelerationCaptureWorker &m_worker;
    AccelerationSegmenter m_segmenter;
    const bool m_allowsSegmentation;
    const bool m_longPauseOverride;
    bool m_isAnalysisComplete;
    DetectorFactory m_createDetector;
    std::unique_ptr<VoiceDetector> m_detector;
    std::vector<float> m_samples;
    std::int64_t m_cursor = 0; // a multiple of the window until release
    int m_index = 0;
    bool m_isClosed = false;
};

AccelerationCaptureWorker::AccelerationCaptureWorker(Setup setup, DetectorFactory createDetector, QObject *parent)
    : QObject(parent)
    , m_analysis(nullptr)
{
    m_thread.setObjectName(setup.threadName);
    m_analysis = new Analysis(*this, std::move(setup), std::move(createDetector));
    m_analysis->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_analysis, [analysis = m_analysis] { analysis->loadDetector(); }, Qt::QueuedConnection);
}

AccelerationCaptureWorker::~AccelerationCaptureWorker()
{
    // The thread leaves its loop after the jobs already queued and this stop, so the detector
    // is dropped on the thread that used it.
    stop();
    QMetaObject::invokeMethod(m_analysis, [thread = &m_thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_analysis; // its thread has finished
}

void AccelerationCaptureWorker::append(std::vector<float> block)
{
    threadHandOff::sent(block.data());
    QMetaObject::invokeMethod(
        m_analysis,
        [analysis = m_analysis, block = std::move(block)] {
            threadHandOff::received(block.data());
            analysis->append(block);
        },
        Qt::QueuedConnection);
}

void AccelerationCaptureWorker::release()
{
    QMetaObject::invokeMethod(m_analysis, [analysis = m_analysis] { analysis->release(); }, Qt::QueuedConnection);
}

void AccelerationCaptureWorker::stop()
{
    QMetaObject::invokeMethod(m_analysis, [analysis = m_analysis] { analysis->stop(); }, Qt::QueuedConnection);
}

} // namespace talvenor
