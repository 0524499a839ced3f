/*
 * Keeps a line edit and a bound number in step, with every write snapped to a grid inside the
 * range. Typed text passes through parsing and snapping into the binding, and the field then shows
 * what the binding holds, not what was typed. The remembered shown text tells an edit from a mere
 * visit. Gaining focus opens an input session on the draft and losing it commits before closing
 * the session, so a visit's writes stay together.
 */
#include "theme_editor/controls/EditorNumericField.h"

#include "core/LanguageManager.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolTip>

#include <cmath>

namespace talvenor {

namespace {

// A tolerance for grid positions computed in floating point (24 / 0.5 must be 48 exactly).
constexpr double kGridTolerance = 1e-9;

} // namespace

std::optional<double> editorNumber::snapped(double x, double lower, double upper, double step)
{
    // Written as a negation so that a step of NaN is refused along with zero and negative ones.
    if (!std::isfinite(x) || !(step > 0))
        return std::nullopt;
    double value = std::round(x / step) * step;
    // Rounding can leave the range: 11 in 0...10 with step 4 rounds to 12, and the largest
    // multiple inside is 8.
    if (value > upper)
        value = std::floor(upper / step + kGridTolerance) * step;
    if (value < lower)
        value = std::ceil(lower / step - kGridTolerance) * step;
    // Reached when no multiple fits: in 5...7 with step 4, 6 goes to 8, then 4, then 8 again, and
    // ends as 5.
    if (value > upper || value < lower)
        value = lower;
    // -0 shows as "-0".
    return value == 0 ? 0.0 : value;
}

QString editorNumber::format(double value)
{
    const bool isWhole = std::abs(value - std::round(value)) < kGridTolerance;
    return QLocale().toString(value, 'f', isWhole ? 0 : 1);
}

std::optional<double> editorNumber::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool isNumber = false;
    // The user's locale goes first, so text that both can read takes its local meaning: where a
    // full stop groups thousands, "1.234" is 1234.
    double value = QLocale().toDouble(trimmed, &isNumber);
    if (!isNumber)
        value = QLocale::c().toDouble(trimmed, &isNumber);
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}

EditorNumericField::EditorNumericField(ThemeEditorBinding<double> value, Range range, double step,
                                       const QString &accessibleName, int width, ThemeEditorDraft *draft,
                                       const ThemeEditorFieldContext &fields, QWidget *parent)
    : ThemeEditorFieldBox(fields, parent)
    , m_value(std::move(value))
    , m_range(range)
    , m_step(step)
    , m_draft(draft)
{
    setFixedWidth(width);
    setAccessibleName(accessibleName);
    lineEdit().setAccessibleName(accessibleName);
    lineEdit().setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = lineEdit().font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    lineEdit().setFont(font);
    connect(&lineEdit(), &QLineEdit::returnPressed, this, &EditorNumericField::commitText);
    if (draft)
        connect(draft, &ThemeEditorDraft::definitionChanged, this, &EditorNumericField::refresh);
    show(m_value.get());
}

EditorNumericField::~EditorNumericField()
{
    detachField();
    // Closes a session still open if the field dies while focused. The pointer is null when the
    // draft went first.
    if (m_draft)
        m_draft->endInputSession(m_editingID);
}

void EditorNumericField::setRange(Range range)
{
    // The bound value is left as it is; the new range applies from the next write.
    m_range = range;
}

void EditorNumericField::refresh()
{
    // A draft change must not replace text the user is still typing.
    if (!isFieldFocused())
        show(m_value.get());
}

void EditorNumericField::show(double value)
{
    // Recorded even when the text already matches, because the commit compares against it.
    m_shownText = editorNumber::format(value);
    if (lineEdit().text() == m_shownText)
        return;
    // Stepping with Left and Right never moves the caret.
    const int caret = lineEdit().cursorPosition();
    lineEdit().setText(m_shownText);
    if (isFieldFocused())
        lineEdit().setCursorPosition(std::min(caret, int(m_shownText.size())));
}

void EditorNumericField::write(double candidate)
{
    if (const auto value = editorNumber::snapped(candidate, m_range.lower, m_range.upper, m_step))
        m_value.set(*value);
    // Reads the binding back, so a refused candidate restores the current value.
    show(m_value.get());
}

void EditorNumericField::commitText()
{
    // The display may be rounded: a stored 12.34 shows as "12.3", and committing that unedited
    // would lose the difference.
    if (lineEdit().text() == m_shownText)
        return;
    if (const auto typed = editorNumber::parse(lineEdit().text())) {
        write(*typed);
        // Takes the number as typed, since the write has already replaced the text with the
        // bounded value.
        sayBound(*typed);
    } else {
        show(m_value.get());
    }
}

// A typed number beyond the range is written as its bound; the field says which, where it stands.
void EditorNumericField::sayBound(double typed)
{
    std::optional<QString> said;
    if (typed > m_range.upper)
        said = localizedString(QStringLiteral("theme.editor.value_at_most_fmt")).arg(editorNumber::format(m_range.upper));
    else if (typed < m_range.lower)
        said = localizedString(QStringLiteral("theme.editor.value_at_least_fmt")).arg(editorNumber::format(m_range.lower));
    if (said)
        QToolTip::showText(lineEdit().mapToGlobal(QPoint(0, lineEdit().height())), *said, &lineEdit());
}

void EditorNumericField::fieldFocusChanged(bool isFocused)
{
    if (isFocused) {
        if (m_draft)
            m_draft->beginInputSession(m_editingID);
        return;
    }
    // The commit on leaving belongs to this visit's step.
    commitText();
    if (m_draft)
        m_draft->endInputSession(m_editingID);
}

bool EditorNumericField::fieldKeyPressed(QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        // Steps from the bound value, not from uncommitted text, which the write replaces.
        // Snapping also pulls a value onto the grid: 5.3 with step 1 goes up to 6.
        write(m_value.get() + m_step);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Left:
        write(m_value.get() - m_step);
        return true;
    default:
        return false;
    }
}

} // namespace talvenor
