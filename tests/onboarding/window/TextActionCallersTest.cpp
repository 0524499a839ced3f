// Every quiet text action of the onboarding pages, the input settings and the hotkey recorder,
// found by its label in the view the program builds and judged as the window draws it: a
// secondary label that turns primary under the pointer, dimmed to 0.7 while pressed and to 0.45
// when disabled, at least 30 high with 8 points of room beside the label that take clicks.
#include "LocalizationFixture.h"
#include "OnboardingShellFixture.h"
#include "SettingsPagesHarness.h"
#include "SetupPageDoubles.h"

#include "core/LanguageManager.h"
#include "hotkey/views/HotkeyRecorderView.h"
#include "onboarding/pages/OnboardingPracticeStep.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "onboarding/setup/OnboardingPermissionsStep.h"
#include "screens/main/SettingsPages.h"
#include "screens/main/SidebarTab.h"
#include "support/PixelCounts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// One caller's view as the program builds it, with what it needs, shown on its own.
class CallerScene {
public:
    virtual ~CallerScene() = default;
    virtual QWidget &view() = 0;
    // Brings the shown view to the state in which it offers the button.
    virtual void offerButton() {}
};

class PermissionsPageScene final : public CallerScene {
public:
    PermissionsPageScene()
    {
        // Accessibility still not trusted a while after it was asked for.
        permissions.recovery = true;
        step = std::make_unique<OnboardingPermissionsStep>(OnboardingPermissionsStep::Dependencies{
            .permissions = permissions, .launchSettings = launch, .advance = [] {}});
        step->resize(560, 640);
    }
    QWidget &view() override { return *step; }

    testing::ScriptedPermissions permissions;
    testing::ScriptedLaunchSettings launch;
    std::unique_ptr<OnboardingPermissionsStep> step;
};

class InputSettingsScene : public CallerScene {
public:
    InputSettingsScene()
    {
        harness.m_permissions.recovery = true;
        pages = std::make_unique<SettingsPages>(harness.pages());
        page.reset(pages->make(SidebarTab::inputSettings));
        page->resize(700, 900);
    }
    QWidget &view() override { return *page; }

    testing::SettingsPagesHarness harness;
    std::unique_ptr<SettingsPages> pages;
    std::unique_ptr<QWidget> page;
};

// The input settings' hotkey recorder, capturing since its record button was pressed.
class CapturingRecorderScene final : public InputSettingsScene {
public:
    void offerButton() override
    {
        auto *recorder = page->findChild<HotkeyRecorderView *>();
        ASSERT_NE(recorder, nullptr);
        QTest::mouseClick(recorder->recordButton(), Qt::LeftButton);
        ASSERT_TRUE(recorder->isRecording());
    }
};

// The shell on the cleanup page, which offers Back and Skip.
class OnboardingShellScene final : public CallerScene {
public:
    QWidget &view() override { return *fixture.shell; }

    testing::ShellFixture fixture{OnboardingStep::cleanup};
};

class PracticeStepScene final : public CallerScene {
public:
    PracticeStepScene()
        : step(*LanguageManager::shared(), true, new QLabel(QStringLiteral("Um, so, the meeting is at three.")), [] {})
    {
        step.setState({.title = localizedString("onboarding.cleanup.read_title"),
                       .feedback = localizedString("onboarding.practice.speech_unavailable"),
                       .isError = true,
                       .retryTitle = localizedString("onboarding.practice.set_up_speech")});
        step.resize(480, 320);
    }
    QWidget &view() override { return step; }

    OnboardingPracticeStep step;
};

// The microphone page after eight silent seconds, offering a retry and the sound settings.
class MicrophonePageScene final : public CallerScene {
public:
    MicrophonePageScene()
    {
        step = std::make_unique<OnboardingMicrophoneStep>(bench.pageDependencies());
        step->resize(560, 640);
    }
    QWidget &view() override { return *step; }
    void offerButton() override
    {
        bench.check.move(OnboardingPracticePhase::monitoring);
        bench.clock.advance(8s);
    }

    testing::MicrophonePageBench bench;
    std::unique_ptr<OnboardingMicrophoneStep> step;
};

struct CallerCase {
    const char *name;
    const char *labelKey;
    std::function<std::unique_ptr<CallerScene>()> makeScene;
};

void PrintTo(const CallerCase &c, std::ostream *out)
{
    *out << c.name;
}

template<typename Scene>
std::function<std::unique_ptr<CallerScene>()> scene()
{
    return [] { return std::make_unique<Scene>(); };
}

// The one button shown in `view` whose text is `text`.
QAbstractButton *shownButtonLabelled(QWidget &view, const QString &text)
{
    QAbstractButton *found = nullptr;
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        if (button->text() != text || !button->isVisibleTo(&view))
            continue;
        if (found)
            return nullptr;
        found = button;
    }
    return found;
}

// The button's rectangle as the window draws it: the colour behind the label (the commonest
// one), the label's pixel that stands out from it most, by how much, and the columns the
// label's ink spans.
struct DrawnLabel {
    QColor background;
    QColor strongest;
    int ink = 0;
    int firstInkColumn = -1;
    int lastInkColumn = -1;
};

int channelDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

DrawnLabel drawnLabel(QWidget &window, const QAbstractButton &button)
{
    const QRect area(button.mapTo(&window, QPoint(0, 0)), button.size());
    const QImage image = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    DrawnLabel drawn;
    drawn.background = QColor::fromRgb(testing::commonestColour(testing::colourCounts(image)));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = channelDistance(pixel, drawn.background);
            if (distance > drawn.ink) {
                drawn.ink = distance;
                drawn.strongest = pixel;
            }
            // Faint anti-aliasing fringes aside.
            if (distance > 24) {
                drawn.firstInkColumn = drawn.firstInkColumn < 0 ? x : std::min(drawn.firstInkColumn, x);
                drawn.lastInkColumn = std::max(drawn.lastInkColumn, x);
            }
        }
    }
    return drawn;
}

QColor blended(QColor background, QColor ink, double share)
{
    const auto mix = [share](int from, int to) { return int(std::lround(from + (to - from) * share)); };
    return QColor(mix(background.red(), ink.red()), mix(background.green(), ink.green()),
                  mix(background.blue(), ink.blue()));
}

class TextActionCallers : public ::testing::TestWithParam<CallerCase> {
protected:
    testing::ScopedLanguage m_language{AppLanguage::en};
};

TEST_P(TextActionCallers, DrawsTheQuietLabelThatLightsUnderThePointerAndDims)
{
    const CallerCase &c = GetParam();
    std::unique_ptr<CallerScene> scene = c.makeScene();
    QWidget &window = scene->view();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    scene->offerButton();
    if (::testing::Test::HasFatalFailure())
        return;

    QAbstractButton *button = shownButtonLabelled(window, localizedString(c.labelKey));
    ASSERT_NE(button, nullptr) << "no single button labelled " << c.labelKey;
    for (QWidget *ancestor = button->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(ancestor))
            scroll->ensureWidgetVisible(button);
    }
    QApplication::processEvents();

    EXPECT_GE(button->height(), 30);
    const QPoint centre = button->mapTo(&window, button->rect().center());
    const QPoint away(1, 1);
    // Through the window, as the window system reports the pointer: hit-tested and grabbed.
    QWindow *pointer = window.windowHandle();
    ASSERT_FALSE(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()).contains(away));

    QTest::mouseMove(pointer, away);
    const DrawnLabel resting = drawnLabel(window, *button);
    QTest::mouseMove(pointer, centre);
    const DrawnLabel hovered = drawnLabel(window, *button);
    ASSERT_GT(hovered.ink, 100) << "no label drawn";

    const QColor primary = button->palette().color(QPalette::WindowText);
    EXPECT_LE(channelDistance(hovered.strongest, primary), 40)
        << "under the pointer the label is primary, drawn " << hovered.strongest.name().toStdString();
    const double secondaryShare = double(resting.ink) / hovered.ink;
    EXPECT_GE(secondaryShare, 0.4);
    EXPECT_LE(secondaryShare, 0.8) << "at rest the label is secondary";
    EXPECT_LE(channelDistance(resting.strongest, blended(resting.background, primary, secondaryShare)), 24)
        << "the secondary label is the primary one faded, drawn " << resting.strongest.name().toStdString();
    EXPECT_GE(hovered.firstInkColumn, 8) << "room left of the label";
    EXPECT_LE(hovered.lastInkColumn, button->width() - 1 - 8) << "room right of the label";

    QTest::mousePress(pointer, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(button->isDown());
    const DrawnLabel pressed = drawnLabel(window, *button);
    EXPECT_NEAR(double(pressed.ink) / hovered.ink, 0.7, 0.05) << "pressed";
    // Dragged off the button and let go there: the press comes to nothing.
    QTest::mouseMove(pointer, away);
    ASSERT_FALSE(button->isDown());
    QTest::mouseRelease(pointer, Qt::LeftButton, {}, away);

    button->parentWidget()->setEnabled(false);
    const DrawnLabel disabled = drawnLabel(window, *button);
    EXPECT_NEAR(double(disabled.ink) / resting.ink, 0.45, 0.05) << "disabled with its container";
    button->parentWidget()->setEnabled(true);

    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(pointer, Qt::LeftButton, {}, button->mapTo(&window, QPoint(2, button->height() / 2)));
    EXPECT_EQ(clicks.count(), 1) << "a click in the room beside the label presses the button";
}

INSTANTIATE_TEST_SUITE_P(
    Callers, TextActionCallers,
    ::testing::Values(
        CallerCase{"PermissionsPageOpenSettings", "permissions.open_settings", scene<PermissionsPageScene>()},
        CallerCase{"PermissionsPageRestart", "permissions.restart", scene<PermissionsPageScene>()},
        CallerCase{"InputSettingsRestart", "permissions.restart", scene<InputSettingsScene>()},
        CallerCase{"HotkeyRecorderCancel", "settings.cancel", scene<CapturingRecorderScene>()},
        CallerCase{"OnboardingShellBack", "onboarding.back", scene<OnboardingShellScene>()},
        CallerCase{"OnboardingShellSkip", "onboarding.skip", scene<OnboardingShellScene>()},
        CallerCase{"PracticeStepRetry", "onboarding.practice.set_up_speech", scene<PracticeStepScene>()},
        CallerCase{"MicrophonePageRetry", "onboarding.retry", scene<MicrophonePageScene>()},
        CallerCase{"MicrophonePageSoundSettings", "onboarding.microphone.sound_settings",
                   scene<MicrophonePageScene>()}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
