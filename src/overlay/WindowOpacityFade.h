#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace talvenor {

class Clock;
class ClockTimer;

// Fades a window in (ease-out to opaque) or out (ease-in to clear) over kDuration, stepped on a
// clock's timer so tests move it by hand. Where opacity cannot be seen (no compositing manager)
// the window goes straight to the end value and a fade-out completes at once.
class WindowOpacityFade : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{150};
    static constexpr std::chrono::milliseconds kStepInterval{16};
    // Where a fade-in starts, and the opacity to map a window at that is about to fade in. A
    // compositing manager (xcompmgr) held a window mapped at exactly 0 back for about 0.1 s,
    // most of the fade; just above 0 it shows the fade's first steps at once.
    static constexpr double kFadeInStart = 0.01;

    // `animates` is asked at the start of every fade.
    WindowOpacityFade(QWidget &window, Clock &clock, std::function<bool()> animates, QObject *parent = nullptr);
    ~WindowOpacityFade() override;

    void fadeIn();
    // `completion` runs once the fade's time is up, also when the opacity was set meanwhile: a
    // later presentation decides through its own generation whether the completion still counts.
    void fadeOut(std::function<void()> completion);
    // Sets the opacity at once; a running fade stops moving it.
    void setOpacity(double opacity);
    double opacity() const;

private:
    void step();

    QPointer<QWidget> m_window;
    Clock &m_clock;
    std::function<bool()> m_animates;
    std::unique_ptr<ClockTimer> m_stepTimer;
    std::unique_ptr<ClockTimer> m_endTimer;
    std::chrono::steady_clock::time_point m_start;
    double m_from = 0;
    double m_to = 0;
    bool m_isFadingIn = false;
    std::function<void()> m_completion;
};

} // namespace talvenor
