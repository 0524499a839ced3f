#pragma once

#include "theme/ThemeDefinition.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The one look of every text and symbol inside a capsule.
namespace talvenor::capsuleText {

// The theme's capsule text font; a regular weight is raised to medium so that the short capsule
// lines hold up against busy backgrounds.
QFont font(const ThemeDefinition &theme, const std::optional<ThemeFontAsset> &fontAsset);
// The theme colour with its opacity multiplied by `factor`.
QColor color(const ThemeColorReference &reference, const ThemeDefinition &theme, double factor = 1.0);

// How one line of text fits its room: the font shrunk as far as `minimumScale` of its size, then
// the rest cut off with an ellipsis.
struct FittedLine {
    QFont font;
    QString text;
    double width = 0;
};
FittedLine fit(const QString &text, const QFont &font, double availableWidth, double minimumScale);
// Draws a fitted line centred vertically in `area`, at its left edge.
void drawLine(QPainter &painter, const QRectF &area, const FittedLine &line, const QColor &color);

// A symbol of `symbolSide` points, `spacing`, then the text fitted to what is left, the pair
// centred in `area`.
struct SymbolRow {
    QString symbol;
    QColor symbolColor;
    double symbolSide = 0;
    double spacing = 0;
    QString text;
    QColor textColor;
    double minimumScale = 1.0;
};
void drawSymbolRow(QPainter &painter, const QRectF &area, const SymbolRow &row, const QFont &font);
// Where drawSymbolRow puts the symbol and the text.
struct SymbolRowFrames {
    QRectF symbol;
    QRectF text;
};
SymbolRowFrames symbolRowFrames(const QRectF &area, const SymbolRow &row, const QFont &font);

} // namespace talvenor::capsuleText

// The capsule's symbols, bundled as SVGs drawn in black ink that takes the colour asked for:
// "checkmark", "exclamationmark.triangle.fill", "arrow.clockwise", "stopwatch", "mic.fill".
namespace talvenor::capsuleSymbol {

// The square a symbol of the system font at `pointSize` takes.
double side(double pointSize);
// Paints the symbol into `area`; nothing for an unknown name.
void paint(QPainter &painter, const QString &name, const QRectF &area, const QColor &color);
bool exists(const QString &name);

} // namespace talvenor::capsuleSymbol
