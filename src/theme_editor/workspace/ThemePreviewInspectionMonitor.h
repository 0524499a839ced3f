#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

namespace talvenor {

class ThemeTokenInspectionCoordinator;

// Turns the editor window's mouse and key events into pointing at the preview canvas: hover,
// select, image move and resize, the token menu, Escape, arrow-key nudges and the draft's undo
// and redo (Ctrl+Z, Ctrl+Shift+Z, also while a text field has the focus). Qt hands a mouse event
// to the widget under the pointer, so the monitor filters the application's events and keeps
// those whose receiver lies in the canvas's window; it also takes the ShortcutOverride of Ctrl+Z
// so neither a text field's own undo nor the window's shortcut runs beside it. It follows the
// canvas into another window (the canvas tracks the mouse there; the window it left gets its
// tracking setting back). While the coordinator is off (comparing) only Ctrl+Z and
// Ctrl+Shift+Z are swallowed. Ctrl+Z during an image drag cancels the drag (as Escape does) and
// undoes nothing. Main thread only.
class ThemePreviewInspectionMonitor final : public QObject {
    Q_OBJECT
public:
    ThemePreviewInspectionMonitor(QWidget &canvas, ThemeTokenInspectionCoordinator &coordinator,
                                  QObject *parent = nullptr);
    ~ThemePreviewInspectionMonitor() override;

    QWidget *monitoredWindow() const { return m_window; }
    bool isDraggingImage() const { return m_isDraggingImage; }

    // Whether `event` for `receiver` is consumed; the filter's answer.
    bool handle(QObject *receiver, QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();
    void install(QWidget *window);
    void remove();
    bool handleMouse(QEvent *event);
    bool handleKey(QEvent *event);
    bool isTextFieldFocused() const;
    void clearFocus();

    QPointer<QWidget> m_canvas;
    QPointer<ThemeTokenInspectionCoordinator> m_coordinator;
    QPointer<QWidget> m_window;
    bool m_previousWindowTracking = false;
    bool m_isDraggingImage = false;
};

} // namespace talvenor
