/*
 * Carries text both ways between a line edit and a binding. Typing goes out through the setter,
 * and a draft change comes back through refresh, which holds off while the field has focus.
 * Gaining focus opens an input session under the field's own ID, and losing it closes that
 * session.
 */
#include "theme_editor/controls/EditorTextField.h"

#include "theme_editor/document/ThemeEditorDraft.h"

#include <QLineEdit>

namespace talvenor {

EditorTextField::EditorTextField(ThemeEditorBinding<QString> text, const QString &accessibleName,
                                 ThemeEditorDraft *draft, const ThemeEditorFieldContext &fields, QWidget *parent)
    : ThemeEditorFieldBox(fields, parent)
    , m_text(std::move(text))
    , m_draft(draft)
{
    lineEdit().setAccessibleName(accessibleName);
    setAccessibleName(accessibleName);
    // textEdited fires for the user's edits but not for setText, so refresh never writes back.
    connect(&lineEdit(), &QLineEdit::textEdited, this, [this](const QString &edited) { m_text.set(edited); });
    if (draft)
        connect(draft, &ThemeEditorDraft::definitionChanged, this, &EditorTextField::refresh);
    refresh();
}

EditorTextField::~EditorTextField()
{
    detachField();
    // A field removed while focused ends its own session; another field's stays.
    if (m_draft)
        m_draft->endInputSession(m_editingID);
}

void EditorTextField::refresh()
{
    if (isFieldFocused())
        return;
    const QString value = m_text.get();
    if (lineEdit().text() != value)
        lineEdit().setText(value);
}

void EditorTextField::fieldFocusChanged(bool isFocused)
{
    if (!m_draft)
        return;
    if (isFocused) {
        m_draft->beginInputSession(m_editingID);
    } else {
        m_draft->endInputSession(m_editingID);
        // Catches up on draft changes that refresh skipped during the visit.
        refresh();
    }
}

} // namespace talvenor
