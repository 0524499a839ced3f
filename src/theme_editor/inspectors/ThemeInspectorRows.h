#pragma once

#include "theme/ThemeDefinition.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/ThemeEditorBinding.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <vector>

namespace talvenor {

class ThemeEditorDraft;
class ThemeEditorSwitch;
class ThemeImageImporter;

// What every section's controls reach: the draft they edit, the images of the layers, and the
// two moves a section may ask of the editor.
struct ThemeInspectorContext {
    ThemeEditorDraft &draft;
    ThemeImageImporter &images;
    // Selects an object as a click on its row in the object tree does.
    std::function<void(ThemeEditorObject)> selectObject;
    // Shows the global inspector, where the theme's font is chosen; the selection stays.
    std::function<void()> showSharedFont;
};

// A field of the draft's definition as a control's binding: read from the current definition,
// written as one edit of a copy. `access` maps a definition to the field (a key path).
template<typename T, typename Access>
ThemeEditorBinding<T> draftFieldBinding(ThemeEditorDraft &draft, Access access);

// A section's controls, built once per selection. Whatever the controls show beyond their own
// values (which rows are there, the ranges that follow other values) is brought up to date by
// the refreshers whenever the draft or the images change.
class ThemeInspectorSectionBody final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeInspectorSectionBody(const ThemeInspectorContext &context, QWidget *parent = nullptr);

    const ThemeInspectorContext &context() const { return m_context; }
    // Runs `refresh` after every change, and once when the section is complete.
    void onRefresh(std::function<void()> refresh);
    void refresh();

private:
    ThemeInspectorContext m_context;
    std::vector<std::function<void()>> m_refreshers;
};

namespace themeInspectorRows {

// A switch under the row's label, showing the bound value after every change.
ThemeEditorSwitch *boundSwitch(ThemeInspectorSectionBody &body, const QString &label, ThemeEditorBinding<bool> value);
// A labelled row of one numeric field, `width` points wide, on the step grid of the range.
EditorNumericField *numericField(ThemeInspectorSectionBody &body, const QString &label,
                                 ThemeEditorBinding<double> value, EditorNumericField::Range range, double step,
                                 int width = 60);
// An editor button; `action` runs after the click has been handled, so it may replace the
// section.
QWidget *button(const QString &text, const QIcon &icon, std::function<void()> action);
// A bundled symbol drawn in the text colour of `palette`.
QIcon symbol(const QString &name, const QPalette &palette);

} // namespace themeInspectorRows

template<typename T, typename Access>
ThemeEditorBinding<T> draftFieldBinding(ThemeEditorDraft &draft, Access access)
{
    return {.get =
                [&draft, access] {
                    ThemeDefinition definition = draft.definition();
                    return T(access(definition));
                },
            .set =
                [&draft, access](T value) {
                    ThemeDefinition definition = draft.definition();
                    access(definition) = value;
                    draft.setDefinition(std::move(definition));
                }};
}

} // namespace talvenor
