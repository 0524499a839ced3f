/*
 * Exercises the microphone check's model by itself first, then the whole page with its meter,
 * buttons and switch. The tests play the part of the audio engine: they move a scripted check
 * between phases, feed it levels and advance a manual clock, then read what the model or page
 * shows. Nothing waits in real time, so time limits can be tested to the millisecond. A page has
 * to appear before the check runs, and the check has to reach monitoring before levels or the
 * silence wait count.
 */
#include "LocalizationFixture.h"
#include "SetupPageDoubles.h"

#include "audio/WhisperModeSettings.h"
#include "onboarding/setup/MicrophoneLevelMeter.h"
#include "onboarding/setup/OnboardingMicrophoneCheckModel.h"
#include "onboarding/setup/OnboardingSetupPages.h"
#include "onboarding/setup/OnboardingSwitchRow.h"
#include "ui/SettingsSwitch.h"

#include <QLabel>
#include <QPushButton>
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedMicrophoneCheck;
using testing::ScriptedPermissions;
using Phase = OnboardingPracticePhase;

class MicrophoneCheckModelTest : public ::testing::Test {
protected:
    // Both permissions are granted before any test runs, so a page that appears starts the check.
    // A test for the refused path has to clear a flag first.
    MicrophoneCheckModelTest()
    {
        permissions.microphone = permissions.accessibility = true;
        model = std::make_unique<OnboardingMicrophoneCheckModel>(OnboardingMicrophoneCheckModel::Dependencies{
            .check = check,
            .permissions = permissions,
            .whisperMode = whisper,
            .clock = clock,
            .returnToPermissions = [this] { ++returnsToPermissions; },
        });
    }

    // Appearing makes the model call restart(), which leaves the scripted check in starting. The
    // move to monitoring is what the engine would report next, so one restart is already counted
    // when this returns.
    void listen()
    {
        model->pageAppeared();
        check.move(Phase::monitoring);
    }

    QTemporaryDir folder;
    // The path comes from the folder and the whisper settings come from this store, so the order
    // of these members matters. The model is declared last and is therefore destroyed before
    // everything it refers to.
    PreferenceStore store{folder.filePath(QStringLiteral("prefs.json"))};
    WhisperModeSettings whisper{store};
    ScriptedMicrophoneCheck check;
    ScriptedPermissions permissions;
    testing::ManualClock clock;
    int returnsToPermissions = 0;
    std::unique_ptr<OnboardingMicrophoneCheckModel> model;
};

TEST_F(MicrophoneCheckModelTest, LevelsLightSegmentsOnlyWhileListening)
{
    struct LevelCase {
        float level;
        int lit;
    };
    // The scale is not linear: 0.002 to 0.01 is five times the level and adds four segments, while
    // 0.01 to 0.1 is ten times and adds seven. Below 0.002 nothing lights, and from 0.2512 up the
    // meter stays at 16, even for a level above 1.
    const LevelCase cases[] = {{0.0f, 0},  {0.0019f, 0}, {0.002f, 3}, {0.01f, 7},
                               {0.1f, 14}, {0.2512f, 16}, {1.0f, 16}, {4.0f, 16}};
    listen();
    for (const LevelCase &levelCase : cases) {
        check.hear(levelCase.level, false);
        EXPECT_EQ(model->litSegmentCount(), levelCase.lit) << levelCase.level;
    }
    // The last level, 4.0, is still stored in the check, because move() changes only the phase.
    // The zeros therefore come from the phase alone.
    for (Phase phase : {Phase::idle, Phase::starting, Phase::failed}) {
        check.move(phase);
        EXPECT_EQ(model->litSegmentCount(), 0);
    }
}

TEST_F(MicrophoneCheckModelTest, TheNoSignalHintNeedsEightUninterruptedSilentSeconds)
{
    listen();
    // One millisecond short of eight seconds shows nothing; the next step reaches exactly 8000 ms,
    // so the limit itself counts as reached.
    clock.advance(7999ms);
    EXPECT_FALSE(model->showsNoInputHint());
    clock.advance(1ms);
    EXPECT_TRUE(model->showsNoInputHint());
    EXPECT_TRUE(model->showsRecoveryActions());
    EXPECT_FALSE(model->canContinue());

    // A phase change hides it at once and the wait starts over.
    check.move(Phase::starting);
    EXPECT_FALSE(model->showsNoInputHint());
    check.move(Phase::monitoring);
    // Five seconds and then three make eight, counted from the second move to monitoring and not
    // from the first.
    clock.advance(5s);
    EXPECT_FALSE(model->showsNoInputHint());
    clock.advance(3s);
    EXPECT_TRUE(model->showsNoInputHint());

    // Heard input hides it for good and opens Continue.
    check.hear(0.05f, true);
    EXPECT_FALSE(model->showsNoInputHint());
    EXPECT_TRUE(model->canContinue());
}

TEST_F(MicrophoneCheckModelTest, AFailedCheckShowsItsErrorAndActionsButNoHint)
{
    listen();
    check.error = QStringLiteral("The microphone went away.");
    check.move(Phase::failed);
    // Ten seconds is past the eight the hint needs, so its absence shows that no silence wait runs
    // in the failed phase.
    clock.advance(10s);
    EXPECT_FALSE(model->showsNoInputHint());
    EXPECT_TRUE(model->showsRecoveryActions());
    EXPECT_EQ(model->failureText(), QStringLiteral("The microphone went away."));
    // Clearing the error sends no signal, yet the text changes, because the model asks the check
    // on each call. With no language scope in this test, the fallback appears as its lookup key.
    check.error.reset();
    EXPECT_EQ(model->failureText(), QStringLiteral("onboarding.microphone.error"));
    EXPECT_EQ(model->headline(), QStringLiteral("onboarding.microphone.error"));
    EXPECT_FALSE(model->canContinue());
}

TEST_F(MicrophoneCheckModelTest, WhisperModeRestartsARunningCheckOncePerChange)
{
    listen();
    ASSERT_EQ(check.restarts, 1);
    check.move(Phase::monitoring);
    clock.advance(6s);
    model->whisperModeChanged(true);
    EXPECT_EQ(check.restarts, 2);
    EXPECT_TRUE(whisper.isEnabled());
    EXPECT_EQ(store.value(QStringLiteral("Talvenor.whisperModeEnabled")).toBool(), true);
    // The same value again is no change.
    model->whisperModeChanged(true);
    EXPECT_EQ(check.restarts, 2);

    // The silence wait started over with the restart.
    check.move(Phase::monitoring);
    // Twelve seconds have passed since the first monitoring phase but only six since the second,
    // so a wait that had survived the restart would show the hint here.
    clock.advance(6s);
    EXPECT_FALSE(model->showsNoInputHint());
    model->whisperModeChanged(false);
    EXPECT_EQ(check.restarts, 3);

    // Off the page, a change restarts nothing.
    model->pageDisappeared();
    // The setting is changed directly and not through the model, which covers a change made
    // elsewhere while the page is away.
    whisper.setEnabled(true);
    EXPECT_EQ(check.restarts, 3);
}

TEST_F(MicrophoneCheckModelTest, MissingPermissionsSendOnboardingBackInsteadOfStarting)
{
    permissions.microphone = false;
    model->pageAppeared();
    EXPECT_EQ(returnsToPermissions, 1);
    EXPECT_EQ(check.restarts, 0);
    EXPECT_EQ(permissions.refreshSources, QStringList{"microphone-step"});

    // No change signal follows the new flag, so the restart has to read the permission at the time
    // of the call. Accessibility is still granted from the constructor.
    permissions.microphone = true;
    model->restartMicrophoneCheck();
    EXPECT_EQ(check.restarts, 1);
    EXPECT_EQ(returnsToPermissions, 1);
}

TEST_F(MicrophoneCheckModelTest, LeavingEndsTheCheckOnceAndStopsTheSilenceWait)
{
    listen();
    model->pageDisappeared();
    model->pageDisappeared();
    EXPECT_EQ(check.leaves, 1);
    check.move(Phase::monitoring);
    clock.advance(9s);
    // Monitoring again after a leave restarts the wait from its own phase change only.
    EXPECT_TRUE(model->showsNoInputHint());
    // Appearing again restarts the check, and the resulting move to starting hides the hint.
    model->pageAppeared();
    EXPECT_FALSE(model->showsNoInputHint());
}

TEST_F(MicrophoneCheckModelTest, TheHeadlineNamesTheDeviceInUseWhileListening)
{
    const testing::ScopedLanguage language(AppLanguage::en);
    model->pageAppeared();
    EXPECT_EQ(model->headline(), QStringLiteral("Connecting to the microphone…"));
    // A known device name is not enough: the headline stays on connecting until the phase is
    // monitoring.
    check.device = QStringLiteral("USB Microphone");
    EXPECT_EQ(model->headline(), QStringLiteral("Connecting to the microphone…"));
    check.move(Phase::monitoring);
    EXPECT_EQ(model->headline(), QStringLiteral("Listening through USB Microphone"));

    // The system's default input, whose device is not listed, goes by the name the Input page
    // shows for it, in each language.
    check.device = kSystemDefaultDeviceName;
    EXPECT_EQ(model->headline(), QStringLiteral("Listening through System default"));
    const testing::ScopedLanguage chinese(AppLanguage::zhHans);
    EXPECT_TRUE(model->headline().endsWith(QStringLiteral("系统默认"))) << model->headline().toStdString();
}

class MicrophoneStepTest : public ::testing::Test {
protected:
    // Built on request and not in the fixture's constructor, so a test can change the bench's
    // flags before the page first reads them. The bench outlives the returned page, which is local
    // to the test body.
    std::unique_ptr<OnboardingMicrophoneStep> makeStep()
    {
        return std::make_unique<OnboardingMicrophoneStep>(bench.pageDependencies());
    }

    testing::MicrophonePageBench bench;
};

TEST_F(MicrophoneStepTest, ThePageRunsTheCheckWhileShownAndItsControlsDriveIt)
{
    const testing::ScopedLanguage language(AppLanguage::en);
    auto step = makeStep();
    // Assistive technologies find the meter by its name.
    EXPECT_EQ(step->levelMeter()->accessibleName(), QStringLiteral("Microphone level"));
    step->show();
    EXPECT_EQ(bench.check.restarts, 1);
    bench.check.move(Phase::monitoring);
    // Nothing counts as detected here, so the silence wait that began with monitoring goes on and
    // the hint can appear after the eight seconds below.
    bench.check.hear(0.1f, false);
    EXPECT_EQ(step->levelMeter()->litSegmentCount(), 14);
    EXPECT_FALSE(step->retryButton()->isVisible());
    // A level alone reaches the meter by its own road.
    bench.check.sound(0.01f);
    EXPECT_EQ(step->levelMeter()->litSegmentCount(), 7);
    bench.check.sound(0.0f);
    EXPECT_EQ(step->levelMeter()->litSegmentCount(), 0);

    bench.clock.advance(8s);
    EXPECT_TRUE(step->noSignalLabel()->isVisible());
    EXPECT_TRUE(step->soundSettingsButton()->isVisible());
    // The sound panel opens beside the running check, which goes on untouched.
    step->soundSettingsButton()->click();
    EXPECT_EQ(bench.settingsLinks.opened, QList{SystemSettingsLinks::Pane::Microphone});
    EXPECT_EQ(bench.check.restarts, 1);
    EXPECT_EQ(bench.check.currentPhase, Phase::monitoring);
    // A program that fails to start leaves the check as it was.
    bench.settingsLinks.isAvailable = false;
    step->soundSettingsButton()->click();
    EXPECT_EQ(bench.check.currentPhase, Phase::monitoring);

    // The retry moves the check to starting, and that phase change hides the hint.
    step->retryButton()->click();
    EXPECT_EQ(bench.check.restarts, 2);
    EXPECT_FALSE(step->noSignalLabel()->isVisible());

    step->whisperModeRow()->toggle()->click();
    EXPECT_EQ(bench.check.restarts, 3);
    EXPECT_TRUE(step->whisperModeRow()->toggle()->isChecked());

    step->hide();
    EXPECT_EQ(bench.check.leaves, 1);
    EXPECT_EQ(bench.check.currentPhase, Phase::idle);
}

// With no sound settings program on this desktop the page offers only the retry.
TEST_F(MicrophoneStepTest, WithoutASoundSettingsProgramOnlyTheRetryIsOffered)
{
    // Set before the page is built, so the page meets the missing program from the start.
    bench.settingsLinks.isAvailable = false;
    auto step = makeStep();
    step->show();
    bench.check.move(Phase::monitoring);
    bench.clock.advance(8s);
    ASSERT_TRUE(step->noSignalLabel()->isVisible());
    EXPECT_TRUE(step->retryButton()->isVisible());
    EXPECT_FALSE(step->soundSettingsButton()->isVisible());
}

TEST_F(MicrophoneStepTest, TheFactoryBuildsAPageThatLeavesTheCheckWhenDestroyed)
{
    std::unique_ptr<QWidget> page(createOnboardingMicrophonePage(bench.pageDependencies()));
    page->show();
    EXPECT_EQ(bench.check.restarts, 1);
    // The page is destroyed while still shown, without a hide() first, and must still leave the
    // check exactly once.
    page.reset();
    EXPECT_EQ(bench.check.leaves, 1);
}

} // namespace
} // namespace talvenor
