#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace talvenor {

// One timed motion from 0 to 1 on a Clock: frames come from a timer that runs only while the
// motion does, so a view at rest costs no wake-ups. After the first, frames fall on the clock's
// grid of the frame interval, shared by every motion of the same pace. Main thread.
class OnboardingMotion : public QObject {
    Q_OBJECT
public:
    // Thirty frames a second: the moving parts are thin bands, and an idle window stays cheap.
    static constexpr std::chrono::milliseconds kFrameInterval{33};
    // Twenty a second, for the highlights that repeat for as long as a page rests: a band of
    // light crossing a bar or a button reads as smooth at this pace, and the resting window
    // wakes a third less often.
    static constexpr std::chrono::milliseconds kLoopFrameInterval{50};

    explicit OnboardingMotion(Clock &clock, std::chrono::milliseconds frameInterval = kFrameInterval,
                              QObject *parent = nullptr);

    // Restarts from 0; `frame` receives the linear progress (0...1) on every frame, 1 last.
    void start(std::chrono::milliseconds duration, std::function<void(double)> frame);
    void stop();
    bool isRunning() const;

    static double easeInOut(double t);

private:
    void tick();
    void scheduleNextFrame();

    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    MonotonicTime m_startedAt;
    std::chrono::milliseconds m_duration{0};
    std::chrono::milliseconds m_frameInterval;
    std::function<void(double)> m_frame;
};

} // namespace talvenor
