#pragma once

#include <QDialog>

namespace talvenor {

struct ThemeEditorFieldContext;
class EditorTextField;
class ThemeEditorDraft;

// The theme information sheet: the draft's id, name, version, author and description, each an
// undoable edit of the draft written as typed. Nothing is judged or trimmed here; the id is
// lower-cased and an empty description is none. The theme rules judge the values when the
// draft is previewed, exported or added. Window-modal over the editor, 400 wide, Done as its
// default button. Main thread only.
class ThemeEditorInfoSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    ThemeEditorInfoSheet(ThemeEditorDraft &draft, const ThemeEditorFieldContext &fields, QWidget *parent);
    ~ThemeEditorInfoSheet() override;

    EditorTextField &idField() const { return *m_id; }
    EditorTextField &nameField() const { return *m_name; }
    EditorTextField &versionField() const { return *m_version; }
    EditorTextField &authorField() const { return *m_author; }
    EditorTextField &descriptionField() const { return *m_description; }

private:
    EditorTextField *m_id = nullptr;
    EditorTextField *m_name = nullptr;
    EditorTextField *m_version = nullptr;
    EditorTextField *m_author = nullptr;
    EditorTextField *m_description = nullptr;
};

} // namespace talvenor
