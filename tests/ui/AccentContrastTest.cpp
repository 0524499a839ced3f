// The accents keep text readable: 4.5:1 (WCAG 2 relative luminance) for every accent drawn as
// text on the window and card colours of the light and dark looks, and for the white label on
// the accent button as it is really drawn.
#include "ui/AppPalette.h"
#include "ui/BrandColors.h"
#include "ui/ColourContrast.h"
#include "support/PixelCounts.h"
#include "ui/PermissionStatusIndicatorRow.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using colourContrast::kTextMinimum;
using colourContrast::ratio;

TEST(ColourContrast, MatchesTheKnownRatios)
{
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest there is; a colour on itself gives 1,
    // the smallest.
    EXPECT_DOUBLE_EQ(ratio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ratio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
    // The grey commonly quoted as the lightest that passes on white.
    EXPECT_NEAR(ratio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_TRUE(colourContrast::isDark(QColor(0x1E, 0x1E, 0x1E)));
    EXPECT_FALSE(colourContrast::isDark(QColor(0xEF, 0xEF, 0xEF)));
}

// Replaces just the two surfaces that accents are drawn on; the other roles stay those of the
// style's standard palette.
QPalette withSurfaces(QColor window, QColor base)
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    return palette;
}

// Restores the application palette the test replaced.
class ApplicationPalette {
public:
    explicit ApplicationPalette(const QPalette &palette) { QApplication::setPalette(palette); }
    ~ApplicationPalette() { QApplication::setPalette(m_previous); }

private:
    // Initialised before the constructor's body runs, so it holds the palette from before the
    // replacement.
    QPalette m_previous = QApplication::palette();
};

TEST(AccentContrast, EveryTextAccentReadsOnTheWindowAndCardsOfBothLooks)
{
    struct Look {
        const char *name;
        QPalette palette;
    };
    const Look looks[] = {
        {"light", QApplication::style()->standardPalette()},
        {"light, white window", withSurfaces(Qt::white, Qt::white)},
        {"dark", withSurfaces(QColor(0x1E, 0x1E, 0x1E), QColor(0x2A, 0x2A, 0x2A))},
        {"dark, grey window", withSurfaces(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A))},
    };
    struct Accent {
        const char *name;
        // A function, not a stored colour: the accent has to be asked for while the look's palette
        // is applied, or each look would be tested with the same colours.
        QColor (*colour)();
    };
    const Accent accents[] = {
        {"brand accent", &appPalette::brandAccent},
        {"success", &appPalette::success},
        {"failure", &appPalette::failure},
        {"warning", &appPalette::warning},
    };
    for (const Look &look : looks) {
        // Lives for one pass of the loop, so the earlier palette is back before the next look is
        // applied.
        const ApplicationPalette applied(look.palette);
        for (const Accent &accent : accents) {
            for (QPalette::ColorRole surface : {QPalette::Window, QPalette::Base}) {
                EXPECT_GE(ratio(accent.colour(), look.palette.color(surface)), kTextMinimum)
                    << accent.name << " on " << (surface == QPalette::Window ? "the window" : "a card") << ", "
                    << look.name;
            }
        }
        EXPECT_GE(ratio(Qt::white, appPalette::brandSelection()), kTextMinimum) << "white on the selection, " << look.name;
    }
    // Stands outside the loop because this is a fixed constant, checked against the standard
    // window colour only.
    EXPECT_GE(ratio(QColor::fromRgba(brandcolors::kBrandSelection), QApplication::style()->standardPalette().color(QPalette::Window)),
              kTextMinimum)
        << "the onboarding instructions on a light window";
}

TEST(AccentContrast, TheAccentButtonIsFilledAtFullStrengthUnderAReadableLabel)
{
    PermissionStatusIndicatorRow row({QStringLiteral("Microphone"), QStringLiteral("Hear what you say"), false,
                                      QStringLiteral("Open Settings"), QStringLiteral("Enabled"), true, 140, true, false, {}});
    // Fixes the size before the grab, which draws the button into an image without the row being
    // shown.
    row.resize(460, row.sizeHint().height());
    QPushButton *button = row.actionButton();
    ASSERT_NE(button, nullptr);
    const QImage image = button->grab().toImage();

    // The fill is the colour most of the button shows; the label is its pixel furthest from it.
    const QHash<QRgb, int> counts = testing::colourCounts(image);
    const QRgb fill = testing::commonestColour(counts);
    // Starts as the fill itself, with a ratio of 1, so the first opaque pixel that differs takes
    // over. Smoothed edges of the letters lie between label and fill and lose to the solid
    // strokes. Pixels that are not fully opaque are passed over, as their colour would depend on
    // what lies beneath.
    QColor label = QColor::fromRgb(fill);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (qAlpha(it.key()) == 255 && ratio(QColor::fromRgb(it.key()), QColor::fromRgb(fill)) > ratio(label, QColor::fromRgb(fill)))
            label = QColor::fromRgb(it.key());
    }
    // Exact equality is intended: a fill drawn at reduced opacity would blend into another colour
    // and fail here.
    EXPECT_EQ(QColor::fromRgb(fill), QColor::fromRgba(brandcolors::kBrandSelection)) << "a flat fill of the accent";
    EXPECT_GE(ratio(label, QColor::fromRgb(fill)), kTextMinimum) << "label " << label.name().toStdString();
}

} // namespace
} // namespace talvenor
