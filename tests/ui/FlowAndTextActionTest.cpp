// The wrapping layout of the tags and the quiet text-action button, offscreen.
#include "support/PixelCounts.h"
#include "ui/FlowLayout.h"
#include "ui/TextActionButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Arrangement = FlowLayout::Arrangement;

// One call of FlowLayout::arrange and its full result. The sizes in children are taken in order,
// and spacing is used both between neighbours and between lines.
struct FlowCase {
    const char *name;
    int width; // < 0: no width offered
    QList<QSize> children;
    int spacing;
    // Holds the total size, then the children's positions, then their sizes. The total is the
    // widest line by the height of all lines with the gaps between them, so it can be narrower
    // than the width offered.
    Arrangement expected;
};

class FlowArrangement : public ::testing::TestWithParam<FlowCase> {};

// The whole arrangement is compared at once, so a wrong position fails the case even if the total
// size is right.
TEST_P(FlowArrangement, PlacesChildrenAndReportsTheWidestLine)
{
    const FlowCase &c = GetParam();
    EXPECT_EQ(FlowLayout::arrange(c.width, c.children, c.spacing), c.expected);
}

// A child wraps when its right edge would pass the width: with 77 offered, the second child would
// run from 38 to 78, so it goes to y 10 + 8 = 18. The first child of a line is placed whatever its
// width, so 80 in 50 reports 80. In the case with the tallest child, the next line starts at 30 +
// 6 = 36 and the total height is 36 + 5 = 41. Case names become test names, which GoogleTest
// limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowArrangement,
    ::testing::Values(
        FlowCase{"NoChildren", 100, {}, 8, {QSize(0, 0), {}, {}}},
        FlowCase{"OpenWidthKeepsOneLine", -1, {{30, 10}, {40, 20}, {50, 5}}, 8,
                 {QSize(136, 20), {{0, 0}, {38, 0}, {86, 0}}, {{30, 10}, {40, 20}, {50, 5}}}},
        // The right edge exactly on the width stays; one more point wraps.
        FlowCase{"EdgeOnTheWidthStays", 78, {{30, 10}, {40, 10}}, 8,
                 {QSize(78, 10), {{0, 0}, {38, 0}}, {{30, 10}, {40, 10}}}},
        FlowCase{"OnePointMoreWraps", 77, {{30, 10}, {40, 10}}, 8,
                 {QSize(40, 28), {{0, 0}, {0, 18}}, {{30, 10}, {40, 10}}}},
        FlowCase{"ZeroWidthOneChildPerLine", 0, {{10, 10}, {20, 10}, {5, 10}}, 4,
                 {QSize(20, 38), {{0, 0}, {0, 14}, {0, 28}}, {{10, 10}, {20, 10}, {5, 10}}}},
        FlowCase{"WideFirstChildIsNeverShrunk", 50, {{80, 10}}, 8, {QSize(80, 10), {{0, 0}}, {{80, 10}}}},
        // The next line starts below the tallest child of the line before.
        FlowCase{"TallestChildSetsTheLine", 60, {{20, 10}, {20, 30}, {20, 5}}, 6,
                 {QSize(46, 41), {{0, 0}, {26, 0}, {0, 36}}, {{20, 10}, {20, 30}, {20, 5}}}},
        FlowCase{"ZeroHeightLinesStillSpaced", 10, {{10, 0}, {10, 0}}, 8,
                 {QSize(10, 8), {{0, 0}, {0, 8}}, {{10, 0}, {10, 0}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FlowLayoutTest, PlacesWidgetsWhereTheArrangementSaysAndGrowsByLines)
{
    QWidget host;
    // Passing the host installs the layout on it, and addWidget then makes the host the parent of
    // the labels, which are created without one.
    auto *flow = new FlowLayout(8, &host);
    QList<QLabel *> labels;
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel;
        label->setFixedSize(50, 20);
        flow->addWidget(label);
        labels.append(label);
    }
    host.resize(130, 200);
    host.show();
    // Lets pending layout work finish before positions are read.
    QApplication::processEvents();
    // Two fit in 130 (50 + 8 + 50 = 108, a third would end at 166).
    EXPECT_EQ(labels[1]->pos(), QPoint(58, 0));
    // Five labels fall into lines of two, two and one. Lines are 20 + 8 = 28 apart, so the third
    // starts at 56.
    EXPECT_EQ(labels[2]->pos(), QPoint(0, 28));
    EXPECT_EQ(labels[4]->pos(), QPoint(0, 56));
    // Three lines and two gaps: 3 * 20 + 2 * 8 = 76. At 400 all five fit side by side, since 5 *
    // 50 + 4 * 8 = 282.
    EXPECT_EQ(flow->heightForWidth(130), 76);
    EXPECT_EQ(flow->heightForWidth(400), 20);
    labels[0]->hide();
    // Four labels are left, which makes two lines: 20 + 8 + 20 = 48.
    EXPECT_EQ(flow->heightForWidth(130), 48) << "a hidden child takes no place";
}

struct AppearanceCase {
    bool enabled, pressed, hovering;
    TextActionAppearance expected;
};

// Hovering alone picks the tone. For the opacity, disabled comes before pressed: a disabled button
// that is also pressed gets 0.45, not 0.7.
TEST(TextActionButtonTest, ToneFollowsHoverAndOpacityFollowsEnabledThenPressed)
{
    using Tone = TextActionAppearance::Tone;
    const AppearanceCase cases[] = {
        {true, false, false, {Tone::secondary, 1.0}},
        {true, false, true, {Tone::primary, 1.0}},
        {true, true, true, {Tone::primary, 0.7}},
        {false, true, false, {Tone::secondary, 0.45}},
        {false, false, true, {Tone::primary, 0.45}},
    };
    // The three flags are printed on failure because the cases have no names.
    for (const AppearanceCase &c : cases)
        EXPECT_EQ(TextActionAppearance::of(c.enabled, c.pressed, c.hovering), c.expected)
            << c.enabled << c.pressed << c.hovering;
}

TEST(TextActionButtonTest, KeepsThirtyHighWithSideRoomThatTakesClicks)
{
    TextActionButton button(QStringLiteral("Retry"));
    const QSize hint = button.sizeHint();
    EXPECT_EQ(hint.height(), TextActionButton::kMinimumHeight);
    // The 16 is the room at both sides of the label together; the click at x 3 below lands in that
    // room, left of the text.
    EXPECT_EQ(hint.width(), button.fontMetrics().horizontalAdvance(QStringLiteral("Retry")) + 16);
    button.resize(hint);
    button.show();
    QApplication::processEvents();
    // The spy records signals from its creation on, so it has to exist before the click.
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, hint.height() / 2));
    EXPECT_EQ(clicks.count(), 1) << "the side inset is part of the button";

    // A label taller than 30 makes the button taller.
    button.setIconSize(QSize(40, 40));
    QPixmap icon(40, 40);
    icon.fill(Qt::red);
    button.setIcon(icon);
    // Exactly the icon's height: content taller than the minimum sets the height with nothing
    // added above or below.
    EXPECT_EQ(button.sizeHint().height(), 40);
}

TEST(TextActionButtonTest, DrawsSecondaryUntilThePointerEnters)
{
    TextActionButton button(QStringLiteral("Retry"));
    button.show();
    QApplication::processEvents();
    QEvent leave(QEvent::Leave); // the offscreen pointer may start over the button
    QApplication::sendEvent(&button, &leave);
    // Taken after the leave event, so it is the colour without hovering and can serve as the
    // reference for both later checks.
    const QColor resting = button.labelColour();
    EXPECT_EQ(button.appearance().tone, TextActionAppearance::Tone::secondary);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.appearance().tone, TextActionAppearance::Tone::primary);
    EXPECT_GT(button.labelColour().alphaF(), resting.alphaF());
    // The event lives on the stack and sendEvent does not take ownership, so the same one can be
    // sent again.
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.labelColour(), resting);
}

// The smallest rectangle holding every pixel of `image` that stands out from `background`.
QRect inkBounds(const QImage &image, QRgb background)
{
    // Starts as a null rectangle, and uniting that with a pixel gives the pixel. If nothing stands
    // out it stays null, which callers detect with isValid().
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The tolerance of 24 keeps faint differences from the background, such as the palest
            // edges of smoothed text, out of the bounds.
            if (!talvenor::testing::isColourNear(image.pixelColor(x, y), QColor::fromRgb(background), 24))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Reached with Tab, a text action shows the focus frame the style draws for the program's other
// buttons, around its label and icon and inside its room; once the focus moves on it is drawn as
// it was before, without a trace of the frame.
TEST(TextActionButtonTest, DrawsTheFocusFrameAroundItsLabelOnlyWhileItHasTheFocus)
{
    struct Case {
        const char *name;
        QString text;
        bool hasIcon;
    };
    const Case cases[] = {
        {"text", QStringLiteral("Retry"), false},
        {"icon and text", QStringLiteral("Retry"), true},
        {"icon alone", QString(), true},
    };
    for (const Case &c : cases) {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        // Qt's default Tab order follows the order in which widgets are created, so one Tab leads
        // from this button to the text action and the next to the last button.
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        auto *button = new TextActionButton(c.text, &window);
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        if (c.hasIcon) {
            QPixmap square(12, 12);
            square.fill(Qt::black);
            button->setIcon(square);
            // The icon size matches the pixmap, so the square is drawn unscaled.
            button->setIconSize(square.size());
        }
        row->addWidget(before);
        row->addWidget(button);
        row->addWidget(after);
        window.show();
        window.activateWindow();
        // hasFocus() is true only in the active window, so the key presses below depend on this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
        before->setFocus();
        QEvent leave(QEvent::Leave); // the offscreen pointer may start over the button
        QApplication::sendEvent(button, &leave);

        // One fixed format for the three grabs lets them be compared pixel by pixel and lets
        // setPixel take a plain RGB value.
        const QImage resting = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Takes the most frequent colour as the background, which holds as long as the label
        // covers less of the button than the empty room around it.
        const QRgb background = talvenor::testing::commonestColour(talvenor::testing::colourCounts(resting));
        const QRect label = inkBounds(resting, background);
        ASSERT_TRUE(label.isValid()) << c.name << ": no label drawn";

        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << c.name;
        const QImage focused = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Painting over the label's bounds in this copy leaves just what the focus added outside
        // them. The copy detaches on the first write, so the focused image keeps its pixels.
        QImage outsideLabel = focused;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x)
                outsideLabel.setPixel(x, y, background);
        }
        const QRect frame = inkBounds(outsideLabel, background);
        ASSERT_TRUE(frame.isValid()) << c.name << ": no focus frame drawn";
        // All four sides are checked, so a line along one edge would not pass as a frame.
        EXPECT_LT(frame.left(), label.left()) << c.name;
        EXPECT_GT(frame.right(), label.right()) << c.name;
        EXPECT_LT(frame.top(), label.top()) << c.name;
        EXPECT_GT(frame.bottom(), label.bottom()) << c.name;
        // One pixel at each edge must stay free of the frame. Image pixels are compared with
        // widget coordinates here, which match at a device pixel ratio of 1.
        EXPECT_TRUE(button->rect().adjusted(1, 1, -1, -1).contains(frame))
            << c.name << ": the frame keeps to the button's room";

        QTest::keyClick(button, Qt::Key_Tab);
        ASSERT_TRUE(after->hasFocus()) << c.name;
        const QImage afterwards = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // No tolerance here: a single leftover pixel of the frame fails the case.
        EXPECT_EQ(talvenor::testing::largestChannelDifference(afterwards, resting), 0)
            << c.name << ": drawn as before once the focus moved on";
    }
}

} // namespace
