/*
 * Paints three controls on top of QAbstractButton, which supplies the click, keyboard and checked
 * handling. The switch and the checkbox read their checked and enabled state directly each time
 * they paint. The push button instead keeps a hover flag and passes its state to a chrome
 * animation through followChrome, so whatever alters that state has to call it; its paintEvent
 * draws the look the animation currently shows.
 */
#include "theme_editor/controls/ThemeEditorToggles.h"

#include "theme_editor/controls/ThemeEditorChromeAnimation.h"
#include "theme_editor/controls/ThemeEditorFieldChrome.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace talvenor {

namespace chrome = themeEditorFieldChrome;

namespace {

constexpr double kToggleDisabledOpacity = 0.58;
// Together these add 17 to a button's content width, and only when it has an icon; sizeHint and
// paintEvent must reserve the same amount.
constexpr int kButtonSymbolSide = 13;
constexpr int kButtonSymbolSpacing = 4;

QColor accentOf(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

// The same colour and alpha as a field's resting border, so toggles and fields match side by side.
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
    // A transparent border means the fill alone forms the edge, as the checked toggles ask for.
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
    // Being checkable, the button flips its state before it emits clicked, so a handler receives
    // the new value.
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
    // Tests the frame and not the painted pill, so a press in the 12 points of height that the 16
    // high track leaves over still counts.
    return rect().contains(position);
}

void ThemeEditorSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter, so fill, border and knob fade together.
    painter.setOpacity(isEnabled() ? 1 : kToggleDisabledOpacity);
    const QPalette &colors = palette();
    const QRectF track = centred(rect(), 28, 16);
    // Checked is tested before enabled: a disabled switch that is on keeps its accent, only faded.
    // One that is off and disabled gets 0.025 × 0.58 = 0.0145 effective alpha.
    const QColor fill = isChecked() ? accentOf(colors)
        : isEnabled()               ? colors.color(QPalette::Active, QPalette::Base)
                                    : chrome::withAlpha(colors.color(QPalette::Active, QPalette::WindowText), 0.025);
    paintFramedShape(painter, track, track.height() / 2, fill, isChecked() ? QColor(Qt::transparent) : separatorOf(colors));
    const double knob = 12;
    // Measured from the track's left edge, the knob starts at 2 when off and at 28 - 2 - 12 = 14
    // when on, so the gap is 2 at either end. QRectF's right edge is left plus width, without
    // QRect's offset of one.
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
    // As in the switch, one opacity covers box and mark, so a disabled checkbox still shows
    // whether it is on.
    painter.setOpacity(isEnabled() ? 1 : kToggleDisabledOpacity);
    const QPalette &colors = palette();
    const QRectF box = centred(rect(), 15, 15);
    paintFramedShape(painter, box, 4, isChecked() ? accentOf(colors) : colors.color(QPalette::Active, QPalette::Base),
                     isChecked() ? QColor(Qt::transparent) : separatorOf(colors));
    // The insets leave the mark 8 × 7 inside the 15 × 15 box. White is fixed because the mark is
    // drawn only over the accent fill.
    if (isChecked())
        themeEditorSymbols::paintCheckmark(painter, box.adjusted(3.5, 4, -3.5, -4), Qt::white, 1.8);
}

// The animation is created in the initialiser list because setFont in the body can already reach
// changeEvent, which may use it.
ThemeEditorButton::ThemeEditorButton(const QString &text, const MotionPreferences &motion, QWidget *parent)
    : QAbstractButton(parent)
    , m_chrome(new ThemeEditorChromeAnimation(*this, motion))
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    QFont label = font();
    label.setPixelSize(11);
    label.setWeight(QFont::Medium);
    setFont(label);
    followChrome();
}

void ThemeEditorButton::followChrome()
{
    // Focus is passed as false, so this button never takes the chrome's accent border or its 1.5
    // width.
    m_chrome->follow(chrome::State{.isEnabled = isEnabled(),
                                   .isHovered = m_isHovered && isEnabled(),
                                   .isFocused = false,
                                   .isWindowActive = isActiveWindow()},
                     palette());
}

QSize ThemeEditorButton::sizeHint() const
{
    // Text 40 wide with an icon asks for 40 + 17 + 14 = 71 by 20.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int symbolWidth = icon().isNull() ? 0 : kButtonSymbolSide + kButtonSymbolSpacing;
    return QSize(textWidth + symbolWidth + int(2 * chrome::kSidePadding), int(chrome::kHeight));
}

void ThemeEditorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Pressed is tested first, then disabled; the opacity applies to frame, icon and text alike.
    painter.setOpacity(isDown() ? 0.78 : isEnabled() ? 1 : 0.64);
    const chrome::Look &look = m_chrome->shownLook();
    // A button made taller than the chrome's box (a drop area) is framed whole.
    const QRectF box = minimumHeight() > chrome::kHeight ? QRectF(rect()) : chrome::box(rect());
    // The box was chosen by the minimum height, not the current one, so a button merely stretched
    // by its layout keeps the 20 high frame.
    chrome::paint(painter, box, look);
    const QRectF label = box.adjusted(chrome::kSidePadding, 0, -chrome::kSidePadding, 0);
    const double symbolWidth = icon().isNull() ? 0 : kButtonSymbolSide + kButtonSymbolSpacing;
    // Clamped so that a button narrower than its padding and icon gets no negative text width.
    const double room = std::max(0.0, label.width() - symbolWidth);
    const int advance = fontMetrics().horizontalAdvance(text());
    const QString shown = advance <= room ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, int(room));
    const double textWidth = std::min<double>(advance, room);
    // Icon and text are centred as one group. At 100 wide with 40 of text and an icon, the group
    // is 57 wide and starts at 50 - 28.5 = 21.5, with the text at 38.5.
    const double left = label.center().x() - (symbolWidth + textWidth) / 2;
    if (!icon().isNull()) {
        const QRectF symbol(left, box.center().y() - kButtonSymbolSide / 2.0, kButtonSymbolSide, kButtonSymbolSide);
        icon().paint(&painter, symbol.toRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.setPen(look.foreground);
    painter.setFont(font());
    // The rectangle is only as wide as the measured text, so clipping is off to keep glyphs that
    // overhang their advance whole.
    painter.drawText(QRectF(left + symbolWidth, box.top(), textWidth, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shown);
}

void ThemeEditorButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    followChrome();
}

void ThemeEditorButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    followChrome();
}

void ThemeEditorButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Runs after the base class has handled the event; followChrome reads enabled state, window
    // activity and palette afresh, so nothing needs to be taken from the event.
    if (ThemeEditorChromeAnimation::changesLook(event->type()))
        followChrome();
}

} // namespace talvenor
