/*
 * Chooses a glyph colour that fits the tray panel and repaints a template icon in that colour at a
 * fixed set of sizes.
 */
#include "app/StatusIconPalette.h"

#include "ui/ColourContrast.h"

#include <QPainter>
#include <QPixmap>

namespace talvenor::statusIconPalette {

namespace {

// XEmbed trays embed 16 to 24 pixel icons; StatusNotifier hosts and scaled screens ask for more.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

} // namespace

QColor glyphColour(const TrayPanelColours &panel, const QPalette &desktop)
{
    // A colour named by the tray wins outright, with no contrast check against the background.
    if (panel.symbolicForeground)
        return *panel.symbolicForeground;
    const QColor surface = panel.background.value_or(desktop.color(QPalette::Window));
    const QColor dark = QColor::fromRgba(kDarkGlyph);
    const QColor light = QColor::fromRgba(kLightGlyph);
    // On equal contrast the dark glyph is taken.
    return colourContrast::ratio(dark, surface) >= colourContrast::ratio(light, surface) ? dark : light;
}

QIcon tintedIcon(const QString &path, const QColor &glyph)
{
    const QIcon source(path);
    QIcon tinted;
    for (int size : kSizes) {
        QPixmap pixmap = source.pixmap(QSize(size, size));
        // A painter cannot work on a null pixmap. If the source yields none at any size, the
        // returned icon is empty.
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // Keeps the template's coverage, replaces its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // A pixel with alpha 128 ends up as the opaque glyph colour at alpha 128, so smooth edges
        // survive.
        painter.fillRect(pixmap.rect(), glyph);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

} // namespace talvenor::statusIconPalette
