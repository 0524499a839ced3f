/*
 * Edits a fraction as a whole percentage through a text box and a draggable "%" sign, both of
 * which forward their events to the owning field. Typed text waits for commitText, while arrow
 * steps and drags write to the binding at once; each path ends in syncText, which shows the bound
 * value again and records the text shown. m_dragStartValue marks a running drag and makes both
 * refresh and the commit on focus loss stand aside. Typing and dragging open separate input
 * sessions on the draft.
 */
#include "theme_editor/controls/ScrubbablePercentageField.h"

#include "theme_editor/controls/ThemeEditorFieldBox.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace talvenor {

int editorPercent::percentClamped(double fraction)
{
    // NaN would fail both range comparisons below and reach the int conversion, which is undefined
    // for it.
    if (!std::isfinite(fraction))
        return 0;
    // The limits are checked while the number is still a double, so a huge fraction never
    // overflows the int. For example, 0.125 gives 12.5 and rounds to 13.
    const double percent = std::round(fraction * 100);
    if (percent <= 0)
        return 0;
    return percent > 100 ? 100 : int(percent);
}

std::optional<double> editorPercent::parsePercentText(const QString &text)
{
    QString trimmed = text.trimmed();
    // One sign is removed, together with the space before it: "45 %" becomes "45", while "45%%"
    // keeps a sign and fails the pattern.
    if (trimmed.endsWith(u'%'))
        trimmed = trimmed.chopped(1).trimmed();
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (trimmed.isEmpty() || !wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool isNumber = false;
    // Read as a double, a digit run too long for an int still parses, so "99999999999" clamps to
    // 1.0 instead of being refused.
    const double number = trimmed.toDouble(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return std::clamp(number, 0.0, 100.0) / 100;
}

double editorPercent::scrubbedFraction(double start, double dx)
{
    // Truncation makes both directions need a full point of travel before a step: from 0.45, a dx
    // of -3.7 counts as -3 and gives 0.42.
    const double distance = std::isfinite(dx) ? std::trunc(dx) : 0;
    return std::clamp(percentClamped(start) + distance, 0.0, 100.0) / 100;
}

// The text part: forwards focus and keys to the field.
class PercentTextBox final : public ThemeEditorFieldBox {
public:
    // A press on the "%" sign is no click elsewhere: the drag itself drops the typing.
    PercentTextBox(ScrubbablePercentageField &field, const ThemeEditorFieldContext &fields)
        : ThemeEditorFieldBox(fields, &field, &field)
        , m_field(field)
    {
        setFixedWidth(ScrubbablePercentageField::kTextWidth);
        lineEdit().setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = lineEdit().font();
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
        lineEdit().setFont(font);
    }
    ~PercentTextBox() override { detachField(); }

protected:
    void fieldFocusChanged(bool isFocused) override { m_field.focusChanged(isFocused); }
    bool fieldKeyPressed(QKeyEvent &event) override { return m_field.keyPressed(event); }

private:
    ScrubbablePercentageField &m_field;
};

// The "%" sign that scrubs: a drag measured from the press, one percentage point per point.
class PercentScrubHandle final : public QWidget {
public:
    explicit PercentScrubHandle(ScrubbablePercentageField &field)
        : QWidget(&field)
        , m_field(field)
    {
        setFixedSize(ScrubbablePercentageField::kHandleWidth, 28);
        setMouseTracking(true);
        QFont sign = font();
        sign.setPixelSize(11);
        sign.setStyleHint(QFont::Monospace);
        sign.setFamily(QStringLiteral("monospace"));
        setFont(sign);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Active, QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%"));
    }
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        showsResizeCursor(isEnabled());
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        showsResizeCursor(false);
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            showsResizeCursor(false);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !isEnabled())
            return;
        m_pressX = event->position().x();
        // A move of zero starts the scrub on the press itself, fixing the start value and opening
        // the drag session before the pointer travels.
        m_field.scrubMoved(0);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_pressX && (event->buttons() & Qt::LeftButton))
            m_field.scrubMoved(event->position().x() - *m_pressX);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressX)
            return;
        // Clearing the press position makes later moves and a second release do nothing until the
        // next press.
        m_pressX.reset();
        m_field.scrubEnded();
    }

private:
    void showsResizeCursor(bool isShown)
    {
        if (isShown)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
    }

    ScrubbablePercentageField &m_field;
    // Where the left button went down, in the handle's coordinates; empty when no press is held.
    // Moves report their total distance from here, not the distance since the last move.
    std::optional<double> m_pressX;
};

ScrubbablePercentageField::ScrubbablePercentageField(ThemeEditorBinding<double> value, const QString &accessibleName,
                                                     ThemeEditorDraft *draft, const ThemeEditorFieldContext &fields,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_draft(draft)
    , m_textBox(new PercentTextBox(*this, fields))
    , m_handle(new PercentScrubHandle(*this))
{
    setAccessibleName(accessibleName);
    m_textBox->lineEdit().setAccessibleName(accessibleName);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_textBox);
    layout->addWidget(m_handle);
    setFixedSize(kTextWidth + kSpacing + kHandleWidth, 28);

    connect(&m_textBox->lineEdit(), &QLineEdit::textEdited, this, &ScrubbablePercentageField::textEdited);
    connect(&m_textBox->lineEdit(), &QLineEdit::returnPressed, this, &ScrubbablePercentageField::submitted);
    if (draft)
        connect(draft, &ThemeEditorDraft::definitionChanged, this, &ScrubbablePercentageField::refresh);
    // Gives commitText and escaped a value to fall back on before the field first gains focus.
    m_editingStartValue = m_value.get();
    syncText();
}

ScrubbablePercentageField::~ScrubbablePercentageField()
{
    // The pointer is null if the draft was destroyed first; otherwise both sessions are ended,
    // whichever way the field was last used.
    if (m_draft) {
        m_draft->endInputSession(m_editingID);
        m_draft->endInputSession(m_draggingID);
    }
}

QString ScrubbablePercentageField::text() const
{
    return m_textBox->lineEdit().text();
}

ThemeEditorFieldBox &ScrubbablePercentageField::textBox() const
{
    return *m_textBox;
}

QWidget &ScrubbablePercentageField::handle() const
{
    return *m_handle;
}

QSize ScrubbablePercentageField::sizeHint() const
{
    return QSize(kTextWidth + kSpacing + kHandleWidth, 28);
}

void ScrubbablePercentageField::syncText()
{
    // The record holds the rounded text, not the value: a bound 0.454 shows "45", and commitText
    // later compares against that "45", so the 0.454 survives a visit without typing.
    m_shownText = QString::number(editorPercent::percentClamped(m_value.get()));
    if (m_textBox->lineEdit().text() != m_shownText)
        m_textBox->lineEdit().setText(m_shownText);
}

void ScrubbablePercentageField::commitText()
{
    // Text the field showed itself is no edit: leaving it untouched writes nothing.
    if (text() == m_shownText)
        return;
    // Text that does not parse writes the value from the start of the visit. The sync afterwards
    // normalises what was typed, so "150" writes 1.0 and then reads "100".
    m_value.set(editorPercent::parsePercentText(text()).value_or(m_editingStartValue));
    syncText();
}

// Steps from the bound value, not from text still being typed, which the sync replaces. A bound
// 0.454 counts as 45, so one step up writes 0.46.
void ScrubbablePercentageField::stepPercent(int direction)
{
    const int percent = std::clamp(editorPercent::percentClamped(m_value.get()) + direction, 0, 100);
    m_value.set(percent / 100.0);
    syncText();
}

void ScrubbablePercentageField::refresh()
{
    // While a drag runs, scrubMoved updates the text itself after each write.
    if (!m_textBox->isFieldFocused() && !m_dragStartValue)
        syncText();
}

void ScrubbablePercentageField::focusChanged(bool isFocused)
{
    if (isFocused) {
        if (m_draft)
            m_draft->beginInputSession(m_editingID);
        // Taken anew on each visit, so Escape goes back to the value at this focus gain and not to
        // an older one.
        m_editingStartValue = m_value.get();
        syncText();
        return;
    }
    // A drag took the focus: its session has taken over and the typed text is dropped.
    if (m_dragStartValue)
        return;
    // The commit comes before the session ends, so its write still belongs to this visit's undo
    // step.
    commitText();
    if (m_draft)
        m_draft->endInputSession(m_editingID);
}

bool ScrubbablePercentageField::keyPressed(QKeyEvent &event)
{
    if (!isEnabled())
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        stepPercent(1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Left:
        stepPercent(-1);
        return true;
    case Qt::Key_Escape:
        escaped();
        return true;
    default:
        return false;
    }
}

void ScrubbablePercentageField::textEdited(const QString &edited)
{
    // The sign already stands beside the box, so a typed one is dropped. setText does not emit
    // textEdited, so this does not call itself again.
    if (edited.endsWith(u'%'))
        m_textBox->lineEdit().setText(edited.chopped(1));
}

void ScrubbablePercentageField::submitted()
{
    // Committing first leaves the text equal to m_shownText, so the commit that follows from
    // losing the focus finds nothing to write.
    commitText();
    m_textBox->lineEdit().clearFocus();
}

void ScrubbablePercentageField::escaped()
{
    // The value is restored and shown before the focus goes. In the other order, the focus loss
    // would commit the typed text first.
    m_value.set(m_editingStartValue);
    syncText();
    m_textBox->lineEdit().clearFocus();
}

bool ScrubbablePercentageField::adjust(int direction)
{
    if (!isEnabled())
        return false;
    // Any positive direction is one point up; everything else, zero included, is one point down.
    stepPercent(direction > 0 ? 1 : -1);
    return true;
}

void ScrubbablePercentageField::scrubMoved(double dx)
{
    if (!isEnabled())
        return;
    // The first move of a drag takes the bound value as its start, and later moves keep using that
    // one.
    const double start = m_dragStartValue.value_or(m_value.get());
    if (!m_dragStartValue) {
        // Must be set before clearFocus: focusChanged reads it to tell a drag from an ordinary
        // exit, and without it the half-typed text would be committed.
        m_dragStartValue = start;
        m_textBox->lineEdit().clearFocus();
        if (m_draft)
            m_draft->beginInputSession(m_draggingID);
    }
    // Each write is computed from the start and the whole distance, so truncation never adds up.
    // From 0.45, a dx of 12.6 gives 0.57, and dragging back to 0 returns to 0.45.
    m_value.set(editorPercent::scrubbedFraction(start, dx));
    syncText();
}

void ScrubbablePercentageField::scrubEnded()
{
    // No scrub may have started, as scrubMoved refuses while the field is disabled; then there is
    // no session to end.
    if (!m_dragStartValue)
        return;
    m_dragStartValue.reset();
    if (m_draft)
        m_draft->endInputSession(m_draggingID);
}

} // namespace talvenor
