#include "ui/ActionStyle.h"

#include "ui/BrandColors.h"

#include <QAbstractButton>
#include <QApplication>

namespace talvenor {

namespace {

// The accent at full strength under a white label: the desktop style's bevel would lighten the
// fill with a gradient and take the label's contrast below 4.5:1, so the button is drawn flat.
QString accentStyleSheet()
{
    const QColor accent = QColor::fromRgba(brandcolors::kBrandSelection);
    return QStringLiteral("QAbstractButton { background-color: %1; color: #ffffff; border: none; border-radius: 6px;"
                          " padding: 0 12px; }"
                          "QAbstractButton:pressed { background-color: %2; }"
                          "QAbstractButton:disabled { color: rgba(255, 255, 255, 153); }")
        .arg(accent.name(), accent.darker(115).name());
}

} // namespace

void applyActionStyle(QAbstractButton &button, bool usesAccentCTA)
{
    QFont font = button.font();
    font.setPixelSize(13);
    font.setWeight(usesAccentCTA ? QFont::Bold : QFont::Medium);
    button.setFont(font);

    // Before the palette: clearing a style sheet puts back the palette it found.
    button.setStyleSheet(usesAccentCTA ? accentStyleSheet() : QString());
    QPalette palette = QApplication::palette(&button);
    if (usesAccentCTA) {
        const QColor accent = QColor::fromRgba(brandcolors::kBrandSelection);
        palette.setColor(QPalette::Button, accent);
        palette.setColor(QPalette::ButtonText, Qt::white);
        QColor disabledText(Qt::white);
        disabledText.setAlphaF(0.6);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    }
    button.setPalette(palette);
}

} // namespace talvenor
