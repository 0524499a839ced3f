#pragma once

#include "theme/ThemeTokens.h"
#include "theme_editor/controls/ThemeEditorBinding.h"

class QWidget;

namespace talvenor {

struct ThemeEditorFieldContext;
class EditorSelect;
class ThemeEditorDraft;

// The weight control of one text style: an 88 pt select of regular, medium, semibold and bold
// (titled "theme.editor.weight.<weight>", read as "theme.editor.weight"). Choosing a weight
// writes the style back with only its weight changed, one recorded edit; the point size is never
// touched. It follows the draft's changes. Pass the style's binding, e.g.
//     themeFontWeightSelect(draft, definitionBinding<ThemeTextStyle>(
//         draft, [](auto &d) -> auto & { return d.typography.capsuleText; }), fields)
EditorSelect *themeFontWeightSelect(ThemeEditorDraft &draft, ThemeEditorBinding<ThemeTextStyle> style,
                                    const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);

} // namespace talvenor
