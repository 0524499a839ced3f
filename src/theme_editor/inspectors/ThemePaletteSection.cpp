/*
 * Shows a colour well for each palette role and edits the palette through a colour dialog. A click
 * opens the dialog together with a draft transaction, and each colour tried in it is written to
 * the draft at once, whose definitionChanged signal repaints the wells. Accepting commits the
 * transaction, while any other ending, including the destruction of the section, reverts it.
 * m_dialog marks that a dialog is open and m_dialogRole tells which colour it edits.
 */
#include "theme_editor/inspectors/ThemePaletteSection.h"

#include "core/LanguageManager.h"
#include "theme/ThemeTokenResolution.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeColorWell.h"
#include "theme_editor/inspectors/ThemeDefinitionBinding.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// White and black are shown with the other roles but have no entry in the palette, so they cannot
// be edited.
bool isFixedPaletteRole(ThemeColorRole role)
{
    return role == ThemeColorRole::white || role == ThemeColorRole::black;
}

// The pointer leads into the palette passed in and is valid only as long as that object. It is
// null for the two fixed roles.
ThemePaletteColor *entryOf(ThemeColorPalette &palette, ThemeColorRole role)
{
    switch (role) {
    case ThemeColorRole::primary:
        return &palette.primary;
    case ThemeColorRole::secondary:
        return &palette.secondary;
    case ThemeColorRole::accent:
        return &palette.accent;
    case ThemeColorRole::success:
        return &palette.success;
    case ThemeColorRole::warning:
        return &palette.warning;
    case ThemeColorRole::danger:
        return &palette.danger;
    case ThemeColorRole::white:
    case ThemeColorRole::black:
        break;
    }
    return nullptr;
}

QString fixedRoleText()
{
    return localizedString(QStringLiteral("theme.editor.fixed"));
}

} // namespace

// Works on its own copy of the palette and returns it. Channels become fractions, so QColor(255,
// 0, 51) is stored as about 1.0, 0.0 and 0.2. A fixed role returns the palette unchanged.
ThemeColorPalette ThemePaletteSection::withEntry(ThemeColorPalette palette, ThemeColorRole role, const QColor &color)
{
    ThemePaletteColor *entry = entryOf(palette, role);
    if (!entry)
        return palette;
    // QColor::toRgb() is the device RGB conversion; an invalid colour stays as given.
    const QColor device = color.isValid() ? color.toRgb() : color;
    *entry = {.red = device.redF(), .green = device.greenF(), .blue = device.blueF()};
    return palette;
}

ThemePaletteSection::ThemePaletteSection(ThemeInspectorContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QString::fromLatin1(kAnchor));
    auto *cells = new QWidget;
    auto *grid = new QGridLayout(cells);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int index = 0;
    for (ThemeColorRole role : kThemeColorRoleTable.allCases()) {
        auto *cell = new QWidget;
        cell->setMinimumHeight(28);
        cell->setMinimumWidth(10);
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(7);
        auto *well = new ThemeColorWell;
        well->setObjectName(QStringLiteral("theme-palette-well-") + kThemeColorRoleTable.text(role));
        well->setAccessibleName(themeColorRoleText::title(role));
        well->setAccessibleDescription(isFixedPaletteRole(role) ? fixedRoleText() : QString());
        well->setToolTip(isFixedPaletteRole(role) ? themeColorRoleText::help(role) + QStringLiteral(" \u00B7 ") + fixedRoleText()
                                       : themeColorRoleText::help(role));
        well->setEnabled(!isFixedPaletteRole(role));
        connect(well, &QAbstractButton::clicked, this, [this, role] { openColorDialog(role); });
        m_wells.emplace(role, well);
        auto *title = new QLabel(themeColorRoleText::title(role));
        title->setWordWrap(true);
        title->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(well, 0, Qt::AlignVCenter);
        line->addWidget(title, 1, Qt::AlignVCenter);
        // Fills two columns line by line: index 3 goes to row 1, column 1.
        grid->addWidget(cell, index / 2, index % 2, Qt::AlignLeft);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(themeInspector::section(
        localizedString(QStringLiteral("theme.editor.palette")), localizedString(QStringLiteral("theme.editor.palette_help")),
        themeInspector::group(localizedString(QStringLiteral("theme.editor.colors")), {cells})));

    // The wells get their first colours here, as definitionChanged reports only later changes.
    refresh();
    connect(&m_context.draft, &ThemeEditorDraft::definitionChanged, this, &ThemePaletteSection::refresh);
}

ThemePaletteSection::~ThemePaletteSection()
{
    // The section going away under an open dialog: the live colours go back.
    if (m_dialog) {
        // Disconnected before anything else, so that deleting the dialog cannot call back into a
        // section that is being destroyed.
        m_dialog->disconnect(this);
        // The transaction may already have been closed elsewhere, so it is reverted only if still
        // open.
        if (m_context.draft.isTransactionOpen())
            m_context.draft.revertTransaction();
        delete m_dialog;
    }
}

void ThemePaletteSection::refresh()
{
    const ThemeColorPalette &palette = m_context.draft.definition().palette;
    for (const auto &[role, well] : m_wells)
        well->setColor(themeColor::drawnRoleColor(role, palette));
}

// Runs for every colour tried in the dialog and once more on acceptance. It replaces the whole
// palette with a copy that differs in one entry.
void ThemePaletteSection::pick(ThemeColorRole role, const QColor &color)
{
    if (isFixedPaletteRole(role))
        return;
    definitionBinding<ThemeColorPalette>(m_context.draft, [](auto &d) -> auto & { return d.palette; })
        .set(withEntry(m_context.draft.definition().palette, role, color));
}

void ThemePaletteSection::openColorDialog(ThemeColorRole role)
{
    // One dialog at a time: a second one would change m_dialogRole under the first and begin
    // another transaction.
    if (isFixedPaletteRole(role) || m_dialog)
        return;
    m_dialogRole = role;
    // Window-modal on the editor; no opacity: a palette colour has none.
    auto *dialog = new QColorDialog(themeColor::drawnRoleColor(role, m_context.draft.definition().palette), window());
    dialog->setObjectName(QStringLiteral("theme-palette-color-dialog"));
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(themeColorRoleText::title(role));
    m_dialog = dialog;
    // Begun before the signals are connected and the dialog is shown, so every live change falls
    // inside the transaction and can be reverted as one.
    m_context.draft.beginTransaction();
    connect(dialog, &QColorDialog::currentColorChanged, this, [this](const QColor &color) { pick(m_dialogRole, color); });
    connect(dialog, &QDialog::finished, this, &ThemePaletteSection::dialogFinished);
    dialog->open();
}

void ThemePaletteSection::dialogFinished(int result)
{
    if (!m_dialog)
        return;
    ThemeEditorDraft &draft = m_context.draft;
    if (result == QDialog::Accepted) {
        // Writes the accepted colour before the commit, so that it is part of the committed edit.
        pick(m_dialogRole, m_dialog->selectedColor());
        draft.commitTransaction(localizedString(QStringLiteral("theme.editor.edit_action")));
    } else {
        draft.revertTransaction();
    }
    // The dialog deletes itself on close through WA_DeleteOnClose, so here it is only let go.
    // Clearing the pointer allows the next click to open a new one.
    m_dialog->disconnect(this);
    m_dialog = nullptr;
}

} // namespace talvenor
