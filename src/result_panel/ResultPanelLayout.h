#pragma once

#include "result_panel/EditableTextProvider.h"
#include "theme/ThemeRecord.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace talvenor {

// The result panel's geometry and the rules that pick what its body shows, shared by the window
// (which sizes itself before the content exists) and the content.
namespace resultPanelLayout {

inline constexpr double kBodyWidth = 400;
inline constexpr double kTextWidth = 368;
inline constexpr double kFixedHeight = 73;
inline constexpr double kActivityRowHeight = 18;
inline constexpr double kMinimumBodyHeight = 160;
inline constexpr double kMaximumBodyHeight = 420;
inline constexpr double kDeliveryRowHeight = 44;
inline constexpr double kSecondActionRowHeight = 38;

struct ContentHeight {
    double total = 0; // body plus the delivery row
    double body = 0;
};

// `analyzingText` is what a loading reply shows (its override is not measured: the height stays
// put when the coordinator swaps the loading text).
ContentHeight measureContentHeight(const QFont &resultBodyFont, const EditableTextProvider &model,
                                   const QString &analyzingText);

enum class ActivityMode { none, streaming, replyLoading };
ActivityMode activityMode(const EditableTextProvider &model);

bool usesTwoRowActions(const EditableTextProvider &model, bool offersRetry);

// The body height the content reports: the measured total plus the second row of actions.
double reportedBodyHeight(const QFont &resultBodyFont, const EditableTextProvider &model,
                          const QString &analyzingText, bool offersRetry);

enum class EditorForm { replyLoading, replyFailure, streaming, readOnlyText, editor };
// `readOnlyContent`: drawn as a theme preview or inside the theme editor.
EditorForm editorForm(const EditableTextProvider &model, bool readOnlyContent);

// How far the theme's result-panel surface reaches beyond a body of `bodySize` on each edge: its
// image layers' overhang, and never less than its border.
ThemeInsets surfaceOutsets(const ThemeRecord &record, QSizeF bodySize);

// A theme text style's font; a `regular` style draws `baseWeight`.
QFont themeTextFont(const ThemeRecord &record, const ThemeTextStyle &style, ThemeFontWeight baseWeight);
// The result-body font of a theme; `baseWeight` is what a `regular` theme weight draws (the
// loading label never goes lighter than medium). Sizes are in logical pixels.
QFont resultBodyFont(const ThemeRecord &record, ThemeFontWeight baseWeight = ThemeFontWeight::regular);
// The font of the user's own text (the result as it streams, reads and is edited): the theme's
// result-body size and weight, and the installed font a theme names, but never a font the theme
// embeds. An embedded font may draw any character with any glyph (digits swapped, letters that
// look like others), and the text shown here is what Copy and Write back give to another
// program; the theme's own font still dresses the panel's labels and buttons.
QFont userTextFont(const ThemeRecord &record);
// The font the user's text is measured in for the height: bold exactly when the theme says bold.
QFont measuringFont(const ThemeRecord &record);

// The look used where no theme library is at hand: a dark rounded panel with white text.
const ThemeRecord &plainTheme();

// A theme colour against the record's palette, its opacity multiplied by `factor`.
QColor themeColor(const ThemeColorReference &reference, const ThemeColorPalette &palette, double factor = 1);

} // namespace resultPanelLayout

} // namespace talvenor
