#pragma once

namespace talvenor {

// What the views of a capsule or of a result panel may animate. Previews switch continuous
// animations off (a gallery card while its preview is not playing); reduce motion is the
// desktop's accessibility setting (MotionPreferences). Passed down from the owner to its views.
struct MotionSwitches {
    bool continuousAnimationsEnabled = true;
    bool reduceMotion = false;

    // Looping effects and state-change animations run only for a visible view whose owner and
    // user both allow them.
    bool allowsMotion(bool isVisible) const { return continuousAnimationsEnabled && !reduceMotion && isVisible; }

    bool operator==(const MotionSwitches &) const = default;
};

} // namespace talvenor
