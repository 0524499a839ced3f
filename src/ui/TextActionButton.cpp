#include "ui/TextActionButton.h"

#include <QEnterEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

namespace talvenor {

namespace {
constexpr int kTextActionIconGap = 4;
// Between the label and its focus frame, inside the 8 points of room beside it.
constexpr int kFocusFramePadding = 3;
} // namespace

TextActionAppearance TextActionAppearance::of(bool isEnabled, bool isPressed, bool isHovering)
{
    TextActionAppearance appearance;
    appearance.tone = isHovering ? Tone::primary : Tone::secondary;
    if (!isEnabled)
        appearance.opacity = TextActionButton::kDisabledOpacity;
    else if (isPressed)
        appearance.opacity = TextActionButton::kPressedOpacity;
    return appearance;
}

TextActionButton::TextActionButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
}

TextActionAppearance TextActionButton::appearance() const
{
    return TextActionAppearance::of(isEnabled(), isDown(), m_isHovering);
}

// The palette's text colour is the primary label colour; the secondary one is the same colour
// faded, as the desktop palette has no role of its own for it.
QColor TextActionButton::labelColour() const
{
    QColor colour = palette().color(QPalette::Active, QPalette::WindowText);
    if (appearance().tone == TextActionAppearance::Tone::secondary)
        colour.setAlphaF(0.62);
    return colour;
}

QSize TextActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    int height = text().isEmpty() ? 0 : metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + (text().isEmpty() ? 0 : kTextActionIconGap);
        height = std::max(height, iconSize().height());
    }
    return {width + 2 * kHorizontalInset, std::max(kMinimumHeight, height)};
}

void TextActionButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const QRect content = rect().adjusted(kHorizontalInset, 0, -kHorizontalInset, 0);
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const bool hasIcon = !icon().isNull();
    const int iconWidth = hasIcon ? iconSize().width() + (text().isEmpty() ? 0 : kTextActionIconGap) : 0;
    int x = content.left() + std::max(0, (content.width() - textWidth - iconWidth) / 2);

    // The focus mark of the program's other buttons, drawn by the style (which may keep it for
    // keyboard focus alone), around the label and its icon in the room beside them, at full
    // strength while the label is dimmed for a press.
    QStyleOptionButton option;
    initStyleOption(&option);
    if (option.state & QStyle::State_HasFocus) {
        const int labelHeight = std::max(text().isEmpty() ? 0 : metrics.height(), hasIcon ? iconSize().height() : 0);
        const QRect label(x, content.center().y() - labelHeight / 2, iconWidth + textWidth, labelHeight);
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        const int padding = kFocusFramePadding;
        focus.rect = label.adjusted(-padding, -padding, padding, padding) & rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    painter.setOpacity(appearance().opacity);
    if (hasIcon) {
        const QRect iconRect(QPoint(x, content.center().y() - iconSize().height() / 2 + 1), iconSize());
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconWidth;
    }
    painter.setPen(labelColour());
    painter.setFont(font());
    painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

void TextActionButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QPushButton::enterEvent(event);
}

void TextActionButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace talvenor
