#pragma once

#include "app/WarmUpHintContent.h"
#include "platform/ScreenLayout.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QPropertyAnimation;

namespace talvenor {

class AppFocusRegistry;
class Clock;
class CompositingManager;
class PanelTranslucency;
class ClockTimer;

// The "voice input ready" bubble that drops down from the status item for 1.8 seconds; the
// bubble that asks for attention instead (no speech service yet) stays 4 seconds, long enough
// to be read. It never takes the focus or a click: clicks pass through it to the window
// beneath. Positions are in the y-up screen space (platform/ScreenSpace.h).
class WarmUpHintPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPanelWidth = 208;
    static constexpr double kPanelHeight = 56;
    static constexpr double kArrowHeight = 7;
    static constexpr std::chrono::milliseconds kVisibleDuration{1800};
    static constexpr std::chrono::milliseconds kAttentionVisibleDuration{4000};
    static constexpr std::chrono::milliseconds kFadeDuration{180};

    // `clock` times the dismissal, `compositing` tells whether the fades can be seen and
    // `focusRegistry` takes the bubble's click-outside anchor; all three must outlive the panel.
    WarmUpHintPanel(Clock &clock, CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                    std::function<ScreenLayout()> screens = &ScreenLayout::current);
    ~WarmUpHintPanel() override;

    using QWidget::show;
    // Shows `message` beside `anchor` (the status item's rectangle: under it, or above it when the
    // tray is at the bottom, or beside it on a side edge) and dismisses it 1.8 s later (4 s with
    // the attention mark); a new show starts the time again. Shows nothing when there is no screen.
    virtual void show(const QString &message, WarmUpHintMark mark, const QRectF &anchor);
    // Fades out, then hides the panel (at once without a compositing manager).
    virtual void dismiss();
    // Hides at once (the permission reset).
    virtual void hideAtOnce();

    bool isDismissalPending() const;
    bool isFadingOut() const { return m_isFadingOut; }
    QPointF frameOrigin() const { return m_frameOrigin; }
    WarmUpHintContent *content() const { return m_content; }

private:
    Clock &m_clock;
    AppFocusRegistry &m_focusRegistry;
    std::function<ScreenLayout()> m_screens;
    std::unique_ptr<ClockTimer> m_dismissTimer;
    QPointer<WarmUpHintContent> m_content;
    QPropertyAnimation *m_fade = nullptr;
    PanelTranslucency *m_translucency = nullptr;
    WarmUpHintBubbleShape m_shape;
    QPointF m_frameOrigin;
    bool m_isFadingOut = false;
};

} // namespace talvenor
