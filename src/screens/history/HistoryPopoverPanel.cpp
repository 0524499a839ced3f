/*
 * Shows the history content in a parentless, non-activating window and closes it again on outside
 * clicks. The window, its fade and its translucency helper are made together on the first show and
 * then reused, while the content is rebuilt on each show. show() sizes and places the window,
 * starts the fade-in and installs the click monitors; dismiss() removes the monitors and fades
 * out. One animation serves both directions, and m_isFadingOut tells its end handler which one has
 * finished.
 */
#include "screens/history/HistoryPopoverPanel.h"

#include "platform/FloatingWindowPinning.h"
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPlacement.h"
#include "ui/AppFocusAnchorView.h"
#include "ui/NonActivatingPanel.h"
#include "ui/PanelTranslucency.h"

#include <QCursor>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

namespace talvenor {

namespace {

constexpr KeyEventMask kClickMask =
    keyEventMaskBit(KeyEventType::LeftMouseDown) | keyEventMaskBit(KeyEventType::RightMouseDown);

} // namespace

// Passes null click sources, so installMonitors() does nothing for a panel made this way.
HistoryPopoverPanel::HistoryPopoverPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                                         QObject *parent)
    : HistoryPopoverPanel(compositing, focusRegistry, nullptr, &ScreenLayout::current, {}, parent)
{
}

HistoryPopoverPanel::HistoryPopoverPanel(CompositingManager &compositing, AppFocusRegistry &focusRegistry,
                                         KeyEventSources *clickSources, std::function<ScreenLayout()> screens,
                                         std::function<QPointF()> mouseLocation, QObject *parent)
    : QObject(parent)
    , m_compositing(compositing)
    , m_focusRegistry(focusRegistry)
    , m_clickSources(clickSources)
    , m_screens(std::move(screens))
    , m_mouseLocation(std::move(mouseLocation))
{
    // Captures the member, since the parameter has already been moved from. The layout is fetched
    // on each call, so a changed screen arrangement is taken into account.
    if (!m_mouseLocation) {
        m_mouseLocation = [screens = m_screens] { return screens().space.pointFromQt(QPointF(QCursor::pos())); };
    }
}

// The window has no parent to delete it, so it is deleted here, along with the content and
// animation inside it. The monitors go first, so that no click arrives during the teardown.
HistoryPopoverPanel::~HistoryPopoverPanel()
{
    removeMonitors();
    delete m_window.data();
}

QWidget *HistoryPopoverPanel::window() const
{
    return m_window;
}

HistoryPopoverContent *HistoryPopoverPanel::content() const
{
    return m_content;
}

// m_fade and m_translucency are set only here, together with the window, so the other methods may
// use them only once m_window is known to exist.
QWidget &HistoryPopoverPanel::ensureWindow()
{
    if (m_window)
        return *m_window;
    // Made on the first show only: a popover that is never opened costs no window.
    // The content draws its own rounded card; its buttons take clicks without taking the focus.
    m_window = new QWidget(nullptr, nonActivatingPanel::windowFlags());
    nonActivatingPanel::showWithoutActivating(*m_window);
    // Only the rounded card is drawn; its corners show what lies beneath.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setObjectName(QStringLiteral("history-popover"));
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    m_translucency = new PanelTranslucency(
        *m_window,
        [window = m_window] {
            QPainterPath card;
            if (window)
                card.addRoundedRect(QRectF(window->rect()), HistoryPopoverContent::kCornerRadius,
                                    HistoryPopoverContent::kCornerRadius);
            return card;
        },
        m_compositing);
    QPointer<HistoryPopoverPanel> self(this);
    // Runs at the natural end of either fade; stop() does not emit finished. Without the flag, the
    // end of a fade-in would hide the window just shown.
    connect(m_fade, &QPropertyAnimation::finished, m_window, [self] {
        if (self && self->m_isFadingOut && self->m_window) {
            self->m_isFadingOut = false;
            self->m_window->hide();
        }
    });
    return *m_window;
}

// May be called while the popover is open or fading out: content, frame and monitors are then
// replaced in the same window. m_widgetFrame is kept for the later click test.
void HistoryPopoverPanel::show(const QList<Recording> &recordings, RecordingAction copy, RecordingAction edit,
                               std::function<void()> viewAll, const QRectF &widgetFrame)
{
    m_widgetFrame = widgetFrame;
    // Takes the first five at most; a shorter list is taken whole.
    const QList<Recording> rows = recordings.mid(0, kMaxRows);

    QWidget &window = ensureWindow();
    if (m_content) {
        // Later, not now: the show may come from one of the old content's own buttons.
        HistoryPopoverContent *old = m_content;
        // Hidden and detached at once, the old content leaves the window's layout before the new
        // one is added, though its deletion waits for the event loop.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_content = new HistoryPopoverContent(rows, std::move(copy), std::move(edit), std::move(viewAll), &window);
    // Registered with click-outside dismissal like every floating view, but never in a
    // transient state of its own.
    auto *anchor = new AppFocusAnchorView(m_content, m_focusRegistry);
    anchor->update(AppFocusAttachment{});
    window.layout()->addWidget(m_content);
    // Five rows give 5 * 68 + 57 = 397, just under the cap of 400. The window gets its size before
    // the refresh because the card callback reads the window's rectangle.
    const int height = int(HistoryPopoverPlacement::height(int(rows.size())));
    window.setFixedSize(int(HistoryPopoverPlacement::kWidth), height);
    m_translucency->refresh();

    const ScreenLayout layout = m_screens();
    const std::optional<QRectF> placed = HistoryPopoverPlacement::frame(widgetFrame, int(rows.size()), layout);
    if (!placed) {
        // An empty frame contains no point. This return comes before the window is shown and the
        // monitors are installed.
        m_frame = {};
        return;
    }
    m_frame = *placed;
    const QRectF qtFrame = layout.space.toQt(m_frame);
    window.move(qRound(qtFrame.x()), qRound(qtFrame.y()));

    // Cuts short a fade-out still running and clears its flag, so that its end cannot hide the
    // window again.
    m_fade->stop();
    m_isFadingOut = false;
    const bool fades = m_translucency->animatesOpacity();
    // Set before show(), so that a fading window does not flash at full opacity; without fades it
    // undoes the 0 that an earlier fade-out may have left.
    window.setWindowOpacity(fades ? 0 : 1);
    window.show();
    window.raise();
    // After show(), because a widget has no window handle until its native window exists.
    floatingWindowPinning::pinToAllDesktops(window.windowHandle());
    // A repeated show would otherwise overwrite the pointers to monitors that are still connected.
    removeMonitors();
    installMonitors();
    if (!fades)
        return;
    m_fade->setDuration(int(kFadeInDuration.count()));
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

// The monitors go even if the window is already hidden. During a fade-out, another call restarts
// the fade from the opacity reached so far.
void HistoryPopoverPanel::dismiss()
{
    removeMonitors();
    if (!m_window || !m_window->isVisible())
        return;
    m_fade->stop();
    if (!m_translucency->animatesOpacity()) {
        m_isFadingOut = false;
        m_window->hide();
        return;
    }
    m_isFadingOut = true;
    m_fade->setDuration(int(kFadeOutDuration.count()));
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the current opacity: a popover dismissed when it is 60% faded in goes from 0.6
    // to 0 rather than jumping to 1 first.
    m_fade->setStartValue(m_window->windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->start();
}

// False during the fade-out even though the window is still on screen, so a caller that toggles on
// this value shows the popover again.
bool HistoryPopoverPanel::isVisible() const
{
    return m_window && m_window->isVisible() && !m_isFadingOut;
}

// Either source may return null, and its monitor is then simply absent. release() hands the object
// to this panel, and removeMonitors() later disposes of it. Call removeMonitors() first if
// monitors may already be installed.
void HistoryPopoverPanel::installMonitors()
{
    if (!m_clickSources)
        return;
    // X11 has no session-wide monitor, but the listen-only tap sees every click.
    if (std::unique_ptr<KeyEventTap> tap = m_clickSources->createTap(kClickMask)) {
        m_globalMonitor = tap.release();
        m_globalMonitor->setEnabled(true);
        connect(m_globalMonitor, &KeyEventTap::eventReceived, this, &HistoryPopoverPanel::dismissIfClickOutside);
    }
    if (std::unique_ptr<KeyEventMonitor> local = m_clickSources->createLocalMonitor(kClickMask)) {
        m_localMonitor = local.release();
        connect(m_localMonitor, &KeyEventMonitor::eventReceived, this, &HistoryPopoverPanel::dismissIfClickOutside);
    }
}

// Disconnecting takes effect at once, while the deletion waits for the event loop. Calling it
// again is harmless, as the pointers are null by then.
void HistoryPopoverPanel::removeMonitors()
{
    if (m_globalMonitor) {
        m_globalMonitor->disconnect(this);
        m_globalMonitor->deleteLater();
        m_globalMonitor = nullptr;
    }
    if (m_localMonitor) {
        m_localMonitor->disconnect(this);
        m_localMonitor->deleteLater();
        m_localMonitor = nullptr;
    }
}

// Uses the pointer's position at the time of the call, not one carried by the event. If both
// monitors report the same click, the first dismissal disconnects them both.
void HistoryPopoverPanel::dismissIfClickOutside()
{
    const QPointF location = m_mouseLocation();
    // A click on the widget is left to the widget, whose own click toggles the popover.
    if (m_frame.contains(location) || m_widgetFrame.contains(location))
        return;
    dismiss();
}

} // namespace talvenor
