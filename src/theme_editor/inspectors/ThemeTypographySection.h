#pragma once

#include "theme_editor/inspectors/ThemeFontPicker.h"

namespace talvenor {

// The typography section of the global inspector: "theme.editor.theme_font" with one row, the
// font family, holding the font picker.
class ThemeTypographySection final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeTypographySection(ThemeFontPicker::Dependencies dependencies, QWidget *parent = nullptr);

    ThemeFontPicker &picker() const { return *m_picker; }

private:
    ThemeFontPicker *m_picker;
};

} // namespace talvenor
