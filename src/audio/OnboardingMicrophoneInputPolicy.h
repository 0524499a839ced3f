#pragma once

#include <cmath>
#include <optional>

namespace talvenor {

// The onboarding microphone check's test for real input: a level of at least 0.002 held for
// 0.25 s without one quieter reading. Once detected it stays detected.
struct OnboardingMicrophoneInputPolicy {
    static constexpr float kInputLevel = 0.002f;

    std::optional<double> sustainedInputBeganAt;
    bool hasDetectedInput = false;

    // A level loud enough to count as input; anything else resets the sustained run.
    static bool isInput(float level) { return std::isfinite(level) && level >= kInputLevel; }

    bool registerLevel(float level, double timeSeconds)
    {
        if (hasDetectedInput)
            return true;
        if (std::isfinite(timeSeconds) && isInput(level)) {
            if (sustainedInputBeganAt && *sustainedInputBeganAt <= timeSeconds) {
                hasDetectedInput = timeSeconds - *sustainedInputBeganAt >= 0.25;
                return hasDetectedInput;
            }
            sustainedInputBeganAt = timeSeconds;
            return false;
        }
        sustainedInputBeganAt.reset();
        return false;
    }
};

} // namespace talvenor
