#include "ui/ActionStyle.h"

#include "ui/BrandColors.h"

#include <QAbstractButton>
#include <QApplication>

namespace talvenor {

void applyActionStyle(QAbstractButton &button, bool usesAccentCTA)
{
    QFont font = button.font();
    font.setPixelSize(13);
    font.setWeight(usesAccentCTA ? QFont::Bold : QFont::Medium);
    button.setFont(font);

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
