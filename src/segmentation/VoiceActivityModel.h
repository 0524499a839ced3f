#pragma once

#include "segmentation/VoiceDetector.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace talvenor {

// One run of a recurrent voice-activity network: the window with its leading context and the
// recurrent state in, the named outputs "output" and "stateN" out (absent when the model did
// not produce them). Sizes are not checked here. The state travels with each call, so one
// model may serve several streams.
class VoiceActivityModel {
public:
    struct Outputs {
        std::optional<std::vector<float>> output;
        std::optional<std::vector<float>> stateN;
    };

    virtual ~VoiceActivityModel() = default;
    virtual std::variant<Outputs, InferenceError> run(std::span<const float> input, std::span<const float> state,
                                                      std::int64_t sampleRate) = 0;
};

} // namespace talvenor
