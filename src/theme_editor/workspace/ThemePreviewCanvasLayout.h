#pragma once

#include <QColor>

namespace talvenor {

// The backdrop behind the previews, chosen on the editor's toolbar.
enum class ThemePreviewCanvasBackground { light, dark };

// The preview column's measures and colours. Pure; any thread.
namespace themePreviewCanvas {

// The result grid's width (two 400-point columns 32 apart): the content never grows wider.
inline constexpr double kContentWidth = 832;
// Beyond this the canvas stops growing and is centred in the column.
inline constexpr double kMaximumWidth = 911;
inline constexpr double kVerticalPadding = 18;
inline constexpr double kSectionSpacing = 28;
inline constexpr double kTitleSpacing = 8;

struct Width {
    double canvas = 0;
    double sidePadding = 0;
    bool operator==(const Width &) const = default;
};

// The canvas for a column `offered` points wide: at most 911 wide, the side padding growing from
// 0 (at 832) to 39.5; nothing for a column of no width.
Width width(double offered);

QColor backdropColor(ThemePreviewCanvasBackground background);
// The section titles and state labels.
QColor labelColor(ThemePreviewCanvasBackground background);

// Looping animations run only while the sample plays, the saved version is not shown and the
// desktop does not ask for reduced motion.
bool continuousAnimations(bool isPreviewing, bool isComparing, bool reduceMotion);

} // namespace themePreviewCanvas

} // namespace talvenor
