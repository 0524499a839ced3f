/*
 * Turns theme tokens into what Qt draws with: colours from palette roles, fonts from PostScript
 * names, and the overhang of image layers. Colour references are mixed as plain doubles and
 * limited only on the way into a QColor, while font requests end in one chooser that falls back to
 * the system font. The overhang calculation rests on image pixel sizes, which come from the
 * package entry or from the encoded bytes. The installed-font catalog and the image size memo are
 * function-local statics shared by later calls.
 */
#include "theme/ThemeTokenResolution.h"

#include "platform/InstalledFontCatalog.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeImageBytesMemo.h"
#include "theme/ThemeLogging.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>


#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

double limitedOpacity(double opacity)
{
    // Written as a negated comparison so that NaN gives 0 too; with `opacity <= 0` a NaN would
    // slip through and std::min would return it.
    if (!(opacity > 0))
        return 0;
    return std::min(opacity, 1.0);
}

ThemeColor paletteEntry(const ThemePaletteColor &entry)
{
    // The palette stores no transparency, so a role starts opaque and entryValue() sets the alpha
    // afterwards.
    return {entry.red, entry.green, entry.blue, 1};
}

// The family installed under an exact PostScript name, empty when none is. The painters are
// free functions called from many views on the main thread, so the lookup has one catalog of its
// own, read from the desktop's font configuration on first use, as Qt's font database is.
QString installedFamilyForPostScriptName(const QString &postScriptName)
{
    static const std::unique_ptr<InstalledFontCatalog> catalog = InstalledFontCatalog::create();
    const std::optional<InstalledFontFace> face = catalog->face(postScriptName);
    return face ? face->family : QString();
}

QFont systemFont(double pointSize, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // QFont refuses point sizes of zero or less, so such a size, or NaN, keeps the one the
    // platform's general font has.
    font.setPointSizeF(pointSize > 0 ? pointSize : font.pointSizeF());
    font.setBold(bold);
    return font;
}

// The result refers into `typography`, which must outlive it.
const ThemeTextStyle &selectedStyle(ThemeTextStyleSelector style, const ThemeTypography &typography)
{
    switch (style) {
    case ThemeTextStyleSelector::capsuleText:
        return typography.capsuleText;
    case ThemeTextStyleSelector::resultBody:
        return typography.resultBody;
    case ThemeTextStyleSelector::resultAction:
        break;
    }
    return typography.resultAction;
}

// The fields that ThemeBackgroundSource and ThemeLayerSource have in common, so that
// imageOverflowInsets() can treat both layers in one loop.
struct LayerPlacement {
    ThemeLayerKind kind;
    std::optional<ThemeAssetRole> asset;
    double scale;
    ThemeOffset offset;
    bool clipsToShape;
};

} // namespace

ThemeColor themeColor::roleColor(ThemeColorRole role, const ThemeColorPalette &palette)
{
    switch (role) {
    case ThemeColorRole::primary:
        return paletteEntry(palette.primary);
    case ThemeColorRole::secondary:
        return paletteEntry(palette.secondary);
    case ThemeColorRole::accent:
        return paletteEntry(palette.accent);
    case ThemeColorRole::success:
        return paletteEntry(palette.success);
    case ThemeColorRole::warning:
        return paletteEntry(palette.warning);
    case ThemeColorRole::danger:
        return paletteEntry(palette.danger);
    case ThemeColorRole::white:
        return {1, 1, 1, 1};
    // Black shares the final return, which also answers for a value outside the enumeration.
    case ThemeColorRole::black:
        break;
    }
    return {0, 0, 0, 1};
}

QColor themeColor::drawnRoleColor(ThemeColorRole role, const ThemeColorPalette &palette)
{
    return toQColor(roleColor(role, palette));
}

ThemeColor themeColor::entryValue(const ThemeColorPalette &palette, const ThemeColorReference &reference)
{
    ThemeColor color = roleColor(reference.role, palette);
    if (reference.overlay) {
        const double mix = limitedOpacity(reference.overlay->opacity);
        const ThemeColor target = roleColor(reference.overlay->role, palette);
        // With a channel of 0.2, a white overlay and an opacity of 0.25 this gives 0.2 * 0.75 + 1
        // * 0.25 = 0.4. An overlay opacity of 1 replaces the colour entirely, and 0 leaves it
        // alone.
        color.red = color.red * (1 - mix) + target.red * mix;
        color.green = color.green * (1 - mix) + target.green * mix;
        color.blue = color.blue * (1 - mix) + target.blue * mix;
    }
    // Set after the mix and from the reference alone: the overlay's opacity shifts the colour but
    // never its transparency.
    color.alpha = limitedOpacity(reference.opacity);
    return color;
}

ThemeColor themeColor::resolvedColor(const ThemeColorReference &reference, const ThemeDefinition &theme)
{
    return entryValue(theme.palette, reference);
}

QColor themeColor::toQColor(const ThemeColor &color)
{
    // Limited while still a double, then narrowed, since QColor::fromRgbF() takes floats.
    const auto channel = [](double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); };
    return QColor::fromRgbF(channel(color.red), channel(color.green), channel(color.blue), channel(color.alpha));
}

QFont themeTypography::font(ThemeTextStyleSelector style, const ThemeDefinition &theme,
                            const std::optional<ThemeFontAsset> &asset)
{
    const ThemeFontReference &reference = theme.typography.font;
    return fontFor(reference.kind == ThemeFontSourceKind::embedded, reference.postScriptName, asset, false,
                   selectedStyle(style, theme.typography).pointSize);
}

QFont themeTypography::fontFor(bool isEmbedded, const QString &postScriptName,
                               const std::optional<ThemeFontAsset> &asset, bool bold, double pointSize)
{
    QString family;
    if (isEmbedded) {
        // An asset carrying another name is treated like a missing one: the family stays empty, so
        // the warning is written and the system font returned.
        if (asset && asset->postScriptName == postScriptName) {
            if (asset->lookup == ThemeFontLookup::systemFontUntilRegistered) {
                const std::optional<QString> settled = themeEmbeddedFonts::settledFamily(*asset);
                // Still being registered: the system font for now, and no word of a failure.
                if (!settled)
                    return systemFont(pointSize, bold);
                // Settled but empty means no usable family, which takes the warning path below,
                // unlike the silent early return.
                family = *settled;
            } else {
                family = themeEmbeddedFonts::family(*asset);
            }
        }
        if (family.isEmpty())
            qCWarning(lcTheme).noquote() << QStringLiteral("[Theme] Embedded font unavailable: ") + postScriptName;
    } else {
        family = installedFamilyForPostScriptName(postScriptName);
        if (family.isEmpty())
            qCWarning(lcTheme).noquote() << QStringLiteral("[Theme] System font unavailable: ") + postScriptName;
    }
    if (family.isEmpty())
        return systemFont(pointSize, bold);
    QFont font(family);
    font.setPointSizeF(pointSize > 0 ? pointSize : font.pointSizeF());
    font.setBold(bold);
    return font;
}

// Reached from worker threads as well as the main thread, through decodesOnTheSpot(), so the
// buffer and reader are local to each read.
std::optional<QSizeF> themeImagePixelSize(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The few images of the themes in view, asked for on every layout of every preview.
    static auto *sizes = new ThemeImageBytesMemo<std::optional<QSizeF>>(16); // outlives the workers, see themeBackgroundWork
    // The remembered value is itself optional, so a failed read has a result to keep just as a
    // size does.
    return sizes->value(data, [](const QByteArray &bytes) -> std::optional<QSizeF> {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Asks for the size without decoding the pixels; it is invalid when the bytes are no
        // readable image or the format cannot tell.
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return std::nullopt;
        return QSizeF(size);
    });
}

std::optional<QSizeF> themeImagePixelSize(const ThemeAssetBytes &image)
{
    if (const ThemeAssetBytes::PackageEntry *entry = image.packageEntry())
        return entry->pixelSize;
    return themeImagePixelSize(image.bytes());
}

ThemeInsets themeSurfaceStyle::imageOverflowInsets(const ThemeSurfaceStyle &surface, const ThemeAssetData &images,
                                                   QSizeF size)
{
    const ThemeBackgroundSource &background = surface.background;
    const ThemeLayerSource &decoration = surface.foregroundDecoration;
    const LayerPlacement layers[] = {
        {background.kind, background.asset, background.scale, background.offset, background.clipsToShape},
        {decoration.kind, decoration.asset, decoration.scale, decoration.offset, decoration.clipsToShape},
    };
    ThemeInsets overhang;
    for (const LayerPlacement &layer : layers) {
        // A fill has no size of its own and a clipped image ends at the outline, so neither can
        // overhang.
        if (layer.kind != ThemeLayerKind::image || !layer.asset || layer.clipsToShape)
            continue;
        const auto data = images.find(*layer.asset);
        if (data == images.end())
            continue;
        const std::optional<QSizeF> pixels = themeImagePixelSize(data->second);
        if (!pixels)
            continue;
        const double w = pixels->width() * layer.scale;
        const double h = pixels->height() * layer.scale;
        // The image's left edge relative to the surface's. An image 120 wide at scale 1 with
        // offset 5 on a surface 100 wide starts at (100 - 120) / 2 + 5 = -5, so it overhangs by 5
        // leading and by -5 + 120 - 100 = 15 trailing.
        const double x = (size.width() - w) / 2 + layer.offset.x;
        const double y = (size.height() - h) / 2 + layer.offset.y;
        // Each edge keeps the larger overhang of the two layers, not their sum, and the 0 stops an
        // image that ends inside the surface from giving a negative inset.
        overhang.top = std::max({overhang.top, 0.0, -y});
        overhang.leading = std::max({overhang.leading, 0.0, -x});
        overhang.bottom = std::max({overhang.bottom, 0.0, y + h - size.height()});
        overhang.trailing = std::max({overhang.trailing, 0.0, x + w - size.width()});
    }
    return overhang;
}

} // namespace talvenor
