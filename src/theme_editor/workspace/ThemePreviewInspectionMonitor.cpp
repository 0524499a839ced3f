/*
 * Filters the application's events and turns those aimed at the canvas's window into calls on the
 * coordinator and its draft. An event goes from the filter to a dispatcher that drops other types
 * and receivers, then to the mouse or the key branch; a true result stops Qt from delivering it
 * further. Both branches share the drag flag, which a left press sets when it begins a transform
 * and which is cleared when the drag ends, is cancelled or the window is left.
 */
#include "theme_editor/workspace/ThemePreviewInspectionMonitor.h"

#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace talvenor {

namespace {

enum class UndoKey { none, undo, redo };

UndoKey undoKeyOf(const QKeyEvent &key)
{
    if (key.key() != Qt::Key_Z || !(key.modifiers() & Qt::ControlModifier))
        return UndoKey::none;
    return key.modifiers() & Qt::ShiftModifier ? UndoKey::redo : UndoKey::undo;
}

} // namespace

ThemePreviewInspectionMonitor::ThemePreviewInspectionMonitor(QWidget &canvas, ThemeTokenInspectionCoordinator &coordinator,
                                                             QObject *parent)
    : QObject(parent)
    , m_canvas(&canvas)
    , m_coordinator(&coordinator)
{
    qApp->installEventFilter(this);
    followWindow();
}

ThemePreviewInspectionMonitor::~ThemePreviewInspectionMonitor()
{
    qApp->removeEventFilter(this);
    remove();
}

// The early return matters: a Show of the canvas in the same window also lands here, and going
// through remove() would drop the hover and the drag flag.
void ThemePreviewInspectionMonitor::followWindow()
{
    QWidget *window = m_canvas ? m_canvas->window() : nullptr;
    if (window == m_window)
        return;
    remove();
    if (window)
        install(window);
}

void ThemePreviewInspectionMonitor::install(QWidget *window)
{
    m_window = window;
    // Read before it is overwritten, since remove() puts this value back.
    m_previousWindowTracking = window->hasMouseTracking();
    window->setMouseTracking(true);
    // Qt does not pass mouse tracking on to child widgets, so the canvas needs its own setting to
    // report moves with no button held.
    m_canvas->setMouseTracking(true);
}

// Also runs from the destructor, when the window or the coordinator may already be gone; their
// guarded pointers then read null and that step is skipped.
void ThemePreviewInspectionMonitor::remove()
{
    if (m_window)
        m_window->setMouseTracking(m_previousWindowTracking);
    m_window = nullptr;
    m_isDraggingImage = false;
    if (m_coordinator)
        m_coordinator->updateHover(std::nullopt);
}

bool ThemePreviewInspectionMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas) {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
            followWindow();
            break;
        case QEvent::Leave:
            if (m_coordinator)
                m_coordinator->updateHover(std::nullopt);
            break;
        default:
            break;
        }
    }
    return handle(watched, event) || QObject::eventFilter(watched, event);
}

bool ThemePreviewInspectionMonitor::handle(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    // Qt also sends input to the QWindow behind a top-level widget. The cast drops that delivery,
    // so an event is handled once, and the window test drops dialogs and popups, which are windows
    // of their own.
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !m_window || !m_canvas || !m_coordinator || widget->window() != m_window)
        return false;
    // Keys branch off before the enabled test because handleKey still has to swallow undo and redo
    // while the coordinator is off.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        return handleKey(event);
    if (!m_coordinator->isEnabled())
        return false;
    return handleMouse(event);
}

bool ThemePreviewInspectionMonitor::handleMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF global = mouse->globalPosition();
    const QPointF point = m_canvas->mapFromGlobal(global);
    // An open drag comes before the bounds test below, so it goes on, and can be ended, with the
    // pointer outside the canvas; the point may then lie beyond its edges.
    if (m_isDraggingImage) {
        if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
            m_coordinator->updateTransform(point);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            m_coordinator->endTransform();
            m_isDraggingImage = false;
            return true;
        }
    }
    const bool inWindow = m_window->rect().contains(m_window->mapFromGlobal(global).toPoint());
    // The visible region leaves out what is scrolled out of view, so a point over the toolbar
    // cannot hit a region hidden there. The event itself passes on untouched.
    if (!inWindow || !m_canvas->visibleRegion().contains(point.toPoint())) {
        m_coordinator->updateHover(std::nullopt);
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove:
        if (mouse->buttons() == Qt::NoButton)
            m_coordinator->updateHover(point);
        return false;
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            // Coalescing is ended and the focus cleared before the transform begins. A line edit
            // or spin box emits editingFinished when it loses the focus, so whatever listens for
            // that runs ahead of the drag.
            if (ThemeEditorDraft *draft = m_coordinator->draft())
                draft->endCoalescing();
            clearFocus();
            // The press is consumed whether or not a transform begins; the flag only decides how
            // later moves and the release are treated.
            m_isDraggingImage = m_coordinator->beginTransform(point);
            return true;
        }
        if (mouse->button() == Qt::RightButton) {
            m_coordinator->showTokenMenu(point);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool ThemePreviewInspectionMonitor::handleKey(QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    const UndoKey undoKey = undoKeyOf(*key);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed for the key press that follows, which this monitor handles: the field's own
        // undo and the window's shortcut both stay out.
        if (undoKey == UndoKey::none)
            return false;
        event->accept();
        return true;
    }
    if (!m_coordinator->isEnabled())
        return undoKey != UndoKey::none;

    if (undoKey != UndoKey::none) {
        if (m_isDraggingImage || m_coordinator->isTransforming()) {
            // An open drag is dropped first; nothing is undone under it.
            m_coordinator->cancelTransform();
            m_isDraggingImage = false;
            return true;
        }
        // The focus goes first, so a field that reports its value on losing it does so before the
        // draft steps back or forward.
        clearFocus();
        if (ThemeEditorDraft *draft = m_coordinator->draft()) {
            draft->endCoalescing();
            if (undoKey == UndoKey::redo)
                draft->redo();
            else
                draft->undo();
        }
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        // Taken before the cancel, which clears the flag. Escape is consumed only if it ended a
        // drag; otherwise it also travels on to the focused widget, after dropping the selection
        // when no text field has the focus.
        const bool wasDragging = m_isDraggingImage || m_coordinator->isTransforming();
        m_coordinator->cancelTransform();
        m_isDraggingImage = false;
        if (wasDragging)
            return true;
        if (!isTextFieldFocused())
            m_coordinator->selectObject(std::nullopt);
        return false;
    }
    if (isTextFieldFocused() || (key->modifiers() & Qt::ControlModifier))
        return false;
    // The vertical axis grows downwards: Shift+Up gives (0, -10), plain Right gives (1, 0).
    const double step = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPointF delta;
    switch (key->key()) {
    case Qt::Key_Left:
        delta = {-step, 0};
        break;
    case Qt::Key_Right:
        delta = {step, 0};
        break;
    case Qt::Key_Down:
        delta = {0, step};
        break;
    case Qt::Key_Up:
        delta = {0, -step};
        break;
    default:
        return false;
    }
    // The coordinator's answer decides whether the arrow key is consumed; on false the focused
    // widget still gets it.
    return m_coordinator->nudgeSelectedImage(delta);
}

// Read-only text views and combo boxes without an editable field do not count, so Escape and the
// arrow keys keep working on the canvas while one of them has the focus.
bool ThemePreviewInspectionMonitor::isTextFieldFocused() const
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused->window() != m_window)
        return false;
    if (qobject_cast<QLineEdit *>(focused) || qobject_cast<QAbstractSpinBox *>(focused))
        return true;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focused))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<QTextEdit *>(focused))
        return !rich->isReadOnly();
    if (auto *combo = qobject_cast<QComboBox *>(focused))
        return combo->isEditable();
    return false;
}

void ThemePreviewInspectionMonitor::clearFocus()
{
    if (QWidget *focused = QApplication::focusWidget(); focused && focused->window() == m_window)
        focused->clearFocus();
}

} // namespace talvenor
