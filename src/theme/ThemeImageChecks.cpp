/*
 * Checks theme images and turns imported ones into bounded PNGs. checkImage is the common gate:
 * checkCanonicalPNG applies it with the package limits, and normalizeImage with the wider import
 * limits before it decodes anything. normalizeImage then calls renderNormalizedPNG with ever
 * smaller sides until the PNG fits its byte limit. Rendering reports failure as an empty optional,
 * which normalizeImage turns into an exception like those of the other checks. The functions share
 * no changing state; each opens its own reader on the bytes.
 */
#include "theme/ThemeImageChecks.h"

#include "theme/ThemeDefinition.h"
#include "theme/ThemeValidationError.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

constexpr auto kUnsafeImage =
    "Theme asset must be one static PNG, JPEG, or WebP image within the supported safety limits.";
constexpr auto kNotCanonicalPNG = "Theme packages must contain canonical PNG images.";
constexpr auto kNotNormalized = "Theme image could not be normalized.";
constexpr auto kNormalizedTooLarge = "Normalized Theme image is too large.";
constexpr auto kScaleTooLarge = "Scaled Theme images cannot exceed 2048pt on their longest edge.";

const QByteArray kPNGSignature("\x89PNG\r\n\x1a\n", 8);

// The largest image an import may decode: the pixel-count limit at four bytes a pixel. Qt's own
// allocation limit would otherwise refuse some images our limits admit, or admit more.
constexpr int kDecodeAllocationLimitMB = 256;

[[noreturn]] void rejectImage(const char *message)
{
    throw ThemeValidationError(QString::fromLatin1(message));
}

// Formats that Qt can read but themes do not accept give none, which checkImage refuses.
std::optional<themeImageChecks::ImageType> imageTypeOf(const QByteArray &format)
{
    if (format == "png")
        return themeImageChecks::ImageType::png;
    if (format == "jpeg")
        return themeImageChecks::ImageType::jpeg;
    if (format == "webp")
        return themeImageChecks::ImageType::webp;
    return std::nullopt;
}

// Qt's PNG reader shows an animated PNG as its first frame alone; its frame count lies in the
// acTL chunk, which comes before the first IDAT chunk.
bool isAnimatedPNG(const QByteArray &bytes)
{
    // Chunks start right after the 8-byte signature. Each step skips 12 bytes of framing plus the
    // data: an IHDR chunk with 13 data bytes moves the offset from 8 to 8 + 12 + 13 = 33.
    qsizetype offset = kPNGSignature.size();
    while (offset + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + offset);
        const QByteArrayView type(bytes.constData() + offset + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        // The frame count is the first field of the chunk's data. One frame still passes as a
        // static image; a count cut off by the end of the bytes is treated as animated.
        if (type == "acTL")
            return offset + 12 > bytes.size() || qFromBigEndian<quint32>(bytes.constData() + offset + 8) != 1;
        // Length, type, data and CRC.
        if (length > quint32(bytes.size()))
            return false;
        offset += 12 + qsizetype(length);
    }
    return false;
}

// Asks the reader for the size without decoding pixels. The result is an invalid QSize when the
// reader cannot tell, so callers must test it.
QSize imageSizeOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

} // namespace

themeImageChecks::CheckedImage themeImageChecks::checkImage(const QByteArray &bytes, const ImageLimits &limits)
{
    if (bytes.size() > limits.maximumBytes || bytes.isEmpty())
        rejectImage(kUnsafeImage);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const auto type = imageTypeOf(reader.format());
    // The image count catches animations that Qt reports as several frames, such as WebP; PNG
    // needs the separate test below.
    if (!reader.canRead() || reader.imageCount() != 1)
        rejectImage(kUnsafeImage);
    if (!type || !limits.acceptedTypes.contains(*type))
        rejectImage(kUnsafeImage);
    if (*type == ImageType::png && isAnimatedPNG(bytes))
        rejectImage(kUnsafeImage);
    const QSize size = imageSizeOf(bytes);
    if (size.width() < 1 || size.height() < 1)
        rejectImage(kUnsafeImage);
    const int longestSide = std::max(size.width(), size.height());
    // Both limits are needed: with the import limits, 10000 x 8000 passes the side limit of 16384
    // but has 80,000,000 pixels, more than the 64,000,000 allowed.
    if (longestSide > limits.maximumLongestSide || double(size.width()) * double(size.height()) > limits.maximumPixels)
        rejectImage(kUnsafeImage);
    return {*type, size.width(), size.height()};
}

void themeImageChecks::checkCanonicalPNG(const QByteArray &bytes)
{
    // Tested first so that other formats get the sentence about canonical PNGs; later failures
    // carry checkImage's own.
    if (!bytes.startsWith(kPNGSignature))
        rejectImage(kNotCanonicalPNG);
    checkImage(bytes, {{ImageType::png}, kPackageImageBytes, kPackageImageLongestSide, kPackageImagePixels});
}

std::optional<QByteArray> themeImageChecks::renderNormalizedPNG(const QByteArray &bytes, int largestSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Applies the stored orientation when the pixels are read. The size asked for below is still
    // the stored one, before any turn.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMB);
    const QSize stored = reader.size();
    if (stored.isEmpty() || largestSide < 1)
        return std::nullopt;
    // Capped at 1 so that nothing is enlarged. The sides are kept at 1 or more because a thin
    // image could round away: 4000 x 1 with largestSide 1000 has the factor 0.25, and its height
    // would become 0.
    const double factor = std::min(1.0, double(largestSide) / std::max(stored.width(), stored.height()));
    const QSize target(std::max(1, int(std::lround(stored.width() * factor))),
                       std::max(1, int(std::lround(stored.height() * factor))));
    // A JPEG decodes straight at a smaller size; the others decode whole and are drawn smaller.
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // QPainter does not convert between colour spaces, so the pixels must be in sRGB before they
    // are drawn. An image without a valid colour space is drawn as it stands.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);

    // Sides of the upright image: the orientation may have turned it.
    const QSize upright = std::max(image.width(), image.height()) > largestSide
        ? image.size().scaled(largestSide, largestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
        : image.size();
    QImage bitmap(upright, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    // A new QImage has undefined contents, which would show through wherever the source is
    // transparent.
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the bitmap is encoded. Since only pixels are
        // drawn across, the source's embedded text and colour profile do not reach the PNG.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(upright)), image);
    }

    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(bitmap))
        return std::nullopt;
    return png;
}

QByteArray themeImageChecks::normalizeImage(const QByteArray &bytes, qint64 byteLimit)
{
    checkImage(bytes, {{ImageType::png, ImageType::jpeg, ImageType::webp},
                       kImportImageBytes,
                       kImportImageLongestSide,
                       kImportImagePixels});
    const QSize size = imageSizeOf(bytes);
    if (size.width() < 1 || size.height() < 1)
        rejectImage(kNotNormalized);
    const double width = size.width();
    const double height = size.height();
    const double longestSide = std::max(width, height);
    // The strictest of the pixel limit, the side limit and no enlargement wins. For 4000 x 4000
    // these are sqrt(4,000,000 / 16,000,000) = 0.5, 2048 / 4000 = 0.512 and 1, so the target is
    // 2000 and the result has exactly 4,000,000 pixels.
    const double factor =
        std::min({std::sqrt(kPackageImagePixels / (width * height)), kPackageImageLongestSide / longestSide, 1.0});
    int target = int(std::floor(factor * longestSide));
    if (target < 2)
        target = 1;
    // Each round renders from the original bytes, so losses from scaling do not add up.
    for (;;) {
        const auto png = renderNormalizedPNG(bytes, target);
        if (!png)
            rejectImage(kNotNormalized);
        if (png->size() <= byteLimit)
            return *png;
        // Truncation makes the target strictly smaller each time, as in 2000, 1700, 1445, so the
        // loop must end. From 1 it drops to 0, and the image is refused.
        target = int(target * 0.85);
        if (target == 0)
            rejectImage(kNormalizedTooLarge);
    }
}

std::optional<QSize> themeImageChecks::pixelSize(const QByteArray &bytes)
{
    const QSize size = imageSizeOf(bytes);
    if (!size.isValid())
        return std::nullopt;
    return size;
}

void themeImageChecks::checkImageScales(const ThemeDefinition &definition,
                                        const std::map<ThemeAssetRole, QByteArray> &images)
{
    struct ImageLayer {
        ThemeLayerKind kind;
        std::optional<ThemeAssetRole> asset;
        double scale;
    };
    // The layers are listed by hand: an image layer added to ThemeDefinition is checked only once
    // it is listed here.
    const ImageLayer layers[] = {
        {definition.capsule.background.kind, definition.capsule.background.asset, definition.capsule.background.scale},
        {definition.capsule.foregroundDecoration.kind, definition.capsule.foregroundDecoration.asset,
         definition.capsule.foregroundDecoration.scale},
        {definition.resultPanel.background.kind, definition.resultPanel.background.asset,
         definition.resultPanel.background.scale},
        {definition.resultPanel.foregroundDecoration.kind, definition.resultPanel.foregroundDecoration.asset,
         definition.resultPanel.foregroundDecoration.scale},
    };
    for (const ImageLayer &layer : layers) {
        if (layer.kind != ThemeLayerKind::image || !layer.asset)
            continue;
        const auto image = images.find(*layer.asset);
        // Without the image, or below without its size, no cap can be worked out, so the layer is
        // refused with the same sentence.
        if (image == images.end())
            rejectImage(kScaleTooLarge);
        const QSize size = imageSizeOf(image->second);
        if (!size.isValid())
            rejectImage(kScaleTooLarge);
        const double longestSide = std::max(size.width(), size.height());
        // The cap is held between 0.1 and 4: a longest side of 1024 allows 2048 / 1024 = 2, while
        // 256 would allow 8 and is cut to 4. The small addition absorbs rounding in a scale that
        // lies right at the cap. A zero side takes the lowest cap instead of dividing by zero.
        const double cap = longestSide > 0 ? std::min(std::max(2048 / longestSide, 0.1), 4.0) + 0.000001 : 0.1 + 0.000001;
        // Written as a negated comparison so that a NaN scale, for which every comparison is
        // false, is refused too.
        if (!(layer.scale <= cap))
            rejectImage(kScaleTooLarge);
    }
}

} // namespace talvenor
