// The tray icon in a real tray host follows the panel: dark on trayer's light panel, in the
// colour the tray names when it names one; and the panel reader sees a dark surface as dark.
#include "app/StatusIconPalette.h"
#include "app/TrayStatusItem.h"
#include "platform/TrayPanelAppearance.h"
#include "support/SystemLogCapture.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"
#include "ui/ColourContrast.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <malloc.h>

namespace talvenor {
namespace {

QImage grab(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

bool showsColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= 8 && std::abs(pixel.green() - colour.green()) <= 8
                && std::abs(pixel.blue() - colour.blue()) <= 8)
                return true;
        }
    }
    return false;
}

class TrayIconPalette : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        m_item.setSymbol(QStringLiteral("mic.fill"));
        // Right after embedding, Qt reports the icon's place inside the tray window; its place
        // on screen follows a moment later.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_item.screenFrame() && !m_item.screenFrame()->topLeft().isNull(); }, 10000));
        m_frame = *m_item.screenFrame();
    }

    TrayStatusItem m_item;
    QRect m_frame;
};

// Every take turns the symbol to recording, to working and back. Drawing a symbol anew at each
// change would leave each rendering in Qt's pixmap cache, some 35 KB a change.
TEST_F(TrayIconPalette, ChangingTheSymbolBackAndForthHoldsNoMoreMemory)
{
    const QStringList symbols{QStringLiteral("mic.fill"), QStringLiteral("ellipsis.circle"), QStringLiteral("text.cursor")};
    for (const QString &symbol : symbols)
        m_item.setSymbol(symbol);
    const auto inUse = [] { return std::int64_t(mallinfo2().uordblks); };
    const std::int64_t before = inUse();
    for (int change = 0; change < 150; ++change)
        m_item.setSymbol(symbols[change % symbols.size()]);
    EXPECT_LT(inUse() - before, 512 * 1024) << "each change of the symbol kept memory";
}

TEST_F(TrayIconPalette, DarkGlyphOnTrayersLightPanel)
{
    const QColor panel = grab(m_frame.adjusted(-1, -1, 1, 1)).pixelColor(0, m_frame.height() / 2);
    EXPECT_EQ(TrayPanelAppearance::create()->colours(m_frame).background, panel);
    ASSERT_FALSE(colourContrast::isDark(panel)) << "trayer's default panel is light " << panel.name().toStdString() << " " << m_frame.x() << "," << m_frame.y() << " " << m_frame.width();

    const QColor dark = QColor::fromRgba(statusIconPalette::kDarkGlyph);
    ASSERT_TRUE(QTest::qWaitFor([this, dark] { return m_item.glyphColour() == dark; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this, dark] { return showsColour(grab(m_frame), dark); }, 3000))
        << "the icon in the tray is drawn in the dark glyph";
}

TEST_F(TrayIconPalette, TheTraysOwnColourForSymbolicIconsWins)
{
    // "_NET_SYSTEM_TRAY_COLORS" goes on the tray manager's window, the selection's owner:
    // foreground red, then the error, warning and success colours. The panel reader asks the
    // server once the server has answered.
    testing::XClientConnection connection;
    ASSERT_TRUE(connection.isConnected());
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), connection.atom("_NET_SYSTEM_TRAY_S0")),
                                      nullptr),
        &std::free);
    ASSERT_TRUE(owner && owner->owner != XCB_WINDOW_NONE);
    const uint32_t colours[12] = {65535, 0, 0, 65535, 0, 0, 65535, 65535, 0, 0, 65535, 0};
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, owner->owner, connection.atom("_NET_SYSTEM_TRAY_COLORS"),
                        XCB_ATOM_CARDINAL, 32, 12, colours);
    ASSERT_TRUE(connection.roundTrip());
    const QColor red(0xFF, 0x00, 0x00);
    EXPECT_EQ(TrayPanelAppearance::create()->colours(m_frame).symbolicForeground, red);
    // The item looks at the panel again by itself.
    ASSERT_TRUE(QTest::qWaitFor([this, red] { return m_item.glyphColour() == red; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this, red] { return showsColour(grab(m_frame), red); }, 3000));
}

// Qt warns of a tray icon shown without an icon; it is shown only once its symbol is drawn.
TEST(TrayStatusItemStart, TheIconIsShownOnceItHasItsSymbolWithoutAWarning)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    testing::SystemLogCapture warnings([](const QString &line) { return line.contains(QLatin1String("QSystemTrayIcon")); });
    TrayStatusItem item;
    QTest::qWait(200);
    EXPECT_FALSE(item.screenFrame().has_value());
    item.setSymbol(QStringLiteral("mic.fill"));
    EXPECT_TRUE(QTest::qWaitFor([&item] { return item.screenFrame().has_value(); }, 10000));
    EXPECT_EQ(warnings.lines(), QStringList());
}

TEST(TrayPanelAppearanceDesktop, ADarkSurfaceAroundTheIconReadsAsDark)
{
    if (!testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    QWidget surface(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    surface.setAutoFillBackground(true);
    QPalette palette = surface.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x22, 0x26));
    surface.setPalette(palette);
    surface.setGeometry(300, 300, 80, 80);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));

    // Exposed is not yet painted: the colours are read again until the surface's paint is on screen.
    const auto appearance = TrayPanelAppearance::create();
    TrayPanelColours colours;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (colours = appearance->colours(QRect(320, 320, 22, 22))).background == QColor(0x20, 0x22, 0x26); },
        10000))
        << colours.background.value_or(QColor()).name().toStdString();
    EXPECT_EQ(statusIconPalette::glyphColour(colours, QPalette()), QColor::fromRgba(statusIconPalette::kLightGlyph));
}

} // namespace
} // namespace talvenor
