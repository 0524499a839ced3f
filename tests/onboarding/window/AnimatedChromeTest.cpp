// The moving parts of the onboarding chrome, driven by a manual clock: the band across the
// Continue button, the progress bar's fill and highlight, and the backdrop's widening.
#include "onboarding/window/OnboardingAmbientBackdrop.h"
#include "onboarding/window/OnboardingAnimatedProgressBar.h"
#include "onboarding/window/OnboardingAttentionButton.h"
#include "onboarding/window/OnboardingMotion.h"
#include "onboarding/window/OnboardingProgressHeader.h"
#include "onboarding/window/OnboardingSweepBand.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// Moves a manual clock by chosen amounts and reads the widgets' state straight after, so nothing
// waits for real time. Pure calculations, such as the band's geometry, the sweep duration and the
// backdrop's layout, are called directly with numbers, while the widgets are built on the test's
// own clock and driven through their setters. Many timed checks come in pairs, one just before a
// boundary and one just after it, with the advances adding up from the start of the test. The
// repaint test also pumps Qt's event queue, since paints arrive through it.
TEST(OnboardingSweepBand, LiesWhollyOutsideTheButtonAtBothEndsAndFadesInBetween)
{
    const QSizeF button(160, 32);
    const OnboardingSweepBand before = OnboardingSweepBand::at(button, 0);
    EXPECT_LE(before.outline().boundingRect().right(), 1e-9);
    EXPECT_DOUBLE_EQ(before.opacity, 0);
    const OnboardingSweepBand after = OnboardingSweepBand::at(button, 1);
    EXPECT_GE(after.outline().boundingRect().left(), button.width() - 1e-9);
    EXPECT_DOUBLE_EQ(after.opacity, 0);

    const OnboardingSweepBand middle = OnboardingSweepBand::at(button, 0.5);
    EXPECT_DOUBLE_EQ(middle.opacity, 1);
    EXPECT_DOUBLE_EQ(OnboardingSweepBand::at(button, 0.25).opacity, 0.5);
    // 96 is 60 % of the button's width of 160.
    EXPECT_DOUBLE_EQ(middle.width, 96);
    // Leaning by 30 degrees: the top edge sits h/√3 right of the bottom edge, the middle in place.
    const QPolygonF outline = middle.outline();
    // Points 0 and 3 are the top and bottom ends of one slanted side; tan 30° is 1/√3, so a height
    // of 32 shifts them apart by about 18.5.
    EXPECT_NEAR(outline[0].x() - outline[3].x(), 32 / std::sqrt(3.0), 1e-9);
    // Points 0 and 2 are opposite corners, so their mean is the band's centre: 80 of 160.
    EXPECT_NEAR((outline[0].x() + outline[2].x()) / 2, 80, 1e-9) << "half-way, the band is centred on the button";
}

class AttentionButtonRun : public ::testing::Test {
protected:
    AttentionButtonRun()
    {
        button.resize(160, 32);
        button.show();
    }
    // Declared before the button, which is constructed from it and must be destroyed before it.
    testing::ManualClock clock;
    OnboardingAttentionButton button{clock, new QPushButton(QStringLiteral("Continue")), false};
};

TEST_F(AttentionButtonRun, SweepsEveryThreeSecondsOnceEnabledAndReady)
{
    button.setAttentionEnabled(true);
    EXPECT_FALSE(button.showsSweep()) << "the page has not finished its entrance";
    button.setPageReady(true);
    EXPECT_TRUE(button.state().isActive);
    EXPECT_TRUE(button.showsSweep()) << "the first pass starts at once";
    clock.advance(256ms);
    // 256 of 500 ms is a phase of 0.512, or 0.5 if the last frame fell at 250 ms; the tolerance
    // takes both.
    EXPECT_NEAR(button.sweepPhase(), 0.5, 0.05);
    // This brings the clock to 516 ms, just past the pass of 500 ms. The two advances below reach
    // 2916 and 3036 ms, on either side of the next start at 3000 ms.
    clock.advance(260ms);
    EXPECT_FALSE(button.showsSweep()) << "resting after the half-second pass";
    clock.advance(2400ms);
    EXPECT_FALSE(button.showsSweep());
    clock.advance(120ms);
    EXPECT_TRUE(button.showsSweep()) << "the next pass three seconds after the first";
}

TEST_F(AttentionButtonRun, APressReduceMotionOrTheWindowClosingStopsTheBand)
{
    button.setAttentionEnabled(true);
    button.setPageReady(true);
    const int generation = button.state().generation;
    int presses = 0;
    // The check sits inside the handler because the order matters at the moment the signal is
    // emitted. The count proves that the handler ran at all; without it a missing signal would go
    // unnoticed here.
    QObject::connect(&button, &OnboardingAttentionButton::triggered, [&] {
        ++presses;
        EXPECT_FALSE(button.showsSweep()) << "the band goes before the action runs";
    });
    clock.advance(100ms);
    button.button()->click();
    EXPECT_EQ(presses, 1);
    EXPECT_GT(button.state().generation, generation);
    clock.advance(10s);
    EXPECT_FALSE(button.showsSweep()) << "stays off after a press until the request changes";

    button.setReduceMotion(true);
    clock.advance(10s);
    EXPECT_FALSE(button.showsSweep());
    EXPECT_FALSE(button.state().isActive);
    // Changing this setting also lifts the stop left by the press above, so no new
    // setAttentionEnabled() call is needed.
    button.setReduceMotion(false);
    EXPECT_TRUE(button.showsSweep()) << "turning reduce motion off starts the cycle at once";

    button.markWindowClosed();
    EXPECT_FALSE(button.showsSweep());
    // The same off-and-on switch restarted the cycle a few lines up; after closing it must have no
    // effect.
    button.setReduceMotion(true);
    button.setReduceMotion(false);
    clock.advance(10s);
    EXPECT_FALSE(button.showsSweep()) << "a closed window never brings the band back";
}

TEST(OnboardingProgressHeaderValues, SweepQuickensFromFirstToLastStep)
{
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::sweepDuration(1, 6), 1.3);
    // The duration falls evenly from 1.3 to 0.9 s over the steps: step 3 of 6 is two fifths of the
    // way, 1.3 - 0.4 * 2 / 5 = 1.14.
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::sweepDuration(3, 6), 1.14);
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::sweepDuration(6, 6), 0.9);
    // With one step or none there is no span between first and last to divide by, so the last
    // step's duration applies.
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::sweepDuration(1, 1), 0.9);
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::sweepDuration(0, 0), 0.9);
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::progress(2, 6), 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::progress(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(OnboardingProgressHeader::progress(0, 0), 0.0);
}

TEST(OnboardingProgressHeaderValues, CounterTakesThePositionFirst)
{
    EXPECT_EQ(OnboardingProgressHeader::formatCounter(QStringLiteral("Step %1 of %2"), 2, 6), QStringLiteral("Step 2 of 6"));
    // The placeholders are bound by number, not by where they stand, so a pattern may name the
    // total first.
    EXPECT_EQ(OnboardingProgressHeader::formatCounter(QStringLiteral("%2 / %1"), 2, 6), QStringLiteral("6 / 2"));
}

class ProgressBarRun : public ::testing::Test {
protected:
    // At a width of 600 a progress of 0.5 fills 300 pixels, the figure the repaint test relies on.
    ProgressBarRun() { bar.resize(600, 3); }
    testing::ManualClock clock;
    OnboardingAnimatedProgressBar bar{clock, false};
};

TEST_F(ProgressBarRun, FillsThenSweepsOnATwoSecondCycle)
{
    bar.setSweepDuration(1.3);
    bar.setProgress(0.5);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 0) << "an inactive bar keeps what it shows";
    bar.setActive(true);
    clock.advance(224ms);
    EXPECT_GT(bar.displayedProgress(), 0.1);
    EXPECT_LT(bar.displayedProgress(), 0.4);
    EXPECT_FALSE(bar.showsHighlight()) << "no highlight before the fill's entrance is over";
    // The clock reaches 464 ms. The first sweep starts when the entrance ends, at about 450 ms, so
    // its 1.3 s are over at about 1750 ms: the checks below at 1744 and 1784 ms lie on either
    // side. The next sweep is due at about 2450 ms, between the checks at 2424 and 2484 ms.
    clock.advance(240ms);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 0.5);
    EXPECT_TRUE(bar.isReady());
    EXPECT_TRUE(bar.showsHighlight());

    // A new duration mid-sweep leaves this sweep alone.
    bar.setSweepDuration(0.9);
    clock.advance(1280ms);
    EXPECT_TRUE(bar.showsHighlight()) << "the running sweep keeps its 1.3 s";
    clock.advance(40ms);
    EXPECT_FALSE(bar.showsHighlight()) << "resting for the rest of the two seconds";
    clock.advance(640ms);
    EXPECT_FALSE(bar.showsHighlight());
    clock.advance(60ms);
    EXPECT_TRUE(bar.showsHighlight()) << "the next sweep starts two seconds after the last";
    // This is 3414 ms: a sweep of 0.9 s begun at about 2450 ms is over, while one of 1.3 s would
    // run until about 3750 ms, so the check tells the two durations apart.
    clock.advance(930ms);
    EXPECT_FALSE(bar.showsHighlight()) << "and crosses in the new 0.9 s";
}

TEST_F(ProgressBarRun, ClampsAndHonoursReduceMotionCompletionAndClosing)
{
    bar.setActive(true);
    bar.setProgress(1.7);
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 1.0);
    bar.setProgress(-0.3);
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 0.0);

    bar.setReduceMotion(true);
    bar.setProgress(0.25);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 0.25) << "no animation under reduce motion";
    clock.advance(5s);
    EXPECT_FALSE(bar.showsHighlight());
    // Unlike switching the bar off and on, this brings the highlight back without another
    // entrance.
    bar.setReduceMotion(false);
    EXPECT_TRUE(bar.showsHighlight());

    clock.advance(300ms);
    bar.markWindowClosed();
    EXPECT_FALSE(bar.showsHighlight()) << "closing hides a highlight mid-sweep";
    clock.advance(10s);
    EXPECT_FALSE(bar.showsHighlight());
    EXPECT_EQ(clock.activeTimerCount(), 0) << "a closed bar keeps no timer running";
}

TEST_F(ProgressBarRun, SwitchingOffAndOnWaitsAnotherEntrance)
{
    bar.setProgress(0.5);
    bar.setActive(true);
    clock.advance(500ms);
    ASSERT_TRUE(bar.showsHighlight());
    bar.setActive(false);
    EXPECT_FALSE(bar.showsHighlight());
    bar.setActive(true);
    // Counted from the second activation, 400 ms falls short of the entrance and the 60 ms below
    // pass its end. The wait applies even though the fill had already reached its value.
    clock.advance(400ms);
    EXPECT_FALSE(bar.showsHighlight());
    clock.advance(60ms);
    EXPECT_TRUE(bar.showsHighlight());
    bar.setComplete(true);
    EXPECT_FALSE(bar.showsHighlight());
}

// The rectangles the bar was repainted in, collected as the paints arrive.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget &widget) { widget.installEventFilter(this); }
    // Widget updates are only queued, so the events are processed first. The list is then handed
    // out and left empty, which makes each call report just the paints since the previous one.
    std::vector<QRect> takePainted()
    {
        QCoreApplication::processEvents();
        return std::exchange(m_painted, {});
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // rect() is the bounding box of the painted region, so the band's old and new places count
        // as one width.
        if (event->type() == QEvent::Paint)
            m_painted.push_back(static_cast<QPaintEvent *>(event)->rect());
        // Letting the event through keeps the bar painting as usual.
        return false;
    }

private:
    std::vector<QRect> m_painted;
};

TEST_F(ProgressBarRun, ASweepRepaintsOnlyWhereItsBandWasAndIsAndNothingAtRest)
{
    bar.show();
    bar.setSweepDuration(1.3);
    bar.setProgress(0.5);
    bar.setActive(true);
    clock.advance(450ms);
    ASSERT_TRUE(bar.isReady());
    PaintRecorder recorder(bar);
    // Drops the paints caused by showing and filling the bar, so that the loop counts the sweep's
    // alone.
    recorder.takePainted();

    // The fill is 300 wide, the band 60: two band widths at most between two frames of 50 ms.
    int paints = 0;
    // 26 frames of 50 ms make up the whole sweep of 1.3 s.
    for (int frame = 0; frame < 26; ++frame) {
        clock.advance(50ms);
        for (const QRect &painted : recorder.takePainted()) {
            ++paints;
            EXPECT_LE(painted.width(), 2 * 60 + 2) << "frame " << frame;
            // A fill 300 wide from 0 has its last pixel at 299, so the limit leaves one pixel for
            // rounding outwards.
            EXPECT_LE(painted.right(), 300) << "the band never shows outside the fill";
        }
    }
    // Fewer than 26, because at both ends of the sweep the band lies outside the fill and causes
    // no paint.
    EXPECT_GE(paints, 20) << "the band moves on every frame it is in sight";
    ASSERT_FALSE(bar.showsHighlight());

    clock.advance(600ms);
    EXPECT_TRUE(recorder.takePainted().empty()) << "resting, the bar is not repainted";
    // The clock goes from 2350 to 2450 ms, just into the next sweep, whose band still lies left of
    // the fill.
    clock.advance(100ms);
    ASSERT_TRUE(bar.showsHighlight());
    EXPECT_TRUE(recorder.takePainted().empty()) << "a band that has not entered the fill yet changes nothing";
}

TEST(OnboardingMotionFrames, MotionsStartedApartShareTheirFramesOnTheClocksGrid)
{
    testing::ManualClock clock;
    OnboardingMotion bar(clock, OnboardingMotion::kLoopFrameInterval);
    OnboardingMotion button(clock, OnboardingMotion::kLoopFrameInterval);
    const MonotonicTime origin = clock.monotonicNow();
    const auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - origin).count(); };
    std::vector<long> barFrames;
    std::vector<long> buttonFrames;
    // Starting at 7 ms, and the second motion at 138 ms, puts both off the grid and at different
    // distances from it, so frames counted from each start would not coincide.
    clock.advance(7ms);
    bar.start(1300ms, [&](double) { barFrames.push_back(since()); });
    clock.advance(131ms);
    button.start(500ms, [&](double) { buttonFrames.push_back(since()); });
    clock.advance(2000ms);

    EXPECT_EQ(barFrames.front(), 7) << "the first frame at once";
    EXPECT_EQ(barFrames.back(), 1307) << "the last exactly at the end";
    EXPECT_EQ(buttonFrames.front(), 138);
    EXPECT_EQ(buttonFrames.back(), 638);
    // In between, each lands on the 50 ms grid (the clock's origin is a whole hour) and both
    // motions' frames coincide while they run together.
    const std::vector<long> barBetween(barFrames.begin() + 1, barFrames.end() - 1);
    const std::vector<long> buttonBetween(buttonFrames.begin() + 1, buttonFrames.end() - 1);
    for (const long at : barBetween)
        EXPECT_EQ(at % 50, 0) << at;
    EXPECT_EQ(buttonBetween, (std::vector<long>{150, 200, 250, 300, 350, 400, 450, 500, 550, 600}));
    // The grid frames run from 50 to 1300 ms, which is 26; the frames at 7 and 1307 ms were cut
    // off above.
    EXPECT_EQ(barBetween.size(), 26u);
}

TEST(OnboardingAmbientBackdropLayout, RevealsTheRightColumnAndWidensFromTheRight)
{
    struct Case {
        double width;
        double expansion;
        double revealedWidth;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The right column is 486 wide and the expansion adds its share of the rest: at 0.5, 486 + 594
    // / 2 = 783. Values outside 0 to 1 are clamped, a NaN counts as 0, and an area narrower than
    // 486 is revealed whole at either expansion.
    for (const Case &c : {Case{1080, 0, 486}, Case{1080, 0.5, 783}, Case{1080, 1, 1080}, Case{1080, 1.5, 1080},
                          Case{1080, -1, 486}, Case{1080, nan, 486}, Case{300, 0, 300}, Case{300, 0.5, 300}}) {
        const auto layout = OnboardingAmbientBackdrop::layoutFor(QRectF(0, 0, c.width, 750), c.expansion);
        EXPECT_DOUBLE_EQ(layout.revealed.width(), c.revealedWidth) << c.width << " at " << c.expansion;
        // The right edge stays put whatever the expansion, so the revealed part grows leftwards.
        EXPECT_DOUBLE_EQ(layout.revealed.right(), c.width);
        EXPECT_DOUBLE_EQ(layout.leftSurface.width(), c.width - c.revealedWidth);
        EXPECT_DOUBLE_EQ(layout.leftSurface.height(), 750);
    }
}

TEST(OnboardingAmbientBackdropMotion, WidensOverItsOwnTimeAndDriftsOnlyWhileShownWithMotion)
{
    testing::ManualClock clock;
    OnboardingAmbientBackdrop backdrop(clock, false);
    backdrop.resize(1080, 750);
    EXPECT_FALSE(backdrop.isDrifting()) << "hidden";
    backdrop.show();
    EXPECT_TRUE(backdrop.isDrifting());
    backdrop.setFullWidth(true);
    // About half-way through the widening; the bounds are loose so as not to fix the easing curve.
    // The 200 ms below carry it past its end.
    clock.advance(176ms);
    EXPECT_GT(backdrop.expansion(), 0.3);
    EXPECT_LT(backdrop.expansion(), 0.7);
    EXPECT_GT(backdrop.currentLayout().revealed.width(), 486);
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(backdrop.expansion(), 1);
    EXPECT_DOUBLE_EQ(backdrop.currentLayout().revealed.width(), 1080);

    backdrop.setReduceMotion(true);
    EXPECT_FALSE(backdrop.isDrifting());
    backdrop.setFullWidth(false);
    EXPECT_DOUBLE_EQ(backdrop.expansion(), 0) << "jumps without intermediate frames";
    // Neither the drift nor the widening may leave a timer behind under reduce motion.
    EXPECT_EQ(clock.activeTimerCount(), 0);

    backdrop.setReduceMotion(false);
    EXPECT_TRUE(backdrop.isDrifting());
    backdrop.hide();
    EXPECT_FALSE(backdrop.isDrifting());
    EXPECT_EQ(clock.activeTimerCount(), 0) << "a hidden backdrop costs no wake-ups";
}

} // namespace
} // namespace talvenor
