#pragma once

#include "theme/ThemeInspection.h"
#include "theme/ThemeTokens.h"
#include "theme_editor/inspectors/ThemeInspectorRows.h"

#include <QList>
#include <QVariant>

namespace talvenor {

class EditorSelect;

// The controls of each object's section in the editor's inspector: the capsule and the result
// panel (border, background, layout and the way to their image layers), the buttons, the texts,
// the indicators, the state colours and the four image layers. Built once per selection; every
// control reads and writes the draft and follows its changes.
namespace themeObjectInspectors {

using SurfaceMember = ThemeSurfaceStyle ThemeDefinition::*;
using TextStyleMember = ThemeTextStyle ThemeTypography::*;
using ActionColorsMember = ThemeActionColors ThemeActionColorStyles::*;

// The section's content for the object; none for an object whose section is built elsewhere.
QWidget *sectionContent(ThemeEditorObject object, const ThemeObjectSectionContext &context);

// Border, background and layout groups of a surface, and the button to its foreground image.
QWidget *surfaceStyleGroups(ThemeInspectorSectionBody &body, SurfaceMember surface);
// Width and height (capsule only), content insets and corner radius.
QList<QWidget *> surfaceGeometryRows(ThemeInspectorSectionBody &body, SurfaceMember surface);
// The size of a text style: a 60 pt field from `lower` to `upper` in half points.
EditorNumericField *fontSizeField(ThemeInspectorSectionBody &body, TextStyleMember style, double lower, double upper,
                                  const QString &accessibleName);
// The capsule's progress style: masked fill or hidden.
EditorSelect *progressStylePicker(ThemeInspectorSectionBody &body);
QString progressStyleTitle(ThemeProgressStyle style);

} // namespace themeObjectInspectors

} // namespace talvenor
