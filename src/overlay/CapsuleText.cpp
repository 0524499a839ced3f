/*
 * Supplies the font, the colours, the line fitting and the symbol painting for a capsule's
 * content. A row's text is fitted first, and the symbol and text are then centred by the fitted
 * width; drawSymbolRow and symbolRowFrames do the same arithmetic separately and must change
 * together. Symbols are bundled SVGs recoloured in their source text, held in one static cache of
 * parsed renderers and another of drawn images. Neither cache has a lock, so symbols must be
 * painted from one thread.
 */
#include "overlay/CapsuleText.h"

#include "theme/ThemeTokenResolution.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

// At file scope: the resource initialiser's name must not carry a namespace.
static void initCapsuleSymbols()
{
    Q_INIT_RESOURCE(capsule_symbols);
}

namespace talvenor {

namespace {

QFont::Weight capsuleTextWeight(ThemeFontWeight weight)
{
    switch (weight) {
    case ThemeFontWeight::regular:
    case ThemeFontWeight::medium:
        return QFont::Medium;
    case ThemeFontWeight::semibold:
        return QFont::DemiBold;
    case ThemeFontWeight::bold:
        return QFont::Bold;
    }
    return QFont::Medium;
}

QString capsuleSymbolPath(const QString &name)
{
    // The static's initialiser runs on the first call only, so the resources are registered before
    // a path is handed out and not again for later ones.
    static const bool isRegistered = [] {
        initCapsuleSymbols();
        return true;
    }();
    Q_UNUSED(isRegistered);
    return QStringLiteral(":/capsule-symbols/") + name + QStringLiteral(".svg");
}

} // namespace

QFont capsuleText::font(const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &fontAsset)
{
    QFont result = themeTypography::font(ThemeTextStyleSelector::capsuleText, theme, fontAsset);
    // The capsule's size is in points of the screen, one logical pixel each; its text is measured
    // in the same points, or a 13-point line would not fit a 160-point capsule at 96 dpi.
    if (const double size = theme.typography.capsuleText.pointSize; size > 0)
        result.setPixelSize(std::max(1, int(std::lround(size))));
    result.setWeight(capsuleTextWeight(theme.typography.capsuleText.weight));
    return result;
}

QColor capsuleText::color(const ThemeColorReference &reference, const ThemeDefinition &theme, double factor)
{
    QColor result = themeColor::toQColor(themeColor::resolvedColor(reference, theme));
    // The clamp keeps a factor above 1 within range: an alpha of 0.8 times 1.5 becomes 1.0.
    result.setAlphaF(float(std::clamp(result.alphaF() * factor, 0.0, 1.0)));
    return result;
}

capsuleText::FittedLine capsuleText::fit(const QString &text, const QFont &font, double availableWidth,
                                         double minimumScale)
{
    FittedLine line{font, text, QFontMetricsF(font).horizontalAdvance(text)};
    // Without any room the text comes back at full size and uncut, so the returned width can
    // exceed the room.
    if (line.width <= availableWidth || availableWidth <= 0)
        return line;
    // A 150-point line in 120 points gives a scale of 0.8, and a 13-pixel font drops to
    // floor(10.4) = 10. With a minimum scale of 0.9 it stops at floor(11.7) = 11 and the ellipsis
    // does the rest; a minimum of 1 skips the shrinking.
    const double scale = std::max(minimumScale, availableWidth / line.width);
    if (scale < 1.0) {
        if (font.pixelSize() > 0)
            line.font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
        else
            line.font.setPointSizeF(font.pointSizeF() * scale);
        // Text width does not follow the font size exactly, so the line is measured again before
        // deciding whether to cut it.
        line.width = QFontMetricsF(line.font).horizontalAdvance(text);
    }
    if (line.width > availableWidth) {
        const QFontMetricsF metrics(line.font);
        line.text = metrics.elidedText(text, Qt::ElideRight, availableWidth);
        // The cut text can be narrower than the room, and the rows are centred by its real width.
        line.width = metrics.horizontalAdvance(line.text);
    }
    return line;
}

void capsuleText::drawLine(QPainter &painter, const QRectF &area, const FittedLine &line, const QColor &color)
{
    painter.save();
    painter.setFont(line.font);
    painter.setPen(color);
    // drawText clips to its rectangle, so the box is widened to the line's width when the area is
    // narrower.
    painter.drawText(QRectF(area.left(), area.top(), std::max(area.width(), line.width), area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
    painter.restore();
}

void capsuleText::drawSymbolRow(QPainter &painter, const QRectF &area, const SymbolRow &row, const QFont &font)
{
    const FittedLine line = fit(row.text, font, area.width() - row.symbolSide - row.spacing, row.minimumScale);
    // In a 160-point area, a 15-point symbol, 6 points of spacing and a 79-point text take 100
    // together, so the row starts 30 points from the left.
    const double left = area.center().x() - (row.symbolSide + row.spacing + line.width) / 2;
    capsuleSymbol::paint(painter, row.symbol,
                         QRectF(left, area.center().y() - row.symbolSide / 2, row.symbolSide, row.symbolSide),
                         row.symbolColor);
    drawLine(painter, QRectF(left + row.symbolSide + row.spacing, area.top(), line.width, area.height()), line,
             row.textColor);
}

capsuleText::SymbolRowFrames capsuleText::symbolRowFrames(const QRectF &area, const SymbolRow &row, const QFont &font)
{
    const FittedLine line = fit(row.text, font, area.width() - row.symbolSide - row.spacing, row.minimumScale);
    const double left = area.center().x() - (row.symbolSide + row.spacing + line.width) / 2;
    return {QRectF(left, area.center().y() - row.symbolSide / 2, row.symbolSide, row.symbolSide),
            QRectF(left + row.symbolSide + row.spacing, area.top(), line.width, area.height())};
}

double capsuleSymbol::side(double pointSize)
{
    // A point size of 13 gives round(14.95) = 15.
    return std::round(pointSize * 1.15);
}

bool capsuleSymbol::exists(const QString &name)
{
    return QFile::exists(capsuleSymbolPath(name));
}

void capsuleSymbol::paint(QPainter &painter, const QString &name, const QRectF &area, const QColor &color)
{
    // Parsed once per symbol and colour: the spinner and the pulsing dot repaint 30 times a second.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // The key leaves the alpha out because opacity is applied only when the image is drawn; a
    // fading symbol keeps using the same entry.
    const QString key = name + color.name(QColor::HexRgb);
    auto found = renderers.find(key);
    if (found == renderers.end()) {
        QFile file(capsuleSymbolPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return;
        QByteArray svg = file.readAll();
        // Replaces each "#000" in the source, so the ink must be written in that short form:
        // "#000000" would become the new colour followed by three stray zeros.
        svg.replace("#000", color.name(QColor::HexRgb).toLatin1());
        // A theme being edited passes through many colours; only the latest few are kept.
        if (renderers.size() >= 64)
            renderers.clear();
        // Inserted after any clearing, so the new entry survives it and found points into the
        // current table. A file that fails to parse is kept too, and is not read again on each
        // repaint.
        found = renderers.insert(key, std::make_shared<QSvgRenderer>(svg));
    }
    if (!(*found)->isValid())
        return;
    // Drawn once per symbol, colour and size: every preview of a theme being edited repaints its
    // symbols with each change of the surface beneath them.
    static QHash<QString, QImage> drawn;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Rendered in device pixels to stay sharp: a 15-point area at a ratio of 2 becomes 30 by 30.
    // The size is part of the image's key, so screens with different ratios get separate images.
    const QSize pixels = (area.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    const QString drawnKey = key + u'@' + QString::number(pixels.width()) + u'x' + QString::number(pixels.height());
    auto image = drawn.find(drawnKey);
    if (image == drawn.end()) {
        QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
        rendered.fill(Qt::transparent);
        QPainter symbolPainter(&rendered);
        symbolPainter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        (*found)->render(&symbolPainter, QRectF(QPointF(), QSizeF(pixels)));
        symbolPainter.end();
        // Set only after rendering: with the ratio already in place the painter would work in
        // logical units, and a rectangle given in pixels would come out too large.
        rendered.setDevicePixelRatio(ratio);
        if (drawn.size() >= 256)
            drawn.clear();
        image = drawn.insert(drawnKey, rendered);
    }
    painter.save();
    // Multiplied into the painter's current opacity so that a fade set by the caller still counts:
    // 0.5 with an alpha of 0.6 draws at 0.3.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(area, *image);
    painter.restore();
}

} // namespace talvenor
