/*
 * Connects the desktop shell's parts: permission changes start and stop the hotkey listener, the
 * dictation's state goes to the status icon, and clicks in the status menu, the widget and its
 * popover end in a window, a stored setting or the clipboard. The window routes ask the onboarding
 * gate before they act. Work that must wait for the current handler to return is queued through
 * runOnMainThread(), and conditions that may change meanwhile are tested when it runs. The
 * floating panels are made on first use and then kept, while the status controller is made near
 * the end of construction, so code that can run earlier must expect it to be missing.
 */
#include "app/AppViewModel.h"

#include "screens/main/MainWindowRequests.h"

#include "app/AppLogging.h"
#include "app/FloatingWidgetPanel.h"
#include "app/HotkeyRouter.h"
#include "app/FloatingWidgetPlacement.h"
#include "app/LaunchSettingsService.h"
#include "app/PermissionManager.h"
#include "app/ThemeGalleryAccess.h"
#include "app/WarmUpHintPanel.h"
#include "core/AppPreferenceKeys.h"
#include "core/LanguageManager.h"
#include "dictation/presentation/CapsulePresenter.h"
#include "hotkey/HotkeyService.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "screens/history/HistoryPopoverPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace talvenor {

namespace {

// Takes the store as an argument so that the panel's move callback can use it without a view
// model. Both coordinates are written together because showFloatingWidget() looks only for the x
// key before it reads the pair.
void storeWidgetPosition(PreferenceStore &shared, const QPointF &origin)
{
    shared.setValue(QString::fromLatin1(appkeys::kWidgetPositionX), origin.x());
    shared.setValue(QString::fromLatin1(appkeys::kWidgetPositionY), origin.y());
}

} // namespace

// The gate is built from m_dependencies, not from the parameter, which has been moved from by
// then; m_dependencies must therefore stay declared before m_onboardingGate.
AppViewModel::AppViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_onboardingGate(m_dependencies.shared, m_dependencies.onboarding.showWindow)
{
    // A missing key reads as hidden here; setupFloatingWidget() later tells a missing key from a
    // stored false and writes the default.
    m_isWidgetVisible = m_dependencies.shared.value(QString::fromLatin1(appkeys::kWidgetVisible), false).toBool();
    qCInfo(lcApp).noquote() << "[AppViewModel] init() called";

    connect(&m_dependencies.hotkeyService, &HotkeyService::permissionInvalidated, this,
            &AppViewModel::handlePermissionInvalidated);
    // A press that starts a take closes the popover the take would cover.
    connect(&m_dependencies.hotkeyRouter, &HotkeyRouter::takeStarting, this,
            [this] { historyPopoverPanel().dismiss(); });

    RecordingSessionCoordinator &coordinator = m_dependencies.recordingCoordinator;
    connect(&coordinator, &RecordingSessionCoordinator::stateChanged, this, &AppViewModel::handleStateChanged);
    connect(&coordinator, &RecordingSessionCoordinator::recordingDurationChanged, this, [this](const QString &duration) {
        m_recordingDuration = duration;
        Q_EMIT recordingDurationChanged(duration);
    });
    connect(&coordinator, &RecordingSessionCoordinator::permissionSettingsRequested, this,
            &AppViewModel::presentStartupWindowIfNeeded);

    // Delivers the current value at once, then every change; equal values in a row count once.
    PermissionManager &permissions = m_dependencies.permissionManager;
    handleListeningEligibility(permissions.canStartInputListening());
    connect(&permissions, &PermissionManager::canStartInputListeningChanged, this,
            &AppViewModel::handleListeningEligibility);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        // Suspension is tested when the queued work runs, so a permission reset that begins after
        // the activation still prevents this reading.
        runOnMainThread([](AppViewModel &self) {
            if (!self.m_dependencies.permissionManager.isSuspended())
                self.m_dependencies.permissionManager.refresh(QStringLiteral("foreground"));
        });
    });

    // Comes after the eligibility connection above, so a change found by this reading reaches the
    // hotkey listener.
    permissions.refresh(QStringLiteral("refresh"));
    if (m_onboardingGate.isCompleted()) {
        permissions.refresh(QStringLiteral("startup"));
        presentStartupWindowIfNeeded();
    }

    setupFloatingWidget();

    // The icon is set once by hand: state changes that arrived before the controller existed were
    // passed on without touching it.
    m_statusBarController = makeStatusBarController();
    m_statusBarController->updateIcon(state());

    scheduleWarmUp();
}

// Defined here because the header only forward-declares the panel types, and std::unique_ptr needs
// the complete types to delete them.
AppViewModel::~AppViewModel() = default;

// Always queues, even when called on the main thread, so the work runs after the current handler
// has returned. If the view model is destroyed first, the work is dropped.
void AppViewModel::runOnMainThread(std::function<void(AppViewModel &)> work)
{
    QPointer<AppViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work = std::move(work)] {
            if (self)
                work(*self);
        },
        Qt::QueuedConnection);
}

void AppViewModel::handleStateChanged(const AppState &state)
{
    // Null while the constructor is still running, since the coordinator is connected before the
    // controller is made.
    if (m_statusBarController)
        m_statusBarController->updateIcon(state);
    Q_EMIT stateChanged(state);
}

void AppViewModel::openOnboarding()
{
    if (m_onboardingGate.isOffered())
        m_onboardingGate.showOnboarding();
    else
        showMainWindow();
}

// Ignores repeats. The remembered value starts empty, so the first call gets through whatever it
// carries: false, false, true leads to one stop() and one start(), with the second false returning
// early.
void AppViewModel::handleListeningEligibility(bool canListen)
{
    if (m_lastListeningEligibility == canListen)
        return;
    m_lastListeningEligibility = canListen;
    HotkeyService &hotkeys = m_dependencies.hotkeyService;
    hotkeys.setListeningEnabled(canListen);
    if (canListen)
        hotkeys.start();
    else
        hotkeys.stop();
}

// ---- Windows

void AppViewModel::presentStartupWindowIfNeeded()
{
    // Until onboarding is completed, missing permissions open nothing from here.
    if (!m_onboardingGate.isCompleted())
        return;
    m_dependencies.permissionManager.refresh(QStringLiteral("refresh"));
    if (m_dependencies.permissionManager.hasRequiredPermissions())
        return;
    showMainWindow();
    // Goes out before the window is shown and raised, because presentMainWindow() leaves that to
    // queued work.
    m_dependencies.postTabRequest(QString::fromLatin1(MainWindowRequests::kOpenInputSettingsTab));
}

void AppViewModel::showMainWindow()
{
    if (!m_onboardingGate.admits())
        return;
    m_dependencies.setRegularActivationPolicy();
    // A window is made only when none is found. The guarded pointer that remembers it becomes null
    // by itself if the window is destroyed.
    QWidget *window = findMainWindow();
    if (!window) {
        window = m_dependencies.makeMainWindow();
        m_fallbackMainWindow = window;
    }
    presentMainWindow(window);
}

void AppViewModel::openServiceSetup(ModelRole role)
{
    if (!m_onboardingGate.isCompleted()) {
        // Without a visit hook the main window cannot open over onboarding, so the user is taken
        // back to the onboarding window and no request is posted.
        if (!m_dependencies.onboarding.beginMainWindowVisit) {
            m_onboardingGate.showOnboarding();
            return;
        }
        // The visit has to begin before the window is shown, since onboarding still counts as
        // pending without it.
        m_dependencies.onboarding.beginMainWindowVisit();
    }
    m_dependencies.setRegularActivationPolicy();
    QWidget *window = findMainWindow();
    if (!window) {
        window = m_dependencies.makeMainWindow();
        m_fallbackMainWindow = window;
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    // Shown directly instead of through presentMainWindow(), so the window is already up when the
    // request for the service's card goes out.
    window->show();
    window->raise();
    window->activateWindow();
    m_dependencies.postServiceSetupRequest(role);
}

QWidget *AppViewModel::findMainWindow() const
{
    // The window made here last wins while it is visible or minimized. Once hidden it loses that
    // preference, but the search below may still find it among the top-level widgets.
    if (m_fallbackMainWindow && (m_fallbackMainWindow->isVisible() || m_fallbackMainWindow->isMinimized()))
        return m_fallbackMainWindow;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (isMainWindow(window))
            return window;
    return nullptr;
}

void AppViewModel::presentMainWindow(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    QPointer<QWidget> target(window);
    // After the activation policy change has taken effect.
    runOnMainThread([target](AppViewModel &self) {
        // Both the gate and the window are checked again, as either may have changed between
        // queueing and running.
        if (!self.m_onboardingGate.admits())
            return;
        if (!target)
            return;
        target->show();
        target->raise();
        target->activateWindow();
    });
}

void AppViewModel::openDashboard()
{
    // showMainWindow() asks the gate too, but without this check a refused call would still post
    // the tab request.
    if (!m_onboardingGate.admits())
        return;
    showMainWindow();
    m_dependencies.postTabRequest(QString::fromLatin1(MainWindowRequests::kOpenDashboardTab));
}

void AppViewModel::openHistoryTab()
{
    // Asked before anything else so that a refusal leaves the capsule as it is and posts no tab
    // request.
    if (!m_onboardingGate.admits())
        return;
    m_dependencies.capsule.presentHistoryOpened();
    showMainWindow();
    m_dependencies.postTabRequest(QString::fromLatin1(MainWindowRequests::kOpenHistoryTab));
}

void AppViewModel::openThemeGallery()
{
    m_dependencies.themeGallery.open();
}

// ---- Floating widget

void AppViewModel::setupFloatingWidget()
{
    // This makes the panel even if the widget stays hidden, so its callbacks are in place before
    // it is first shown.
    FloatingWidgetPanel &panel = floatingWidgetPanel();
    QPointer<AppViewModel> self(this);
    panel.onClicked = [self] {
        if (!self)
            return;
        // Queued so that the popover opens or closes after the panel's own click handling has
        // returned.
        self->runOnMainThread([](AppViewModel &viewModel) { viewModel.handleFloatingWidgetClick(); });
    };
    // Stores the position even if the view model has gone: it only needs the store, which the
    // composition root keeps for the whole run.
    PreferenceStore *shared = &m_dependencies.shared;
    panel.onPositionChanged = [shared](QPointF origin) {
        // The application object is the context here: a queued call bound to the view model would
        // be dropped along with it.
        QMetaObject::invokeMethod(
            qApp, [shared, origin] { storeWidgetPosition(*shared, origin); }, Qt::QueuedConnection);
    };
    const QString visibleKey = QString::fromLatin1(appkeys::kWidgetVisible);
    // True only until a visibility has been stored. Writing false at once makes later starts find
    // an explicit choice.
    if (!m_dependencies.shared.contains(visibleKey)) {
        m_dependencies.shared.setValue(visibleKey, false);
        m_isWidgetVisible = false;
        applyWidgetVisibility();
    }
    if (m_isWidgetVisible)
        showFloatingWidget();
}

void AppViewModel::showFloatingWidget()
{
    // Only the showing is skipped: the stored visibility is untouched, so a widget switched on
    // before onboarding ends appears at a later call.
    if (!m_onboardingGate.isCompleted())
        return;
    FloatingWidgetPanel &panel = floatingWidgetPanel();
    const ScreenLayout layout = panel.screenLayout();
    const QSizeF size(FloatingWidgetPanel::kSize, FloatingWidgetPanel::kSize);
    const QString xKey = QString::fromLatin1(appkeys::kWidgetPositionX);
    if (m_dependencies.shared.contains(xKey)) {
        const QPointF stored(m_dependencies.shared.value(xKey).toDouble(),
                             m_dependencies.shared.value(QString::fromLatin1(appkeys::kWidgetPositionY)).toDouble());
        // Screens may have changed since the position was stored: bring the widget back onto
        // one, without rewriting the stored position.
        panel.setFrameOrigin(floatingWidgetPlacement::restored(stored, size, layout));
    } else if (const std::optional<QPointF> origin = floatingWidgetPlacement::defaultOrigin(size, layout)) {
        panel.setFrameOrigin(*origin);
    }
    // With neither a stored position nor a default origin, the panel is shown wherever it already
    // is.
    panel.showWithoutActivating();
}

// Applies the value even when it has not changed, but signals only real changes. Setting true on a
// widget that is already marked visible, yet was hidden by prepareForPermissionReset(), shows it
// again without emitting the signal.
void AppViewModel::setWidgetVisible(bool visible)
{
    const bool changed = visible != m_isWidgetVisible;
    m_isWidgetVisible = visible;
    applyWidgetVisibility();
    if (changed)
        Q_EMIT isWidgetVisibleChanged(visible);
}

void AppViewModel::applyWidgetVisibility()
{
    m_dependencies.shared.setValue(QString::fromLatin1(appkeys::kWidgetVisible), m_isWidgetVisible);
    if (m_isWidgetVisible) {
        showFloatingWidget();
        return;
    }
    // The popover is placed by the widget's frame, so it goes away together with the widget.
    historyPopoverPanel().dismiss();
    floatingWidgetPanel().hide();
}

void AppViewModel::saveFloatingWidgetPosition(const QPointF &origin)
{
    storeWidgetPosition(m_dependencies.shared, origin);
}

void AppViewModel::handleFloatingWidgetClick()
{
    if (!m_onboardingGate.admits())
        return;
    HistoryPopoverPanel &popover = historyPopoverPanel();
    // The click is a toggle: a second one closes the popover and reads no recordings.
    if (popover.isVisible()) {
        popover.dismiss();
        return;
    }
    // Takes at most the five newest rows: twelve recordings give the first five, three give all
    // three. The popover receives this list as it stood at the click.
    const QList<Recording> recordings = m_dependencies.recordings().mid(0, 5);
    QPointer<AppViewModel> self(this);
    popover.show(
        recordings,
        [self](const Recording &recording) {
            if (self)
                self->copyRecording(recording);
        },
        [self](const Recording &recording) {
            if (self)
                self->editRecording(recording);
        },
        [self] {
            if (!self)
                return;
            // Dismissed first, so the popover closes even if the gate then refuses the history
            // tab.
            self->historyPopoverPanel().dismiss();
            self->openHistoryTab();
        },
        floatingWidgetPanel().frame());
}

void AppViewModel::copyRecording(const Recording &recording)
{
    // A refusal leaves both the clipboard and the popover untouched.
    if (!m_onboardingGate.admits())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(recording.preferredText());
    historyPopoverPanel().dismiss();
}

void AppViewModel::editRecording(const Recording &recording)
{
    // Closes the popover before asking the gate, so it goes away whether or not the recording may
    // be opened.
    historyPopoverPanel().dismiss();
    if (!m_onboardingGate.admits())
        return;
    recordingCoordinator().presentHistoryRecording(recording);
}

// ---- Warm-up

void AppViewModel::scheduleWarmUp()
{
    QPointer<AppViewModel> self(this);
    m_dependencies.clock.singleShot(kWarmUpDelay, this, [self] {
        // Tested after the delay, so a permission reset begun within those 350 ms keeps the
        // microphone from being prepared.
        if (!self || self->m_dependencies.permissionManager.isSuspended())
            return;
        self->m_dependencies.warmUp([self] {
            if (self)
                self->showWarmUpHint();
        });
    });
}

void AppViewModel::showWarmUpHint()
{
    // Asked again because preparing the engine takes time, and a permission reset may have begun
    // since the warm-up started.
    if (m_dependencies.permissionManager.isSuspended())
        return;
    // The hint is on unless the preference has been stored as false.
    if (!m_dependencies.standard.value(QString::fromLatin1(appkeys::kShowWarmupSuccessHint), true).toBool())
        return;
    const std::optional<QRect> statusItemFrame = statusBarController().statusItemScreenFrame();
    // Without a known place for the status item there is nothing to anchor the bubble to, so no
    // hint is shown.
    if (!statusItemFrame)
        return;
    // Qt's rectangle is converted into the coordinate space of the screen layout before it is used
    // as the anchor.
    const QRectF anchor = m_dependencies.screens().space.fromQt(QRectF(*statusItemFrame));
    // The microphone is ready either way; "ready" with a check is true only with a speech service.
    if (m_dependencies.isSpeechRouteAvailable && !m_dependencies.isSpeechRouteAvailable())
        warmUpHintPanel().show(localizedString(QStringLiteral("warmup.speech_service_missing")),
                               WarmUpHintMark::attention, anchor);
    else
        warmUpHintPanel().show(localizedString(QStringLiteral("warmup.voice_input_ready")), WarmUpHintMark::ready,
                               anchor);
}

// ---- Permissions

void AppViewModel::prepareForPermissionReset()
{
    // Suspending comes first, so that foreground readings and warm-up steps already waiting find
    // it and do nothing. The listener is then stopped and a pending start abandoned before the
    // queue is cancelled, so no hotkey press adds a new take behind it.
    m_dependencies.permissionManager.suspend();
    m_dependencies.hotkeyService.setListeningEnabled(false);
    m_dependencies.hotkeyService.stop();
    m_dependencies.hotkeyRouter.abandonPendingStart();
    recordingCoordinator().cancelTranscriptionQueue();
    m_dependencies.onboarding.practiceStopCapture();
    // Both panels are put away without touching the widget's stored visibility.
    warmUpHintPanel().hideAtOnce();
    historyPopoverPanel().dismiss();
    floatingWidgetPanel().hide();
    m_dependencies.onboarding.closeWindow();
}

void AppViewModel::handlePermissionInvalidated()
{
    // Queued because the refresh can change the listening eligibility and so stop the hotkey
    // service, which should not happen inside that service's own signal.
    runOnMainThread([](AppViewModel &self) {
        self.m_dependencies.permissionManager.refresh(QStringLiteral("listener-invalidated"));
    });
}

// ---- First-use objects

RecordingSessionCoordinator &AppViewModel::recordingCoordinator()
{
    return m_dependencies.recordingCoordinator;
}

HistoryPopoverPanel &AppViewModel::historyPopoverPanel()
{
    // Made once and reused until the view model goes. The factory must return a panel, because the
    // result is dereferenced unchecked; the two accessors below follow the same rule.
    if (!m_historyPopoverPanel)
        m_historyPopoverPanel = m_dependencies.makeHistoryPopoverPanel();
    return *m_historyPopoverPanel;
}

FloatingWidgetPanel &AppViewModel::floatingWidgetPanel()
{
    if (!m_floatingWidgetPanel)
        m_floatingWidgetPanel = m_dependencies.makeFloatingWidgetPanel();
    return *m_floatingWidgetPanel;
}

WarmUpHintPanel &AppViewModel::warmUpHintPanel()
{
    if (!m_warmUpHintPanel)
        m_warmUpHintPanel = m_dependencies.makeWarmUpHintPanel();
    return *m_warmUpHintPanel;
}

StatusBarController &AppViewModel::statusBarController()
{
    // Not made on demand like the panels: this may be called only after the constructor has made
    // the controller.
    return *m_statusBarController;
}

std::unique_ptr<StatusBarController> AppViewModel::makeStatusBarController()
{
    QPointer<AppViewModel> self(this);
    // Turns a member function without arguments into a menu action that does nothing once the view
    // model is gone.
    auto weak = [self](void (AppViewModel::*operation)()) {
        return [self, operation] {
            if (self)
                (self.data()->*operation)();
        };
    };
    StatusBarController::Actions actions;
    actions.onOpenMainWindow = weak(&AppViewModel::showMainWindow);
    actions.onOpenDashboard = weak(&AppViewModel::openDashboard);
    actions.prepareForPermissionReset = weak(&AppViewModel::prepareForPermissionReset);
    actions.onOpenOnboarding = weak(&AppViewModel::openOnboarding);
    // Queries need an answer even without a view model: this one then reports hidden, and the
    // debug view mode below falls back to alpha.
    actions.isWidgetVisible = [self] { return self && self->m_isWidgetVisible; };
    actions.setWidgetVisible = [self](bool visible) {
        if (self)
            self->setWidgetVisible(visible);
    };
    // Passed on as they are, like quit below: they do not go through the view model and need no
    // guard.
    actions.isWhisperModeEnabled = m_dependencies.isWhisperModeEnabled;
    actions.setWhisperModeEnabled = m_dependencies.setWhisperModeEnabled;
    actions.openThemeGallery = weak(&AppViewModel::openThemeGallery);
    actions.getDebugViewMode = [self] {
        return self ? debugViewMode::read(self->m_dependencies.standard) : DebugViewMode::alpha;
    };
    actions.setDebugViewMode = [self](DebugViewMode mode) {
        if (self)
            debugViewMode::write(self->m_dependencies.standard, mode);
    };
    actions.quit = m_dependencies.quit;
    return std::make_unique<StatusBarController>(m_dependencies.statusItem, std::move(actions), this);
}

} // namespace talvenor
