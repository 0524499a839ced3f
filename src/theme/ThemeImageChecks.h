#pragma once

#include "theme/ThemeTokens.h"

#include <QByteArray>
#include <QSize>

#include <map>
#include <optional>
#include <set>

namespace talvenor {

struct ThemeDefinition;

// The checks every image passes before a theme stores or draws it: bounded bytes and pixels,
// one static PNG, JPEG or WebP image, and imports turned into small canonical PNGs. Limits are
// tested on the bytes and the reported header before any pixel is decoded. Failures throw
// ThemeValidationError. Pure; any thread.
namespace themeImageChecks {

enum class ImageType { png, jpeg, webp };

inline constexpr qint64 kPackageImageBytes = 0x400000;
inline constexpr int kPackageImageLongestSide = 2048;
inline constexpr double kPackageImagePixels = 4'000'000;
inline constexpr qint64 kImportImageBytes = 0x2000000;
inline constexpr int kImportImageLongestSide = 0x4000;
inline constexpr double kImportImagePixels = 64'000'000;

struct ImageLimits {
    std::set<ImageType> acceptedTypes;
    qint64 maximumBytes = 0;
    int maximumLongestSide = 0;
    double maximumPixels = 0;
};

struct CheckedImage {
    ImageType type = ImageType::png;
    int width = 0;
    int height = 0;
};

CheckedImage checkImage(const QByteArray &bytes, const ImageLimits &limits);
// A package's image entry: PNG bytes by signature and by content, within the package limits.
void checkCanonicalPNG(const QByteArray &bytes);
// An imported image as a fresh PNG of at most 2,048 pixels on its longer side, 4,000,000 pixels
// and byteLimit bytes, upright, never enlarged.
QByteArray normalizeImage(const QByteArray &bytes, qint64 byteLimit);
// The image drawn into a new sRGB bitmap whose longer side is at most largestSide and encoded as
// PNG; none when any step fails.
std::optional<QByteArray> renderNormalizedPNG(const QByteArray &bytes, int largestSide);
// The image's size in pixels as its header states it; none when the bytes are no image.
std::optional<QSize> pixelSize(const QByteArray &bytes);
// Every image layer that names an asset must stay within 2,048 points on its longer edge.
void checkImageScales(const ThemeDefinition &definition, const std::map<ThemeAssetRole, QByteArray> &images);

} // namespace themeImageChecks

} // namespace talvenor
