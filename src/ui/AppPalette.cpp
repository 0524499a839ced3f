/*
 * Turns fixed colour pairs and palette roles into ready colours and fonts. The look-dependent
 * getters go through forCurrentLook, which reads the application palette on each call; nothing is
 * cached, so a caller that stores a result keeps the old look's colour after the desktop switches.
 * The surface getters read the given widget's palette instead.
 */
#include "ui/AppPalette.h"

#include "ui/BrandColors.h"
#include "ui/ColourContrast.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace talvenor::appPalette {

namespace {

// One colour in the light look and one in the dark look.
struct LookColours {
    QRgb light;
    QRgb dark;
};

constexpr LookColours kBrandAccent{0xFF1367D9, 0xFF65A1F2};
constexpr LookColours kSuccess{0xFF247B35, 0xFF35B64E};
constexpr LookColours kFailure{0xFFCD2A2A, 0xFFE68282};
constexpr LookColours kWarning{0xFFA25800, 0xFFF08300};

QColor forCurrentLook(LookColours colours)
{
    // The choice rests on the application's window colour, so a widget with a palette of its own
    // does not change it.
    const bool isDark = colourContrast::isDark(QApplication::palette().color(QPalette::Window));
    return QColor::fromRgba(isDark ? colours.dark : colours.light);
}

// Replaces the alpha rather than scaling it; the caller's colour is untouched because it comes by
// value.
QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

QColor brandAccent()
{
    return forCurrentLook(kBrandAccent);
}

QColor brandAccentOnDark()
{
    // Bypasses the look test, since the surface stays dark even in the light look.
    return QColor::fromRgba(kBrandAccent.dark);
}

QColor brandSelection()
{
    return QColor::fromRgba(brandcolors::kBrandSelection);
}

QColor accentFill()
{
    return withOpacity(brandAccent(), 0.1);
}

QColor accentBorder()
{
    return withOpacity(brandAccent(), 0.35);
}

QColor textBackground(const QWidget &widget)
{
    return widget.palette().color(QPalette::Base);
}

QColor separator(const QWidget &widget)
{
    // Mid reads as a hairline on both light and dark palettes.
    return widget.palette().color(QPalette::Mid);
}

QColor success()
{
    return forCurrentLook(kSuccess);
}

QColor failure()
{
    return forCurrentLook(kFailure);
}

QColor warning()
{
    return forCurrentLook(kWarning);
}

QFont optionTitleFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() + 1);
    font.setBold(true);
    return font;
}

QFont descriptionFont()
{
    return QApplication::font();
}

} // namespace talvenor::appPalette
