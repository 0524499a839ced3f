#pragma once

#include <QWidget>

class QVariantAnimation;

#include <optional>

namespace talvenor {

// One line of text that shrinks its font to fit its width, down to `minimumScale` of its size,
// and is cut with an ellipsis only after that.
class FittedText : public QWidget {
    Q_OBJECT
public:
    FittedText(const QFont &font, double minimumScale, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The palette's window text colour unless set.
    void setColour(const std::optional<QColor> &colour);
    void setAlignment(Qt::Alignment alignment);
    // A new text rolls in from below while the old one leaves upward, like counting up; only
    // while the text is on screen.
    void setRollsOnChange(bool rolls) { m_rollsOnChange = rolls; }
    bool isRolling() const;

    // The font the text is drawn with at `width`.
    QFont fittedFont(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont fittedFont(const QString &text, int width) const;

    QString m_text;
    QFont m_font;
    double m_minimumScale;
    std::optional<QColor> m_colour;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_rollsOnChange = false;
    QString m_leavingText;
    QVariantAnimation *m_roll = nullptr;
};

} // namespace talvenor
