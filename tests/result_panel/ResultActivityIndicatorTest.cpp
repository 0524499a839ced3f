#include "result_panel/ResultActivityIndicator.h"
#include "support/ManualClock.h"

#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// ---- The phase rule ----------------------------------------------------------------------------

TEST(ResultActivityPhase, StepsEveryEighthOfASecondFromTheClockAndRestsAtZeroWithoutATime)
{
    struct Case {
        double seconds;
        int phase;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {{0, 0},          {0.124, 0},         {0.125, 1},          {0.999, 7},
                          {1.0, 0},        {1769850000.375, 3}, {1769850000.999, 7}, {-3.2, 0},
                          {nan, 0},        {infinity, 0},      {-infinity, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(resultActivity::phase(c.seconds), c.phase) << "at " << c.seconds << " s";

    // Redrawn as the phase moves on: the next step is due on the wall clock's next eighth.
    const QDateTime second = QDateTime::fromMSecsSinceEpoch(1769850000000, Qt::UTC);
    EXPECT_EQ(resultActivity::untilNextStep(second), milliseconds(125));
    EXPECT_EQ(resultActivity::untilNextStep(second.addMSecs(1)), milliseconds(124));
    EXPECT_EQ(resultActivity::untilNextStep(second.addMSecs(124)), milliseconds(1));
}

// ---- The spinner as drawn ----------------------------------------------------------------------

constexpr int kDiameter = 32;
// On 2026-01-31 at 09:00:00.375 UTC the fourth spoke (index 3) is the bright one.
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-01-31T09:00:00.375Z"), Qt::ISODateWithMs);
constexpr int kPhaseAtStart = 3;

// How opaque each spoke is drawn, read at its middle: spoke k stands 5.25 of 16 above the centre,
// turned k x 45 degrees clockwise.
std::array<double, 8> drawnSpokes(QWidget &indicator)
{
    // Rendered without the window's background, so each pixel's opacity is the spinner's own.
    QImage image(indicator.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    indicator.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const double scale = kDiameter / 16.0;
    std::array<double, 8> opacities{};
    for (int spoke = 0; spoke < 8; ++spoke) {
        const double angle = spoke * std::numbers::pi / 4;
        const QPoint middle(int(std::floor(kDiameter / 2.0 + 5.25 * scale * std::sin(angle))),
                            int(std::floor(kDiameter / 2.0 - 5.25 * scale * std::cos(angle))));
        opacities[std::size_t(spoke)] = image.pixelColor(middle).alphaF();
    }
    return opacities;
}

// The bright spoke as drawn, after checking that every spoke has the brightness the table gives
// for its distance behind it; -1 for a spinner that is not drawn that way.
int drawnPhase(QWidget &indicator)
{
    static constexpr std::array<double, 8> kBehind{1.0, 0.84, 0.68, 0.52, 0.4, 0.3, 0.22, 0.16};
    const std::array<double, 8> spokes = drawnSpokes(indicator);
    for (int phase = 0; phase < 8; ++phase) {
        bool matches = true;
        for (int spoke = 0; spoke < 8; ++spoke)
            matches = matches && std::abs(spokes[std::size_t(spoke)] - kBehind[std::size_t((spoke - phase + 8) % 8)]) < 0.02;
        if (matches)
            return phase;
    }
    return -1;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

struct MotionCase {
    const char *name;
    MotionSwitches motion;
    bool turns;
};

void PrintTo(const MotionCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResultActivitySpinners : public ::testing::TestWithParam<MotionCase> {
protected:
    void SetUp() override
    {
        host.resize(2 * kDiameter, kDiameter);
        for (int index = 0; index < 2; ++index) {
            auto *spinner = new ResultActivityIndicator(clock, kDiameter, &host);
            spinner->move(index * kDiameter, 0);
            spinner->setColor(Qt::white);
            spinner->setMotion(GetParam().motion);
            spinners[std::size_t(index)] = spinner;
        }
    }

    // The phase both spinners are drawn with; -1 when they differ.
    int sharedPhase()
    {
        const int first = drawnPhase(*spinners[0]);
        return drawnPhase(*spinners[1]) == first ? first : -1;
    }

    testing::ManualClock clock{kStart};
    QWidget host;
    std::array<ResultActivityIndicator *, 2> spinners{};
};

// Two spinners, the second shown a moment after the first, are drawn alike at one time of the
// clock: turning with it, or still at phase 0 when either switch stops motion. Only a spinner on
// screen that may turn keeps a timer, and it is redrawn once per step.
TEST_P(ResultActivitySpinners, BothShowTheClocksPhaseOrStandStillAtZero)
{
    const MotionCase &c = GetParam();
    spinners[1]->hide();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    clock.advance(milliseconds(50));
    spinners[1]->show();
    EXPECT_EQ(sharedPhase(), c.turns ? kPhaseAtStart : 0);
    EXPECT_EQ(clock.activeTimerCount(), c.turns ? 2 : 0);

    PaintCounter paints;
    spinners[0]->installEventFilter(&paints);
    for (int step = 0; step < 8; ++step) {
        clock.advance(milliseconds(125));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.paints, c.turns ? 8 : 0) << "one redraw per step while turning, none while still";
    EXPECT_EQ(sharedPhase(), c.turns ? kPhaseAtStart : 0) << "a whole turn later";
    clock.advance(milliseconds(125));
    EXPECT_EQ(sharedPhase(), c.turns ? kPhaseAtStart + 1 : 0);

    host.hide();
    EXPECT_EQ(clock.activeTimerCount(), 0) << "a hidden spinner keeps no timer";
    host.show();
    EXPECT_EQ(clock.activeTimerCount(), c.turns ? 2 : 0);

    // Motion allowed again: both turn with the clock at once.
    for (ResultActivityIndicator *spinner : spinners)
        spinner->setMotion({});
    EXPECT_EQ(clock.activeTimerCount(), 2);
    EXPECT_EQ(sharedPhase(), kPhaseAtStart + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Motion, ResultActivitySpinners,
    ::testing::Values(MotionCase{"Turning", {.continuousAnimationsEnabled = true, .reduceMotion = false}, true},
                      MotionCase{"ReducedMotion", {.continuousAnimationsEnabled = true, .reduceMotion = true}, false},
                      MotionCase{"AnimationsOff", {.continuousAnimationsEnabled = false, .reduceMotion = false}, false},
                      MotionCase{"BothOff", {.continuousAnimationsEnabled = false, .reduceMotion = true}, false}),
    [](const ::testing::TestParamInfo<MotionCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
