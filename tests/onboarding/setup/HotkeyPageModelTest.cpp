/*
 * Checks when the hotkey page lets the user continue: a demo take must have been completed with
 * the hotkey and mode now in force, no recording may be under way, and the hotkey must have no
 * issue. The first tests call the page model directly; the last drives the same rules through the
 * step's picker, recorder and demo card. Both work on one real demo controller with a manual
 * clock, a settings store in a temporary folder, and callbacks that note what was saved.
 */
#include "LocalizationFixture.h"

#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "onboarding/setup/OnboardingHotkeyPageModel.h"
#include "onboarding/setup/OnboardingHotkeyStep.h"
#include "hotkey/views/OnboardingHotkeyPromptRow.h"
#include "core/LanguageManager.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "platform/KeyboardLayout.h"
#include "platform/LocalKeyEventInterceptor.h"
#include "overlay/AudioLevelProvider.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"
#include "ui/AppFocusRegistry.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Always starts, so no take here ends in the demo's error.
class SilentDemoAudio final : public HotkeyDemoAudio {
public:
    bool startPreview() override { return true; }
    void stopPreview() override {}
};

// A letter alone: a combination without a modifier, which the configuration policy refuses.
const HotkeyConfig kBareLetter{0, 0, 0, false, false, QStringLiteral("A")};

class HotkeyPageModelTest : public ::testing::Test {
protected:
    HotkeyPageModelTest() { demo.activate(true, false); }

    // Performs a whole take in whichever mode is set, and leaves the demo idle and completed. Its
    // ASSERT ends only this helper, so a calling test goes on after a failure.
    void completeDemoTake()
    {
        const auto press = [this](RecordingHotkeyPhysicalEvent event) {
            demo.handleKey(event, interaction.mode(), RecordingHotkeyKind::modifierOnly);
        };
        press(RecordingHotkeyPhysicalEvent::down);
        // A toggle take ends on a second press, so the sequence is down, up, down, up; a hold take
        // is just down and up.
        if (interaction.mode() == RecordingHotkeyInteractionMode::toggle) {
            press(RecordingHotkeyPhysicalEvent::up);
            press(RecordingHotkeyPhysicalEvent::down);
        }
        press(RecordingHotkeyPhysicalEvent::up);
        // Outlasts the 2.13 s that the demo needs after the end of a take.
        clock.advance(3s);
        ASSERT_TRUE(demo.state().hasCompleted);
    }

    // Declaration order matters from here on: each object is built after those it refers to, and
    // destroyed before them.
    QTemporaryDir folder;
    PreferenceStore store{folder.filePath(QStringLiteral("prefs.json"))};
    RecordingHotkeyInteractionSettings interaction{store};
    testing::ManualClock clock;
    SilentDemoAudio audio;
    OnboardingHotkeyDemoController demo{{.clock = clock, .audio = audio, .clearKeycapFeedback = [] {}}};
    // What the page reads back as the hotkey in force. The save callback updates it, and a test
    // can set it directly to bypass the page.
    HotkeyConfig current = HotkeyConfig::defaultConfig();
    QList<HotkeyConfig> saved;
    int keycapClears = 0;
    OnboardingHotkeyPageModel page{{
        .demo = demo,
        .interaction = interaction,
        .currentHotkey = [this] { return current; },
        .saveHotkey =
            [this](const HotkeyConfig &config) {
                saved.append(config);
                current = config;
            },
        .clearKeycapFeedback = [this] { ++keycapClears; },
    }};
};

TEST_F(HotkeyPageModelTest, ContinueNeedsACompletedDemoWithTheSettingAsItStands)
{
    EXPECT_FALSE(page.canContinue());
    completeDemoTake();
    EXPECT_TRUE(page.canContinue());

    // Each of these clears the completion or blocks Continue while it lasts.
    page.setRecordingHotkey(true);
    EXPECT_FALSE(page.canContinue());
    EXPECT_TRUE(demo.state().isEditingHotkey);
    page.setRecordingHotkey(false);
    EXPECT_TRUE(page.canContinue()) << "recording alone keeps the completion";

    // Picks the mode that is not in force, so the test holds whichever one is the default.
    const auto other = interaction.mode() == RecordingHotkeyInteractionMode::hold
                           ? RecordingHotkeyInteractionMode::toggle
                           : RecordingHotkeyInteractionMode::hold;
    page.setInteractionMode(other);
    EXPECT_FALSE(page.canContinue());
    EXPECT_EQ(interaction.mode(), other);
    completeDemoTake();
    EXPECT_TRUE(page.canContinue());
    page.setInteractionMode(other);
    EXPECT_TRUE(page.canContinue()) << "the same mode is no change";

    // The notice alone clears the completion; the hotkey itself is the same as before.
    page.currentHotkeyChanged();
    EXPECT_FALSE(page.canContinue());
}

TEST_F(HotkeyPageModelTest, AHotkeyWithAnIssueIsNotSavedButStillClearsTheDemo)
{
    completeDemoTake();
    // The refused letter reaches neither the save callback nor the keycap feedback, yet the
    // completed take is lost.
    page.hotkeyRecorded(kBareLetter);
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(keycapClears, 0);
    EXPECT_FALSE(demo.state().hasCompleted);

    completeDemoTake();
    page.resetToDefault();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first(), HotkeyConfig::defaultConfig());
    EXPECT_EQ(keycapClears, 1);
    EXPECT_FALSE(page.canContinue());

    // A current hotkey with an issue never lets the page continue.
    current = kBareLetter;
    completeDemoTake();
    EXPECT_FALSE(page.canContinue());
}

class LetterKeys final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return QStringLiteral("k"); }
};

// The page as the onboarding window shows it: its picker and recorder drive the same rules,
// and its demo card is the preview column.
class HotkeyStepTest : public HotkeyPageModelTest {
protected:
    // Showing the card selects the demo, as the step test confirms.
    HotkeyStepTest() { step.demoCard()->show(); }

    // Set before the step is built, so that its texts are created in English.
    testing::ScopedLanguage language{AppLanguage::en};
    AudioLevelProvider levels;
    LetterKeys keys;
    LocalKeyEventInterceptor interceptor;
    HotkeyKeycapFeedback keycaps;
    AppFocusRegistry focusRegistry;
    // Uses the base fixture's demo, settings and hotkey, so saves made through the step appear in
    // the same list. As a member of the derived class it is destroyed before all of those.
    OnboardingHotkeyStep step{{
        .model = {.demo = demo,
                  .interaction = interaction,
                  .currentHotkey = [this] { return current; },
                  .saveHotkey =
                      [this](const HotkeyConfig &config) {
                          saved.append(config);
                          current = config;
                      },
                  .clearKeycapFeedback = [this] { ++keycapClears; }},
        .recorder = {.language = *LanguageManager::shared(),
                     .keyboardLayout = keys,
                     .keycapFeedback = keycaps,
                     .interceptor = interceptor,
                     .focusRegistry = focusRegistry},
        .demoLevels = levels,
        .isWindowFocused = [] { return true; },
        .demoTheme = {},
    }};
};

TEST_F(HotkeyStepTest, ThePickerAndRecorderGateContinueAndTheCardFollowsTheMode)
{
    step.show();
    // Attached after the step is shown, so a whole take must account for exactly one signal.
    QSignalSpy gate(&step, &OnboardingHotkeyStep::canContinueChanged);
    EXPECT_TRUE(demo.state().isSelected) << "the card selects the demo as it appears";
    completeDemoTake();
    ASSERT_EQ(gate.size(), 1);
    EXPECT_TRUE(gate.last().first().toBool());

    // Recording a key blocks Continue only while it lasts.
    step.recorder()->startRecording();
    EXPECT_TRUE(demo.state().isEditingHotkey);
    EXPECT_FALSE(step.canContinue());
    step.recorder()->stopRecording();
    EXPECT_TRUE(step.canContinue());

    // The other mode, chosen in the picker: stored, completion cleared, the card instructs for it.
    QComboBox &picker = *step.modePicker();
    const int other = picker.currentIndex() == 0 ? 1 : 0;
    // Setting the index from code does not emit activated(), which Qt keeps for a user's choice,
    // so the next line emits it by hand.
    picker.setCurrentIndex(other);
    Q_EMIT picker.activated(other);
    // Each picker entry carries its mode as a number, so this does not rely on the order of the
    // entries.
    EXPECT_EQ(int(interaction.mode()), picker.itemData(other).toInt());
    EXPECT_FALSE(step.canContinue());
    EXPECT_FALSE(gate.last().first().toBool());
    // One press puts the demo into recording, where the instruction differs by mode: click again
    // for toggle, release for hold.
    demo.handleKey(RecordingHotkeyPhysicalEvent::down, interaction.mode(), RecordingHotkeyKind::modifierOnly);
    const QString instruction = step.demoCard()->promptRow()->instructionLabel()->text();
    EXPECT_EQ(instruction, interaction.mode() == RecordingHotkeyInteractionMode::toggle
                               ? localizedString("onboarding.hotkey.action.click_again")
                               : localizedString("onboarding.hotkey.action.release"));

    // Restoring the default saves it even when it is already set, and the recorder shows it.
    step.recorder()->resetToDefault();
    // The hotkey was the default all along, so this single save comes from the reset alone.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(step.recorder()->config(), HotkeyConfig::defaultConfig());
    EXPECT_FALSE(demo.state().hasCompleted);

    step.demoCard()->hide();
    EXPECT_FALSE(demo.state().isSelected) << "the card lets the demo go as it leaves";
}

} // namespace
} // namespace talvenor
