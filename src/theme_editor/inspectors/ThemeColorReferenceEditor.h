#pragma once

#include "theme_editor/controls/ThemeRolePickerControl.h"
#include "theme_editor/inspectors/ThemeDefinitionBinding.h"
#include "theme_editor/inspectors/ThemeInspectorContext.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace talvenor {

class ScrubbablePercentageField;
class ThemeEditorCheckbox;

// The localised texts of the colour roles.
namespace themeColorRoleText {

// "theme.editor.role.<role>", localised.
QString title(ThemeColorRole role);
// "theme.editor.role_help.<role>", localised.
QString help(ThemeColorRole role);
// The titles of all eight roles, for the role pickers.
ThemeRolePickerControl::Titles titles();

} // namespace themeColorRoleText

// One colour reference of the definition: its binding and the name the overlay memory keeps it
// under. Make it with colorKeyPath().
struct ThemeColorKeyPath {
    // The reference's place in the definition, e.g. "capsule.content"; one name per reference.
    QString key;
    ThemeEditorBinding<ThemeColorReference> value;
};

// A key path through definitionBinding: `field` is a generic lambda naming the reference,
//     colorKeyPath(draft, "waveform.color", [](auto &d) -> auto & { return d.waveform.color; })
template<typename Field>
ThemeColorKeyPath colorKeyPath(ThemeEditorDraft &draft, QString key, Field field)
{
    return {.key = std::move(key), .value = definitionBinding<ThemeColorReference>(draft, std::move(field))};
}

// The two inspector rows through which every section edits one colour reference, 2 pt apart:
// - the colour row, under the caller's label: a role picker of all eight roles (swatches from
//   the draft's palette), then the opacity as a whole percentage;
// - the overlay row, "theme.editor.overlay": a checkbox, and while the reference has an
//   overlay, a picker of white and black and the overlay's percentage.
// Each control changes only its own part of the reference and writes the whole reference through
// the binding: one recorded edit per change. Switching the overlay off remembers the reference
// in the view's overlay memory; switching it on brings that overlay back (else white at 12 %).
// The overlay controls appear and disappear over 0.16 s, at once under reduce motion. Every
// control follows the draft's changes. Main thread only.
class ThemeColorReferenceEditor final : public QWidget {
    Q_OBJECT
public:
    ThemeColorReferenceEditor(const QString &label, ThemeColorKeyPath keyPath, ThemeInspectorContext context,
                              QWidget *parent = nullptr);
    ~ThemeColorReferenceEditor() override;

    // Switches the overlay as the checkbox does.
    void setOverlayEnabled(bool isOn);

    // Pieces tests reach.
    ThemeRolePickerControl &rolePicker() const { return *m_rolePicker; }
    ScrubbablePercentageField &opacityField() const { return *m_opacity; }
    ThemeEditorCheckbox &overlayCheckbox() const { return *m_overlayCheckbox; }
    ThemeRolePickerControl &overlayRolePicker() const { return *m_overlayRolePicker; }
    ScrubbablePercentageField &overlayOpacityField() const { return *m_overlayOpacity; }
    // The box holding the overlay's picker and percentage; hidden while there is no overlay.
    QWidget &overlayControls() const { return *m_overlayControls; }

private:
    void refresh();
    void showOverlayControls(bool isShown);
    void write(const std::function<void(ThemeColorReference &)> &change);

    ThemeColorKeyPath m_keyPath;
    ThemeInspectorContext m_context;
    QString m_label;
    ThemeRolePickerControl *m_rolePicker;
    ScrubbablePercentageField *m_opacity;
    ThemeEditorCheckbox *m_overlayCheckbox;
    QWidget *m_overlayControls;
    ThemeRolePickerControl *m_overlayRolePicker;
    ScrubbablePercentageField *m_overlayOpacity;
    // Where the overlay controls are going (shown or hidden), animated or not.
    bool m_isOverlayShown = false;
    QPointer<QVariantAnimation> m_overlayAnimation;
};

} // namespace talvenor
