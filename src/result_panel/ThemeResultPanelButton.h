#pragma once

#include "theme/ThemeDefinition.h"

#include <QPushButton>

namespace talvenor {

// A result panel button in the theme's action colours: a rounded capsule with the label in the
// result-action text style, lighter under the pointer and faded when disabled.
class ThemeResultPanelButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    void setLook(const ThemeActionColors &colors, const ThemeDefinition &theme, const QFont &font);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The ring's width: 0 when the theme draws no border.
    double borderWidth() const;

    ThemeActionColors m_colors;
    ThemeColorPalette m_palette;
    bool m_borderEnabled = false;
    double m_borderWidth = 0;
};

} // namespace talvenor
