/*
 * Shows a button that compares for as long as it is held, by the left mouse button or Space, and
 * signals each start and end. User input goes through report, which sets the check state and
 * emits, while setComparing changes the state without emitting. A mouse hold also installs an
 * application-wide event filter, paired with m_isWaitingForRelease, so that a release elsewhere
 * still ends it. Hiding or destroying the control ends comparing too. Assistive tools get a toggle
 * instead, since they cannot hold.
 */
#include "theme_editor/controls/ThemeEditorCompareControl.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeEditorFieldChrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace talvenor {

namespace {

// The assistive "press" toggles comparing instead of clicking.
class CompareControlAccessible final : public QAccessibleWidget {
public:
    explicit CompareControlAccessible(ThemeEditorCompareControl *control)
        : QAccessibleWidget(control, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The plain widget interface does not report a check state, so it is added here for
        // assistive tools to announce.
        state.checkable = true;
        state.checked = control()->isComparing();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            control()->performAccessiblePress();
    }

private:
    ThemeEditorCompareControl *control() const { return static_cast<ThemeEditorCompareControl *>(widget()); }
};

QAccessibleInterface *compareControlAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("talvenor::ThemeEditorCompareControl") && object && object->isWidgetType())
        return new CompareControlAccessible(static_cast<ThemeEditorCompareControl *>(object));
    // A null result lets Qt go on to the other installed factories.
    return nullptr;
}

} // namespace

ThemeEditorCompareControl::ThemeEditorCompareControl(QWidget *parent)
    : QAbstractButton(parent)
{
    // A static local is initialised once, so the factory is installed a single time however many
    // controls are created.
    static const bool isFactoryInstalled = [] {
        QAccessible::installFactory(compareControlAccessible);
        return true;
    }();
    Q_UNUSED(isFactoryInstalled);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(localizedString("theme.editor.compare"));
    setToolTip(localizedString("theme.editor.compare"));
}

ThemeEditorCompareControl::~ThemeEditorCompareControl()
{
    stopWaitingForRelease();
    // Removed while held: the editor must not stay on the saved theme.
    if (isComparing())
        Q_EMIT comparingChanged(false);
}

// Lets the owner set the state without hearing its own change back. Turning comparing off also
// forgets a held press, so the later release reports nothing.
void ThemeEditorCompareControl::setComparing(bool isComparing)
{
    setChecked(isComparing);
    if (!isComparing)
        stopWaitingForRelease();
}

void ThemeEditorCompareControl::report(bool isComparing)
{
    // The check state changes before the signal, so a slot that reads the button sees the new one.
    setChecked(isComparing);
    Q_EMIT comparingChanged(isComparing);
}

void ThemeEditorCompareControl::stopWaitingForRelease()
{
    // The flag and the application filter are set and cleared together, which makes a repeated
    // call harmless.
    if (!m_isWaitingForRelease)
        return;
    m_isWaitingForRelease = false;
    qApp->removeEventFilter(this);
}

bool ThemeEditorCompareControl::performAccessiblePress()
{
    if (!isEnabled())
        return false;
    // The state stays as toggled until the next press or another event ends it; there is no
    // release to wait for.
    report(!isComparing());
    return true;
}

QSize ThemeEditorCompareControl::sizeHint() const
{
    return QSize(28, 24);
}

void ThemeEditorCompareControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : 0.5);
    const QPalette &colors = palette();
    // The half-point inset centres the 1-wide pen on whole pixels. At 28 by 24 the frame runs from
    // 0.5 to 27.5 across, and its centre is (14, 12).
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(themeEditorFieldChrome::withAlpha(colors.color(QPalette::Mid), 0.82), 1));
    painter.setBrush(isComparing() ? themeEditorFieldChrome::withAlpha(colors.color(QPalette::Highlight), 0.25)
                                   : colors.color(QPalette::Button));
    painter.drawRoundedRect(frame, 5, 5);
    // Two overlapping squares: the saved version behind the draft.
    const QPointF centre = frame.center();
    const QColor ink = colors.color(QPalette::ButtonText);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 1.2));
    painter.drawRoundedRect(QRectF(centre.x() - 6, centre.y() - 6, 8, 8), 1.5, 1.5);
    // The front square is filled to cover the corner of the one behind: around (14, 12) they span
    // 8 to 16 and 12 to 20 across, overlapping by 4.
    painter.setBrush(isComparing() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Button));
    painter.drawRoundedRect(QRectF(centre.x() - 2, centre.y() - 2, 8, 8), 1.5, 1.5);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 4.5, 4.5);
    }
}

void ThemeEditorCompareControl::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The base handler is not called, so QAbstractButton's own click toggling does not interfere
    // with the hold.
    report(true);
    // Clears an earlier press whose release never came, so the flag and filter start afresh.
    stopWaitingForRelease();
    // The implicit grab brings the release here; the application filter catches one that lands
    // elsewhere (the grab lost to a popup or another window).
    m_isWaitingForRelease = true;
    qApp->installEventFilter(this);
    event->accept();
}

void ThemeEditorCompareControl::mouseReleaseEvent(QMouseEvent *event)
{
    // An application filter sees events before their receiver, so eventFilter usually handles the
    // release first. The flag is then already cleared and the end is not reported twice.
    if (event->button() == Qt::LeftButton && m_isWaitingForRelease) {
        stopWaitingForRelease();
        report(false);
    }
    event->accept();
}

bool ThemeEditorCompareControl::eventFilter(QObject *watched, QEvent *event)
{
    // Releases of other buttons pass by without ending the hold.
    if (m_isWaitingForRelease && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        stopWaitingForRelease();
        report(false);
    }
    // The event continues to its own target.
    return QAbstractButton::eventFilter(watched, event);
}

void ThemeEditorCompareControl::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        // Space is kept from the base class, which would otherwise treat the press and release as
        // a click and toggle the button.
        report(true);
        event->accept();
        return;
    case Qt::Key_Escape:
        // Escape during a mouse hold ends comparing at once, and the button's later release is
        // then ignored.
        stopWaitingForRelease();
        report(false);
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void ThemeEditorCompareControl::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // A held key repeats its release too; only the real one ends comparing.
        if (event->isAutoRepeat()) {
            event->accept();
            return;
        }
        // A mouse press may still be held at this point; dropping its wait keeps its release from
        // reporting the end again.
        stopWaitingForRelease();
        report(false);
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void ThemeEditorCompareControl::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // A hidden control may never receive the release, so the hold ends here. The check below keeps
    // a control that was not comparing from signalling each time it is hidden.
    stopWaitingForRelease();
    if (isComparing())
        report(false);
}

} // namespace talvenor
