#pragma once

#include "platform/ScreenLayout.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace talvenor {

class AppFocusRegistry;
class CompositingManager;
class FloatingWidgetContent;
class PanelTranslucency;

// The floating widget's window: a 40-point round button above every other window on every
// desktop that never takes the keyboard focus. It does its own mouse handling so that a click
// and a drag can be told apart: a press that moves 3 points or more drags the window (kept
// inside the main screen's visible frame) and reports the new origin on release; anything less
// is a click. Positions are in the y-up screen space (platform/ScreenSpace.h).
class FloatingWidgetPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSize = 40;

    // `compositing` tells whether the window must be cut to the face and `focusRegistry` takes
    // its click-outside anchor; both must outlive the panel.
    FloatingWidgetPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                        std::function<ScreenLayout()> screens = &ScreenLayout::current);
    ~FloatingWidgetPanel() override;

    std::function<void()> onClicked;
    std::function<void(QPointF origin)> onPositionChanged;

    QPointF frameOrigin() const { return m_frameOrigin; }
    virtual void setFrameOrigin(const QPointF &origin);
    QRectF frame() const { return {m_frameOrigin, QSizeF(kSize, kSize)}; }
    // Shows the panel in front of other windows without activating it, on every desktop.
    virtual void showWithoutActivating();
    virtual bool isShown() const { return isVisible(); }

    bool isDragging() const { return m_isDragging; }
    FloatingWidgetContent *content() const { return m_content; }
    ScreenLayout screenLayout() const { return m_screens(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<ScreenLayout()> m_screens;
    FloatingWidgetContent *m_content = nullptr;
    PanelTranslucency *m_translucency = nullptr;
    QPointF m_frameOrigin;
    bool m_isDragging = false;
    bool m_isPressed = false;
    QPointF m_dragStartPoint;
    QPointF m_windowStartOrigin;
};

} // namespace talvenor
