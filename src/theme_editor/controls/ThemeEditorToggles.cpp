#include "theme_editor/controls/ThemeEditorToggles.h"

#include "theme_editor/controls/ThemeEditorFieldChrome.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace talvenor {

namespace chrome = themeEditorFieldChrome;

namespace {

constexpr double kToggleDisabledOpacity = 0.58;

QColor accentOf(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor separatorOf(const QPalette &palette)
{
    return chrome::withAlpha(palette.color(QPalette::Active, QPalette::Mid), 0.82);
}

// A shape filled, then stroked 1 pt inside its edge.
void paintFramedShape(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &border)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    if (border.alpha() == 0)
        return;
    QPainterPath edge;
    edge.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(edge, QPen(border, 1));
}

QRectF centred(const QRect &bounds, double width, double height)
{
    return QRectF(bounds.center().x() + 0.5 - width / 2, bounds.center().y() + 0.5 - height / 2, width, height);
}

} // namespace

ThemeEditorSwitch::ThemeEditorSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(accessibleName);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ThemeEditorSwitch::sizeHint() const
{
    return QSize(28, int(chrome::kRowHeight));
}

bool ThemeEditorSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ThemeEditorSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : kToggleDisabledOpacity);
    const QPalette &colors = palette();
    const QRectF track = centred(rect(), 28, 16);
    const QColor fill = isChecked() ? accentOf(colors)
        : isEnabled()               ? colors.color(QPalette::Active, QPalette::Base)
                                    : chrome::withAlpha(colors.color(QPalette::Active, QPalette::WindowText), 0.025);
    paintFramedShape(painter, track, track.height() / 2, fill, isChecked() ? QColor(Qt::transparent) : separatorOf(colors));
    const double knob = 12;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.color(QPalette::Active, QPalette::Button));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

ThemeEditorCheckbox::ThemeEditorCheckbox(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(accessibleName);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ThemeEditorCheckbox::sizeHint() const
{
    return QSize(28, 28);
}

bool ThemeEditorCheckbox::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void ThemeEditorCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : kToggleDisabledOpacity);
    const QPalette &colors = palette();
    const QRectF box = centred(rect(), 15, 15);
    paintFramedShape(painter, box, 4, isChecked() ? accentOf(colors) : colors.color(QPalette::Active, QPalette::Base),
                     isChecked() ? QColor(Qt::transparent) : separatorOf(colors));
    if (isChecked())
        themeEditorSymbols::paintCheckmark(painter, box.adjusted(3.5, 4, -3.5, -4), Qt::white, 1.8);
}

ThemeEditorButton::ThemeEditorButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    QFont label = font();
    label.setPixelSize(11);
    label.setWeight(QFont::Medium);
    setFont(label);
}

QSize ThemeEditorButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return QSize(textWidth + int(2 * chrome::kSidePadding), int(chrome::kHeight));
}

void ThemeEditorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.78 : isEnabled() ? 1 : 0.64);
    const chrome::Look look = chrome::look(
        chrome::State{.isEnabled = isEnabled(), .isHovered = m_isHovered && isEnabled(), .isFocused = false,
                      .isWindowActive = isActiveWindow()},
        palette());
    const QRectF box = chrome::box(rect());
    chrome::paint(painter, box, look);
    painter.setPen(look.foreground);
    painter.setFont(font());
    painter.drawText(box.adjusted(chrome::kSidePadding, 0, -chrome::kSidePadding, 0), Qt::AlignCenter, text());
}

void ThemeEditorButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    update();
}

void ThemeEditorButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    update();
}

} // namespace talvenor
