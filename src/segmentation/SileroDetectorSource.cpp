#include "segmentation/SileroDetectorSource.h"

#include "segmentation/SileroVoiceDetector.h"

namespace talvenor {

SileroDetectorSource::SileroDetectorSource(Bundle bundle)
    : m_bundle(std::move(bundle))
{
}

SileroDetectorSource::~SileroDetectorSource() = default;

VoiceDetectorCreation SileroDetectorSource::create()
{
    std::shared_ptr<VoiceActivityModel> model;
    {
        std::lock_guard lock(m_mutex);
        if (!m_model) {
            auto loaded = SileroVoiceDetector::loadModel(m_bundle);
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
