#pragma once

#include "onboarding/practice/OnboardingEntrancePhase.h"
#include "onboarding/practice/OnboardingEntranceRun.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "onboarding/practice/OnboardingStep.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class PreferenceStore;

// Which onboarding page shows, and whether a page change is still being animated. Pages call the
// navigation operations; each checks its guards, moves the step and stores the new position.
// Taps at the wrong moment (during a transition, after completion, after the window closed) do
// nothing and report nothing. The view asks for an entrance run after every step change; a run
// changes the page only while its transition id is current, and every navigation clears that id
// before the step moves, so a stale run never touches a newer page.
// One per onboarding window. Main thread only.
class OnboardingCoordinator : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        QList<OnboardingStep> steps; // permissions through completion
        OnboardingStep startStep;
        PreferenceStore &defaults; // the shared store
        Clock &clock;             // times the entrance pauses
    };

    static constexpr auto kOnboardingCompletedKey = onboardingkeys::kCompleted;

    explicit OnboardingCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingCoordinator() override;

    // Read afresh at every decision; no side effects.
    static bool isOnboardingCompleted(const PreferenceStore &store);
    // Only a successful `complete` calls it.
    static void markOnboardingCompleted(PreferenceStore &store);

    OnboardingStep step() const { return m_step; }
    bool isTransitioning() const { return m_isTransitioning; }
    bool isCompleting() const { return m_isCompleting; }
    bool isWindowClosed() const { return m_isWindowClosed; }
    const QList<OnboardingStep> &steps() const { return m_steps; }
    std::optional<QUuid> transitionID() const { return m_transitionID; }

    // The window has closed: from now on every operation does nothing.
    void markWindowClosed() { m_isWindowClosed = true; }

    // The position of `step` in the list; 0 when it is not there.
    qsizetype currentIndex() const;
    // The steps the progress display counts: all but completion.
    QList<OnboardingStep> progressSteps() const;
    // 1-based; on completion, the number of progress steps.
    qsizetype progressPosition() const;
    bool isOnFirstStep() const;

    void advance();
    void back();
    // From completion back to the hotkey page, to repeat the practice pages.
    void practiceAgain();
    // When a required permission is lost; acts even during a transition or on completion.
    void returnToPermissions();
    // Finishes onboarding from the completion page: true once. It neither closes nor opens a
    // window; the caller does that on true.
    bool complete();

    // Starts the entrance transition for the current step, from the phase the frame shows now.
    // `apply` receives each phase while the run owns the page; `isWindowClosed` is asked before
    // every phase. The caller cancels the previous run before starting the next. The run is
    // already finished when onboarding is completing or the window is closed.
    std::unique_ptr<OnboardingEntranceRun> runTransition(OnboardingEntrancePhase current, bool reduceMotion,
                                                         std::function<bool()> isWindowClosed,
                                                         std::function<void(OnboardingEntrancePhase)> apply);

Q_SIGNALS:
    void stepChanged(OnboardingStep step);
    void isTransitioningChanged(bool isTransitioning);
    void isCompletingChanged(bool isCompleting);

private:
    // Clears the transition id first, so that no running transition applies a phase to the new page.
    void moveTo(OnboardingStep step, std::optional<bool> isTransitioning);
    void setTransitioning(bool isTransitioning);

    const QList<OnboardingStep> m_steps;
    PreferenceStore &m_defaults;
    Clock &m_clock;
    OnboardingStep m_step;
    bool m_isTransitioning = false;
    bool m_isCompleting = false;
    bool m_isWindowClosed = false;
    std::optional<QUuid> m_transitionID;
};

} // namespace talvenor
