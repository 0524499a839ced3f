/*
 * Moves the onboarding window between its pages and guards each move. Navigation goes through
 * `moveTo`, which drops the current transition, stores the new step and then signals it. An
 * entrance run started afterwards takes a fresh transition id and gives the page back through its
 * release callback. The id, the step and the transitioning flag are shared by both paths, so their
 * order of change matters.
 */
#include "onboarding/practice/OnboardingCoordinator.h"

#include "onboarding/practice/OnboardingProgress.h"
#include "platform/Clock.h"

#include <QPointer>

namespace talvenor {

// The start step is taken as given: it is neither checked against the list nor written to the
// store here.
OnboardingCoordinator::OnboardingCoordinator(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_steps(std::move(dependencies.steps))
    , m_defaults(dependencies.defaults)
    , m_clock(dependencies.clock)
    , m_step(dependencies.startStep)
{
}

OnboardingCoordinator::~OnboardingCoordinator() = default;

bool OnboardingCoordinator::isOnboardingCompleted(const PreferenceStore &store)
{
    return onboardingProgress::isCompleted(store);
}

void OnboardingCoordinator::markOnboardingCompleted(PreferenceStore &store)
{
    onboardingProgress::markCompleted(store);
}

// With a step missing from the list counting as 0, `advance` goes on to the second entry and
// `back` does nothing.
qsizetype OnboardingCoordinator::currentIndex() const
{
    const qsizetype index = m_steps.indexOf(m_step);
    return index < 0 ? 0 : index;
}

QList<OnboardingStep> OnboardingCoordinator::progressSteps() const
{
    QList<OnboardingStep> steps = m_steps;
    steps.removeAll(OnboardingStep::completion);
    return steps;
}

// With permissions, hotkey and completion as the steps, hotkey gives 2 and completion also gives
// 2, so the display stays full on the last page. A step missing from the list gives 1.
qsizetype OnboardingCoordinator::progressPosition() const
{
    const QList<OnboardingStep> counted = progressSteps();
    if (m_step == OnboardingStep::completion)
        return counted.size();
    const qsizetype index = counted.indexOf(m_step);
    return index < 0 ? 1 : index + 1;
}

bool OnboardingCoordinator::isOnFirstStep() const
{
    return !m_steps.isEmpty() && m_steps.first() == m_step;
}

void OnboardingCoordinator::advance()
{
    if (m_isWindowClosed || m_isCompleting || m_isTransitioning)
        return;
    const qsizetype next = currentIndex() + 1;
    if (next >= m_steps.size())
        return;
    const OnboardingStep nextStep = m_steps.at(next);
    // Entering completion is animated; an ordinary page change is not, so navigation stays free.
    moveTo(nextStep, nextStep == OnboardingStep::completion);
}

void OnboardingCoordinator::back()
{
    if (m_isWindowClosed || m_isCompleting)
        return;
    // Leaving completion is allowed while its entrance still plays.
    if (m_step != OnboardingStep::completion && m_isTransitioning)
        return;
    const qsizetype index = currentIndex();
    if (index < 1)
        return;
    // Only leaving completion raises the transitioning flag; between ordinary pages it is lowered,
    // so the next tap is accepted at once.
    moveTo(m_steps.at(index - 1), m_step == OnboardingStep::completion);
}

void OnboardingCoordinator::practiceAgain()
{
    // The hotkey step must be in the list, since `moveTo` does not check its target.
    if (m_isWindowClosed || m_step != OnboardingStep::completion || m_isCompleting
        || !m_steps.contains(OnboardingStep::hotkey))
        return;
    moveTo(OnboardingStep::hotkey, true);
}

void OnboardingCoordinator::returnToPermissions()
{
    if (m_isWindowClosed)
        return;
    // No value leaves the transitioning flag as it is, while `moveTo` still takes the page from
    // the running transition.
    moveTo(OnboardingStep::permissions, std::nullopt);
}

bool OnboardingCoordinator::complete()
{
    if (m_isWindowClosed || m_step != OnboardingStep::completion || m_isCompleting)
        return false;
    // Stored before any signal, so an observer that reads the store already finds onboarding
    // completed.
    markOnboardingCompleted(m_defaults);
    m_isCompleting = true;
    // Without its id, a running transition no longer owns the page and will not call its release,
    // so the flag is lowered here instead.
    m_transitionID.reset();
    Q_EMIT isCompletingChanged(true);
    setTransitioning(false);
    return true;
}

std::unique_ptr<OnboardingEntranceRun> OnboardingCoordinator::runTransition(
    OnboardingEntrancePhase current, bool reduceMotion, std::function<bool()> isWindowClosed,
    std::function<void(OnboardingEntrancePhase)> apply)
{
    if (m_isCompleting || m_isWindowClosed || isWindowClosed())
        return std::make_unique<OnboardingEntranceRun>();

    // A fresh id takes the page from any earlier run, even one for the same step.
    const QUuid id = QUuid::createUuid();
    const OnboardingStep runStep = m_step;
    m_transitionID = id;
    setTransitioning(true);

    // The caller owns the run and may keep it longer than the coordinator. The guarded pointer
    // makes `ownsPage` answer false then, and the run calls `release` only after a true answer.
    QPointer<OnboardingCoordinator> self(this);
    auto run = std::make_unique<OnboardingEntranceRun>(
        m_clock,
        OnboardingEntranceRun::Steps{
            .sequence = onboardingEntrance::sequence(current, runStep, reduceMotion),
            .restingPhase = onboardingEntrance::restingPhase(runStep),
            .ownsPage = [self, id, runStep] { return self && self->m_transitionID == id && self->m_step == runStep; },
            .isWindowClosed = std::move(isWindowClosed),
            .apply = std::move(apply),
            .release =
                [self] {
                    self->m_transitionID.reset();
                    self->setTransitioning(false);
                },
        });
    // The first phase is applied before this returns, so `apply` can be called while the caller
    // does not hold the run yet. With reduce motion the whole run, including its release, ends
    // inside this call.
    run->start();
    return run;
}

void OnboardingCoordinator::moveTo(OnboardingStep step, std::optional<bool> isTransitioning)
{
    m_transitionID.reset();
    // This signal goes out before the step changes, so its observers still read the old step.
    if (isTransitioning)
        setTransitioning(*isTransitioning);
    m_step = step;
    // Stored before observers hear of it, so that a page reacting with another move stores last.
    onboardingProgress::writeCurrentStep(m_defaults, step);
    Q_EMIT stepChanged(step);
}

void OnboardingCoordinator::setTransitioning(bool isTransitioning)
{
    // Observers hear only real changes, so repeated calls with the same value are harmless.
    if (m_isTransitioning == isTransitioning)
        return;
    m_isTransitioning = isTransitioning;
    Q_EMIT isTransitioningChanged(isTransitioning);
}

} // namespace talvenor
