/*
 * Checks how theme values turn into what is drawn: colours, the room images need beyond a surface,
 * image sizes, fonts and waveform bar heights. Small hand-made inputs are compared with numbers
 * worked out beforehand, including input that is out of range, missing, unreadable or not finite.
 * The colour examples run as a parameterised suite; the other tests stand alone. The font tests
 * depend on the fonts installed and start capturing the log before they ask for a font.
 */
#include "support/SystemLogCapture.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeTokenResolution.h"
#include "theme/ThemeWaveformBarLevels.h"
#include "ThemeTestFiles.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace talvenor;

namespace {

constexpr double kTolerance = 1e-4;

ThemeColorPalette paletteWithPrimary(ThemePaletteColor primary)
{
    ThemeColorPalette palette;
    palette.primary = primary;
    palette.secondary = {0.9, 0.1, 0.3};
    return palette;
}

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct ColourCase {
    const char *name;
    ThemeColorReference reference;
    ThemeColor expected;
};

class ThemeColourResolution : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThemeColourResolution, MixesTowardTheOverlayAndTakesTheLimitedOpacityAsAlpha)
{
    const ColourCase &row = GetParam();
    ThemeDefinition theme;
    theme.palette = paletteWithPrimary({0.2, 0.4, 0.6});
    // One call goes through the whole theme and the other takes the palette alone; both must give
    // the same colour.
    for (const ThemeColor &colour :
         {themeColor::resolvedColor(row.reference, theme), themeColor::entryValue(theme.palette, row.reference)}) {
        EXPECT_NEAR(colour.red, row.expected.red, kTolerance);
        EXPECT_NEAR(colour.green, row.expected.green, kTolerance);
        EXPECT_NEAR(colour.blue, row.expected.blue, kTolerance);
        EXPECT_NEAR(colour.alpha, row.expected.alpha, kTolerance);
    }
}

using R = ThemeColorRole;
// A mixed channel is base + (overlay - base) × amount. Red in whiteQuarter is 0.2 + 0.8 × 0.25 =
// 0.4, in blackQuarter 0.2 × 0.75 = 0.15, and in paletteOverlay halfway from 0.2 to 0.9, 0.55.
// Amount and opacity are limited to 0...1, so an amount of 1.5 gives plain white and -1 no mixing;
// a NaN opacity becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Examples, ThemeColourResolution,
    ::testing::Values(
        ColourCase{"whiteQuarter", {R::primary, 0.5, ThemeColorOverlay{R::white, 0.25}}, {0.4, 0.55, 0.7, 0.5}},
        ColourCase{"overlayAboveOne", {R::primary, 0.5, ThemeColorOverlay{R::white, 1.5}}, {1, 1, 1, 0.5}},
        ColourCase{"negativeOpacity", {R::primary, -0.2, ThemeColorOverlay{R::white, 0.25}}, {0.4, 0.55, 0.7, 0}},
        ColourCase{"blackQuarter", {R::primary, 1, ThemeColorOverlay{R::black, 0.25}}, {0.15, 0.3, 0.45, 1}},
        ColourCase{"negativeOverlay", {R::primary, 1, ThemeColorOverlay{R::black, -1}}, {0.2, 0.4, 0.6, 1}},
        ColourCase{"opacityAboveOne", {R::primary, 1.4, std::nullopt}, {0.2, 0.4, 0.6, 1}},
        ColourCase{"nanOpacity", {R::primary, std::nan(""), std::nullopt}, {0.2, 0.4, 0.6, 0}},
        ColourCase{"paletteOverlay", {R::primary, 1, ThemeColorOverlay{R::secondary, 0.5}}, {0.55, 0.25, 0.45, 1}},
        ColourCase{"whiteIgnoresPalette", {R::white, 1, std::nullopt}, {1, 1, 1, 1}},
        ColourCase{"blackIgnoresPalette", {R::black, 0.3, std::nullopt}, {0, 0, 0, 0.3}}),
    [](const auto &info) { return std::string(info.param.name); });

// A role drawn on its own (a swatch, a palette well) and a reference to it resolved and drawn are
// one colour, also for a palette the checks would refuse: every drawn channel is limited to 0...1.
TEST(ThemeRoleColour, DrawnAloneAsResolvedOpaqueAndLimited)
{
    ThemeColorPalette palette = paletteWithPrimary({1.3, -0.2, 0.5});
    palette.accent = {0.2, 2, 1};
    const std::vector<std::pair<R, QColor>> cases{
        {R::primary, QColor::fromRgbF(1, 0, 0.5f)},   {R::secondary, QColor::fromRgbF(0.9f, 0.1f, 0.3f)},
        {R::accent, QColor::fromRgbF(0.2f, 1, 1)},   {R::white, QColor::fromRgbF(1, 1, 1)},
        {R::black, QColor::fromRgbF(0, 0, 0)},
    };
    for (const auto &[role, expected] : cases) {
        SCOPED_TRACE(kThemeColorRoleTable.text(role).toStdString());
        const QColor drawn = themeColor::drawnRoleColor(role, palette);
        EXPECT_EQ(drawn, drawn.toRgb()); // plain RGB, not the extended range of channels beyond 0...1
        // Compared as 8-bit channels, because colours built from floats may differ slightly in
        // QColor's finer 16-bit channels.
        EXPECT_EQ(drawn.rgba(), expected.rgba());
        EXPECT_EQ(drawn, themeColor::toQColor(themeColor::entryValue(palette, {role, 1, std::nullopt})));
    }
    // Mixing works on the stored channels; only the drawn colour is limited.
    const ThemeColor mixed = themeColor::entryValue(palette, {R::primary, 1, ThemeColorOverlay{R::black, 0.5}});
    // Half of 1.3 is 0.65; limiting the channel before mixing would give 0.5.
    EXPECT_NEAR(mixed.red, 0.65, kTolerance);
}

TEST(ThemeImageOverhang, ReachesOutOnlyForUnclippedReadableImages)
{
    ThemeSurfaceStyle surface;
    surface.background.kind = ThemeLayerKind::image;
    surface.background.asset = ThemeAssetRole::capsuleBackground;
    surface.background.scale = 2;
    surface.background.clipsToShape = false;
    const ThemeAssetData images{{ThemeAssetRole::capsuleBackground, talvenor::testing::pngImage(100, 100)}};

    // The insets run top, left, bottom, right. At scale 2 the 100 × 100 image covers 200 × 200,
    // centred on 150 × 40, so it reaches out (200 - 40) / 2 = 80 above and below and (200 - 150) /
    // 2 = 25 at the sides.
    const ThemeInsets overhang = themeSurfaceStyle::imageOverflowInsets(surface, images, {150, 40});
    EXPECT_EQ(overhang, (ThemeInsets{80, 25, 80, 25}));

    ThemeSurfaceStyle clipped = surface;
    clipped.background.clipsToShape = true;
    EXPECT_EQ(themeSurfaceStyle::imageOverflowInsets(clipped, images, {150, 40}), ThemeInsets{});
    EXPECT_EQ(themeSurfaceStyle::imageOverflowInsets(surface, {}, {150, 40}), ThemeInsets{});
    EXPECT_EQ(themeSurfaceStyle::imageOverflowInsets(
                  surface, {{ThemeAssetRole::capsuleBackground, QByteArray("not an image")}}, {150, 40}),
              ThemeInsets{});

    // A decoration shifted right and down adds to those edges only; each edge takes the larger.
    ThemeSurfaceStyle decorated = clipped;
    // This image is exactly as large as the surface and the background adds nothing, so the offset
    // alone shows. The edges it moves away from get 0, not a negative inset.
    decorated.foregroundDecoration = {ThemeLayerKind::image, std::nullopt, ThemeAssetRole::capsuleForeground, 1,
                                      ThemeOffset{30, 10}, false};
    const ThemeAssetData both{{ThemeAssetRole::capsuleForeground, talvenor::testing::pngImage(150, 40)}};
    EXPECT_EQ(themeSurfaceStyle::imageOverflowInsets(decorated, both, {150, 40}), (ThemeInsets{0, 0, 10, 30}));
}

TEST(ThemeImagePixelSize, ReadsEncodedSizesAndRefusesOtherBytes)
{
    EXPECT_EQ(themeImagePixelSize(talvenor::testing::pngImage(400, 200)), QSizeF(400, 200));
    EXPECT_EQ(themeImagePixelSize(QByteArray()), std::nullopt);
    // These bytes open with the PNG signature, so recognising the format is not enough; the size
    // itself has to be readable.
    EXPECT_EQ(themeImagePixelSize(QByteArray("\x89PNG\r\n\x1a\n truncated")), std::nullopt);
}

// The theme wants an embedded font but is given an asset with another PostScript name, and the
// second request names a font assumed not to be installed. Both fall back to the desktop's general
// font, yet keep the size asked for and, where requested, bold.
TEST(ThemeFonts, FallBackToTheSystemFontOfTheSizeWithTheirLogLine)
{
    const talvenor::testing::SystemLogCapture themeLog([](const QString &line) { return line.startsWith(QStringLiteral("[Theme]")); });
    ThemeDefinition theme;
    theme.typography.font = {ThemeFontSourceKind::embedded, QStringLiteral("Wanted-Regular"), ThemeFontFormat::ttf};
    theme.typography.resultBody = {15, ThemeFontWeight::bold};
    const ThemeFontAsset other{talvenor::testing::trueTypeFont(QStringLiteral("Other-Regular")), ThemeFontFormat::ttf,
                               QStringLiteral("Other-Regular"), {}};
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);

    const QFont embedded = themeTypography::font(ThemeTextStyleSelector::resultBody, theme, other);
    EXPECT_EQ(embedded.family(), system.family());
    EXPECT_DOUBLE_EQ(embedded.pointSizeF(), 15);
    EXPECT_FALSE(embedded.bold()) << "the style's weight is the caller's";

    const QFont missing = themeTypography::fontFor(false, QStringLiteral("NoSuchFont-Black"), std::nullopt, true, 11);
    EXPECT_EQ(missing.family(), system.family());
    EXPECT_TRUE(missing.bold());
    EXPECT_DOUBLE_EQ(missing.pointSizeF(), 11);

    // Comparing the entire list also checks the order and that neither fallback logs twice.
    EXPECT_EQ(themeLog.lines(), (QStringList{QStringLiteral("[Theme] Embedded font unavailable: Wanted-Regular"),
                                        QStringLiteral("[Theme] System font unavailable: NoSuchFont-Black")}));
}

TEST(ThemeFonts, FindInstalledAndEmbeddedFontsByPostScriptName)
{
    const talvenor::testing::SystemLogCapture themeLog([](const QString &line) { return line.startsWith(QStringLiteral("[Theme]")); });
    const QFont installed = themeTypography::fontFor(false, QStringLiteral("DejaVuSans-Bold"), std::nullopt, false, 13);
    EXPECT_EQ(installed.family(), QStringLiteral("DejaVu Sans"));

    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the desktop image ships DejaVu";
    const ThemeFontAsset asset{file.readAll(), ThemeFontFormat::ttf, QStringLiteral("DejaVuSerif"), {}};
    const QFont embedded = themeTypography::fontFor(true, QStringLiteral("DejaVuSerif"), asset, true, 13);
    // Under the program's own name for it, which the font database resolves to the font itself.
    EXPECT_TRUE(embedded.family().startsWith(QLatin1String(themeEmbeddedFonts::kFamilyPrefix))) << embedded.family().toStdString();
    // QFontInfo reports the font Qt really matched, so equal families show that no substitute was
    // taken.
    EXPECT_EQ(QFontInfo(embedded).family(), embedded.family());
    EXPECT_TRUE(embedded.bold());
    EXPECT_TRUE(themeLog.lines().isEmpty()) << themeLog.lines().join(u'\n').toStdString();
}

// A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
// indexing past a shorter `actual`.
void expectLevels(const std::vector<float> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], kTolerance) << "bar " << i;
}

TEST(ThemeWaveformProfile, ResamplesLinearlyFromFirstToLastEntry)
{
    const std::vector<double> gains{0.42, 0.68, 1.0, 0.72, 1.14, 0.48};
    const auto three = themeWaveformTokens::resampleWaveformProfile(gains, 3);
    ASSERT_EQ(three.size(), 3u);
    // Output i of n reads the profile at i × (size - 1) / (n - 1). With 6 gains and 3 outputs the
    // middle one lies at 2.5, halfway between 1.0 and 0.72: 0.86.
    EXPECT_NEAR(three[0], 0.42, kTolerance);
    EXPECT_NEAR(three[1], 0.86, kTolerance);
    EXPECT_NEAR(three[2], 0.48, kTolerance);
    const auto twelve = themeWaveformTokens::resampleWaveformProfile(gains, 12);
    EXPECT_DOUBLE_EQ(twelve.front(), 0.42);
    EXPECT_DOUBLE_EQ(twelve.back(), 0.48);
    // A count of zero still yields one value, the first gain, and an empty profile acts as a gain
    // of 1.0 throughout.
    EXPECT_EQ(themeWaveformTokens::resampleWaveformProfile(gains, 0), std::vector<double>{0.42});
    EXPECT_EQ(themeWaveformTokens::resampleWaveformProfile({}, 3), std::vector<double>(3, 1.0));
}

// The arguments are the band values, the number of bars and the overall loudness. In the loud
// example the third and fifth bars both stop at the upper limit of 0.82.
TEST(ThemeWaveformBars, FollowTheExamples)
{
    using themeWaveformTokens::barLevels;
    // Silence at a modest level shows the floor profile scaled by the loudness.
    expectLevels(barLevels(std::vector<float>(6, 0), 6, 0.1f),
                 {0.1628, 0.2533, 0.3799, 0.2714, 0.3618, 0.1809});
    // Loud bands are compressed from the top.
    expectLevels(barLevels(std::vector<float>(6, 0.3f), 6, 1.0f), {0.3633, 0.5882, 0.82, 0.6228, 0.82, 0.4152});
    // Bar counts below two give one bar with the first gain and floor.
    const double oneBar = std::min(0.82, std::max(0.42 * 1.0, 0.18));
    // Worked out, max(0.42, 0.18) = 0.42 stays under the limit of 0.82.
    expectLevels(barLevels(std::vector<float>(6, 0.3f), 0, 1.0f), {oneBar});
    expectLevels(barLevels(std::vector<float>(6, 0.3f), 1, 1.0f), {oneBar});
    // An empty spectrum is one band of the level, shared by every bar.
    const std::vector<float> shared = barLevels(std::vector<float>{0.5f}, 6, 0.5f);
    expectLevels(barLevels({}, 6, 0.5f), std::vector<double>(shared.begin(), shared.end()));
    // A level this low, or not finite, must win over full bands: all twelve bars rest at exactly
    // 0.06.
    for (const float quiet : {0.0019f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(barLevels(std::vector<float>(6, 1.0f), 12, quiet), std::vector<float>(12, 0.06f)) << quiet;
}

} // namespace
