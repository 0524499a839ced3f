#include "ui/AppPalette.h"

#include "ui/BrandColors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace talvenor::appPalette {

namespace {

constexpr QRgb kBrandAccent = 0xFF2F80ED;

QColor withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

QColor brandAccent()
{
    return QColor::fromRgba(kBrandAccent);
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
    return QColor(0x2E, 0x9E, 0x44);
}

QColor failure()
{
    return QColor(0xD7, 0x3A, 0x3A);
}

QColor warning()
{
    return QColor(0xE0, 0x7A, 0x00);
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
