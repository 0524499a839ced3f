#pragma once

#include "platform/Bundle.h"
#include "segmentation/VoiceDetector.h"

#include <memory>
#include <mutex>

namespace talvenor {

class VoiceActivityModel;

// The recordings' voice-activity detectors over one network loaded once. The loaded model (its
// weights, graph and the runtime's session, several megabytes) is the same for every recording
// and keeps no state of a stream: each detector keeps its own recurrent state and context, so
// the detectors of one recording after another, or of two at once, all run on it. Loading it
// for each recording would cost a model's load at every take's start and leave the heap
// fragmented by each load's release.
//
// The model is loaded when the first detector is asked for and kept for the program's life; a
// load that fails is tried again at the next detector. create() may be called from any thread.
class SileroDetectorSource {
public:
    explicit SileroDetectorSource(Bundle bundle);
    ~SileroDetectorSource();
    SileroDetectorSource(const SileroDetectorSource &) = delete;
    SileroDetectorSource &operator=(const SileroDetectorSource &) = delete;

    // A detector of its own for one recording; "缺少 VAD 模型" or the runtime's message when the
    // model cannot be loaded.
    VoiceDetectorCreation create();

private:
    const Bundle m_bundle;
    std::mutex m_mutex;
    std::shared_ptr<VoiceActivityModel> m_model; // guarded by m_mutex
};

} // namespace talvenor
