/*
 * A button that shows the title of a bound value and opens a menu to choose another. The binding
 * is the only store of the choice: painting, the accessible description and the menu's check mark
 * each read it afresh. Pointer, focus and widget changes all end in one call that hands the
 * current state to the chrome animation, whose look the painting then uses. After the binding
 * changes from elsewhere, refresh must be called to bring the button's text up to date.
 */
#include "theme_editor/controls/EditorSelect.h"

#include "theme_editor/controls/ThemeEditorChromeAnimation.h"
#include "theme_editor/controls/ThemeEditorFieldContext.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "ui/AppFocusAnchorView.h"

#include <QMenu>
#include <QPainter>

namespace talvenor {

namespace chrome = themeEditorFieldChrome;

EditorSelect::EditorSelect(ThemeEditorBinding<QVariant> selection, QList<QVariant> values, TitleOf title,
                           const QString &accessibleName, int width, const ThemeEditorFieldContext &fields,
                           QWidget *parent)
    : QAbstractButton(parent)
    , m_selection(std::move(selection))
    , m_values(std::move(values))
    , m_title(std::move(title))
    , m_focusAnchor(new AppFocusAnchorView(this, fields.focusRegistry))
    , m_chrome(new ThemeEditorChromeAnimation(*this, fields.motion))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setFixedWidth(width);
    setMinimumHeight(int(chrome::kRowHeight));
    QFont shown = font();
    shown.setPixelSize(11);
    setFont(shown);
    connect(this, &QAbstractButton::clicked, this, &EditorSelect::openMenu);
    refresh();
    followChrome();
}

EditorSelect::~EditorSelect() = default;

void EditorSelect::followChrome()
{
    m_chrome->follow(chromeState(), palette());
}

int EditorSelect::labelWidth() const
{
    return std::max(0, width() - int(2 * chrome::kSidePadding));
}

QString EditorSelect::currentTitle() const
{
    return m_title(m_selection.get());
}

void EditorSelect::refresh()
{
    setText(currentTitle());
    // The accessible name is taken by the field's own name, so the current choice is given as the
    // description.
    setAccessibleDescription(currentTitle());
    update();
}

QSize EditorSelect::sizeHint() const
{
    return QSize(width(), int(chrome::kRowHeight));
}

// Hover counts only while enabled, but the flag itself is kept, so a button enabled again under
// the pointer looks hovered. Focus is asked of the window because that answer holds while the
// window is inactive, which is reported separately.
chrome::State EditorSelect::chromeState() const
{
    return chrome::State{
        .isEnabled = isEnabled(),
        .isHovered = m_isHovered && isEnabled(),
        .isFocused = window()->focusWidget() == this,
        .isWindowActive = isActiveWindow(),
    };
}

QMenu *EditorSelect::makeMenu()
{
    auto *menu = new QMenu(this);
    const QVariant current = m_selection.get();
    for (const QVariant &value : std::as_const(m_values)) {
        QAction *item = menu->addAction(m_title(value));
        item->setCheckable(true);
        // If the binding holds a value outside the list, no item is checked.
        item->setChecked(value == current);
        // The value is captured by copy, so the action does not depend on the loop variable.
        connect(item, &QAction::triggered, this, [this, value] {
            m_selection.set(value);
            refresh();
        });
    }
    return menu;
}

void EditorSelect::openMenu()
{
    // Built anew at each opening, so titles and check mark match the binding at that moment. Since
    // popup returns at once, the menu has to live on the heap and delete itself on closing.
    QMenu *menu = makeMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Takes half of the height beyond the chrome off the bottom: a button 30 high with a chrome
    // height of 24 opens its menu at y = 27.
    menu->popup(mapToGlobal(QPoint(0, height() - (height() - int(chrome::kHeight)) / 2)));
}

void EditorSelect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const chrome::Look &look = m_chrome->shownLook();
    const QRectF box = chrome::box(rect());
    chrome::paint(painter, box, look);

    const QRectF label(box.left() + chrome::kSidePadding, box.top(), labelWidth(), box.height());
    const double chevronWidth = 6;
    // Leaves room for the chevron and a gap of 2: a label 100 wide gives the title 92. In a very
    // narrow button this goes negative, hence the limit at 0 when eliding.
    const QRectF title = label.adjusted(0, 0, -(chevronWidth + 2), 0);
    painter.setPen(look.foreground);
    painter.setFont(font());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(currentTitle(), Qt::ElideRight, std::max(0, int(title.width()))));
    if (label.width() >= chevronWidth) {
        const QRectF chevron(label.right() - chevronWidth, box.center().y() - 5, chevronWidth, 10);
        themeEditorSymbols::paintUpDownChevron(painter, chevron, chrome::withAlpha(palette().color(QPalette::PlaceholderText), 1));
    }
}

void EditorSelect::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Set before the chrome is updated, because the state is computed from this flag.
    m_isHovered = true;
    followChrome();
}

void EditorSelect::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    followChrome();
}

void EditorSelect::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    updateFocusAnchor();
}

void EditorSelect::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    updateFocusAnchor();
}

void EditorSelect::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Filters the change events, so only those that affect the look reach the animation.
    if (ThemeEditorChromeAnimation::changesLook(event->type()))
        followChrome();
}

void EditorSelect::updateFocusAnchor()
{
    // Sent on both focus gain and loss. When only the window loses activation, this is still its
    // focus widget, so the anchor stays active; the blur callback lets the anchor's side drop the
    // focus.
    m_focusAnchor->update(AppFocusAttachment{
        .isActive = window()->focusWidget() == this,
        .cancelsOnDeactivation = false,
        .onBlur = [this] { clearFocus(); },
    });
    followChrome();
}

} // namespace talvenor
