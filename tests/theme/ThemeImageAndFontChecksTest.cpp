/*
 * Puts images and fonts on either side of each limit through the theme asset checks, and has
 * images redrawn into the canonical PNG those checks accept. Inputs are built in memory, and
 * messageOf turns a refusal into its text so that a test can compare it; an empty text means
 * accepted. The table-driven suites hold functions rather than bytes, so an input is built when
 * its own case runs.
 */
#include "ThemeFixtures.h"
#include "ThemeTestFiles.h"

#include "theme/ThemeFontCheck.h"
#include "theme/ThemeImageChecks.h"
#include "theme/ThemeValidationError.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr auto kUnsafeImageMessage =
    "Theme asset must be one static PNG, JPEG, or WebP image within the supported safety limits.";

// For JPEG, the transformation is written as an orientation tag and the stored pixels stay as they
// are, which is what the upright test relies on.
QByteArray encoded(const QImage &image, const char *format, QImageIOHandler::Transformations transformation = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    // A googletest ASSERT can only leave a function returning void, so a failed write is recorded
    // here and the bytes written so far are still returned.
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QByteArray jpegImage(int width, int height, QImageIOHandler::Transformations transformation = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The top rows red, so the upright image can be told apart from a turned one.
    for (int y = 0; y < height / 3; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, Qt::red);
    }
    return encoded(image, "JPEG", transformation);
}

// GIF89a frames of one pixel; Qt writes no GIF, so the bytes are spelled out.
QByteArray gifImage(int frames)
{
    // The lengths are given because the literals hold zero bytes; without them QByteArray would
    // stop at the first one.
    QByteArray gif = QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    }
    return gif + QByteArray("\x3b", 1);
}

// Only a ThemeValidationError becomes a text. Another exception type passes through and fails the
// test, so a crash in a decoder cannot be mistaken for a refusal.
QString messageOf(const std::function<void()> &check)
{
    try {
        check();
    } catch (const ThemeValidationError &error) {
        return error.message();
    }
    return {};
}

// The name becomes part of the googletest name, so it has to be unique in its table and made of
// letters and digits.
struct CanonicalCase {
    const char *name;
    std::function<QByteArray()> bytes;
    const char *message; // null: accepted
};

class ThemeCanonicalPNG : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(ThemeCanonicalPNG, AcceptsOnlyOneStaticPNGWithinTheLimits)
{
    const CanonicalCase &row = GetParam();
    const QByteArray bytes = row.bytes();
    EXPECT_EQ(messageOf([&] { themeImageChecks::checkCanonicalPNG(bytes); }),
              row.message ? QString::fromLatin1(row.message) : QString());
}

// The pixel rows keep both sides within 2048, so the area alone decides: 2048 × 1953 is 3,999,744
// and passes, 2000 × 2001 is 4,002,000 and does not. The two messages tell apart bytes that do not
// start as a PNG (the JPEG and the empty input) from those that do but break a rule; the truncated
// row keeps 20 bytes, enough for the 8-byte signature.
INSTANTIATE_TEST_SUITE_P(
    Images, ThemeCanonicalPNG,
    ::testing::Values(
        CanonicalCase{"small", [] { return pngImage(16, 16); }, nullptr},
        CanonicalCase{"longestSideAtLimit", [] { return pngImage(2048, 1); }, nullptr},
        CanonicalCase{"longestSidePastLimit", [] { return pngImage(2049, 1); }, kUnsafeImageMessage},
        CanonicalCase{"pixelsAtLimit", [] { return pngImage(2048, 1953); }, nullptr},
        CanonicalCase{"pixelsPastLimit", [] { return pngImage(2000, 2001); }, kUnsafeImageMessage},
        CanonicalCase{"animated",
                      [] { return pngWithChunk(pngImage(8, 8), "acTL", QByteArray("\x00\x00\x00\x02\x00\x00\x00\x00", 8)); },
                      kUnsafeImageMessage},
        CanonicalCase{"jpeg", [] { return jpegImage(8, 8); }, "Theme packages must contain canonical PNG images."},
        CanonicalCase{"truncated", [] { return pngImage(8, 8).left(20); }, kUnsafeImageMessage},
        CanonicalCase{"signatureOnly", [] { return QByteArray("\x89PNG\r\n\x1a\n", 8); }, kUnsafeImageMessage},
        CanonicalCase{"empty", [] { return QByteArray(); }, "Theme packages must contain canonical PNG images."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThemeImageCheck, OnlyOneStaticImageOfAnAcceptedTypePasses)
{
    const themeImageChecks::ImageLimits imports{{themeImageChecks::ImageType::png, themeImageChecks::ImageType::jpeg,
                                                 themeImageChecks::ImageType::webp},
                                                themeImageChecks::kImportImageBytes,
                                                themeImageChecks::kImportImageLongestSide,
                                                themeImageChecks::kImportImagePixels};
    // One frame is refused as well as two: GIF is not among the accepted types, however still the
    // image is.
    EXPECT_EQ(messageOf([&] { themeImageChecks::checkImage(gifImage(1), imports); }), kUnsafeImageMessage);
    EXPECT_EQ(messageOf([&] { themeImageChecks::checkImage(gifImage(2), imports); }), kUnsafeImageMessage);
    EXPECT_EQ(themeImageChecks::checkImage(jpegImage(30, 20), imports).width, 30);
    QImage image(12, 6, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    EXPECT_EQ(themeImageChecks::checkImage(encoded(image, "WEBP"), imports).type, themeImageChecks::ImageType::webp);
    // A byte over the limit is refused before the content is looked at.
    themeImageChecks::ImageLimits tight = imports;
    const QByteArray png = pngImage(4, 4);
    // The other limits stay as they were, so the single missing byte is the only ground for
    // refusal.
    tight.maximumBytes = png.size() - 1;
    EXPECT_EQ(messageOf([&] { themeImageChecks::checkImage(png, tight); }), kUnsafeImageMessage);
}

struct NormalizeCase {
    const char *name;
    int width;
    int height;
    QSize expected;
};

class ThemeImageNormalization : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(ThemeImageNormalization, ShrinksToTheTargetsAndNeverEnlarges)
{
    const NormalizeCase &row = GetParam();
    // A text chunk the canonical image does not carry: the output is drawn anew, not the input.
    const QByteArray input = pngWithChunk(pngImage(row.width, row.height), "tEXt", QByteArray("Comment\0kept?", 13));
    const QByteArray output = themeImageChecks::normalizeImage(input, themeImageChecks::kPackageImageBytes);
    // A tEXt chunk stores its text uncompressed, so a chunk carried over from the input would be
    // found by this plain search.
    EXPECT_FALSE(output.contains("kept?"));
    EXPECT_EQ(QImage::fromData(output, "PNG").size(), row.expected);
    // What normalizing returns has to pass the package check itself, including the rows that
    // needed no shrinking.
    EXPECT_NO_THROW(themeImageChecks::checkCanonicalPNG(output));
}

// Two targets compete, and the tighter one wins. For 4000 × 3000 the side decides: 2048 / 4000 =
// 0.512 gives 2048 × 1536. For 3000 × 3000 that would leave 2048 × 2048, or 4,194,304 pixels, so
// the area decides and the side drops to 2000. The widest row shrinks by eight, and 3906 / 8 =
// 488.25 becomes 488.
INSTANTIATE_TEST_SUITE_P(Sizes, ThemeImageNormalization,
                         ::testing::Values(NormalizeCase{"photo", 4000, 3000, QSize(2048, 1536)},
                                           NormalizeCase{"square", 3000, 3000, QSize(2000, 2000)},
                                           NormalizeCase{"keepsItsSize", 1000, 1000, QSize(1000, 1000)},
                                           NormalizeCase{"largestAccepted", 16384, 3906, QSize(2048, 488)}),
                         [](const auto &info) { return std::string(info.param.name); });

// The plain tests can share this name with the fixture class because the table's cases run under
// the prefixed suite name Sizes/ThemeImageNormalization. At 16385 × 2 the area is tiny, so the
// side, one past the widest row above, is what gets refused.
TEST(ThemeImageNormalization, RefusesASideOverTheImportLimit)
{
    EXPECT_EQ(messageOf([] { themeImageChecks::normalizeImage(pngImage(16385, 2), 0x400000); }), kUnsafeImageMessage);
}

TEST(ThemeImageNormalization, TurnsAnOrientedJpegUpright)
{
    // Stored 48 wide and 24 high with red rows on top, tagged to be shown turned a quarter.
    const QByteArray jpeg = jpegImage(48, 24, QImageIOHandler::TransformationRotate90);
    const QImage upright = QImage::fromData(themeImageChecks::normalizeImage(jpeg, 0x400000), "PNG");
    ASSERT_EQ(upright.size(), QSize(24, 48));
    // Turned clockwise, the top rows become the right-hand columns.
    EXPECT_GT(upright.pixelColor(21, 24).red(), 200);
    // White is strong in red too, so the low green is what proves this pixel red. With 24 stored
    // rows the top 8 are red; turned clockwise, row y lands in column 23 - y, so red fills columns
    // 16 to 23. Column 21 comes from row 2, and column 2 from row 21, which is white. The loose
    // thresholds leave room for JPEG loss.
    EXPECT_LT(upright.pixelColor(21, 24).green(), 80);
    EXPECT_GT(upright.pixelColor(2, 24).green(), 200);
}

TEST(ThemeImageNormalization, ShrinksFurtherUntilTheBytesFit)
{
    // Noise does not compress: 2,048 pixels a side cannot fit in 200 KB.
    QImage noise(2048, 2048, QImage::Format_RGB32);
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on each run,
    // so the final size does not vary by chance.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The shift drops the low bits, which repeat soonest in a generator of this kind and
            // would give the compressor a pattern. The top byte is set because Format_RGB32
            // expects it to be 0xff.
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    const QByteArray output = themeImageChecks::normalizeImage(encoded(noise, "PNG"), 200'000);
    EXPECT_LE(output.size(), 200'000);
    const QSize size = QImage::fromData(output, "PNG").size();
    // 2048 → 1740 → 1479 → 1257 → 1068 → 907 → 770 → 654 → 555 → 471 → 400 → 340 → 289 → 245 ...
    EXPECT_EQ(size.width(), size.height());
    // At three bytes a pixel, 260 × 260 is 202,800 raw bytes, already over the limit, and noise
    // gains next to nothing from compression.
    EXPECT_LT(size.width(), 260);
    // No PNG fits in 10 bytes, since its signature alone takes 8. Shrinking therefore has to end
    // in an error of its own instead of going on for ever.
    EXPECT_EQ(messageOf([&] { themeImageChecks::normalizeImage(pngImage(8, 8), 10); }),
              "Normalized Theme image is too large.");
}

TEST(ThemeImageScales, CapTheLayerScaleByTheImagesLongestSide)
{
    struct Row {
        int longestSide;
        double scale;
        bool passes;
    };
    // The scaled side may exceed 2048 by a sliver: 2048 × 1.000001 is about 2048.002 and passes,
    // while 512 × 4.00001 is about 2048.005 and fails.
    for (const Row row : {Row{2048, 1.000001, true}, Row{2048, 1.00001, false}, Row{512, 4.000001, true},
                          Row{512, 4.00001, false}, Row{1000, 2.048001, true}, Row{1000, 2.0481, false}}) {
        // The default definition is shared by all tests, so each row changes a fresh copy.
        ThemeDefinition definition = defaultThemeDefinition();
        definition.capsule.background.kind = ThemeLayerKind::image;
        definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
        definition.capsule.background.scale = row.scale;
        const QByteArray image = pngImage(row.longestSide, 1);
        const QString message = messageOf(
            [&] { themeImageChecks::checkImageScales(definition, {{ThemeAssetRole::capsuleBackground, image}}); });
        EXPECT_EQ(message.isEmpty(), row.passes) << row.longestSide << " " << row.scale;
    }
    ThemeDefinition definition = defaultThemeDefinition();
    definition.resultPanel.foregroundDecoration.kind = ThemeLayerKind::image;
    definition.resultPanel.foregroundDecoration.asset = ThemeAssetRole::panelForeground;
    // The layer names an image that the empty map does not hold. That is refused with the same
    // message as a scale too large, not skipped.
    EXPECT_EQ(messageOf([&] { themeImageChecks::checkImageScales(definition, {}); }),
              "Scaled Theme images cannot exceed 2048pt on their longest edge.");
}

struct FontCase {
    const char *name;
    std::function<QByteArray()> bytes;
    ThemeFontFormat format;
    const char *message; // null: accepted
};

class ThemeFontFile : public ::testing::TestWithParam<FontCase> {};

TEST_P(ThemeFontFile, IsOneStaticFaceOfItsFormat)
{
    const FontCase &row = GetParam();
    const QByteArray bytes = row.bytes();
    // The check is called without messageOf, so an unexpected refusal escapes as an exception and
    // fails the row. Accepted bytes must come back unchanged.
    if (!row.message) {
        const ThemeFontAsset asset = themeFontCheck::checkFont(bytes, row.format);
        EXPECT_EQ(asset.postScriptName, "FixtureSans-Bold");
        EXPECT_EQ(asset.data, bytes);
        EXPECT_EQ(asset.format, row.format);
        return;
    }
    EXPECT_EQ(messageOf([&] { themeFontCheck::checkFont(bytes, row.format); }), QString::fromLatin1(row.message));
}

constexpr auto kNotOneFace = "Theme font must be one static TTF or OTF face.";

// Takes no arguments so that the table can name it directly as a case's bytes function. Its
// PostScript name is the one the accepted rows expect.
QByteArray fixtureFont()
{
    return trueTypeFont(QStringLiteral("FixtureSans-Bold"));
}

// Replacing the first four bytes with mid(4) changes the signature and leaves the tables alone, so
// those rows test the match between signature and declared format. The oversized row appends the
// full maximum in zeros to a sound font, which puts it over the limit by the font's own length.
INSTANTIATE_TEST_SUITE_P(
    Fonts, ThemeFontFile,
    ::testing::Values(
        FontCase{"trueType", fixtureFont, ThemeFontFormat::ttf, nullptr},
        FontCase{"trueSignature", [] { return QByteArray("true") + fixtureFont().mid(4); }, ThemeFontFormat::ttf,
                 nullptr},
        FontCase{"trueTypeAsOtf", fixtureFont, ThemeFontFormat::otf, kNotOneFace},
        FontCase{"openTypeAsTtf", [] { return QByteArray("OTTO") + fixtureFont().mid(4); }, ThemeFontFormat::ttf,
                 kNotOneFace},
        FontCase{"collection", [] { return QByteArray("ttcf\x00\x01\x00\x00", 8) + fixtureFont(); },
                 ThemeFontFormat::ttf, kNotOneFace},
        FontCase{"signatureOnly", [] { return QByteArray("\x00\x01\x00\x00", 4); }, ThemeFontFormat::ttf, kNotOneFace},
        FontCase{"threeBytes", [] { return QByteArray("OTT"); }, ThemeFontFormat::otf, kNotOneFace},
        FontCase{"noPostScriptName", [] { return trueTypeFont(QString()); }, ThemeFontFormat::ttf, kNotOneFace},
        FontCase{"variable", [] { return trueTypeFont(QStringLiteral("FixtureSans-Bold"), true); },
                 ThemeFontFormat::ttf, "Variable fonts are not supported."},
        FontCase{"tooLarge", [] { return fixtureFont() + QByteArray(themeFontCheck::kMaximumFontBytes, '\0'); },
                 ThemeFontFormat::ttf, "Theme font is too large."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
