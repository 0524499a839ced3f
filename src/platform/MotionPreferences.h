#pragma once

#include <memory>

namespace talvenor {

// Whether the user asked the desktop for less motion; views then show every change at once
// instead of animating it. Read when created.
class MotionPreferences {
public:
    virtual ~MotionPreferences() = default;

    virtual bool reduceMotion() const = 0;

    // The desktop's setting where one is readable; otherwise animations run.
    static std::unique_ptr<MotionPreferences> create();
};

// A fixed answer, for tests and for sessions without a desktop.
class FixedMotionPreferences final : public MotionPreferences {
public:
    explicit FixedMotionPreferences(bool reduceMotion)
        : m_reduceMotion(reduceMotion)
    {
    }
    bool reduceMotion() const override { return m_reduceMotion; }

private:
    bool m_reduceMotion;
};

} // namespace talvenor
