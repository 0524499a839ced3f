/*
 * Wraps a font picker in one inspector section: the picker goes into a labelled row, the row into
 * a titled section with help text, and the section into the widget's layout.
 */
#include "theme_editor/inspectors/ThemeTypographySection.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"

#include <QVBoxLayout>

namespace talvenor {

// The dependencies are moved straight into the picker; the section keeps none of them.
ThemeTypographySection::ThemeTypographySection(ThemeFontPicker::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_picker(new ThemeFontPicker(std::move(dependencies)))
{
    setObjectName(QStringLiteral("theme-typography-section"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(themeInspector::section(
        localizedString(QStringLiteral("theme.editor.theme_font")),
        localizedString(QStringLiteral("theme.editor.typography_help")),
        themeInspector::row(localizedString(QStringLiteral("theme.editor.font_family")), {m_picker})));
}

} // namespace talvenor
