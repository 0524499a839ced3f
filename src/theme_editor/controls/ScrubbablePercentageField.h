#pragma once

#include "theme_editor/controls/ThemeEditorBinding.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace talvenor {

struct ThemeEditorFieldContext;
class ThemeEditorDraft;
class ThemeEditorFieldBox;
class PercentTextBox;
class PercentScrubHandle;

// The percentage rules of the fraction field. Pure.
namespace editorPercent {

// A fraction as a whole percentage in 0…100 (halves away from zero); 0 for a value not finite.
int percentClamped(double fraction);
// "45", " 45 ", "45%", "+7", "-20" (→ 0), "150" (→ 1.0); none for anything else, fractions
// ("12.5") included.
std::optional<double> parsePercentText(const QString &text);
// The start's whole percentage plus dx truncated toward zero, within 0…100, as a fraction.
double scrubbedFraction(double start, double dx);

} // namespace editorPercent

// A fraction between 0 and 1 (an opacity, an overlay's strength) edited as a whole percentage:
// typed (written on Return or when the focus leaves, and only when the text differs from what
// the field last showed, so merely visiting never rewrites an off-grid value), stepped by the
// arrow keys, or scrubbed by dragging the "%" sign, one percentage point per point. Typing and
// scrubbing each run under their own input session on the draft: a visit's typing is one undo
// step, a drag another. Escape restores the value from when the field gained focus. A disabled
// field ignores drags, keys, hover and assistive adjustments. Main thread only.
class ScrubbablePercentageField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextWidth = 60;
    static constexpr int kHandleWidth = 10;
    static constexpr int kSpacing = 3;

    ScrubbablePercentageField(ThemeEditorBinding<double> value, const QString &accessibleName,
                              ThemeEditorDraft *draft, const ThemeEditorFieldContext &fields, QWidget *parent = nullptr);
    ~ScrubbablePercentageField() override;

    const QUuid &editingID() const { return m_editingID; }
    const QUuid &draggingID() const { return m_draggingID; }
    QString text() const;
    bool isScrubbing() const { return m_dragStartValue.has_value(); }
    // The text part: a field box of 60 pt.
    ThemeEditorFieldBox &textBox() const;
    QWidget &handle() const;
    // Assistive increment and decrement; false while disabled.
    bool adjust(int direction);
    // Shows the bound value unless the field is being typed in or scrubbed.
    void refresh();

    QSize sizeHint() const override;

private:
    friend class PercentTextBox;
    friend class PercentScrubHandle;

    void focusChanged(bool isFocused);
    bool keyPressed(QKeyEvent &event);
    void textEdited(const QString &text);
    void submitted();
    void escaped();
    void scrubMoved(double dx);
    void scrubEnded();

    void syncText();
    void commitText();
    void stepPercent(int direction);

    ThemeEditorBinding<double> m_value;
    QPointer<ThemeEditorDraft> m_draft;
    const QUuid m_editingID = QUuid::createUuid();
    const QUuid m_draggingID = QUuid::createUuid();
    PercentTextBox *m_textBox;
    PercentScrubHandle *m_handle;
    double m_editingStartValue = 0;
    std::optional<double> m_dragStartValue;
    // What the text part last showed: text still equal to it is not an edit.
    QString m_shownText;
};

} // namespace talvenor
