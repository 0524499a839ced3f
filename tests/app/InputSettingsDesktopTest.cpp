// The real program's Input tab on a headless desktop, driven as a user would with xdotool and
// the accessibility bus: switch to toggle mode, record a new hotkey; the next dictation starts
// with the new key, in toggle mode, and the old key no longer starts one.
#include "audio/support/PacedMicFeeder.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AccessibilityService.h"
#include "platform/AccessibleElement.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopTray.h"
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"
#include "support/FocusChainWalk.h"

#include <QRegularExpression>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kWaitMs = 20000;

QString runXdotool(const QStringList &arguments)
{
    return runCommand(QStringLiteral("xdotool"), arguments);
}

class InputSettingsDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_accessibility = accessibilityBackends::create();
        ASSERT_TRUE(m_accessibility->isAvailable());
        // A steady tone, so the microphone is never silent.
        m_microphone = std::make_unique<PacedMicFeeder>(qEnvironmentVariable("WD_MIC_FIFO"), [](qint64 frame) {
            return 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(frame) / 48000.0));
        });
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("en")));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.recordingHotkeyInteractionMode"), QStringLiteral("hold")));
        ASSERT_TRUE(storeUnreachableSpeechService(shared, m_keyringOwner));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared); // Left Alt alone
    }


    std::string output() { return m_program.output().toStdString(); }
    int countOf(const QString &text) { return int(m_program.output().count(text)); }

    std::unique_ptr<AccessibilityService> m_accessibility;
    std::unique_ptr<PacedMicFeeder> m_microphone;
    QObject m_keyringOwner;
    LaunchedProgram m_program;
    talvenor::testing::FocusChainWalk m_focus{m_accessibility, [this] { return m_program.processId(); }};
};

TEST_F(InputSettingsDesktop, ARecordedHotkeyInToggleModeStartsTheNextDictation)
{
    ASSERT_TRUE(m_program.start());
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"), kWaitMs))
        << output();
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = runXdotool({"search", "--onlyvisible", "--name", "^Talvenor$"}).section('\n', 0, 0);
            return !window.isEmpty();
        },
        kWaitMs));
    runXdotool({"windowactivate", "--sync", window});
    QTest::qWait(300);

    // The Input entry is the third sidebar button: 28 above the list, 48 high, 4 apart.
    const QRect geometry = xWindowGeometry(window).value_or(QRect());
    runXdotool({"mousemove", QString::number(geometry.x() + 100), QString::number(geometry.y() + 28 + 2 * 52 + 24),
                "click", "1"});
    QTest::qWait(500);

    // The hotkey behaviour picker reads out its entry: hold, then toggle after End.
    ASSERT_TRUE(m_focus.tabTo(QStringLiteral("Hold to talk"))) << m_focus.visited();
    runXdotool({"key", "End"});
    QTest::qWait(300);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return PreferenceStore(LaunchedProgram::sharedPreferencesPath())
                       .value(QStringLiteral("Talvenor.recordingHotkeyInteractionMode"))
                       .toString()
                == QLatin1String("toggle");
        },
        5000));

    // The recorder's buttons take no keyboard focus: with the page scrolled to its end, the Record
    // button is clicked where it lies below the focused picker (the keycap field is between them).
    runXdotool({"mousemove", QString::number(geometry.x() + 500), QString::number(geometry.y() + 300), "click",
                "--repeat", "15", "5"});
    QTest::qWait(400);
    const AccessibleElementPtr application = m_accessibility->applicationElement(m_program.processId());
    ASSERT_TRUE(application);
    const AccessibleRead<AccessibleElementPtr> picker = m_accessibility->focusedElement(application);
    ASSERT_TRUE(picker.value && *picker.value);
    const AccessibleRead<QRectF> pickerFrame = (*picker.value)->frame();
    ASSERT_TRUE(pickerFrame.value);
    const QPointF recordButton(pickerFrame.value->left() - 360, pickerFrame.value->center().y() + 128);
    runXdotool({"mousemove", QString::number(int(recordButton.x())), QString::number(int(recordButton.y())), "click", "1"});
    QTest::qWait(400);
    runXdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const HotkeyConfig stored = HotkeyConfig::load(PreferenceStore(LaunchedProgram::sharedPreferencesPath()));
            return !stored.isModifierOnly && !stored.isFnKey && stored.modifierFlags != 0;
        },
        5000))
        << "the recorded hotkey was not saved\n" << output();
    QTest::qWait(500);

    // The old hotkey no longer starts anything.
    const QString started = QStringLiteral("action=start");
    const int startsBefore = countOf(started);
    runXdotool({"key", "Alt_L"});
    QTest::qWait(1000);
    EXPECT_EQ(countOf(started), startsBefore) << output();

    // The new one starts a dictation in toggle mode, and a second press ends it.
    runXdotool({"key", "ctrl+shift+k"});
    ASSERT_TRUE(m_program.waitForLine(
        QRegularExpression(R"(\[App\] Hotkey event=down mode=toggle phase=idle action=start state=idle)"), kWaitMs))
        << output();
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[App\] Recording started after first audio buffer)"), kWaitMs))
        << output();
    QTest::qWait(700);
    runXdotool({"key", "ctrl+shift+k"});
    EXPECT_TRUE(m_program.waitForLine(
        QRegularExpression(R"(\[App\] Hotkey event=\w+ mode=toggle phase=active action=stopAndTranscribe)"), kWaitMs))
        << output();
    EXPECT_TRUE(m_program.stop());
}

} // namespace
