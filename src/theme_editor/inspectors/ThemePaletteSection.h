#pragma once

#include "theme_editor/inspectors/ThemeInspectorContext.h"
#include "theme/ThemeTokens.h"

#include <QColorDialog>
#include <QPointer>
#include <QWidget>

#include <map>



namespace talvenor {

class ThemeColorWell;

// The palette section of the global inspector: eight cells in a two-column grid (primary with
// secondary, accent with success, warning with danger, white with black), each a colour well and
// the role's title. White and black are fixed: their wells are disabled. A palette well opens the
// colour dialog, window-modal and without opacity; while it is open every colour it passes
// through is written to the draft inside one transaction, so the previews follow; OK keeps the
// result as one undo step, Cancel puts the palette back and leaves none. Main thread only.
class ThemePaletteSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kAnchor = "theme-ai-palette";

    explicit ThemePaletteSection(ThemeInspectorContext context, QWidget *parent = nullptr);
    ~ThemePaletteSection() override;

    // The palette with `color` (in device RGB, its alpha dropped) as the role's entry; the same
    // palette for white or black.
    static ThemeColorPalette withEntry(ThemeColorPalette palette, ThemeColorRole role, const QColor &color);

    // Writes a picked colour for the role as one recorded edit; a pick for white or black changes
    // nothing.
    void pick(ThemeColorRole role, const QColor &color);
    // Opens the colour dialog for the role's well.
    void openColorDialog(ThemeColorRole role);

    ThemeColorWell &well(ThemeColorRole role) const { return *m_wells.at(role); }
    QColorDialog *colorDialog() const { return m_dialog; }

private:
    void refresh();
    void dialogFinished(int result);

    ThemeInspectorContext m_context;
    std::map<ThemeColorRole, ThemeColorWell *> m_wells;
    QPointer<QColorDialog> m_dialog;
    ThemeColorRole m_dialogRole = ThemeColorRole::primary;
};

} // namespace talvenor
