/*
 * Runs the completion page's presentation on single-shot timer frames and lets the two actions act
 * only when its state allows. The visibility, reduced-motion and window-closing setters pass their
 * change through setRequest, which compares the three flags before and after and restarts the
 * timer task only when they differ. Each frame feeds the elapsed time to the presentation and
 * announces changed. A generation number ties the timer to the presentation run it was started
 * for.
 */
#include "onboarding/pages/OnboardingCompletionStepModel.h"

#include "onboarding/practice/OnboardingCoordinator.h"

namespace talvenor {

OnboardingCompletionStepModel::OnboardingCompletionStepModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_presentation(m_dependencies.counter)
    , m_reduceMotion(m_dependencies.reduceMotion)
    , m_frame(m_dependencies.clock.createTimer(this))
{
    connect(m_frame.get(), &ClockTimer::timedOut, this, &OnboardingCompletionStepModel::advanceFrame);
    connect(&m_dependencies.coordinator, &OnboardingCoordinator::isCompletingChanged, this,
            &OnboardingCompletionStepModel::changed);
}

OnboardingCompletionStepModel::~OnboardingCompletionStepModel() = default;

bool OnboardingCompletionStepModel::isRunning() const
{
    return m_frame->isActive();
}

bool OnboardingCompletionStepModel::isCompleting() const
{
    return m_dependencies.coordinator.isCompleting();
}

// Elapsed time alone is not enough: cancelling leaves it untouched here, so a page hidden after
// the end would still pass that test without the other flags.
bool OnboardingCompletionStepModel::isInteractive() const
{
    return m_presentation.elapsedMilliseconds >= m_presentation.cycleMilliseconds() && !m_presentation.isCancelled
        && m_isVisible && !m_isWindowClosed && !m_dependencies.coordinator.isCompleting();
}

void OnboardingCompletionStepModel::setVisible(bool isVisible)
{
    if (isVisible == m_isVisible)
        return;
    setRequest([this, isVisible] {
        if (isVisible)
            m_isVisible = true;
        else
            cancelPresentation();
    });
}

void OnboardingCompletionStepModel::setReduceMotion(bool reduceMotion)
{
    setRequest([this, reduceMotion] { m_reduceMotion = reduceMotion; });
}

void OnboardingCompletionStepModel::handleWindowWillClose()
{
    setRequest([this] {
        m_isWindowClosed = true;
        // With the generation moved on, a frame of the earlier run no longer matches
        // m_taskGeneration and is not armed again.
        ++m_presentation.generation;
        m_presentation.isActive = false;
        m_presentation.isCancelled = true;
    });
}

void OnboardingCompletionStepModel::cancelPresentation()
{
    m_isVisible = false;
    ++m_presentation.generation;
    m_presentation.isActive = false;
    m_presentation.isCancelled = true;
}

void OnboardingCompletionStepModel::setRequest(const std::function<void()> &change)
{
    const Request before = request();
    change();
    // A changed request replaces the running task; the same request leaves it alone.
    if (request() != before) {
        stopTask();
        // Hidden or closed, runPresentation returns before arming the timer, so such a request
        // leaves it stopped.
        runPresentation();
    }
    Q_EMIT changed();
}

void OnboardingCompletionStepModel::stopTask()
{
    m_frame->stop();
}

void OnboardingCompletionStepModel::runPresentation()
{
    if (!m_isVisible || m_isWindowClosed)
        return;
    const std::optional<int> generation = m_presentation.start(m_reduceMotion);
    if (!generation)
        return;
    m_taskGeneration = *generation;
    // A restarted task continues from what was already shown instead of starting over.
    m_taskStart = m_dependencies.clock.monotonicNow();
    // If 400 ms were already shown, a frame 16 ms later ticks with 0.016 + 400 / 1000 = 0.416
    // seconds.
    m_taskBaseMilliseconds = m_presentation.elapsedMilliseconds;
    m_frame->start(kFrameInterval, ClockTimer::Mode::SingleShot);
}

void OnboardingCompletionStepModel::advanceFrame()
{
    if (!m_isVisible || m_isWindowClosed)
        return;
    const std::chrono::duration<double> sinceStart = m_dependencies.clock.monotonicNow() - m_taskStart;
    m_presentation.tick(m_taskGeneration, sinceStart.count() + m_taskBaseMilliseconds / 1000);
    Q_EMIT changed();
    // Checked after the signal, because a listener may have hidden the page or closed the window
    // in response; the timer fires once per start.
    if (m_presentation.isActive && !m_presentation.isCancelled && m_presentation.generation == m_taskGeneration)
        m_frame->start(kFrameInterval, ClockTimer::Mode::SingleShot);
}

void OnboardingCompletionStepModel::finishOnboarding()
{
    if (!isInteractive())
        return;
    // The settings open only if complete() reports success; changed follows in both cases.
    if (m_dependencies.coordinator.complete())
        m_dependencies.openGeneralSettings();
    Q_EMIT changed();
}

void OnboardingCompletionStepModel::practiceAgain()
{
    if (!isInteractive())
        return;
    m_dependencies.coordinator.practiceAgain();
}

} // namespace talvenor
