#pragma once

#include "theme/ThemeDefinition.h"
#include "theme/ThemeInspection.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/ThemeEditorBinding.h"
#include "theme_editor/inspectors/ThemeDefinitionBinding.h"
#include "theme_editor/inspectors/ThemeInspectorContext.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <vector>

namespace talvenor {

class ThemeEditorDraft;
class ThemeEditorSwitch;
class ThemeImageImporter;

// What every object section's controls reach: what all inspector sections are built with, the
// images of the layers, and the two moves a section may ask of the editor.
struct ThemeObjectSectionContext {
    ThemeInspectorContext inspector;
    ThemeImageImporter &images;
    // Selects an object as a click on its row in the object tree does.
    std::function<void(ThemeEditorObject)> selectObject;
    // Shows the global inspector, where the theme's font is chosen; the selection stays.
    std::function<void()> showSharedFont;
};

// A section's controls, built once per selection. Whatever the controls show beyond their own
// values (which rows are there, the ranges that follow other values) is brought up to date by
// the refreshers whenever the draft or the images change.
class ThemeInspectorSectionBody final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeInspectorSectionBody(const ThemeObjectSectionContext &context, QWidget *parent = nullptr);

    const ThemeObjectSectionContext &context() const { return m_context; }
    ThemeEditorDraft &draft() const { return m_context.inspector.draft; }
    // Runs `refresh` after every change, and once when the section is complete.
    void onRefresh(std::function<void()> refresh);
    void refresh();

private:
    ThemeObjectSectionContext m_context;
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
QWidget *button(ThemeInspectorSectionBody &body, const QString &text, const QIcon &icon, std::function<void()> action);

} // namespace themeInspectorRows

} // namespace talvenor
