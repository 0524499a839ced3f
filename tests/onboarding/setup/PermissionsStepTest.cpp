/*
 * Checks the page that asks for the microphone and accessibility permissions and offers the login
 * item. A test sets plain flags on the scripted permission model and calls announce(), which
 * stands for a poll that found something new; the page then updates its switches and Continue. In
 * the other direction, clicks end up as counters and lists in the doubles. Setting a flag without
 * announcing it changes only what the page reads for itself at its next action.
 */
#include "SetupPageDoubles.h"

#include "onboarding/setup/OnboardingPermissionsStep.h"
#include "onboarding/setup/OnboardingSetupPages.h"
#include "onboarding/setup/OnboardingSwitchRow.h"
#include "ui/SettingsSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

using testing::ScriptedLaunchSettings;
using testing::ScriptedPermissions;

// The step is declared last, so the doubles and the counter it refers to are built before it and
// destroyed after it. It starts hidden with nothing granted, and tests that check visibility have
// to show it.
class PermissionsStepTest : public ::testing::Test {
protected:
    PermissionsStepTest()
        : step(std::make_unique<OnboardingPermissionsStep>(OnboardingPermissionsStep::Dependencies{
              .permissions = permissions,
              .launchSettings = launch,
              .advance = [this] { ++advances; },
          }))
    {
    }

    ScriptedPermissions permissions;
    ScriptedLaunchSettings launch;
    int advances = 0;
    std::unique_ptr<OnboardingPermissionsStep> step;
};

TEST_F(PermissionsStepTest, AFlipThatGrantsNothingSnapsBackAndAskedOnce)
{
    // The double counts the request but grants nothing. The click has already flipped the switch,
    // so the page has to set it back to the real state.
    step->microphoneRow()->toggle()->click();
    EXPECT_EQ(permissions.microphoneRequests, 1);
    EXPECT_FALSE(step->microphoneRow()->toggle()->isChecked());
    EXPECT_EQ(step->microphoneRow()->interactionVersion(), 1);

    step->accessibilityRow()->toggle()->click();
    EXPECT_EQ(permissions.accessibilityRequests, 1);
    EXPECT_FALSE(step->accessibilityRow()->toggle()->isChecked());

    // The poller sees the grant later: the switch follows the real state.
    permissions.accessibility = true;
    permissions.announce();
    EXPECT_TRUE(step->accessibilityRow()->toggle()->isChecked());
}

TEST_F(PermissionsStepTest, SwitchingAGrantOffOpensItsPaneAndStaysOn)
{
    permissions.microphone = permissions.accessibility = true;
    // The flags are plain fields that send no signal, so the page learns of the grants only
    // through this call.
    permissions.announce();
    step->accessibilityRow()->toggle()->click();
    step->microphoneRow()->toggle()->click();
    EXPECT_EQ(permissions.openedPanes, (QStringList{"Accessibility", "Microphone"}));
    EXPECT_EQ(permissions.refreshSources, (QStringList{"accessibility", "microphone"}));
    EXPECT_TRUE(step->accessibilityRow()->toggle()->isChecked());
    EXPECT_TRUE(step->microphoneRow()->toggle()->isChecked());
}

TEST_F(PermissionsStepTest, ContinueFollowsBothGrantsAndRefreshesFirst)
{
    // Attached before any change, so the count below covers the whole test.
    QSignalSpy changes(step.get(), &OnboardingPermissionsStep::canContinueChanged);
    // Without grants the press still refreshes the permissions, under the source name "continue",
    // but does not advance.
    step->continueIfReady();
    EXPECT_EQ(advances, 0);
    EXPECT_EQ(permissions.refreshSources, QStringList{"continue"});

    permissions.microphone = true;
    permissions.announce();
    EXPECT_FALSE(step->canContinue());
    permissions.accessibility = true;
    permissions.announce();
    EXPECT_TRUE(step->canContinue());
    step->continueIfReady();
    EXPECT_EQ(advances, 1);

    // Revoked in the desktop's settings: the next poll turns Continue off again.
    permissions.microphone = false;
    permissions.announce();
    EXPECT_FALSE(step->canContinue());
    // Exactly two signals: true when the second grant arrived and false when one was revoked. The
    // microphone grant alone left Continue closed and sent none.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(PermissionsStepTest, ADoublePressOnRestartRelaunchesOnce)
{
    permissions.recovery = true;
    permissions.announce();
    // Qt reports a child as visible only while its parents are shown, so the block cannot be
    // checked on a hidden page.
    step->show();
    EXPECT_TRUE(step->recoveryBlock()->isVisible());
    step->restartButton()->click();
    // The first press set restartInProgress in the double, and that makes the page ignore this
    // one.
    step->restartButton()->click();
    EXPECT_EQ(permissions.restartRequests, 1);

    // The attempt failed and ended: a new press may try again.
    permissions.restartInProgress = false;
    step->restartButton()->click();
    EXPECT_EQ(permissions.restartRequests, 2);
}

TEST_F(PermissionsStepTest, PollingLivesWhileThePageIsShownWithOneTokenPerAppearance)
{
    EXPECT_FALSE(step->isMonitoring());
    step->show();
    // A second appearance without a hide between takes no new token, but it does refresh the login
    // item again, which brings that count to two.
    step->pageAppeared();
    EXPECT_EQ(permissions.monitoringStarts, 1);
    EXPECT_EQ(permissions.activeTokens.size(), 1);
    EXPECT_EQ(launch.refreshes, 2);

    step->hide();
    EXPECT_FALSE(step->isMonitoring());
    EXPECT_TRUE(permissions.activeTokens.isEmpty());

    step->show();
    EXPECT_EQ(permissions.monitoringStarts, 2);
    // Destroying a page that is still shown must also return its token, or polling would go on
    // without a page.
    step.reset();
    EXPECT_TRUE(permissions.activeTokens.isEmpty());
}

TEST_F(PermissionsStepTest, ASuspendedPageIgnoresInputAndOpensNoSettings)
{
    permissions.microphone = permissions.accessibility = true;
    permissions.suspended = true;
    permissions.announce();
    EXPECT_FALSE(step->isEnabled());
    EXPECT_FALSE(step->canContinue());
    // The handlers are called directly, because a disabled page would not pass clicks on to them.
    // Both still refresh the permissions, but neither opens a pane.
    step->accessibilitySwitchChanged(false);
    step->microphoneSwitchChanged(false);
    step->openAccessibilitySettings();
    EXPECT_TRUE(permissions.openedPanes.isEmpty());
    EXPECT_EQ(permissions.refreshSources, (QStringList{"accessibility", "microphone"}));
}

TEST_F(PermissionsStepTest, TheMicrophoneSwitchRestsWhileTheSystemPromptIsOpen)
{
    permissions.requestingMicrophone = true;
    permissions.announce();
    EXPECT_FALSE(step->microphoneRow()->isEnabled());
    EXPECT_TRUE(step->accessibilityRow()->isEnabled());
    permissions.requestingMicrophone = false;
    permissions.announce();
    EXPECT_TRUE(step->microphoneRow()->isEnabled());
}

TEST_F(PermissionsStepTest, ARefusedLoginItemShowsTheSystemsReasonAndTheSwitchStaysOff)
{
    step->show();
    EXPECT_FALSE(step->launchErrorLabel()->isVisible());
    // The double copies this text into its error and leaves the login item off, so the page has to
    // turn the clicked switch back.
    launch.refusal = "Autostart folder is read-only";
    step->launchAtLoginRow()->toggle()->click();
    EXPECT_FALSE(step->launchAtLoginRow()->toggle()->isChecked());
    EXPECT_TRUE(step->launchErrorLabel()->isVisible());
    EXPECT_EQ(step->launchErrorLabel()->text(), "Autostart folder is read-only");

    launch.refusal.clear();
    // With the refusal cleared, the next attempt overwrites the old error with an empty text,
    // which hides the label.
    step->launchAtLoginRow()->toggle()->click();
    EXPECT_TRUE(step->launchAtLoginRow()->toggle()->isChecked());
    EXPECT_FALSE(step->launchErrorLabel()->isVisible());
}

TEST(OnboardingSwitchRowTest, AnEmptyDescriptionShowsNoSecondLine)
{
    // With an empty description no label is created at all, so callers have to expect a null
    // pointer.
    EXPECT_EQ(OnboardingSwitchRow("Title", "", "").descriptionLabel(), nullptr);
    const OnboardingSwitchRow described("Title", "Detail", "");
    ASSERT_NE(described.descriptionLabel(), nullptr);
    EXPECT_EQ(described.descriptionLabel()->text(), "Detail");
}

TEST(OnboardingSetupPagesTest, ThePermissionsFactoryBuildsTheStep)
{
    ScriptedPermissions permissions;
    ScriptedLaunchSettings launch;
    std::unique_ptr<QWidget> page(createOnboardingPermissionsPage(
        {.permissions = permissions,
         .launchSettings = launch,
         // Nothing advances in this case: only the page's type is checked.
         .advance = [] {}}));
    // qobject_cast gives null for any other widget type, so this also fails if the factory returns
    // the wrong page.
    EXPECT_NE(qobject_cast<OnboardingPermissionsStep *>(page.get()), nullptr);
}

} // namespace
} // namespace talvenor
