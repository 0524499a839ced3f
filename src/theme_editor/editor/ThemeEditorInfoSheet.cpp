/*
 * Builds a form over the draft by giving each text field a getter that reads the current
 * definition and a setter that writes back to it. Name, version and author share one helper that
 * works through a member pointer; the id and the description have setters of their own. Edits
 * reach the draft through those setters, so Done merely closes the dialog and no step here takes
 * edits back. The lambdas hold the draft by reference, so it must outlive the sheet.
 */
#include "theme_editor/editor/ThemeEditorInfoSheet.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/EditorTextField.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// A caption over its field, 4 apart.
QWidget *labelledCell(const QString &labelKey, QWidget *field)
{
    // Created without a parent: the layout the cell is later added to gives it one. The cell in
    // turn becomes the parent of the caption and the field.
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new QLabel(localizedString(labelKey));
    QFont font = caption->font();
    font.setPixelSize(11);
    caption->setFont(font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    column->addWidget(field);
    return block;
}

// A text field over one field of the definition, written through the draft.
EditorTextField *definitionField(ThemeEditorDraft &draft, const ThemeEditorFieldContext &fields, const QString &labelKey,
                                 QString ThemeDefinition::*member)
{
    // The member pointer is captured by value, so it stays valid after this function returns. The
    // getter asks the draft anew at each call and therefore sees changes made elsewhere, such as
    // an undo.
    return new EditorTextField(
        {.get = [&draft, member] { return draft.definition().*member; },
         .set =
             [&draft, member](QString text) {
                 // Copies the whole definition, changes one member and hands it back, so the other
                 // members keep the values they have at the moment of the edit.
                 ThemeDefinition definition = draft.definition();
                 definition.*member = std::move(text);
                 draft.setDefinition(std::move(definition));
             }},
        localizedString(labelKey), &draft, fields);
}

} // namespace

ThemeEditorInfoSheet::ThemeEditorInfoSheet(ThemeEditorDraft &draft, const ThemeEditorFieldContext &fields, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("theme-editor-info"));
    setWindowTitle(localizedString(QStringLiteral("theme.editor.theme_info")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);

    // The id is written through setThemeID instead of a plain member write, so the draft's own
    // handling of ids is not bypassed.
    m_id = new EditorTextField({.get = [&draft] { return draft.definition().id; },
                                .set = [&draft](QString text) { draft.setThemeID(text); }},
                               localizedString(QStringLiteral("theme.editor.theme_id")), &draft, fields);
    m_name = definitionField(draft, fields, QStringLiteral("theme.editor.name"), &ThemeDefinition::name);
    m_version = definitionField(draft, fields, QStringLiteral("theme.editor.version"), &ThemeDefinition::version);
    m_author = definitionField(draft, fields, QStringLiteral("theme.editor.author"), &ThemeDefinition::author);
    // This member is an optional string, which the QString member pointer of definitionField
    // cannot address, hence the separate getter and setter.
    m_description = new EditorTextField(
        {.get = [&draft] { return draft.definition().themeDescription.value_or(QString()); },
         .set =
             [&draft](QString text) {
                 ThemeDefinition definition = draft.definition();
                 // The emptiness test is evaluated before the text is moved from. A single space
                 // is not empty and is stored as a description.
                 definition.themeDescription = text.isEmpty() ? std::nullopt : std::optional(std::move(text));
                 draft.setDefinition(std::move(definition));
             }},
        localizedString(QStringLiteral("theme.editor.description")), &draft, fields);

    auto *content = new QWidget;
    auto *contentStack = new QVBoxLayout(content);
    contentStack->setContentsMargins(0, 0, 0, 0);
    contentStack->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(9);
    grid->addWidget(labelledCell(QStringLiteral("theme.editor.theme_id"), m_id), 0, 0);
    grid->addWidget(labelledCell(QStringLiteral("theme.editor.name"), m_name), 0, 1);
    grid->addWidget(labelledCell(QStringLiteral("theme.editor.version"), m_version), 1, 0);
    grid->addWidget(labelledCell(QStringLiteral("theme.editor.author"), m_author), 1, 1);
    // Equal stretch factors share spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    contentStack->addLayout(grid);
    contentStack->addWidget(labelledCell(QStringLiteral("theme.editor.description"), m_description));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 4, 4, 20);
    stack->setSpacing(16);
    stack->addWidget(themeInspector::section(localizedString(QStringLiteral("theme.editor.metadata")),
                                             localizedString(QStringLiteral("theme.editor.metadata_help")), content));
    auto *done = new QPushButton(localizedString(QStringLiteral("theme.editor.done")), this);
    done->setObjectName(QStringLiteral("theme-editor-info-done"));
    // Return triggers the default button, so it closes the sheet unless the focused widget
    // consumes the key.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    // These 16 add to the outer margin of 4, so the button ends 20 inside the sheet's right edge.
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addStretch(1);
    buttons->addWidget(done);
    stack->addLayout(buttons);
}

ThemeEditorInfoSheet::~ThemeEditorInfoSheet() = default;

} // namespace talvenor
