#pragma once

#include "segmentation/VoiceActivityModel.h"

#include <QString>

#include <memory>

namespace talvenor {

// The voice-activity network on ONNX Runtime, on the CPU on the calling thread. The only place
// that speaks ONNX Runtime's C API; every runtime handle has an owner here. The runtime library
// is loaded with the model and unloaded with it (with the last model, when several are alive),
// so a program holds none of its code or its global tables while no model is loaded. run() may be called
// from several threads at once: the runtime's session runs concurrent calls, and nothing else
// here changes after the load.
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
