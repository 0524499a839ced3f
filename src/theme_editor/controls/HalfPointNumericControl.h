#pragma once

#include "theme_editor/controls/EditorNumericField.h"

#include <QWidget>

#include <memory>

namespace talvenor {

// A short caption in a 12 pt column before a 60 pt numeric field on the half-point grid; it keeps
// its own size in a wider row. A value that is not finite is written as the lower bound.
class HalfPointNumericControl final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCaptionWidth = 12;
    static constexpr int kFieldWidth = 60;

    HalfPointNumericControl(const QString &label, ThemeEditorBinding<double> value, EditorNumericField::Range range,
                            ThemeEditorDraft *draft, const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);

    EditorNumericField &field() const { return *m_field; }
    // The range may follow other values of the draft (an inset bound by the opposite one).
    void setRange(EditorNumericField::Range range);
    // The half-point rule: not finite → lower bound; else to the nearest half (halves away from
    // zero), clamped to the range.
    static double halfPointValue(double x, EditorNumericField::Range range);

private:
    EditorNumericField *m_field;
    // Shared with the field's setter, which clamps to the current range.
    std::shared_ptr<EditorNumericField::Range> m_range;
};

} // namespace talvenor
