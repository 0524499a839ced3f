#pragma once

#include "segmentation/VoiceActivityModel.h"

#include <QString>

#include <memory>

namespace talvenor {

// The voice-activity network on ONNX Runtime, on the CPU with one intra-operator thread. The
// only place that speaks ONNX Runtime's C API; every runtime handle has an owner here.
// Not thread-safe: one instance is used from one thread at a time.
class OnnxVoiceActivityModel final : public VoiceActivityModel {
public:
    ~OnnxVoiceActivityModel() override;

    // Loads the model file; the runtime's message when it cannot.
    static std::variant<std::unique_ptr<OnnxVoiceActivityModel>, InferenceError> load(const QString &modelPath);

    std::variant<Outputs, InferenceError> run(std::span<const float> input, std::span<const float> state,
                                              std::int64_t sampleRate) override;

private:
    struct Handles;
    explicit OnnxVoiceActivityModel(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> m_handles;
};

} // namespace talvenor
