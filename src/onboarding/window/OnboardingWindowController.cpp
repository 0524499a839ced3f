/*
 * Runs one onboarding window from creation at a stored step to release on close. show() builds the
 * window if there is none, then presents it; the nested Window turns close and activation events
 * into calls back to the controller. Finishing the last page leads through openGeneralSettings()
 * to close(), and the accepted close event runs handleWindowWillClose(), which stops the demo and
 * the capture and drops the pointer. The completion flag in the shared preferences decides the
 * start step, whether main windows are hidden and whether a close recomputes the activation
 * policy.
 */
#include "onboarding/window/OnboardingWindowController.h"

#include "core/LanguageManager.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingLogging.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "platform/PreferenceStore.h"
#include "platform/WindowActivation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace talvenor {

class OnboardingWindowController::Window : public QWidget {
public:
    Window(OnboardingWindowController &controller, OnboardingRootView *root)
        : m_controller(controller)
        , m_root(root)
    {
        setObjectName(QLatin1String(kWindowIdentifier));
        setWindowTitle(localizedString("onboarding.window_title"));
        // Closable and minimisable, never resized or maximised.
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::CustomizeWindowHint);
        setFixedSize(OnboardingRootView::kSize);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        root->setParent(this);
    }

    OnboardingRootView *root() const { return m_root; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted())
            m_controller.handleWindowWillClose();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        // A window manager offers full screen to every window, whatever its size limits; granted,
        // it would leave the window its one size in a state that says otherwise. Declined here.
        if (event->type() == QEvent::WindowStateChange
            && (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized))) {
            // This raises a second state change, but by then both flags are gone and the condition
            // fails, so it does not loop. Masking keeps other bits, such as minimised.
            setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
        }
        if (event->type() == QEvent::ActivationChange) {
            if (isActiveWindow())
                m_controller.windowDidBecomeKey();
            else
                m_controller.windowDidResignKey();
        }
    }

private:
    OnboardingWindowController &m_controller;
    OnboardingRootView *m_root;
};

OnboardingWindowController::OnboardingWindowController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete m_window.data();
}

QWidget *OnboardingWindowController::window() const
{
    return m_window.data();
}

OnboardingRootView *OnboardingWindowController::rootView() const
{
    return m_window ? m_window->root() : nullptr;
}

bool OnboardingWindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

bool OnboardingWindowController::isWindowActive() const
{
    return m_window && m_window->isActiveWindow();
}

OnboardingStep OnboardingWindowController::startStep(PreferenceStore &shared)
{
    const QVariant stored = shared.value(QLatin1String(onboardingkeys::kCurrentStep));
    // A missing value is read as 0. An empty result falls through to the permissions step, as does
    // finished onboarding.
    const std::optional<OnboardingStep> step = onboardingStep::fromRawValue(stored.isValid() ? stored.toLongLong() : 0);
    if (!OnboardingCoordinator::isOnboardingCompleted(shared) && step)
        return *step;
    // Writes only when something changes. A missing value needs its own test because toLongLong()
    // gives 0 for it, which could pass for a stored step.
    if (!stored.isValid() || stored.toLongLong() != onboardingStep::rawValue(OnboardingStep::permissions))
        shared.setValue(QLatin1String(onboardingkeys::kCurrentStep), onboardingStep::rawValue(OnboardingStep::permissions));
    return OnboardingStep::permissions;
}

void OnboardingWindowController::show()
{
    if (m_dependencies.isPermissionResetUnderWay())
        return;
    m_dependencies.refreshPermissions(QStringLiteral("refresh"));
    // A window that is already open is reused at its current page; the stored step is read only
    // when a new one is built.
    if (!m_window)
        createWindow();
    m_dependencies.setRegularActivationPolicy();
    m_window->show();
    m_dependencies.activation.raiseAndActivate(*m_window);
    if (OnboardingCoordinator::isOnboardingCompleted(m_dependencies.shared))
        return;
    m_dependencies.hideMainWindows();
}

void OnboardingWindowController::createWindow()
{
    const OnboardingStep start = startStep(m_dependencies.shared);
    qCInfo(lcOnboarding).noquote() << "[OnboardingWindow] opening at step" << onboardingStep::rawValue(start);
    // reduceMotion is called here, so its answer is fixed for this window;
    // isPermissionResetUnderWay is handed over as a function and can be asked again later.
    auto *root = new OnboardingRootView(OnboardingRootView::Dependencies{
        .steps = onboardingStep::allSteps(),
        .startStep = start,
        .shared = m_dependencies.shared,
        .clock = m_dependencies.clock,
        .reduceMotion = m_dependencies.reduceMotion(),
        .makePage = m_dependencies.makePage,
        .isPermissionResetUnderWay = m_dependencies.isPermissionResetUnderWay,
        .resetHotkeyDemo = m_dependencies.resetHotkeyDemo,
        .stopPracticeCapture = m_dependencies.stopPracticeCapture});
    m_window = new Window(*this, root);
    connect(root, &OnboardingRootView::completionConfirmed, this, &OnboardingWindowController::openGeneralSettings);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), OnboardingRootView::kSize);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

void OnboardingWindowController::openGeneralSettings()
{
    if (!OnboardingCoordinator::isOnboardingCompleted(m_dependencies.shared))
        return;
    // Preparation comes before close(), since the close runs handleWindowWillClose() at once. With
    // onboarding completed that skips the activation policy update, so the program is not sent
    // back to the status area before the main window opens.
    m_dependencies.prepareMainWindowForSettings();
    close();
    m_dependencies.openMainWindowAfterOnboarding();
    m_dependencies.postOpenGeneralSettingsTab();
}

void OnboardingWindowController::close()
{
    if (m_window)
        m_window->close();
}

void OnboardingWindowController::handleRequiredPermissionsChanged(bool hasRequiredPermissions)
{
    if (OnboardingRootView *root = rootView())
        root->handlePermissionsChanged(hasRequiredPermissions);
}

void OnboardingWindowController::windowDidBecomeKey()
{
    // An activation event alone is not enough: the program and the current window must both be
    // active.
    m_dependencies.setHotkeyDemoFocused(QGuiApplication::applicationState() == Qt::ApplicationActive && isWindowActive());
}

void OnboardingWindowController::windowDidResignKey()
{
    m_dependencies.setHotkeyDemoFocused(false);
}

void OnboardingWindowController::handleWindowWillClose()
{
    // Listeners run while window() and rootView() still answer; both turn null below.
    Q_EMIT windowWillClose();
    if (OnboardingRootView *root = rootView())
        root->markWindowClosed();
    m_dependencies.resetHotkeyDemo();
    m_dependencies.stopPracticeCapture();
    // Released once the close has run its course; `window` reads empty from here on.
    Window *closing = m_window.data();
    // Cleared at once rather than on deletion, so a show() before the event loop frees the old
    // window builds a new one. deleteLater() is needed because the window's own closeEvent() is
    // still on the stack.
    m_window.clear();
    closing->deleteLater();
    if (!OnboardingCoordinator::isOnboardingCompleted(m_dependencies.shared))
        m_dependencies.updateActivationPolicy();
}

} // namespace talvenor
