#pragma once

#include <QObject>

#include <memory>

namespace talvenor {

// Whether the user asked the desktop for less motion; views then show every change at once
// instead of animating it. Backends set the value through `setReduceMotion`, which announces a
// change; main thread only.
class MotionPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    bool reduceMotion() const { return m_reduceMotion; }

    // The desktop's setting where one is readable, followed while the program runs; otherwise
    // animations run.
    static std::unique_ptr<MotionPreferences> create();

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);

protected:
    explicit MotionPreferences(bool reduceMotion, QObject *parent = nullptr)
        : QObject(parent)
        , m_reduceMotion(reduceMotion)
    {
    }
    void setReduceMotion(bool reduceMotion);

private:
    bool m_reduceMotion;
};

// A fixed answer, for tests and for sessions without a desktop.
class FixedMotionPreferences final : public MotionPreferences {
public:
    explicit FixedMotionPreferences(bool reduceMotion)
        : MotionPreferences(reduceMotion)
    {
    }
};

} // namespace talvenor
