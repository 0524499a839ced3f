#pragma once

#include "theme_editor/controls/ThemeEditorBinding.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"

#include <QPointer>
#include <QUuid>

#include <optional>

namespace talvenor {

class ThemeEditorDraft;

// The number rules of the editor's numeric fields. Pure.
namespace editorNumber {

// x rounded to the nearest multiple of `step` (halves away from zero), then, when that lies
// outside the range, the nearest multiple inside it; a range holding no multiple gives its lower
// bound. A stored value therefore never passes a bound, even one off the grid. None for a value
// that is not finite.
std::optional<double> snapped(double x, double lower, double upper, double step);
// The user's locale with no fraction digits for a whole value and one otherwise.
QString format(double value);
// A number in the user's locale (or with a full stop); none for anything else.
std::optional<double> parse(const QString &text);

} // namespace editorNumber

// A compact numeric field for one value in a closed range, on a step grid. Typed text is written
// on Return or when the focus leaves, and only when it differs from what the field showed (merely
// visiting the field writes nothing); the arrow keys add or remove one step per press and per
// repeat, Left and Right included (they never move the caret). All writes of one visit run under
// the field's input session on the draft: one undo step.
class EditorNumericField final : public ThemeEditorFieldBox {
    Q_OBJECT
public:
    struct Range {
        double lower = 0;
        double upper = 0;
    };

    EditorNumericField(ThemeEditorBinding<double> value, Range range, double step, const QString &accessibleName,
                       int width, ThemeEditorDraft *draft, const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);
    ~EditorNumericField() override;

    const QUuid &editingID() const { return m_editingID; }
    // The range may follow other values of the draft (a radius bound by the height).
    void setRange(Range range);
    Range range() const { return m_range; }
    // Shows the bound value unless the field is being typed in.
    void refresh();

protected:
    void fieldFocusChanged(bool isFocused) override;
    bool fieldKeyPressed(QKeyEvent &event) override;

private:
    void write(double candidate);
    void commitText();
    void sayBound(double typed);
    void show(double value);

    ThemeEditorBinding<double> m_value;
    Range m_range;
    double m_step;
    QPointer<ThemeEditorDraft> m_draft;
    const QUuid m_editingID = QUuid::createUuid();
    // What the field last showed: text still equal to it is not an edit.
    QString m_shownText;
};

} // namespace talvenor
