#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

#include <optional>

namespace talvenor {

// The practice pages' editable multi-line field: a practice take writes its result here and the
// user may type too. Plain text only, whatever is pasted or dropped; lines wrap at the field's
// width and the field scrolls vertically only. The page's model owns the text: `setText` brings
// the field in line (leaving an equal text, and so the user's selection, alone) and `textEdited`
// reports what the user typed. Focus is asked for by a counter: each new value asks once, and a
// request made while the field is off screen waits until it is shown. Main thread.
class OnboardingPracticeTextInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qreal kFontPointSize = 12;
    static constexpr int kVerticalInset = 8;

    explicit OnboardingPracticeTextInput(QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    // A new text replaces the content with the insertion point at its end, scrolled into view.
    void setText(const QString &text);

    void setPlaceholder(const QString &placeholder) { setPlaceholderText(placeholder); }
    void setTextColor(const QColor &color);
    void setPlaceholderColor(const QColor &color);
    void setHorizontalInset(int inset);
    void setAccessibilityLabel(const QString &label) { setAccessibleName(label); }

    void setFocusRequest(int request);
    bool hasPendingFocus() const { return m_hasPendingFocus; }

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void grantPendingFocus();
    void setPaletteColor(QPalette::ColorRole role, const QColor &color);

    std::optional<int> m_lastFocusRequest;
    bool m_hasPendingFocus = false;
    bool m_isSyncingText = false;
};

} // namespace talvenor
