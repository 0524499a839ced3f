// The onboarding window's controller off screen: where a new window starts, what a second show
// keeps, the hand-over to the main window, what closing stops, and the way back to the
// permissions page when a permission goes.
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "onboarding/window/OnboardingAmbientBackdrop.h"
#include "onboarding/window/OnboardingProgressHeader.h"
#include "onboarding/window/OnboardingWindowController.h"
#include "platform/PreferenceStore.h"
#include "platform/WindowActivation.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Runs the window controller on a store in a temporary folder and a manual clock, with callbacks
// that write into one shared list or return a flag. Tests compare that list whole, which fixes
// both which callbacks ran and in what order, and often clear it after showing the window so that
// only the action under test is left in it. Raising the window is merely counted. The starting
// step is read from the store when show() creates a window, so a test may store it before or after
// make().
class RecordingActivation final : public WindowActivation {
public:
    void raiseAndActivate(QWidget &) override { ++count; }
    int count = 0;
};

class ControllerFixture : public ::testing::Test {
protected:
    // The parameter is captured by value because it is gone once make() returns; the other
    // callbacks capture the fixture and so see isSuspended as it stands when they are asked.
    void make(bool reduceMotion = false)
    {
        controller = std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
            .shared = store,
            .clock = clock,
            .activation = activation,
            .isPermissionResetUnderWay = [this] { return isSuspended; },
            .refreshPermissions = [this](const QString &source) { calls << QStringLiteral("refresh:") + source; },
            .reduceMotion = [reduceMotion] { return reduceMotion; },
            .makePage = {},
            .setRegularActivationPolicy = [this] { calls << QStringLiteral("regular"); },
            .updateActivationPolicy = [this] { calls << QStringLiteral("updatePolicy"); },
            .hideMainWindows = [this] { calls << QStringLiteral("hideMain"); },
            .prepareMainWindowForSettings = [this] { calls << QStringLiteral("prepareSettings"); },
            .openMainWindowAfterOnboarding = [this] {
                // Records whether the onboarding window still exists at the hand-over, so that
                // opening the main window too early shows up as a different entry.
                calls << (controller->window() ? QStringLiteral("openMain:windowStillThere") : QStringLiteral("openMain"));
            },
            .postOpenGeneralSettingsTab = [this] { calls << QStringLiteral("postGeneralSettings"); },
            .resetHotkeyDemo = [this] { calls << QStringLiteral("demoReset"); },
            .setHotkeyDemoFocused = [this](bool focused) { calls << QStringLiteral("demoFocused:%1").arg(focused); },
            .stopPracticeCapture = [this] { calls << QStringLiteral("practiceStop"); }});
        // The signal goes into the same list as the callbacks, so its place among them can be
        // checked.
        QObject::connect(controller.get(), &OnboardingWindowController::windowWillClose,
                         [this] { calls << QStringLiteral("willClose"); });
    }
    // Takes a raw number so that tests can also store values that name no step, such as 0 or 9.
    void storeStep(int raw) { store.setValue(QLatin1String(onboardingkeys::kCurrentStep), raw); }
    QVariant storedStep() const { return store.value(QLatin1String(onboardingkeys::kCurrentStep)); }
    // Goes through rootView() without a check, so call it only while there is a window.
    OnboardingStep shownStep() const { return controller->rootView()->coordinator().step(); }

    QTemporaryDir folder;
    PreferenceStore store{folder.filePath(QStringLiteral("shared.json"))};
    testing::ManualClock clock;
    RecordingActivation activation;
    bool isSuspended = false;
    QStringList calls;
    // Declared last and so destroyed first, while the store, the clock and the list its callbacks
    // write to still exist.
    std::unique_ptr<OnboardingWindowController> controller;
};

TEST_F(ControllerFixture, NewWindowStartsAtTheStoredStepOrAtPermissions)
{
    struct Case {
        QVariant stored;
        bool completed;
        OnboardingStep start;
        int storedAfter;
    };
    // An absent step, and 0 and 9, which name no step, fall back to step 1. A valid 4 is kept. A
    // completed onboarding begins again at step 1 whatever page it ended on.
    for (const Case &c : {Case{QVariant(), false, OnboardingStep::permissions, 1}, Case{0, false, OnboardingStep::permissions, 1},
                          Case{9, false, OnboardingStep::permissions, 1}, Case{4, false, OnboardingStep::cleanup, 4},
                          Case{7, true, OnboardingStep::permissions, 1}}) {
        // The cases share one store, so each first clears what the one before it left.
        store.remove(QLatin1String(onboardingkeys::kCurrentStep));
        store.remove(QLatin1String(onboardingkeys::kCompleted));
        // An invalid QVariant stands for no stored step at all, which differs from a stored 0.
        if (c.stored.isValid())
            storeStep(c.stored.toInt());
        if (c.completed)
            OnboardingCoordinator::markOnboardingCompleted(store);
        EXPECT_EQ(OnboardingWindowController::startStep(store), c.start) << c.stored.toString().toStdString();
        // startStep() also writes its choice back: a stored 9 has become 1 by now.
        EXPECT_EQ(storedStep().toInt(), c.storedAfter) << c.stored.toString().toStdString();
        // Beginning again does not clear the completion mark.
        EXPECT_EQ(OnboardingCoordinator::isOnboardingCompleted(store), c.completed);
    }
}

TEST_F(ControllerFixture, ASecondShowKeepsTheOneWindowAndItsPage)
{
    storeStep(3);
    make();
    controller->show();
    QWidget *window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("onboarding-window"));
    EXPECT_EQ(window->size(), QSize(1080, 750));
    EXPECT_EQ(shownStep(), OnboardingStep::hotkey);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("refresh:refresh"), QStringLiteral("regular"), QStringLiteral("hideMain")}));

    // Changed behind the open window's back; only a new window would start from it.
    storeStep(5);
    calls.clear();
    controller->show();
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(shownStep(), OnboardingStep::hotkey) << "a shown window keeps its page";
    // One for each show(), the second without a new window.
    EXPECT_EQ(activation.count, 2);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("refresh:refresh"), QStringLiteral("regular"), QStringLiteral("hideMain")}));

    // The header counts the step at once, without an entrance.
    EXPECT_EQ(controller->rootView()->entrancePhase(), OnboardingEntrancePhase::complete);
    EXPECT_TRUE(controller->rootView()->header().isVisible());
    EXPECT_EQ(controller->rootView()->header().position(), 3);
    // The completion page follows step 6 and is not counted, so the total is 6 and not 7.
    EXPECT_EQ(controller->rootView()->header().count(), 6);
}

TEST_F(ControllerFixture, ShowDoesNothingDuringAPermissionResetAndSparesTheMainWindowOnceCompleted)
{
    make();
    isSuspended = true;
    controller->show();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(activation.count, 0);

    isSuspended = false;
    // A stored last step together with the completion mark: the new window begins again at
    // permissions and stores 1, as in the case table above.
    storeStep(7);
    OnboardingCoordinator::markOnboardingCompleted(store);
    controller->show();
    EXPECT_EQ(shownStep(), OnboardingStep::permissions);
    EXPECT_EQ(storedStep().toInt(), 1);
    EXPECT_FALSE(calls.contains(QStringLiteral("hideMain")));
}

TEST_F(ControllerFixture, ClosingBeforeCompletionStopsTheDemoAndPracticeAndRecomputesThePolicy)
{
    storeStep(5);
    make();
    controller->show();
    calls.clear();
    // Used after close(), so the view has to outlive that call; deleting it inside close() would
    // leave this pointer dangling.
    OnboardingRootView *root = controller->rootView();
    controller->close();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("willClose"), QStringLiteral("demoReset"), QStringLiteral("practiceStop"),
                                  QStringLiteral("updatePolicy")}));
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(root->coordinator().isWindowClosed());
    root->coordinator().advance();
    EXPECT_EQ(storedStep().toInt(), 5) << "a closed window's coordinator refuses to move";
    clock.advance(10s);
    EXPECT_EQ(clock.activeTimerCount(), 0) << "nothing of the closed window keeps running";

    calls.clear();
    // The refused advance() left 5 in the store, so the new window opens on translation.
    controller->show();
    EXPECT_EQ(shownStep(), OnboardingStep::translation) << "reopening resumes at the stored page";
}

TEST_F(ControllerFixture, OpeningGeneralSettingsHandsOverOnlyOnceCompleted)
{
    make();
    controller->show();
    calls.clear();
    controller->openGeneralSettings();
    EXPECT_TRUE(calls.isEmpty()) << "before completion nothing changes";
    EXPECT_NE(controller->window(), nullptr);

    OnboardingCoordinator::markOnboardingCompleted(store);
    controller->openGeneralSettings();
    // The main window is prepared while onboarding is still open, then the window closes, and the
    // settings tab is requested only after the main window has opened. Unlike a close before
    // completion, this path has no updatePolicy entry.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("prepareSettings"), QStringLiteral("willClose"), QStringLiteral("demoReset"),
                                  QStringLiteral("practiceStop"), QStringLiteral("openMain"),
                                  QStringLiteral("postGeneralSettings")}));
}

TEST_F(ControllerFixture, LosingAPermissionReturnsToThePermissionsPageOutsideItAndOutsideAReset)
{
    storeStep(5);
    make();
    controller->show();
    calls.clear();
    // True means the required permissions are all there, so the page stays.
    controller->handleRequiredPermissionsChanged(true);
    EXPECT_EQ(shownStep(), OnboardingStep::translation);
    isSuspended = true;
    controller->handleRequiredPermissionsChanged(false);
    EXPECT_EQ(shownStep(), OnboardingStep::translation) << "a permission reset is under way";
    EXPECT_TRUE(calls.isEmpty());

    isSuspended = false;
    controller->handleRequiredPermissionsChanged(false);
    // The demo and the practice stop as they do on closing, but without willClose: the window
    // stays open and only its page changes.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("demoReset"), QStringLiteral("practiceStop")}));
    EXPECT_EQ(shownStep(), OnboardingStep::permissions);
    // The store follows the page, so a window opened later would start here too.
    EXPECT_EQ(storedStep().toInt(), 1);
    calls.clear();
    controller->handleRequiredPermissionsChanged(false);
    EXPECT_TRUE(calls.isEmpty()) << "on the permissions page the page itself shows what is missing";
}

TEST_F(ControllerFixture, TheLastPageAppearsOnlyOnceTheBackdropHasWidened)
{
    storeStep(6);
    make();
    controller->show();
    OnboardingRootView &root = *controller->rootView();
    EXPECT_DOUBLE_EQ(root.backdrop().expansion(), 0);
    root.coordinator().advance();
    EXPECT_EQ(root.coordinator().step(), OnboardingStep::completion);
    // Read before the clock moves: the coordinator has already changed its step while the page is
    // still held back.
    EXPECT_FALSE(root.currentPage()->isVisibleTo(&root)) << "not before the phase reaches completion";
    // Long enough for the whole transition, so the checks below see its end state.
    clock.advance(5s);
    EXPECT_EQ(root.entrancePhase(), OnboardingEntrancePhase::completion);
    EXPECT_DOUBLE_EQ(root.backdrop().expansion(), 1);
    EXPECT_EQ(root.spacerHeight(), 0);
    EXPECT_FALSE(root.header().isVisibleTo(&root));
    EXPECT_TRUE(root.currentPage()->isVisibleTo(&root));

    root.coordinator().back();
    clock.advance(5s);
    EXPECT_EQ(root.entrancePhase(), OnboardingEntrancePhase::complete);
    EXPECT_DOUBLE_EQ(root.backdrop().expansion(), 0);
    // The 47 set aside for the header leave 703 of the window's height of 750 for the page; on the
    // last page the spacer is 0 and the page gets it all.
    EXPECT_EQ(root.spacerHeight(), 47);
    EXPECT_TRUE(root.header().isVisibleTo(&root));
}

TEST_F(ControllerFixture, TheHeaderFadesAndSlidesUpBeforeTheLastPageAndBackAfterIt)
{
    storeStep(6);
    make();
    controller->show();
    OnboardingRootView &root = *controller->rootView();
    OnboardingProgressHeader &header = root.header();
    ASSERT_TRUE(header.isVisibleTo(&root));
    ASSERT_EQ(header.shownOpacity(), 1.0);
    // Frame by frame on the clock, whether the header was ever seen between its two looks.
    const auto sawItMoving = [&] {
        bool moving = false;
        for (int frame = 0; frame < 100; ++frame) {
            clock.advance(20ms);
            if (header.isVisibleTo(&root) && header.shownOpacity() > 0 && header.shownOpacity() < 1
                && header.shownOffset() < 0 && header.shownOffset() > OnboardingProgressHeader::kHiddenOffset)
                moving = true;
        }
        return moving;
    };

    root.coordinator().advance();
    EXPECT_TRUE(sawItMoving()) << "the header went without fading";
    EXPECT_FALSE(header.isVisibleTo(&root));
    EXPECT_EQ(header.shownOffset(), OnboardingProgressHeader::kHiddenOffset);
    // The faded header must let clicks through to what lies beneath it; the last check of this
    // test expects it to take them again.
    EXPECT_TRUE(header.testAttribute(Qt::WA_TransparentForMouseEvents));

    root.coordinator().back();
    EXPECT_TRUE(sawItMoving()) << "the header came without fading";
    EXPECT_TRUE(header.isVisibleTo(&root));
    EXPECT_EQ(header.shownOpacity(), 1.0);
    EXPECT_EQ(header.shownOffset(), 0.0);
    EXPECT_FALSE(header.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ControllerFixture, WithReduceMotionTheLastPageComesAtOnce)
{
    storeStep(6);
    make(true);
    controller->show();
    OnboardingRootView &root = *controller->rootView();
    root.coordinator().advance();
    // A single millisecond lets work that is already due run but is too short for an animation, so
    // the end state below can only come from a jump.
    clock.advance(1ms);
    EXPECT_EQ(root.entrancePhase(), OnboardingEntrancePhase::completion);
    EXPECT_DOUBLE_EQ(root.backdrop().expansion(), 1);
    EXPECT_FALSE(root.header().isVisibleTo(&root)) << "the header lingers under reduce motion";
}

} // namespace
} // namespace talvenor
