#pragma once

#include "theme_editor/controls/ThemeEditorBinding.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"

#include <QPointer>
#include <QUuid>

namespace talvenor {

class ThemeEditorDraft;

// A single-line text control of the inspector. Every keystroke writes the whole text through
// the binding; while the field holds the focus its edits run under its own input session on the
// draft, so one visit's typing is one undo step. It shows the bound value again on every change
// of the draft, except while it is being typed in. Without a draft it edits the binding alone.
class EditorTextField final : public ThemeEditorFieldBox {
    Q_OBJECT
public:
    EditorTextField(ThemeEditorBinding<QString> text, const QString &accessibleName, ThemeEditorDraft *draft,
                    const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);
    ~EditorTextField() override;

    const QUuid &editingID() const { return m_editingID; }
    // Shows the bound value unless the field is being typed in.
    void refresh();

protected:
    void fieldFocusChanged(bool isFocused) override;

private:
    ThemeEditorBinding<QString> m_text;
    QPointer<ThemeEditorDraft> m_draft;
    const QUuid m_editingID = QUuid::createUuid();
};

} // namespace talvenor
