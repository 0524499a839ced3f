/*
 * Surrounds a QLineEdit with a painted frame whose look follows two flags, hovered and focused.
 * Enter and leave events set the first; an event filter on the line edit sets the second and
 * offers key presses to a virtual hook before the line edit gets them. A change of either flag
 * goes through applyLook, which passes the state to the chrome animation and recolours the line
 * edit, and paintEvent draws the look the animation currently shows.
 */
#include "theme_editor/controls/ThemeEditorFieldBox.h"

#include "theme_editor/controls/ThemeEditorChromeAnimation.h"
#include "ui/AppFocusAnchorView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace talvenor {

namespace chrome = themeEditorFieldChrome;

ThemeEditorFieldBox::ThemeEditorFieldBox(const ThemeEditorFieldContext &context, QWidget *parent)
    : ThemeEditorFieldBox(context, parent, nullptr)
{
}

// A null focusAnchorHost makes the box its own click area. The three helpers exist before the body
// runs, which applyLook at its end relies on.
ThemeEditorFieldBox::ThemeEditorFieldBox(const ThemeEditorFieldContext &context, QWidget *parent,
                                         QWidget *focusAnchorHost)
    : QWidget(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_focusAnchor(new AppFocusAnchorView(focusAnchorHost ? focusAnchorHost : this, context.focusRegistry))
    , m_chrome(new ThemeEditorChromeAnimation(*this, context.motion))
{
    setAttribute(Qt::WA_Hover);
    // Focus given to the box lands in the line edit, so m_isFocused has to be tracked through the
    // filter and not through the box's own focus events.
    setFocusProxy(m_lineEdit);
    m_lineEdit->setFrame(false);
    QFont font = m_lineEdit->font();
    font.setPixelSize(11);
    m_lineEdit->setFont(font);
    m_lineEdit->installEventFilter(this);
    setMinimumHeight(int(chrome::kRowHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyLook();
}

ThemeEditorFieldBox::~ThemeEditorFieldBox()
{
    // A subclass may already have detached; removing a filter that is no longer installed does
    // nothing.
    detachField();
}

void ThemeEditorFieldBox::detachField()
{
    m_lineEdit->removeEventFilter(this);
}

bool ThemeEditorFieldBox::isFieldFocused() const
{
    return m_isFocused;
}

chrome::State ThemeEditorFieldBox::chromeState() const
{
    // The raw hover flag survives being disabled, so a box enabled again under a resting pointer
    // can show hover without a new enter event.
    return chrome::State{
        .isEnabled = isEnabled(),
        .isHovered = m_isHovered && isEnabled(),
        .isFocused = m_isFocused,
        .isWindowActive = isActiveWindow(),
    };
}

QSize ThemeEditorFieldBox::sizeHint() const
{
    return QSize(120, int(chrome::kRowHeight));
}

QSize ThemeEditorFieldBox::minimumSizeHint() const
{
    return QSize(int(2 * chrome::kSidePadding), int(chrome::kRowHeight));
}

void ThemeEditorFieldBox::applyLook()
{
    // Has to precede targetLook, so that the text colour read below belongs to the new state.
    m_chrome->follow(chromeState(), palette());
    // The text's colour changes only with the enabled state, which never eases.
    const chrome::Look &look = m_chrome->targetLook();
    QPalette fieldPalette = m_lineEdit->palette();
    // All three groups get the same colours, so the line edit doesn't restyle itself when its
    // window goes inactive; the transparent base lets the painted frame show through.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        fieldPalette.setColor(group, QPalette::Text, look.foreground);
        fieldPalette.setColor(group, QPalette::Base, Qt::transparent);
    }
    m_lineEdit->setPalette(fieldPalette);
    update();
}

void ThemeEditorFieldBox::setHovered(bool isHovered)
{
    if (m_isHovered == isHovered)
        return;
    m_isHovered = isHovered;
    applyLook();
}

void ThemeEditorFieldBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    chrome::paint(painter, chrome::box(rect()), m_chrome->shownLook());
}

void ThemeEditorFieldBox::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ThemeEditorFieldBox::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ThemeEditorFieldBox::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyLook changes the line edit's palette, not the box's, so it doesn't lead back here.
    if (ThemeEditorChromeAnimation::changesLook(event->type()))
        applyLook();
}

void ThemeEditorFieldBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRectF box = chrome::box(rect());
    // A box 120 wide and 28 high gives the text field x 7, y 5, width 106 and height 18; the 1 at
    // top and bottom keeps it off the border.
    m_lineEdit->setGeometry(box.adjusted(chrome::kSidePadding, 1, -chrome::kSidePadding, -1).toRect());
}

bool ThemeEditorFieldBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_lineEdit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool isFocused = event->type() == QEvent::FocusIn;
        // The window going inactive or a menu opening leaves the field focused in its window;
        // the window's first activation handing it the focus is a real gain.
        if (!isFocused && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)) {
            // Only the look is refreshed; m_isFocused stays true and the hook isn't called. When
            // the focus returns, the equality test below therefore finds nothing new to report.
            applyLook();
            break;
        }
        if (isFocused == m_isFocused)
            break;
        // Stored before the anchor and the hook run, so code they call already sees the new value
        // from isFieldFocused.
        m_isFocused = isFocused;
        // clearFocus sends a FocusOut that comes back through this filter, which then marks the
        // anchor inactive and reports the loss.
        m_focusAnchor->update(AppFocusAttachment{
            .isActive = isFocused,
            .cancelsOnDeactivation = false,
            .onBlur = [field = m_lineEdit] { field->clearFocus(); },
        });
        applyLook();
        fieldFocusChanged(isFocused);
        break;
    }
    case QEvent::KeyPress:
        if (fieldKeyPressed(*static_cast<QKeyEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvenor
