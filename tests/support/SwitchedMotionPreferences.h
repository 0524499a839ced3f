#pragma once

#include "platform/MotionPreferences.h"

namespace talvenor::testing {

// The desktop's reduce-motion setting, switched by the test as a user switches it.
class SwitchedMotionPreferences final : public MotionPreferences {
public:
    SwitchedMotionPreferences()
        : MotionPreferences(false)
    {
    }
    using MotionPreferences::setReduceMotion;
};

} // namespace talvenor::testing
