#pragma once

#include "platform/MotionPreferences.h"

namespace talvenor::testing {

// The desktop's reduce-motion setting, switched by the test as a user switches it.
class SwitchedMotionPreferences final : public MotionPreferences {
public:
    explicit SwitchedMotionPreferences(bool reduceMotion = false)
        : MotionPreferences(reduceMotion)
    {
    }
    using MotionPreferences::setReduceMotion;
};

} // namespace talvenor::testing
