#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace talvenor {

class CompositingManager;
class PanelTranslucency;

// The capsule's window: borderless, above every other window on every desktop, never focused
// or activated, so the field being dictated into keeps the keyboard. It hosts the capsule's root
// view over its whole area; only what that view draws is seen. Without a compositing manager
// the window is cut to the view's drawn shape, so nothing around the capsule shows black. Beside
// what is drawn the pointer reaches the windows beneath.
// Main thread only.
class RecordingOverlayWindow : public QWidget {
    Q_OBJECT
public:
    // `compositing` tells whether fades can be seen; it must outlive the window.
    explicit RecordingOverlayWindow(CompositingManager &compositing);
    ~RecordingOverlayWindow() override;

    // Takes `content` as the root view, filling the window; `drawnShape` is what it covers, in
    // its own coordinates (asked again on each shape refresh).
    void setContent(QWidget *content, std::function<QPainterPath()> drawnShape);
    QWidget *content() const { return m_content; }

    // Clicks and the pointer pass through to the windows below while ignored.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }

    // In front of other windows, without activating, on every desktop.
    void showWithoutActivating();
    bool isOnScreen() const { return isVisible(); }

    // Whether opacity shows: only with a compositing manager.
    bool animatesOpacity() const;
    // Cuts the window to what its content draws now (only without a compositing manager) and
    // lets the pointer through beside it; coalesced to once per event-loop turn. Call when the
    // content's shape changed.
    void scheduleShapeRefresh();
    // Cuts the window to its content's shape and paints that content, both before returning, so
    // the display never shows the new cut over the old pixels or the new pixels in the old cut.
    // Call after the content changed from one look to another.
    void presentNow();

private:
    void refreshShape();
    void refreshInputRegion();
    // What the content draws, in the window's coordinates.
    QPainterPath drawnShapeInWindow() const;

    QPointer<QWidget> m_content;
    std::function<QPainterPath()> m_drawnShape;
    PanelTranslucency *m_translucency = nullptr;
    bool m_ignoresMouseEvents = false;
    bool m_isShapeRefreshScheduled = false;
};

} // namespace talvenor
