#pragma once

#include "segmentation/VoiceActivityModel.h"
#include "segmentation/VoiceDetector.h"

#include <array>
#include <memory>

namespace talvenor {

class Bundle;

// Speech probability of 512-sample windows of 16 kHz mono audio by the Silero voice-activity
// network. Consecutive windows form one stream: the recurrent state and the last 64 samples of
// the previous window are carried into the next call, and replaced only after a call succeeded,
// so a failed call leaves them as they were. One detector per recording, used from its
// worker's thread only; the network itself may be shared with other detectors
// (SileroDetectorSource), as it keeps no state of a stream.
class SileroVoiceDetector final : public VoiceDetector {
public:
    static constexpr int kContextSamples = 64;
    static constexpr int kStateSize = 2 * 1 * 128;
    static constexpr std::int64_t kSampleRate = 16000;

    explicit SileroVoiceDetector(std::shared_ptr<VoiceActivityModel> model);

    // The bundled model "VAD/silero_vad.onnx" on ONNX Runtime, run by `helperProgram`
    // (HelperVoiceActivityModel) when one is named, else in this process; "缺少 VAD 模型"
    // without it.
    static std::variant<std::shared_ptr<VoiceActivityModel>, VoiceDetectorError> loadModel(const Bundle &bundle,
                                                                                          const QString &helperProgram = {});
    // A detector over a model of its own (loadModel).
    static VoiceDetectorCreation create(const Bundle &bundle);

    std::variant<float, VoiceDetectorError> speechProbability(std::span<const float> window) override;

private:
    std::shared_ptr<VoiceActivityModel> m_model;
    std::array<float, kStateSize> m_state{};
    std::array<float, kContextSamples> m_context{}; // the end of the previous window
};

} // namespace talvenor
