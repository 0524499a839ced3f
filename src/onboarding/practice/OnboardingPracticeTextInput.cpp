#include "onboarding/practice/OnboardingPracticeTextInput.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace talvenor {

OnboardingPracticeTextInput::OnboardingPracticeTextInput(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // The page draws the field's surroundings; the field itself is bare.
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setPaletteColor(QPalette::Base, Qt::transparent);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    document()->setDocumentMargin(0);
    setHorizontalInset(0);

    QFont font = QApplication::font();
    font.setPointSizeF(kFontPointSize);
    setFont(font);

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_isSyncingText)
            Q_EMIT textEdited(toPlainText());
    });

    // Like any first update: the field asks for the focus once, when it is first shown.
    setFocusRequest(0);
}

void OnboardingPracticeTextInput::setText(const QString &text)
{
    if (toPlainText() == text)
        return;
    m_isSyncingText = true;
    setPlainText(text);
    m_isSyncingText = false;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void OnboardingPracticeTextInput::setTextColor(const QColor &color)
{
    // The insertion point is drawn in the text colour.
    setPaletteColor(QPalette::Text, color);
}

void OnboardingPracticeTextInput::setPlaceholderColor(const QColor &color)
{
    setPaletteColor(QPalette::PlaceholderText, color);
}

void OnboardingPracticeTextInput::setHorizontalInset(int inset)
{
    // Margins outside the text area, so that the placeholder and the first line share one origin.
    setViewportMargins(inset, kVerticalInset, inset, kVerticalInset);
}

void OnboardingPracticeTextInput::setFocusRequest(int request)
{
    if (m_lastFocusRequest != request) {
        m_lastFocusRequest = request;
        m_hasPendingFocus = true;
    }
    grantPendingFocus();
}

void OnboardingPracticeTextInput::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    grantPendingFocus();
}

void OnboardingPracticeTextInput::grantPendingFocus()
{
    // Off screen the request waits: a hidden widget cannot become its window's focus.
    if (!m_hasPendingFocus || !isVisible())
        return;
    setFocus(Qt::OtherFocusReason);
    if (window()->focusWidget() == this)
        m_hasPendingFocus = false;
}

bool OnboardingPracticeTextInput::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText() || source->hasHtml();
}

void OnboardingPracticeTextInput::insertFromMimeData(const QMimeData *source)
{
    // Styled text arrives as its plain text; a clipboard with markup only is converted.
    const QString text =
        source->hasText() ? source->text() : QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void OnboardingPracticeTextInput::setPaletteColor(QPalette::ColorRole role, const QColor &color)
{
    QPalette colors = palette();
    colors.setColor(role, color);
    setPalette(colors);
}

} // namespace talvenor
