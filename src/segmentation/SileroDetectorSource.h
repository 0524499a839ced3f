#pragma once

#include "platform/Bundle.h"
#include "segmentation/VoiceDetector.h"

#include <memory>
#include <mutex>

namespace talvenor {

class VoiceActivityModel;

// The recordings' voice-activity detectors over one network. The loaded model (its weights,
// graph, the runtime's session and the runtime library itself, some 30 megabytes) is the same
// for every recording and keeps no state of a stream: each detector keeps its own recurrent
// state and context, so the detectors of one recording after another, or of two at once, all
// run on it.
//
// With a helper program named, the model runs in that helper (HelperVoiceActivityModel), so the
// runtime's load and unload after each take leave nothing in the program's heap; without one, in
// this process.
//
// The model is loaded when the first detector is asked for and kept until releaseUnused(),
// which the program calls once no take has been under way for a while; the detectors still
// alive keep it until the last of them goes, and the next detector loads it again (a fifth of a
// second, at lowered priority, while the recording's worker waits and its audio queues up). A load that fails is tried again at the next
// detector. create() and releaseUnused() may be called from any thread.
class SileroDetectorSource {
public:
    explicit SileroDetectorSource(Bundle bundle, QString helperProgram = {});
    ~SileroDetectorSource();
    SileroDetectorSource(const SileroDetectorSource &) = delete;
    SileroDetectorSource &operator=(const SileroDetectorSource &) = delete;

    // A detector of its own for one recording; "缺少 VAD 模型" or the runtime's message when the
    // model cannot be loaded.
    VoiceDetectorCreation create();

    // Lets go of the loaded model: it is unloaded now, or with the last detector still using it.
    void releaseUnused();

private:
    const Bundle m_bundle;
    const QString m_helperProgram;
    std::mutex m_mutex;
    std::shared_ptr<VoiceActivityModel> m_model; // guarded by m_mutex
};

} // namespace talvenor
