/*
 * Runs the theme validator over a table of small edits that pin its limits, its messages and, in a
 * few rows, which rule speaks first. A row's edit is applied to a fresh base definition, and the
 * result goes to the validator with the images the row declares present; the test then expects no
 * exception or a ThemeValidationError with the exact message. Several bounds follow from the
 * base's size and insets, so changing the base changes what those rows prove. A last test puts a
 * decoded manifest through the same validator with and without its images.
 */
#include "ThemeFixtures.h"

#include "theme/ThemeDefinition.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeValidationError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace talvenor;

namespace {

// The messages are compared whole, so rewording one in the validator fails the rows that expect
// it. This text serves several rules: corner radius, border width and the range of a single inset.
constexpr auto kSurfaceInvalid = "Surface layout values are invalid.";
constexpr auto kInsetsTooLarge = "Content insets leave too little room for functional content.";
constexpr auto kAssetMissing = "Image layers require their declared asset.";
constexpr auto kImageLayout = "Image layout values are invalid.";
// One text for range and step: capsule text passes at 8 and 24, body text at 10 and 24, action
// text at 9 and 18, while 9.25 lies in range and fails for being off the half step.
constexpr auto kTypography = "Theme typography sizes are outside the supported range or step.";
constexpr auto kColorReferences = "Color references contain an invalid opacity or overlay role.";
constexpr auto kWaveform = "Waveform values are outside the supported range.";
constexpr auto kCapsuleSize = "Capsule size is outside the supported range.";
constexpr auto kActionBorder = "Action border width is outside the supported range or step.";
// Hyphens may stand inside SemVer identifiers, so 1.0.0-x-y+- passes; 1.0.0- fails because nothing
// follows the hyphen, and 1.0.0+a..b because the identifier between the dots is empty.
constexpr auto kVersion = "Theme version must use SemVer.";
// A digit may open an ID, a hyphen or a dot may not. The length limit has its own text: 246
// characters and the 9 of .tlvtheme make 255, so 247 is one too many.
constexpr auto kId = "Theme ID contains unsupported characters.";
constexpr auto kNameAuthor = "Theme name and author are required.";
// Both ends belong to the range, and negative zero equals zero, so it passes. NaN must be refused
// too, though it is neither below 0 nor above 1.
constexpr auto kPalette = "Palette RGB values must be between 0 and 1.";
constexpr auto kFixedRole = "Theme assets must use their fixed surface role.";

// The default theme with a capsule 40 points high whose content is padded by 8 at top and
// bottom: room for bars up to 24 points and corners up to 20.
ThemeDefinition baseDefinition()
{
    ThemeDefinition definition = talvenor::testing::defaultThemeDefinition();
    // The room for bars is 40 - 8 - 8 = 24 and the corner limit 40 / 2 = 20. The rows at 24 and
    // 24.5, and at 20 and 20.5, sit on either side of these.
    definition.capsuleSize = {160, 40};
    definition.capsule.contentInsets = {8, 14, 8, 14};
    return definition;
}

struct RuleCase {
    // Used as the gtest parameter name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    std::function<void(ThemeDefinition &)> change;
    const char *message; // null: the definition passes
    // Roles the validator is told have an image. With the empty default, a definition that names
    // an asset is refused as missing it.
    ThemeAssetRoleSet assets = {};
};

class ThemeValidationRule : public ::testing::TestWithParam<RuleCase> {};

// Builds the definition, edits it and validates it once. A rejection carries a single message, so
// a row that breaks two rules shows which one is checked earlier.
TEST_P(ThemeValidationRule, AcceptsOrRejectsWithTheRulesMessage)
{
    const RuleCase &row = GetParam();
    ThemeDefinition definition = baseDefinition();
    row.change(definition);
    if (!row.message) {
        EXPECT_NO_THROW(themeDefinitionValidator::validate(definition, row.assets));
        return;
    }
    try {
        themeDefinitionValidator::validate(definition, row.assets);
        // Reached when nothing was thrown. FAIL records the failure and returns, so the handler
        // below does not run.
        FAIL() << "accepted";
    } catch (const ThemeValidationError &error) {
        // Another exception type would pass this handler by and fail the test in gtest itself, so
        // both type and text are checked.
        EXPECT_EQ(error.message(), QString::fromLatin1(row.message));
    }
}

// Sets all three sizes at once so that a row can put one outside its limits and give the others
// valid values: 7.5, 14, 13 can fail only on the capsule text.
void setPointSizes(ThemeDefinition &d, double capsule, double body, double action)
{
    d.typography.capsuleText.pointSize = capsule;
    d.typography.resultBody.pointSize = body;
    d.typography.resultAction.pointSize = action;
}

// Lets the capsule background name its image and pass; the same edit without this set expects the
// missing-asset message.
const ThemeAssetRoleSet kCapsuleBackgroundImage{ThemeAssetRole::capsuleBackground};
// Declares the panel image present, so that a capsule background naming it is refused for its role
// and not for a missing asset.
const ThemeAssetRoleSet kPanelBackgroundImage{ThemeAssetRole::panelBackground};

// Many limits appear as a passing row on the limit and a failing row just past it. A new failing
// row should break one rule only, unless it is meant to show order.
INSTANTIATE_TEST_SUITE_P(
    Rules, ThemeValidationRule,
    ::testing::Values(
        RuleCase{"defaultPasses", [](ThemeDefinition &) {}, nullptr},
        // 1: schema version, before everything else.
        RuleCase{"schema2EvenWhenAllIsWrong",
                 [](ThemeDefinition &d) {
                     // All three edits break a rule of their own, yet the schema message is
                     // expected, so the schema check has to come before those of the ID and the
                     // version.
                     d.schemaVersion = 2;
                     d.id = "Bad Id";
                     d.version = "1";
                 },
                 "Unsupported Theme schema version 2."},
        RuleCase{"schema4", [](ThemeDefinition &d) { d.schemaVersion = 4; }, "Unsupported Theme schema version 4."},
        // 2: id.
        RuleCase{"idWithAllSeparators", [](ThemeDefinition &d) { d.id = "theme.v2_x-1"; }, nullptr},
        RuleCase{"idSingleDigit", [](ThemeDefinition &d) { d.id = "0"; }, nullptr},
        RuleCase{"idUpperCase", [](ThemeDefinition &d) { d.id = "theMe"; }, kId},
        RuleCase{"idLeadingHyphen", [](ThemeDefinition &d) { d.id = "-theme"; }, kId},
        RuleCase{"idLeadingDot", [](ThemeDefinition &d) { d.id = ".theme"; }, kId},
        RuleCase{"idWithSpace", [](ThemeDefinition &d) { d.id = "my theme"; }, kId},
        RuleCase{"idEmpty", [](ThemeDefinition &d) { d.id = ""; }, kId},
        RuleCase{"idTrailingNewline", [](ThemeDefinition &d) { d.id = "theme\n"; }, kId},
        RuleCase{"idNonAsciiLetter", [](ThemeDefinition &d) { d.id = QStringLiteral("th\u00e9me"); }, kId},
        // "<id>.tlvtheme" must fit a file name of 255 bytes.
        RuleCase{"idLongestFileName", [](ThemeDefinition &d) { d.id = QString(246, u'a'); }, nullptr},
        RuleCase{"idPastFileName", [](ThemeDefinition &d) { d.id = QString(247, u'a'); },
                 "Theme ID can have at most 246 characters."},
        // 3: name and author.
        RuleCase{"nameOfSpaces", [](ThemeDefinition &d) { d.name = "   "; }, kNameAuthor},
        RuleCase{"authorOfNewlines", [](ThemeDefinition &d) { d.author = "\n\n"; }, kNameAuthor},
        RuleCase{"blankDescriptionIsFine", [](ThemeDefinition &d) { d.themeDescription = " "; }, nullptr},
        // 4: version.
        RuleCase{"versionPreRelease", [](ThemeDefinition &d) { d.version = "0.1.0-beta.2"; }, nullptr},
        RuleCase{"versionWithBuild", [](ThemeDefinition &d) { d.version = "2.3.4-rc.1+build.7"; }, nullptr},
        RuleCase{"versionHyphenIdentifier", [](ThemeDefinition &d) { d.version = "1.0.0-x-y+-"; }, nullptr},
        RuleCase{"versionTwoNumbers", [](ThemeDefinition &d) { d.version = "1.0"; }, kVersion},
        RuleCase{"versionLeadingZero", [](ThemeDefinition &d) { d.version = "01.0.0"; }, kVersion},
        RuleCase{"versionBareHyphen", [](ThemeDefinition &d) { d.version = "1.0.0-"; }, kVersion},
        RuleCase{"versionEmptyBuildIdentifier", [](ThemeDefinition &d) { d.version = "1.0.0+a..b"; }, kVersion},
        RuleCase{"versionTwoPluses", [](ThemeDefinition &d) { d.version = "1.0.0+a+b"; }, kVersion},
        RuleCase{"versionUnderscore", [](ThemeDefinition &d) { d.version = "1.0.0-rc_1"; }, kVersion},
        // 5 and 6: the font.
        RuleCase{"blankFontNameBeforeKind",
                 [](ThemeDefinition &d) {
                     // The blank name and the missing format are both faults here. Expecting the
                     // name message fixes the order: name first, then kind and format.
                     d.typography.font = {ThemeFontSourceKind::embedded, QStringLiteral(" "), std::nullopt};
                 },
                 "Theme font name is required."},
        RuleCase{"systemFontWithFormat",
                 [](ThemeDefinition &d) { d.typography.font.format = ThemeFontFormat::ttf; },
                 "System fonts cannot declare a packaged font format."},
        RuleCase{"embeddedFontWithoutFormat",
                 [](ThemeDefinition &d) { d.typography.font.kind = ThemeFontSourceKind::embedded; },
                 "Embedded fonts must declare their packaged format."},
        RuleCase{"embeddedFontWithFormat",
                 [](ThemeDefinition &d) {
                     d.typography.font = {ThemeFontSourceKind::embedded, QStringLiteral("A"), ThemeFontFormat::otf};
                 },
                 nullptr},
        // 7: point sizes, each range at both ends and the half step.
        RuleCase{"sizesAtLowerEnds", [](ThemeDefinition &d) { setPointSizes(d, 8, 10, 9); }, nullptr},
        RuleCase{"sizesAtUpperEnds", [](ThemeDefinition &d) { setPointSizes(d, 24, 24, 18); }, nullptr},
        RuleCase{"capsuleTextBelow", [](ThemeDefinition &d) { setPointSizes(d, 7.5, 14, 13); }, kTypography},
        RuleCase{"capsuleTextAbove", [](ThemeDefinition &d) { setPointSizes(d, 24.5, 14, 13); }, kTypography},
        RuleCase{"capsuleTextOffStep", [](ThemeDefinition &d) { setPointSizes(d, 9.25, 14, 13); }, kTypography},
        RuleCase{"resultBodyBelow", [](ThemeDefinition &d) { setPointSizes(d, 13, 9.5, 13); }, kTypography},
        RuleCase{"resultActionAbove", [](ThemeDefinition &d) { setPointSizes(d, 13, 14, 18.5); }, kTypography},
        RuleCase{"pointSizeNaN", [](ThemeDefinition &d) { setPointSizes(d, std::nan(""), 14, 13); }, kTypography},
        // 8: palette.
        RuleCase{"paletteNegativeZero", [](ThemeDefinition &d) { d.palette.accent.green = -0.0; }, nullptr},
        RuleCase{"paletteOne", [](ThemeDefinition &d) { d.palette.danger.blue = 1; }, nullptr},
        RuleCase{"paletteJustAboveOne", [](ThemeDefinition &d) { d.palette.danger.blue = 1.0000001; }, kPalette},
        RuleCase{"paletteNegative", [](ThemeDefinition &d) { d.palette.primary.red = -0.001; }, kPalette},
        RuleCase{"paletteNaN", [](ThemeDefinition &d) { d.palette.warning.red = std::nan(""); }, kPalette},
        // 9: colour references.
        RuleCase{"opacityZeroAndOne",
                 [](ThemeDefinition &d) {
                     d.feedback.progress.opacity = 0;
                     d.resultPanel.border.opacity = 1;
                 },
                 nullptr},
        RuleCase{"opacityAboveOne", [](ThemeDefinition &d) { d.resultPanel.border.opacity = 1.001; }, kColorReferences},
        RuleCase{"opacityNegative", [](ThemeDefinition &d) { d.waveform.color.opacity = -0.001; }, kColorReferences},
        RuleCase{"overlayBlackAtEnds",
                 [](ThemeDefinition &d) {
                     d.actions.secondary.border.overlay = ThemeColorOverlay{ThemeColorRole::black, 1};
                     d.capsule.content.overlay = ThemeColorOverlay{ThemeColorRole::white, 0};
                 },
                 nullptr},
        RuleCase{"overlayAccent",
                 [](ThemeDefinition &d) {
                     // The opacity is valid, so the refusal comes from the role alone. The limit
                     // is on overlays: as a base role, a palette colour such as warning passes.
                     d.capsule.content.overlay = ThemeColorOverlay{ThemeColorRole::accent, 0.5};
                 },
                 kColorReferences},
        RuleCase{"overlayOpacityAbove",
                 [](ThemeDefinition &d) {
                     d.capsule.content.overlay = ThemeColorOverlay{ThemeColorRole::white, 1.5};
                 },
                 kColorReferences},
        RuleCase{"anyBaseRoleWithoutOverlay",
                 [](ThemeDefinition &d) { d.capsule.content.role = ThemeColorRole::warning; }, nullptr},
        RuleCase{"decorationFillOpacity",
                 [](ThemeDefinition &d) { d.resultPanel.foregroundDecoration.fill->opacity = 2; }, kColorReferences},
        // 10: the action border, tested even while off.
        RuleCase{"actionBorderHalf", [](ThemeDefinition &d) { d.actions.borderWidth = 0.5; }, nullptr},
        RuleCase{"actionBorderEight", [](ThemeDefinition &d) { d.actions.borderWidth = 8; }, nullptr},
        RuleCase{"actionBorderZeroWhileOff",
                 [](ThemeDefinition &d) {
                     // Zero is a whole multiple of the half step, so it fails on the range, whose
                     // lowest passing width here is 0.5.
                     d.actions.borderEnabled = false;
                     d.actions.borderWidth = 0;
                 },
                 kActionBorder},
        RuleCase{"actionBorderOffStep", [](ThemeDefinition &d) { d.actions.borderWidth = 0.75; }, kActionBorder},
        RuleCase{"actionBorderAbove", [](ThemeDefinition &d) { d.actions.borderWidth = 8.5; }, kActionBorder},
        // 11: capsule size.
        RuleCase{"capsuleSmallest",
                 [](ThemeDefinition &d) {
                     // Insets of 2 leave 28 - 2 - 2 = 24 for the bars, the same room as in the
                     // base; the base's insets of 8 would leave only 12.
                     d.capsuleSize = {80, 28};
                     d.capsule.contentInsets = {2, 14, 2, 14};
                     d.capsule.cornerRadius = 14;
                 },
                 nullptr},
        RuleCase{"capsuleLargest", [](ThemeDefinition &d) { d.capsuleSize = {240, 72}; }, nullptr},
        RuleCase{"capsuleTooNarrow", [](ThemeDefinition &d) { d.capsuleSize.width = 79.5; }, kCapsuleSize},
        RuleCase{"capsuleTooTall", [](ThemeDefinition &d) { d.capsuleSize.height = 72.5; }, kCapsuleSize},
        RuleCase{"capsuleInfinite", [](ThemeDefinition &d) { d.capsuleSize.width = INFINITY; }, kCapsuleSize},
        // 12: waveform.
        RuleCase{"barsAtEnds",
                 [](ThemeDefinition &d) {
                     // After the colour come bar count, bar width, spacing, minimum height and
                     // maximum height. Two bars, or a width of 1.5, fail just below these values.
                     d.waveform = {d.waveform.color, 3, 2, 1, 1, 12};
                 },
                 nullptr},
        RuleCase{"barsAtUpperEnds",
                 [](ThemeDefinition &d) {
                     // The room grows to 48 - 8 - 8 = 32, exactly the tallest bar set below. In
                     // the base's 24 it would not fit.
                     d.capsuleSize.height = 48;
                     // Twelve bars of 10 with eleven gaps of 10 take 230, more than the capsule's
                     // width of 160, and the row still passes: the bars' total width is not held
                     // against the capsule.
                     d.waveform = {d.waveform.color, 12, 10, 10, 8, 32};
                 },
                 nullptr},
        RuleCase{"twoBars", [](ThemeDefinition &d) { d.waveform.barCount = 2; }, kWaveform},
        RuleCase{"thirteenBars", [](ThemeDefinition &d) { d.waveform.barCount = 13; }, kWaveform},
        RuleCase{"barTooThin", [](ThemeDefinition &d) { d.waveform.barWidth = 1.5; }, kWaveform},
        RuleCase{"spacingTooWide", [](ThemeDefinition &d) { d.waveform.barSpacing = 10.5; }, kWaveform},
        RuleCase{"minimumTooTall", [](ThemeDefinition &d) { d.waveform.minimumBarHeight = 8.5; }, kWaveform},
        RuleCase{"maximumEqualsMinimum",
                 [](ThemeDefinition &d) {
                     // A minimum of 8 is allowed, as the row at the upper ends shows, so the fault
                     // lies with the maximum.
                     d.waveform.minimumBarHeight = 8;
                     d.waveform.maximumBarHeight = 8;
                 },
                 kWaveform},
        RuleCase{"tallestBarFits", [](ThemeDefinition &d) { d.waveform.maximumBarHeight = 24; }, nullptr},
        RuleCase{"tallestBarOverflows", [](ThemeDefinition &d) { d.waveform.maximumBarHeight = 24.5; }, kWaveform},
        RuleCase{"maximumAbove32",
                 [](ThemeDefinition &d) {
                     // The room is now 72 - 8 - 8 = 56, so a bar of 32.5 fits and only the fixed
                     // limit of 32 can refuse it.
                     d.capsuleSize.height = 72;
                     d.waveform.maximumBarHeight = 32.5;
                 },
                 kWaveform},
        // 13: surfaces against their room.
        RuleCase{"capsuleCornerHalfHeight", [](ThemeDefinition &d) { d.capsule.cornerRadius = 20; }, nullptr},
        RuleCase{"capsuleCornerAbove", [](ThemeDefinition &d) { d.capsule.cornerRadius = 20.5; }, kSurfaceInvalid},
        RuleCase{"capsuleCornerNegative", [](ThemeDefinition &d) { d.capsule.cornerRadius = -0.5; }, kSurfaceInvalid},
        RuleCase{"panelCorner64", [](ThemeDefinition &d) { d.resultPanel.cornerRadius = 64; }, nullptr},
        RuleCase{"panelCornerAbove", [](ThemeDefinition &d) { d.resultPanel.cornerRadius = 64.5; }, kSurfaceInvalid},
        RuleCase{"surfaceBorderZeroWhileOff",
                 [](ThemeDefinition &d) {
                     d.capsule.borderEnabled = false;
                     d.capsule.borderWidth = 0;
                 },
                 kSurfaceInvalid},
        RuleCase{"surfaceBorderOffStep", [](ThemeDefinition &d) { d.resultPanel.borderWidth = 1.25; }, kSurfaceInvalid},
        RuleCase{"insetNegative", [](ThemeDefinition &d) { d.resultPanel.contentInsets.leading = -1; }, kSurfaceInvalid},
        RuleCase{"inset160", [](ThemeDefinition &d) { d.resultPanel.contentInsets.trailing = 160; }, nullptr},
        RuleCase{"insetAbove160", [](ThemeDefinition &d) { d.resultPanel.contentInsets.trailing = 160.5; },
                 kSurfaceInvalid},
        RuleCase{"capsuleInsetsFillTheWidth",
                 [](ThemeDefinition &d) {
                     // 120 - 40 - 44 = 36, the least width that may be left for content.
                     d.capsuleSize.width = 120;
                     d.capsule.contentInsets.leading = 40;
                     d.capsule.contentInsets.trailing = 44;
                 },
                 nullptr},
        RuleCase{"capsuleInsetsOverflowTheWidth",
                 [](ThemeDefinition &d) {
                     // Half a point more on one side leaves 35.5, which is too little. Each inset
                     // is still below 160, so the message is the one about room.
                     d.capsuleSize.width = 120;
                     d.capsule.contentInsets.leading = 40;
                     d.capsule.contentInsets.trailing = 44.5;
                 },
                 kInsetsTooLarge},
        RuleCase{"panelInsetsFillTheHeight",
                 [](ThemeDefinition &d) {
                     d.resultPanel.contentInsets.top = 100;
                     d.resultPanel.contentInsets.bottom = 100;
                 },
                 nullptr},
        RuleCase{"panelInsetsOverflowTheHeight",
                 [](ThemeDefinition &d) {
                     // The sum of 201 is refused where 200 passed, though 101 by itself is well
                     // within the limit of 160 for one inset.
                     d.resultPanel.contentInsets.top = 100;
                     d.resultPanel.contentInsets.bottom = 101;
                 },
                 kInsetsTooLarge},
        RuleCase{"backgroundImageMissing",
                 [](ThemeDefinition &d) { d.capsule.background.asset = ThemeAssetRole::capsuleBackground; },
                 kAssetMissing},
        RuleCase{"backgroundImagePresent",
                 [](ThemeDefinition &d) { d.capsule.background.asset = ThemeAssetRole::capsuleBackground; }, nullptr,
                 kCapsuleBackgroundImage},
        RuleCase{"imageBackgroundWithoutAsset",
                 [](ThemeDefinition &d) { d.capsule.background.kind = ThemeLayerKind::image; }, nullptr},
        RuleCase{"fillDecorationWithoutColor",
                 [](ThemeDefinition &d) { d.capsule.foregroundDecoration.fill.reset(); }, "Fill layers require a color."},
        RuleCase{"imageDecorationWithoutAsset",
                 [](ThemeDefinition &d) {
                     // The colour is required only of fill layers, so with the kind changed to
                     // image the fill may go. An image layer without an asset passes as well.
                     d.capsule.foregroundDecoration.kind = ThemeLayerKind::image;
                     d.capsule.foregroundDecoration.fill.reset();
                 },
                 nullptr},
        RuleCase{"decorationImageMissing",
                 [](ThemeDefinition &d) { d.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground; },
                 kAssetMissing},
        RuleCase{"scalesAtEnds",
                 [](ThemeDefinition &d) {
                     d.capsule.background.scale = 0.1;
                     d.capsule.foregroundDecoration.scale = 4;
                 },
                 nullptr},
        RuleCase{"backgroundScaleBelow", [](ThemeDefinition &d) { d.capsule.background.scale = 0.09; }, kImageLayout},
        RuleCase{"decorationScaleAbove", [](ThemeDefinition &d) { d.resultPanel.foregroundDecoration.scale = 4.01; },
                 kImageLayout},
        RuleCase{"offsetsAtEnds",
                 [](ThemeDefinition &d) {
                     // Both axes run from -256 to 256 with the ends included; the mirrored pair
                     // tries each axis at each end.
                     d.capsule.background.offset = {-256, 256};
                     d.resultPanel.foregroundDecoration.offset = {256, -256};
                 },
                 nullptr},
        RuleCase{"offsetBeyond", [](ThemeDefinition &d) { d.capsule.background.offset.x = 256.5; }, kImageLayout},
        RuleCase{"decorationOffsetNaN",
                 [](ThemeDefinition &d) { d.capsule.foregroundDecoration.offset.y = std::nan(""); }, kImageLayout},
        // 14: each layer names only its own role.
        RuleCase{"capsuleBackgroundShowsPanelImage",
                 [](ThemeDefinition &d) { d.capsule.background.asset = ThemeAssetRole::panelBackground; }, kFixedRole,
                 kPanelBackgroundImage},
        RuleCase{"everyLayerItsOwnRole",
                 [](ThemeDefinition &d) {
                     // The four allowed pairings of layer and role. All four images are declared
                     // present, so a refusal could only come from the pairing.
                     d.capsule.background.asset = ThemeAssetRole::capsuleBackground;
                     d.capsule.foregroundDecoration.asset = ThemeAssetRole::capsuleForeground;
                     d.resultPanel.background.asset = ThemeAssetRole::panelBackground;
                     d.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground;
                 },
                 nullptr,
                 {ThemeAssetRole::capsuleBackground, ThemeAssetRole::capsuleForeground, ThemeAssetRole::panelBackground,
                  ThemeAssetRole::panelForeground}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(ThemeValidation, TheMaximalFixtureWithItsImagesPasses)
{
    const auto definition = themeJson::decode<ThemeDefinition>(talvenor::testing::maximalThemeManifest());
    const ThemeAssetRoleSet all(kAllThemeAssetRoles.begin(), kAllThemeAssetRoles.end());
    EXPECT_NO_THROW(themeDefinitionValidator::validate(definition, all));
    // Shows that the fixture does name images: with none present the same definition has to fail,
    // so the pass above is not due to ignored assets.
    EXPECT_THROW(themeDefinitionValidator::validate(definition, {}), ThemeValidationError);
}
