/*
 * Wires a shell to its own coordinator, store and clock and leaves them public, so a test can
 * drive the shell and read the outcome from the coordinator or the store.
 */
#pragma once

#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/window/OnboardingShell.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <memory>

namespace talvenor::testing {

// A shell on `step`, shown at the window's size, over a real coordinator whose progress lives in
// a temporary folder.
class ShellFixture {
public:
    explicit ShellFixture(OnboardingStep step, QWidget *actions = nullptr, QWidget *preview = nullptr,
                          OnboardingShell::Layout layout = {})
    {
        coordinator = std::make_unique<OnboardingCoordinator>(OnboardingCoordinator::Dependencies{
            .steps = onboardingStep::allSteps(), .startStep = step, .defaults = store, .clock = clock});
        shell = std::make_unique<OnboardingShell>(OnboardingShell::Dependencies{
            .coordinator = *coordinator, .clock = clock, .layout = layout, .actions = actions, .preview = preview});
        shell->resize(1080, 703);
        shell->show();
    }

    // Members are destroyed in reverse order: the shell goes before the coordinator it was built
    // on, both before the clock and the store, and the folder last, since the store's file lies in
    // it.
    QTemporaryDir folder;
    PreferenceStore store{folder.filePath(QStringLiteral("shared.json"))};
    ManualClock clock;
    std::unique_ptr<OnboardingCoordinator> coordinator;
    std::unique_ptr<OnboardingShell> shell;
};

} // namespace talvenor::testing
