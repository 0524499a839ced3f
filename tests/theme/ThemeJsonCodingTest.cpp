/*
 * Holds the theme manifest's JSON format in place, from bytes to ThemeDefinition and back. Most
 * tests take a fixture manifest, change it as a Json value, turn it into bytes again and decode
 * those, so the real parser is exercised on every change. The checks cover round trips, optional
 * and unknown members, the older text style form, the reason and key path of a failure, and the
 * output options of the encoder. Two short tests at the end cover the asset role helpers and the
 * rule for showing the progress fill.
 */
#include "ThemeFixtures.h"

#include "theme/ThemeDefinition.h"
#include "theme/ThemeJsonCoding.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace talvenor;
using talvenor::testing::defaultThemeManifest;
using talvenor::testing::manifestBytes;
using talvenor::testing::manifestJson;
using talvenor::testing::maximalThemeManifest;
using Json = nlohmann::json;
using Reason = ThemeDecodingError::Reason;

namespace {

ThemeDefinition decodeDefinition(const QByteArray &data)
{
    return themeJson::decode<ThemeDefinition>(data);
}

// Decode, encode, decode again: the same value, and the second encoding is the first one byte
// for byte.
void expectRoundTrip(const QByteArray &manifest)
{
    const ThemeDefinition first = decodeDefinition(manifest);
    const QByteArray encoded = themeJson::encode(first);
    const ThemeDefinition second = decodeDefinition(encoded);
    EXPECT_EQ(first, second);
    // Equal values alone would not reveal an encoding whose key order or number format varies from
    // run to run; comparing the bytes does.
    EXPECT_EQ(themeJson::encode(second), encoded);
}

} // namespace

TEST(ThemeJsonCoding, TheDefaultThemeRoundTrips)
{
    expectRoundTrip(defaultThemeManifest());
    const ThemeDefinition definition = talvenor::testing::defaultThemeDefinition();
    EXPECT_EQ(definition.id, "default");
    EXPECT_EQ(definition.typography.font.kind, ThemeFontSourceKind::system);
}

TEST(ThemeJsonCoding, AManifestSettingEveryTokenRoundTripsToTheSameJson)
{
    const QByteArray manifest = maximalThemeManifest();
    expectRoundTrip(manifest);
    // The fixture holds every key the format knows and no other, so its encoding is the fixture
    // itself, every optional member included.
    const ThemeDefinition definition = decodeDefinition(manifest);
    // Both sides are compared as parsed JSON, so the fixture's own whitespace and key order do not
    // matter, while a key that was dropped or added does.
    EXPECT_EQ(manifestJson(themeJson::encode(definition)), manifestJson(manifest));

    // Members of one type side by side, each read into its own field.
    EXPECT_EQ(definition.palette.primary.red, 0.011);
    // Neighbouring members hold different numbers in the fixture, such as 0.011 and 0.021 here or
    // 13.5 and 15.5 for the insets, so two fields swapped in the decoder cannot pass. A round trip
    // alone would miss that if the encoder swapped them as well.
    EXPECT_EQ(definition.palette.primary.green, 0.021);
    EXPECT_EQ(definition.palette.danger.blue, manifestJson(manifest)["palette"]["danger"]["blue"].get<double>());
    EXPECT_EQ(definition.capsule.contentInsets.leading, 13.5);
    EXPECT_EQ(definition.capsule.contentInsets.trailing, 15.5);
    EXPECT_EQ(definition.capsule.background.offset.x, -12.5);
    EXPECT_EQ(definition.capsule.background.offset.y, 7.25);
    EXPECT_EQ(definition.waveform.minimumBarHeight, 4.5);
    EXPECT_EQ(definition.waveform.maximumBarHeight, 20.5);
    EXPECT_EQ(definition.capsuleSize.width, 190.5);
    EXPECT_EQ(definition.capsuleSize.height, 44.5);
    EXPECT_EQ(definition.capsule.background.asset, ThemeAssetRole::capsuleBackground);
    EXPECT_EQ(definition.resultPanel.foregroundDecoration.asset, ThemeAssetRole::panelForeground);
    EXPECT_EQ(definition.typography.font.format, ThemeFontFormat::otf);
    EXPECT_EQ(definition.typography.resultBody.weight, ThemeFontWeight::medium);
}

TEST(ThemeJsonCoding, AbsentOptionalMembersAreLeftOutAndNullCountsAsAbsent)
{
    Json json = manifestJson(defaultThemeManifest());
    // A null and an erased key are the two ways a member can be absent; both must decode to an
    // empty optional and then be left out of the output, not written as null.
    json["themeDescription"] = nullptr;
    json["capsule"]["foregroundDecoration"].erase("fill");
    // The kind changes together with the fill, so the manifest does not describe a fill layer that
    // has no fill.
    json["capsule"]["foregroundDecoration"]["kind"] = "image";
    const ThemeDefinition definition = decodeDefinition(manifestBytes(json));
    EXPECT_FALSE(definition.themeDescription);
    EXPECT_FALSE(definition.capsule.foregroundDecoration.fill);

    const Json encoded = manifestJson(themeJson::encode(definition));
    EXPECT_FALSE(encoded.contains("themeDescription"));
    EXPECT_FALSE(encoded["capsule"]["foregroundDecoration"].contains("fill"));
    EXPECT_FALSE(encoded["capsule"]["background"].contains("asset"));
    EXPECT_FALSE(encoded["feedback"]["progress"].contains("overlay"));
    EXPECT_FALSE(encoded["typography"]["font"].contains("format"));
    // Required booleans are written even when false.
    EXPECT_EQ(encoded["actions"]["borderEnabled"], false);
}

TEST(ThemeJsonCoding, UnknownKeysAreIgnoredAtEveryLevel)
{
    Json json = manifestJson(defaultThemeManifest());
    // The unknown values have odd shapes on purpose: a nested object, text where numbers are
    // usual, a boolean inside a colour. None may be type-checked, or a manifest with newer tokens
    // would stop loading.
    json["futureToken"] = {{"anything", Json::array({1, "two", nullptr})}};
    json["palette"]["primary"]["alpha"] = "ignored";
    json["capsule"]["background"]["color"]["gradient"] = true;
    // Comparing with the untouched default shows that the extra keys neither fail the decode nor
    // leak into a known field.
    EXPECT_EQ(decodeDefinition(manifestBytes(json)), talvenor::testing::defaultThemeDefinition());
}

// A text style as raw JSON with the weight it must decode to. The JSON is written out by hand
// because the encoder never produces the older bold key.
struct TextStyleCase {
    const char *name;
    const char *json;
    std::optional<ThemeFontWeight> weight; // none: the decode fails
};

class ThemeTextStyleCoding : public ::testing::TestWithParam<TextStyleCase> {};

TEST_P(ThemeTextStyleCoding, ReadsTheOlderBoldFormOnlyWithoutAWeight)
{
    const TextStyleCase &row = GetParam();
    // Rows without a weight end here: the decode has to throw, and there is no style to look at
    // afterwards.
    if (!row.weight) {
        EXPECT_THROW(themeJson::decode<ThemeTextStyle>(QByteArray(row.json)), ThemeDecodingError);
        return;
    }
    const ThemeTextStyle style = themeJson::decode<ThemeTextStyle>(QByteArray(row.json));
    EXPECT_EQ(style.pointSize, 13);
    EXPECT_EQ(style.weight, *row.weight);
    const Json encoded = manifestJson(themeJson::encode(style));
    // The whole object is compared, so a bold key written beside the weight would fail. Reading
    // accepts both forms, writing knows only the newer one.
    EXPECT_EQ(encoded, (Json{{"pointSize", 13.0}, {"weight", kThemeFontWeightTable.text(*row.weight).toStdString()}}));
}

// A weight that is present and not null settles the matter, and bold is then not even
// type-checked, which is why "yes" passes in weightIgnoresAWrongBold. Otherwise bold decides: true
// gives bold, while false, null or no key gives regular. When it does count, bold must be a real
// boolean, so 1 and "true" fail. Weight names are case-sensitive, and pointSize is required
// whatever else is there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeTextStyleCoding,
    ::testing::Values(TextStyleCase{"boldTrue", R"({"pointSize": 13, "bold": true})", ThemeFontWeight::bold},
                      TextStyleCase{"boldFalse", R"({"pointSize": 13, "bold": false})", ThemeFontWeight::regular},
                      TextStyleCase{"boldNull", R"({"pointSize": 13, "bold": null})", ThemeFontWeight::regular},
                      TextStyleCase{"neither", R"({"pointSize": 13})", ThemeFontWeight::regular},
                      TextStyleCase{"weightWins", R"({"pointSize": 13, "weight": "medium", "bold": true})",
                                    ThemeFontWeight::medium},
                      TextStyleCase{"nullWeightReadsBold", R"({"pointSize": 13, "weight": null, "bold": true})",
                                    ThemeFontWeight::bold},
                      TextStyleCase{"weightIgnoresAWrongBold", R"({"pointSize": 13, "weight": "bold", "bold": "yes"})",
                                    ThemeFontWeight::bold},
                      TextStyleCase{"boldAsText", R"({"pointSize": 13, "bold": "true"})", std::nullopt},
                      TextStyleCase{"boldAsNumber", R"({"pointSize": 13, "bold": 1})", std::nullopt},
                      TextStyleCase{"capitalWeight", R"({"pointSize": 13, "weight": "Bold"})", std::nullopt},
                      TextStyleCase{"noPointSize", R"({"weight": "bold", "bold": true})", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// One way of breaking a valid manifest, with the reason and the dotted key path the error must
// carry.
struct StrictCase {
    const char *name;
    std::function<void(Json &)> change;
    Reason reason;
    // Empty when the fault is the document's top level, which has no key to name.
    const char *keyPath;
};

class ThemeStrictDecoding : public ::testing::TestWithParam<StrictCase> {};

TEST_P(ThemeStrictDecoding, FailsNamingTheKeyPath)
{
    const StrictCase &row = GetParam();
    // The maximal manifest is the base because it holds the optional members too, so a row can
    // spoil an overlay or a font format that the default theme does not have.
    Json json = manifestJson(maximalThemeManifest());
    row.change(json);
    try {
        decodeDefinition(manifestBytes(json));
        // Reached only when nothing was thrown. FAIL returns from the test and does not throw, so
        // the handler below does not see it.
        FAIL() << "decoded";
    } catch (const ThemeDecodingError &error) {
        EXPECT_EQ(error.reason(), row.reason);
        EXPECT_EQ(error.keyPath(), QString::fromLatin1(row.keyPath));
        // Every string contains the empty string, so for the top level this check would pass
        // without proving anything.
        if (!error.keyPath().isEmpty()) {
            EXPECT_TRUE(error.message().contains(error.keyPath())) << error.message().toStdString();
        }
    }
}

// The three reasons divide the cases. A null in a required place counts as missingKey and not as
// wrongType. Text that names no known value is unknownValue, and that includes the enumerator's
// name "capsuleBackground" and the capitalised "White". An integer with a fraction or outside the
// signed 64-bit range is wrongType: 9223372036854775808 is one past the largest value, and 1e19 is
// past it as a float.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeStrictDecoding,
    ::testing::Values(
        StrictCase{"schemaVersionAsText", [](Json &j) { j["schemaVersion"] = "3"; }, Reason::wrongType,
                   "schemaVersion"},
        StrictCase{"barCountWithFraction", [](Json &j) { j["waveform"]["barCount"] = 6.5; }, Reason::wrongType,
                   "waveform.barCount"},
        StrictCase{"barCountBeyond64Bits", [](Json &j) { j["waveform"]["barCount"] = 9223372036854775808ULL; },
                   Reason::wrongType, "waveform.barCount"},
        StrictCase{"barCountFloatBeyond64Bits", [](Json &j) { j["waveform"]["barCount"] = 1e19; },
                   Reason::wrongType, "waveform.barCount"},
        StrictCase{"numberAsText", [](Json &j) { j["palette"]["accent"]["green"] = "0.5"; }, Reason::wrongType,
                   "palette.accent.green"},
        StrictCase{"booleanAsNumber", [](Json &j) { j["capsule"]["borderEnabled"] = 1; }, Reason::wrongType,
                   "capsule.borderEnabled"},
        StrictCase{"textAsNumber", [](Json &j) { j["typography"]["font"]["postScriptName"] = 7; },
                   Reason::wrongType, "typography.font.postScriptName"},
        StrictCase{"optionalTextAsNumber", [](Json &j) { j["themeDescription"] = 7; }, Reason::wrongType,
                   "themeDescription"},
        StrictCase{"objectAsArray", [](Json &j) { j["capsuleSize"] = Json::array({160, 36}); }, Reason::wrongType,
                   "capsuleSize"},
        StrictCase{"optionalObjectAsText", [](Json &j) { j["feedback"]["progress"]["overlay"] = "white"; },
                   Reason::wrongType, "feedback.progress.overlay"},
        StrictCase{"imageBackgroundWithoutColor", [](Json &j) { j["capsule"]["background"].erase("color"); },
                   Reason::missingKey, "capsule.background.color"},
        StrictCase{"requiredNull", [](Json &j) { j["resultPanel"]["cornerRadius"] = nullptr; }, Reason::missingKey,
                   "resultPanel.cornerRadius"},
        StrictCase{"missingDeepKey",
                   [](Json &j) { j["resultPanel"]["foregroundDecoration"]["offset"].erase("y"); },
                   Reason::missingKey, "resultPanel.foregroundDecoration.offset.y"},
        StrictCase{"textStyleWithoutPointSize",
                   [](Json &j) { j["typography"]["resultBody"].erase("pointSize"); }, Reason::missingKey,
                   "typography.resultBody.pointSize"},
        StrictCase{"assetCaseName", [](Json &j) { j["capsule"]["background"]["asset"] = "capsuleBackground"; },
                   Reason::unknownValue, "capsule.background.asset"},
        StrictCase{"capitalRole", [](Json &j) { j["waveform"]["color"]["role"] = "White"; }, Reason::unknownValue,
                   "waveform.color.role"},
        StrictCase{"capitalWeight", [](Json &j) { j["typography"]["capsuleText"]["weight"] = "Medium"; },
                   Reason::unknownValue, "typography.capsuleText.weight"},
        StrictCase{"unknownFontFormat", [](Json &j) { j["typography"]["font"]["format"] = "woff"; },
                   Reason::unknownValue, "typography.font.format"},
        StrictCase{"topLevelArray", [](Json &j) { j = Json::array(); }, Reason::wrongType, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThemeJsonCoding, IntegersWithoutAFractionDecodeWhateverTheirJsonForm)
{
    Json json = manifestJson(maximalThemeManifest());
    // 6.0 parses as a float but has no fraction, so it counts as the integer 6, where 6.5 is
    // refused.
    json["waveform"]["barCount"] = 6.0;
    EXPECT_EQ(decodeDefinition(manifestBytes(json)).waveform.barCount, 6);
    // The largest signed 64-bit value. A double would round it up to 9223372036854775808, so it
    // survives only if integers are not passed through floating point.
    json["waveform"]["barCount"] = 9223372036854775807LL;
    EXPECT_EQ(decodeDefinition(manifestBytes(json)).waveform.barCount, 9223372036854775807LL);
    // The smallest value is written as a subtraction because 9223372036854775808 does not fit a
    // signed literal, even with a minus sign in front.
    json["waveform"]["barCount"] = -9223372036854775807LL - 1;
    EXPECT_EQ(decodeDefinition(manifestBytes(json)).waveform.barCount, -9223372036854775807LL - 1);
}

TEST(ThemeJsonCoding, TextThatIsNotJsonFailsAsMalformed)
{
    // Nothing at all, an object left open, a literal JSON does not have, and a byte that is not
    // valid UTF-8. The last one shows that text encoding is checked as part of the syntax.
    for (const QByteArray &text : {QByteArray(), QByteArray("{"), QByteArray("{\"id\": NaN}"),
                                  QByteArray("{\"id\": \"\xff\"}")}) {
        // The try sits inside the loop and uses ADD_FAILURE, which lets the loop go on, so one
        // text that decodes does not hide the result of the rest.
        try {
            decodeDefinition(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const ThemeDecodingError &error) {
            EXPECT_EQ(error.reason(), Reason::malformedJson);
            EXPECT_EQ(error.message(), "Theme manifest is not valid JSON.");
        }
    }
}

TEST(ThemeJsonCoding, ANumberJsonCannotHoldFailsTheEncodingNamingItsKeyPath)
{
    ThemeDefinition definition = talvenor::testing::defaultThemeDefinition();
    // nlohmann's dump writes NaN as null, which would come back as a missing required key. The
    // encoder therefore has to stop at the number itself, while it still knows the path.
    definition.resultPanel.foregroundDecoration.offset.y = std::nan("");
    try {
        themeJson::encode(definition);
        FAIL() << "encoded";
    } catch (const ThemeEncodingError &error) {
        EXPECT_EQ(error.keyPath(), "resultPanel.foregroundDecoration.offset.y");
    }
    definition = talvenor::testing::defaultThemeDefinition();
    // Infinity is refused as well, here inside an optional member, so the check also reaches
    // values that are often absent.
    definition.capsule.background.color.overlay = ThemeColorOverlay{ThemeColorRole::white, INFINITY};
    EXPECT_THROW(themeJson::encode(definition), ThemeEncodingError);
}

TEST(ThemeJsonCoding, TheCallerChoosesPrettyPrintingAndKeyOrder)
{
    const ThemeDefinition definition = talvenor::testing::defaultThemeDefinition();
    // With no options the output is compact and keeps the declared order, which puts schemaVersion
    // ahead of actions; sorting turns the two around.
    const QByteArray declared = themeJson::encode(definition);
    const QByteArray sorted = themeJson::encode(definition, {.isPretty = true, .hasSortedKeys = true});
    EXPECT_FALSE(declared.contains('\n'));
    EXPECT_LT(declared.indexOf("\"schemaVersion\""), declared.indexOf("\"actions\""));
    EXPECT_TRUE(sorted.contains("\n  \"actions\": {"));
    EXPECT_LT(sorted.indexOf("\"actions\""), sorted.indexOf("\"schemaVersion\""));
    // Layout and order are only presentation: the sorted, indented text decodes to the same
    // definition.
    EXPECT_EQ(decodeDefinition(sorted), definition);
}

TEST(ThemeTokens, AssetRolesNameTheirEntryAndSurface)
{
    EXPECT_EQ(themeAssetRole::packagePath(ThemeAssetRole::capsuleBackground), "assets/capsule-background.png");
    EXPECT_EQ(themeAssetRole::packagePath(ThemeAssetRole::panelForeground), "assets/panel-foreground.png");
    // The result is a pointer to member, so a caller can apply it to any definition to reach the
    // surface that role belongs to. The two capsule roles and the two panel roles should not cross
    // over.
    EXPECT_EQ(themeAssetRole::surfaceKeyPath(ThemeAssetRole::capsuleForeground), &ThemeDefinition::capsule);
    EXPECT_EQ(themeAssetRole::surfaceKeyPath(ThemeAssetRole::panelBackground), &ThemeDefinition::resultPanel);
    EXPECT_TRUE(themeAssetRole::isBackgroundRole(ThemeAssetRole::panelBackground));
    EXPECT_FALSE(themeAssetRole::isBackgroundRole(ThemeAssetRole::capsuleForeground));
}

// Of the four combinations only an image layer with hidden progress drops the fill; a plain fill
// layer has nothing else to show progress with.
TEST(ThemeTokens, HiddenProgressHidesTheFillOnlyOverAnImage)
{
    using themeSurfaceStyle::showsProgressFill;
    EXPECT_TRUE(showsProgressFill(ThemeLayerKind::fill, ThemeProgressStyle::hiddenProgress));
    EXPECT_TRUE(showsProgressFill(ThemeLayerKind::fill, ThemeProgressStyle::maskedProgress));
    EXPECT_FALSE(showsProgressFill(ThemeLayerKind::image, ThemeProgressStyle::hiddenProgress));
    EXPECT_TRUE(showsProgressFill(ThemeLayerKind::image, ThemeProgressStyle::maskedProgress));
}
