#pragma once

#include "core/SerialQueue.h"
#include "segmentation/AccelerationConfiguration.h"
#include "segmentation/SpeechSegmentStream.h"
#include "segmentation/VoiceDetector.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

class TakeJournal;

// Cuts one recording into speech segments while the user speaks. Every full 512-sample window
// is rated by the recording's own voice-activity detector and fed to the segmenter; each cut is
// published on segments(). At release the last partial window is rated, the rest of the audio
// is published as the tail and the stream ends. Audio is never lost: when the detector cannot
// be created or fails, samples keep being collected and everything not yet published goes out
// in the tail, marked as not fully analysed.
//
// All the work runs in order on a thread of the worker's own (a SerialQueue), where the detector
// is created, used and dropped: it never blocks the audio thread or the main thread, and
// detectors are never shared. Segments and reports reach the main thread through
// MainThreadQueue. The worker is made and destroyed on the main thread; append() may be called
// from the audio thread, release() and stop() from the main thread; each only queues a job.
//
// A recording whose audio is recognised elsewhere (the realtime route) is not analysed: each
// block is kept in the journal and then relayed, on the worker's thread, so no block leaves
// before it is on disk; nothing is kept in memory, nothing is published, and the stream ends
// once every block appended before the release has been relayed.
class AccelerationCaptureWorker : public QObject {
    Q_OBJECT
public:
    // Called on the worker's thread, before any audio is analysed.
    using DetectorFactory = std::function<VoiceDetectorCreation()>;

    struct Setup {
        AccelerationConfiguration configuration;
        bool allowsSegmentation = true;
        bool longPauseOverride = false;
        QString threadName = QStringLiteral("segmentation"); // the program's identifier + ".segmentation"
        // Keeps the recording on disk as it comes, begun before anything is analysed, so a
        // segment is published only once the audio it holds is written. None: nothing is kept.
        std::shared_ptr<TakeJournal> journal;
        // Set: the audio goes here, block by block once journalled, instead of being analysed.
        std::function<void(std::vector<float>)> relay;
    };

    AccelerationCaptureWorker(Setup setup, DetectorFactory createDetector, QObject *parent = nullptr);
    // stopAndWait().
    ~AccelerationCaptureWorker() override;

    // The published segments, in index order, read on the main thread.
    SpeechSegmentStream &segments() { return m_segments; }

    void append(std::vector<float> block);
    // Publishes the tail and ends the stream; later appends are dropped.
    void release();
    // Ends the stream without a tail; later appends are dropped.
    void stop();
    // stop(), then waits until the worker's thread has run it and ended, so nothing of the
    // recording runs once this returns, even while the worker itself is still held by a reader
    // of segments() that is never resumed again (the program's end). Main thread.
    void stopAndWait();

Q_SIGNALS:
    // On the main thread, in the order the worker reported them, a segment's "segment_published"
    // before the segment reaches segments(): "pause_candidate", "pause_confirmed",
    // "segment_published" (with the segment's index), "vad_unavailable:remaining_audio_preserved",
    // "vad_failed:remaining_audio_preserved", "vad_failed:release_tail_preserved" (no index).
    void reported(const QString &event, std::optional<int> segmentIndex);

private:
    class Analysis; // the recording's state, used only on the queue's thread

    SpeechSegmentStream m_segments;
    std::unique_ptr<Analysis> m_analysis;
    SerialQueue m_queue; // last: finishes its jobs before the fields they use go away
};

} // namespace talvenor
