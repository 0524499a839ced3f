#pragma once

#include <QPalette>
#include <QPushButton>

namespace talvenor {

// How a quiet text action looks in one state: secondary text that turns primary under the
// pointer, dimmed by opacity alone when disabled (0.45, tested first) or pressed (0.7).
struct TextActionAppearance {
    enum class Tone { primary, secondary };
    Tone tone = Tone::secondary;
    qreal opacity = 1.0;

    friend bool operator==(const TextActionAppearance &, const TextActionAppearance &) = default;

    static TextActionAppearance of(bool isEnabled, bool isPressed, bool isHovering);
};

// A button that reads as a quiet label rather than a bordered control: the caller's text and
// icon in the caller's font, 8 pixels of room left and right, at least 30 high, the whole
// rectangle (room included) taking clicks. No frame or fill but the style's focus mark around the
// label while it has the keyboard focus; no animation.
class TextActionButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHorizontalInset = 8;
    static constexpr int kMinimumHeight = 30;
    static constexpr qreal kDisabledOpacity = 0.45;
    static constexpr qreal kPressedOpacity = 0.7;

    explicit TextActionButton(const QString &text = {}, QWidget *parent = nullptr);

    TextActionAppearance appearance() const;
    // The colour the label is drawn in now.
    QColor labelColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_isHovering = false;
};

} // namespace talvenor
