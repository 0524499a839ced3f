#include "app/FloatingWidgetContent.h"
#include "app/FloatingWidgetPanel.h"
#include "app/FloatingWidgetPlacement.h"
#include "app/WarmUpHintBubbleShape.h"
#include "app/WarmUpHintContent.h"
#include "app/WarmUpHintPanel.h"
#include "app/WarmUpHintPlacement.h"
#include "history/Recording.h"
#include "platform/CompositingManager.h"
#include "platform/ScreenLayout.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "ui/AppFocusRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QMouseEvent>
#include <QtTest/QTest>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

// A 1440 x 900 primary screen with a 25-point panel bar at the top (y-up: visible height 875),
// and a 1920 x 1080 screen to its right whose bottom edge is 200 points higher.
ScreenLayout twoScreens()
{
    ScreenLayout layout;
    layout.space = ScreenSpace(900);
    const ScreenFrames primary{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};
    const ScreenFrames secondary{QRectF(1440, 200, 1920, 1080), QRectF(1440, 200, 1920, 1080)};
    layout.screens = {primary, secondary};
    layout.mainScreen = primary;
    return layout;
}

TEST(ScreenSpace, ConvertsBetweenYUpAndQtSpaces)
{
    const ScreenSpace space(900);
    // The primary screen's bottom-left corner is the y-up origin; Qt's is its top-left.
    EXPECT_EQ(space.fromQt(QRectF(0, 0, 1440, 900)), QRectF(0, 0, 1440, 900));
    EXPECT_EQ(space.fromQt(QRectF(10, 0, 40, 40)), QRectF(10, 860, 40, 40)) << "top of Qt is high in y-up";
    EXPECT_EQ(space.fromQt(QRectF(10, 860, 40, 40)), QRectF(10, 0, 40, 40));
    // A screen above the primary one has negative Qt y and y-up values above 900.
    EXPECT_EQ(space.fromQt(QRectF(0, -1080, 1920, 1080)), QRectF(0, 900, 1920, 1080));
    EXPECT_EQ(space.pointFromQt(QPointF(5, 0)), QPointF(5, 900));
    for (const QRectF &rect : {QRectF(3, 7, 11, 13), QRectF(-50, 1200, 20, 30)})
        EXPECT_EQ(space.toQt(space.fromQt(rect)), rect);
    EXPECT_EQ(space.pointToQt(space.pointFromQt(QPointF(3, 4))), QPointF(3, 4));
    // A primary screen that does not start at Qt's y = 0.
    EXPECT_EQ(ScreenSpace::forPrimaryScreen(QRectF(0, 100, 800, 600)).fromQt(QRectF(0, 100, 800, 600)),
              QRectF(0, 0, 800, 600));
}

// ---- Floating widget

class FloatingWidgetPanelTest : public ::testing::Test {
protected:
    FloatingWidgetPanelTest()
    {
        m_panel.onClicked = [this] { ++m_clicks; };
        m_panel.onPositionChanged = [this](QPointF origin) { m_positions.append(origin); };
        m_panel.setFrameOrigin(QPointF(500, 300));
    }

    // Real mouse events at screen positions given in the y-up space.
    void send(QEvent::Type type, QPointF yUp, Qt::MouseButtons buttons)
    {
        const QPointF global = m_layout.space.pointToQt(yUp);
        QMouseEvent event(type, m_panel.mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // QApplication::notify rounds a mouse event's global position to whole points, which
        // would turn 2.9 into 3; the panel's own event handler sees the exact position.
        static_cast<QObject &>(m_panel).event(&event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPointF to) { send(QEvent::MouseMove, to, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }

    ScreenLayout m_layout = twoScreens();
    AppFocusRegistry m_focusRegistry;
    FloatingWidgetPanel m_panel{CompositingManager::current(), m_focusRegistry, [this] { return m_layout; }};
    int m_clicks = 0;
    QList<QPointF> m_positions;
};

TEST_F(FloatingWidgetPanelTest, MovementUnderThreePointsIsAClickAndThreePointsStartADrag)
{
    const QPointF start(520, 320);
    press(start);
    move(start + QPointF(2.9, 0));
    move(start + QPointF(0, -2.9));
    release(start + QPointF(0, -2.9));
    EXPECT_EQ(m_clicks, 1);
    EXPECT_TRUE(m_positions.isEmpty());
    EXPECT_EQ(m_panel.frameOrigin(), QPointF(500, 300)) << "a click does not move the panel";

    press(start);
    move(start + QPointF(3.0, 0));
    EXPECT_TRUE(m_panel.isDragging());
    move(start + QPointF(1.0, 0)) ; // once dragging, small movements follow the mouse
    release(start + QPointF(1.0, 0));
    EXPECT_EQ(m_clicks, 1) << "a drag reports no click";
    EXPECT_EQ(m_positions, QList<QPointF>{QPointF(501, 300)});
    EXPECT_FALSE(m_panel.isDragging());

    // Diagonal: 2.2² + 2.2² = 9.68 reaches the threshold although neither axis does.
    press(start);
    move(start + QPointF(2.2, 2.2));
    release(start + QPointF(2.2, 2.2));
    EXPECT_EQ(m_clicks, 1);
    EXPECT_EQ(m_positions.size(), 2);
}

TEST_F(FloatingWidgetPanelTest, DragFollowsTheMouseInYUpSpaceAndMovesTheQtWindow)
{
    press(QPointF(520, 320));
    move(QPointF(620, 420)); // 100 right, 100 up
    release(QPointF(620, 420));
    EXPECT_EQ(m_panel.frameOrigin(), QPointF(600, 400));
    // y-up 400..440 on a 900-high primary screen is Qt y 460.
    EXPECT_EQ(m_panel.pos(), QPoint(600, 460));
}

TEST_F(FloatingWidgetPanelTest, DragPastAnEdgeStopsFlushWithTheMainScreensVisibleFrame)
{
    struct Case {
        QPointF to;
        QPointF expected;
    };
    const Case cases[] = {
        {QPointF(5000, 320), QPointF(1400, 300)},  // right: 1440 - 40
        {QPointF(-5000, 320), QPointF(0, 300)},    // left
        {QPointF(520, 5000), QPointF(500, 835)},   // top: under the 25-point bar, 875 - 40
        {QPointF(520, -5000), QPointF(500, 0)},    // bottom
        {QPointF(5000, 5000), QPointF(1400, 835)}, // corner, and never onto the second screen
    };
    for (const Case &c : cases) {
        m_panel.setFrameOrigin(QPointF(500, 300));
        m_positions.clear();
        press(QPointF(520, 320));
        move(c.to);
        release(c.to);
        EXPECT_EQ(m_panel.frameOrigin(), c.expected) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(m_positions, QList<QPointF>{c.expected});
    }
}

TEST_F(FloatingWidgetPanelTest, WithoutAMainScreenADragIsNotClamped)
{
    m_layout.mainScreen.reset();
    press(QPointF(520, 320));
    move(QPointF(5020, 320));
    release(QPointF(5020, 320));
    EXPECT_EQ(m_positions, QList<QPointF>{QPointF(5000, 300)});
}

TEST_F(FloatingWidgetPanelTest, OtherButtonsNeitherClickNorDrag)
{
    const QPointF global = m_layout.space.pointToQt(QPointF(520, 320));
    QMouseEvent press(QEvent::MouseButtonPress, m_panel.mapFromGlobal(global), global, Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_panel, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, m_panel.mapFromGlobal(global), global, Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_panel, &release);
    EXPECT_EQ(m_clicks, 0);
}

TEST(FloatingWidgetPanel, NeverTakesTheFocus)
{
    AppFocusRegistry focusRegistry;
    FloatingWidgetPanel panel(CompositingManager::current(), focusRegistry);
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.size(), QSize(40, 40));
}

TEST(FloatingWidgetPlacement, DefaultAndRestoredOrigins)
{
    using namespace floatingWidgetPlacement;
    const ScreenLayout layout = twoScreens();
    const QSizeF size(40, 40);
    // 100 points left of the right edge (60 of margin plus the width), 60 above the bottom.
    EXPECT_EQ(defaultOrigin(size, layout), QPointF(1340, 60));
    EXPECT_EQ(defaultOrigin(size, ScreenLayout{}), std::nullopt);

    struct Case {
        const char *name;
        QPointF stored;
        QPointF expected;
    };
    const Case cases[] = {
        {"inside the primary screen stays", QPointF(700, 400), QPointF(700, 400)},
        {"inside the secondary screen stays", QPointF(2000, 1100), QPointF(2000, 1100)},
        {"half off the right of the secondary is pulled in", QPointF(3350, 500), QPointF(3320, 500)},
        {"under the top bar is pushed down", QPointF(100, 870), QPointF(100, 835)},
        {"on a screen that is gone goes to the main screen", QPointF(-3000, -3000), QPointF(0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(restored(c.stored, size, layout), c.expected) << c.name;
    EXPECT_EQ(restored(QPointF(-3000, 7), size, ScreenLayout{}), QPointF(-3000, 7)) << "no screens: as stored";
}

TEST(FloatingWidgetContent, HoverGrowsTheIconAndTheFallbackIconIsDrawn)
{
    FloatingWidgetContent content(nullptr, QIcon());
    EXPECT_EQ(content.size(), QSize(40, 40));
    content.setHovered(true);
    EXPECT_TRUE(content.isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return content.scale() == FloatingWidgetContent::kHoverScale; }, 2000));
    content.setHovered(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return content.scale() == 1.0; }, 2000));

    // Without an application icon: a grey disc, white glyph in the middle, clear corners.
    const QImage image = content.grab().toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QColor rim = image.pixelColor(4, 20);
    EXPECT_GT(rim.alpha(), 200);
    EXPECT_LT(rim.red(), 60);
    const QColor glyphEdge = image.pixelColor(12, 20);
    EXPECT_GT(glyphEdge.red(), 150) << "the white glyph disc";
}

// Without a compositing manager every transparent pixel inside the window's cut shows black:
// the cut must be exactly what the face draws, for an icon that is no full square too.
TEST(FloatingWidgetContent, ItsDrawnShapeIsExactlyWhatItPaints)
{
    QPixmap roundedSquare(FloatingWidgetContent::kIconSize, FloatingWidgetContent::kIconSize);
    roundedSquare.fill(Qt::transparent);
    {
        QPainter painter(&roundedSquare);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 40, 40));
        painter.drawRoundedRect(QRectF(roundedSquare.rect()), 9, 9);
    }
    for (const QIcon &icon : {QIcon(roundedSquare), QIcon()}) {
        SCOPED_TRACE(icon.isNull() ? "fallback disc" : "rounded square icon");
        FloatingWidgetContent content(nullptr, icon);
        const QPainterPath shape = content.drawnShape();
        const QImage image = content.grab().toImage();
        int mismatches = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool painted = qAlpha(image.pixel(x, y)) >= 128;
                const bool covered = shape.contains(QPointF(x + 0.5, y + 0.5));
                mismatches += painted != covered ? 1 : 0;
            }
        }
        // Antialiased edges may round either way by a pixel here and there.
        EXPECT_LE(mismatches, image.width()) << "of " << image.width() * image.height();
        EXPECT_FALSE(shape.contains(QPointF(3, 3))) << "the icon's transparent corner is outside the cut";
        EXPECT_TRUE(shape.contains(QPointF(20, 20)));
    }
}

// ---- Warm-up hint

// One 1280 x 1024 screen whose visible frame leaves out `reserved` (y-up): a panel's strip, or
// nothing when the tray's panel reserves no space.
ScreenLayout oneScreen(QRectF visible = QRectF(0, 0, 1280, 1024))
{
    ScreenLayout layout;
    layout.space = ScreenSpace(1024);
    const ScreenFrames screen{QRectF(0, 0, 1280, 1024), visible};
    layout.screens = {screen};
    layout.mainScreen = screen;
    return layout;
}

TEST(WarmUpHintPlacement, SitsBesideTheTrayOnEveryScreenEdgeInsideTheVisibleFrame)
{
    using Edge = WarmUpHintPlacement::ArrowEdge;
    const auto beside = [](QPointF origin, Edge edge, double arrowY) {
        return WarmUpHintPlacement{origin, 0, edge, arrowY};
    };
    struct Case {
        const char *name;
        ScreenLayout layout;
        QRectF anchor;
        std::optional<WarmUpHintPlacement> expected;
    };
    const Case cases[] = {
        // A status item 24 wide in the 25-point top bar (y-up 876..900), middle x 712.
        {"top bar: centred under the icon", twoScreens(), QRectF(700, 876, 24, 24), WarmUpHintPlacement{QPointF(608, 814), 104}},
        // Middle 1420: x limited to 1440 - 208 - 8 = 1224; the arrow moves right, to 192 at most.
        {"top bar, right edge", twoScreens(), QRectF(1408, 876, 24, 24), WarmUpHintPlacement{QPointF(1224, 814), 192}},
        {"top bar: the arrow follows the icon", twoScreens(), QRectF(1400, 876, 24, 24), WarmUpHintPlacement{QPointF(1224, 814), 188}},
        {"top bar, left edge", twoScreens(), QRectF(0, 876, 24, 24), WarmUpHintPlacement{QPointF(8, 814), 16}},
        // On the secondary screen (frame x 1440..3360, y 200..1280), visible right edge 3360.
        {"secondary display", twoScreens(), QRectF(3300, 1256, 24, 24), WarmUpHintPlacement{QPointF(3144, 1194), 168}},
        // A tray low on the screen, in no reserved strip: the bubble rises 6 above it.
        {"icon in the lower half", twoScreens(), QRectF(700, 10, 24, 24), WarmUpHintPlacement{QPointF(608, 40), 104, Edge::bottom}},
        // A bottom panel reserving 24 points; the icon's middle (711, 12) lies below the visible frame.
        {"bottom panel", oneScreen(QRectF(0, 24, 1280, 1000)), QRectF(700, 1, 22, 22), WarmUpHintPlacement{QPointF(607, 29), 104, Edge::bottom}},
        // A bottom-right tray that reserves nothing: as near the bottom as the right edge, and the
        // bottom wins the corner. x limited to 1280 - 216 = 1064.
        {"bottom-right corner, no strut", oneScreen(), QRectF(1257, 1, 22, 22), WarmUpHintPlacement{QPointF(1064, 29), 192, Edge::bottom}},
        {"top-right corner, no strut", oneScreen(), QRectF(1257, 1001, 22, 22), WarmUpHintPlacement{QPointF(1064, 939), 192}},
        // Side panels: level with the icon (middle y 511), 6 points away, the arrow at mid-height.
        {"left panel", oneScreen(QRectF(24, 0, 1256, 1024)), QRectF(1, 500, 22, 22), beside(QPointF(29, 483), Edge::left, 28)},
        {"left edge, no strut", oneScreen(), QRectF(1, 500, 22, 22), beside(QPointF(29, 483), Edge::left, 28)},
        {"right panel", oneScreen(QRectF(0, 0, 1256, 1024)), QRectF(1257, 500, 22, 22), beside(QPointF(1043, 483), Edge::right, 28)},
        // Low on a right panel: kept 8 above the bottom, the arrow slides down to 16 from its end.
        {"right panel, low icon", oneScreen(QRectF(0, 0, 1256, 1024)), QRectF(1257, 5, 22, 22), beside(QPointF(1043, 8), Edge::right, 40)},
        {"no screen meets it: main screen", twoScreens(), QRectF(-500, -500, 24, 24), WarmUpHintPlacement{QPointF(8, 0), 16, Edge::bottom}},
    };
    for (const Case &c : cases) {
        const std::optional<WarmUpHintPlacement> placement = WarmUpHintPlacement::compute(c.anchor, c.layout);
        EXPECT_EQ(placement, c.expected) << c.name;
        if (!placement)
            continue;
        const QRectF bubble(placement->origin, QSizeF(WarmUpHintPlacement::kPanelWidth, WarmUpHintPlacement::kPanelHeight));
        bool isOnSomeScreen = false;
        for (const ScreenFrames &screen : c.layout.screens)
            isOnSomeScreen = isOnSomeScreen || screen.visibleFrame.contains(bubble);
        EXPECT_TRUE(isOnSomeScreen) << c.name << ": the bubble leaves the visible frame";
        EXPECT_FALSE(bubble.intersects(c.anchor)) << c.name << ": the bubble covers the icon";
    }

    EXPECT_EQ(WarmUpHintPlacement::compute(QRectF(0, 0, 10, 10), ScreenLayout{}), std::nullopt);
    ScreenLayout narrow;
    narrow.screens = {ScreenFrames{QRectF(0, 0, 150, 400), QRectF(0, 0, 150, 400)}};
    EXPECT_EQ(WarmUpHintPlacement::compute(QRectF(60, 380, 20, 20), narrow)->origin.x(), 8)
        << "too narrow a screen: the left inset wins";
}

TEST(WarmUpHintBubbleShape, ArrowTipIsKeptClearOfTheCorners)
{
    const QRectF rect(0, 0, 208, 56);
    for (const auto &[arrowX, expectedTip] : {std::pair{104.0, 104.0}, {0.0, 15.0}, {300.0, 193.0}}) {
        const WarmUpHintBubbleShape shape{arrowX};
        EXPECT_EQ(shape.tip(rect), QPointF(expectedTip, 0)) << "the tip lies on the top edge";
        const QPainterPath path = shape.path(rect);
        EXPECT_EQ(path.elementAt(0).x, expectedTip);
        EXPECT_EQ(path.elementAt(0).y, 0.0);
        EXPECT_TRUE(path.contains(QPointF(expectedTip, 4))) << "inside the arrow";
        EXPECT_FALSE(path.contains(QPointF(expectedTip + 10, 3))) << "beside the arrow, above the body";
        EXPECT_TRUE(path.contains(QPointF(104, 30)));
        EXPECT_FALSE(path.contains(QPointF(0.5, 55.5))) << "the rounded corner is cut away";
        EXPECT_EQ(path.boundingRect(), rect);
    }
}

TEST(WarmUpHintBubbleShape, TheArrowTurnsOntoTheEdgeFacingTheTray)
{
    using Edge = WarmUpHintBubbleShape::ArrowEdge;
    const QRectF rect(0, 0, 208, 56);
    struct Case {
        Edge edge;
        QPointF tip;
        QPointF inArrow;      // just inside the tip
        QPointF besideArrow;  // in the arrow's strip, away from the arrow
        QRectF body;
    };
    const Case cases[] = {
        {Edge::bottom, {104, 56}, {104, 52}, {150, 53}, {0, 0, 208, 49}},
        {Edge::left, {0, 28}, {4, 28}, {3, 45}, {7, 0, 201, 56}},
        {Edge::right, {208, 28}, {204, 28}, {205, 10}, {0, 0, 201, 56}},
    };
    for (const Case &c : cases) {
        WarmUpHintBubbleShape shape{104};
        shape.arrowEdge = c.edge;
        shape.arrowY = 28;
        const QPainterPath path = shape.path(rect);
        EXPECT_EQ(shape.tip(rect), c.tip);
        EXPECT_EQ(path.elementAt(0).x, c.tip.x());
        EXPECT_EQ(path.elementAt(0).y, c.tip.y());
        EXPECT_TRUE(path.contains(c.inArrow));
        EXPECT_FALSE(path.contains(c.besideArrow));
        EXPECT_EQ(shape.body(rect), c.body);
        EXPECT_TRUE(path.contains(c.body.center()));
        EXPECT_EQ(path.boundingRect(), rect);
    }
    WarmUpHintBubbleShape low{104};
    low.arrowEdge = Edge::left;
    low.arrowY = 200;
    EXPECT_EQ(low.tip(rect), QPointF(0, 41)) << "kept clear of the bottom corner";
}

class WarmUpHintPanelTest : public ::testing::Test {
protected:
    talvenor::testing::ManualClock m_clock;
    ScreenLayout m_layout = twoScreens();
    AppFocusRegistry m_focusRegistry;
    WarmUpHintPanel m_panel{m_clock, CompositingManager::current(), m_focusRegistry, [this] { return m_layout; }};
};

TEST_F(WarmUpHintPanelTest, ShowsUnderTheAnchorAndFadesOutAfterOnePointEightSeconds)
{
    EXPECT_TRUE(m_panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(m_panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    m_panel.show(QStringLiteral("Ready"), WarmUpHintMark::ready, QRectF(700, 876, 24, 24));
    ASSERT_TRUE(m_panel.isVisible());
    EXPECT_EQ(m_panel.frameOrigin(), QPointF(608, 814));
    EXPECT_EQ(m_panel.pos(), QPoint(608, 30)) << "y-up top 870 is Qt y 30";
    ASSERT_NE(m_panel.content(), nullptr);
    EXPECT_EQ(m_panel.content()->message(), "Ready");
    EXPECT_EQ(m_panel.content()->arrowX(), 104);

    m_clock.advance(std::chrono::milliseconds(1000));
    // A second show restarts the 1.8 s.
    m_panel.show(QStringLiteral("Again"), WarmUpHintMark::ready, QRectF(1408, 876, 24, 24));
    EXPECT_EQ(m_panel.content()->arrowX(), 192);
    m_clock.advance(std::chrono::milliseconds(1700));
    EXPECT_FALSE(m_panel.isFadingOut());
    EXPECT_TRUE(m_panel.isDismissalPending());
    m_clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_panel.isFadingOut());
    EXPECT_FALSE(m_panel.isDismissalPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_panel.isVisible(); }, 3000)) << "hidden after the fade";
}

// The bubble that says no speech service is set up asks the user to do something: it stays
// four seconds, long enough to read, where the ready bubble stays 1.8.
TEST_F(WarmUpHintPanelTest, TheAttentionBubbleStaysFourSeconds)
{
    m_panel.show(QStringLiteral("No speech service set up"), WarmUpHintMark::attention, QRectF(700, 876, 24, 24));
    ASSERT_TRUE(m_panel.isVisible());
    m_clock.advance(std::chrono::milliseconds(3900));
    EXPECT_FALSE(m_panel.isFadingOut());
    EXPECT_TRUE(m_panel.isDismissalPending());
    m_clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_panel.isFadingOut());
}

TEST_F(WarmUpHintPanelTest, WithoutScreensNothingIsShownAndOrderOutIsImmediate)
{
    m_layout = ScreenLayout{};
    m_panel.show(QStringLiteral("Ready"), WarmUpHintMark::ready, QRectF(0, 0, 10, 10));
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_FALSE(m_panel.isDismissalPending());

    m_layout = twoScreens();
    m_panel.show(QStringLiteral("Ready"), WarmUpHintMark::ready, QRectF(700, 876, 24, 24));
    m_panel.hideAtOnce();
    EXPECT_FALSE(m_panel.isVisible());
    // The dismissal still pending later fades a hidden panel, which changes nothing.
    m_clock.advance(std::chrono::milliseconds(1800));
    EXPECT_FALSE(m_panel.isVisible());
}

TEST(WarmUpHintContent, DrawsADarkBubbleBelowItsArrow)
{
    WarmUpHintContent content(QStringLiteral("Voice input is ready"), WarmUpHintMark::ready, WarmUpHintBubbleShape{40});
    const QImage image = content.grab().toImage();
    ASSERT_EQ(image.size(), QSize(208, 56) * content.devicePixelRatioF());
    EXPECT_EQ(qAlpha(image.pixel(150, 1)), 0) << "beside the arrow, above the body: clear";
    EXPECT_GT(qAlpha(image.pixel(40, 5)), 200) << "the arrow";
    const QColor body = image.pixelColor(200, 30);
    EXPECT_GT(body.alpha(), 200);
    EXPECT_LT(body.red(), 60);
    // The green check mark sits 13 points in, centred in the body.
    const QColor check = image.pixelColor(15, 32);
    EXPECT_GT(check.green(), check.red() + 60);
}

TEST(WarmUpHintText, BothLanguagesHaveTheReadyMessage)
{
    for (const char *language : {"en", "zh-Hans"}) {
        QFile table(talvenor::testing::sourceDir() + QStringLiteral("/resources/%1.lproj/app.json").arg(language));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << language;
        const QJsonObject texts = QJsonDocument::fromJson(table.readAll()).object();
        EXPECT_FALSE(texts.value(QStringLiteral("warmup.voice_input_ready")).toString().isEmpty()) << language;
    }
}

TEST(Recording, PreferredTextTakesTheFirstPresentText)
{
    Recording recording;
    EXPECT_EQ(recording.preferredText(), "");
    recording.originalText = QStringLiteral("original");
    EXPECT_EQ(recording.preferredText(), "original");
    recording.enhancedText = QStringLiteral("enhanced");
    EXPECT_EQ(recording.preferredText(), "enhanced");
    recording.userEditedText = QString();
    EXPECT_EQ(recording.preferredText(), "") << "an empty edit is still the user's text";
}

} // namespace
} // namespace talvenor
