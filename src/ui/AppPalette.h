#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace talvenor {

// The shared colours and the two settings fonts of the main window and the settings-like pages.
// The surface colours come from the desktop's palette, so the pages follow its light or dark
// look. The accents drawn as text (brand accent, status texts) have a variant for each look,
// picked by the application palette's window colour, so they keep a contrast of 4.5:1 on its
// window and card colours; the selection colour is a fill under white text in both looks.
namespace appPalette {

QColor brandAccent();
QColor brandSelection();
// The brand accent on surfaces that are dark in either look (the onboarding's last page).
QColor brandAccentOnDark();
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
