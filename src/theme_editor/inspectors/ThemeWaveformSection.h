#pragma once

#include "theme/ThemeDefinition.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/inspectors/ThemeInspectorContext.h"

#include <QWidget>

namespace talvenor {

class ThemeColorReferenceEditor;

// The ranges of the waveform's bar heights, worked out from the definition as it is now. Pure.
// They keep the minimum at least half a point below the maximum and the maximum half a point
// above the minimum, and cap the maximum at the room between the capsule's vertical content
// insets (never below 12 pt, never above 32 pt). A stored value outside its range stays as it is
// until its own field is edited.
namespace waveformRanges {

// Capsule height less its top and bottom content insets; not clamped.
double capsuleInnerHeight(const ThemeDefinition &definition);
// 1 … max(1, min(8, maximum − 0.5)).
EditorNumericField::Range minimumBarHeight(const ThemeDefinition &definition);
// min(B, H) … H, where B = max(12, minimum + 0.5) and H = min(32, max(inner height, B)).
EditorNumericField::Range maximumBarHeight(const ThemeDefinition &definition);

} // namespace waveformRanges

// The waveform object's inspector section: the bar colour (a colour-reference editor), the bar
// count (whole numbers, 3 … 12), width (2 … 10) and spacing (1 … 10) on the half-point grid, and
// the two heights, whose ranges follow every change of the draft. Each field writes its one
// field of the waveform, never another. Main thread only.
class ThemeWaveformSection final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeWaveformSection(ThemeInspectorContext context, QWidget *parent = nullptr);

    ThemeColorReferenceEditor &colorEditor() const { return *m_color; }
    EditorNumericField &countField() const { return *m_count; }
    EditorNumericField &widthField() const { return *m_width; }
    EditorNumericField &spacingField() const { return *m_spacing; }
    EditorNumericField &minimumHeightField() const { return *m_minimumHeight; }
    EditorNumericField &maximumHeightField() const { return *m_maximumHeight; }

private:
    void updateRanges();

    ThemeInspectorContext m_context;
    ThemeColorReferenceEditor *m_color;
    EditorNumericField *m_count;
    EditorNumericField *m_width;
    EditorNumericField *m_spacing;
    EditorNumericField *m_minimumHeight;
    EditorNumericField *m_maximumHeight;
};

} // namespace talvenor
