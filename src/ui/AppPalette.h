#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace talvenor {

// The shared colours and the two settings fonts of the main window and the settings-like pages.
// The brand colours are fixed; the surface colours come from the desktop's palette, so the pages
// follow its light or dark look.
namespace appPalette {

QColor brandAccent();
QColor brandSelection();
QColor accentFill();   // brandAccent at opacity 0.1
QColor accentBorder(); // brandAccent at opacity 0.35
// Card fill and card border, from `widget`'s palette.
QColor textBackground(const QWidget &widget);
QColor separator(const QWidget &widget);
// Status texts: a check that worked, one that failed, and a warning.
QColor success();
QColor failure();
QColor warning();
QFont optionTitleFont();
QFont descriptionFont();

} // namespace appPalette
} // namespace talvenor
