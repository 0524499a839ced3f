#include "segmentation/SileroDetectorSource.h"

#include "platform/BackgroundThreadPriority.h"
#include "platform/FreeHeapRelease.h"
#include "segmentation/SileroVoiceDetector.h"


namespace talvenor {

namespace {

// `model` in this process, whose going hands the heap's free pages back to the system.
// Unloading the runtime frees some 20 MB, on whichever thread drops the last detector, and often
// after the program's own release of free pages after a take: without this they would stay in
// the heap until the next take's runtime filled them again.
// Each load after an unload runs the runtime's one-time setup again, which leaves seven blocks
// (about 1.4 KB) behind when the library goes; keeping the library loaded instead would keep
// its registries (some 7 MB of heap) and its code (some 14 MB) resident between takes.
std::shared_ptr<VoiceActivityModel> releasingHeapWhenGone(std::shared_ptr<VoiceActivityModel> model)
{
    VoiceActivityModel *const raw = model.get();
    return std::shared_ptr<VoiceActivityModel>(raw, [model = std::move(model)](VoiceActivityModel *) mutable {
        model.reset();
        releaseFreeHeap();
    });
}

// The model in this process. A load is a fifth of a second of one core, made while the
// recording starts on the main thread; on a busy machine the start goes first. Loaded on a thread
// of its own, so the recording's worker keeps its priority for the windows it rates after.
std::variant<std::shared_ptr<VoiceActivityModel>, VoiceDetectorError> loadInThisProcess(const Bundle &bundle)
{
    std::variant<std::shared_ptr<VoiceActivityModel>, VoiceDetectorError> loaded;
    runAtLowerPriority([&] { loaded = SileroVoiceDetector::loadModel(bundle); });
    if (auto *model = std::get_if<std::shared_ptr<VoiceActivityModel>>(&loaded))
        return releasingHeapWhenGone(std::move(*model));
    return loaded;
}

} // namespace

SileroDetectorSource::SileroDetectorSource(Bundle bundle, QString helperProgram)
    : m_bundle(std::move(bundle))
    , m_helperProgram(std::move(helperProgram))
{
}

SileroDetectorSource::~SileroDetectorSource() = default;

VoiceDetectorCreation SileroDetectorSource::create()
{
    std::shared_ptr<VoiceActivityModel> model;
    {
        std::lock_guard lock(m_mutex);
        if (!m_model) {
            // A helper lowers its own load's priority: started from a thread of lowered priority,
            // it would rate every window at that priority too.
            auto loaded = m_helperProgram.isEmpty() ? loadInThisProcess(m_bundle)
                                                    : SileroVoiceDetector::loadModel(m_bundle, m_helperProgram);
            if (auto *error = std::get_if<VoiceDetectorError>(&loaded))
                return *error;
            m_model = std::get<std::shared_ptr<VoiceActivityModel>>(std::move(loaded));
        }
        model = m_model;
    }
    return std::make_unique<SileroVoiceDetector>(std::move(model));
}

void SileroDetectorSource::releaseUnused()
{
    std::shared_ptr<VoiceActivityModel> released;
    {
        std::lock_guard lock(m_mutex);
        released = std::move(m_model);
    }
    // Unloading takes a few milliseconds; no other caller waits for it.
}

} // namespace talvenor
