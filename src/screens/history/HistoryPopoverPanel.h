#pragma once

#include "history/Recording.h"
#include "platform/KeyEventTap.h"
#include "platform/ScreenLayout.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <chrono>
#include <functional>

class QPropertyAnimation;
class QWidget;

namespace talvenor {

class AppFocusRegistry;
class CompositingManager;
class HistoryPopoverContent;
class PanelTranslucency;

// The popover of recent recordings beside the floating widget. It floats above every window,
// never takes the keyboard focus (the application being typed in keeps it), and closes on a
// click anywhere outside itself and the widget. Positions are in the y-up screen space
// (platform/ScreenSpace.h). Main thread only.
class HistoryPopoverPanel : public QObject {
    Q_OBJECT
public:
    using RecordingAction = std::function<void(const Recording &)>;

    static constexpr int kMaxRows = 5;
    static constexpr std::chrono::milliseconds kFadeInDuration{150};
    static constexpr std::chrono::milliseconds kFadeOutDuration{120};

    // `compositing` tells whether the fades can be seen and `focusRegistry` takes the content's
    // click-outside anchor; both must outlive the panel. No click monitors: the popover then
    // closes only through dismiss().
    HistoryPopoverPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry, QObject *parent = nullptr);
    // `clickSources` (may be null; must outlive the panel) gives the click monitors: its tap
    // for clicks anywhere on the desktop, its local monitor for clicks on this program's
    // windows. `mouseLocation` answers where the pointer is, in the y-up space.
    HistoryPopoverPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                        KeyEventSources *clickSources, std::function<ScreenLayout()> screens = &ScreenLayout::current,
                        std::function<QPointF()> mouseLocation = {}, QObject *parent = nullptr);
    ~HistoryPopoverPanel() override;

    // `recordings` newest first (at most five are shown); `widgetFrame` is the floating
    // widget's frame. Without a main screen the content is prepared but nothing is shown.
    virtual void show(const QList<Recording> &recordings, RecordingAction copy, RecordingAction edit,
                      std::function<void()> viewAll, const QRectF &widgetFrame);
    // Removes the click monitors and fades the popover out. Safe when it is not shown.
    virtual void dismiss();
    // Shown and not on its way out.
    virtual bool isVisible() const;
    void removeMonitors();

    bool hasGlobalMonitor() const { return m_globalMonitor != nullptr; }
    bool hasLocalMonitor() const { return m_localMonitor != nullptr; }
    bool isFadingOut() const { return m_isFadingOut; }
    QRectF frame() const { return m_frame; }
    QRectF widgetFrame() const { return m_widgetFrame; }
    // Null before the first show.
    QWidget *window() const;
    HistoryPopoverContent *content() const;

private:
    QWidget &ensureWindow();
    void installMonitors();
    void dismissIfClickOutside();

    CompositingManager &m_compositing;
    AppFocusRegistry &m_focusRegistry;
    KeyEventSources *m_clickSources = nullptr;
    std::function<ScreenLayout()> m_screens;
    std::function<QPointF()> m_mouseLocation;
    QPointer<QWidget> m_window;
    QPointer<HistoryPopoverContent> m_content;
    QPropertyAnimation *m_fade = nullptr;
    PanelTranslucency *m_translucency = nullptr;
    // Deleted later rather than at once: a monitor may be the one delivering the click that
    // removes it.
    QPointer<KeyEventTap> m_globalMonitor;
    QPointer<KeyEventMonitor> m_localMonitor;
    QRectF m_widgetFrame;
    QRectF m_frame;
    bool m_isFadingOut = false;
};

} // namespace talvenor
